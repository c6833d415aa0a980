#include "common/exception/symbolizer.h"

#include <cxxabi.h>
#include <link.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <backtrace.h>

#include "common/exception/backtrace_replacements.h"
#include "common/exception/function_name.h"

namespace varnel::exception {
namespace {

void IgnoreError(void*, const char*, int) {}

std::string ReadableName(const char* symbol) {
  if (symbol == nullptr || *symbol == '\0') return {};
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(symbol, nullptr, nullptr, &status),
                                                        &std::free);
  return ShortFunctionName(status == 0 && demangled ? std::string_view(demangled.get()) : std::string_view(symbol));
}

struct Lookup {
  std::vector<SourceFrame>* out;
  std::size_t first;  // where this address's frames begin in *out
};

// Called once per function at the address, innermost inlined call first.
int OnFrame(void* data, std::uintptr_t, const char* file, int line, const char* function) {
  auto* lookup = static_cast<Lookup*>(data);
  SourceFrame frame;
  frame.function = ReadableName(function);
  if (file != nullptr) frame.file = file;
  frame.line = file != nullptr && line > 0 ? line : 0;
  lookup->out->push_back(std::move(frame));
  return 0;
}

// Called with the symbol-table entry holding the address, if any.
void OnSymbol(void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
  static_cast<SourceFrame*>(data)->function = ReadableName(symbol);
}

// The folder the program's own sources were compiled in, as its debug
// information names it (the build folder under the fixed source prefix).
// Source paths that a compiler cache made relative are relative to it.
#ifdef VARNEL_COMPILE_DIR
constexpr std::string_view kCompileDir = VARNEL_COMPILE_DIR;
#else
constexpr std::string_view kCompileDir;
#endif

// The address range of the main program's loaded segments; other code
// (shared libraries) was compiled elsewhere.
struct Range {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
};
int OnObject(dl_phdr_info* info, std::size_t, void* data) {
  auto* range = static_cast<Range*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
    if (range->begin == 0 || begin < range->begin) range->begin = begin;
    if (begin + ph.p_memsz > range->end) range->end = begin + ph.p_memsz;
  }
  return 1;  // the main program comes first; stop there
}
bool InMainProgram(std::uintptr_t pc) {
  static const Range range = [] {
    Range r;
    dl_iterate_phdr(OnObject, &r);
    return r;
  }();
  return pc >= range.begin && pc < range.end;
}

// `dir`/`relative` with "." and ".." folded away.
std::string Joined(std::string_view dir, std::string_view relative) {
  std::vector<std::string_view> parts;
  auto add = [&parts](std::string_view path) {
    while (!path.empty()) {
      const std::size_t slash = path.find('/');
      const std::string_view part = path.substr(0, slash);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      if (slash == std::string_view::npos) break;
      path.remove_prefix(slash + 1);
    }
  };
  add(dir);
  add(relative);
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out;
}

}  // namespace

backtrace_state* SharedBacktraceState() {
  // Never freed: libbacktrace has no way to, and the process may render an
  // exception until its very end. Threaded, because exceptions may be
  // rendered on any thread.
  static backtrace_state* const state = backtrace_create_state(nullptr, 1, IgnoreError, nullptr);
  return state;
}

void AppendSourceFrames(std::uintptr_t returnAddress, std::vector<SourceFrame>& out) {
  Lookup lookup{&out, out.size()};
  backtrace_state* state = SharedBacktraceState();
  // A return address points after the call; the byte before it still belongs
  // to the call, so its line and inline chain are those of the call.
  const std::uintptr_t pc = returnAddress - 1;
  if (state != nullptr && returnAddress != 0) {
    backtrace_pcinfo(state, pc, OnFrame, IgnoreError, &lookup);
  }
  if (out.size() == lookup.first) out.emplace_back();
  if (!kCompileDir.empty() && InMainProgram(pc)) {
    for (std::size_t i = lookup.first; i < out.size(); ++i) {
      std::string& file = out[i].file;
      if (!file.empty() && file[0] != '/') file = Joined(kCompileDir, file);
    }
  }
  // The debug information names functions without a linkage name (those in
  // anonymous namespaces, lambdas, templates of local types) without their
  // namespaces and classes, and gives nothing for code without debug
  // information. The symbol table names the function whose machine code
  // holds the address, which is the outermost frame, in full.
  SourceFrame& outermost = out.back();
  if (outermost.function.find("::") == std::string::npos && state != nullptr && returnAddress != 0) {
    SourceFrame symbol;
    backtrace_syminfo(state, pc, OnSymbol, IgnoreError, &symbol);
    if (!symbol.function.empty() && (outermost.function.empty() || symbol.function.find("::") != std::string::npos)) {
      outermost.function = std::move(symbol.function);
    }
  }
}

}  // namespace varnel::exception

