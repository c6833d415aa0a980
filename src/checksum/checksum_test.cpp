/*
 * Tests the MD5 change detector against a real config service over a temporary folder and, in one
 * test, against a fake service whose writes fail. The fixture points the config path into the
 * temporary folder, where the checksum file is expected beside it, and captures every log line in
 * memory. Each test builds handlers through Handler(), sometimes swapping marshalFunc to force an
 * encoding result. It then checks the verdict, the error, the logged lines and the file left on
 * disk.
 */
#include "src/checksum/checksum.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/exception/exception.h"
#include "common/runtime/logger/logger.h"
#include "common/timeutil/time.h"
#include "test/support/temp_dir.h"

namespace varnel::checksum {
namespace {

namespace fs = std::filesystem;
using remoteAccess::KafkaMessage;

// The report used throughout, and the MD5 of its compact JSON form.
KafkaMessage Report() {
  KafkaMessage m;
  m.Status = 200;
  m.Detail = "Success";
  m.MsgRelvo = {"123-456", "tp"};
  return m;
}
// MD5 of Report()'s compact JSON; it must be updated after any edit to Report() or to the report's
// members or keys.
constexpr char kReportDigest[] = "65d3b67ddffa11e481f59bbf57a278ad";

// The checksum file's name, in the same folder as configFilePath, where the checks below read and
// write it.
constexpr char kSum[] = "remote-access_agent_plugin_checksum_cfg.json";

// Yields a placeholder for errors that are not exceptions, so a comparison fails readably instead
// of dereferencing null.
std::string CodeOf(const Error& err) {
  const exception::Exception* e = exception::AsException(err);
  return e == nullptr ? "<not an exception>" : e->GetErrorCode();
}

// A checksum file in a temporary folder, a detector over it and its log.
class ChecksumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_.configFilePath = tmp_.Path("remote-access_agent_plugin_cfg.json");
    logger::Config lc;
    lc.Name = "checksum-test";
    // Output is discarded, but SetWriter below routes each line to lines_ for counting and
    // matching.
    lc.Destination = logger::Destination::DISCARD;
    log_ = logger::Create(lc).first;
    log_->SetWriter(lines_);
  }

  // Builds a fresh service and handler on each call, so a second handler rereads the file from
  // disk as a later run would.
  checkSumMD5Handler Handler() {
    auto svc = std::make_shared<conf::configImpl>(&init_, std::make_shared<json::deserializerJSONImpl>(),
                                                  std::make_shared<json::serializerJSONImpl>());
    return checkSumMD5Handler(svc, performJSONMarshal, log_);
  }

  testsupport::TempDir tmp_{"checksum_test"};
  const std::string sumPath_ = tmp_.Path(kSum);
  util::serviceInit init_;
  std::shared_ptr<logger::Log> log_;
  std::shared_ptr<logger::MemoryWriter> lines_ = std::make_shared<logger::MemoryWriter>();
};

TEST_F(ChecksumTest, DigestIsLowerCaseMD5OfTheEncoding) {
  checkSumMD5Handler h = Handler();
  EXPECT_EQ(h.createCheckSum(Report()), std::make_pair(std::string(kReportDigest), Error()));
  KafkaMessage failed = Report();
  failed.Status = 500;
  // A one-field change gives an unrelated digest.
  EXPECT_EQ(h.createCheckSum(failed).first, "1d46ab730fd0f986e6a677955a997927");

  // The MD5 test vectors for the empty string and "abc", fed through a replaced marshalFunc.
  for (const auto& [bytes, digest] : std::vector<std::pair<std::string, std::string>>{
           {"", "d41d8cd98f00b204e9800998ecf8427e"}, {"abc", "900150983cd24fb0d6963f7d28e17f72"}}) {
    h.marshalFunc = [&](const KafkaMessage&) { return std::make_pair(bytes, Error()); };
    EXPECT_EQ(h.createCheckSum(Report()).first, digest);
  }

  const Error boom = NewError("boom");
  // On an encoding error the returned bytes are ignored: the digest is empty and the same error
  // object comes back.
  h.marshalFunc = [&](const KafkaMessage&) { return std::make_pair(std::string("x"), boom); };
  EXPECT_EQ(h.createCheckSum(Report()), std::make_pair(std::string(), boom));
}

