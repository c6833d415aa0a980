/*
 * Table tests for BaseName, DirName and CleanPath; each failure message quotes the input so the
 * failing row can be found.
 */
#include "common/runtime/util/path.h"

#include <gtest/gtest.h>

namespace varnel::util {
namespace {

TEST(PathTest, BaseName) {
  const struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"", "."},
      {"/", "/"},
      {"///", "/"},
      {"plugin", "plugin"},
      {"/opt/agent/bin/plugin", "plugin"},
      {"/opt/agent/bin/plugin/", "plugin"},
      {"/opt/agent/bin/plugin//", "plugin"},
      {"./plugin", "plugin"},
      {"a/..", ".."},
      {"/x", "x"},
  };
  // BaseName does not clean its input, so "a/.." gives "..".
  for (const auto& c : cases) EXPECT_EQ(BaseName(c.path), c.want) << '"' << c.path << '"';
}

TEST(PathTest, DirName) {
  const struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"", "."},
      {"prog", "."},
      {"/prog", "/"},
      {"/", "/"},
      {"//prog", "/"},
      {"/opt/agent/bin/plugin", "/opt/agent/bin"},
      {"/opt//agent/./bin/plugin", "/opt/agent/bin"},
      {"/opt/agent/../bin/plugin", "/opt/bin"},
      {"/../prog", "/"},
      {"./prog", "."},
      {"../prog", ".."},
      {"../../a/prog", "../../a"},
      {"a/../../prog", ".."},
      {"a/b/", "a/b"},
      {"a/b/..//prog", "a"},
      {"a/b/../../prog", "."},
  };
  // "a/b/..//prog" is cut to "a/b/..//", which cleans to "a". "a/b/../../prog" cleans all the way
  // to ".".
  for (const auto& c : cases) EXPECT_EQ(DirName(c.path), c.want) << '"' << c.path << '"';
}

TEST(PathTest, CleanPath) {
  const struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"", "."},         {".", "."},         {"..", ".."},           {"/..", "/"},      {"a/./b", "a/b"},
      {"a//b//", "a/b"}, {"a/b/../..", "."}, {"/a/b/../../..", "/"}, {"../a/..", ".."},
  };
  // "/a/b/../../.." shows extra ".." elements dropped at the root, while "../a/.." keeps its
  // leading "..".
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.path), c.want) << '"' << c.path << '"';
}

}  // namespace
}  // namespace varnel::util
