// Fuzzes the formatter with arbitrary formats and a few argument kinds taken
// from the input. The formatter must never crash, hang or grow without bound.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/describe/class.hpp>

#include "common/exception/error.h"
#include "common/format/format.h"

namespace fuzzrec {
struct Entry {
  std::string Name;
  int Count = 0;
  std::optional<std::vector<std::string>> Paths;
};
BOOST_DESCRIBE_STRUCT(Entry, (), (Name, Count, Paths))
}  // namespace fuzzrec

namespace {

class PlainError final : public varnel::ErrorValue {
 public:
  explicit PlainError(std::string text) : text_(std::move(text)) {}
  std::string Error() const override { return text_; }

 private:
  std::string text_;
};

class FuzzError final : public varnel::ErrorValue {
 public:
  explicit FuzzError(std::string text) : text_(std::move(text)) {}
  std::string Error() const override { return text_; }
  bool Format(std::string& out, char verb, bool plus) const override {
    if (verb != 'v') return false;
    out.append(plus ? "full:" : "short:").append(text_);
    return true;
  }

 private:
  std::string text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string text = in.ConsumeRandomLengthString(64);
  const std::int64_t number = in.ConsumeIntegral<std::int64_t>();
  const int small = in.ConsumeIntegralInRange<int>(-2000, 2000);
  const double real = in.ConsumeFloatingPoint<double>();
  const varnel::Error plain = std::make_shared<PlainError>(in.ConsumeRandomLengthString(32));
  const varnel::Error rendering = std::make_shared<FuzzError>(in.ConsumeRandomLengthString(32));
  const varnel::Error none;
  fuzzrec::Entry entry{in.ConsumeRandomLengthString(16), small, std::nullopt};
  if (in.ConsumeBool()) entry.Paths = std::vector<std::string>{text, "x"};
  const std::map<std::string, int> counts = {{text, small}, {"k", 1}};
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());

  const varnel::format::Arg pool[] = {
      varnel::format::MakeArg(text),  varnel::format::MakeArg(number), varnel::format::MakeArg(small),
      varnel::format::MakeArg(real),  varnel::format::MakeArg(plain),  varnel::format::MakeArg(rendering),
      varnel::format::MakeArg(none),  varnel::format::MakeArg(entry),  varnel::format::MakeArg(counts),
      varnel::format::MakeArg(bytes),
  };
  std::vector<varnel::format::Arg> args;
  const int count = in.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < count; ++i) {
    args.push_back(pool[in.ConsumeIntegralInRange<std::size_t>(0, std::size(pool) - 1)]);
  }
  const std::string format = in.ConsumeRemainingBytesAsString();
  std::string out = varnel::format::Vsprintf(format, args);
  // Output is bounded: markers are at most a few times longer than the
  // placeholder they replace, and each argument is printed once, with a
  // million-wide pad for each of its (fewer than 100) items.
  if (out.size() > 16 * format.size() + 4096 + args.size() * 100 * (1000000 + 256)) __builtin_trap();
  return 0;
}
