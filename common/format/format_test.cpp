/*
 * Checks Sprintf, Vsprintf and Append case by case against expected text. The cases cover verbs,
 * flags, width and precision for texts, numbers, characters, booleans, floats, errors, absent
 * values, containers, described records and custom types, and the markers written for missing,
 * extra and bad arguments. The fmttest helper types cover each way a value can print itself:
 * Boost.Describe member lists, a String() member, a free FormatValue overload, and ErrorValue
 * subclasses with their own Format. Each test builds a vector of got/want pairs and hands it to
 * ExpectAll, so every formatting call runs before any comparison.
 */
#include "common/format/format.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/describe/class.hpp>

#include "common/exception/error.h"

namespace fmttest {

struct Inner {
  std::string Name;
  int Count = 0;
};
// The formatter walks the members in the order listed here, so reordering them changes the
// expected `{x 2}` and `{Name:x Count:2}` texts.
BOOST_DESCRIBE_STRUCT(Inner, (), (Name, Count))

struct Outer {
  Inner In;
  std::vector<std::string> Tags;
  // Left as nullopt in the Records test; it prints as `[]`, not `<nil>`.
  std::optional<std::vector<std::string>> Maybe;
  // Prints as nothing, which is why the %v case for Outer shows two spaces between `[]` and
  // `true`.
  std::string Empty;
  bool On = false;
};
BOOST_DESCRIBE_STRUCT(Outer, (), (In, Tags, Maybe, Empty, On))

struct WithHandles {
  // Inside a record, a set Err prints its message and a null Ptr prints `<nil>`.
  varnel::Error Err;
  std::shared_ptr<Inner> Ptr;
  std::map<std::string, int> Counts;
};
BOOST_DESCRIBE_STRUCT(WithHandles, (), (Err, Ptr, Counts))

struct Node {
  int V = 0;
  // Pointing Next back at its own node makes the cycle that PointerCycleIsCutShort needs.
  std::shared_ptr<Node> Next;
};
BOOST_DESCRIBE_STRUCT(Node, (), (V, Next))

// Prints through its String() member, like a Go Stringer.
struct Color {
  // %v and %s use this text, and width pads it; other verbs put the text into the bad-verb marker
  // instead.
  std::string String() const { return "red"; }
};

// Prints through the FormatValue extension point.
struct Point {
  int x;
  int y;
};
// Writes the parentheses and comma straight into Out() and hands each coordinate back to Print as
// an Arg. Any verb but %v goes to BadVerb, and the CustomTypes cases expect the marker to still
// show `(1,2)`.
void FormatValue(varnel::format::State& state, const Point& p) {
  if (state.Verb() != U'v') {
    state.BadVerb();
    return;
  }
  state.Out().push_back('(');
  state.Print(varnel::format::MakeArg(p.x));
  state.Out().push_back(',');
  state.Print(varnel::format::MakeArg(p.y));
  state.Out().push_back(')');
}

// A FormatValue that refuses every verb, %v included.
struct Refuser {};
// It declines even %v, so the formatter has no text for it and the marker shows `?`.
void FormatValue(varnel::format::State& state, const Refuser&) { state.BadVerb(); }

// A Stringer that throws; the formatter must contain it.
struct Throwing {
  // The formatter catches the exception: the directive becomes `%!v(PANIC)`, and the arguments
  // after it are still formatted.
  std::string String() const { throw std::runtime_error("no"); }
};

// A scoped enum prints its underlying value, so %v gives 3.
enum class Level : int { kLow = 3 };

// An error that renders itself for %s and %v (marking the verb and the '+'
// flag) and declines other verbs after scribbling into the output, which the
// formatter must take back.
class SelfRendering final : public varnel::ErrorValue {
 public:
  // The fallback text: when Format declines a verb such as %q, the formatter quotes this string.
  std::string Error() const override { return "plain"; }
  // Returning true means the verb was handled. The bytes appended before returning false must not
  // survive, and the %q case checks that `junk` is absent.
  bool Format(std::string& out, char verb, bool plus) const override {
    if (verb == 's' || verb == 'v') {
      out.append("<rendered ");
      out.push_back(verb);
      if (plus) out.push_back('+');
      out.push_back('>');
      return true;
    }
    out.append("junk");
    return false;
  }
};

// Renders every verb as nothing but a fixed text, like an error whose
// renderer writes nothing for verbs it does not know.
class Silent final : public varnel::ErrorValue {
 public:
  std::string Error() const override { return "silent"; }
  // Returns true without writing anything for every verb except s and v, so `[%d]` prints `[]`.
  // For s and v it declines, and the formatter falls back to Error(), giving `silent`.
  bool Format(std::string&, char verb, bool) const override { return verb != 's' && verb != 'v'; }
};

}  // namespace fmttest

