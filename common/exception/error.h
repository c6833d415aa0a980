// The error value every operation returns beside its result.
//
// An Error is a nullable handle: nullptr means "no error". Plain errors carry a
// message only; richer errors (see exception.h) derive from ErrorValue and may
// render themselves for the formatter's verbs.
#ifndef VARNEL_COMMON_EXCEPTION_ERROR_H_
#define VARNEL_COMMON_EXCEPTION_ERROR_H_

#include <memory>
#include <string>

namespace varnel {

class ErrorValue {
 public:
  virtual ~ErrorValue() = default;

  // The error's message, as any generic error handling sees it.
  virtual std::string Error() const = 0;

  // Formatting hook for the printf-style formatter. An error that renders
  // itself appends its text for `verb` ('+' flag in `plus`) to `out` and
  // returns true; the default returns false, and the formatter then prints
  // Error() as it would print a text.
  virtual bool Format(std::string& out, char verb, bool plus) const {
    (void)out;
    (void)verb;
    (void)plus;
    return false;
  }
};

using Error = std::shared_ptr<const ErrorValue>;

// A plain error whose message is `message`. Never returns nullptr.
Error NewError(std::string message);

}  // namespace varnel

#endif  // VARNEL_COMMON_EXCEPTION_ERROR_H_
