#include "src/checksum/checksum.h"

// The one-shot MD5() is OpenSSL's own digest without the provider dispatch of
// EVP_Digest; linked statically, the provider machinery alone doubled the
// plugin's start-up. MD5 here is a change fingerprint, not a security measure.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include "common/json/json.h"
#include "common/runtime/logger/logger.h"
#include "common/timeutil/time.h"

namespace varnel::checksum {

std::pair<bool, Error> checkSumMD5Handler::ValidateDataChanged(const remoteAccess::KafkaMessage& msg) const {
  PendingVerdict verdict = CheckDataChanged(msg);
  if (verdict.record) return {verdict.changed, verdict.record()};
  return {verdict.changed, std::move(verdict.error)};
}

PendingVerdict checkSumMD5Handler::CheckDataChanged(const remoteAccess::KafkaMessage& msg) const {
  if (remoteAccess::IsZero(msg)) return {false, nullptr, nullptr};

  auto [record, readErr] = cfgService->GetCheckSumConfig();

  // The encoding comes before the read error is looked at: a report that
  // cannot be encoded leaves the file alone, readable or not.
  auto [checksum, encodeErr] = createCheckSum(msg);
  if (encodeErr != nullptr) return {true, encodeErr, nullptr};

  if (readErr != nullptr) {
    log->Error(kTransactionID, kErrUnableToParseData, "Error in GetCheckSumConfig file %v", readErr);
    return {true, nullptr, [this, digest = checksum] { return ClearChecksumFile(digest).second; }};
  }

  if (checksum == record.Value) return {false, nullptr, nullptr};

  record.Value = std::move(checksum);
  // Captured by name: clang 14 cannot capture a structured binding.
  return {true, nullptr, [this, next = record]() mutable {
            next.LastSnapshotSentAt = clockFunc();
            return cfgService->SetChecksumConfig(next);
          }};
}

std::pair<bool, Error> checkSumMD5Handler::ClearChecksumFile(const std::string& checksum) const {
  conf::ChecksumConfig record;
  record.Value = checksum;
  record.LastSnapshotSentAt = clockFunc();
  return {true, cfgService->SetChecksumConfig(record)};
}

std::pair<std::string, Error> checkSumMD5Handler::createCheckSum(const remoteAccess::KafkaMessage& msg) const {
  auto [bytes, err] = marshalFunc(msg);
  if (err != nullptr) return {std::string(), err};

  unsigned char digest[MD5_DIGEST_LENGTH];
  constexpr unsigned int size = MD5_DIGEST_LENGTH;
  if (MD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest) == nullptr) {
    return {std::string(), NewError("md5: digest unavailable")};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * size);
  for (unsigned int i = 0; i < size; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0f]);
  }
  return {std::move(hex), nullptr};
}

std::shared_ptr<Handler> GetHandler() {
  return std::make_shared<checkSumMD5Handler>(conf::GetService(), performJSONMarshal, logger::Get());
}

std::pair<std::string, Error> performJSONMarshal(const remoteAccess::KafkaMessage& msg) {
  std::string out;
  Error err = json::AppendMarshal(out, msg);
  return {std::move(out), std::move(err)};
}

}  // namespace varnel::checksum
