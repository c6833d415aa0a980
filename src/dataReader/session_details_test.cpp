#include "src/dataReader/session_details.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/runtime/util/swap_guard.h"
#include "test/support/temp_dir.h"

namespace varnel::dataReader {
namespace {

namespace fs = std::filesystem;

class SessionDetailsTest : public testing::Test {
 protected:
  // "{d}" in `s` stands for the test's folder.
  std::string In(std::string s) const {
    for (size_t at; (at = s.find("{d}")) != std::string::npos;) s.replace(at, 3, tmp_.path());
    return s;
  }

  conf::RemoteFilePath Paths(std::optional<std::vector<std::string>> templates) const {
    conf::RemoteFilePath paths;
    if (templates) {
      for (std::string& t : *templates) t = In(t);
    }
    paths.RelvoLinuxFilePaths.Paths = std::move(templates);
    return paths;
  }

  testsupport::TempDir tmp_{"varnel-session-details"};
};

std::string Text(const Error& err) { return err == nullptr ? "" : err->Error(); }

TEST_F(SessionDetailsTest, ReadsTheSessionID) {
  const std::string kBad = "\xFF";
  const std::string kFFFD = "\xEF\xBF\xBD";
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;  // name -> content; content "/" makes a folder
    std::optional<std::vector<std::string>> templates;
    std::string thumbPrint, regex;
    std::string sessionID, error;  // "{d}" in error stands for the folder
  } cases[] = {
      {"thumbprint trimmed for the path only",
       {{"T1.ini", "id s=abc\n"}},
       {{"{d}/%s.ini"}},
       " \tT1\n",
       "s=\\w+",
       "abc",
       ""},
      {"unicode white space trimmed",
       {{"T1.ini", "s=abc"}},
       {{"{d}/%s.ini"}},
       "\xC2\xA0T1\xE3\x80\x80",
       "s=\\w+",
       "abc",
       ""},
      {"blank thumbprint: nothing probed, pattern ignored",
       {{".ini", "s=abc"}},
       {{"{d}/%s.ini"}},
       " \xE2\x80\xA8 ",
       "(",
       "",
       ""},
      {"second template when the first is absent",
       {{"b-T1", "s=2"}},
       {{"{d}/a-%s", "{d}/b-%s"}},
       "T1",
       "s=\\d",
       "2",
       ""},
      {"only the first existing file is read",
       {{"a-T1", "none"}, {"b-T1", "s=2"}},
       {{"{d}/a-%s", "{d}/b-%s"}},
       "T1",
       "s=\\d",
       "",
       ""},
      {"a folder is skipped", {{"a-T1", "/"}, {"b-T1", "s=2"}}, {{"{d}/a-%s", "{d}/b-%s"}}, "T1", "s=\\d", "2", ""},
      {"odd templates neither fail nor stop the probe",
       {{"T1%", "s=9"}},
       {{"{d}/fixed", "{d}/%s%s", "{d}/%d", "{d}/%s%%"}},
       "T1",
       "s=\\d",
       "9",
       ""},
      {"empty template list", {}, {{}}, "T1", "(", "", ""},
      {"absent template list", {}, std::nullopt, "T1", "(", "", ""},
      {"no file: the invalid pattern is never compiled", {}, {{"{d}/%s"}}, "T1", "(", "", ""},
      {"empty file", {{"T1", ""}}, {{"{d}/%s"}}, "T1", "s=\\w+", "", ""},
      {"empty file, invalid pattern", {{"T1", ""}}, {{"{d}/%s"}}, "T1", "s=(", "", "missing ): s=("},
      {"invalid pattern", {{"T1", "s=1"}}, {{"{d}/%s"}}, "T1", "s=(", "", "missing ): s=("},
      {"no match", {{"T1", "nothing"}}, {{"{d}/%s"}}, "T1", "s=\\w+", "", ""},
      {"every s= removed", {{"T1", "x s=a s=b y"}}, {{"{d}/%s"}}, "T1", "s=\\w+ s=\\w+", "a b", ""},
      {"s= removed in one pass", {{"T1", "ss=="}}, {{"{d}/%s"}}, "T1", "ss==", "s=", ""},
      {"a match of s= alone", {{"T1", "xs=y"}}, {{"{d}/%s"}}, "T1", "s=", "", ""},
      {"a match without s=", {{"T1", "id=42"}}, {{"{d}/%s"}}, "T1", "\\d+", "42", ""},
      {"leftmost-first, whole content", {{"T1", "l1\nsid=ab\n"}}, {{"{d}/%s"}}, "T1", "sid=a|sid=ab", "sid=a", ""},
      {"bad bytes in the match become U+FFFD",
       {{"T1", kBad + "s=a" + kBad + "b" + kBad + "\n"}},
       {{"{d}/%s"}},
       "T1",
       "s=[^\\n]+",
       "a" + kFFFD + "b" + kFFFD,
       ""},
      // Removing "s=" must not join two bad bytes into a character.
      {"bad bytes around s= stay apart", {{"T1", "\xC3s=\xA9"}}, {{"{d}/%s"}}, "T1", "[^\\n]+", kFFFD + kFFFD, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp_.path());
    fs::create_directory(tmp_.path());
    for (const auto& [name, content] : c.files) {
      if (content == "/") {
        fs::create_directory(tmp_.Path(name));
      } else {
        tmp_.Write(name, content);
      }
    }
    const RelvoDetails got = GetRemoteDetailsForRelvo(Paths(c.templates), c.thumbPrint, c.regex);
    EXPECT_EQ(got.SessionID, c.sessionID);
    EXPECT_EQ(got.ThumbPrint, c.thumbPrint);
    EXPECT_EQ(Text(got.err), In(c.error));
  }
}

TEST_F(SessionDetailsTest, ProbesTheFilledTemplatesInOrderUntilOneExists) {
  std::vector<std::string> probed;
  util::SwapGuard guard(fileExistsFunc, [&](const std::string& path) {
    probed.push_back(path);
    return path == tmp_.Path("T1.b");
  });
  tmp_.Write("T1.b", "s=1");
  tmp_.Write("T1.c", "s=2");
  const RelvoDetails got =
      GetRemoteDetailsForRelvo(Paths({{"{d}/%s.a", "{d}/100%%-%s", "{d}/%s.b", "{d}/%s.c"}}), " T1 ", "s=\\d");
  EXPECT_EQ(got.SessionID, "1");
  EXPECT_EQ(probed, (std::vector<std::string>{tmp_.Path("T1.a"), tmp_.Path("100%-T1"), tmp_.Path("T1.b")}));
}

TEST_F(SessionDetailsTest, AFileThatCannotBeOpenedIsReportedWithItsPath) {
  // Opening a UNIX socket fails, whoever runs the test.
  const std::string path = tmp_.Path("T1");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  const auto [report, err] = GetRemoteAccessDetails(Paths({{"{d}/%s"}}), "T1", "(");
  EXPECT_EQ(Text(err), "RelvoError[open " + path + ": no such device or address]");
  remoteAccess::KafkaMessage want;
  want.MsgRelvo.ThumbPrint = "T1";
  EXPECT_EQ(report, want);
  close(sock);
}

TEST_F(SessionDetailsTest, TheReportCarriesOnlyTheRelvoSection) {
  tmp_.Write("T1", "s=abc");
  auto [report, err] = GetRemoteAccessDetails(Paths({{"{d}/%s"}}), " T1", "s=\\w+");
  EXPECT_EQ(err, nullptr);
  remoteAccess::KafkaMessage want;
  want.MsgRelvo = {"abc", " T1"};
  EXPECT_EQ(report, want);

  std::tie(report, err) = GetRemoteAccessDetails(Paths({{"{d}/%s"}}), "T1", "s=[");
  EXPECT_EQ(Text(err), "RelvoError[missing ]: []");
  want.MsgRelvo = {"", "T1"};
  EXPECT_EQ(report, want);
}

TEST_F(SessionDetailsTest, FileExistsForAnythingButFoldersAndUnreadableStatus) {
  tmp_.Write("file", "x");
  fs::create_directory(tmp_.Path("folder"));
  fs::create_symlink(tmp_.Path("file"), tmp_.Path("to-file"));
  fs::create_symlink(tmp_.Path("folder"), tmp_.Path("to-folder"));
  fs::create_symlink(tmp_.Path("missing"), tmp_.Path("dangling"));
  const struct {
    std::string path;
    bool want;
  } cases[] = {
      {tmp_.Path("file"), true},
      {tmp_.Path("to-file"), true},
      {"/dev/null", true},
      {tmp_.Path("folder"), false},
      {tmp_.Path("to-folder"), false},
      {tmp_.Path("dangling"), false},
      {tmp_.Path("missing"), false},
      {tmp_.Path("file/below"), false},  // a parent that is not a folder
      {tmp_.Path(std::string(300, 'n')), false},
      {tmp_.Path("file") + std::string(1, '\0') + "x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fileExists(c.path), c.want) << testing::PrintToString(c.path);
}

}  // namespace
}  // namespace varnel::dataReader
