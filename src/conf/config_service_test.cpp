/*
 * Exercises the configuration service against real files in a temporary folder. The tests cover
 * companion path derivation, the once-only cached read and its errors, and lenient decoding: keys
 * in another letter case, extra members, and partial records on wrong-kind values. They also check
 * the exact JSON written back, the text form, Get's fatal stop, concurrent first reads, and
 * failures on blank or unwritable paths. Each test resets the process-wide cache before and after,
 * so no read leaks from one test into another.
 */
#include "src/conf/config_service.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/exception/exception.h"
#include "common/format/format.h"
#include "test/support/temp_dir.h"

namespace varnel::conf {
namespace {

namespace fs = std::filesystem;

// The file names the service works with, in the test's folder.
constexpr char kCfgName[] = "remote-access_agent_plugin_cfg.json";
constexpr char kSumName[] = "remote-access_agent_plugin_checksum_cfg.json";
constexpr char kFpName[] = "RelvoProfileFingerPrints.json";

// Errors that are not Exceptions yield a marker string, so plain errors never compare equal to a
// real code.
std::string CodeOf(const Error& err) {
  const exception::Exception* e = exception::AsException(err);
  return e == nullptr ? "<not an exception>" : e->GetErrorCode();
}

// Meant for errors from Config(), whose outer code is "ErrConfigReading" and whose inner error
// carries the reader's code.
std::string InnerCodeOf(const Error& err) {
  const exception::Exception* e = exception::AsException(err);
  return e == nullptr ? "<not an exception>" : CodeOf(e->GetInnerError());
}

// A fresh cache, a temporary folder and a service whose configuration path
// is <folder>/remote-access_agent_plugin_cfg.json.
class ConfigServiceTest : public ::testing::Test {
 protected:
  // The cache is process-wide, so an earlier test may already have filled it; the configuration
  // path is then pointed into this test's own folder.
  void SetUp() override {
    ResetConfigCacheForTesting();
    init_.configFilePath = tmp_.Path(kCfgName);
  }
  void TearDown() override { ResetConfigCacheForTesting(); }

  testsupport::TempDir tmp_{"conf_test"};
  util::serviceInit init_;
  // svc_ stores &init_, so init_ must be declared before it: members are built in declaration
  // order.
  configImpl svc_{&init_, std::make_shared<json::deserializerJSONImpl>(), std::make_shared<json::serializerJSONImpl>()};
};

TEST_F(ConfigServiceTest, CompanionPaths) {
  const std::string kCfg = "remote-access_agent_plugin_cfg.json";
  const std::string kSum = "remote-access_agent_plugin_checksum_cfg.json";
  const std::string kFp = "RelvoProfileFingerPrints.json";
  struct Case {
    std::string config, checksum, fingerprints;
  };
  // For the case of a bare checksum name: the configuration name is absent and there is no slash,
  // so the checksum companion equals the configuration path and becomes "", while the fingerprints
  // name stays bare.
  const std::vector<Case> cases = {
      {"/etc/agent/" + kCfg, "/etc/agent/" + kSum, "/etc/agent/" + kFp},
      {kCfg, kSum, kFp},
      // Only the first occurrence is replaced, wherever it stands.
      {"/a/" + kCfg + "/" + kCfg, "/a/" + kSum + "/" + kCfg, "/a/" + kFp + "/" + kCfg},
      {"/a/" + kCfg + ".bak", "/a/" + kSum + ".bak", "/a/" + kFp + ".bak"},
      // Another name: the companions go beside it.
      {"/etc/agent/plugin.json", "/etc/agent/" + kSum, "/etc/agent/" + kFp},
      {"plugin.json", kSum, kFp},
      {"/", "/" + kSum, "/" + kFp},
      // A configuration file named like a companion is never that companion.
      {"/etc/" + kFp, "/etc/" + kSum, ""},
      {kSum, "", kFp},
      // Blank paths stay as they are.
      {"", "", ""},
      {" \t", " \t", " \t"},
  };
  // Only the path changes between cases; companion paths are recomputed on every call, so no reset
  // is needed.
  for (const Case& c : cases) {
    init_.configFilePath = c.config;
    EXPECT_EQ(svc_.getChecksumFilePath(), c.checksum) << c.config;
    EXPECT_EQ(svc_.GetRelvoProfileFingerPrintsPath(), c.fingerprints) << c.config;
  }
}

// The configuration path names the fingerprints file itself, so its companion resolves to "": the
// set fails with the plain error and leaves the content untouched, and the get reaches the reader
// with an empty path.
TEST_F(ConfigServiceTest, CompanionNeverOverwritesConfigurationFile) {
  init_.configFilePath = tmp_.Path(kFpName);
  tmp_.Write(kFpName, "{}\n");
  Error err = svc_.SetRelvoProfileFingerPrintsConfig({{"RelvoThumbPrint", "x"}});
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "Unable to locate RelvoProfileFingerPrints file");
  EXPECT_EQ(tmp_.Read(kFpName), "{}\n");
  EXPECT_EQ(CodeOf(svc_.GetRelvoProfileFingerPrintsConfig().second), "JSONEmptyFilePath");

