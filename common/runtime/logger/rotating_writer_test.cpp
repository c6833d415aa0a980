/*
 * Drives RotatingFileWriter in a temporary directory with an injected clock, so backup names are
 * predictable and moving now_ between writes gives each rotation its own stamp. The fixture builds
 * Options with compression on, lists directory entries in sorted order, reads gzip backups back
 * and reads permission bits. The tests check the files on disk after writes: folder and file
 * modes, rotation at exactly the limit, rotation of an already full file, refusal of oversized
 * writes, pruning by count and by age, and backup naming.
 */
#include "common/runtime/logger/rotating_writer.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "test/support/temp_dir.h"

namespace varnel::logger {
namespace {

using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// 2024-03-05T14:07:09.042Z
const Clock::time_point kStart = Clock::time_point(
    std::chrono::sys_days(std::chrono::year(2024) / 3 / 5).time_since_epoch() + 14h + 7min + 9s + 42ms);

class RotatingFileWriterTest : public ::testing::Test {
 protected:
  RotatingFileWriter::Options options(std::string name, int64_t maxBytes) {
    RotatingFileWriter::Options o;
    o.fileName = tmp_.Path(name);
    o.maxBytes = maxBytes;
    o.compress = true;
    // The clock reads now_ through `this`, so a test can move time after the writer is built.
    o.now = [this] { return now_; };
    return o;
  }

