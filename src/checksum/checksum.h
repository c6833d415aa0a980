// The change detector: decides whether a report differs from the last one
// recorded, by comparing the MD5 digest of the report's compact JSON form
// with the digest kept in the checksum file (conf::ChecksumConfig), and
// records the new digest with the current time when it does.
//
// The plugin lives for one exchange, so the checksum file is its only memory
// of earlier reports. The decision rests on the digest alone; the recorded
// time is written with every new digest and never read.
//
//   std::shared_ptr<checksum::Handler> detector = checksum::GetHandler();
//   auto [changed, err] = detector->ValidateDataChanged(report);
#ifndef VARNEL_SRC_CHECKSUM_CHECKSUM_H_
#define VARNEL_SRC_CHECKSUM_CHECKSUM_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/exception/error.h"
#include "common/runtime/logger/log.h"
#include "common/timeutil/time.h"
#include "model/remoteAccess/kafka_message.h"
#include "src/conf/config_service.h"

namespace varnel::checksum {

// The transaction ID and error code of the line logged when the checksum
// file cannot be read.
inline constexpr std::string_view kTransactionID = "varnel";
inline constexpr std::string_view kErrUnableToParseData = "Unable to Parse Data";

// The clock that stamps a recorded checksum (LastSnapshotSentAt); tests
// replace it.
inline std::function<timeutil::Time()> clockFunc = timeutil::Now;

// Encodes a report: its bytes, or an error.
using jsonMarshalFunc = std::function<std::pair<std::string, Error>(const remoteAccess::KafkaMessage&)>;

// A verdict whose recording waits for the caller. `record` writes the new
// checksum and returns the write's error; it is empty when there is nothing
// to record. A caller that delivers the report first and records after
// (the uninstall route) never loses a report: a run that fails to deliver
// leaves the old checksum, so the next run sends the report again.
struct PendingVerdict {
  bool changed = false;
  Error error;
  std::function<Error()> record;
};

class Handler {
 public:
  virtual ~Handler() = default;

  // Whether `msg` differs from the last recorded report:
  //   zero report                   -> false, nullptr; nothing read, written or logged
  //   encoding fails                -> true, the encoding error; nothing written or logged
  //   checksum file unreadable      -> one error line logged, the file rewritten;
  //                                    true, the write error or nullptr
  //   digest equals the stored one  -> false, nullptr; the file is untouched
  //   digest differs                -> the file rewritten with the digest and
  //                                    the current UTC time; true, the write
  //                                    error or nullptr
  // Digests are compared byte for byte, so stored upper-case digits differ.
  virtual std::pair<bool, Error> ValidateDataChanged(const remoteAccess::KafkaMessage& msg) const = 0;

  // The same decision as ValidateDataChanged, lines included, with the
  // rewrite of the checksum file left to `record` of the result. The error
  // is the decision's own (the encoding's); a write error comes from
  // `record`. An implementation that cannot defer records at once.
  virtual PendingVerdict CheckDataChanged(const remoteAccess::KafkaMessage& msg) const {
    auto [changed, err] = ValidateDataChanged(msg);
    return {changed, std::move(err), nullptr};
  }
};

// The MD5 implementation of Handler.
class checkSumMD5Handler final : public Handler {
 public:
  checkSumMD5Handler(std::shared_ptr<conf::Service> cfgService, jsonMarshalFunc marshalFunc,
                     std::shared_ptr<logger::Log> log)
      : cfgService(std::move(cfgService)), marshalFunc(std::move(marshalFunc)), log(std::move(log)) {}

  std::pair<bool, Error> ValidateDataChanged(const remoteAccess::KafkaMessage& msg) const override;
  PendingVerdict CheckDataChanged(const remoteAccess::KafkaMessage& msg) const override;

  // Replaces the checksum file with `checksum` and the current UTC time.
  // Returns true and the write's error, or nullptr.
  std::pair<bool, Error> ClearChecksumFile(const std::string& checksum) const;

  // The MD5 digest of marshalFunc(msg) as 32 lower-case hexadecimal digits,
  // or "" and marshalFunc's error (or the digest's, which does not arise
  // where MD5 is available).
  std::pair<std::string, Error> createCheckSum(const remoteAccess::KafkaMessage& msg) const;

  std::shared_ptr<conf::Service> cfgService;  // GetCheckSumConfig, SetChecksumConfig
  jsonMarshalFunc marshalFunc;                // the report's encoding
  std::shared_ptr<logger::Log> log;           // for the one error line
};

// A new checkSumMD5Handler over conf::GetService(), performJSONMarshal and
// logger::Get(). Handlers share nothing but the checksum file.
std::shared_ptr<Handler> GetHandler();

// The compact JSON form of `msg` (json::Marshal), or "" and the encoder's
// error.
std::pair<std::string, Error> performJSONMarshal(const remoteAccess::KafkaMessage& msg);

}  // namespace varnel::checksum

#endif  // VARNEL_SRC_CHECKSUM_CHECKSUM_H_
