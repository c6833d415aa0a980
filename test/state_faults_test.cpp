// The plugin's state files and standard streams under injected operating-
// system faults, on the real code paths: the uninstall route with the real
// change detector, configuration service and HTTP server, and the thumbprint
// reconciliation. Every step of a file replace is failed in turn; after each
// the old file must be there byte for byte (or no file on a first run), no
// temporary file may be left, the failure must be logged, and the response
// must be the one the agent expects.
#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/os/env.h"
#include "common/os/fault_env.h"
#include "common/os/os.h"
#include "common/plugin/protocol/http/fd_stream.h"
#include "common/plugin/protocol/http/server_http.h"
#include "common/runtime/logger/logger.h"
#include "common/runtime/logger/writer.h"
#include "common/runtime/util/identity.h"
#include "common/runtime/util/service_init.h"
#include "common/runtime/util/swap_guard.h"
#include "src/conf/config_service.h"
#include "src/dataReader/thumbprint.h"
#include "src/handler/handler.h"
#include "src/listener/listener.h"
#include "test/support/temp_dir.h"

namespace varnel::test {
namespace {

using os::FaultEnv;
using Rules = std::vector<FaultEnv::Rule>;

constexpr char kConfigName[] = "remote-access_agent_plugin_cfg.json";
constexpr char kChecksumName[] = "remote-access_agent_plugin_checksum_cfg.json";
constexpr char kPrintsName[] = "RelvoProfileFingerPrints.json";
constexpr char kThumb[] = "3F9A6C2E81D04B57";
constexpr char kSession[] = "7b1e4c9a-52d3-4f0e-9a61-0c8d2e5f3a17";
constexpr char kOldChecksum[] =
    "{\n   \"Value\": \"00000000000000000000000000000000\",\n   \"LastSnapshotSentAt\": \"2024-03-05T14:07:09Z\"\n}\n";
constexpr char kProcessName[] = "varnel-state-faults";

// The configuration file, with the client's session file under the same folder.
std::string ConfigText(const std::string& folder, const std::string& thumb) {
  return "{\n"
         "   \"Logging\": {\"LogLevel\": \"INFO\", \"MaxLogFileSizeInMB\": 10, \"OldLogFileToKeep\": 5},\n"
         "   \"BrokerPath\": \"/agent/remote-access/relvo\",\n"
         "   \"RelvoThumbPrint\": \"" +
         thumb +
         "\",\n"
         "   \"RelvoSessionIDRegex\": \"s=[0-9a-f-]{36}\",\n"
         "   \"RemoteFilePath\": {\"RelvoLinuxFilePaths\": {\"Paths\": [\"" +
         folder +
         "/client/%s.log\"]}}\n"
         "}\n";
}

// One step of a replace failed: the rules, and whether the write as a whole
// fails (a folder that cannot be flushed does not undo the rename).
struct Step {
  std::string name;
  Rules rules;
  bool fails = true;
};

// Every step of replacing the file `name` in `folder`, with ENOSPC and EIO.
// `replacing`: the file exists, so its mode and owner are carried over.
std::vector<Step> ReplaceSteps(const std::string& folder, const std::string& name, bool replacing) {
  const std::string temp = "/." + name + ".";
  std::vector<Step> steps;
  for (int err : {ENOSPC, EIO}) {
    const std::string e = err == EIO ? " EIO" : " ENOSPC";
    steps.push_back({"create" + e, {{FaultEnv::kCreate, temp, 1, err}}});
    steps.push_back({"write" + e, {{FaultEnv::kWrite, temp, 1, err}}});
    steps.push_back({"short write then" + e, {{FaultEnv::kWrite, temp, 1, 0, 7}, {FaultEnv::kWrite, temp, 2, err}}});
    steps.push_back({"fsync" + e, {{FaultEnv::kFsync, temp, 1, err}}});
    if (replacing) {
      steps.push_back({"chown" + e, {{FaultEnv::kFchown, temp, 1, err}}});
      steps.push_back({"chmod" + e, {{FaultEnv::kFchmod, temp, 1, err}}});
    }
    steps.push_back({"close" + e, {{FaultEnv::kClose, temp, 1, err}}});
    steps.push_back({"rename" + e, {{FaultEnv::kRename, "/" + name, 1, err}}});
    // The first flush in the folder is the temporary file's, the second the folder's.
    steps.push_back({"folder fsync" + e, {{FaultEnv::kFsync, folder + "/", 2, err}}, false});
  }
  steps.push_back({"a write that takes nothing", {{FaultEnv::kWrite, temp, 0, 0, 0}}});
  return steps;
}

class StateFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir("varnel-state-faults");
    dir_->Write(kConfigName, ConfigText(dir_->path(), kThumb));
    dir_->Write(std::string("client/") + kThumb + ".log", std::string("x s=") + kSession + "\n");
    const std::vector<std::string> args = {kProcessName, dir_->Path(kConfigName)};
    util::GetServiceInit()->SetupOsArgs(kConfigName, "varnel.log", args, 1, 2);
    conf::ResetConfigCacheForTesting();
    ASSERT_EQ(conf::GetService()->Config().second, nullptr);
    logger::Config config;
    config.Name = kProcessName;
    config.ServiceName = "VARNEL";
    config.Destination = logger::Destination::DISCARD;
    log_ = new std::shared_ptr<logger::Log>(logger::Create(config).first);
  }

