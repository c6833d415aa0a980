#include "common/exception/exception.h"

#include <algorithm>
#include <boost/stacktrace/frame.hpp>
#include <boost/stacktrace/safe_dump_to.hpp>
#include <string_view>

#include "common/exception/exception_impl.h"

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

exceptionImpl::exceptionImpl(std::string errorCode, ::varnel::Error inner, stack callers,
                             std::optional<Data> data)
    : errorCode_(std::move(errorCode)),
      inner_(std::move(inner)),
      callers_(callers),
      data_(std::move(data)) {}

void AppendFrame(std::string& out, std::uintptr_t pc) {
  std::string name;
  std::string file;
  std::size_t line = 0;
  if (pc != 0) {
    // A recorded address is where the call returns to; the byte before it
    // still belongs to the call, so its line is the line of the call.
    boost::stacktrace::frame frame(reinterpret_cast<nativeFrame>(pc - 1));
    name = frame.name();
    file = frame.source_file();
    line = frame.source_line();
  }
  out += "\t\t";
  out += name.empty() ? std::string_view("unknown") : std::string_view(name);
  out += "\n\t";
  if (file.empty()) {
    out += "unknown:0";
  } else {
    out += file;
    out += ':';
    out += std::to_string(line);
  }
  out += '\n';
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
  std::span<const std::uintptr_t> frames = callers_.Frames();
  if (!plus && !frames.empty()) frames = frames.first(1);
  for (std::uintptr_t pc : frames) AppendFrame(out, pc);
  if (inner_) {
    if (!inner_->Format(out, 'v', plus)) out += inner_->Error();
    out += '\n';
  }
  return true;
}

__attribute__((noinline)) std::shared_ptr<const Exception> New(std::string errorCode,
                                                               ::varnel::Error inner) {
  stack callers = captureCallers();
  return std::make_shared<exceptionImpl>(std::move(errorCode), std::move(inner), callers);
}

const Exception* AsException(const ::varnel::Error& err) {
  return dynamic_cast<const Exception*>(err.get());
}

}  // namespace varnel::exception
