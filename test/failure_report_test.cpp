// Process-level tests of what a person reads when a run fails: the frames of
// the exceptions in the log and the fatal-stop message, and the trace after
// that message.
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "test/plugin_fixture.h"

namespace varnel::test {
namespace {

struct Frame {
  std::string function;
  std::string file;  // "unknown" when not known
};

// One exception block of a rendering: its code line and its frames.
struct Block {
  std::string code;
  std::vector<Frame> frames;
};

// The exception blocks of `text`: each line that is neither a frame line nor
// empty starts a block; frame lines ("\t\tNAME" then "\tFILE:LINE") add to it.
std::vector<Block> Blocks(const std::string& text) {
  static const std::regex fileLine(R"(^\t([^\t].*):(\d+)$)");
  std::vector<Block> blocks;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("\t\t")) {
      if (blocks.empty()) blocks.push_back({});
      blocks.back().frames.push_back({line.substr(2), ""});
      continue;
    }
    std::smatch m;
    if (std::regex_match(line, m, fileLine)) {
      if (!blocks.empty() && !blocks.back().frames.empty()) blocks.back().frames.back().file = m[1];
      continue;
    }
    if (!line.empty()) blocks.push_back({line, {}});
  }
  return blocks;
}

// Whether `path` (absolute, or relative as the C library's debug information
// has it) names a file of this project's source tree without the fixed
// prefix in front.
bool OurFileOutsidePrefix(const std::string& path, const std::string& prefix) {
  if (path == "unknown" || path.starts_with(prefix)) return false;
  std::string_view rest = path;
  while (rest.starts_with("../") || rest.starts_with("./") || rest.starts_with("/")) {
    rest.remove_prefix(rest.find('/') + 1);
  }
  return !rest.empty() && std::filesystem::exists(std::filesystem::path(VARNEL_SOURCE_DIR) / rest);
}

// The name without what may rightly hold a parenthesis.
std::string WithoutAllowedParentheses(std::string name) {
  for (const std::string_view allowed : {"(anonymous namespace)", "operator()"}) {
    for (std::size_t p = name.find(allowed); p != std::string::npos; p = name.find(allowed)) {
      name.erase(p, allowed.size());
    }
  }
  return name;
}

class FailureReport : public PluginTest {};

TEST_F(FailureReport, AMissingConfigurationShowsReadableFrames) {
  RunResult r = Exchange(Request("/remoteaccess/lmi"));
  ASSERT_EQ(r.exitCode, 2);
  const std::size_t fatal = r.err.find("Unable to process Request: ");
  ASSERT_NE(fatal, std::string::npos) << r.err;
  const std::size_t traceAt = r.err.find("\nat ", fatal);
  ASSERT_NE(traceAt, std::string::npos) << r.err;

  const std::vector<Block> blocks = Blocks(r.err.substr(fatal, traceAt - fatal));
  ASSERT_GE(blocks.size(), 3u) << r.err;
  EXPECT_EQ(blocks[0].code, "Unable to process Request: ErrConfigReading");
  EXPECT_EQ(blocks[1].code, "JSONFileNotFound");
  EXPECT_EQ(blocks[2].code, "open remote-access_agent_plugin_cfg.json: no such file or directory");

  // The first frame of each exception is where it was raised.
  ASSERT_FALSE(blocks[0].frames.empty());
  EXPECT_TRUE(blocks[0].frames[0].file.ends_with("/src/conf/config_service.cpp")) << blocks[0].frames[0].file;
  ASSERT_FALSE(blocks[1].frames.empty());
  EXPECT_EQ(blocks[1].frames[0].function, "varnel::json::deserializerJSONImpl::ReadFile");
  EXPECT_TRUE(blocks[1].frames[0].file.ends_with("/common/json/json.cpp")) << blocks[1].frames[0].file;

  // Our own files all sit under one fixed prefix, not the build machine's
  // folder; the rest are the toolchain's headers and the C library's files.
  const std::string& first = blocks[0].frames[0].file;
  const std::string prefix = first.substr(0, first.size() - std::string_view("src/conf/config_service.cpp").size());
  EXPECT_EQ(prefix, VARNEL_SOURCE_PREFIX "/");
  EXPECT_EQ(r.err.find(VARNEL_SOURCE_DIR), std::string::npos) << r.err;
  for (const Block& b : blocks) {
    for (const Frame& f : b.frames) {
      SCOPED_TRACE(f.function + " at " + f.file);
      EXPECT_EQ(WithoutAllowedParentheses(f.function).find('('), std::string::npos);
      EXPECT_FALSE(OurFileOutsidePrefix(f.file, prefix));
      if (f.function.starts_with("varnel::")) {
#ifdef VARNEL_TEST_EMULATED
        // libbacktrace merges a unit's adjacent address ranges, and its
        // binary search then misses a merged range that encloses another
        // unit's range (a template both instantiate). In the arm64 program this
        // hides varnel::run::Run, which shows at "unknown".
        if (f.file == "unknown") continue;
#endif
        EXPECT_TRUE(f.file.starts_with(prefix));
      }
    }
  }

  // The trace after the message: one "at FUNCTION (FILE:LINE)" line per frame,
  // innermost first, ending with main.
  static const std::regex traceLine(R"(^at (\S.*) \((.+):(\d+)\)$)");
  std::istringstream trace(r.err.substr(traceAt + 1));
  std::vector<std::string> texts;
  for (std::string line; std::getline(trace, line);) texts.push_back(line);
  ASSERT_FALSE(texts.empty());
  for (const std::string& line : texts) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, traceLine)) << line;
    EXPECT_EQ(WithoutAllowedParentheses(m[1]).find('('), std::string::npos) << line;
    EXPECT_FALSE(OurFileOutsidePrefix(m[2], prefix)) << line;
  }
  EXPECT_TRUE(texts.back().starts_with("at main (" + prefix + "src/main/main.cpp:")) << texts.back();
}

}  // namespace
}  // namespace varnel::test
