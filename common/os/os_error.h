// The error of a failed operating-system call on a file, such as
// "open /etc/x.json: no such file or directory".
#ifndef VARNEL_COMMON_OS_OS_ERROR_H_
#define VARNEL_COMMON_OS_OS_ERROR_H_

#include <string>

#include "common/exception/error.h"

namespace varnel::os {

class OsError final : public ErrorValue {
 public:
  OsError(std::string op, std::string path, int errnum) : op_(std::move(op)), path_(std::move(path)), errno_(errnum) {}

  // "<op> <path>: <the system's reason, first letter in lower case>".
  std::string Error() const override;

  const std::string& Op() const { return op_; }      // "open", "read", "write", ...
  const std::string& Path() const { return path_; }  // as the caller named it
  int Errno() const { return errno_; }

 private:
  std::string op_;
  std::string path_;
  int errno_;
};

// An OsError for the call `op` on `path` that failed with `errnum`.
Error NewOsError(std::string op, std::string path, int errnum);

// The OsError behind `err`, or nullptr when `err` is null or another kind.
const OsError* AsOsError(const Error& err);

}  // namespace varnel::os

#endif  // VARNEL_COMMON_OS_OS_ERROR_H_
