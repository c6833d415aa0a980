#include "src/dataReader/session_match.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace varnel::dataReader {
namespace {

std::optional<std::string> FindIn(const SessionPattern& p, const std::string& content) {
  const SessionPattern::FindResult r = p.Find(content);
  EXPECT_EQ(r.err, nullptr);
  if (!r.match) return std::nullopt;
  // The match is a view into the content itself.
  EXPECT_GE(r.match->data(), content.data());
  EXPECT_LE(r.match->data() + r.match->size(), content.data() + content.size());
  return std::string(*r.match);
}

TEST(SessionPatternTest, FindsTheLeftmostFirstMatch) {
  const std::string kBad = "\xFF";
  struct Case {
    std::string pattern, content;
    std::optional<std::string> want;
  } cases[] = {
      {"s=\\w+", "a=1 s=abc s=def", "s=abc"},
      {"s=\\w+", "no session here", std::nullopt},
      {"s=\\w+", "", std::nullopt},
      {"a|ab", "xab", "a"},  // the first alternative wins, not the longest
      {"ab|a", "xab", "ab"},
      {"s=.*", "s=1\ns=2", "s=1"},  // one subject, '.' stops at a line feed
      {"(?s)s=.*", "s=1\ns=2", "s=1\ns=2"},
      {"(?m)^s=\\d", "xs=1\ns=2", "s=2"},
      {"^s=\\d", "xs=1\ns=2", std::nullopt},
      {"\\bs=\\d", "as=1 s=2", "s=2"},
      {"a|\\Bs=x", "bs=x", "s=x"},  // a boundary that depends on the byte before
      {"x*", "abc", ""},
      // Bad bytes count as one U+FFFD each and stay as they were in the match.
      {"s=\\w+", kBad + "s=abc" + kBad, "s=abc"},
      {"s=.+", "s=a" + kBad + "b", "s=a" + kBad + "b"},
      {"s=\\x{FFFD}+", "s=\xC3\x28", "s=\xC3"},
      {"s=\\x{FFFD}x", "s=\xE2\x82x", std::nullopt},  // "\xE2\x82" is two bad bytes...
      {"s=\\x{FFFD}{2}x", "s=\xE2\x82x", "s=\xE2\x82x"},  // ...matched as two
      {"s=[^a]", "s=" + kBad, "s=" + kBad},
      {"s=\\C", "s=" + kBad, "s=" + kBad},  // a byte of U+FFFD still maps to the whole bad byte
      {"\\x{FFFD}", "ok \xEF\xBF\xBD", "\xEF\xBF\xBD"},  // a real U+FFFD stays three bytes
      {"é+", "\xC3" "é" "\xC3\xA9" "\xA9", "éé"},
      // Only the part from the first place a match may begin is widened; the
      // byte before it still counts for ^.
      {"s=\\w+", kBad + " s=ab", "s=ab"},
      {"(?m)^s=.", "x\ns=" + kBad, "s=" + kBad},
      {"(?m)^s=.", "xs=" + kBad + "\ns=y", "s=y"},
      {"s=\\w+", std::string(100, 'x') + kBad + std::string(100, 'y') + " s=zz" + kBad, "s=zz"},
  };
  for (const Case& c : cases) {
    SessionPattern p(c.pattern);
    ASSERT_TRUE(p.ok()) << c.pattern << ": " << p.error();
    EXPECT_EQ(FindIn(p, c.content), c.want) << c.pattern << " in " << testing::PrintToString(c.content);
    const SessionPattern::FindResult plain = p.FindWithoutPrefilter(c.content);
    EXPECT_EQ(plain.match ? std::optional<std::string>(*plain.match) : std::nullopt, c.want) << c.pattern;
  }
}

TEST(SessionPatternTest, SkipsAheadOnlyWithALiteralEveryMatchStartsWith) {
  struct Case {
    std::string pattern, prefix;
  } cases[] = {
      {"s=[0-9a-f]{32}", "s="},
      {"session=(\\w+)", "session="},
      {"^s=x", "s=x"},
      {"abc|abd", "ab"},
      {"a|\\Bs=x", ""},     // word boundaries depend on the byte before
      {"x\\\\b", ""},       // even a "\b" that is only text turns it off
      {"(?i)s=", ""},       // case folding
      {"[à-ä]", ""},        // a partial character is dropped
      {"\\x{FFFD}ab", ""},  // U+FFFD would not be found where a bad byte stands
      {".*s=", ""},
      {"x*", ""},
  };
  for (const Case& c : cases) {
    SessionPattern p(c.pattern);
    ASSERT_TRUE(p.ok()) << c.pattern;
    EXPECT_EQ(p.required_prefix(), c.prefix) << c.pattern;
  }
}

TEST(SessionPatternTest, ReportsTheEnginesDescriptionOfAnInvalidPattern) {
  SessionPattern p("s=(\\w+");
  EXPECT_FALSE(p.ok());
  EXPECT_NE(p.error().find("missing )"), std::string::npos) << p.error();
  EXPECT_FALSE(SessionPattern("\xFF").ok());  // a pattern must be UTF-8
  EXPECT_EQ(SessionPattern("ok").error(), "");
}

}  // namespace
}  // namespace varnel::dataReader