namespace varnel::format {
namespace {

using fmttest::Color;
using fmttest::Inner;
using fmttest::Node;
using fmttest::Outer;
using fmttest::Point;
using fmttest::Refuser;
using fmttest::WithHandles;

// One formatted result and the exact text it must equal.
struct Case {
  std::string got;
  std::string want;
};

// EXPECT rather than ASSERT lets every case report. The index counts from zero through the
// initializer list.
void ExpectAll(const std::vector<Case>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].got, cases[i].want) << "case #" << i;
  }
}

TEST(FormatTest, Texts) {
  const std::string s = "hi";
  const std::string_view sv = "hi";
  const char* cs = "hi";
  // A null char pointer counts as absent, not as empty text: %v gives `<nil>`, and other verbs
  // give a marker with no type name.
  const char* null_cs = nullptr;
  // In the hex cases, the space flag makes each byte its own group, and '#' then prefixes every
  // group (`0X68 0X69`); without the space flag, '#' prefixes once. Precision on %x counts input
  // bytes, so `%.1x` of hi keeps one byte, `68`. The '0' flag pads text with zeros unless '-' is
  // also given.
  ExpectAll({
      {Sprintf("%s", "hi"), "hi"},
      {Sprintf("%v", s), "hi"},
      {Sprintf("%s", sv), "hi"},
      {Sprintf("%s", cs), "hi"},
      {Sprintf("%q", "hi"), "\"hi\""},
      {Sprintf("%x", "hi"), "6869"},
      {Sprintf("%X", "hi"), "6869"},
      {Sprintf("% x", "hi"), "68 69"},
      {Sprintf("%#x", "hi"), "0x6869"},
      {Sprintf("%# X", "hi"), "0X68 0X69"},
      {Sprintf("%.1x", "hi"), "68"},
      {Sprintf("%6x|", ""), "      |"},
      {Sprintf("%5s|", "hi"), "   hi|"},
      {Sprintf("%-5s|", "hi"), "hi   |"},
      {Sprintf("%05s", "hi"), "000hi"},
      {Sprintf("%-05s|", "hi"), "hi   |"},
      {Sprintf("%.1s", "hi"), "h"},
      {Sprintf("%.2s", "h\xc3\xa9llo"), "h\xc3\xa9"},  // precision counts characters
      {Sprintf("%3s|", "\xc3\xa9"), "  \xc3\xa9|"},    // so does width
      {Sprintf("%q", "a\"b\\\n\t\x01\x7f"), R"("a\"b\\\n\t\x01\x7f")"},
      {Sprintf("%q", "\xc3\xa9"), "\"\xc3\xa9\""},
      {Sprintf("%+q", "\xc3\xa9\xf0\x9f\x98\x80"), R"("\u00e9\U0001f600")"},
      {Sprintf("%q", "\xff"), R"("\xff")"},
      {Sprintf("%q", "\xe2\x80\xa8"), R"("\u2028")"},
      {Sprintf("%#q", "ab"), "`ab`"},
      {Sprintf("%#q", "a`b"), "\"a`b\""},
      {Sprintf("%d", "x"), "%!d(string=x)"},
      {Sprintf("%t", s), "%!t(string=hi)"},
      {Sprintf("%s", ""), ""},
      {Sprintf("%v", null_cs), "<nil>"},
      {Sprintf("%s", null_cs), "%!s(<nil>)"},
      {Sprintf("%s", "a\0b"), "a"},  // a char array ends at its first NUL
  });
}

