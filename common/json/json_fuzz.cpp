// Reads arbitrary bytes into records holding every supported field type, then
// checks that what was read writes out and reads back unchanged, and that the
// string escaper's output is valid UTF-8 JSON that reads back as the input
// with its invalid bytes replaced.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

#include "common/exception/exception.h"
#include "common/json/json.h"
#include "common/utf8/utf8.h"

namespace fuzz {

struct Sub {
  std::string S;
  std::optional<std::vector<std::string>> P;
  std::map<std::string, std::int16_t> M;
};
BOOST_DESCRIBE_STRUCT(Sub, (), (S, P, M))

struct All {
  std::string Text;
  bool Flag = false;
  std::int8_t I8 = 0;
  std::uint8_t U8 = 0;
  std::int16_t I16 = 0;
  std::uint16_t U16 = 0;
  std::int32_t I32 = 0;
  std::uint32_t U32 = 0;
  std::int64_t I64 = 0;
  std::uint64_t U64 = 0;
  double Real = 0;
  varnel::timeutil::Time When;
  Sub Nested;
  std::vector<Sub> Subs;
  std::vector<std::int64_t> Nums;
  std::map<std::string, Sub> Map;
};
BOOST_DESCRIBE_STRUCT(All, (), (Text, Flag, I8, U8, I16, U16, I32, U32, I64, U64, Real, When, Nested, Subs, Nums, Map))
constexpr std::string_view JsonKey(const All*, std::string_view member) {
  return varnel::json::RenameKey(member, {{"Text", "text"}, {"Nested", "nested"}});
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckCode(const varnel::Error& err) {
  if (!err) return;
  const auto* e = varnel::exception::AsException(err);
  Check(e != nullptr);
  const std::string code = e->GetErrorCode();
  Check(code == "JSONInvalidStream" || code == "JSONFailedToDeserialize");
}

// Writes `v` compactly and indented, reads both back and compares.
template <class T>
void RoundTrip(T& v) {
  const std::string compact = varnel::json::Marshal(v);
  Check(!compact.empty());
  T again{};
  Check(varnel::json::Deserialize(&again, compact) == nullptr);
  Check(varnel::json::Marshal(again) == compact);

  const varnel::json::Bytes indented = varnel::json::serializerJSONImpl().WriteByteStream(v);
  Check(indented.error == nullptr);
  T third{};
  Check(varnel::json::Deserialize(&third, indented.bytes) == nullptr);
  Check(varnel::json::Marshal(third) == compact);
}

// "-0" reads as the integer 0, so a negative zero does not survive a round trip.
void Canonical(All& a) {
  if (a.Real == 0) a.Real = 0;
}

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  fuzz::All one;
  fuzz::CheckCode(varnel::json::Deserialize(&one, input));
  fuzz::Canonical(one);
  fuzz::RoundTrip(one);

  std::vector<fuzz::All> many;
  fuzz::CheckCode(varnel::json::Deserialize(&many, input));
  for (fuzz::All& a : many) fuzz::Canonical(a);
  fuzz::RoundTrip(many);

  std::string quoted;
  varnel::json::AppendQuoted(quoted, input);
  fuzz::Check(varnel::utf8::Valid(quoted));
  std::string back;
  fuzz::Check(varnel::json::Deserialize(&back, quoted) == nullptr);
  std::string sanitized;
  varnel::utf8::AppendSanitized(sanitized, input);
  fuzz::Check(back == sanitized);
  return 0;
}
