#include "common/utf8/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace varnel::utf8 {
namespace {

TEST(Utf8Test, DecodesWellFormedAndBadSequences) {
  struct Case {
    std::string in;
    char32_t rune;
    size_t size;
  } cases[] = {
      {"a", 'a', 1},
      {"\xC2\xA0", 0xA0, 2},
      {"\xE2\x80\xA8", 0x2028, 3},
      {"\xEF\xBF\xBD", kReplacement, 3},  // a real U+FFFD is well-formed
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      // One U+FFFD per bad byte, never one for a whole broken run.
      {"\xC0\xAF", kReplacement, 1},          // overlong
      {"\xE0\x80\xAF", kReplacement, 1},      // overlong
      {"\xED\xA0\x80", kReplacement, 1},      // surrogate
      {"\xF4\x90\x80\x80", kReplacement, 1},  // above U+10FFFF
      {"\xF5\x80\x80\x80", kReplacement, 1},
      {"\xE2\x82", kReplacement, 1},  // truncated
      {"\x80", kReplacement, 1},      // lone continuation
      {"\xFF", kReplacement, 1},
      {"", kReplacement, 0},
  };
  for (const Case& c : cases) {
    const Decoded d = Decode(c.in);
    EXPECT_EQ(d.rune, c.rune) << testing::PrintToString(c.in);
    EXPECT_EQ(d.size, c.size) << testing::PrintToString(c.in);
    if (!c.in.empty()) {
      EXPECT_EQ(SequenceLength(c.in), d.rune == kReplacement && d.size == 1 ? 0 : d.size)
          << testing::PrintToString(c.in);
    }
  }
}

TEST(Utf8Test, AppendEncodesScalarValuesAndReplacesTheRest) {
  for (char32_t r : {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xD7FF},
                     char32_t{0xE000}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string out = "x";
    Append(out, r);
    const Decoded d = Decode(std::string_view(out).substr(1));
    EXPECT_EQ(d.rune, r) << uint32_t(r);
    EXPECT_EQ(d.size, out.size() - 1) << uint32_t(r);
  }
  for (char32_t r : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    std::string out;
    Append(out, r);
    EXPECT_EQ(out, kReplacementBytes) << uint32_t(r);
  }
}

TEST(Utf8Test, FirstInvalidFindsTheFirstBadByteAnywhere) {
  EXPECT_EQ(FirstInvalid(""), 0u);
  EXPECT_EQ(FirstInvalid("plain"), 5u);
  // Positions on both sides of the 64-byte fast path, after multi-byte text,
  // and a sequence cut short by the end.
  for (size_t at : {0, 1, 63, 64, 65, 127, 128, 200}) {
    std::string s(at, 'x');
    s += "\xE2\x82";  // truncated: its first byte is the bad one
    s += std::string(70, 'y');
    EXPECT_EQ(FirstInvalid(s), at) << at;
    EXPECT_FALSE(Valid(s)) << at;
    std::string valid(at, 'x');
    valid += "h\xC3\xA9llo \xE2\x80\xA8 \xF0\x9F\x98\x80";
    EXPECT_EQ(FirstInvalid(valid), valid.size()) << at;
    EXPECT_TRUE(Valid(valid)) << at;
    EXPECT_EQ(FirstInvalid(valid + "\xC3"), valid.size()) << at;
  }
}

TEST(Utf8Test, AppendSanitizedReplacesEachBadByte) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"h\xC3\xA9llo \xEF\xBF\xBD", "h\xC3\xA9llo \xEF\xBF\xBD"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"a\xC3", "a\xEF\xBF\xBD"},
      {"\xE2\x82z", "\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF\xC3\xA9\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD"},
      {std::string(100, 'a') + "\x80" + std::string(100, 'b'),
       std::string(100, 'a') + "\xEF\xBF\xBD" + std::string(100, 'b')},
  };
  for (const Case& c : cases) {
    std::string out = "<";
    AppendSanitized(out, c.in);
    EXPECT_EQ(out, "<" + c.out) << testing::PrintToString(c.in);
  }
}

TEST(Utf8Test, TrimSpaceAndIsBlankKnowUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F", ""},
      {"  ab c \n", "ab c"},
      {"\xC2\x85\xC2\xA0x\xE2\x80\x80\xE3\x80\x80", "x"},  // U+0085 U+00A0 | U+2000 U+3000
      {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},                  // U+2028, U+2029
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},                  // zero width space is not white space
      {"\x1Cx", "\x1Cx"},                                  // nor are the separator controls
      {" \xA0x ", "\xA0x"},                                // a bad byte stops the trimming
      {" x\xE2\x80", "x\xE2\x80"},
      {" \xE2\x80", "\xE2\x80"},  // a space's first bytes alone are bad bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimSpace(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(IsBlank(c.in), c.out.empty()) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace varnel::utf8
