/*
 * Tests SetupOsArgs with the configuration at index 1 and the log at index 2. The rows cover
 * present arguments and the fallbacks for empty arguments, negative indexes and an empty program
 * path. The last test checks that the process-wide instance is shared.
 */
#include "common/runtime/util/service_init.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel::util {
namespace {

constexpr char kDefaultConfig[] = "remote-access_agent_plugin_cfg.json";
constexpr char kDefaultLog[] = "varnel.log";

TEST(ServiceInitTest, SetupOsArgs) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string config, log, executable;
  } cases[] = {
      {"program path only", {"prog"}, kDefaultConfig, kDefaultLog, "."},
      {"config given",
       {"/opt/agent/bin/plugin", "/etc/agent/cfg.json"},
       "/etc/agent/cfg.json",
       kDefaultLog,
       "/opt/agent/bin"},
      {"empty config, log given", {"/p/plugin", "", "/var/log/x.log"}, kDefaultConfig, "/var/log/x.log", "/p"},
      {"extra arguments ignored", {"/p/plugin", "c.json", "l.log", "x", "y"}, "c.json", "l.log", "/p"},
      {"relative program path", {"bin/../plugin", "c.json"}, "c.json", kDefaultLog, "."},
  };
  // The "relative program path" row shows DirName cleaning: "bin/../plugin" is cut to "bin/../",
  // which cleans to ".".
  for (const auto& c : cases) {
    // A fresh object per row, so no value carries over between rows.
    serviceInit s = newServiceInit();
    s.SetupOsArgs(kDefaultConfig, kDefaultLog, c.args, 1, 2);
    EXPECT_EQ(s.GetConfigPath(), c.config) << c.name;
    EXPECT_EQ(s.GetLogFilePath(), c.log) << c.name;
    EXPECT_EQ(s.GetExecutablePath(), c.executable) << c.name;
    // The indexes are stored even when the argument they point to is missing.
    EXPECT_EQ(s.configIndex, 1) << c.name;
    EXPECT_EQ(s.logIndex, 2) << c.name;
  }
}

TEST(ServiceInitTest, EmptyProgramPathKeepsEarlierExecutablePath) {
  serviceInit s = newServiceInit();
  s.SetupOsArgs("c", "l", std::vector<std::string>{"/opt/bin/prog"}, 1, 2);
  // An empty list leaves the directory from the previous call. With indexes 1 and 2 outside the
  // list, the configuration and log paths fall back to "c" and "l".
  s.SetupOsArgs("c", "l", std::vector<std::string>{}, 1, 2);
  EXPECT_EQ(s.GetExecutablePath(), "/opt/bin");
  // An empty args[0] also keeps the directory, while args[1] still sets the configuration path.
  s.SetupOsArgs("c", "l", std::vector<std::string>{"", "cfg"}, 1, 2);
  EXPECT_EQ(s.GetExecutablePath(), "/opt/bin");
  EXPECT_EQ(s.GetConfigPath(), "cfg");
}

TEST(ServiceInitTest, NegativeIndexMeansDefault) {
  serviceInit s = newServiceInit();
  // -1 and -5 count as outside the list, so the defaults win although "x" sits at index 1.
  s.SetupOsArgs("c", "l", std::vector<std::string>{"p", "x"}, -1, -5);
  EXPECT_EQ(s.GetConfigPath(), "c");
  EXPECT_EQ(s.GetLogFilePath(), "l");
}

TEST(ServiceInitTest, ProcessWideInstance) {
  ServiceInit* first = GetServiceInit();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ServiceInitFactoryImpl().GetServiceInit(), first);
  // This changes the process-wide instance for the rest of the test binary; nothing here puts it
  // back.
  first->SetupOsArgs(kDefaultConfig, kDefaultLog, std::vector<std::string>{"/a/b", "cfg.json"}, 1, 2);
  EXPECT_EQ(GetServiceInit()->GetConfigPath(), "cfg.json");
}

}  // namespace
}  // namespace varnel::util
