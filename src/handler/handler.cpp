#include "src/handler/handler.h"

#include <utility>

#include <boost/describe/class.hpp>

#include "common/os/os.h"
#include "common/plugin/protocol/stream.h"
#include "common/runtime/logger/level.h"
#include "common/runtime/logger/logger.h"
#include "src/dataReader/session_details.h"

namespace varnel::handler {

namespace {

// How a response shows in the debug lines: its fields by name, with the body
// as the text it holds (<nil> when there is none).
struct responseDetails {
  protocol::Headers Headers;
  std::optional<std::string> Body;
  protocol::ResponseStatus Status = 0;
  std::string TransactionID;
};
BOOST_DESCRIBE_STRUCT(responseDetails, (), (Headers, Body, Status, TransactionID))

// Hands out bytes already read from a body, then the error that ended that
// reading (or the end of the stream), so a body can be shown and still sent
// exactly as it would have been.
class replayReader final : public protocol::Reader {
 public:
  replayReader(std::string data, Error error) : data_(std::move(data)), error_(std::move(error)) {}

  protocol::ReadResult Read(char* buffer, std::size_t size) override {
    if (pos_ == data_.size()) return {0, error_};
    std::size_t n = std::min(size, data_.size() - pos_);
    data_.copy(buffer, n, pos_);
    pos_ += n;
    return {n, nullptr};
  }

 private:
  std::string data_;
  Error error_;
  std::size_t pos_ = 0;
};

// The debug view of `response`. Reading the body consumes it, so the body is
// put back as a replay of what was read.
responseDetails Details(protocol::Response& response) {
  responseDetails d{response.Headers, std::nullopt, response.Status, response.TransactionID};
  if (response.Body != nullptr) {
    protocol::ReadAllResult all = protocol::ReadAll(*response.Body);
    d.Body = all.data;
    response.Body = std::make_unique<replayReader>(std::move(all.data), std::move(all.error));
  }
  return d;
}

bool DebugEnabled(const logger::Log& log) { return log.LogLevel().order >= logger::LogLevel::DEBUG.order; }

void SetHeaders(protocol::Response& response, const std::string& transactionID, const std::string& brokerPath) {
  response.TransactionID = transactionID;
  response.Headers.SetKeyValue(std::string(kHeaderRequestID), transactionID);
  response.Headers.SetKeyValue(std::string(kHeaderContentType), std::string(kContentTypeJSON));
  response.Headers.SetKeyValue(std::string(kHeaderBrokerPath), brokerPath);
}

// The stamp for the reader's result.
std::pair<std::int32_t, std::string> Stamp(const Error& readerError) {
  if (readerError == nullptr) return {kStatusSuccess, std::string(kDetailSuccess)};
  return {kStatusFailure, readerError->Error()};
}

}  // namespace

void sleepFor(std::chrono::nanoseconds duration) { os::SleepFor(duration); }

protocol::Response lmiResponse(const std::string& transactionID, const std::string& detail,
                               const std::string& brokerPath, remoteAccess::KafkaMessage report, std::int32_t status) {
  protocol::Response response = protocol::NewResponse();
  response.Status = 200;
  SetHeaders(response, transactionID, brokerPath);
  report.Status = status;
  report.Detail = detail;
  auto [body, err] = checksum::performJSONMarshal(report);
  if (err != nullptr) {
    response.Status = 500;
    body.clear();
  }
  response.Body = protocol::NewStringReader(std::move(body));
  return response;
}

protocol::Response uninstallResponse(const std::string& transactionID, const std::string& brokerPath,
                                     const std::optional<std::string>& encoded, bool changed) {
  protocol::Response response = protocol::NewResponse();
  response.Status = 204;
  if (encoded.has_value() && changed) {
    response.Body = protocol::NewStringReader(*encoded);
    response.Status = 200;
  }
  SetHeaders(response, transactionID, brokerPath);
  return response;
}

std::string Impl::transactionID(const protocol::Request& request) const {
  std::string id = request.Headers.GetKeyValue(std::string(kHeaderRequestID));
  if (id.empty()) id = request.TransactionID;
  return id;
}

protocol::HandleResult Impl::HandleLMI(protocol::Request& request) const {
  waitFunc(kWait);
  const std::string txid = transactionID(request);
  const conf::Config cfg = config->Get();
  auto [report, readerError] =
      dataReader::GetRemoteAccessDetails(cfg.RemoteFilePath, cfg.RelvoThumbPrint, cfg.RelvoSessionIDRegex);
  auto [status, detail] = Stamp(readerError);

  // The LMI route hashes the report as the reader returned it, unstamped;
  // the detector's verdict does not shape the answer.
  auto [changed, checksumError] = ChecksumHandler->ValidateDataChanged(report);
  (void)changed;
  if (checksumError != nullptr) {
    log->Error(txid, "", "Error occured while validating checksum in HandleLMI. Reason : %+v", checksumError);
  }

  protocol::Response response = lmiResponseFunc(txid, detail, cfg.BrokerPath, std::move(report), status);
  if (DebugEnabled(*log)) log->Debug(txid, "HandleLMI Response details %+v", Details(response));
  return {std::move(response), nullptr};
}

protocol::HandleResult Impl::HandleRemoteUninstall(protocol::Request& request) const {
  waitFunc(kWait);
  const std::string txid = transactionID(request);
  const conf::Config cfg = config->Get();
  auto [report, readerError] =
      dataReader::GetRemoteAccessDetails(cfg.RemoteFilePath, cfg.RelvoThumbPrint, cfg.RelvoSessionIDRegex);
  std::tie(report.Status, report.Detail) = Stamp(readerError);

  std::optional<std::string> encoded;
  if (auto [bytes, err] = checksum::performJSONMarshal(report); err == nullptr) encoded = std::move(bytes);

  // The verdict counts even when an error comes with it: a failed write of
  // the checksum file still reports the report as changed. The new checksum
  // is recorded only once the whole response is out, so a report that does
  // not reach the agent is sent again by the next uninstall.
  checksum::PendingVerdict verdict = ChecksumHandler->CheckDataChanged(report);
  if (verdict.error != nullptr) {
    log->Error(txid, "", "Error occured while validating checksum in HandleRemoteUninstall. Reason : %+v",
               verdict.error);
  }
  log->Debug(txid, "Change detected for data %+v", report);

  protocol::Response response = uninstallResponseFunc(txid, cfg.BrokerPath, encoded, verdict.changed);
  if (DebugEnabled(*log)) log->Debug(txid, "HandleRemoteUninstall Response details %+v", Details(response));
  if (verdict.record) {
    response.OnSent = [log = log, txid, record = std::move(verdict.record)] {
      if (Error err = record(); err != nullptr) {
        log->Error(txid, "", "Error occured while validating checksum in HandleRemoteUninstall. Reason : %+v", err);
      }
    };
  }
  return {std::move(response), nullptr};
}

Impl GetHandler() {
  Impl impl;
  impl.log = logger::Get();
  impl.config = conf::GetService();
  impl.serializer = std::make_shared<json::serializerJSONImpl>();
  impl.ChecksumHandler = checksum::GetHandler();
  return impl;
}

}  // namespace varnel::handler