  // The checksum file still goes beside it.
  ASSERT_EQ(svc_.SetChecksumConfig({"abc", {}}), nullptr);
  EXPECT_TRUE(fs::exists(tmp_.Path(kSumName)));
}

TEST_F(ConfigServiceTest, MissingFileErrsOnFirstCallOnly) {
  auto [first, err] = svc_.Config();
  EXPECT_EQ(first, conf::Config{});
  EXPECT_EQ(CodeOf(err), "ErrConfigReading");
  EXPECT_EQ(InnerCodeOf(err), "JSONFileNotFound");

  // The file appearing later changes nothing: the cache is fixed.
  tmp_.Write(kCfgName, R"({"BrokerPath":"late"})");
  // A second service instance shares the cache and the spent once-flag, so the file written after
  // the first call is never read and no error comes back.
  configImpl other(&init_, std::make_shared<json::deserializerJSONImpl>(),
                   std::make_shared<json::serializerJSONImpl>());
  auto [second, err2] = other.Config();
  EXPECT_EQ(second, conf::Config{});
  EXPECT_EQ(err2, nullptr);
  EXPECT_EQ(svc_.Get(), conf::Config{});
}

// PluginName and MaxLogFileSizeInMB have values of the wrong kind; the read still fills BrokerPath
// and OldLogFileToKeep, reports the failure, and that partial record becomes the cache.
TEST_F(ConfigServiceTest, WrongKindKeepsTheFieldsThatFit) {
  tmp_.Write(kCfgName,
             R"({"BrokerPath":"b","PluginName":5,"Logging":{"MaxLogFileSizeInMB":"x","OldLogFileToKeep":3}})");
  auto [cfg, err] = svc_.Config();
  EXPECT_EQ(CodeOf(err), "ErrConfigReading");
  EXPECT_EQ(InnerCodeOf(err), "JSONFailedToDeserialize");
  EXPECT_EQ(cfg.BrokerPath, "b");
  EXPECT_EQ(cfg.Logging.OldLogFileToKeep, 3);
  EXPECT_EQ(svc_.Get(), cfg);
}

TEST_F(ConfigServiceTest, LowerCaseKeysAndExtraMembersAndCacheAfterSetConfig) {
  // Keys in other letter cases still match, the unknown members Unknown and Extra are ignored,
  // spaces inside the thumbprint are kept, and the missing Darwin list stays absent.
  tmp_.Write(kCfgName, R"({
    "logging": {"loglevel": "DEBUG", "MaxLogFileSizeInMB": 10, "Unknown": [1, 2]},
    "Extra": {"a": null},
    "brokerpath": "broker/path",
    "RelvoThumbPrint": " tp ",
    "RemoteFilePath": {"RelvoLinuxFilePaths": {"paths": ["/a/%s", "/b/%s"]}}
  })");
  auto [cfg, err] = svc_.Config();
  ASSERT_EQ(err, nullptr) << err->Error();
  EXPECT_EQ(cfg.Logging.LogLevel, "DEBUG");
  EXPECT_EQ(cfg.Logging.MaxLogFileSizeInMB, 10);
  EXPECT_EQ(cfg.BrokerPath, "broker/path");
  EXPECT_EQ(cfg.RelvoThumbPrint, " tp ");
  EXPECT_EQ(cfg.RemoteFilePath.RelvoLinuxFilePaths.Paths, (std::vector<std::string>{"/a/%s", "/b/%s"}));
  EXPECT_FALSE(cfg.RemoteFilePath.RelvoDarwinFilePaths.Paths.has_value());

