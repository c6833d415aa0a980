#include "common/exception/exception.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include <boost/stacktrace/safe_dump_to.hpp>

#include "common/exception/exception_impl.h"
#include "common/exception/symbolizer.h"

namespace varnel::exception {
namespace {

using nativeFrame = boost::stacktrace::detail::native_frame_ptr_t;

// Records the return addresses of the calling thread, starting with the
// caller of New. Kept out of line (as is New) so that exactly two frames of
// ours sit between the walk and that caller: this function and New.
__attribute__((noinline)) stack captureCallers() {
  constexpr std::size_t kSkip = 2;  // captureCallers, New
  // One slot more than kept: the walk ends its list with a null entry.
  nativeFrame buffer[stack::kMaxDepth + 1];
  std::size_t n = boost::stacktrace::safe_dump_to(kSkip, buffer, sizeof buffer);
  std::uintptr_t pcs[stack::kMaxDepth];
  std::size_t count = 0;
  for (std::size_t i = 0; i < n && count < stack::kMaxDepth && buffer[i] != nullptr; ++i) {
    pcs[count++] = reinterpret_cast<std::uintptr_t>(buffer[i]);
  }
  return stack(std::span<const std::uintptr_t>(pcs, count));
}

void appendData(std::string& out, const Data& data, bool plus) {
  out += "map[";
  bool first = true;
  for (const auto& [key, value] : data) {
    if (!first) out += ' ';
    first = false;
    out += key;
    out += ':';
    out += plus ? value.fullText : value.text;
  }
  out += ']';
}

}  // namespace

stack::stack(std::span<const std::uintptr_t> pcs) : size_(std::min(pcs.size(), kMaxDepth)) {
  std::copy_n(pcs.begin(), size_, pcs_.begin());
}

exceptionImpl::exceptionImpl(std::string errorCode, ::varnel::Error inner, stack callers, std::optional<Data> data)
    : errorCode_(std::move(errorCode)), inner_(std::move(inner)), callers_(callers), data_(std::move(data)) {}

void AppendFrame(std::string& out, const SourceFrame& frame) {
  out += "\t\t";
  out += frame.function.empty() ? std::string_view("unknown") : std::string_view(frame.function);
  out += "\n\t";
  if (frame.file.empty()) {
    out += "unknown:0";
  } else {
    out += frame.file;
    out += ':';
    out += std::to_string(frame.line);
  }
  out += '\n';
}

void AppendFrames(std::string& out, std::span<const std::uintptr_t> pcs, std::size_t limit) {
  std::vector<SourceFrame> frames;
  for (std::size_t i = 0; i < pcs.size() && frames.size() < limit; ++i) {
    AppendSourceFrames(pcs[i], frames);
  }
  if (frames.size() > limit) frames.resize(limit);
  for (const SourceFrame& frame : frames) AppendFrame(out, frame);
}

bool exceptionImpl::Format(std::string& out, char verb, bool plus) const {
  if (verb == 's') {
    out += errorCode_;
    out += '\n';
    return true;
  }
  if (verb != 'v') return true;  // other verbs render as empty text

  out += errorCode_;
  out += '\n';
  if (data_ && !data_->empty()) {
    out += "\tdata-";
    appendData(out, *data_, plus);
    out += '\n';
  }
  // The short form shows the innermost frame only: the function that called
  // New, even when it was inlined into its caller.
  AppendFrames(out, callers_.Frames(), plus ? stack::kMaxDepth : 1);
  if (inner_) {
    if (!inner_->Format(out, 'v', plus)) out += inner_->Error();
    out += '\n';
  }
  return true;
}

__attribute__((noinline)) std::shared_ptr<const Exception> New(std::string errorCode, ::varnel::Error inner) {
  stack callers = captureCallers();
  return std::make_shared<exceptionImpl>(std::move(errorCode), std::move(inner), callers);
}

const Exception* AsException(const ::varnel::Error& err) { return dynamic_cast<const Exception*>(err.get()); }

}  // namespace varnel::exception
