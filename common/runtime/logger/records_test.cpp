/*
 * Checks both JSON shapes end to end through loggers that write into the in-memory writer memory_,
 * and tests the encoder pieces directly. Each expected line is built from Caller, kNow, kTail and
 * a resource text, so a test's literal holds only what differs. Every record carries the date kNow
 * whatever the event's own Date, and the sampling test moves time on through now_. Each __LINE__ +
 * 1 captures the line of the next log call, which the record's "Caller" must name. stderrCapture
 * redirects descriptor 2 to see what sampling lets through, and the table tests pin
 * DataValue::AppendJSON and deriveStructuredSettings.
 */
#include "common/runtime/logger/records.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/runtime/logger/logger.h"
#include "common/runtime/logger/test_support.h"
#include "test/support/temp_dir.h"

namespace varnel::logger {
namespace {

using testing::LoggerTest;

// The members that follow "Event" in every JSON record from these loggers; a resource text and the
// closing "}" come after it.
const std::string kTail = R"(,"Host":{"HostName":"edge-node-4"},"Service":{"Name":"VARNEL"},"Resource":)";
const std::string kNow = "2024-03-05T14:07:09.042117999Z";

// Opens each record with "{" and the caller member naming this file and the given line.
std::string Caller(unsigned line) { return R"({"Caller":"logger/records_test.cpp:)" + std::to_string(line) + "\""; }

contextutil::Context FullContext() {
  // Positional context data, and kRecordResource shows where each value lands; for example, "X"
  // becomes CorrelationId and "client" becomes ClientId.
  return contextutil::WithContextData(
      {}, {"partner", "user", "company", "site", "endpoint", "agent", "client", "X", "request"});
}

// Record-mode resource keys end in "Id", with "RequestId" last. The plain form spells them "ID"
// and puts RequestID fourth, in plainResource's order.
const std::string kRecordResource =
    R"({"ClientId":"client","PartnerId":"partner","CorrelationId":"X","UserId":"user","CompanyId":"company",)"
    R"("SiteId":"site","AgentId":"agent","EndpointId":"endpoint","RequestId":"request"})";
const std::string kPlainResource =
    R"({"ClientID":"client","PartnerID":"partner","CorrelationID":"X","RequestID":"request","UserID":"user",)"
    R"("CompanyID":"company","SiteID":"site","AgentID":"agent","EndpointID":"endpoint"})";

struct auditRecord final : ObjectMarshaler {
  void MarshalLogObject(ObjectEncoder& enc) const override { enc.AddString("Who", "<me>"); }
};

// An event with every field set, dated in the past in another zone.
Event FullEvent() {
  Event e;
  // An offset of 7200 seconds east gives the +02:00 seen in the plain form.
  e.Date = timeutil::FromCivil({2020, 1, 2, 3, 4, 5, 0}, 7200);
  e.Source = "src";
  e.LogLevel = "Audit";
  e.Message = "<m>";
  e.ID = "id1";
  e.Description = "d";
  e.Duration = 1500;
  // The empty StackTrace checks that empty members are left out of both forms.
  e.Error = logger::Error{"e1", "bad", "T", ""};
  // "b" is listed first, but the map puts "a" before "b" in both forms.
  e.Data = {{"b", 2}, {"a", "x&y"}};
  e.Audit = std::make_shared<auditRecord>();
  return e;
}

class RecordsTest : public LoggerTest {
 protected:
  // A registered JSON logger whose records go to memory_.
  std::shared_ptr<Log> JSONLog(const std::string& name, const LogLevel& level) {
    Config config;
    config.Name = name;
    config.ServiceName = "VARNEL";
    config.LogFormat = "JSON";
    config.LogLevel = level;
    config.Destination = Destination::DISCARD;
    auto log = Create(config).first;
    // Replaces the created logger's output with one built over memory_ from the same derived
    // settings, so every record can be read back.
    Impl(log).logger = buildLoggerSyncWriter(memory_, deriveStructuredSettings(*Impl(log).config));
    return log;
  }
};

TEST_F(RecordsTest, LogCallRecords) {
  auto log = JSONLog("json-info", LogLevel::INFO);
  const unsigned l1 = __LINE__ + 1;
  // The first argument becomes the resource's CorrelationId; an empty one gives the empty resource
  // "{}" seen in the later records.
  log->Info("7d3f0a2b", "report sent");
  // Below INFO, so nothing is written for this call.
  log->Debug("7d3f0a2b", "not written");
  const unsigned l2 = __LINE__ + 1;
  // The code text and the formatted message are joined by a space, giving "Code stop 1".
  log->Fatal("", "Code", "stop %d", 1);
  const unsigned l3 = __LINE__ + 1;
  // An empty message leaves "Message" out, so only Date and Type remain.
  log->Info("", "");
  const unsigned l4 = __LINE__ + 1;
  // The context fills the whole resource, and "<" and "&" stay unescaped in a record.
  log->WarnC(FullContext(), "a <b> & c");
  const std::vector<std::string> want = {
      Caller(l1) + R"(,"Event":{"Date":")" + kNow + R"(","Type":"INFO","Message":"report sent"})" + kTail +
          R"({"CorrelationId":"7d3f0a2b"}})" + "\n",
      // A FATAL record is only written; the test goes on.
      Caller(l2) + R"(,"Event":{"Date":")" + kNow + R"(","Type":"FATAL","Message":"Code stop 1"})" + kTail + "{}}\n",
      Caller(l3) + R"(,"Event":{"Date":")" + kNow + R"(","Type":"INFO"})" + kTail + "{}}\n",
      Caller(l4) + R"(,"Event":{"Date":")" + kNow + R"(","Type":"WARN","Message":"a <b> & c"})" + kTail +
          kRecordResource + "}\n",
  };
  EXPECT_EQ(memory_->Writes(), want);
}

TEST_F(RecordsTest, LoggerDatumJoinsEveryRecord) {
  struct datum final : Option {
    void apply(loggerImpl& l) const override {
      l.data.key = "attempt";
      // The datum joins the Event object as an extra member after Message, as the search text
      // below shows.
      l.data.data = DataValue(3);
    }
  };
  auto log = JSONLog("json-datum", LogLevel::INFO)->With({std::make_shared<datum>()});
  log->Info("", "m");
  ASSERT_EQ(memory_->Writes().size(), 1u);
  EXPECT_NE(memory_->Writes()[0].find(R"("Message":"m","attempt":3},)"), std::string::npos) << memory_->Writes()[0];
}

TEST_F(RecordsTest, EventAsRecordAndAsPlainText) {
  // A JSON logger writes the record: the time of writing, "ID" in the error,
  // Data entries as members, "<" unescaped, "RequestId" last.
  auto json = JSONLog("json-event", LogLevel::INFO);
  const unsigned l1 = __LINE__ + 1;
  json->LogEvent(FullContext(), FullEvent());
  ASSERT_EQ(memory_->Writes().size(), 1u);
  EXPECT_EQ(memory_->Writes()[0],
            Caller(l1) + R"(,"Event":{"Date":")" + kNow +
                R"(","Source":"src","Type":"Audit","Message":"<m>","Id":"id1","Description":"d",)"
                R"("Duration":1500,"Error":{"ID":"e1","Message":"bad","Type":"T"},"a":"x&y","b":2,)"
                R"("Audit":{"Who":"<me>"}})" +
                kTail + kRecordResource + "}\n");

  // A text logger, even at OFF, writes the plain form as a text line whose
  // level column is the event's own level text.
  memory_->Clear();
  Config config;
  config.Name = "text-event";
  config.ServiceName = "VARNEL";
  config.LogLevel = LogLevel::OFF;
  config.Destination = Destination::DISCARD;
  auto text = Create(config).first;
  text->SetWriter(memory_);
  const unsigned l2 = __LINE__ + 1;
  text->LogEvent(FullContext(), FullEvent());
  ASSERT_EQ(memory_->Writes().size(), 1u);
  // The text line holds the date with microseconds, host, service, caller, the event's own level
  // text, and then the plain JSON with the event's own date and offset.
  EXPECT_EQ(memory_->Writes()[0],
            "2024/03/05 14:07:09.042117 edge-node-4 VARNEL  logger/records_test.cpp:" + std::to_string(l2) +
                ": Audit "
                R"({"Event":{"Date":"2020-01-02T03:04:05+02:00","Source":"src","Type":"Audit",)"
                R"("Message":"\u003cm\u003e","Id":"id1","Description":"d","Duration":1500,)"
                R"("Error":{"Id":"e1","Message":"bad","Type":"T"},"Data":{"a":"x\u0026y","b":2},)"
                R"("Audit":{"Who":"\u003cme\u003e"}},"Resource":)" +
                kPlainResource + "}\n");
}