  conf::Config changed = cfg;
  changed.BrokerPath = "new";
  changed.RelvoThumbPrint = "other";
  // SetConfig writes only the file; the following checks show every service still returns the
  // record read first.
  ASSERT_EQ(svc_.SetConfig(changed), nullptr);

  // The file holds the new values; the service keeps the ones read at start.
  conf::Config onDisk;
  ASSERT_EQ(json::deserializerJSONImpl().ReadFile(&onDisk, tmp_.Path(kCfgName)), nullptr);
  EXPECT_EQ(onDisk, changed);
  EXPECT_EQ(svc_.Get(), cfg);
  EXPECT_EQ(svc_.Config().first, cfg);
  EXPECT_EQ(GetService()->Config().first, cfg);  // another service shares the cache
}

TEST_F(ConfigServiceTest, PathsNullAbsentEmptyAreWrittenBack) {
  struct Case {
    std::string remoteFilePath;  // JSON of the "RemoteFilePath" member, "" for none
    std::string darwin, linux;   // as written back
  };
  const std::vector<Case> cases = {
      {"", "null", "null"},
      {R"({})", "null", "null"},
      {R"({"RelvoDarwinFilePaths":{"Paths":null},"RelvoLinuxFilePaths":{}})", "null", "null"},
      {R"({"RelvoDarwinFilePaths":{"Paths":[]},"RelvoLinuxFilePaths":{"Paths":null}})", "[]", "null"},
      {R"({"RelvoDarwinFilePaths":{"Paths":["a"]},"RelvoLinuxFilePaths":{"Paths":[]}})",
       "[\n            \"a\"\n         ]", "[]"},
  };
  for (const Case& c : cases) {
    // Reset inside the loop so each case's file is really read; otherwise the first case's record
    // would stay cached.
    ResetConfigCacheForTesting();
    std::string doc = R"({"RelvoSessionIDRegex":"s=<[0-9]+>&")";
    if (!c.remoteFilePath.empty()) doc += R"(,"RemoteFilePath":)" + c.remoteFilePath;
    tmp_.Write(kCfgName, doc + "}");
    auto [cfg, err] = svc_.Config();
    ASSERT_EQ(err, nullptr) << c.remoteFilePath;
    ASSERT_EQ(svc_.SetConfig(cfg), nullptr);
    EXPECT_EQ(tmp_.Read(kCfgName),
              "{\n"
              "   \"Logging\": {\n"
              "      \"LogLevel\": \"\",\n"
              "      \"MaxLogFileSizeInMB\": 0,\n"
              "      \"OldLogFileToKeep\": 0\n"
              "   },\n"
              "   \"ModelCreatedBy\": \"\",\n"
              "   \"PluginName\": \"\",\n"
              "   \"PluginType\": \"\",\n"
              "   \"GotoFolderForPlugin\": \"\",\n"
              "   \"BrokerPath\": \"\",\n"
              "   \"RelvoThumbPrint\": \"\",\n"
              "   \"RelvoSessionIDRegex\": \"s=\\u003c[0-9]+\\u003e\\u0026\",\n"
              "   \"RemoteFilePath\": {\n"
              "      \"LMIDarwinPaths\": {\n"
              "         \"Path\": \"\"\n"
              "      },\n"
              "      \"RelvoDarwinFilePaths\": {\n"
              "         \"Paths\": " +
                  c.darwin +
                  "\n"
                  "      },\n"
                  "      \"RelvoLinuxFilePaths\": {\n"
                  "         \"Paths\": " +
                  c.linux +
                  "\n"
                  "      }\n"
                  "   }\n"
                  "}\n")
        << c.remoteFilePath;

    // And it reads back as the same record.
    ResetConfigCacheForTesting();
    // Resetting again forces a fresh read of the rewritten file; comparing the pair checks both
    // the record and the null error.
    EXPECT_EQ(svc_.Config(), std::make_pair(cfg, Error()));
  }
}

