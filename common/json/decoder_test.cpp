// Binding of parsed JSON to C++ values, through the public Deserialize.
#include "common/json/decoder.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/describe/class.hpp>

#include "common/exception/exception.h"
#include "common/json/json.h"
#include "common/json/test_support.h"

namespace varnel::json {
namespace {

using namespace std::string_literals;
using testdata::Code;
using testdata::FingerPrint;

// The simplest target record: one string and two int32 fields, all starting empty or zero, so any
// field the document did not set is easy to spot in the tests below.
struct Logging {
  std::string LogLevel;
  std::int32_t MaxLogFileSizeInMB = 0;
  std::int32_t OldLogFileToKeep = 0;
};
BOOST_DESCRIBE_STRUCT(Logging, (), (LogLevel, MaxLogFileSizeInMB, OldLogFileToKeep))

struct Paths {
  // Because the list is wrapped in std::optional, the tests can tell a list that was never created
  // (nullopt, after null or a value of the wrong kind) from one read from an empty array (engaged
  // but empty).
  std::optional<std::vector<std::string>> Paths;
};
BOOST_DESCRIBE_STRUCT(Paths, (), (Paths))

struct Everything {
  // One member for each kind the decoder binds: string, bool, integers of several widths and
  // signs, double, time, a nested record, a list, an optional list inside a record, and a map.
  std::string Text;
  bool Flag = false;
  std::int8_t I8 = 0;
  std::uint8_t U8 = 0;
  std::int32_t I32 = 0;
  std::uint64_t U64 = 0;
  std::int64_t I64 = 0;
  double Real = 0;
  // Read from a time string with date, time and offset; a number or an object is refused, as the
  // Times test shows.
  timeutil::Time When;
  Logging Log;
  std::vector<std::string> List;
  Paths Maybe;
  std::map<std::string, std::int32_t> Counts;
};
BOOST_DESCRIBE_STRUCT(Everything, (), (Text, Flag, I8, U8, I32, U64, I64, Real, When, Log, List, Maybe, Counts))

// Two fields whose keys differ only in letter case.
struct TwoCases {
  std::string Key;
  std::string key;
};
BOOST_DESCRIBE_STRUCT(TwoCases, (), (Key, key))

std::string InnerText(const Error& err) {
  const exception::Exception* e = exception::AsException(err);
  if (e == nullptr || !e->GetInnerError()) return "";
  return e->GetInnerError()->Error();
}

TEST(DecoderTest, BindsEveryFieldType) {
  Everything e;
  const Error err = Deserialize(&e, R"({
    "Text": "h\u00e9\"\n<", "Flag": true, "I8": -128, "U8": 255, "I32": -2147483648,
    "U64": 18446744073709551615, "I64": -9223372036854775808, "Real": 0.1,
    "When": "2024-02-29T23:59:59.5+01:00",
    "Log": {"LogLevel": "DEBUG", "MaxLogFileSizeInMB": 10, "OldLogFileToKeep": 5},
    "List": ["a", "b"], "Maybe": {"Paths": []}, "Counts": {"x": 1, "y": 2}})");
  ASSERT_EQ(err, nullptr) << InnerText(err);
  EXPECT_EQ(e.Text, "hé\"\n<");
  EXPECT_TRUE(e.Flag);
  EXPECT_EQ(e.I8, -128);
  EXPECT_EQ(e.U8, 255);
  EXPECT_EQ(e.I32, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(e.U64, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(e.I64, std::numeric_limits<std::int64_t>::min());
  // Exact comparison on purpose: it passes only if "0.1" becomes the very double the literal 0.1
  // names.
  EXPECT_EQ(e.Real, 0.1);
  // The ".5" fraction becomes 500000000 nanoseconds and "+01:00" an offset of 3600 seconds.
  EXPECT_EQ(e.When, timeutil::FromCivil({2024, 2, 29, 23, 59, 59, 500000000}, 3600));
  EXPECT_EQ(e.Log.LogLevel, "DEBUG");
  EXPECT_EQ(e.Log.MaxLogFileSizeInMB, 10);
  EXPECT_EQ(e.Log.OldLogFileToKeep, 5);
  EXPECT_EQ(e.List, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(e.Maybe.Paths.has_value());
  EXPECT_TRUE(e.Maybe.Paths->empty());
  EXPECT_EQ(e.Counts, (std::map<std::string, std::int32_t>{{"x", 1}, {"y", 2}}));

  // What was read writes back to the same values.
  Everything again;
  // Compares the serialized forms, so every member, nested ones included, is checked at once, and
  // writing then reading loses nothing.
  ASSERT_EQ(Deserialize(&again, Marshal(e)), nullptr);
  EXPECT_EQ(Marshal(again), Marshal(e));
}

TEST(DecoderTest, KeysMatchExactlyFirstThenIgnoringCase) {
  Logging l;
  // "Extra" matches no field, and its nested value is skipped without error.
  ASSERT_EQ(Deserialize(&l, R"({"loglevel":"INFO","MAXLOGFILESIZEINMB":3,"oldLogFileToKeep":4,"Extra":{"a":[1]}})"),
            nullptr);
  EXPECT_EQ(l.LogLevel, "INFO");
  EXPECT_EQ(l.MaxLogFileSizeInMB, 3);
  EXPECT_EQ(l.OldLogFileToKeep, 4);

  // The Kelvin sign and the long s fold to K and S, as in Unicode case folding.
  Logging folded;
  // The literal is split after the escaped bytes because a C++ \x escape takes every hex digit
  // that follows, and the 'e' of "eep" is one.
  ASSERT_EQ(Deserialize(&folded,
                        "{\"MaxLogFile\xC5\xBFizeInMB\":1,\"OldLogFileTo\xE2\x84\xAA"
                        "eep\":2}"),
            nullptr);
  EXPECT_EQ(folded.MaxLogFileSizeInMB, 1);
  EXPECT_EQ(folded.OldLogFileToKeep, 2);

  // A key goes to the field with exactly that key even when a field declared
  // before it matches ignoring case.
  TwoCases two;
  ASSERT_EQ(Deserialize(&two, R"({"key":"lower"})"), nullptr);
  EXPECT_EQ(two.Key, "");
  EXPECT_EQ(two.key, "lower");
  TwoCases fold;
  ASSERT_EQ(Deserialize(&fold, R"({"KEY":"upper"})"), nullptr);
  // "KEY" matches neither field exactly, so it goes to the first described member that matches
  // without regard to case.
  EXPECT_EQ(fold.Key, "upper");  // the first field that matches ignoring case
  EXPECT_EQ(fold.key, "");

  // Members are applied in document order, so of two spellings the last wins.
  Logging order;
  ASSERT_EQ(Deserialize(&order, R"({"LogLevel":"exact","LOGLEVEL":"folded"})"), nullptr);
  // The exact spelling comes first and the folded one second, so "folded" shows that order, not
  // exactness, decides between them.
  EXPECT_EQ(order.LogLevel, "folded");

  // Renamed keys: the override, then its case variants; the C++ name is no key.
  std::vector<FingerPrint> fps;
  // Two raw literals are joined by the compiler into one array of three objects.
  ASSERT_EQ(Deserialize(&fps, R"([{"variableID":"RelvoThumbPrint","value":"v1"},{"VARIABLEID":"b","Value":"v2"},)"
                              R"({"VariableId":"c"}])"),
            nullptr);
  ASSERT_EQ(fps.size(), 3u);
  EXPECT_EQ(fps[0].VariableID, "RelvoThumbPrint");
  EXPECT_EQ(fps[0].Value, "v1");
  EXPECT_EQ(fps[1].VariableID, "b");
  EXPECT_EQ(fps[1].Value, "v2");
  // The third object has no "value" key, so only VariableID is set.
  EXPECT_EQ(fps[2].VariableID, "c");
}

// Null on a string, number, bool, time or record leaves the old value, while null on a list, a map
// or an optional list clears it, as the expectations below show.
TEST(DecoderTest, AbsentKeysKeepValuesAndNullFollowsTheKind) {
  Everything e;
  e.Text = "keep";
  e.I32 = 7;
  e.Flag = true;
  e.When = timeutil::FromUnix(5);
  e.Log.LogLevel = "keep too";
  e.List = {"gone"};
  e.Maybe.Paths = std::vector<std::string>{"gone"};
  e.Counts = {{"gone", 1}};
  ASSERT_EQ(Deserialize(&e, R"({"Text":null,"I32":null,"Flag":null,"When":null,"Log":null,)"
                            R"("List":null,"Maybe":{"Paths":null},"Counts":null})"),
            nullptr);
  EXPECT_EQ(e.Text, "keep");
  EXPECT_EQ(e.I32, 7);
  EXPECT_TRUE(e.Flag);
  EXPECT_EQ(e.When, timeutil::FromUnix(5));
  EXPECT_EQ(e.Log.LogLevel, "keep too");
  EXPECT_TRUE(e.List.empty());
  EXPECT_FALSE(e.Maybe.Paths.has_value());
  EXPECT_TRUE(e.Counts.empty());

  // Both a top-level null and an empty object succeed and change none of the fields.
  Logging l{"kept", 1, 2};
  EXPECT_EQ(Deserialize(&l, "null"), nullptr);
  EXPECT_EQ(l.LogLevel, "kept");
  EXPECT_EQ(Deserialize(&l, "{}"), nullptr);
  EXPECT_EQ(l.MaxLogFileSizeInMB, 1);

  // A list read from an array loses its old elements.
  std::vector<FingerPrint> fps{{"old", "old"}, {"old2", "old2"}};
  // The one new element starts from a default FingerPrint, so its VariableID is "" rather than the
  // old element's.
  ASSERT_EQ(Deserialize(&fps, R"([{"value":"new"}])"), nullptr);
  ASSERT_EQ(fps.size(), 1u);
  EXPECT_EQ(fps[0].VariableID, "");
  EXPECT_EQ(fps[0].Value, "new");
}

TEST(DecoderTest, WrongKindSkipsTheFieldKeepsTheRestAndReportsTheFirst) {
  struct Case {
    const char* json;
    // A substring rather than the whole text, so each case pins down only which field and kind
    // were reported.
    const char* firstProblem;  // part of the inner error's text
  };
  const Case cases[] = {
      {R"({"LogLevel":"A","MaxLogFileSizeInMB":"10","OldLogFileToKeep":5})", "string into field MaxLogFileSizeInMB"},
      {R"({"LogLevel":["A"],"MaxLogFileSizeInMB":10.5,"OldLogFileToKeep":5})", "array into field LogLevel"},
      {R"({"LogLevel":"A","MaxLogFileSizeInMB":2147483648,"OldLogFileToKeep":5})", "number 2147483648"},
      {R"({"LogLevel":"A","MaxLogFileSizeInMB":1e2,"OldLogFileToKeep":5})", "MaxLogFileSizeInMB of type int32"},
      {R"({"LogLevel":true,"MaxLogFileSizeInMB":{},"OldLogFileToKeep":5})", "bool into field LogLevel"},
  };
  for (const Case& c : cases) {
    Logging l{"old", 1, 1};
    const Error err = Deserialize(&l, c.json);
    EXPECT_EQ(Code(err), "JSONFailedToDeserialize") << c.json;
    EXPECT_NE(InnerText(err).find(c.firstProblem), std::string::npos) << c.json << " -> " << InnerText(err);
    // Decoding goes on past bad fields, so the good value after them is still stored.
    EXPECT_EQ(l.OldLogFileToKeep, 5) << c.json;  // the good field after the bad ones
  }

  // Nested: the path names the field; elements of a list are kept as far as they fit.
  Everything e;
  const Error err = Deserialize(
      &e, R"({"Log":{"LogLevel":1,"OldLogFileToKeep":3},"List":["a",2,"c"],"Maybe":{"Paths":"x"},"Text":"t"})");
  EXPECT_EQ(Code(err), "JSONFailedToDeserialize");
  // Nested fields are named by a dotted path from the top-level record.
  EXPECT_EQ(InnerText(err), "json: cannot unmarshal number 1 into field Log.LogLevel of type string");
  EXPECT_EQ(e.Log.OldLogFileToKeep, 3);
  // The bad element becomes an empty string in its place, so the positions of the others stay the
  // same.
  EXPECT_EQ(e.List, (std::vector<std::string>{"a", "", "c"}));
  EXPECT_FALSE(e.Maybe.Paths.has_value());  // a wrong kind does not create the list
  EXPECT_EQ(e.Text, "t");

  // A target of the wrong kind altogether.
  std::vector<FingerPrint> fps;
  // An object cannot go into a vector, and below an array cannot go into a record.
  EXPECT_EQ(Code(Deserialize(&fps, R"({"variableID":"x"})")), "JSONFailedToDeserialize");
  Logging l;
  EXPECT_EQ(Code(Deserialize(&l, "[1]")), "JSONFailedToDeserialize");
}

TEST(DecoderTest, NumbersMustFitTheirFields) {
  struct Case {
    const char* json;
    bool fits;
  };
  const Case cases[] = {
      {R"({"I8":127})", true},
      {R"({"I8":128})", false},
      {R"({"I8":-129})", false},
      {R"({"U8":-1})", false},
      {R"({"U8":256})", false},
      {R"({"U8":-0})", true},
      {R"({"I32":2147483647})", true},
      {R"({"I32":-2147483649})", false},
      {R"({"U64":18446744073709551616})", false},
      {R"({"I64":9223372036854775808})", false},
      {R"({"I64":-9223372036854775809})", false},
      {R"({"I32":1.0})", false},
      {R"({"Real":1e400})", false},
      {R"({"Real":-1e400})", false},
      {R"({"Real":1e-400})", true},
      {R"({"Real":18446744073709551616})", true},
  };
  for (const Case& c : cases) {
    Everything e;
    const Error err = Deserialize(&e, c.json);
    EXPECT_EQ(err == nullptr, c.fits) << c.json << " " << InnerText(err);
  }

  // Doubles are rounded correctly, also where a simple conversion is off.
  const std::pair<const char*, double> exact[] = {
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"1.3927926388013963e-143", 1.3927926388013963e-143},
      {"5.409760742964738e+124", 5.409760742964738e+124},
      {"-0.0", -0.0},
      {"1e-400", 0.0},
  };
  for (const auto& [text, want] : exact) {
    // Starting at 42 makes a result of zero, such as for "1e-400", distinguishable from no result
    // at all.
    double d = 42;
    ASSERT_EQ(Deserialize(&d, text), nullptr) << text;
    EXPECT_EQ(d, want) << text;
  }
}

TEST(DecoderTest, StringsWithInvalidUTF8GetReplacementCharacters) {
  // Several expected strings are split into two literals so that a following letter is not taken
  // into the preceding \x escape.
  const std::pair<std::string, std::string> cases[] = {
      {"\"a\xff"
       "b\"",
       "a\xEF\xBF\xBD"
       "b"},
      {"\"\xe2\x82\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\xed\xa0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\u00e9\ud83d\ude00")", "é😀"},
      {"\"\xef\xbf\xbd\"", "\xef\xbf\xbd"},
      // Escapes of lone surrogates are valid JSON and read as U+FFFD each.
      {R"("a\ud800b")",
       "a\xEF\xBF\xBD"
       "b"},
      {R"("\uDC00\uD83D")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\ud800\ud83d\ude00\u0041")",
       "\xEF\xBF\xBD"
       "😀A"},
      {R"("\\ud800")", "\\ud800"},  // an escaped backslash, no escape
  };
  for (const auto& [json, want] : cases) {
    std::string s;
    ASSERT_EQ(Deserialize(&s, json), nullptr) << json;
    EXPECT_EQ(s, want) << json;
  }
  std::map<std::string, int> m;
  // Map keys get the same replacement as string values.
  ASSERT_EQ(Deserialize(&m, "{\"k\xff\":1}"), nullptr);
  EXPECT_EQ(m.count("k\xEF\xBF\xBD"), 1u);
}

TEST(DecoderTest, Times) {
  timeutil::Time t;
  ASSERT_EQ(Deserialize(&t, R"("2023-11-14T22:13:20.123456789Z")"), nullptr);
  // FromUnix takes seconds and nanoseconds, and all nine fraction digits are kept.
  EXPECT_EQ(t, timeutil::FromUnix(1700000000, 123456789));
  // A space instead of 'T', a word, a bare number and an object are each refused, and the old time
  // stays.
  for (const char* bad : {R"("2023-11-14 22:13:20Z")", R"("yesterday")", "1700000000", "{}"}) {
    timeutil::Time kept = timeutil::FromUnix(9);
    EXPECT_EQ(Code(Deserialize(&kept, bad)), "JSONFailedToDeserialize") << bad;
    EXPECT_EQ(kept, timeutil::FromUnix(9)) << bad;
  }
}

TEST(DecoderTest, OnlyTheFirstValueCountsAndSyntaxErrorsStoreNothing) {
  struct Case {
    std::string json;
    std::string code;
    std::string level;  // LogLevel afterwards, from "old"
  };
  // Only the first value in the text is bound and anything after it is ignored; text that breaks
  // off, has a trailing comma, misses a comma or holds a raw tab is a syntax error and stores
  // nothing.
  const Case cases[] = {
      {R"({"LogLevel":"first"} {"LogLevel":"second"})", "", "first"},
      {R"({"LogLevel":"first"}garbage{)", "", "first"},
      {"\n\t\r {\"LogLevel\":\"spaced\"}", "", "spaced"},
      {R"({"LogLevel":"x","OldLogFileToKeep":)", "JSONFailedToDeserialize", "old"},
      {R"({"LogLevel":"x",})", "JSONFailedToDeserialize", "old"},
      {R"({"LogLevel":"x" "b":1})", "JSONFailedToDeserialize", "old"},
      {"{\"LogLevel\":\"tab\tinside\"}", "JSONFailedToDeserialize", "old"},
      {"\xEF\xBB\xBF{}", "JSONFailedToDeserialize", "old"},  // a byte-order mark is no JSON
      {R"([)", "JSONFailedToDeserialize", "old"},
      {"", "JSONInvalidStream", "old"},
      {" \t\r\n", "JSONInvalidStream", "old"},
      {"]", "JSONInvalidStream", "old"},
      {"  }{}", "JSONInvalidStream", "old"},
  };
  for (const Case& c : cases) {
    Logging l{"old", 0, 0};
    const Error err = Deserialize(&l, c.json);
    EXPECT_EQ(Code(err), c.code) << c.json << " " << InnerText(err);
    EXPECT_EQ(l.LogLevel, c.level) << c.json;
  }
  // A null target is reported even when the text is valid or empty, so that check comes before the
  // text is looked at.
  EXPECT_EQ(Code(Deserialize(nullptr, "{}")), "JSONNotAPointerOrNil");
  EXPECT_EQ(Code(Deserialize(static_cast<Logging*>(nullptr), "")), "JSONNotAPointerOrNil");

  // Top-level scalars end where their token ends.
  std::int32_t n = 0;
  // "x" is not part of the number, so the number ends before it and the rest is ignored like any
  // trailing text.
  EXPECT_EQ(Deserialize(&n, "12x"), nullptr);
  EXPECT_EQ(n, 12);
}

TEST(DecoderTest, DeepNesting) {
  // Deep documents are refused, but not ones a reader could legitimately meet.
  Logging l;
  // The 5000 nested arrays sit under a key no field matches, so they are parsed and skipped, and
  // LogLevel after them is still bound.
  const std::string deep = R"({"skip":)" + std::string(5000, '[') + std::string(5000, ']') + R"(,"LogLevel":"x"})";
  ASSERT_EQ(Deserialize(&l, deep), nullptr);
  EXPECT_EQ(l.LogLevel, "x");
  const std::string tooDeep = std::string(20000, '[') + std::string(20000, ']');
  EXPECT_EQ(Code(Deserialize(&l, tooDeep)), "JSONFailedToDeserialize");
}

}  // namespace
}  // namespace varnel::json

