/*
 * Tests the identity functions by swapping their function objects with SwapGuard. They cover names
 * derived from the program path, replaceable name functions, the argument list from /proc or from
 * SetArgs, and host-name caching. The host-name tests clear the process-wide cache before and
 * after each test, since a name cached by one test would hide the replacement source in the next.
 */
#include "common/runtime/util/identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/runtime/util/path.h"
#include "common/runtime/util/swap_guard.h"

namespace varnel::util {
namespace {

TEST(IdentityTest, NamesComeFromTheProgramPath) {
  const struct {
    std::vector<std::string> args;
    const char* name;
    const char* dir;
  } cases[] = {
      {{"/opt/agent/bin/plugin", "cfg"}, "plugin", "/opt/agent/bin"},
      {{"/opt/agent/bin/plugin/"}, "plugin", "/opt/agent/bin/plugin"},
      {{"plugin"}, "plugin", "."},
      {{}, ".", "."},
  };
  // For "/opt/agent/bin/plugin/" the name drops the trailing slash, but the directory is cut at
  // that slash, giving "/opt/agent/bin/plugin". An empty list gives "." for both.
  for (const auto& c : cases) {
    // Each case swaps in its own list; the guard restores the real source at the end of the
    // iteration.
    SwapGuard guard(osArgsFunc, [&] { return c.args; });
    EXPECT_EQ(ProcessName(), c.name);
    EXPECT_EQ(InvocationPath(), c.dir);
  }
}

TEST(IdentityTest, NameFunctionsAreReplaceable) {
  SwapGuard name(processNameFunc, [] { return std::string("n"); });
  SwapGuard dir(invocationPathFunc, [] { return std::string("d"); });
  EXPECT_EQ(ProcessName(), "n");
  EXPECT_EQ(InvocationPath(), "d");
}

TEST(IdentityTest, ArgumentListFromProcOrFromMain) {
  // Without SetArgs the list comes from the kernel's record of this process.
  std::vector<std::string> fromProc = defaultOsArgs();
  ASSERT_FALSE(fromProc.empty());
  // Depends on the test binary being named varnel_util_test.
  EXPECT_EQ(BaseName(fromProc.front()), "varnel_util_test");

  char prog[] = "/opt/agent/bin/plugin";
  char cfg[] = "cfg.json";
  char empty[] = "";
  // The array ends in nullptr as main's argv does. SetArgs keeps only the pointers, so these
  // arrays must outlive the defaultOsArgs calls below.
  char* argv[] = {prog, cfg, empty, nullptr};
  SetArgs(3, argv);
  EXPECT_EQ(defaultOsArgs(), (std::vector<std::string>{"/opt/agent/bin/plugin", "cfg.json", ""}));
  EXPECT_EQ(defaultProcessName(), "plugin");
  EXPECT_EQ(defaultInvocationPath(), "/opt/agent/bin");
  // A negative argc forgets the list, so the result falls back to /proc and must match the first
  // read. It also keeps later tests from reading pointers into this test's stack.
  SetArgs(-1, nullptr);
  EXPECT_EQ(defaultOsArgs(), fromProc);
}

class HostnameTest : public testing::Test {
 protected:
  void SetUp() override { internal::HostnameCache().clear(); }
  void TearDown() override { internal::HostnameCache().clear(); }
};

TEST_F(HostnameTest, SuccessIsCached) {
  int calls = 0;
  SwapGuard guard(hostnameSourceFunc, [&]() -> std::optional<std::string> {
    ++calls;
    // Each call yields a different name, so getting "box-1" twice shows the cache answered the
    // second call.
    return "box-" + std::to_string(calls);
  });
  EXPECT_EQ(Hostname("dflt"), "box-1");
  EXPECT_EQ(Hostname("dflt"), "box-1");
  EXPECT_EQ(calls, 1);
}

TEST_F(HostnameTest, FailureIsNotCached) {
  int calls = 0;
  std::optional<std::string> answer;
  SwapGuard guard(hostnameSourceFunc, [&] {
    ++calls;
    // answer is captured by reference, so assigning it below changes the source's next result.
    return answer;
  });
  EXPECT_EQ(Hostname("dflt"), "dflt");
  // On each failure the default text is returned as given; it is not remembered.
  EXPECT_EQ(Hostname("other"), "other");
  EXPECT_EQ(calls, 2);
  answer = "late";
  EXPECT_EQ(Hostname("dflt"), "late");
  EXPECT_EQ(calls, 3);
}

TEST_F(HostnameTest, RealSource) {
  std::optional<std::string> name = defaultHostnameSource();
  // Needs a readable host name on the machine running the test.
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(Hostname("dflt"), *name);
}

TEST(SwapGuardTest, RestoresOnScopeExit) {
  int value = 1;
  {
    SwapGuard guard(value, 2);
    EXPECT_EQ(value, 2);
  }
  EXPECT_EQ(value, 1);
}

}  // namespace
}  // namespace varnel::util