TEST_F(ConfigServiceTest, TextFormOfConfig) {
  conf::Config cfg;
  cfg.Logging = {"INFO", 10, 5};
  cfg.PluginName = "remote access";
  cfg.RelvoSessionIDRegex = "s=[0-9]+";
  cfg.RemoteFilePath.RelvoDarwinFilePaths.Paths = std::vector<std::string>{};
  cfg.RemoteFilePath.RelvoLinuxFilePaths.Paths = std::vector<std::string>{"/a/%s", "/b"};
  // An empty Paths list prints as []; the next check shows that an absent list also prints as [],
  // so the text form cannot tell them apart.
  EXPECT_EQ(format::Sprintf("%+v", cfg),
            "{Logging:{LogLevel:INFO MaxLogFileSizeInMB:10 OldLogFileToKeep:5} ModelCreatedBy: "
            "PluginName:remote access PluginType: GotoFolderForPlugin: BrokerPath: RelvoThumbPrint: "
            "RelvoSessionIDRegex:s=[0-9]+ RemoteFilePath:{LMIDarwinPaths:{Path:} "
            "RelvoDarwinFilePaths:{Paths:[]} RelvoLinuxFilePaths:{Paths:[/a/%s /b]}}}");
  EXPECT_EQ(format::Sprintf("%+v", conf::Config{}.RemoteFilePath.RelvoLinuxFilePaths), "{Paths:[]}");
}

TEST_F(ConfigServiceTest, GetBeforeConfigStopsTheProcess) {
#ifndef VARNEL_TEST_EMULATED
  // Under an emulator a plain fork, since the host cannot execute the test
  // program again; the test runs alone in its process either way.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
  // The death test runs Get in a child process; the anchored pattern requires the message to open
  // stderr, and exit code 2 is the fatal stop's status.
  EXPECT_EXIT(svc_.Get(), ::testing::ExitedWithCode(2), "^Read Configuration before calling Get Config\n");
}

// Eight threads race on the first call against a missing file; exactly one error proves that the
// read ran once and that the waiting threads got null.
TEST_F(ConfigServiceTest, ConcurrentFirstCallsReadOnce) {
  std::vector<Error> errs(8);
  std::vector<std::thread> threads;
  // Each lambda binds a distinct element of errs, which is never resized, so the references stay
  // valid until the joins.
  for (Error& e : errs) threads.emplace_back([&] { e = svc_.Config().second; });
  for (std::thread& t : threads) t.join();
  int withError = 0;
  for (const Error& e : errs) withError += e != nullptr;
  EXPECT_EQ(withError, 1);
}

TEST_F(ConfigServiceTest, BlankPathsGivePlainErrorsAndWriteNothing) {
  // The second blank adds non-ASCII bytes after ASCII whitespace, so the blank check has to count
  // those as blank too.
  for (const std::string& blank : {std::string(""), std::string(" \t\n\xc2\xa0\xe3\x80\x80")}) {
    init_.configFilePath = blank;
    const std::vector<std::pair<Error, std::string>> results = {
        {svc_.SetConfig({}), "Unable to locate config file"},
        {svc_.SetChecksumConfig({}), "Unable to locate checksum file"},
        {svc_.SetRelvoProfileFingerPrintsConfig({}), "Unable to locate RelvoProfileFingerPrints file"},
    };
    for (const auto& [err, message] : results) {
      ASSERT_NE(err, nullptr) << message;
      EXPECT_EQ(err->Error(), message);
      // Blank-path failures are plain errors, unlike the reader's and writer's failures, which are
      // Exceptions with codes.
      EXPECT_EQ(exception::AsException(err), nullptr) << message;
    }
  }
  // Reads have no blank check, so the empty path reaches the reader, which reports
  // JSONEmptyFilePath; Config() wraps that under its own code.
  init_.configFilePath = "";
  EXPECT_EQ(CodeOf(svc_.GetCheckSumConfig().second), "JSONEmptyFilePath");
  EXPECT_EQ(CodeOf(svc_.GetRelvoProfileFingerPrintsConfig().second), "JSONEmptyFilePath");
  EXPECT_EQ(InnerCodeOf(svc_.Config().second), "JSONEmptyFilePath");
}