  void SetUp() override {
    memory_ = std::make_shared<logger::MemoryWriter>();
    (*log_)->SetWriter(memory_);
    for (const char* name : {kChecksumName, kPrintsName}) std::remove(dir_->Path(name).c_str());
  }

  // The folder's entries other than the configuration and the client's files.
  static std::vector<std::string> StateEntries() {
    std::vector<std::string> out;
    for (const std::string& name : dir_->List()) {
      if (name != kConfigName && name != "client") out.push_back(name);
    }
    return out;
  }

  // One exchange through the listener with `request` on standard input;
  // standard input and output are files of the folder, opened through the
  // current Env so that its rules see them. Returns Process()'s error and
  // leaves the response in `out`.
  Error Exchange(const std::string& request, std::string* out) {
    dir_->Write("stdin", request);
    os::Env& env = os::Current();
    const int in = env.Open(dir_->Path("stdin").c_str(), O_RDONLY | O_CLOEXEC, 0);
    const int outFd = env.Open(dir_->Path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    listener::ListenImpl listener;
    listener.server = protocol::http::GetServer(protocol::http::NewFdReader(in, "/dev/stdin"),
                                                protocol::http::NewFdWriter(outFd, "/dev/stdout"));
    listener.log = *log_;
    listener.configService = conf::GetService();
    Error err = listener.Process();
    env.Close(in);
    env.Close(outFd);
    *out = dir_->Read("stdout").value_or("<none>");
    std::remove(dir_->Path("stdin").c_str());
    std::remove(dir_->Path("stdout").c_str());
    return err;
  }

  static std::string Uninstall() { return "POST /remoteaccess/uninstall HTTP/1.1\r\nX-Request-Id: u\r\n\r\n"; }
  static std::string LMI() { return "POST /remoteaccess/lmi HTTP/1.1\r\nX-Request-Id: l\r\n\r\n"; }

  static testsupport::TempDir* dir_;
  static std::shared_ptr<logger::Log>* log_;
  std::shared_ptr<logger::MemoryWriter> memory_;
  util::SwapGuard<std::function<std::string()>> name_{util::processNameFunc, [] { return kProcessName; }};
  util::SwapGuard<std::function<void(std::chrono::nanoseconds)>> wait_{handler::waitFunc,
                                                                       [](std::chrono::nanoseconds) {}};
};

testsupport::TempDir* StateFaults::dir_ = nullptr;
std::shared_ptr<logger::Log>* StateFaults::log_ = nullptr;

TEST_F(StateFaults, ChecksumFileKeepsItsOldVersionAndTheReportIsSent) {
  for (const Step& step : ReplaceSteps(dir_->path(), kChecksumName, true)) {
    SCOPED_TRACE(step.name);
    SetUp();
    dir_->Write(kChecksumName, kOldChecksum);
    FaultEnv faults(os::Env::Default());
    for (const FaultEnv::Rule& r : step.rules) faults.Add(r);
    std::string out;
    {
      os::ScopedEnv scoped(&faults);
      EXPECT_EQ(Exchange(Uninstall(), &out), nullptr);
    }
    EXPECT_GT(faults.Injected(), 0);
    EXPECT_EQ(out.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_NE(out.find(kSession), std::string::npos);
    EXPECT_EQ(StateEntries(), (std::vector<std::string>{kChecksumName}));
    const std::string logged = memory_->Contents();
    if (step.fails) {
      EXPECT_EQ(dir_->Read(kChecksumName), kOldChecksum);
      EXPECT_NE(logged.find("Error occured while validating checksum in HandleRemoteUninstall. Reason : "),
                std::string::npos)
          << logged;
    } else {
      EXPECT_NE(dir_->Read(kChecksumName), kOldChecksum);
      EXPECT_EQ(logged.find("ERROR"), std::string::npos) << logged;
    }
  }
}

TEST_F(StateFaults, FingerprintsFileIsNeverCreatedEmptyOrPartial) {
  for (const Step& step : ReplaceSteps(dir_->path(), kPrintsName, false)) {
    SCOPED_TRACE(step.name);
    SetUp();
    FaultEnv faults(os::Env::Default());
    for (const FaultEnv::Rule& r : step.rules) faults.Add(r);
    conf::Config config = conf::GetService()->Get();
    {
      os::ScopedEnv scoped(&faults);
      EXPECT_EQ(dataReader::ValidateThumbprintValue(config, **log_), kThumb);
    }
    EXPECT_GT(faults.Injected(), 0);
    const std::string logged = memory_->Contents();
    if (step.fails) {
      EXPECT_EQ(StateEntries(), std::vector<std::string>{});
      EXPECT_NE(logged.find("Error in updating RelvoProfileFingerPrints.json file, ERROR: , "), std::string::npos)
          << logged;
      // Only a file that cannot be made at all is a failure to generate it.
      EXPECT_EQ(logged.find("Error in generating RelvoProfileFingerPrints.json file") != std::string::npos,
                step.name.starts_with("create"))
          << logged;
    } else {
      EXPECT_EQ(StateEntries(), (std::vector<std::string>{kPrintsName}));
      EXPECT_NE(dir_->Read(kPrintsName)->find(kThumb), std::string::npos);
    }
  }
}

TEST_F(StateFaults, ConfigurationWriteBackKeepsTheOldFile) {
  const std::string original = *dir_->Read(kConfigName);
  const std::string blank = ConfigText(dir_->path(), "");
  for (const Step& step : ReplaceSteps(dir_->path(), kConfigName, true)) {
    SCOPED_TRACE(step.name);
    SetUp();
    dir_->Write(kConfigName, blank);
    dir_->Write(kPrintsName, std::string("[{\"variableID\": \"RelvoThumbPrint\", \"value\": \"") + kThumb + "\"}]");
    FaultEnv faults(os::Env::Default());
    for (const FaultEnv::Rule& r : step.rules) faults.Add(r);
    conf::Config config = conf::GetService()->Get();
    config.RelvoThumbPrint = "";
    {
      os::ScopedEnv scoped(&faults);
      EXPECT_EQ(dataReader::ValidateThumbprintValue(config, **log_), kThumb);
    }
    EXPECT_GT(faults.Injected(), 0);
    EXPECT_EQ(StateEntries(), (std::vector<std::string>{kPrintsName}));
    const std::string logged = memory_->Contents();
    if (step.fails) {
      EXPECT_EQ(dir_->Read(kConfigName), blank);
      EXPECT_NE(logged.find("Error in updating Config file, ERROR: , "), std::string::npos) << logged;
    } else {
      EXPECT_NE(dir_->Read(kConfigName)->find(kThumb), std::string::npos);
    }
  }
  dir_->Write(kConfigName, original);
}

// A response that does not get out leaves the checksum as it was, so the
// next uninstall sends the report again instead of answering 204.
TEST_F(StateFaults, StandardOutputFailuresLeaveTheChecksumForTheNextRun) {
  struct Case {
    std::string name;
    Rules rules;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"EPIPE", {{FaultEnv::kWrite, "stdout", 1, EPIPE}}, "write /dev/stdout: broken pipe"},
      {"EIO", {{FaultEnv::kWrite, "stdout", 1, EIO}}, "write /dev/stdout: input/output error"},
      {"short write then EPIPE",
       {{FaultEnv::kWrite, "stdout", 1, 0, 12}, {FaultEnv::kWrite, "stdout", 2, EPIPE}},
       "write /dev/stdout: broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    dir_->Write(kChecksumName, kOldChecksum);
    FaultEnv faults(os::Env::Default());
    for (const FaultEnv::Rule& r : c.rules) faults.Add(r);
    std::string out;
    {
      os::ScopedEnv scoped(&faults);
      Error err = Exchange(Uninstall(), &out);
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->Error(), c.error);
    }
    EXPECT_EQ(dir_->Read(kChecksumName), kOldChecksum);

    // The agent asks again: the report is answered, and only now recorded.
    EXPECT_EQ(Exchange(Uninstall(), &out), nullptr);
    EXPECT_EQ(out.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_NE(dir_->Read(kChecksumName), kOldChecksum);
    EXPECT_EQ(Exchange(Uninstall(), &out), nullptr);
    EXPECT_EQ(out.substr(0, 25), "HTTP/1.1 204 No Content\r\n");
  }
}

TEST_F(StateFaults, StandardInputReadPiecemealGivesTheSameResponse) {
  std::string whole;
  ASSERT_EQ(Exchange(LMI(), &whole), nullptr);
  ASSERT_EQ(whole.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  const std::vector<std::pair<std::string, Rules>> cases = {
      {"EINTR",
       {{FaultEnv::kRead, "stdin", 1, EINTR},
        {FaultEnv::kRead, "stdin", 2, EINTR},
        {FaultEnv::kRead, "stdin", 4, EINTR}}},
      {"one byte per read", {{FaultEnv::kRead, "stdin", 0, 0, 1}}},
      {"EAGAIN", {{FaultEnv::kRead, "stdin", 1, EAGAIN}}},
  };
  for (const auto& [name, rules] : cases) {
    SCOPED_TRACE(name);
    FaultEnv faults(os::Env::Default());
    for (const FaultEnv::Rule& r : rules) faults.Add(r);
    std::string out;
    {
      os::ScopedEnv scoped(&faults);
      EXPECT_EQ(Exchange(LMI(), &out), nullptr);
    }
    EXPECT_GT(faults.Injected(), 0);
    EXPECT_EQ(out, whole);
  }
}

}  // namespace
}  // namespace varnel::test