  // `sub` is a subfolder with a leading slash, such as "/a/b". Names are sorted so that
  // comparisons don't depend on readdir order.
  std::vector<std::string> files(const std::string& sub = "") const {
    std::vector<std::string> names;
    DIR* d = ::opendir((tmp_.path() + sub).c_str());
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string gunzip(const std::string& path) {
    gzFile gz = ::gzopen(path.c_str(), "rb");
    // The placeholder turns an unreadable backup into a visible mismatch instead of a crash.
    if (gz == nullptr) return "<unreadable>";
    std::string out;
    char buf[256];
    int n;
    while ((n = ::gzread(gz, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::gzclose(gz);
    return out;
  }

  static mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }

  testsupport::TempDir tmp_{"varnel-rotate"};
  Clock::time_point now_ = kStart;
};

TEST_F(RotatingFileWriterTest, CreatesFoldersAndFileAndAppendsToExisting) {
  // The umask can only be read by setting it, so it is set to 0 and restored at once; folders are
  // expected at 0755 minus this mask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  {
    RotatingFileWriter w(options("a/b/app.log", 100));
    ASSERT_EQ(w.Write("one\n"), nullptr);
  }
  EXPECT_EQ(modeOf(tmp_.Path("a")), 0755 & ~mask);
  EXPECT_EQ(modeOf(tmp_.Path("a/b")), 0755 & ~mask);
  EXPECT_EQ(modeOf(tmp_.Path("a/b/app.log")), 0600);
  RotatingFileWriter again(options("a/b/app.log", 100));
  ASSERT_EQ(again.Write("two\n"), nullptr);
  ASSERT_EQ(again.Close(), nullptr);
  // A write after Close opens the file again.
  ASSERT_EQ(again.Write("three\n"), nullptr);
  EXPECT_EQ(tmp_.Read("a/b/app.log"), "one\ntwo\nthree\n");
  EXPECT_EQ(files("/a/b"), std::vector<std::string>{"app.log"});
}

TEST_F(RotatingFileWriterTest, RotatesToCompressedBackupWithOldMode) {
  RotatingFileWriter w(options("app.log", 10));
  ASSERT_EQ(w.Write("12345\n"), nullptr);
  ASSERT_EQ(::chmod((tmp_.Path("app.log")).c_str(), 0640), 0);
  ASSERT_EQ(w.Write("abcd"), nullptr);  // exactly 10 bytes: no rotation yet
  ASSERT_EQ(w.Write("x"), nullptr);     // would pass 10 bytes: rotate first
  // One rotation, stamped kStart, and mill compressed the backup right away.
  EXPECT_EQ(files(), (std::vector<std::string>{"app-2024-03-05T14-07-09.042.log.gz", "app.log"}));
  EXPECT_EQ(gunzip(tmp_.Path("app-2024-03-05T14-07-09.042.log.gz")), "12345\nabcd");
  EXPECT_EQ(tmp_.Read("app.log"), "x");
  // Both the new file and the compressed backup take the 0640 set on the old file.
  EXPECT_EQ(modeOf(tmp_.Path("app.log")), 0640);
  EXPECT_EQ(modeOf(tmp_.Path("app-2024-03-05T14-07-09.042.log.gz")), 0640);
}

TEST_F(RotatingFileWriterTest, OpeningAFullFileRotatesIt) {
  // 9 bytes on disk plus the 2-byte write passes 10, so the first open rotates.
  tmp_.Write("app.log", "123456789");
  RotatingFileWriter w(options("app.log", 10));
  ASSERT_EQ(w.Write("ab"), nullptr);
  EXPECT_EQ(tmp_.Read("app.log"), "ab");
  EXPECT_EQ(gunzip(tmp_.Path("app-2024-03-05T14-07-09.042.log.gz")), "123456789");
}

TEST_F(RotatingFileWriterTest, RefusesAWriteLongerThanTheMaximum) {
  RotatingFileWriter w(options("app.log", 10));
  ASSERT_EQ(w.Write("1"), nullptr);
  const varnel::Error err = w.Write("12345678901");
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "write length 11 exceeds maximum file size 10");
  // The refused write leaves the file and the folder untouched.
  EXPECT_EQ(tmp_.Read("app.log"), "1");
  EXPECT_EQ(files(), std::vector<std::string>{"app.log"});
}

TEST_F(RotatingFileWriterTest, KeepsTheNewestBackupsUpToTheCount) {
  RotatingFileWriter::Options o = options("app.log", 4);
  o.maxBackups = 2;
  o.compress = false;
  RotatingFileWriter w(o);
  // With maxBytes 4, each chunk after the first forces a rotation, at :10, :11 and :12 as now_
  // advances; the count of 2 then removes the :10 backup holding "aaaa".
  for (const char* chunk : {"aaaa", "bbbb", "cccc", "dddd"}) {
    ASSERT_EQ(w.Write(chunk), nullptr);
    now_ += 1s;
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"app-2024-03-05T14-07-11.042.log", "app-2024-03-05T14-07-12.042.log",
                                               "app.log"}));
  EXPECT_EQ(tmp_.Read("app-2024-03-05T14-07-12.042.log"), "cccc");
  EXPECT_EQ(tmp_.Read("app.log"), "dddd");
}

TEST_F(RotatingFileWriterTest, DeletesBackupsOlderThanTheAge) {
  // BackupName makes names that mill recognises; with maxAgeDays 1, the 72-hour-old backup is
  // deleted and the hour-old one is compressed.
  const std::string old = RotatingFileWriter::BackupName(tmp_.Path("app.log"), kStart - 72h);
  const std::string recent = RotatingFileWriter::BackupName(tmp_.Path("app.log"), kStart - 1h);
  std::ofstream(old) << "old";
  std::ofstream(recent) << "recent";
  tmp_.Write("app-notatime.log", "other");  // not a backup: left alone
  RotatingFileWriter::Options o = options("app.log", 100);
  o.maxAgeDays = 1;
  RotatingFileWriter w(o);
  ASSERT_EQ(w.Write("now"), nullptr);
  EXPECT_EQ(files(), (std::vector<std::string>{"app-2024-03-05T13-07-09.042.log.gz", "app-notatime.log", "app.log"}));
  EXPECT_EQ(gunzip(recent + ".gz"), "recent");
}

TEST(RotatingFileWriterNameTest, BackupNames) {
  // Only the last extension moves behind the stamp, a name without a dot just gets the suffix, and
  // dots in directory names are ignored.
  EXPECT_EQ(RotatingFileWriter::BackupName("/var/log/varnel.log", kStart),
            "/var/log/varnel-2024-03-05T14-07-09.042.log");
  EXPECT_EQ(RotatingFileWriter::BackupName("plain", kStart + 2h), "plain-2024-03-05T16-07-09.042");
  EXPECT_EQ(RotatingFileWriter::BackupName("a.b/x.tar.gz", kStart), "a.b/x.tar-2024-03-05T14-07-09.042.gz");
}

}  // namespace
}  // namespace varnel::logger
