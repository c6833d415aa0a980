/*
 * Runs ValidateThumbprintValue against real files in a temporary folder and checks the returned
 * thumbprint, both files' contents afterwards and the logged lines. The fixture passes the
 * temporary configuration path to SetupOsArgs as a program argument and sends one shared logger
 * into a memory writer. Lines() reduces each captured entry to level and message. Cases run one
 * after another inside a single test, so each one clears both files and the captured log first.
 * Other tests swap the replaceable existence and read functions, or force write failures by
 * putting folders where files belong.
 */
#include "src/dataReader/thumbprint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/runtime/logger/logger.h"
#include "common/runtime/logger/writer.h"
#include "common/runtime/util/service_init.h"
#include "common/runtime/util/swap_guard.h"
#include "src/conf/config_service.h"
#include "src/dataReader/session_details.h"
#include "test/support/temp_dir.h"

namespace varnel::dataReader {
namespace {

namespace fs = std::filesystem;

constexpr char kFp[] = "RelvoProfileFingerPrints.json";

// The fingerprints file as this package writes it.
std::string OneEntryFile(const std::string& value) {
  // Compared byte for byte with the file after a write, so the three-space indent and the final
  // line feed must match the writer exactly; `value` is pasted in unescaped, so it must not hold
  // quotes or backslashes.
  return "[\n   {\n      \"variableID\": \"RelvoThumbPrint\",\n      \"value\": \"" + value + "\"\n   }\n]\n";
}

// A configuration path in a temporary folder, and a logger writing to memory.
class ThumbprintTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::string> args = {"/opt/varnel/varnel", cfg_};
    util::GetServiceInit()->SetupOsArgs("remote-access_agent_plugin_cfg.json", "varnel.log", args, 1, 2);

    logger::Config config;
    config.Name = "dataReader-thumbprint-test";
    config.Destination = logger::Destination::DISCARD;
    log_ = logger::Create(config).first;  // the same logger for every test
    log_->SetWriter(memory_);
  }
  // The logged lines as "LEVEL message", without the time, host and caller.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const std::string& line : memory_->Writes()) {
      // Relies on the caller field ending in ".cpp:" and one space, then a level padded to five
      // characters and two more characters before the message; only the first line of an entry is
      // kept, since find('\n') bounds the message.
      const size_t level = line.find(' ', line.find(".cpp:")) + 1;
      std::string text = line.substr(level, 5);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      lines.push_back(text + " " + line.substr(level + 7, line.find('\n') - level - 7));
    }
    return lines;
  }

  // Declared before cfg_ and fp_, so member initialization builds the folder before the paths are
  // taken from it; moving it below them would call Path on an unconstructed object.
  testsupport::TempDir tmp_{"varnel-thumbprint"};
  const std::string cfg_ = tmp_.Path("remote-access_agent_plugin_cfg.json");
  const std::string fp_ = tmp_.Path(kFp);
  std::shared_ptr<logger::Log> log_;
  std::shared_ptr<logger::MemoryWriter> memory_ = std::make_shared<logger::MemoryWriter>();
};

constexpr char kExists[] = "INFO RelvoProfileFingerPrints.json file exists";
constexpr char kAbsent[] = "INFO RelvoProfileFingerPrints.json file does not exists";
// Ends at ", " because the error text after it varies; error lines are matched only by this start.
constexpr char kReadError[] = "ERROR  Error in reading RelvoProfileFingerPrints.json file, ERROR: , ";