TEST_F(ConfigServiceTest, WriteFailuresAreTheWritersExceptions) {
  // The folder "missing" does not exist, and every companion path lands in it too, so the writer
  // fails to create all three files.
  init_.configFilePath = tmp_.Path("missing/remote-access_agent_plugin_cfg.json");
  EXPECT_EQ(CodeOf(svc_.SetConfig({})), "ErrJSONFileCreateError");
  EXPECT_EQ(CodeOf(svc_.SetChecksumConfig({})), "ErrJSONFileCreateError");
  EXPECT_EQ(CodeOf(svc_.SetRelvoProfileFingerPrintsConfig({})), "ErrJSONFileCreateError");
}

TEST_F(ConfigServiceTest, ChecksumFile) {
  auto [empty, err] = svc_.GetCheckSumConfig();
  EXPECT_EQ(CodeOf(err), "JSONFileNotFound");
  EXPECT_EQ(empty.Value, "");
  EXPECT_TRUE(empty.LastSnapshotSentAt.IsZero());

  // The fraction of 120000000 nanoseconds is written as ".12": trailing zeros are dropped and the
  // time is written in UTC.
  const ChecksumConfig record{"0123456789abcdef0123456789abcdef", timeutil::FromUnix(1700000000, 120000000)};
  ASSERT_EQ(svc_.SetChecksumConfig(record), nullptr);
  EXPECT_EQ(tmp_.Read(kSumName),
            "{\n   \"Value\": \"0123456789abcdef0123456789abcdef\",\n"
            "   \"LastSnapshotSentAt\": \"2023-11-14T22:13:20.12Z\"\n}\n");
  EXPECT_EQ(svc_.GetCheckSumConfig(), std::make_pair(record, Error()));
}

TEST_F(ConfigServiceTest, FingerPrintsFile) {
  EXPECT_EQ(CodeOf(svc_.GetRelvoProfileFingerPrintsConfig().second), "JSONFileNotFound");
  // The < and > in the value are stored escaped, and the list still reads back equal.
  const FingerPrints list = {{"RelvoThumbPrint", "t<1>"}};
  ASSERT_EQ(svc_.SetRelvoProfileFingerPrintsConfig(list), nullptr);
  EXPECT_EQ(tmp_.Read(kFpName),
            "[\n   {\n      \"variableID\": \"RelvoThumbPrint\",\n      \"value\": \"t\\u003c1\\u003e\"\n   }\n]\n");
  EXPECT_EQ(svc_.GetRelvoProfileFingerPrintsConfig(), std::make_pair(list, Error()));
}

TEST_F(ConfigServiceTest, GetServiceUsesTheProcessPaths) {
  const std::vector<std::string> args = {"/opt/bin/plugin", tmp_.Path(kCfgName)};
  // GetService takes its paths from the process-wide ServiceInit, so the test sets that up with
  // the temporary configuration path as an argument; the derived fingerprints path then lands in
  // the same folder.
  util::GetServiceInit()->SetupOsArgs("remote-access_agent_plugin_cfg.json", "varnel.log", args, 1, 2);
  tmp_.Write(kCfgName, R"({"BrokerPath":"from file"})");
  std::shared_ptr<Service> svc = GetService();
  EXPECT_EQ(svc->GetRelvoProfileFingerPrintsPath(), tmp_.Path(kFpName));
  EXPECT_EQ(svc->Config().first.BrokerPath, "from file");
}

}  // namespace
}  // namespace varnel::conf
