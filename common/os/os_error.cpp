/*
 * Formats OsError messages, and creates and recognizes them as Error values.
 */
#include "common/os/os_error.h"

#include <cstring>
#include <memory>

namespace varnel::os {

std::string OsError::Error() const {
  std::string reason;
  // An errno the C library has no text for becomes "errno <number>".
  if (const char* text = strerrordesc_np(errno_); text != nullptr) {
    reason = text;
  } else {
    reason = "errno " + std::to_string(errno_);
  }
  // "Permission denied" becomes "permission denied", the form the messages use.
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return op_ + " " + path_ + ": " + reason;
}

Error NewOsError(std::string op, std::string path, int errnum) {
  return std::make_shared<OsError>(std::move(op), std::move(path), errnum);
}

const OsError* AsOsError(const Error& err) { return dynamic_cast<const OsError*>(err.get()); }

}  // namespace varnel::os
