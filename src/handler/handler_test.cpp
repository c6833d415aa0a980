/*
 * Tests for the two routes, the response builders and sleepFor. Each fixture test runs a handler
 * over a temporary session file, a fixed configuration service, a fake change detector and a
 * replaced waitFunc, and all of these write to one Journal so the order of wait, configuration
 * read and detector call can be checked. Response bodies are compared with JSON built by Report.
 * Log lines are compared after Masked removes handler.cpp line numbers. The SleepFor test fires
 * real timer signals at a real sleep.
 */
#include "src/handler/handler.h"

#include <signal.h>
#include <sys/time.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/plugin/protocol/stream.h"
#include "common/runtime/logger/test_support.h"
#include "common/runtime/util/swap_guard.h"
#include "src/conf/test_support.h"
#include "test/support/temp_dir.h"

namespace varnel::handler {
namespace {

constexpr char kThumb[] = "3F9A6C2E81D04B57";
constexpr char kSession[] = "7b1e4c9a-52d3-4f0e-9a61-0c8d2e5f3a17";
constexpr char kBroker[] = "/agent/remote-access/relvo";
// The msgLMI object the tests expect in every body: each number is 0 and each string is empty.
constexpr char kZeroLMI[] =
    R"("msgLMI":{"remoteAccessHostID":0,"oslmi":0,"osSpec":0,"timeZoneIndex":0,"currentPort":0,)"
    R"("installedBuild":"","licenseType":0,"productBuild":0,"productType":0,"productVersion":"",)"
    R"("installedVersion":"","license":""})";

// Builds the exact compact body the tests expect, with the fields in this order: status, detail,
// msgLMI, then msgRelvo holding the session and kThumb. For example, Report(200, "Success",
// kSession) is the body of a successful read.
std::string Report(int status, const std::string& detail, const std::string& session) {
  return R"({"status":)" + std::to_string(status) + R"(,"detail":")" + detail + R"(",)" + kZeroLMI +
         R"(,"msgRelvo":{"sessionID":")" + session + R"(","thumbPrint":")" + kThumb + R"("}})";
}

// Everything the handlers do is recorded in one sequence, so the tests can
// check what happened and in which order.
struct Journal {
  std::vector<std::string> steps;
};

// Stands in for the change detector. It answers with whatever changed and error are set to, and
// keeps every message it gets, so a test can see whether the hashed report was already stamped.
class fakeDetector final : public checksum::Handler {
 public:
  explicit fakeDetector(Journal& journal) : journal_(journal) {}
  std::pair<bool, Error> ValidateDataChanged(const remoteAccess::KafkaMessage& msg) const override {
    // Logs the call in the shared journal, so tests can check that the detector runs after the
    // configuration is read.
    journal_.steps.push_back("detector");
    seen.push_back(msg);
    return {changed, error};
  }
  bool changed = true;
  Error error;
  // Mutable because ValidateDataChanged is const yet must record each call.
  mutable std::vector<remoteAccess::KafkaMessage> seen;

