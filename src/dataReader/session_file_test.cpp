#include "src/dataReader/session_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test/support/temp_dir.h"

namespace varnel::dataReader {
namespace {

class SessionFileTest : public testing::Test {
 protected:
  // Reads `path` and returns the error text ("" for none); the content seen
  // goes to `seen`.
  std::string Read(const std::string& path, std::string* seen = nullptr) {
    const Error err = ReadSessionFile(path, [&](std::string_view content) -> Error {
      if (seen != nullptr) *seen = std::string(content);
      return nullptr;
    });
    return err == nullptr ? "" : err->Error();
  }

  testsupport::TempDir tmp_{"varnel-session-file"};
};

TEST_F(SessionFileTest, HandsOverTheWholeContent) {
  // Small files are read, larger ones mapped.
  std::string small(3 * 4096 + 17, 'x'), big(64 * 1024 + 1, 'y');
  small.back() = '!';
  big.back() = '!';
  for (const std::string& content : {std::string(), std::string("s=abc\n"), small, big}) {
    const std::string path = tmp_.Write("f", content);
    std::string seen = "unset";
    EXPECT_EQ(Read(path, &seen), "");
    EXPECT_EQ(seen, content);
  }
}

TEST_F(SessionFileTest, ReturnsWhatTheUserReturns) {
  const std::string path = tmp_.Write("f", "abc");
  const Error err = ReadSessionFile(path, [](std::string_view) { return NewError("boom"); });
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "boom");
}

TEST_F(SessionFileTest, NamesTheOperationThePathAndTheReason) {
  const std::string socket_path = tmp_.Path("sock");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  EXPECT_EQ(Read(socket_path), "open " + socket_path + ": no such device or address");
  EXPECT_EQ(Read(tmp_.Path("missing")), "open " + tmp_.Path("missing") + ": no such file or directory");
  // The name must not be cut at its NUL and open "f" instead.
  const std::string with_nul = tmp_.Write("f", "x") + std::string(1, '\0') + "y";
  EXPECT_EQ(Read(with_nul), "open " + with_nul + ": invalid argument");
  close(sock);
}

TEST_F(SessionFileTest, APipeWithoutWriterReadsAsEmpty) {
  const std::string path = tmp_.Path("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string seen = "unset";
  EXPECT_EQ(Read(path, &seen), "");
  EXPECT_EQ(seen, "");
}

TEST_F(SessionFileTest, AFileTruncatedWhileMappedFailsInsteadOfCrashing) {
  const std::string path = tmp_.Write("f", std::string(80 * 1024, 'a') + "s=1");  // large enough to be mapped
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
  const std::string again = tmp_.Write("g", "s=2");
  std::string seen;
  EXPECT_EQ(Read(again, &seen), "");
  EXPECT_EQ(seen, "s=2");
}

}  // namespace
}  // namespace varnel::dataReader
