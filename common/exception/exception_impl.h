// The one implementation of Exception, exposed for the exception's own code
// and its tests (which build exceptions with a chosen stack). Other code uses
// New() and the Exception interface from exception.h.
#ifndef VARNEL_COMMON_EXCEPTION_EXCEPTION_IMPL_H_
#define VARNEL_COMMON_EXCEPTION_EXCEPTION_IMPL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/exception/exception.h"
#include "common/exception/symbolizer.h"

namespace varnel::exception {

// The return addresses of a call stack, innermost first, at most kMaxDepth of
// them. Kept inline so that creating an exception costs one allocation.
class stack {
 public:
  static constexpr std::size_t kMaxDepth = 32;

  stack() = default;
  // Keeps the first kMaxDepth addresses of `pcs`.
  explicit stack(std::span<const std::uintptr_t> pcs);

  std::span<const std::uintptr_t> Frames() const { return {pcs_.data(), size_}; }

 private:
  std::array<std::uintptr_t, kMaxDepth> pcs_{};
  std::size_t size_ = 0;
};

class exceptionImpl final : public Exception {
 public:
  exceptionImpl(std::string errorCode, ::varnel::Error inner, stack callers, std::optional<Data> data = std::nullopt);

  std::string Error() const override { return errorCode_; }
  const Data* GetData() const override { return data_ ? &*data_ : nullptr; }
  std::string GetErrorCode() const override { return errorCode_; }
  ::varnel::Error GetInnerError() const override { return inner_; }

  bool Format(std::string& out, char verb, bool plus) const override;

  std::span<const std::uintptr_t> Callers() const { return callers_.Frames(); }

 private:
  const std::string errorCode_;
  const ::varnel::Error inner_;
  const stack callers_;
  const std::optional<Data> data_;
};

// Appends the rendering of one frame: two tabs, the function name, a line
// feed, a tab, the source file, ":", the line, a line feed. Unknown parts
// render as "unknown" and 0.
void AppendFrame(std::string& out, const SourceFrame& frame);

// Appends the frames of the return addresses `pcs`, each inlined call a frame
// of its own, innermost first, at most `limit` frames in all.
void AppendFrames(std::string& out, std::span<const std::uintptr_t> pcs, std::size_t limit);

}  // namespace varnel::exception

#endif  // VARNEL_COMMON_EXCEPTION_EXCEPTION_IMPL_H_
