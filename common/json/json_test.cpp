// Files, texts and writers: the error codes, the inner errors and the
// guarantee that a failed write leaves the old file as it was.
#include "common/json/json.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/describe/class.hpp>

#include "common/exception/exception.h"
#include "common/json/test_support.h"
#include "test/support/temp_dir.h"

namespace varnel::json {
namespace {

namespace fs = std::filesystem;
using testdata::Code;
using testdata::FingerPrint;

// A single text field whose key is "Value".
struct OneField {
  std::string Value;
};
BOOST_DESCRIBE_STRUCT(OneField, (), (Value))

struct Checksum {
  std::string Value;
  timeutil::Time LastSnapshotSentAt;
};
BOOST_DESCRIBE_STRUCT(Checksum, (), (Value, LastSnapshotSentAt))

struct WithDouble {
  // A double lets the tests feed NaN and infinity, which the encoder refuses.
  double Real = 0;
};
BOOST_DESCRIBE_STRUCT(WithDouble, (), (Real))

const exception::Exception* Ex(const Error& err) { return exception::AsException(err); }

// The errno of the OsError inside the exception `err`, or 0.
int InnerErrno(const Error& err) {
  // With no exception there is no inner error to look at.
  if (Ex(err) == nullptr) return 0;
  // Only the immediate inner error is examined.
  const os::OsError* sys = os::AsOsError(Ex(err)->GetInnerError());
  return sys != nullptr ? sys->Errno() : 0;
}

// A temporary folder, whose listing shows that no temporary file stays
// behind, and a reader and writer.
class JsonFileTest : public ::testing::Test {
 protected:
  // Its listing lets tests check that no temporary file is left beside the target.
  testsupport::TempDir tmp_{"varnel_json_test"};
  deserializerJSONImpl reader_;
  serializerJSONImpl writer_;
};

TEST_F(JsonFileTest, ReadFileErrors) {
  tmp_.Write("good.json", R"({"Value":"v"})");
  tmp_.Write("empty.json", "");
  // White space and then ']', which Deserialize turns down before parsing.
  tmp_.Write("closing.json", " \n]");
  // A value cut short, which fails in the parser.
  tmp_.Write("short.json", R"({"Value":)");
  fs::create_directory(tmp_.Path("folder"));
  OneField target;
  struct Case {
    std::string path;
    bool withTarget;
    std::string code;
    int inner;  // errno of the inner OsError, 0 for none
  };
  const Case cases[] = {
      {"", true, "JSONEmptyFilePath", 0},
      {tmp_.Path("missing.json"), true, "JSONFileNotFound", ENOENT},
      {tmp_.Path("missing.json"), false, "JSONFileNotFound", ENOENT},  // the file is read first
      {tmp_.Path("folder"), true, "JSONInvalidFilePathOrUnableToRead", EISDIR},
      {tmp_.Path("good.json/x"), true, "JSONInvalidFilePathOrUnableToRead", ENOTDIR},
      {tmp_.Path("good") + std::string(1, '\0') + ".json", true, "JSONInvalidFilePathOrUnableToRead", EINVAL},
      {tmp_.Path("good.json"), false, "JSONNotAPointerOrNil", 0},
      {tmp_.Path("empty.json"), true, "JSONInvalidStream", 0},
      {tmp_.Path("closing.json"), true, "JSONInvalidStream", 0},
      {tmp_.Path("short.json"), true, "JSONFailedToDeserialize", 0},
      {tmp_.Path("good.json"), true, "", 0},
  };
  for (const Case& c : cases) {
    // withTarget false passes a null Target to show which check comes first.
    const Error err = c.withTarget ? reader_.ReadFile(&target, c.path) : reader_.ReadFile(nullptr, c.path);
    EXPECT_EQ(Code(err), c.code) << c.path;
    EXPECT_EQ(InnerErrno(err), c.inner) << c.path;
    // These three codes are made with no inner error.
    if (c.code == "JSONEmptyFilePath" || c.code == "JSONNotAPointerOrNil" || c.code == "JSONInvalidStream") {
      EXPECT_EQ(Ex(err)->GetInnerError(), nullptr) << c.path;
    }
  }
  // Only the last case fills the field; the cut-short file fails in the parser and stores nothing.
  EXPECT_EQ(target.Value, "v");

  const Error missing = reader_.ReadFile(&target, tmp_.Path("missing.json"));
  // The inner error reads as the operation, the path and the lower-case system message.
  EXPECT_EQ(Ex(missing)->GetInnerError()->Error(), "open " + tmp_.Path("missing.json") + ": no such file or directory");
}

// Runs `body` without the power to override file permissions and returns its
// exit status: as root, in a child process that becomes the user nobody
// (65534); otherwise right here.
int Unprivileged(const std::function<int()>& body) {
  // Without root, permissions already apply, so the body runs in this process.
  if (geteuid() != 0) return body();
  const pid_t pid = fork();
  if (pid == 0) {
    // Supplementary groups and the group IDs are dropped before the user ID, since afterwards a
    // non-root process could no longer change them; exit 100 tells the parent the drop failed.
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
      _exit(100);
    }
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // 200 stands for a child killed by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST_F(JsonFileTest, PermissionsAreHonoured) {
  // The test folder must let the user nobody reach the files inside it.
  ASSERT_EQ(chmod(tmp_.path().c_str(), 0755), 0);
  tmp_.Write("locked.json", "{}");
  // Owned by root with mode 0600, so nobody may not read it and the read gets EACCES.
  ASSERT_EQ(chmod(tmp_.Path("locked.json").c_str(), 0600), 0);
  // A folder nobody may write, holding a file anybody may write.
  fs::create_directory(tmp_.Path("closed"));
  tmp_.Write("closed/open.json", "old");
  ASSERT_EQ(chmod(tmp_.Path("closed/open.json").c_str(), 0666), 0);
  // The folder is closed only after the file is written into it.
  ASSERT_EQ(chmod(tmp_.Path("closed").c_str(), 0555), 0);
  // A folder anybody may write, holding a file only its owner may write.
  fs::create_directory(tmp_.Path("shared"));
  tmp_.Write("shared/owned.json", "old");
  ASSERT_EQ(chmod(tmp_.Path("shared/owned.json").c_str(), 0644), 0);
  ASSERT_EQ(chmod(tmp_.Path("shared").c_str(), 0777), 0);

  // Each failing step returns its own number, so the status names the check that failed.
  const int status = Unprivileged([this] {
    OneField target;
    const Error read = reader_.ReadFile(&target, tmp_.Path("locked.json"));
    if (Code(read) != "JSONFilePermissionDenied" || InnerErrno(read) != EACCES) return 1;
    // Written in place, since no temporary file can be made beside it.
    if (writer_.WriteFile(tmp_.Path("closed/open.json"), OneField{"new"}) != nullptr) return 2;
    const Error create = writer_.WriteFile(tmp_.Path("closed/new.json"), OneField{});
    if (Code(create) != "ErrJSONFileCreateError" || InnerErrno(create) != EACCES) return 3;
    // The rename would succeed, but the file itself may not be written.
    const Error owned = writer_.WriteFile(tmp_.Path("shared/owned.json"), OneField{});
    if (Code(owned) != "ErrJSONFileCreateError" || InnerErrno(owned) != EACCES) return 4;
    return 0;
  });
  ASSERT_NE(status, 100) << "could not drop privileges";
  EXPECT_EQ(status, 0);
  // The in-place write holds the whole indented text, with nothing of "old" left.
  EXPECT_EQ(tmp_.Read("closed/open.json"), "{\n   \"Value\": \"new\"\n}\n");
  EXPECT_EQ(tmp_.Read("shared/owned.json"), "old");
  // Reopened so the existence check below can look inside and the folder can be cleaned up.
  ASSERT_EQ(chmod(tmp_.Path("closed").c_str(), 0755), 0);
  EXPECT_EQ(fs::exists(tmp_.Path("closed/new.json")), false);
}

TEST(GetOsErrorMessageTest, RecognisesMissingFilesAndDeniedAccess) {
  struct Case {
    Error err;
    bool known;
    std::string code;
  };
  // A plain error with the same text, and an OsError wrapped in an exception, are both
  // unrecognised.
  const Case cases[] = {
      {os::NewOsError("open", "p", ENOENT), true, "JSONFileNotFound"},
      {os::NewOsError("open", "p", EACCES), true, "JSONFilePermissionDenied"},
      {os::NewOsError("open", "p", EPERM), true, "JSONFilePermissionDenied"},
      {os::NewOsError("read", "p", EISDIR), false, ""},
      {NewError("no such file or directory"), false, ""},
      {exception::New("JSONFileNotFound", os::NewOsError("open", "p", ENOENT)), false, ""},
      {nullptr, false, ""},
  };
  for (const Case& c : cases) {
    const auto [known, code] = GetOsErrorMessage(c.err);
    EXPECT_EQ(known, c.known) << (c.err ? c.err->Error() : "nullptr");
    EXPECT_EQ(code, c.code) << (c.err ? c.err->Error() : "nullptr");
  }
}

TEST(ReadStringTest, BlankTextComesFirst) {
  OneField target;
  const Error blank = deserializerJSONImpl().ReadString(nullptr, "");
  EXPECT_EQ(Code(blank), "JSONBlankString");
  EXPECT_EQ(Ex(blank)->GetInnerError(), nullptr);
  EXPECT_EQ(Code(deserializerJSONImpl().ReadString(&target, " ")), "JSONInvalidStream");
  EXPECT_EQ(Code(deserializerJSONImpl().ReadString(nullptr, "{}")), "JSONNotAPointerOrNil");
  // The text's key is "value" while the field is Value, and the field is still filled.
  EXPECT_EQ(deserializerJSONImpl().ReadString(&target, R"({"value":"x"})"), nullptr);
  EXPECT_EQ(target.Value, "x");
}

TEST_F(JsonFileTest, WrittenLayout) {
  struct Case {
    std::string name;
    Value value;
    std::string want;
  };
  const OneField one{"a<b&c>"};
  const std::vector<OneField> none;
  // FingerPrint's keys come from its own naming rules, "variableID" and "value".
  const std::vector<FingerPrint> fps{{"RelvoThumbPrint", "ab"}};
  // 500 ns past the second is 0.0000005 s, written as the seven-digit fraction ".0000005".
  const Checksum sum{"0123", timeutil::FromUnix(1700000000, 500)};
  // A default time is written as the year 1 start, "0001-01-01T00:00:00Z".
  const Checksum never{};
  const Case cases[] = {
      {"one field", Value(one), "{\n   \"Value\": \"a\\u003cb\\u0026c\\u003e\"\n}\n"},
      {"empty list", Value(none), "[]\n"},
      {"fingerprints", Value(fps),
       "[\n   {\n      \"variableID\": \"RelvoThumbPrint\",\n      \"value\": \"ab\"\n   }\n]\n"},
      {"checksum", Value(sum),
       "{\n   \"Value\": \"0123\",\n   \"LastSnapshotSentAt\": \"2023-11-14T22:13:20.0000005Z\"\n}\n"},
      {"zero time", Value(never), "{\n   \"Value\": \"\",\n   \"LastSnapshotSentAt\": \"0001-01-01T00:00:00Z\"\n}\n"},
  };
  for (const Case& c : cases) {
    const std::string path = tmp_.Path(c.name + ".json");
    ASSERT_EQ(writer_.WriteFile(path, c.value), nullptr) << c.name;
    EXPECT_EQ(tmp_.Read(c.name + ".json"), c.want) << c.name;
    // WriteByteStream must give exactly the bytes the file received.
    const Bytes b = writer_.WriteByteStream(c.value);
    EXPECT_EQ(b.error, nullptr) << c.name;
    EXPECT_EQ(b.bytes, c.want) << c.name;
  }

  // A shorter document over a longer one leaves nothing of the longer.
  const std::string path = tmp_.Path("shrink.json");
  ASSERT_EQ(writer_.WriteFile(path, OneField{std::string(1000, 'x')}), nullptr);
  // The shorter text replaces the file rather than overwriting its start, so no tail of the 1000
  // x's remains.
  ASSERT_EQ(writer_.WriteFile(path, OneField{"y"}), nullptr);
  EXPECT_EQ(tmp_.Read("shrink.json"), "{\n   \"Value\": \"y\"\n}\n");

  // What is written reads back.
  Checksum back;
  // checksum.json was written by the loop above; the time reads back equal, nanoseconds included.
  ASSERT_EQ(reader_.ReadFile(&back, tmp_.Path("checksum.json")), nullptr);
  EXPECT_EQ(back.Value, sum.Value);
  EXPECT_EQ(back.LastSnapshotSentAt, sum.LastSnapshotSentAt);
}

TEST_F(JsonFileTest, WriteFileCreateErrors) {
  fs::create_directory(tmp_.Path("folder"));
  const OneField v{"x"};
  struct Case {
    std::string path;
    std::string code;
    int inner;
  };
  const Case cases[] = {
      {"", "JSONEmptyFilePath", 0},
      {tmp_.Path("missing/file.json"), "ErrJSONFileCreateError", ENOENT},
      {tmp_.Path("folder"), "ErrJSONFileCreateError", EISDIR},
      {tmp_.Path("folder/"), "ErrJSONFileCreateError", EISDIR},
      {"/proc/varnel_json_test_file.json", "ErrJSONFileCreateError", 0},  // no new files in /proc
      {"/proc/version", "ErrJSONFileCreateError", 0},
  };
  for (const Case& c : cases) {
    const Error err = writer_.WriteFile(c.path, v);
    EXPECT_EQ(Code(err), c.code) << c.path;
    if (c.inner != 0) {
      EXPECT_EQ(InnerErrno(err), c.inner) << c.path;
    }
    if (c.code == "ErrJSONFileCreateError") {
      EXPECT_NE(InnerErrno(err), 0) << c.path;
    }
  }
  // The failed write left /proc/version readable.
  EXPECT_NE(std::ifstream("/proc/version").get(), EOF);  // left as it was
  // Only the folder remains: no temporary file survived any failure.
  EXPECT_EQ(tmp_.List(), std::vector<std::string>{"folder"});
}

TEST_F(JsonFileTest, FailedWritesLeaveTheOldFile) {
  const std::string path = tmp_.Path("config.json");
  const std::string old = "{\n   \"Value\": \"old\"\n}\n";
  tmp_.Write("config.json", old);

  // The value cannot be encoded.
  const Error enc = writer_.WriteFile(path, WithDouble{std::nan("")});
  EXPECT_EQ(Code(enc), "ErrJSONFailedToSerialize");
  EXPECT_EQ(Ex(enc)->GetInnerError()->Error(), "json: unsupported value: NaN");
  EXPECT_EQ(tmp_.Read("config.json"), old);
  // The temporary file was removed by the replacer's destructor.
  EXPECT_EQ(tmp_.List(), std::vector<std::string>{"config.json"});

  // The disk fills up halfway (a file-size limit stands in for a full disk).
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the test
  // process.
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit small = saved;
  // 10 bytes, well under the roughly 120-byte text, so the write is cut off partway.
  small.rlim_cur = 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Error full = writer_.WriteFile(path, OneField{std::string(100, 'n')});
  // The limit and the handler are restored before any check, so later code does not run under
  // them.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(Code(full), "ErrJSONFailedToSerialize");
  EXPECT_EQ(InnerErrno(full), EFBIG);
  // The text went to a temporary file, so the old file is untouched.
  EXPECT_EQ(tmp_.Read("config.json"), old);
  EXPECT_EQ(tmp_.List(), std::vector<std::string>{"config.json"});
}

TEST_F(JsonFileTest, SymbolicLinksKeepTheLinkAndReplaceItsFile) {
  fs::create_directory(tmp_.Path("real"));
  tmp_.Write("real/config.json", "old");
  // A relative target, resolved against the link's own folder.
  fs::create_symlink("real/config.json", tmp_.Path("relative"));  // relative to the link's folder
  fs::create_symlink(tmp_.Path("relative"), tmp_.Path("chain"));  // a link to a link
  // Nothing exists yet at the target; the write must create real/new.json there.
  fs::create_symlink("real/new.json", tmp_.Path("dangling"));     // nothing there yet

  ASSERT_EQ(writer_.WriteFile(tmp_.Path("chain"), OneField{"via chain"}), nullptr);
  // The links themselves survive; only the file they lead to is replaced.
  EXPECT_TRUE(fs::is_symlink(tmp_.Path("chain")));
  EXPECT_TRUE(fs::is_symlink(tmp_.Path("relative")));
  EXPECT_EQ(tmp_.Read("real/config.json"), "{\n   \"Value\": \"via chain\"\n}\n");

  ASSERT_EQ(writer_.WriteFile(tmp_.Path("dangling"), OneField{"created"}), nullptr);
  EXPECT_TRUE(fs::is_symlink(tmp_.Path("dangling")));
  EXPECT_EQ(tmp_.Read("real/new.json"), "{\n   \"Value\": \"created\"\n}\n");
  std::vector<std::string> real;
  // The listing shows no temporary file left beside the real files.
  for (const auto& e : fs::directory_iterator(tmp_.Path("real"))) real.push_back(e.path().filename().string());
  std::sort(real.begin(), real.end());
  EXPECT_EQ(real, (std::vector<std::string>{"config.json", "new.json"}));

  // A link to itself; following stops at the link limit with ELOOP.
  fs::create_symlink("loop", tmp_.Path("loop"));
  EXPECT_EQ(InnerErrno(writer_.WriteFile(tmp_.Path("loop"), OneField{})), ELOOP);
}

TEST_F(JsonFileTest, DevicesAreWrittenInPlaceNeverReplaced) {
  fs::create_symlink("/dev/full", tmp_.Path("full"));
  // A device is written in place, and /dev/full refuses the write with ENOSPC.
  const Error err = writer_.WriteFile(tmp_.Path("full"), OneField{"x"});
  EXPECT_EQ(Code(err), "ErrJSONFailedToSerialize");
  EXPECT_EQ(InnerErrno(err), ENOSPC);
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  // No rename happened: the device is still a device and the link still a link.
  EXPECT_TRUE(fs::is_symlink(tmp_.Path("full")));

  fs::create_symlink("/dev/null", tmp_.Path("null"));
  // Succeeds because Commit skips fsync on anything but a regular file.
  EXPECT_EQ(writer_.WriteFile(tmp_.Path("null"), OneField{"x"}), nullptr);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(JsonFileTest, PermissionsArePreservedOrComeFromTheMask) {
  const std::string kept = tmp_.Write("kept.json", "{}");
  ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
  // The existing mode 0640 is copied onto the temporary file before the rename.
  ASSERT_EQ(writer_.WriteFile(kept, OneField{"x"}), nullptr);
  struct stat st {};
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A new file is created with 0666; the mask 027 removes group write and all other bits, leaving
  // 0640.
  const mode_t previous = umask(027);
  const Error err = writer_.WriteFile(tmp_.Path("new.json"), OneField{"x"});
  umask(previous);
  ASSERT_EQ(err, nullptr);
  ASSERT_EQ(stat(tmp_.Path("new.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // 0666 less the mask
}

TEST(WriteTest, OneWriteOfTheWholeText) {
  std::vector<std::string> calls;
  const Writer collect = [&calls](std::string_view b) {
    calls.emplace_back(b);
    return Error();
  };
  ASSERT_EQ(serializerJSONImpl().Write(collect, OneField{"x"}), nullptr);
  // The whole text, closing line feed included, arrives in one call.
  EXPECT_EQ(calls, std::vector<std::string>{"{\n   \"Value\": \"x\"\n}\n"});

  calls.clear();
  const Error enc = serializerJSONImpl().Write(collect, WithDouble{INFINITY});
  EXPECT_EQ(Code(enc), "ErrJSONFailedToSerialize");
  // Encoding fails first, so the writer is never called.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(Code(serializerJSONImpl().WriteByteStream(WithDouble{NAN}).error), "ErrJSONFailedToSerialize");
  EXPECT_EQ(serializerJSONImpl().WriteByteStream(WithDouble{NAN}).bytes, "");

  const Error broken = NewError("write /dev/stdout: broken pipe");
  // The writer's own error becomes the inner error, the same object as returned.
  const Error werr = Serialize([&broken](std::string_view) { return broken; }, OneField{"x"});
  EXPECT_EQ(Code(werr), "ErrJSONFailedToSerialize");
  EXPECT_EQ(Ex(werr)->GetInnerError(), broken);
  // An empty Writer is reported under the serialize code rather than called.
  EXPECT_EQ(Code(Serialize(Writer(), OneField{"x"})), "ErrJSONFailedToSerialize");
}

}  // namespace
}  // namespace varnel::json
