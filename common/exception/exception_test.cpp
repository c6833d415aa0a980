/*
 * Tests coded exceptions: their code, inner error and data, and the text Format produces for each
 * verb. Exceptions built directly as exceptionImpl carry stacks of zero addresses, so every frame
 * renders as kUnknownFrame whatever the build. Exceptions made through New from noinline helpers
 * check real captured stacks: the cap of 32, the caller of New as first frame, inlined calls as
 * frames of their own, and names without parameter lists. FramesOf parses a rendering back into
 * function and location pairs for those checks.
 */
#include "common/exception/exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/exception/exception_impl.h"
#include "common/exception/inline_fixture.h"
#include "common/exception/symbolizer.h"

namespace varnel::exception {
namespace {

// How a frame whose address resolves to nothing renders.
constexpr char kUnknownFrame[] = "\t\tunknown\n\tunknown:0\n";

// Format on an exception returns true for every verb, so a false return fails the calling test;
// the appended text is returned for comparison.
std::string Render(const ErrorValue& e, char verb, bool plus) {
  std::string out;
  EXPECT_TRUE(e.Format(out, verb, plus));
  return out;
}

// Unresolvable addresses: the rendering does not depend on the build.
stack FakeStack(int depth) {
  std::vector<std::uintptr_t> pcs(depth, 0);
  return stack(pcs);
}

// Builds exceptionImpl directly rather than through New, so the test chooses the stack depth and
// can attach a data map, which New never sets.
Error Make(std::string code, Error inner, int depth, std::optional<Data> data = std::nullopt) {
  return std::make_shared<exceptionImpl>(std::move(code), std::move(inner), FakeStack(depth), std::move(data));
}

TEST(ExceptionTest, MessageAndCodeAreTheCode) {
  auto e = New("JSONBlankString", nullptr);
  EXPECT_EQ(e->Error(), "JSONBlankString");
  EXPECT_EQ(e->GetErrorCode(), "JSONBlankString");
  EXPECT_EQ(e->GetInnerError(), nullptr);
  EXPECT_EQ(e->GetData(), nullptr);
  EXPECT_EQ(Render(*e, 's', false), "JSONBlankString\n");
}

TEST(ExceptionTest, KeepsInnerError) {
  Error inner = NewError("disk full");
  auto e = New("JSONFailedToSerialize", inner);
  EXPECT_EQ(e->GetInnerError(), inner);
}

TEST(ExceptionTest, AsException) {
  EXPECT_EQ(AsException(nullptr), nullptr);
  EXPECT_EQ(AsException(NewError("plain")), nullptr);
  Error e = New("JSONFileNotFound", nullptr);
  ASSERT_NE(AsException(e), nullptr);
  EXPECT_EQ(AsException(e)->GetErrorCode(), "JSONFileNotFound");
}

TEST(ExceptionTest, Forms) {
  const std::string f = kUnknownFrame;
  Error plain = NewError("open cfg.json: no such file or directory");
  Error fileNotFound = Make("JSONFileNotFound", plain, 2);
  struct Case {
    const char* name;
    Error e;
    char verb;
    bool plus;
    std::string want;
  };
  // In "short two levels" the outer form writes its code and one frame, then the inner exception
  // writes its code, one frame and the plain message with a line feed. The outer then adds its own
  // line feed, giving the trailing "\n\n". In "full data" the keys print in order a then b, and
  // plus picks the fullText "{N:2}".
  const std::vector<Case> cases = {
      {"bare", Make("E", plain, 3), 's', false, "E\n"},
      {"bare ignores plus", Make("E", plain, 3), 's', true, "E\n"},
      {"short no inner", Make("E", nullptr, 3), 'v', false, "E\n" + f},
      {"full no inner", Make("E", nullptr, 3), 'v', true, "E\n" + f + f + f},
      {"short empty stack", Make("E", plain, 0), 'v', false, "E\nopen cfg.json: no such file or directory\n"},
      {"full empty stack no inner", Make("E", nullptr, 0), 'v', true, "E\n"},
      {"short plain inner", fileNotFound, 'v', false,
       "JSONFileNotFound\n" + f + "open cfg.json: no such file or directory\n"},
      {"full plain inner", fileNotFound, 'v', true,
       "JSONFileNotFound\n" + f + f + "open cfg.json: no such file or directory\n"},
      {"short two levels", Make("ErrConfigReading", fileNotFound, 3), 'v', false,
       "ErrConfigReading\n" + f + "JSONFileNotFound\n" + f + "open cfg.json: no such file or directory\n\n"},
      {"full two levels", Make("ErrConfigReading", fileNotFound, 3), 'v', true,
       "ErrConfigReading\n" + f + f + f + "JSONFileNotFound\n" + f + f +
           "open cfg.json: no such file or directory\n\n"},
      {"three levels, no plain error", Make("A", Make("B", Make("C", nullptr, 0), 0), 0), 'v', true, "A\nB\nC\n\n\n"},
      {"short data", Make("E", nullptr, 1, Data{{"b", {"2", "{N:2}"}}, {"a", {"x"}}}), 'v', false,
       "E\n\tdata-map[a:x b:2]\n" + f},
      {"full data", Make("E", nullptr, 1, Data{{"b", {"2", "{N:2}"}}, {"a", {"x"}}}), 'v', true,
       "E\n\tdata-map[a:x b:{N:2}]\n" + f},
      {"empty data map", Make("E", nullptr, 0, Data{}), 'v', true, "E\n"},
      {"other verb d", Make("E", plain, 3), 'd', false, ""},
      {"other verb q", Make("E", plain, 3), 'q', true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Render(*c.e, c.verb, c.plus), c.want) << c.name;
  }
}

// Addresses 1 to 40 in, innermost first: the stack keeps the first 32, so it runs from 1 to 32.
TEST(ExceptionTest, StackKeepsTheInnermost32) {
  std::vector<std::uintptr_t> pcs(40);
  for (std::size_t i = 0; i < pcs.size(); ++i) pcs[i] = i + 1;
  stack s(pcs);
  ASSERT_EQ(s.Frames().size(), 32u);
  EXPECT_EQ(s.Frames().front(), 1u);
  EXPECT_EQ(s.Frames().back(), 32u);
}

// Forty nested calls plus the test's own frames give more than 32 frames, so the capture must stop
// at the cap.
__attribute__((noinline)) std::shared_ptr<const Exception> Recurse(int depth) {
  if (depth == 0) return New("Deep", nullptr);
  auto e = Recurse(depth - 1);
  // Keeps the call above from becoming a jump, so every level has a frame.
  asm volatile("" ::: "memory");
  return e;
}

TEST(ExceptionTest, CaptureCapsAt32Frames) {
  auto e = Recurse(40);
  const auto* impl = dynamic_cast<const exceptionImpl*>(e.get());
  ASSERT_NE(impl, nullptr);
  ASSERT_EQ(impl->Callers().size(), 32u);

  std::string full = Render(*e, 'v', true);
  std::string brief = Render(*e, 'v', false);
  // Each rendered frame starts with a line feed and two tabs before its function name, so counting
  // "\n\t\t" counts frames.
  auto countFrames = [](const std::string& s) {
    int n = 0;
    for (std::size_t p = s.find("\n\t\t"); p != std::string::npos; p = s.find("\n\t\t", p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(countFrames(full), 32);
  EXPECT_EQ(countFrames(brief), 1);
  EXPECT_THAT(brief, testing::HasSubstr("Recurse"));
}

// The asm statement after New keeps RaiseHere on the stack, so it is the first frame; its expected
// name includes "(anonymous namespace)" because it sits in one.
__attribute__((noinline)) std::shared_ptr<const Exception> RaiseHere() {
  auto e = New("Here", nullptr);
  asm volatile("" ::: "memory");
  return e;
}

TEST(ExceptionTest, FirstFrameIsTheCallerOfNew) {
  auto e = RaiseHere();
  std::string brief = Render(*e, 'v', false);
  // "Here\n\t\t<function>\n\t<file>:<line>\n"
  EXPECT_THAT(brief, testing::StartsWith("Here\n\t\tvarnel::exception::(anonymous namespace)::RaiseHere\n\t"));
  EXPECT_THAT(brief, testing::HasSubstr("exception_test.cpp:"));
}

// The lines of a rendering that name functions and files, frame by frame.
struct RenderedFrame {
  std::string function;
  std::string location;
};
// For "E\n\t\tf\n\tx.cpp:3\n" the frame marker is at 1, the name runs from 4 to the line feed at 5
// ("f"), and the location from 7 to the next line feed ("x.cpp:3"). The search then resumes at
// nameEnd.
std::vector<RenderedFrame> FramesOf(const std::string& text) {
  std::vector<RenderedFrame> frames;
  std::size_t p = 0;
  while ((p = text.find("\n\t\t", p)) != std::string::npos) {
    const std::size_t nameEnd = text.find('\n', p + 3);
    const std::size_t fileEnd = text.find('\n', nameEnd + 1);
    frames.push_back({text.substr(p + 3, nameEnd - p - 3), text.substr(nameEnd + 2, fileEnd - nameEnd - 2)});
    p = nameEnd;
  }
  return frames;
}

TEST(ExceptionTest, AnInlinedCallIsAFrameOfItsOwn) {
  auto e = fixture::CallsInlined();
  const auto* impl = dynamic_cast<const exceptionImpl*>(e.get());
  ASSERT_NE(impl, nullptr);
  // The inlined function has no return address of its own...
  std::vector<SourceFrame> expanded;
  // AppendSourceFrames turns the first captured address into at least two frames: the inlined
  // function and the function it was inlined into.
  AppendSourceFrames(impl->Callers().front(), expanded);
  ASSERT_GE(expanded.size(), 2u);

  // ... yet it is the first frame, and the function it was inlined into the second.
  const std::string newAt = "inline_fixture.cpp:" + std::to_string(fixture::kNewLine);
  const std::string callAt = "inline_fixture.cpp:" + std::to_string(fixture::kInlinedCallLine);
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "full form" : "short form");
    const std::vector<RenderedFrame> frames = FramesOf(Render(*e, 'v', plus));
    // The full form expects each address to give one frame except the first, which gives
    // expanded.size(); the short form expects one.
    ASSERT_EQ(frames.size(), plus ? impl->Callers().size() + expanded.size() - 1 : 1u);
    EXPECT_EQ(frames[0].function, "varnel::exception::fixture::RaiseInlined");
    EXPECT_THAT(frames[0].location, testing::EndsWith(newAt));
    if (plus) {
      EXPECT_EQ(frames[1].function, "varnel::exception::fixture::CallsInlined");
      EXPECT_THAT(frames[1].location, testing::EndsWith(callAt));
    }
  }
}

TEST(ExceptionTest, TheLimitOf32CountsInlinedFrames) {
  auto e = fixture::CallsInlined();
  const auto* impl = dynamic_cast<const exceptionImpl*>(e.get());
  ASSERT_NE(impl, nullptr);
  // The inlining address first, then 31 unresolvable ones: 33 frames in all.
  std::vector<std::uintptr_t> pcs(stack::kMaxDepth, 0);
  pcs[0] = impl->Callers().front();
  exceptionImpl deep("E", nullptr, stack(pcs));
  const std::vector<RenderedFrame> frames = FramesOf(Render(deep, 'v', true));
  // AppendFrames limits the rendered frames, not the addresses, so the first address's extra frame
  // pushes one unresolvable frame out and 32 remain.
  ASSERT_EQ(frames.size(), stack::kMaxDepth);
  EXPECT_EQ(frames[0].function, "varnel::exception::fixture::RaiseInlined");
  EXPECT_EQ(frames[1].function, "varnel::exception::fixture::CallsInlined");
  EXPECT_EQ(frames.back().function, "unknown");
}

TEST(ExceptionTest, FrameNamesCarryNoParameterList) {
  // A lambda, a standard-library wrapper and a function of ours, as the
  // stack of a real failure has them.
  std::function<std::shared_ptr<const Exception>(int)> wrapped = [](int n) {
    auto e = New("Wrapped", nullptr);
    asm volatile("" ::: "memory");
    return n > 0 ? e : nullptr;
  };
  auto e = wrapped(1);
  for (const RenderedFrame& f : FramesOf(Render(*e, 'v', true))) {
    std::string name = f.function;
    for (const std::string_view allowed : {"(anonymous namespace)", "operator()"}) {
      // Each find restarts at the front after an erase, so every occurrence goes before the check
      // that no parenthesis is left.
      for (std::size_t p = name.find(allowed); p != std::string::npos; p = name.find(allowed)) {
        name.erase(p, allowed.size());
      }
    }
    EXPECT_EQ(name.find('('), std::string::npos) << f.function;
  }
}

}  // namespace
}  // namespace varnel::exception