TEST_F(RecordsTest, EventEdgeCases) {
  Event minimal;
  // The padded level text is written trimmed, as "Info", and counts as info severity.
  minimal.LogLevel = " Info ";
  auto json = JSONLog("json-event-warn", LogLevel::WARN);
  json->LogEvent({}, minimal);  // severity info: below WARN
  EXPECT_TRUE(memory_->Writes().empty());
  auto off = JSONLog("json-event-off", LogLevel::OFF);
  const unsigned l1 = __LINE__ + 1;
  // An OFF logger still writes the event.
  off->LogEvent({}, minimal);
  ASSERT_EQ(memory_->Writes().size(), 1u);
  EXPECT_EQ(memory_->Writes()[0],
            Caller(l1) + R"(,"Event":{"Date":")" + kNow + R"(","Type":"Info"})" + kTail + "{}}\n");

  // Plain form of an unset event: the zero date, empty objects.
  EXPECT_EQ(PlainJSON(LogContent{}), R"({"Event":{"Date":"0001-01-01T00:00:00Z"},"Resource":{}})");

  // A value without JSON form is left out of a record; the plain form then
  // falls back to the record's text form.
  Event odd = minimal;
  // NaN has no JSON encoding; "ok" shows that the rest of the data still reaches the record.
  odd.Data = {{"nan", std::nan("")}, {"ok", true}};
  memory_->Clear();
  off->LogEvent({}, odd);
  ASSERT_EQ(memory_->Writes().size(), 1u);
  EXPECT_NE(memory_->Writes()[0].find(R"("Type":"Info","ok":true},)"), std::string::npos) << memory_->Writes()[0];
  // The same NaN fails the whole plain form.
  EXPECT_EQ(PlainJSON(LogContent{odd, {}}), std::nullopt);
  memory_->Clear();
  Config config;
  config.Name = "text-odd-event";
  config.Destination = Destination::DISCARD;
  auto text = Create(config).first;
  text->SetWriter(memory_);
  text->LogEvent({}, odd);
  ASSERT_EQ(memory_->Writes().size(), 1u);
  // Without a plain form, the text logger prints the record with member names unquoted and empty
  // fields left blank.
  EXPECT_NE(memory_->Writes()[0].find(" Info  {Event:{Date:0001-01-01 00:00:00 +0000 UTC Source: LogLevel: Info "),
            std::string::npos)
      << memory_->Writes()[0];
}