TEST_F(ThumbprintTest, SettlesTheThumbprintBetweenTheTwoFiles) {
  // A compact layout unlike OneEntryFile, so a file still equal to it afterwards proves that no
  // rewrite took place.
  const std::string kCustom = R"([{"variableID":"RelvoThumbPrint","value":"T1"}])";  // not our layout
  struct Case {
    std::string name;
    std::optional<std::string> fingerprints;  // the file before; nullopt: absent
    std::string configured;
    std::string returned;
    std::optional<std::string> fingerprintsAfter;
    std::optional<std::string> configThumbPrintAfter;  // nullopt: configuration file not written
    std::vector<std::string> lines;                    // an error line is matched by its start
  } cases[] = {
      {"absent, blank", std::nullopt, " ", " ", std::nullopt, std::nullopt, {kAbsent}},
      {"absent, configured", std::nullopt, "T1", "T1", OneEntryFile("T1"), std::nullopt, {kAbsent}},
      {"present, equal", kCustom, "T1", "T1", kCustom, std::nullopt, {kExists}},
      {"present, different",
       R"([{"variableID":"RelvoThumbPrint","value":"T0"}])",
       "T1",
       "T1",
       OneEntryFile("T1"),
       std::nullopt,
       {kExists}},
      {"present, blank in the file",
       R"([{"variableID":"RelvoThumbPrint","value":" "}])",
       "T1",
       "T1",
       OneEntryFile("T1"),
       std::nullopt,
       {kExists}},
      {"present, no matching entry; all entries dropped",
       R"([{"variableID":"other","value":"x"},{"variableID":"more","value":"y"}])",
       "T1",
       "T1",
       OneEntryFile("T1"),
       std::nullopt,
       {kExists}},
      {"present, blank configured",
       R"([{"variableID":"RelvoThumbPrint","value":"T9"}])",
       "",
       "T9",
       R"([{"variableID":"RelvoThumbPrint","value":"T9"}])",
       "T9",
       {kExists}},
      {"present, both blank",
       R"([{"variableID":"RelvoThumbPrint","value":"\t"}])",
       "",
       "",
       R"([{"variableID":"RelvoThumbPrint","value":"\t"}])",
       std::nullopt,
       {kExists}},
      {"present, blank and no entry", "[]", " ", " ", "[]", std::nullopt, {kExists}},
      {"surrounding blanks make a difference",
       R"([{"variableID":"RelvoThumbPrint","value":"T1"}])",
       " T1 ",
       " T1 ",
       OneEntryFile(" T1 "),
       std::nullopt,
       {kExists}},
      {"the file's blanks go to the configuration",
       R"([{"variableID":"RelvoThumbPrint","value":" T9 "}])",
       "",
       " T9 ",
       R"([{"variableID":"RelvoThumbPrint","value":" T9 "}])",
       " T9 ",
       {kExists}},
      {"any letter case; the first matching entry counts",
       R"([{"variableID":"relvoTHUMBprint","value":"A"},{"variableID":"RelvoThumbPrint","value":"B"}])",
       "",
       "A",
       std::nullopt,
       "A",
       {kExists}},
      {"invalid JSON, configured", "{nope", "T1", "T1", OneEntryFile("T1"), std::nullopt, {kExists, kReadError}},
      {"invalid JSON, blank configured", "{nope", "", "", "{nope", std::nullopt, {kExists, kReadError}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one folder; without these removals a file left by one case would turn the
    // next "absent" case into "present" or leave a stale configuration file.
    fs::remove(fp_);
    fs::remove(cfg_);
    memory_->Clear();
    if (c.fingerprints) tmp_.Write(kFp, *c.fingerprints);
    conf::Config config;
    config.BrokerPath = "broker/path";
    config.RelvoThumbPrint = c.configured;

    EXPECT_EQ(ValidateThumbprintValue(config, *log_), c.returned);

    // A nullopt expectation checks nothing when the file existed before; it only requires the file
    // to stay absent when there was none.
    if (c.fingerprintsAfter) {
      EXPECT_EQ(tmp_.Read(kFp), c.fingerprintsAfter);
    } else if (!c.fingerprints) {
      EXPECT_FALSE(fs::exists(fp_));
    }
    if (c.configThumbPrintAfter) {
      conf::Config written;
      // The written record is read back and compared whole, so the write must keep every other
      // field, such as BrokerPath, and change only RelvoThumbPrint.
      EXPECT_EQ(json::deserializerJSONImpl().ReadFile(&written, cfg_), nullptr);
      config.RelvoThumbPrint = *c.configThumbPrintAfter;
      EXPECT_EQ(written, config);
    } else {
      EXPECT_FALSE(fs::exists(cfg_));
    }
    const std::vector<std::string> lines = Lines();
    // An ASSERT inside the loop ends the whole test, so a wrong line count hides the results of
    // every later case.
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with(c.lines[i])) << lines[i];
  }
}

TEST_F(ThumbprintTest, ReadsThroughTheReplaceableFunctions) {
  // Only fp_ counts as existing and the fetch stub returns a fixed value, so the blank configured
  // thumbprint takes "from-fetch" even though no fingerprints file is on disk.
  util::SwapGuard exists(fileExistsFunc, [this](const std::string& path) { return path == fp_; });
  util::SwapGuard fetch(fetchRelvoThumbprintFunc, [](logger::Log&) { return std::string("from-fetch"); });
  conf::Config config;
  EXPECT_EQ(ValidateThumbprintValue(config, *log_), "from-fetch");
  EXPECT_EQ(Lines(), std::vector<std::string>{kExists});
  EXPECT_FALSE(fs::exists(fp_));  // never looked at
}

TEST_F(ThumbprintTest, FailedWritesAreLoggedAndTheRunGoesOn) {
  // A folder at the fingerprints path counts as absent; creating the file
  // there fails, and so does writing it.
  fs::create_directory(fp_);
  conf::Config config;
  config.RelvoThumbPrint = "T1";
  EXPECT_EQ(ValidateThumbprintValue(config, *log_), "T1");
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], kAbsent);
  // The generating line carries the inner error of the failed creation, here the open of a
  // directory, while the updating line carries the outer error.
  EXPECT_EQ(lines[1],
            "ERROR  Error in generating RelvoProfileFingerPrints.json file, ERROR: , open " + fp_ + ": is a directory");
  EXPECT_TRUE(lines[2].starts_with("ERROR  Error in updating RelvoProfileFingerPrints.json file, ERROR: , "))
      << lines[2];

  // A configuration file that cannot be replaced: the file's value is still returned.
  fs::remove(fp_);
  tmp_.Write(kFp, OneEntryFile("T9"));
  // A folder at the configuration path makes the replace fail; with a blank configured thumbprint
  // and "T9" in the file, the branch that writes the configuration is the one taken.
  fs::create_directory(cfg_);
  memory_->Clear();
  config.RelvoThumbPrint = "";
  EXPECT_EQ(ValidateThumbprintValue(config, *log_), "T9");
  lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], kExists);
  EXPECT_TRUE(lines[1].starts_with("ERROR  Error in updating Config file, ERROR: , ")) << lines[1];
}

}  // namespace
}  // namespace varnel::dataReader
