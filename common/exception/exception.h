// Coded exceptions: error values that carry an error code, the error that
// caused them, the call stack at creation and an optional data map.
//
// An Exception is an ordinary ErrorValue: its message (Error()) is its code,
// so it can be returned wherever an Error is expected. Callers that need to
// tell failures apart take the error with AsException() and compare
// GetErrorCode() with a known code. Through the ErrorValue formatting hook an
// exception renders itself for the formatter's verbs:
//   %s   the code and a line feed;
//   %v   the code, the data map, the first stack frame, the inner error;
//   %+v  the code, the data map, every stack frame, the inner error in full;
//   any other verb renders as empty text.
//
// Exceptions are immutable once created and may be shared between threads.
#ifndef VARNEL_COMMON_EXCEPTION_EXCEPTION_H_
#define VARNEL_COMMON_EXCEPTION_EXCEPTION_H_

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "common/exception/error.h"

namespace varnel::exception {

// One value of the data map, kept as already rendered text: `text` is its
// %v form and `fullText` its %+v form (they differ for records, whose full
// form shows field names).
struct DataValue {
  DataValue(std::string text) : text(text), fullText(std::move(text)) {}  // NOLINT: implicit
  DataValue(std::string text, std::string fullText) : text(std::move(text)), fullText(std::move(fullText)) {}

  std::string text;
  std::string fullText;
};

// The data map of an exception, rendered in ascending key order.
using Data = std::map<std::string, DataValue>;

class Exception : public ErrorValue {
 public:
  // The error code alone, without a line break.
  std::string Error() const override = 0;

  // The data map, or nullptr when the exception has none (New never sets one).
  virtual const Data* GetData() const = 0;

  // The error code; the same text as Error().
  virtual std::string GetErrorCode() const = 0;

  // The error that caused this one, or nullptr.
  virtual ::varnel::Error GetInnerError() const = 0;
};

// Returns an exception with `errorCode`, the inner error `inner` (may be
// nullptr), no data, and the call stack of the caller of New: at most the 32
// innermost frames, the first being the function that called New. Addresses
// are resolved to names, files and lines only when the exception is rendered.
// Never fails and never returns nullptr.
std::shared_ptr<const Exception> New(std::string errorCode, ::varnel::Error inner);

// The exception behind `err`, or nullptr when `err` is nullptr or a plain
// (non-exception) error. The pointer lives as long as `err` holds the value.
const Exception* AsException(const ::varnel::Error& err);

}  // namespace varnel::exception

#endif  // VARNEL_COMMON_EXCEPTION_EXCEPTION_H_