// The replacements of libbacktrace's sort and allocator (see
// backtrace_replacements.h). They live in this file because it is always
// linked where frames are resolved, before libbacktrace's archive.

namespace {
// Entries as values of their own size, so the standard sort moves them whole.
template <std::size_t Size>
struct Entry {
  unsigned char bytes[Size];
};
template <std::size_t Size>
void SortEntries(void* base, std::size_t count, int (*compare)(const void*, const void*)) {
  auto* first = static_cast<Entry<Size>*>(base);
  std::stable_sort(first, first + count,
                   [compare](const Entry<Size>& a, const Entry<Size>& b) { return compare(&a, &b) < 0; });
}
}  // namespace

extern "C" {

// libbacktrace's entries are 24 or 32 bytes. Stable, so that entries that
// compare equal (aliases of one symbol) keep the order the program lists them
// in. Nothing here throws: without memory for its buffer, the standard sort
// merges in place.
void backtrace_qsort(void* base, std::size_t count, std::size_t size, int (*compare)(const void*, const void*)) {
  switch (size) {
    case 16: return SortEntries<16>(base, count, compare);
    case 24: return SortEntries<24>(base, count, compare);
    case 32: return SortEntries<32>(base, count, compare);
    default: return std::qsort(base, count, size, compare);
  }
}

namespace {
// Tells libbacktrace's caller that `call` failed, as libbacktrace does.
void ReportFailure(backtrace_error_callback on_error, void* data, const char* call) {
  if (on_error != nullptr) on_error(data, call, errno);
}
}  // namespace

void* backtrace_alloc(backtrace_state*, std::size_t size, backtrace_error_callback on_error, void* data) {
  void* block = std::malloc(size);
  if (block == nullptr) ReportFailure(on_error, data, "malloc");
  return block;
}

void backtrace_free(backtrace_state*, void* block, std::size_t, backtrace_error_callback, void*) { std::free(block); }

// A vector's block always starts at `base`, so it can grow with realloc.
void* backtrace_vector_grow(backtrace_state*, std::size_t size, backtrace_error_callback on_error, void* data,
                            backtrace_vector* vec) {
  if (size > vec->alloc) {
    // Doubles while small, then grows by pages; at least what is asked.
    std::size_t capacity = vec->size == 0 ? 32 * size : vec->size >= 4096 ? vec->size + 4096 : 2 * vec->size;
    capacity = std::max(capacity, vec->size + size);
    void* block = std::realloc(vec->base, capacity);
    if (block == nullptr) {
      ReportFailure(on_error, data, "realloc");
      return nullptr;
    }
    vec->base = block;
    vec->alloc = capacity - vec->size;
  }
  void* added = static_cast<char*>(vec->base) + vec->size;
  vec->size += size;
  vec->alloc -= size;
  return added;
}

int backtrace_vector_release(backtrace_state*, backtrace_vector* vec, backtrace_error_callback on_error, void* data) {
  vec->alloc = 0;
  if (vec->size == 0) {
    std::free(vec->base);
    vec->base = nullptr;
    return 1;
  }
  void* block = std::realloc(vec->base, vec->size);
  if (block == nullptr) {
    ReportFailure(on_error, data, "realloc");
    return 0;
  }
  vec->base = block;
  return 1;
}

void* backtrace_vector_finish(backtrace_state* state, backtrace_vector* vec, backtrace_error_callback on_error,
                              void* data) {
  if (backtrace_vector_release(state, vec, on_error, data) == 0) return nullptr;
  void* block = vec->base;  // release left `alloc` at 0
  vec->base = nullptr;
  vec->size = 0;
  return block;
}

// Sanitizer builds: libbacktrace (as GCC 12 ships it) never frees the
// format descriptions it reads from a unit's line-table header. That is a few
// dozen bytes once per unit, kept as long as the process and its one state;
// the leak checker sees it now that those blocks come from malloc.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNEL_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VARNEL_LEAK_CHECKED)
const char* __lsan_default_suppressions() { return "leak:read_line_header_format_entries\n"; }
#endif

}  // extern "C"
