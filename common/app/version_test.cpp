/*
 * Tests the metadata cache and the Version JSON against the fixed build from test_support.h, with
 * the clock fixed at kStart and a local zone of +02:00. Covered are the decoded fields and the
 * record being made once, keeping the first start time. Also covered are keys matched ignoring
 * case and unknown keys skipped, and a decoding error reported on the first call only. An
 * unreadable compile date falls back to the start time and writes its error to outputFd. The rest
 * checks the exact JSON, with escaping and the zone, and how WriteVersion and FdWriter pass errors
 * on.
 */
#include "common/app/version.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "common/app/build_info.h"
#include "common/app/test_support.h"
#include "common/runtime/util/swap_guard.h"

namespace varnel::app {
namespace {

using util::SwapGuard;

// 2026-04-01T12:00:00.5Z
const timeutil::Time kStart = timeutil::FromUnix(1775044800, 500000000);

// Fixed build settings, a fixed clock and a local zone of +02:00.
class VersionTest : public testing::Test {
 protected:
  testdata::FixedBuild build_;
  // Each test's first GetMetadata takes kStart as RunningSince, because FixedBuild empties the
  // cache before every test.
  SwapGuard<std::function<timeutil::Time()>> clock_{clockFunc, [] { return kStart; }};
  SwapGuard<std::function<timeutil::Time(const timeutil::Time&)>> zone_{
      localZoneFunc, [](const timeutil::Time& t) { return timeutil::InOffset(t, 7200); }};
};

TEST(SymanticVersionTest, String) {
  EXPECT_EQ((SymanticVersion{1, 0, 709, 0}).String(), "1.0.709.0");
  // Negative parts and the largest int32 are printed as plain decimals.
  EXPECT_EQ((SymanticVersion{-1, 22, 0, 2147483647}).String(), "-1.22.0.2147483647");
}

TEST_F(VersionTest, MetadataFromTheBuildSettings) {
  MetadataResult r = GetMetadata();
  ASSERT_EQ(r.error, nullptr);
  const Metadata& m = r.metadata;
  EXPECT_EQ(m.FixedFileInfo.FileVersion.String(), "1.0.709.0");
  EXPECT_EQ(m.FixedFileInfo.ProductVersion.String(), "1.0.709.0");
  EXPECT_EQ(m.FixedFileInfo.FileType, "01");
  EXPECT_EQ(m.StringFileInfo.Description, "varnel");
  EXPECT_EQ(m.StringFileInfo.Copyright, "(c) Maker");
  EXPECT_EQ(m.StringFileInfo.Filename, "varnel");
  EXPECT_EQ(m.StringFileInfo.ProductVersion, "1.0.709");
  EXPECT_EQ(m.StringFileInfo.ProductName, "Family");
  EXPECT_EQ(m.RunningSince, kStart);
  EXPECT_EQ(timeutil::FormatRFC3339(m.CompiledOn), "2026-04-01T10:39:40Z");
  EXPECT_EQ(m.BuildSHA, "");
}

TEST_F(VersionTest, ThisBuildsSettingsDecode) {
  // The real build settings are put back inside the fixture; a CompiledOn unlike kStart shows the
  // date parsed rather than fell back to the start time.
  SwapGuard text(metadataText, build_info::kMetadataText);
  SwapGuard date(compileDateText, build_info::kCompileDate);
  MetadataResult r = GetMetadata();
  EXPECT_EQ(r.error, nullptr);
  EXPECT_FALSE(r.metadata.StringFileInfo.Filename.empty());
  EXPECT_NE(r.metadata.CompiledOn, kStart);
}

TEST_F(VersionTest, MetadataIsMadeOnce) {
  MetadataResult first = GetMetadata();
  // A changed clock after the first call does not reach the cached record.
  SwapGuard later(clockFunc, [] { return timeutil::FromUnix(1); });
  MetadataResult second = GetMetadata();
  EXPECT_EQ(second.metadata.RunningSince, first.metadata.RunningSince);
}

TEST_F(VersionTest, KeysMatchIgnoringCaseAndUnknownKeysAreSkipped) {
  SwapGuard text(metadataText, std::string_view(R"({"fixedfileinfo":{"fileversion":{"MAJOR":2,"minor":3}},
      "STRINGFILEINFO":{"originalfilename":"x"},"Other":[1,2],"BuildSHA":"from-text"})"));
  SwapGuard sha(BuildCommitSHA, std::string_view("from-build"));
  MetadataResult r = GetMetadata();
  ASSERT_EQ(r.error, nullptr);
  // "MAJOR" and "minor" match ignoring case; Patch and Build are not named and stay 0, giving
  // 2.3.0.0.
  EXPECT_EQ(r.metadata.FixedFileInfo.FileVersion.String(), "2.3.0.0");
  EXPECT_EQ(r.metadata.StringFileInfo.Filename, "x");
  EXPECT_EQ(r.metadata.BuildSHA, "from-text");  // the text is decoded over the built record
  EXPECT_EQ(r.metadata.RunningSince, kStart);
}

TEST_F(VersionTest, DecodingErrorOnlyOnTheFirstCall) {
  // FixedFileInfo given as a number fails decoding after StringFileInfo was already filled.
  SwapGuard text(metadataText, std::string_view(R"({"StringFileInfo":{"OriginalFilename":"kept"},"FixedFileInfo":7})"));
  MetadataResult first = GetMetadata();
  ASSERT_NE(first.error, nullptr);
  EXPECT_EQ(first.error->Error(), "JSONFailedToDeserialize");
  EXPECT_EQ(first.metadata.StringFileInfo.Filename, "kept");
  MetadataResult second = GetMetadata();
  // The second call returns the same cached record with no error.
  EXPECT_EQ(second.error, nullptr);
  EXPECT_EQ(second.metadata.StringFileInfo.Filename, "kept");
  // CreateVersion only fails while GetMetadata does.
  EXPECT_EQ(CreateVersion().error, nullptr);
}

TEST_F(VersionTest, CreateVersionFailsWithTheMetadataError) {
  // An unclosed brace fails the first decode, so CreateVersion returns an empty record whose times
  // are zero.
  SwapGuard text(metadataText, std::string_view("{"));
  VersionResult v = CreateVersion();
  ASSERT_NE(v.error, nullptr);
  EXPECT_EQ(v.version.Name, "");
  EXPECT_TRUE(v.version.RunningSince.IsZero());
}

TEST_F(VersionTest, UnreadableCompileDate) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  {
    // The compile date's parse error goes to outputFd, here a pipe, so that it can be read back.
    SwapGuard out(outputFd, fds[1]);
    SwapGuard date(compileDateText, std::string_view("yesterday"));
    MetadataResult r = GetMetadata();
    EXPECT_EQ(r.error, nullptr);
    // With the date unreadable, CompiledOn falls back to the start time.
    EXPECT_EQ(r.metadata.CompiledOn, kStart);
  }
  ::close(fds[1]);
  char buf[512];
  ssize_t n = ::read(fds[0], buf, sizeof buf);
  ::close(fds[0]);
  ASSERT_GT(n, 1);
  std::string line(buf, n);
  EXPECT_EQ(line, timeutil::ParseRFC1123Z("yesterday").error->Error() + "\n");
}

TEST_F(VersionTest, VersionJSON) {
  SwapGuard sha(BuildCommitSHA, std::string_view("a<b>&c"));
  std::string written;
  int calls = 0;
  Error err = WriteVersion([&](std::string_view bytes) {
    ++calls;
    written = bytes;
    return Error();
  });
  ASSERT_EQ(err, nullptr);
  EXPECT_EQ(calls, 1);
  // kStart, 12:00:00.5Z, shown in +02:00 gives running_since 14:00:00.5+02:00, while compiled_on
  // stays in UTC.
  EXPECT_EQ(written, R"({"name":"varnel","file_version":"1.0.709.0","product_version":"1.0.709",)"
                     R"("lastModifiedOn":"0001-01-01T00:00:00Z","build_sha":"a\u003cb\u003e\u0026c",)"
                     R"("compiled_on":"2026-04-01T10:39:40Z","running_since":"2026-04-01T14:00:00.5+02:00"})");
}

TEST_F(VersionTest, WriteVersionErrors) {
  Error failing = NewError("broken pipe");
  EXPECT_EQ(WriteVersion([&](std::string_view) { return failing; }), failing);

  // The first half already cached the metadata, so the cache is emptied for the empty text to be
  // decoded.
  internal::ResetMetadata();
  SwapGuard text(metadataText, std::string_view(""));
  bool called = false;
  Error err = WriteVersion([&](std::string_view) {
    called = true;
    return Error();
  });
  ASSERT_NE(err, nullptr);
  // A failed decode means the writer is never called.
  EXPECT_FALSE(called);
}

TEST(FdWriterTest, ReportsTheSystemError) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // Writing to a pipe's read end fails with a system error.
  EXPECT_NE(FdWriter(fds[0])("x"), nullptr);  // the read end cannot be written
  EXPECT_EQ(FdWriter(fds[1])("xyz"), nullptr);
  char buf[8];
  // The three bytes arrive in one piece.
  EXPECT_EQ(::read(fds[0], buf, sizeof buf), 3);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace varnel::app
