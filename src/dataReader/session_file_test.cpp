#include "src/dataReader/session_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace varnel::dataReader {
namespace {

namespace fs = std::filesystem;

class SessionFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/varnel-session-file-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Reads `path` and returns the error text ("" for none); the content seen
  // goes to `seen`.
  std::string Read(const std::string& path, std::string* seen = nullptr) {
    const Error err = ReadSessionFile(path, [&](std::string_view content) -> Error {
      if (seen != nullptr) *seen = std::string(content);
      return nullptr;
    });
    return err == nullptr ? "" : err->Error();
  }

  std::string dir_;
};

TEST_F(SessionFileTest, HandsOverTheWholeContent) {
  std::string big(3 * 4096 + 17, 'x');
  big.back() = '!';
  for (const std::string& content : {std::string(), std::string("s=abc\n"), big}) {
    const std::string path = Write("f", content);
    std::string seen = "unset";
    EXPECT_EQ(Read(path, &seen), "");
    EXPECT_EQ(seen, content);
  }
}

TEST_F(SessionFileTest, ReturnsWhatTheUserReturns) {
  const std::string path = Write("f", "abc");
  const Error err = ReadSessionFile(path, [](std::string_view) { return NewError("boom"); });
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "boom");
}

TEST_F(SessionFileTest, NamesTheOperationThePathAndTheReason) {
  const std::string socket_path = dir_ + "/sock";
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  EXPECT_EQ(Read(socket_path), "open " + socket_path + ": no such device or address");
  EXPECT_EQ(Read(dir_ + "/missing"), "open " + dir_ + "/missing: no such file or directory");
  // The name must not be cut at its NUL and open "f" instead.
  const std::string with_nul = Write("f", "x") + std::string(1, '\0') + "y";
  EXPECT_EQ(Read(with_nul), "open " + with_nul + ": invalid argument");
  close(sock);
}

TEST_F(SessionFileTest, APipeWithoutWriterReadsAsEmpty) {
  const std::string path = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string seen = "unset";
  EXPECT_EQ(Read(path, &seen), "");
  EXPECT_EQ(seen, "");
}

TEST_F(SessionFileTest, AFileTruncatedWhileMappedFailsInsteadOfCrashing) {
  const std::string path = Write("f", std::string(4 * 4096, 'a') + "s=1");
  long sum = 0;
  const Error err = ReadSessionFile(path, [&](std::string_view content) -> Error {
    EXPECT_EQ(truncate(path.c_str(), 0), 0);
    for (char c : content) sum += c;  // every page is gone now: SIGBUS without the guard
    return nullptr;
  });
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "read " + path + ": file shrank while being read");
  EXPECT_EQ(sum, 0);  // the vanished pages read as zeros

  // The guard is gone afterwards and a later read works.
  const std::string again = Write("g", "s=2");
  std::string seen;
  EXPECT_EQ(Read(again, &seen), "");
  EXPECT_EQ(seen, "s=2");
}

}  // namespace
}  // namespace varnel::dataReader
