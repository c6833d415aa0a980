/*
 * Implements NewError with a private ErrorValue subclass that keeps the message and returns it
 * unchanged from Error().
 */
#include "common/exception/error.h"

#include <utility>

namespace varnel {
namespace {

class messageError final : public ErrorValue {
 public:
  explicit messageError(std::string message) : message_(std::move(message)) {}
  std::string Error() const override { return message_; }

 private:
  std::string message_;
};

}  // namespace

Error NewError(std::string message) { return std::make_shared<messageError>(std::move(message)); }

}  // namespace varnel