 private:
  // Binds to the fixture's journal_, which is declared before detector_ and so is built before the
  // constructor takes this reference.
  Journal& journal_;
};

// The body of a response, read to its end ("<none>" when absent).
std::string Body(protocol::Response& response) {
  if (response.Body == nullptr) return "<none>";
  protocol::ReadAllResult all = protocol::ReadAll(*response.Body);
  // A body read to its end reports no error, so any error here fails the test.
  EXPECT_EQ(all.error, nullptr);
  return all.data;
}

// Log lines with the source line numbers of the caller replaced by "L".
std::string Masked(const std::string& lines) {
  // Keeps " handler/handler.cpp" and swaps the digits after it. For example, "
  // handler/handler.cpp:131:" becomes " handler/handler.cpp:L:", so the expected lines hold
  // however the handler's code moves.
  static const std::regex line(R"(( handler/handler\.cpp):\d+:)");
  return std::regex_replace(lines, line, "$1:L:");
}

class HandlerTest : public logger::testing::LoggerTest {
 protected:
  void SetUp() override {
    LoggerTest::SetUp();
    // The session file sits under the thumbprint's folder. Its second line holds "s=" and the
    // 36-character session (8+4+4+4+12 hex digits plus 4 hyphens), which the pattern at 562
    // matches.
    tmp_.Write("instances/" + std::string(kThumb) + "/client.log",
               "08:14:02 starting\n08:14:03 session ready s=" + std::string(kSession) + " (unattended)\n");
    config_.BrokerPath = kBroker;
    config_.RelvoThumbPrint = kThumb;
    config_.RelvoSessionIDRegex = "s=[0-9a-f-]{36}";
    // Both paths take the thumbprint through %s. The first names a file that is never written, so
    // a successful read can only come from the second.
    config_.RemoteFilePath.RelvoLinuxFilePaths.Paths =
        std::vector<std::string>{tmp_.Path("missing/%s.log"), tmp_.Path("instances/%s/client.log")};
  }

  // A handler over the fakes, logging at `level` into memory_.
  handler::Impl MakeHandler(logger::LogLevel level = logger::LogLevel::INFO) {
    logger::Config lc;
    lc.Name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    lc.LogLevel = level;
    // The logger is made only once per test. Later MakeHandler calls, such as those in the loop at
    // 629, share it, keep its first level and write to the same memory_.
    if (log_ == nullptr) log_ = Make(lc);
    handler::Impl impl;
    impl.log = log_;
    // The callback records "config" each time the service is asked for the configuration, marking
    // that step in the journal.
    impl.config =
        std::make_shared<conf::testdata::FixedService>(config_, [this] { journal_.steps.push_back("config"); });
    impl.serializer = std::make_shared<json::serializerJSONImpl>();
    impl.ChecksumHandler = detector_;
    return impl;
  }

  static protocol::Request RequestWithID(std::vector<std::string> ids) {
    protocol::Request r = protocol::NewRequest();
    // Several values go under one header, which lets tests check that only the first is used.
    if (!ids.empty()) r.Headers.SetKeyValues("X-Request-Id", std::move(ids));
    return r;
  }

  static void ExpectHeaders(const protocol::Response& response, const std::string& txid) {
    EXPECT_EQ(response.TransactionID, txid);
    protocol::Headers want{
        {"Content-Type", {"text/json"}}, {"Halvane-Plugin-Broker-Path", {kBroker}}, {"X-Request-Id", {txid}}};
    // Compares the whole header map, so an extra header fails the test as surely as a missing one.
    EXPECT_EQ(response.Headers, want);
  }