// Points standard error at a temporary file for the lifetime of the object.
class stderrCapture {
 public:
  stderrCapture() {
    char path[] = "/tmp/varnel-stderr-XXXXXX";
    // mkstemp creates the file and rewrites the XXXXXX in path, so path_ is copied only after the
    // call.
    fd_ = ::mkstemp(path);
    path_ = path;
    // Keeps the old descriptor 2 so that Restore can put it back.
    saved_ = ::dup(2);
    ::dup2(fd_, 2);
  }
  ~stderrCapture() {
    Restore();
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  void Restore() {
    // saved_ becomes -1 once restored, so a second Restore, as in the destructor after an explicit
    // call, does nothing.
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
  }
  std::string Contents() const {
    // Reads the file through a fresh stream opened by path, so it sees everything written to
    // descriptor 2.
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  int fd_ = -1;
  int saved_ = -1;
  std::string path_;
};

std::size_t Lines(const std::string& text) {
  // Counts records, each of which ends with exactly one line feed.
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(RecordsTest, StandardStreamsAreSampledFilesAreNot) {
  Config config;
  config.Name = "sampled";
  config.LogFormat = "JSON";
  config.Destination = Destination::STDERR;
  auto sampled = Create(config).first;
  std::string out;
  {
    stderrCapture capture;
    // All 250 records fall in the same second at the same severity.
    for (int i = 1; i <= 250; ++i) sampled->Info("", "record %d", i);
    sampled->Warn("", "other severity");  // a window of its own
    now_.seconds += 1;                    // a new window
    sampled->Info("", "record 251");
    // Restores descriptor 2 before reading, so no further output lands in the file.
    capture.Restore();
    out = capture.Contents();
  }
  // The 103 lines are records 1 to 100, record 200, the warning and record 251; records 101 to 199
  // are dropped.
  EXPECT_EQ(Lines(out), 103u);
  EXPECT_NE(out.find(R"("Message":"record 100"})"), std::string::npos);
  EXPECT_EQ(out.find(R"("Message":"record 101"})"), std::string::npos);
  EXPECT_NE(out.find(R"("Message":"record 200"})"), std::string::npos);
  EXPECT_NE(out.find(R"("Message":"record 251"})"), std::string::npos);

  const testsupport::TempDir tmp("varnel-json");
  config.Name = "file-json";
  config.Destination = Destination::FILE;
  config.FileName = tmp.Path("records.log");
  auto file = Create(config).first;
  for (int i = 1; i <= 250; ++i) file->Info("", "record %d", i);
  // Closes the writer before reading so that all 250 records are in the file, since a file
  // destination is not sampled.
  file->GetWriter()->Close();
  EXPECT_EQ(Lines(tmp.Read("records.log").value_or("")), 250u);
}

TEST(DataValueTest, Encodings) {
  struct Case {
    DataValue value;
    bool htmlSafe;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      // A literal backslash-u text stays escaped; only real < > & change.
      {std::string(R"(a<b&\u003c)"), false, R"("a<b&\\u003c")"},
      {std::string(R"(a<b&\u003c)"), true, R"("a\u003cb\u0026\\u003c")"},
      {DataValue(), false, "null"},
      {std::vector<int>{1, 2}, false, "[1,2]"},
      {std::map<std::string, bool>{{"z", true}, {"a", false}}, false, R"({"a":false,"z":true})"},
      {std::nan(""), false, std::nullopt},
      {std::make_shared<auditRecord>(), false, std::nullopt},  // an object, not a plain value
  };
  for (const Case& c : cases) {
    // Starting from "x" checks that AppendJSON only appends, and appends nothing when it fails.
    std::string out = "x";
    const bool ok = c.value.AppendJSON(out, c.htmlSafe);
    EXPECT_EQ(ok, c.want.has_value());
    EXPECT_EQ(out, "x" + c.want.value_or("")) << out;
  }
}

TEST(StructuredSettingsTest, FromConfig) {
  struct Case {
    LogLevel level;
    Destination destination;
    Severity threshold;
    structuredSettings::Output output;
    bool sampling;
  };
  using O = structuredSettings::Output;
  // TRACE maps to debug, FATAL to critical, and OFF or an unset level to info. Sampling is on only
  // for stdout, stderr, memory and discard; it is off for a file and for the out-of-range
  // destination 9.
  const Case cases[] = {
      {LogLevel::TRACE, Destination::FILE, Severity::kDebug, O::kLogWriter, false},
      {LogLevel::DEBUG, Destination::STDOUT, Severity::kDebug, O::kStdout, true},
      {LogLevel::INFO, Destination::STDERR, Severity::kInfo, O::kStderr, true},
      {LogLevel::WARN, Destination::MEMORY, Severity::kWarn, O::kMemory, true},
      {LogLevel::ERROR, Destination::DISCARD, Severity::kError, O::kNone, true},
      {LogLevel::FATAL, Destination{9, ""}, Severity::kCritical, O::kLogWriter, false},
      {LogLevel::OFF, Destination::FILE, Severity::kInfo, O::kLogWriter, false},
      {LogLevel(), Destination::FILE, Severity::kInfo, O::kLogWriter, false},
  };
  for (const Case& c : cases) {
    Config config;
    config.LogLevel = c.level;
    config.Destination = c.destination;
    const structuredSettings s = deriveStructuredSettings(config);
    EXPECT_EQ(s.threshold, c.threshold) << c.level.value;
    EXPECT_EQ(s.output, c.output) << c.destination.value;
    EXPECT_EQ(s.sampling, c.sampling) << c.destination.value;
    EXPECT_TRUE(config.Destination.InRange());
  }
  // Level names with trailing spaces still map to their severity.
  EXPECT_EQ(severityOf(LogLevel{0, "INFO  ", ""}), Severity::kInfo);
  EXPECT_EQ(severityOf(LogLevel{50, "DEBUG ", "\"DEBUG\""}), Severity::kDebug);
}

}  // namespace
}  // namespace varnel::logger