TEST(FormatTest, Integers) {
  // '0' padding goes after the sign, so -42 at width 5 is `-0042`. Precision sets the minimum
  // digit count: `%.3d` of 7 is `007`. Precision 0 with the value 0 prints no digits, leaving only
  // the width's spaces. Bad-verb markers name the type by width and signedness, such as uint8 for
  // a std::uint8_t.
  ExpectAll({
      {Sprintf("%d", 42), "42"},
      {Sprintf("%v", -42), "-42"},
      {Sprintf("%+v", 42), "42"},  // '+' with v asks for field names, not a sign
      {Sprintf("%x", 255), "ff"},
      {Sprintf("%X", 255), "FF"},
      {Sprintf("%#x", 255), "0xff"},
      {Sprintf("%x", -255), "-ff"},
      {Sprintf("%o", 8), "10"},
      {Sprintf("%#o", 8), "010"},
      {Sprintf("%b", 5), "101"},
      {Sprintf("%c", 65), "A"},
      {Sprintf("%c", 0x1F600), "\xf0\x9f\x98\x80"},
      {Sprintf("%q", 65), "'A'"},
      {Sprintf("%q", 10), R"('\n')"},
      {Sprintf("%U", 0x1F600), "U+1F600"},
      {Sprintf("%5d|", 42), "   42|"},
      {Sprintf("%-5d|", 42), "42   |"},
      {Sprintf("%05d", 42), "00042"},
      {Sprintf("%05d", -42), "-0042"},
      {Sprintf("%+d", 42), "+42"},
      {Sprintf("% d", 42), " 42"},
      {Sprintf("%.3d", 7), "007"},
      {Sprintf("%6.3d|", -7), "  -007|"},
      {Sprintf("%.0d|", 0), "|"},
      {Sprintf("%3.0d|", 0), "   |"},
      {Sprintf("%d", std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Sprintf("%d", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Sprintf("%x", std::numeric_limits<std::uint64_t>::max()), "ffffffffffffffff"},
      {Sprintf("%s", 5), "%!s(int=5)"},
      {Sprintf("%z", 5), "%!z(int=5)"},
      {Sprintf("%s", std::uint8_t{200}), "%!s(uint8=200)"},
      {Sprintf("%s", std::int8_t{-1}), "%!s(int8=-1)"},
      {Sprintf("%s", std::int16_t{1}), "%!s(int16=1)"},
      {Sprintf("%s", 5u), "%!s(uint=5)"},
      {Sprintf("%s", 5L), "%!s(int64=5)"},
      {Sprintf("%s", 5ULL), "%!s(uint64=5)"},
      {Sprintf("%v", fmttest::Level::kLow), "3"},
  });
}

TEST(FormatTest, CharsBoolsAndFloats) {
  const double nan = std::nan("");
  // NaN and the infinities print as NaN, +Inf and -Inf. The '0' flag pads infinities with spaces,
  // not zeros, as `%05v` shows.
  const double inf = std::numeric_limits<double>::infinity();
  // %v picks plain or exponent form by decimal exponent. From -4 to 5 it stays plain: 123456
  // (exponent 5) and 0.0001. Otherwise it switches: 1e6 and 1234567 (exponent 6) and 0.00001. It
  // writes the fewest digits that identify the value at its own width, so 0.1f gives 0.1, while
  // the double 0.1 + 0.2 needs 17 digits. The last case checks only the length: 301 integer digits
  // plus `.000` make 305, and the full text is shown only on a mismatch.
  ExpectAll({
      {Sprintf("%v%s%c", 'a', 'b', 'c'), "abc"},
      {Sprintf("%d %x %q", 'a', 'a', 'a'), "97 61 'a'"},
      {Sprintf("%t", 'a'), "%!t(char=a)"},
      {Sprintf("%v %t", true, false), "true false"},
      {Sprintf("%6v|%-6v|", true, false), "  true|false |"},
      {Sprintf("%d", true), "%!d(bool=true)"},
      {Sprintf("%v", 1.5), "1.5"},
      {Sprintf("%v", 0.0), "0"},
      {Sprintf("%v", -0.0), "-0"},
      {Sprintf("%v", 1e6), "1e+06"},
      {Sprintf("%v", 123456.0), "123456"},
      {Sprintf("%v", 0.0001), "0.0001"},
      {Sprintf("%v", 0.00001), "1e-05"},
      {Sprintf("%v", 1e100), "1e+100"},
      {Sprintf("%v", 0.1 + 0.2), "0.30000000000000004"},
      {Sprintf("%v", 0.1f), "0.1"},
      {Sprintf("%v", 1234567.0), "1.234567e+06"},
      {Sprintf("%.2f", 3.14159), "3.14"},
      {Sprintf("%f", 2.5), "2.500000"},
      {Sprintf("%e", 1234.5678), "1.234568e+03"},
      {Sprintf("%E", 1e6), "1.000000E+06"},
      {Sprintf("%g", 100000.0), "100000"},
      {Sprintf("%.3g", 1234.0), "1.23e+03"},
      {Sprintf("%G", 1e-7), "1E-07"},
      {Sprintf("%8.3f|", -3.14159), "  -3.142|"},
      {Sprintf("%08.3f", -3.14159), "-003.142"},
      {Sprintf("%08.3f", 3.14159), "0003.142"},
      {Sprintf("%+.1f", 2.0), "+2.0"},
      {Sprintf("% .1f", 2.0), " 2.0"},
      {Sprintf("%v %v %v", nan, inf, -inf), "NaN +Inf -Inf"},
      {Sprintf("%05v|", inf), " +Inf|"},
      {Sprintf("%d", 1.5), "%!d(float64=1.5)"},
      {Sprintf("%x", 1.5f), "%!x(float32=1.5)"},
      {Sprintf("%.3f", 1e300).size() == 305 ? "ok" : Sprintf("%.3f", 1e300), "ok"},
  });
}

TEST(FormatTest, Errors) {
  const Error plain = NewError("boom");
  // A default Error is null. %v prints `<nil>`, and every other verb gives a marker with no type
  // name.
  const Error null;
  const Error rendering = std::make_shared<fmttest::SelfRendering>();
  // A shared_ptr to the concrete subclass, and the object itself, print through its Format just as
  // the Error handle does.
  const std::shared_ptr<const fmttest::SelfRendering> derived = std::make_shared<fmttest::SelfRendering>();
  const Error silent = std::make_shared<fmttest::Silent>();
  // A self-rendering error ignores width. The %d marker shows the value as rendered under v,
  // `<rendered v>`.
  ExpectAll({
      {Sprintf("%v", plain), "boom"},
      {Sprintf("%s", plain), "boom"},
      {Sprintf("%+v", plain), "boom"},
      {Sprintf("%q", plain), "\"boom\""},
      {Sprintf("%x", plain), "626f6f6d"},
      {Sprintf("%6v|", plain), "  boom|"},
      {Sprintf("%d", plain), "%!d(error=boom)"},
      {Sprintf("%v", null), "<nil>"},
      {Sprintf("%s", null), "%!s(<nil>)"},
      {Sprintf("%d", null), "%!d(<nil>)"},
      {Sprintf("%v|%+v|%s", rendering, rendering, rendering), "<rendered v>|<rendered v+>|<rendered s>"},
      {Sprintf("%v", derived), "<rendered v>"},
      {Sprintf("%v", *derived), "<rendered v>"},
      {Sprintf("%9v|", rendering), "<rendered v>|"},  // a self-rendering error ignores the width
      {Sprintf("%q", rendering), "\"plain\""},        // declined: its Error() as a text, no junk left
      {Sprintf("%d", rendering), "%!d(error=<rendered v>)"},
      {Sprintf("[%d]", silent), "[]"},
      {Sprintf("%v", silent), "silent"},
  });
}

TEST(FormatTest, AbsentValues) {
  const std::shared_ptr<int> null_shared;
  const std::unique_ptr<Inner> null_unique;
  const int* null_raw = nullptr;
  const int seven = 7;
  const int* raw = &seven;
  const auto shared = std::make_shared<Inner>(Inner{"x", 2});
  const std::optional<int> none;
  const std::optional<int> some = 5;
  const std::optional<std::vector<std::string>> no_list;
  const std::optional<std::map<std::string, int>> no_map;
  const std::optional<std::string> no_text;
  // Null pointers of every kind print `<nil>` under %v. A non-null raw pointer is followed to its
  // value, and a shared_ptr to a record prints the record. An empty optional prints `<nil>` for a
  // scalar or text, but `[]` for a list and `map[]` for a map.
  ExpectAll({
      {Sprintf("%v", nullptr), "<nil>"},
      {Sprintf("%s", nullptr), "%!s(<nil>)"},
      {Sprintf("%v", null_shared), "<nil>"},
      {Sprintf("%v", null_unique), "<nil>"},
      {Sprintf("%v", null_raw), "<nil>"},
      {Sprintf("%d", null_shared), "%!d(*int=<nil>)"},
      {Sprintf("%d", raw), "7"},
      {Sprintf("%+v", shared), "{Name:x Count:2}"},
      {Sprintf("%v", none), "<nil>"},
      {Sprintf("%v", some), "5"},
      {Sprintf("%v", no_text), "<nil>"},
      {Sprintf("%v", no_list), "[]"},
      {Sprintf("%v", no_map), "map[]"},
  });
}

TEST(FormatTest, ListsAndMaps) {
  const std::vector<int> ints = {1, 2, 3};
  const std::vector<int> empty;
  const std::array<int, 2> arr = {10, 255};
  const std::vector<std::string> texts = {"a", "b"};
  const std::vector<std::uint8_t> bytes = {'h', 'i'};
  const std::map<std::string, int> ordered = {{"b", 2}, {"a", 1}};
  // The five entries are given out of key order, yet the expected text is sorted by key, so map
  // output does not depend on hash order.
  const std::unordered_map<std::string, int> unordered = {{"d", 4}, {"b", 2}, {"c", 3}, {"a", 1}, {"e", 5}};
  const std::map<int, Inner> records = {{2, {"y", 3}}, {1, {"x", 2}}};
  // The verb and width apply to each element: %x of {10, 255} gives `[a ff]`, and %s of ints gives
  // one marker per element. A byte vector prints as text under %s and %x but as a list of numbers
  // under %v.
  ExpectAll({
      {Sprintf("%v", ints), "[1 2 3]"},
      {Sprintf("%d", std::span<const int>(ints)), "[1 2 3]"},
      {Sprintf("%x", arr), "[a ff]"},
      {Sprintf("%3v", arr), "[ 10 255]"},
      {Sprintf("%v", empty), "[]"},
      {Sprintf("%q", texts), R"(["a" "b"])"},
      {Sprintf("%s", ints), "[%!s(int=1) %!s(int=2) %!s(int=3)]"},
      {Sprintf("%s|%x|%v", bytes, bytes, bytes), "hi|6869|[104 105]"},
      {Sprintf("%v", ordered), "map[a:1 b:2]"},
      {Sprintf("%v", unordered), "map[a:1 b:2 c:3 d:4 e:5]"},
      {Sprintf("%+v", records), "map[1:{Name:x Count:2} 2:{Name:y Count:3}]"},
      {Sprintf("%v", records), "map[1:{x 2} 2:{y 3}]"},
      {Sprintf("%T %T %T", ints, ordered, texts), "[]int map[string]int []string"},
  });
}

TEST(FormatTest, Records) {
  const Outer outer{{"x", 2}, {"a", "b"}, std::nullopt, "", true};
  WithHandles handles;
  handles.Err = NewError("boom");
  handles.Counts = {{"k", 1}};
  // %v prints members space-separated inside braces, and %+v labels each one with its name. Verb
  // and width reach each member, so `%3v` pads both x and 2, and %d turns the string member into a
  // marker.
  ExpectAll({
      {Sprintf("%v", outer), "{{x 2} [a b] []  true}"},
      {Sprintf("%+v", outer), "{In:{Name:x Count:2} Tags:[a b] Maybe:[] Empty: On:true}"},
      {Sprintf("%d", Inner{"x", 2}), "{%!d(string=x) 2}"},
      {Sprintf("%3v", Inner{"x", 2}), "{  x   2}"},
      {Sprintf("%v", handles), "{boom <nil> map[k:1]}"},
      {Sprintf("%+v", handles), "{Err:boom Ptr:<nil> Counts:map[k:1]}"},
      {Sprintf("%v", std::vector<Inner>{{"a", 1}, {"b", 2}}), "[{a 1} {b 2}]"},
      {Sprintf("%T", outer), "fmttest::Outer"},
  });
}

TEST(FormatTest, CustomTypes) {
  // Bad-verb markers name a custom type by its qualified C++ name. A throwing String() replaces
  // only its own directive.
  ExpectAll({
      {Sprintf("%v", Color{}), "red"},
      {Sprintf("%5s|", Color{}), "  red|"},
      {Sprintf("%d", Color{}), "%!d(fmttest::Color=red)"},
      {Sprintf("%v", Point{1, 2}), "(1,2)"},
      {Sprintf("%d", Point{1, 2}), "%!d(fmttest::Point=(1,2))"},
      {Sprintf("%v", std::vector<Point>{{1, 2}}), "[(1,2)]"},
      {Sprintf("%v", Refuser{}), "%!v(fmttest::Refuser=?)"},
      {Sprintf("a %v b %d", fmttest::Throwing{}, 5), "a %!v(PANIC) b 5"},
      {Sprintf("%d", fmttest::Throwing{}), "%!d(PANIC)"},
  });
}

TEST(FormatTest, Markers) {
  // '*' takes the width or precision from the next argument. A negative width left-justifies. A
  // non-integer or too-large width writes BADWIDTH and the value is then formatted without a
  // width. A too-large width written in the format itself ends the directive as NOVERB, which
  // leaves the 5 unused and reported as EXTRA. '!' counts as a verb, `%%` is a literal percent
  // even with a width, and a lone trailing '%' or unfinished flags give NOVERB.
  ExpectAll({
      {Sprintf("%d"), "%!d(MISSING)"},
      {Sprintf("%+v"), "%!v(MISSING)"},
      {Sprintf("%s %s", "a"), "a %!s(MISSING)"},
      {Sprintf("x", 1, "s"), "x%!(EXTRA int=1, string=s)"},
      {Sprintf("x", Error()), "x%!(EXTRA <nil>)"},
      {Sprintf("x", std::vector<int>{1, 2}), "x%!(EXTRA []int=[1 2])"},
      {Sprintf("x", Inner{"a", 1}), "x%!(EXTRA fmttest::Inner={a 1})"},
      {Sprintf("%"), "%!(NOVERB)"},
      {Sprintf("%%"), "%"},
      {Sprintf("%5%"), "%"},
      {Sprintf("%%%"), "%%!(NOVERB)"},
      {Sprintf("%!"), "%!!(MISSING)"},
      {Sprintf("%!", 5), "%!!(int=5)"},
      {Sprintf("%+"), "%!(NOVERB)"},
      {Sprintf("%-"), "%!(NOVERB)"},
      {Sprintf("%5"), "%!(NOVERB)"},
      {Sprintf("%."), "%!.(MISSING)"},
      {Sprintf("%.5"), "%!(NOVERB)"},
      {Sprintf("%s%", "a"), "a%!(NOVERB)"},
      {Sprintf("%\xc3\xa9", 1), "%!\xc3\xa9(int=1)"},
      {Sprintf("%\xff", 1), "%!\xef\xbf\xbd(int=1)"},
      {Sprintf("%T %T", 5, Error()), "int <nil>"},
      {Sprintf("%99999999d", 5), "%!(NOVERB)%!(EXTRA int=5)"},
      {Sprintf("%*d|", 5, 42), "   42|"},
      {Sprintf("%-*d|", 5, 42), "42   |"},
      {Sprintf("%*d|", -5, 42), "42   |"},
      {Sprintf("%*d", "x", 42), "%!(BADWIDTH)42"},
      {Sprintf("%*d", 2000000, 42), "%!(BADWIDTH)42"},
      {Sprintf("%.*f", 2, 3.14159), "3.14"},
      {Sprintf("%.*d", -1, 5), "%!(BADPREC)5"},
      {Sprintf("%*d"), "%!(BADWIDTH)%!d(MISSING)"},
  });
}

TEST(FormatTest, PathTemplates) {
  const char* tmpl = "/home/%s/.config/%s/x.log";
  // Each %s takes the next argument in order. A missing one becomes a marker in place, and the
  // rest of the template is kept. Extra arguments are listed after the text.
  ExpectAll({
      {Sprintf(tmpl), "/home/%!s(MISSING)/.config/%!s(MISSING)/x.log"},
      {Sprintf(tmpl, "ab"), "/home/ab/.config/%!s(MISSING)/x.log"},
      {Sprintf(tmpl, "a", "b"), "/home/a/.config/b/x.log"},
      {Sprintf(tmpl, "a", "b", "c"), "/home/a/.config/b/x.log%!(EXTRA string=c)"},
      {Sprintf("no placeholders"), "no placeholders"},
      {Sprintf(""), ""},
  });
}

TEST(FormatTest, AppendAddsToExistingText) {
  std::string out = "head ";
  const int seven = 7;
  const std::string x = "x";
  const std::array<Arg, 2> args = {MakeArg(seven), MakeArg(x)};
  // Append writes after the text already in out instead of replacing it.
  Append(out, "%d-%s", args);
  EXPECT_EQ(out, "head 7-x");
  // An empty argument span behaves like a call with no arguments.
  EXPECT_EQ(Vsprintf("%v", std::span<const Arg>()), "%!v(MISSING)");
}

TEST(FormatTest, PointerCycleIsCutShort) {
  auto node = std::make_shared<Node>();
  node->V = 1;
  node->Next = node;  // a cycle
  // The formatter follows Next into the same node again, so without a cut the output would
  // recurse; the test expects a `...` within 1000 characters.
  const std::string text = Sprintf("%v", node);
  // Breaks the self-reference so the shared_ptr count can reach zero and the node is freed when
  // the test ends.
  node->Next.reset();
  // The first two levels are printed in full before the cut.
  EXPECT_EQ(text.substr(0, 6), "{1 {1 ");
  EXPECT_NE(text.find("..."), std::string::npos);
  EXPECT_LT(text.size(), 1000u);
}

}  // namespace
}  // namespace varnel::format
