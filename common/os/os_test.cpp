/*
 * Tests the os helpers and FileReplacer by installing a substitute Env through ScopedEnv.
 * RecordingEnv logs each sleep it is asked for, while FaultEnv injects the error or short transfer
 * that each table case names. Each case builds a fresh FaultEnv, so its rules and counts start
 * over. The checks cover SleepFor resuming after interrupts, WriteAll and ReadFile results and
 * messages, and FileReplacer's removal of stale temporaries and of its own temporary after a
 * failure.
 */
#include "common/os/os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/os/fault_env.h"
#include "common/os/file_replace.h"
#include "common/os/os_error.h"
#include "test/support/temp_dir.h"

namespace varnel::os {
namespace {

// Records every sleep asked of it, and the writes to one descriptor.
class RecordingEnv final : public EnvWrapper {
 public:
  RecordingEnv() : EnvWrapper(Env::Default()) {}
  int Sleep(const struct timespec& request, struct timespec* remaining) override {
    // Records each request in nanoseconds, so 60 s is stored as 60000000000.
    sleeps.push_back(request.tv_sec * 1000000000LL + request.tv_nsec);
    if (sleeps.size() < 3) {  // interrupted twice, with half the time left
      *remaining = {request.tv_sec / 2, request.tv_nsec / 2};
      return EINTR;
    }
    return 0;
  }
  std::vector<long long> sleeps;
};

TEST(SleepFor, GoesOnForTheTimeLeftAfterAnInterrupt) {
  RecordingEnv env;
  ScopedEnv scoped(&env);
  SleepFor(std::chrono::seconds(60));
  EXPECT_EQ(env.sleeps, (std::vector<long long>{60000000000LL, 30000000000LL, 15000000000LL}));
  env.sleeps.clear();
  // A zero duration returns before any Sleep call.
  SleepFor(std::chrono::nanoseconds(0));
  EXPECT_TRUE(env.sleeps.empty());
}

class WriteAllTest : public ::testing::Test {
 protected:
  void SetUp() override { fd_ = Env::Default()->Open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); }
  void TearDown() override { Env::Default()->Close(fd_); }
  // Closes the previous descriptor and reopens with truncation under `faults`, so the open goes
  // through FaultEnv and each case starts from an empty file. The descriptor is kept in fd_ so
  // TearDown closes the last one.
  int Reopen(FaultEnv& faults) {
    Env::Default()->Close(fd_);
    ScopedEnv scoped(&faults);
    return fd_ = Current().Open(path_.c_str(), O_WRONLY | O_TRUNC, 0);
  }
  testsupport::TempDir dir_{"varnel-os"};
  std::string path_ = dir_.Path("out");
  int fd_ = -1;
};

TEST_F(WriteAllTest, ResumesAfterInterruptsAndShortWritesAndReportsTheRest) {
  struct Case {
    const char* name;
    std::vector<FaultEnv::Rule> rules;
    int result;           // WriteAll's return
    std::string written;  // what the file holds after
  };
  const std::string text = "0123456789abcdefghij";
  const std::vector<Case> cases = {
      {"EINTR twice", {{FaultEnv::kWrite, "out", 1, EINTR}, {FaultEnv::kWrite, "out", 2, EINTR}}, 0, text},
      {"three bytes a time", {{FaultEnv::kWrite, "out", 0, 0, 3}}, 0, text},
      {"short, then EPIPE", {{FaultEnv::kWrite, "out", 1, 0, 5}, {FaultEnv::kWrite, "out", 2, EPIPE}}, EPIPE, "01234"},
      {"ENOSPC at once", {{FaultEnv::kWrite, "out", 1, ENOSPC}}, ENOSPC, ""},
      {"a write that takes nothing", {{FaultEnv::kWrite, "out", 1, 0, 0}}, EIO, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultEnv faults(Env::Default());
    for (const auto& r : c.rules) faults.Add(r);
    const int fd = Reopen(faults);
    // Installed again because the ScopedEnv inside Reopen ended when Reopen returned.
    ScopedEnv scoped(&faults);
    EXPECT_EQ(WriteAll(fd, text), c.result);
    EXPECT_EQ(dir_.Read("out"), c.written);
  }
}

TEST(ReadFile, ReadsEverythingOrNamesTheFailedCall) {
  testsupport::TempDir dir("varnel-os");
  // 40003 bytes is more than two of ReadFile's 16384-byte buffers, so success needs several reads.
  const std::string path = dir.Write("f", std::string(40000, 'x') + "end");
  struct Case {
    const char* name;
    std::vector<FaultEnv::Rule> rules;
    std::string error;  // "" for success
  };
  const std::vector<Case> cases = {
      {"whole", {}, ""},
      {"one byte a read", {{FaultEnv::kRead, "/f", 0, 0, 1}}, ""},
      {"EINTR", {{FaultEnv::kRead, "/f", 1, EINTR}}, ""},
      {"open fails", {{FaultEnv::kOpen, "/f", 1, EACCES}}, "open " + path + ": permission denied"},
      {"read fails", {{FaultEnv::kRead, "/f", 2, EIO}}, "read " + path + ": input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultEnv faults(Env::Default());
    for (const auto& r : c.rules) faults.Add(r);
    ScopedEnv scoped(&faults);
    std::string out;
    Error err = ReadFile(path, &out);
    if (c.error.empty()) {
      EXPECT_EQ(err, nullptr);
      EXPECT_EQ(out.size(), 40003u);
    } else {
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->Error(), c.error);
    }
  }
  std::string out;
  // Built with an explicit length of 3 so that the NUL byte stays inside the path.
  Error err = ReadFile(std::string("a\0b", 3), &out);
  ASSERT_NE(AsOsError(err), nullptr);
  EXPECT_EQ(AsOsError(err)->Errno(), EINVAL);
}

// Leftovers of killed runs: only the replace's own exact names for the same
// target, and only old ones, are removed.
TEST(FileReplacer, RemovesOnlyItsOwnStaleTemporaryFiles) {
  testsupport::TempDir dir("varnel-os");
  const std::vector<std::pair<std::string, bool>> entries = {
      {".state.json.0123456789ab.tmp", true},   {".state.json.ffffffffffff.tmp", true},
      {".state.json.0123456789AB.tmp", false},   // upper-case digits: not ours
      {".state.json.0123456789a.tmp", false},    // eleven digits
      {".state.json.0123456789abc.tmp", false},  // thirteen digits
      {".other.json.0123456789ab.tmp", false},   // another target
      {"state.json.0123456789ab.tmp", false},    // not hidden
      {".state.json.0123456789ab.tmp~", false},
  };
  for (const auto& [name, removed] : entries) dir.Write(name, "x");
  // A folder whose name matches the pattern must stay, because only regular files are removed.
  dir.Write(".state.json.aaaaaaaaaaaa.tmp/inside", "x");  // a folder of the pattern stays
  const std::string recent = ".state.json.bbbbbbbbbbbb.tmp";
  dir.Write(recent, "x");
  // Every entry except `recent` is backdated by twice kStaleTempAge (600 s), so it counts as
  // stale. AT_SYMLINK_NOFOLLOW sets the times on the entry itself.
  const time_t old = time(nullptr) - 2 * kStaleTempAge.count();
  for (const std::string& name : dir.List()) {
    if (name == recent) continue;
    struct timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.Path(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
  }

  FileReplacer file;
  // Open is where the stale temporaries are removed; Commit then writes the target.
  ASSERT_EQ(file.Open(dir.Path("state.json")), nullptr);
  ASSERT_EQ(file.Write("{}\n"), nullptr);
  ASSERT_EQ(file.Commit(), nullptr);

  for (const auto& [name, removed] : entries) EXPECT_EQ(dir.Exists(name), !removed) << name;
  EXPECT_TRUE(dir.Exists(".state.json.aaaaaaaaaaaa.tmp/inside"));
  EXPECT_TRUE(dir.Exists(recent));
  EXPECT_EQ(dir.Read("state.json"), "{}\n");
}

// Every step of a replace that fails leaves the old file and no temporary.
TEST(FileReplacer, AFailedStepLeavesTheOldFileAndNoTemporary) {
  // The fragment "/.f." picks out the temporary file's path (".f.<hex>.tmp" beside f), and "/f"
  // picks out the rename onto the target.
  const std::vector<std::pair<const char*, FaultEnv::Rule>> steps = {
      {"create", {FaultEnv::kCreate, "/.f.", 1, ENOSPC}}, {"write", {FaultEnv::kWrite, "/.f.", 1, EIO}},
      {"fsync", {FaultEnv::kFsync, "/.f.", 1, EIO}},      {"chown", {FaultEnv::kFchown, "/.f.", 1, EIO}},
      {"chmod", {FaultEnv::kFchmod, "/.f.", 1, EIO}},     {"close", {FaultEnv::kClose, "/.f.", 1, EIO}},
      {"rename", {FaultEnv::kRename, "/f", 1, EIO}},
  };
  for (const auto& [name, rule] : steps) {
    SCOPED_TRACE(name);
    testsupport::TempDir dir("varnel-os");
    dir.Write("f", "old\n");
    FaultEnv faults(Env::Default());
    faults.Add(rule);
    ScopedEnv scoped(&faults);
    Error err;
    {
      // The inner scope runs the destructor before the checks, so a temporary left by a failed
      // step would already have been removed.
      FileReplacer file;  // removes its temporary file as it goes
      err = file.Open(dir.Path("f"));
      if (err == nullptr) err = file.Write("new\n");
      if (err == nullptr) err = file.Commit();
    }
    EXPECT_NE(err, nullptr);
    // Exactly one injected fault shows the step was reached and failed once.
    EXPECT_EQ(faults.Injected(), 1);
    EXPECT_EQ(dir.Read("f"), "old\n");
    // A listing of only "f" proves that no temporary file remains.
    EXPECT_EQ(dir.List(), std::vector<std::string>{"f"});
  }
}

}  // namespace
}  // namespace varnel::os
