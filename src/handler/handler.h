// The route handlers of the remote-access service: HandleLMI answers
// "/remoteaccess/lmi" and HandleRemoteUninstall "/remoteaccess/uninstall".
//
// Both wait 60 seconds, read the Relvo client's session details into a
// report (dataReader), stamp it with a status and a detail text, run the
// change detector (checksum) and build the response with the three headers
// "X-Request-Id", "Content-Type" ("text/json") and
// "Halvane-Plugin-Broker-Path". They differ in what they hash and answer:
//
//   route      hashes the report   answers
//   LMI        before stamping     always 200 with the stamped report
//                                  (500 and an empty body if it cannot be encoded)
//   uninstall  after stamping      200 with the report when the detector says
//                                  it changed, else 204 without a body
//
// Neither ever returns an error: reader failures become the report's status
// 500 and detail "RelvoError[...]", detector failures become log lines.
//
// The wait and the response building sit behind replaceable function objects
// (waitFunc, lmiResponseFunc, uninstallResponseFunc) so tests can run without
// sleeping and swap the response shape.
#ifndef VARNEL_SRC_HANDLER_HANDLER_H_
#define VARNEL_SRC_HANDLER_HANDLER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/json.h"
#include "common/plugin/protocol/model.h"
#include "common/runtime/logger/log.h"
#include "model/remoteAccess/kafka_message.h"
#include "src/checksum/checksum.h"
#include "src/conf/config_service.h"

namespace varnel::handler {

// How long each route waits before it reads the client's details.
inline constexpr std::chrono::seconds kWait{60};

// The response headers and their fixed values.
inline constexpr std::string_view kHeaderRequestID = "X-Request-Id";
inline constexpr std::string_view kHeaderContentType = "Content-Type";
inline constexpr std::string_view kHeaderBrokerPath = "Halvane-Plugin-Broker-Path";
inline constexpr std::string_view kContentTypeJSON = "text/json";

// The report stamp.
inline constexpr std::int32_t kStatusSuccess = 200;
inline constexpr std::int32_t kStatusFailure = 500;
inline constexpr std::string_view kDetailSuccess = "Success";

// Sleeps for `duration` and returns only once all of it has passed: an
// interrupted sleep resumes for the time left. Non-positive durations return
// at once.
void sleepFor(std::chrono::nanoseconds duration);

// The wait of both routes; sleepFor unless replaced.
inline std::function<void(std::chrono::nanoseconds)> waitFunc = sleepFor;

// Builds the LMI response: status 200, the three headers, TransactionID set,
// and as body the compact JSON of `report` with `status` and `detail` put
// into it. When the report cannot be encoded the status is 500 and the body
// is empty.
protocol::Response lmiResponse(const std::string& transactionID, const std::string& detail,
                               const std::string& brokerPath, remoteAccess::KafkaMessage report, std::int32_t status);

// Builds the uninstall response: status 200 with `encoded` as body when the
// encoded report is present and `changed` is true, else status 204 with no
// body; always the three headers and TransactionID.
protocol::Response uninstallResponse(const std::string& transactionID, const std::string& brokerPath,
                                     const std::optional<std::string>& encoded, bool changed);

// The response builders of the two routes; replaceable.
inline std::function<protocol::Response(const std::string&, const std::string&, const std::string&,
                                        remoteAccess::KafkaMessage, std::int32_t)>
    lmiResponseFunc = lmiResponse;
inline std::function<protocol::Response(const std::string&, const std::string&, const std::optional<std::string>&,
                                        bool)>
    uninstallResponseFunc = uninstallResponse;

// The handler object; holds no state of its own. The listener makes one per
// route and binds HandleLMI or HandleRemoteUninstall as the route's handler.
class Impl {
 public:
  std::shared_ptr<logger::Log> log;                        // the handlers' lines
  std::shared_ptr<conf::Service> config;                   // Get of the configuration
  std::shared_ptr<const json::SerializerJSON> serializer;  // carried; bodies use the compact form
  std::shared_ptr<checksum::Handler> ChecksumHandler;      // the change detector

  // Answers "/remoteaccess/lmi" (see the top of this file). The error of the
  // result is always nullptr.
  protocol::HandleResult HandleLMI(protocol::Request& request) const;

  // Answers "/remoteaccess/uninstall" (see the top of this file). The error of
  // the result is always nullptr.
  protocol::HandleResult HandleRemoteUninstall(protocol::Request& request) const;

  // The first "X-Request-Id" value of the request; when that is empty or
  // missing, the request's own TransactionID.
  std::string transactionID(const protocol::Request& request) const;
};

// A handler over logger::Get(), conf::GetService(), a JSON serializer and
// checksum::GetHandler().
Impl GetHandler();

}  // namespace varnel::handler

#endif  // VARNEL_SRC_HANDLER_HANDLER_H_