  testsupport::TempDir tmp_{"varnel-handler-test"};
  conf::Config config_;
  std::shared_ptr<logger::Log> log_;
  Journal journal_;
  std::shared_ptr<fakeDetector> detector_ = std::make_shared<fakeDetector>(journal_);
  std::vector<std::chrono::nanoseconds> waits_;
  // Replaces the global wait with a recorder: no test sleeps, yet each sees the requested duration
  // and a "wait" step.
  util::SwapGuard<std::function<void(std::chrono::nanoseconds)>> wait_{waitFunc, [this](std::chrono::nanoseconds d) {
                                                                         waits_.push_back(d);
                                                                         journal_.steps.push_back("wait");
                                                                       }};
};

TEST_F(HandlerTest, LMIWaitsFirstThenAnswersTheStampedReportAndHashesItUnstamped) {
  handler::Impl h = MakeHandler();
  protocol::Request request = RequestWithID({"tx-1"});
  protocol::HandleResult r = h.HandleLMI(request);

  EXPECT_EQ(r.error, nullptr);
  EXPECT_EQ(waits_, std::vector<std::chrono::nanoseconds>{std::chrono::seconds(60)});
  // "wait" before "config" shows the handler waits before it reads anything.
  EXPECT_EQ(journal_.steps, (std::vector<std::string>{"wait", "config", "detector"}));
  EXPECT_EQ(r.response.Status, 200);
  ExpectHeaders(r.response, "tx-1");
  EXPECT_EQ(Body(r.response), Report(200, "Success", kSession));
  ASSERT_EQ(detector_->seen.size(), 1u);
  // Status 0 and an empty Detail show that LMI hashes the report before it is stamped.
  EXPECT_EQ(detector_->seen[0].Status, 0);
  EXPECT_EQ(detector_->seen[0].Detail, "");
  EXPECT_EQ(detector_->seen[0].MsgRelvo.SessionID, kSession);
  // A successful LMI call writes no line at INFO.
  EXPECT_EQ(memory_->Contents(), "");  // nothing at INFO
}

TEST_F(HandlerTest, LMIReaderFailureBecomesTheReportStatusNotTheResponseStatus) {
  config_.RelvoSessionIDRegex = "s=(";  // compiled only because a session file exists
  for (bool changed : {true, false}) {
    detector_->changed = changed;  // the verdict never shapes the LMI answer
    handler::Impl h = MakeHandler();
    protocol::Request request = RequestWithID({"tx-2"});
    protocol::HandleResult r = h.HandleLMI(request);
    EXPECT_EQ(r.error, nullptr);
    EXPECT_EQ(r.response.Status, 200);
    ExpectHeaders(r.response, "tx-2");
    std::string body = Body(r.response);
    EXPECT_TRUE(body.starts_with(R"({"status":500,"detail":"RelvoError[)")) << body;
    EXPECT_TRUE(body.ends_with(R"(]",)" + std::string(kZeroLMI) + R"(,"msgRelvo":{"sessionID":"","thumbPrint":")" +
                               kThumb + R"("}})"))
        << body;
  }
  // Even when the read fails, the hashed report stays unstamped.
  EXPECT_EQ(detector_->seen.back().Status, 0);
  EXPECT_EQ(detector_->seen.back().Detail, "");
}

TEST_F(HandlerTest, LMIPassesTheStampToItsResponseBuilder) {
  config_.RelvoThumbPrint = "  ";  // blank: zero session, no error
  std::vector<std::string> got;
  util::SwapGuard guard(
      lmiResponseFunc, [&](const std::string& txid, const std::string& detail, const std::string& broker,
                           remoteAccess::KafkaMessage report, std::int32_t status) {
        got = {txid, detail, broker, std::to_string(report.Status), report.MsgRelvo.ThumbPrint, std::to_string(status)};
        protocol::Response response = protocol::NewResponse();
        response.Status = 299;
        return response;
      });
  handler::Impl h = MakeHandler();
  protocol::Request request = RequestWithID({});
  request.TransactionID = "own-id";
  protocol::HandleResult r = h.HandleLMI(request);
  EXPECT_EQ(r.response.Status, 299);  // passed on as the builder made it
  // With no header, the id falls back to "own-id". The report reaches the builder unstamped
  // (status "0"), while the stamp, 200 and "Success", comes as separate arguments.
  EXPECT_EQ(got, (std::vector<std::string>{"own-id", "Success", kBroker, "0", "  ", "200"}));
}

TEST_F(HandlerTest, DetectorErrorsAreLoggedAndTheAnswerStands) {
  detector_->error = NewError("write checksum: read-only file system");
  handler::Impl lmi = MakeHandler();
  protocol::Request request = RequestWithID({"tx-3"});
  protocol::HandleResult r = lmi.HandleLMI(request);
  EXPECT_EQ(r.response.Status, 200);
  EXPECT_EQ(Masked(memory_->Contents()),
            "2024/03/05 14:07:09.042117 edge-node-4 VARNEL tx-3 handler/handler.cpp:L: ERROR   Error occured while "
            "validating checksum in HandleLMI. Reason : write checksum: read-only file system\n");

  memory_->Clear();
  detector_->changed = true;  // a failed write still counts as changed: the report goes out
  // Reuses the same request and handler, so the error line carries the same id tx-3.
  r = lmi.HandleRemoteUninstall(request);
  EXPECT_EQ(r.response.Status, 200);
  EXPECT_EQ(Body(r.response), Report(200, "Success", kSession));
  EXPECT_EQ(Masked(memory_->Contents()),
            "2024/03/05 14:07:09.042117 edge-node-4 VARNEL tx-3 handler/handler.cpp:L: ERROR   Error occured while "
            "validating checksum in HandleRemoteUninstall. Reason : write checksum: read-only file system\n");
}

TEST_F(HandlerTest, UninstallAnswersByTheVerdictAndHashesTheStampedReport) {
  struct Case {
    bool changed;
    bool withError;
    int status;
    bool body;
  };
  // All four combinations of verdict and error. Only the verdict decides between 200 with a body
  // and 204 without one.
  for (const Case& c : {Case{true, false, 200, true}, Case{false, false, 204, false}, Case{true, true, 200, true},
                        Case{false, true, 204, false}}) {
    SCOPED_TRACE(::testing::Message() << "changed=" << c.changed << " error=" << c.withError);
    detector_->changed = c.changed;
    detector_->error = c.withError ? NewError("boom") : nullptr;
    detector_->seen.clear();
    waits_.clear();
    handler::Impl h = MakeHandler();
    // The second X-Request-Id value is ignored; the headers must carry tx-4 alone.
    protocol::Request request = RequestWithID({"tx-4", "tx-other"});
    protocol::HandleResult r = h.HandleRemoteUninstall(request);
    EXPECT_EQ(r.error, nullptr);
    EXPECT_EQ(waits_, std::vector<std::chrono::nanoseconds>{std::chrono::seconds(60)});
    EXPECT_EQ(r.response.Status, c.status);
    ExpectHeaders(r.response, "tx-4");
    EXPECT_EQ(Body(r.response), c.body ? Report(200, "Success", kSession) : "<none>");
    ASSERT_EQ(detector_->seen.size(), 1u);
    // Unlike LMI, uninstall hashes the report after stamping.
    EXPECT_EQ(detector_->seen[0].Status, 200);
    EXPECT_EQ(detector_->seen[0].Detail, "Success");
  }
}

TEST_F(HandlerTest, TransactionIDFallsBackToTheRequestsOwn) {
  handler::Impl h = MakeHandler();
  struct Case {
    std::vector<std::string> header;
    std::string own;
    std::string want;
  };
  for (const Case& c :
       {Case{{"a", "b"}, "own", "a"}, Case{{}, "own", "own"}, Case{{"", "b"}, "own", "own"}, Case{{}, "", ""}}) {
    protocol::Request request = RequestWithID(c.header);
    request.TransactionID = c.own;
    EXPECT_EQ(h.transactionID(request), c.want);
  }
}

TEST_F(HandlerTest, DebugLinesShowTheReportAndTheResponseAndTheBodyStillGoesOut) {
  handler::Impl h = MakeHandler(logger::LogLevel::DEBUG);
  protocol::Request request = RequestWithID({"tx-5"});
  protocol::HandleResult r = h.HandleRemoteUninstall(request);
  const std::string report = Report(200, "Success", kSession);
  // The full report is still readable after the debug line has read the body, so the body was put
  // back as it was.
  EXPECT_EQ(Body(r.response), report);
  const std::string head = "2024/03/05 14:07:09.042117 edge-node-4 VARNEL tx-5 handler/handler.cpp:L: DEBUG  ";
  const std::string zeroLMI =
      "MsgLMI:{RemoteAccessHostID:0 OSLMI:0 OSSpec:0 TimeZoneIndex:0 CurrentPort:0 InstalledBuild: LicenseType:0 "
      "ProductBuild:0 ProductType:0 ProductVersion: InstalledVersion: License:}";
  // At DEBUG the uninstall route logs the stamped report by field name, then the response with its
  // body shown as text.
  EXPECT_EQ(Masked(memory_->Contents()),
            head + "Change detected for data {Status:200 Detail:Success " + zeroLMI +
                " MsgRelvo:{SessionID:" + kSession + " ThumbPrint:" + kThumb + "}}\n" + head +
                "HandleRemoteUninstall Response details {Headers:map[Content-Type:[text/json] "
                "Halvane-Plugin-Broker-Path:[" +
                kBroker + "] X-Request-Id:[tx-5]] Body:" + report + " Status:200 TransactionID:tx-5}\n");

  memory_->Clear();
  detector_->changed = false;
  r = h.HandleRemoteUninstall(request);
  // A 204 response has no body, which the debug line shows as <nil>.
  EXPECT_NE(memory_->Contents().find("Response details {Headers:map[Content-Type:[text/json] "
                                     "Halvane-Plugin-Broker-Path:[/agent/remote-access/relvo] X-Request-Id:[tx-5]] "
                                     "Body:<nil> Status:204 TransactionID:tx-5}\n"),
            std::string::npos)
      << memory_->Contents();

  memory_->Clear();
  r = h.HandleLMI(request);
  EXPECT_EQ(Body(r.response), report);
  // LMI writes only the response line; the "Change detected" line belongs to uninstall.
  EXPECT_EQ(Masked(memory_->Contents()),
            head + "HandleLMI Response details {Headers:map[Content-Type:[text/json] Halvane-Plugin-Broker-Path:[" +
                kBroker + "] X-Request-Id:[tx-5]] Body:" + report + " Status:200 TransactionID:tx-5}\n");
}

TEST(ResponseBuilders, UninstallSendsABodyOnlyWhenPresentAndChanged) {
  struct Case {
    std::optional<std::string> encoded;
    bool changed;
    int status;
  };
  for (const Case& c :
       {Case{"{}", true, 200}, Case{"{}", false, 204}, Case{std::nullopt, true, 204}, Case{std::nullopt, false, 204}}) {
    protocol::Response r = uninstallResponse("t", "", c.encoded, c.changed);
    EXPECT_EQ(r.Status, c.status);
    // A body is present exactly when the status is 200.
    EXPECT_EQ(r.Body != nullptr, c.status == 200);
    protocol::Headers want{
        {"Content-Type", {"text/json"}}, {"Halvane-Plugin-Broker-Path", {""}}, {"X-Request-Id", {"t"}}};
    EXPECT_EQ(r.Headers, want);
    EXPECT_EQ(r.TransactionID, "t");
  }
}

// Volatile sig_atomic_t, since the signal handler changes it while the test thread reads it.
volatile sig_atomic_t alarms = 0;
void OnAlarm(int) { alarms = alarms + 1; }

TEST(SleepFor, SignalsDoNotCutTheWaitShort) {
  struct sigaction action {
  }, previous{};
  action.sa_handler = OnAlarm;  // no SA_RESTART: each alarm interrupts the sleep
  sigaction(SIGALRM, &action, &previous);
  // Fires every 5000 microseconds (5 ms), so a 60 ms sleep is interrupted about twelve times.
  struct itimerval every5ms {
    {0, 5000}, { 0, 5000 }
  }, off{};
  setitimer(ITIMER_REAL, &every5ms, nullptr);
  auto start = std::chrono::steady_clock::now();
  sleepFor(std::chrono::milliseconds(60));
  auto slept = std::chrono::steady_clock::now() - start;
  // Turns the timer off and restores the old handler, so later tests get no stray SIGALRM.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  // At least two alarms must land during the sleep, so the check at 797 really covers an
  // interrupted sleep.
  EXPECT_GE(alarms, 2);
  EXPECT_GE(slept, std::chrono::milliseconds(60));
}

}  // namespace
}  // namespace varnel::handler