namespace varnel::json {
namespace {

// Lines and columns both start at 1. For {"LogLevel" "x"}, the first 11 characters are the brace
// and the quoted key and the 12th is a space, so the stray quote sits at column 13.
TEST(DecoderTest, SyntaxErrorsNameTheLineTheColumnAndWhatWasExpected) {
  struct Case {
    std::string json;
    std::string inner;  // the reader's error inside "JSONFailedToDeserialize"
  };
  const Case cases[] = {
      {"{\n  \"LogLevel\": \"x\",\n  \"MaxLogFileSizeInMB\": 3\n  \"OldLogFileToKeep\": 4\n}",
       "json: syntax error at line 4, column 3: expected ',' or '}'"},
      {R"({"LogLevel" "x"})", "json: syntax error at line 1, column 13: expected ':'"},
      {R"({"LogLevel":})", "json: syntax error at line 1, column 13: expected a value"},
      {R"({,})", "json: syntax error at line 1, column 2: expected a string key or '}'"},
      {R"({"LogLevel":"x",})", "json: syntax error at line 1, column 17: expected a string key"},
      {R"({LogLevel:1})", "json: syntax error at line 1, column 2: expected a string key or '}'"},
      {"{\"Skip\":[1 2]}", "json: syntax error at line 1, column 12: expected ',' or ']'"},
      {"{\"Skip\":[1,]}", "json: syntax error at line 1, column 12: expected a value"},
      {"{\"Skip\":[,]}", "json: syntax error at line 1, column 10: expected a value or ']'"},
      {"{\"Skip\":[1.]}", "json: syntax error at line 1, column 12: invalid number"},
      {"{\"Skip\":-}", "json: syntax error at line 1, column 10: invalid number"},
      {"{\"Skip\":nul}", "json: syntax error at line 1, column 9: invalid literal"},
      {"{\"Skip\":True}", "json: syntax error at line 1, column 9: invalid literal"},
      {"{\"Skip\":[01]}", "json: syntax error at line 1, column 11: expected ',' or ']'"},
      {"{\"Skip\":1e}", "json: syntax error at line 1, column 11: invalid number"},
      {"{\"LogLevel\":\"a\\x\"}", "json: syntax error at line 1, column 16: invalid escape character"},
      {"{\"LogLevel\":\"a\\u12G4\"}", "json: syntax error at line 1, column 19: expected a hexadecimal digit"},
      {"{\"LogLevel\":\"a\tb\"}", "json: syntax error at line 1, column 15: control character in string"},
      // Columns count characters, not bytes.
      {"{\"LogLevel\":\"\xC3\xA9\xE2\x82\xAC\" \"x\"}", "json: syntax error at line 1, column 18: expected ',' or '}'"},
      // Windows line ends: the carriage return belongs to the line it ends.
      {"{\r\n\"LogLevel\":\"x\"\r\n\"b\":1}", "json: syntax error at line 3, column 1: expected ',' or '}'"},
      // Cut short.
      {"{\"LogLevel\":\"x\",\n", "json: unexpected end of input at line 2, column 1: expected a string key"},
      {"{\"LogLevel\":\"x", "json: unexpected end of input at line 1, column 15: expected '\"' to end the string"},
      {"{\"Skip\":[1,2", "json: unexpected end of input at line 1, column 13: expected ',' or ']'"},
      {"{\"LogLevel\"", "json: unexpected end of input at line 1, column 12: expected ':'"},
      {"[", "json: unexpected end of input at line 1, column 2: expected a value or ']'"},
      {"tru", "json: unexpected end of input at line 1, column 4: invalid literal"},
      {"{\"Skip\":" + std::string(10001, '['),
       "json: nesting too deep at line 1, column 10008: more than 10000 levels"},
  };
  for (const Case& c : cases) {
    Logging l{"old", 0, 0};
    const Error err = Deserialize(&l, c.json);
    EXPECT_EQ(Code(err), "JSONFailedToDeserialize") << c.json;
    EXPECT_EQ(InnerText(err), c.inner) << c.json;
    // The whole text is read before anything is bound, so any syntax error leaves the record as it
    // was.
    EXPECT_EQ(l.LogLevel, "old") << c.json;  // nothing stored
  }
}

// A record with every kind of field a repeated key can meet.
struct Repeats {
  // Text, number, record, list and map, each of which the repeated-key cases below treat in its
  // own way.
  std::string Text;
  std::int32_t Number = 0;
  Logging Log;
  std::vector<std::string> List;
  std::map<std::string, std::int32_t> Counts;
};
BOOST_DESCRIBE_STRUCT(Repeats, (), (Text, Number, Log, List, Counts))

TEST(DecoderTest, RepeatedKeysApplyInDocumentOrderWhateverTheirCase) {
  struct Case {
    std::string name;
    std::string exact;   // the key repeated as it is
    std::string folded;  // the key repeated in another letter case
    std::string want;    // the record afterwards, in compact JSON, without its empty fields
    std::string code;    // "" or the error code
  };
  const std::vector<Case> cases = {
      {"a later text replaces an earlier one", R"({"Text":"a","Text":"b"})", R"({"Text":"a","TEXT":"b"})",
       R"({"Text":"b"})", ""},
      {"a later number replaces an earlier one", R"({"Number":1,"Number":2})", R"({"Number":1,"number":2})",
       R"({"Number":2})", ""},
      {"null keeps the earlier value", R"({"Text":"a","Text":null})", R"({"Text":"a","tExT":null})", R"({"Text":"a"})",
       ""},
      {"repeated objects merge field by field",
       R"({"Log":{"LogLevel":"DEBUG","MaxLogFileSizeInMB":5},"Log":{"MaxLogFileSizeInMB":7,"OldLogFileToKeep":2}})",
       R"({"Log":{"LogLevel":"DEBUG","MaxLogFileSizeInMB":5},"log":{"MaxLogFileSizeInMB":7,"OldLogFileToKeep":2}})",
       R"({"Log":{"LogLevel":"DEBUG","MaxLogFileSizeInMB":7,"OldLogFileToKeep":2}})", ""},
      {"a repeated list replaces the earlier one", R"({"List":["a","b"],"List":["c"]})",
       R"({"List":["a","b"],"LIST":["c"]})", R"({"List":["c"]})", ""},
      {"repeated maps add their entries", R"({"Counts":{"x":1,"y":2},"Counts":{"y":3}})",
       R"({"Counts":{"x":1,"y":2},"counts":{"y":3}})", R"({"Counts":{"x":1,"y":3}})", ""},
      {"a repeat of the wrong kind is an error and keeps the earlier value", R"({"Text":"a","Text":5,"Number":1})",
       R"({"Text":"a","TEXT":5,"Number":1})", R"({"Text":"a","Number":1})", "JSONFailedToDeserialize"},
      {"a repeated object of the wrong kind keeps the merged fields",
       R"({"Log":{"LogLevel":"WARN"},"Log":"x","Log":{"OldLogFileToKeep":3}})",
       R"({"Log":{"LogLevel":"WARN"},"LOG":"x","log":{"OldLogFileToKeep":3}})",
       R"({"Log":{"LogLevel":"WARN","OldLogFileToKeep":3}})", "JSONFailedToDeserialize"},
      {"a number out of range in a repeat is an error", R"({"Number":1,"Number":4294967296})",
       R"({"Number":1,"NUMBER":4294967296})", R"({"Number":1})", "JSONFailedToDeserialize"},
  };
  for (const Case& c : cases) {
    // Each case runs twice, once repeating the key exactly and once in another letter case, and
    // must give the same record and code both times.
    for (const std::string& json : {c.exact, c.folded}) {
      SCOPED_TRACE(c.name + ": " + json);
      Repeats r;
      EXPECT_EQ(Code(Deserialize(&r, json)), c.code);
      Repeats want;
      ASSERT_EQ(Deserialize(&want, c.want), nullptr);
      EXPECT_EQ(Marshal(r), Marshal(want));
    }
  }
}

}  // namespace
}  // namespace varnel::json
