/*
 * Tests the encoder through AppendQuoted, Value, Marshal and AppendMarshal. They cover string
 * escaping for controls, markup characters, the line separators and invalid UTF-8, and both
 * layouts over nested described records, optionals, vectors and maps. They also cover integer and
 * shortest double formatting, RFC 3339 times, and the failures, after which the output must keep
 * what it held before.
 */
#include "common/json/encoder.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/describe/class.hpp>

#include "common/json/json.h"

namespace varnel::json {
namespace {

using namespace std::string_literals;

struct Quoting {
  std::string in;
  std::string want;
};

TEST(AppendQuotedTest, EscapesLikeTheFilesAndBodiesNeed) {
  const Quoting cases[] = {
      {"", R"("")"},
      {"plain text 123", R"("plain text 123")"},
      {R"(a"b\c/d)", R"("a\"b\\c/d")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"\x00\x01\x0b\x1f"s, R"("\u0000\u0001\u000b\u001f")"},
      {"\x7f", "\"\x7f\""},  // DEL stays as it is
      {"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"\u2027\u202a", "\"\u2027\u202a\""},  // the neighbours of the separators stay
      {"é€😀\U0010FFFF", "\"é€😀\U0010FFFF\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD is valid and stays
      {"\xff", R"("\ufffd")"},
      {"a\xc3", R"("a\ufffd")"},                              // cut short at the end
      {"\xe2\x82z", R"("\ufffd\ufffdz")"},                    // cut short: one per byte
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // UTF-16 surrogate
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong '/'
      {"\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},            // overlong, three bytes
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\x80 ok", R"("\ufffd ok")"},                          // lone continuation byte
      {"<\xff\n\u2028é>", R"("\u003c\ufffd\n\u2028é\u003e")"},
      {std::string(100, 'x') + "&" + std::string(100, 'y'),
       "\"" + std::string(100, 'x') + R"(\u0026)" + std::string(100, 'y') + "\""},
  };
  for (const Quoting& c : cases) {
    // The prefix proves that AppendQuoted appends and leaves earlier text alone.
    std::string out = "prefix:";
    AppendQuoted(out, c.in);
    EXPECT_EQ(out, "prefix:" + c.want) << "input: " << c.in;
  }
}

struct Inner {
  std::string Path;
  std::optional<std::vector<std::string>> Paths;
};
BOOST_DESCRIBE_STRUCT(Inner, (), (Path, Paths))

struct Outer {
  std::int32_t Count = 0;
  Inner Nested;
  std::vector<Inner> Items;
  std::map<std::string, bool> Flags;
};
// Outer holds a record, a vector of records and a map, so one value exercises every container
// branch of EncodeValue.
BOOST_DESCRIBE_STRUCT(Outer, (), (Count, Nested, Items, Flags))

struct Empty {};
// With no members, the object closes as empty and prints {} with no line break.
BOOST_DESCRIBE_STRUCT(Empty, (), ())

struct Renamed {
  std::uint64_t OSLMI = 0;
  std::string Kept;
};
BOOST_DESCRIBE_STRUCT(Renamed, (), (OSLMI, Kept))
constexpr std::string_view JsonKey(const Renamed*, std::string_view member) {
  // The expected output shows OSLMI written as oslmi while Kept keeps its member name.
  return RenameKey(member, {{"OSLMI", "oslmi"}});
}

template <class T>
std::string Indented(const T& v) {
  std::string out;
  // A returned error fails the test, but the text is still returned for comparison.
  EXPECT_EQ(Value(v).AppendTo(out, Encoder::Layout::kIndented), nullptr);
  return out;
}

TEST(EncoderTest, IndentedLayout) {
  Inner one{"a<b", std::nullopt};
  EXPECT_EQ(Indented(one), "{\n   \"Path\": \"a\\u003cb\",\n   \"Paths\": null\n}");

  Outer o;
  o.Count = 7;
  // An empty vector prints [] on one line, unlike the null of an empty optional.
  o.Nested.Paths = std::vector<std::string>{};
  o.Items = {Inner{"x", std::vector<std::string>{"p", "q"}}};
  // The map is given b before a but prints a first, since std::map keeps its keys in ascending
  // order.
  o.Flags = {{"b", false}, {"a", true}};
  EXPECT_EQ(Indented(o),
            "{\n"
            "   \"Count\": 7,\n"
            "   \"Nested\": {\n"
            "      \"Path\": \"\",\n"
            "      \"Paths\": []\n"
            "   },\n"
            "   \"Items\": [\n"
            "      {\n"
            "         \"Path\": \"x\",\n"
            "         \"Paths\": [\n"
            "            \"p\",\n"
            "            \"q\"\n"
            "         ]\n"
            "      }\n"
            "   ],\n"
            "   \"Flags\": {\n"
            "      \"a\": true,\n"
            "      \"b\": false\n"
            "   }\n"
            "}");

  EXPECT_EQ(Indented(Outer{}),
            "{\n   \"Count\": 0,\n   \"Nested\": {\n      \"Path\": \"\",\n      \"Paths\": null\n   },\n"
            "   \"Items\": [],\n   \"Flags\": {}\n}");
  // Top-level empty containers and scalars print with no line break before or after them.
  EXPECT_EQ(Indented(std::vector<Inner>{}), "[]");
  EXPECT_EQ(Indented(Empty{}), "{}");
  EXPECT_EQ(Indented(std::string("s")), "\"s\"");
}

TEST(EncoderTest, CompactLayoutAndKeyOverride) {
  Outer o;
  o.Items = {Inner{}, Inner{"y", std::vector<std::string>{}}};
  o.Flags = {{"z&", true}};
  EXPECT_EQ(Marshal(o), R"({"Count":0,"Nested":{"Path":"","Paths":null},"Items":[{"Path":"","Paths":null},)"
                        R"({"Path":"y","Paths":[]}],"Flags":{"z\u0026":true}})");
  // The largest uint64 goes through Uint, which prints all twenty digits without a sign.
  EXPECT_EQ(Marshal(Renamed{18446744073709551615ULL, "k"}), R"({"oslmi":18446744073709551615,"Kept":"k"})");
  EXPECT_EQ(Marshal(std::vector<Empty>(2)), "[{},{}]");
  // A character array is measured with char_traits, so its terminating NUL is not written.
  EXPECT_EQ(Marshal("lit<"), R"("lit\u003c")");
}

TEST(EncoderTest, Scalars) {
  EXPECT_EQ(Marshal(true), "true");
  EXPECT_EQ(Marshal(std::int8_t{-128}), "-128");
  EXPECT_EQ(Marshal(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(Marshal(std::uint8_t{255}), "255");
  // EncodeValue<Item> names bool, so the vector<bool> proxies are encoded as bools.
  EXPECT_EQ(Marshal(std::vector<bool>{true, false}), "[true,false]");
  EXPECT_EQ(Marshal(std::optional<int>{}), "null");

  struct Case {
    double in;
    const char* want;
  };
  // 1e20 still prints every digit in fixed form while 1e21 switches to the exponent form; -0.0
  // keeps its sign, and the largest and smallest doubles check the shortest digits at both ends.
  const Case doubles[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {123456789.0, "123456789"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {-2.5e-10, "-2.5e-10"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
  };
  for (const Case& c : doubles) EXPECT_EQ(Marshal(c.in), c.want) << c.in;
}

TEST(EncoderTest, Times) {
  EXPECT_EQ(Marshal(timeutil::Time{}), R"("0001-01-01T00:00:00Z")");
  // The 120000000 nanoseconds print as .12, without trailing zeros.
  EXPECT_EQ(Marshal(timeutil::FromUnix(1700000000, 120000000)), R"("2023-11-14T22:13:20.12Z")");
  EXPECT_EQ(Marshal(timeutil::FromUnix(1700000000, 0, -(5 * 3600 + 30 * 60))), R"("2023-11-14T16:43:20-05:30")");
}

TEST(EncoderTest, UnencodableValuesFailAndAppendNothing) {
  // Years 10000 and -1 each lie one past the allowed range, and an offset of exactly 24 hours is
  // the smallest one rejected.
  const timeutil::Time year10000 = timeutil::FromCivil({10000, 1, 1, 0, 0, 0, 0});
  const timeutil::Time yearMinus1 = timeutil::FromCivil({-1, 12, 31, 0, 0, 0, 0});
  const timeutil::Time dayOffset = timeutil::FromUnix(0, 0, 24 * 3600);
  struct Case {
    const char* name;
    Value value;
  };
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // A NaN inside a list must still fail the whole value.
  const std::vector<double> nested{1, nan};
  const Case cases[] = {
      {"NaN", Value(nan)},
      {"infinity", Value(inf)},
      {"NaN inside a list", Value(nested)},
      {"year 10000", Value(year10000)},
      {"year -1", Value(yearMinus1)},
      {"offset of 24 hours", Value(dayOffset)},
  };
  for (const Case& c : cases) {
    std::string out = "kept";
    // The encoder writes null for a bad value, yet the expected output shows AppendMarshal leaving
    // the text untouched.
    EXPECT_NE(AppendMarshal(out, c.value), nullptr) << c.name;
    EXPECT_EQ(out, "kept") << c.name;
  }
  // On failure, Marshal gives an empty string.
  EXPECT_EQ(Marshal(nan), "");
}

}  // namespace
}  // namespace varnel::json