TEST_F(ChecksumTest, Decisions) {
  // A pretty-printed file with the matching digest; the unchanged case expects it left byte for
  // byte, timestamp included.
  const std::string kStored = std::string("{\n   \"Value\": \"") + kReportDigest +
                              "\",\n   \"LastSnapshotSentAt\": \"2020-01-02T03:04:05Z\"\n}\n";
  // The right digest in upper case, which the byte-wise comparison treats as a different checksum.
  const std::string kUpper = "{\"Value\":\"65D3B67DDFFA11E481F59BBF57A278AD\"}";
  const Error encodeErr = NewError("cannot encode");
  struct Case {
    std::string name;
    KafkaMessage report;
    std::optional<std::string> file;  // checksum file before; nullopt: none
    bool failEncoding;
    bool changed;
    bool rewritten;  // else the file is left exactly as it was
    int errorLines;
  };
  // When encoding fails and the file is bad, the encoding error wins, so nothing is logged or
  // written; with no file or invalid JSON, one line is logged and the file is rewritten with the
  // new digest.
  const std::vector<Case> cases = {
      {"zero report, no file", KafkaMessage{}, std::nullopt, false, false, false, 0},
      {"zero report, bad file", KafkaMessage{}, "not json", false, false, false, 0},
      {"encoding fails before the read error counts", Report(), "not json", true, true, false, 0},
      {"no file", Report(), std::nullopt, false, true, true, 1},
      {"not valid JSON", Report(), "{\"Value\": ", false, true, true, 1},
      {"same checksum", Report(), kStored, false, false, false, 0},
      {"other checksum", Report(), "{\"Value\":\"0123\"}", false, true, true, 0},
      {"upper-case digits differ", Report(), kUpper, false, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a file; removing a missing file is not an error.
    fs::remove(sumPath_);
    if (c.file) tmp_.Write(kSum, *c.file);
    lines_->Clear();
    checkSumMD5Handler h = Handler();
    if (c.failEncoding) {
      h.marshalFunc = [&](const KafkaMessage&) { return std::make_pair(std::string(), encodeErr); };
    }

    // Brackets the recorded time, which comes from clockFunc and must fall between these two
    // readings.
    const timeutil::Time before = timeutil::Now();
    auto [changed, err] = h.ValidateDataChanged(c.report);
    const timeutil::Time after = timeutil::Now();

    EXPECT_EQ(changed, c.changed);
    // Only the encoding case returns an error; writes into the temporary folder succeed.
    EXPECT_EQ(err, c.failEncoding ? encodeErr : nullptr);
    ASSERT_EQ(lines_->Writes().size(), static_cast<size_t>(c.errorLines));
    if (c.errorLines == 1) {
      const std::string& line = lines_->Writes()[0];
      EXPECT_NE(line.find(" varnel "), std::string::npos) << line;
      EXPECT_NE(line.find("ERROR "), std::string::npos) << line;
      // The read error's own text, starting with "JSON", follows the code and the logged message.
      EXPECT_NE(line.find("Unable to Parse Data Error in GetCheckSumConfig file JSON"), std::string::npos) << line;
    }
    if (!c.rewritten) {
      // Read gives nullopt when no file exists, so this also checks that none was created.
      EXPECT_EQ(tmp_.Read(kSum), c.file);
      continue;
    }
    conf::ChecksumConfig stored;
    ASSERT_EQ(json::deserializerJSONImpl().ReadFile(&stored, sumPath_), nullptr);
    EXPECT_EQ(stored.Value, kReportDigest);
    // Offset 0 means the time was recorded in UTC.
    EXPECT_EQ(stored.LastSnapshotSentAt.offset, 0);
    // Times compare as nanoseconds: seconds * 1e9 + nanos.
    EXPECT_LE(before.seconds * 1000000000LL + before.nanos,
              stored.LastSnapshotSentAt.seconds * 1000000000LL + stored.LastSnapshotSentAt.nanos);
    EXPECT_LE(stored.LastSnapshotSentAt.seconds * 1000000000LL + stored.LastSnapshotSentAt.nanos,
              after.seconds * 1000000000LL + after.nanos);

    // The next run with the same report finds it unchanged and leaves the file.
    const std::optional<std::string> written = tmp_.Read(kSum);
    // A fresh handler reads the stored digest, which now matches, so the verdict is unchanged with
    // no error.
    EXPECT_EQ(Handler().ValidateDataChanged(c.report), std::make_pair(false, Error()));
    EXPECT_EQ(tmp_.Read(kSum), written);
  }
}

TEST_F(ChecksumTest, UnreadableAndUnwritableFile) {
  // The folder does not exist, so the read fails and is logged once and the rewrite fails with the
  // file-creation error, yet the report still counts as changed.
  init_.configFilePath = tmp_.Path("missing/remote-access_agent_plugin_cfg.json");
  auto [changed, err] = Handler().ValidateDataChanged(Report());
  EXPECT_TRUE(changed);
  EXPECT_EQ(CodeOf(err), "ErrJSONFileCreateError");
  EXPECT_EQ(lines_->Writes().size(), 1u);
}

// A service whose checksum file holds another digest and cannot be written.
class unwritableService final : public conf::Service {
 public:
  std::pair<conf::Config, Error> Config() const override { return {}; }
  conf::Config Get() const override { return {}; }
  // A stored digest that never matches Report(), so every check reaches the write.
  std::pair<conf::ChecksumConfig, Error> GetCheckSumConfig() const override {
    return {conf::ChecksumConfig{"0123", {}}, nullptr};
  }
  std::pair<conf::FingerPrints, Error> GetRelvoProfileFingerPrintsConfig() const override { return {}; }
  std::string GetRelvoProfileFingerPrintsPath() const override { return ""; }
  // Records each write and then fails it; written is mutable because this override is const.
  Error SetChecksumConfig(const conf::ChecksumConfig& record) const override {
    written.push_back(record);
    return failure;
  }
  Error SetConfig(const conf::Config&) const override { return nullptr; }
  Error SetRelvoProfileFingerPrintsConfig(const conf::FingerPrints&) const override { return nullptr; }

  Error failure = NewError("no space left on device");
  mutable std::vector<conf::ChecksumConfig> written;
};

TEST_F(ChecksumTest, FailedWriteStillCountsAsChanged) {
  auto svc = std::make_shared<unwritableService>();
  checkSumMD5Handler h(svc, performJSONMarshal, log_);
  // The failed write still yields changed, with the write's error returned as is.
  EXPECT_EQ(h.ValidateDataChanged(Report()), std::make_pair(true, svc->failure));
  ASSERT_EQ(svc->written.size(), 1u);
  EXPECT_EQ(svc->written[0].Value, kReportDigest);
  EXPECT_FALSE(svc->written[0].LastSnapshotSentAt.IsZero());
  // The read succeeded, so nothing was logged.
  EXPECT_TRUE(lines_->Writes().empty());

  // ClearChecksumFile stores the given value as is, whatever the report.
  EXPECT_EQ(h.ClearChecksumFile("abc"), std::make_pair(true, svc->failure));
  EXPECT_EQ(svc->written.back().Value, "abc");
}

}  // namespace
}  // namespace varnel::checksum
