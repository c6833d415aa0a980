// KafkaMessage: the remote-access report that the route handlers send to the
// agent and that the change detector hashes, with its two sections.
//
// A report is a plain value. Its compact JSON form (json::Marshal) is the
// response body and the input of the checksum, so the members below, their
// order and their JSON keys are part of the wire format:
//
//   {"status":0,"detail":"","msgLMI":{"remoteAccessHostID":0,...,"license":""},
//    "msgRelvo":{"sessionID":"","thumbPrint":""}}
//
// Every member is always written; the unsigned 64-bit numbers as unquoted
// decimal numbers.
#ifndef VARNEL_MODEL_REMOTEACCESS_KAFKA_MESSAGE_H_
#define VARNEL_MODEL_REMOTEACCESS_KAFKA_MESSAGE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/describe/class.hpp>

#include "common/json/keys.h"

namespace varnel::remoteAccess {

// Host details of the LMI remote-access product. Never filled by this plugin,
// but always written in full.
struct KafkaMessageLMI {
  std::uint64_t RemoteAccessHostID = 0;
  std::uint64_t OSLMI = 0;
  std::uint64_t OSSpec = 0;
  std::uint64_t TimeZoneIndex = 0;
  std::uint64_t CurrentPort = 0;
  std::string InstalledBuild;
  std::uint64_t LicenseType = 0;
  std::uint64_t ProductBuild = 0;
  std::uint64_t ProductType = 0;
  std::string ProductVersion;
  std::string InstalledVersion;
  std::string License;

  friend bool operator==(const KafkaMessageLMI&, const KafkaMessageLMI&) = default;
};
BOOST_DESCRIBE_STRUCT(KafkaMessageLMI, (),
                      (RemoteAccessHostID, OSLMI, OSSpec, TimeZoneIndex, CurrentPort, InstalledBuild, LicenseType,
                       ProductBuild, ProductType, ProductVersion, InstalledVersion, License))

constexpr std::string_view JsonKey(const KafkaMessageLMI*, std::string_view m) {
  return json::RenameKey(m, {{"RemoteAccessHostID", "remoteAccessHostID"},
                             {"OSLMI", "oslmi"},
                             {"OSSpec", "osSpec"},
                             {"TimeZoneIndex", "timeZoneIndex"},
                             {"CurrentPort", "currentPort"},
                             {"InstalledBuild", "installedBuild"},
                             {"LicenseType", "licenseType"},
                             {"ProductBuild", "productBuild"},
                             {"ProductType", "productType"},
                             {"ProductVersion", "productVersion"},
                             {"InstalledVersion", "installedVersion"},
                             {"License", "license"}});
}

// The Relvo remote-support client's details.
struct KafkaMessageRELVO {
  std::string SessionID;   // the client's current session ID, "" when none was found
  std::string ThumbPrint;  // the instance thumbprint exactly as configured

  friend bool operator==(const KafkaMessageRELVO&, const KafkaMessageRELVO&) = default;
};
BOOST_DESCRIBE_STRUCT(KafkaMessageRELVO, (), (SessionID, ThumbPrint))

constexpr std::string_view JsonKey(const KafkaMessageRELVO*, std::string_view m) {
  return json::RenameKey(m, {{"SessionID", "sessionID"}, {"ThumbPrint", "thumbPrint"}});
}

// The report.
struct KafkaMessage {
  std::int32_t Status = 0;  // 200 or 500, set by the route handlers
  std::string Detail;       // "Success" or the reader's error text
  KafkaMessageLMI MsgLMI;
  KafkaMessageRELVO MsgRelvo;

  friend bool operator==(const KafkaMessage&, const KafkaMessage&) = default;
};
BOOST_DESCRIBE_STRUCT(KafkaMessage, (), (Status, Detail, MsgLMI, MsgRelvo))

constexpr std::string_view JsonKey(const KafkaMessage*, std::string_view m) {
  return json::RenameKey(m,
                         {{"Status", "status"}, {"Detail", "detail"}, {"MsgLMI", "msgLMI"}, {"MsgRelvo", "msgRelvo"}});
}

// True for the zero report: every number 0 and every text empty, in all
// three sections.
bool IsZero(const KafkaMessage& msg);

}  // namespace varnel::remoteAccess

#endif  // VARNEL_MODEL_REMOTEACCESS_KAFKA_MESSAGE_H_
