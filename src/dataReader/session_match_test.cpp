#include "src/dataReader/session_match.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "src/dataReader/session_match_oracle.h"

namespace varnel::dataReader {
namespace {

const std::string kBad = "\xFF";
const std::string kFFFD = "\xEF\xBF\xBD";

std::optional<std::string> FindIn(const SessionPattern& p, const std::string& content, size_t window) {
  const SessionPattern::FindResult r = p.Find(content, window);
  EXPECT_EQ(r.err, nullptr);
  return r.match;
}

TEST(SessionPatternTest, FindsTheLeftmostFirstMatchOverTheWholeContent) {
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
      {"s=\\d$", "s=1\n", std::nullopt},  // $ is the end of the content only...
      {"(?m)s=\\d$", "s=1\n", "s=1"},     // ...or of a line with (?m)
      {"s=\\d\\z", "s=1\ns=2", "s=2"},
      // Bad bytes count as one U+FFFD each, also in the match.
      {"s=\\w+", kBad + "s=abc" + kBad, "s=abc"},
      {"s=.+", "s=a" + kBad + "b", "s=a" + kFFFD + "b"},
      {"s=[^&]*", "s=a" + kBad + "\n" + kBad + "b&c", "s=a" + kFFFD + "\n" + kFFFD + "b"},
      {"s=\\x{FFFD}+", "s=\xC3\x28", "s=" + kFFFD},
      {"s=\\x{FFFD}x", "s=\xE2\x82x", std::nullopt},                   // "\xE2\x82" is two bad bytes...
      {"s=\\x{FFFD}{2}x", "s=\xE2\x82x", "s=" + kFFFD + kFFFD + "x"},  // ...matched as two
      {"s=[^a]", "s=" + kBad, "s=" + kFFFD},
      {"s=\\C", "s=" + kBad, "s=\xEF"},         // one byte of the U+FFFD
      {"\\x{FFFD}", "ok \xEF\xBF\xBD", kFFFD},  // a real U+FFFD is found as well
      {"é+",
       "\xC3"
       "é"
       "\xC3\xA9"
       "\xA9",
       "éé"},
      {"s=\\w+", kBad + " s=ab", "s=ab"},
      {"(?m)^s=.", "x\ns=" + kBad, "s=" + kFFFD},
      {"(?m)^s=.", "xs=" + kBad + "\ns=y", "s=y"},
      {"[a-z]=[0-9]{2}", "A=12 =34 b=5 c=67", "c=67"},
      // Shapes the class-sequence matcher takes.
      {"s=[0-9a-f-]{36}", "s=7b1e4c9a-52d3-4f0e-9a61-0c8d2e5f3a1 s=7b1e4c9a-52d3-4f0e-9a61-0c8d2e5f3a17x",
       "s=7b1e4c9a-52d3-4f0e-9a61-0c8d2e5f3a17"},
      {"aab", "aaab", "aab"},  // a partial match that restarts inside itself
      {"s=[\\w-]+", "s= s=a-b_c&d", "s=a-b_c"},
      {"s=\\d{2,3}", "s=1 s=12345", "s=123"},
      {"s=\\d*", "s=x", "s="},
      {"s=\\d?", "s=12", "s=1"},
      {"id\\s\\d{2,}", "id\\t1 id\t12345", "id\t12345"},
      {"\\(s=\\d\\)", "(s=1 (s=2)", "(s=2)"},
      {"s=[a-]{2}", "s=a- s=b", "s=a-"},
      {"s=\\w+", "s=ab" + kBad + "cd", "s=ab"},  // a bad byte ends an ASCII run
      {"s=\\w+", "s=" + kBad + "cd s=e", "s=e"},
      {"\\d{3}", "12é345", "345"},
      {"s=(\\w{2})(?:-(\\d))", "s=ab- s=cd-1", "s=cd-1"},
  };
  for (const Case& c : cases) {
    for (SessionPattern::Engine engine : {SessionPattern::Engine::kAuto, SessionPattern::Engine::kRe2}) {
      SessionPattern p(c.pattern, engine);
      ASSERT_TRUE(p.ok()) << c.pattern << ": " << p.error();
      for (size_t window : {size_t{1}, SessionPattern::kDefaultWindow}) {
        EXPECT_EQ(FindIn(p, c.content, window), c.want)
            << c.pattern << " in " << testing::PrintToString(c.content) << ", window " << window << ", class sequence "
            << p.uses_class_sequence();
      }
    }
    EXPECT_EQ(WholeContentSearch(c.pattern).Find(c.content), c.want) << c.pattern;
  }
}

// The class-sequence matcher serves only patterns whose reading it is sure
// of, and RE2 compiles each of them too; everything else goes to RE2, which
// also reports the errors.
TEST(SessionPatternTest, TakesTheClassSequenceOnlyForThePlainestPatterns) {
  const char* plain[] = {
      "s=[0-9a-f-]{36}",
      "s=",
      "a",
      "\\d",
      "s=\\w+",
      "[-a]",
      "[\\w-]{4}",
      "[A-Z0-9_.:/=@+,;#&!~% ]",
      "\\.\\+\\*\\?\\(\\)\\|\\[\\]\\{\\}\\^\\$\\-\\\\",
      "s=\\d{0,3}",
      "s=x{0,1000}",
      "s=\\d{5,}",
      "s=\\s?",
      "a{64}",
      "a{63}b+",
      "s=([0-9a-f-]{36})",
      "(?:s)=(\\w+)",
      "((a)b)c",
      "a()",
  };
  const char* for_re2[] = {
      // Other syntax.
      "(?i)s=",
      "a|b",
      "^s=",
      "s=$",
      "s=.",
      "\\bs",
      "s=[^&]+",
      "[[:alpha:]]",
      "\\x41",
      "\\n",
      "\\pN",
      "\\D",
      "\\C",
      "é",
      "[é]",
      "\\_",
      // Repetitions it does not read.
      "s=\\d+?",
      "a**",
      "a{2}{3}",
      "a{01}",
      "a{,3}",
      "a{3",
      "a{2,1}",
      "a{1001}",
      "x{1000}",
      "a{0}",
      "a?b",
      "a+b",
      "x*",
      "a{65}",
      "a{64}b",
      // Groups it does not read.
      "(a)+",
      "(a){2}",
      "(?i:a)",
      "(?P<id>a)",
      "(a|b)",
      "(a",
      "a)",
      "((((((((((a))))))))))",
      "(a+)b",
      // Classes it does not read.
      "[]a]",
      "[z-a]",
      "[a-Z]",
      "[a-\\d]",
      "[a-f-0]",
      "[--z]",
      "[a",
      "[a^]",
      "[\\-]",
  };
  for (const char* pattern : plain) {
    SessionPattern p(pattern);
    EXPECT_TRUE(p.uses_class_sequence()) << pattern;
    EXPECT_TRUE(p.ok()) << pattern;
    EXPECT_TRUE(WholeContentSearch(pattern).ok()) << pattern;
  }
  for (const char* pattern : for_re2) {
    SessionPattern p(pattern);
    EXPECT_FALSE(p.uses_class_sequence()) << pattern;
    EXPECT_EQ(p.ok(), WholeContentSearch(pattern).ok()) << pattern;
  }
}

// The same pieces at every offset in fillers of several kinds, searched with
// the smallest windows, so that each window edge falls on every byte of them;
// the result must always be the whole-content search's.
TEST(SessionPatternTest, AgreesWithTheWholeContentSearchAtEveryWindowEdge) {
  // `other` follows `piece` in a second content: it matches too, but gives
  // another text, so a missed first match shows.
  struct Case {
    const char* name;
    std::string pattern, piece, other;
  } cases[] = {
      {"a match straddling an edge", "s=[0-9a-f]{8}", "s=0123abcd&", "s=89ef4567"},
      {"an invalid byte at an edge", "s=.{4}", "s=ab" + kBad + "cd", "s=wxyz"},
      {"invalid bytes counted as U+FFFD", "s=\\x{FFFD}{2}\\w", "s=\xE2\x82x", "s=" + kBad + kBad + "y"},
      {"a multi-byte character split by an edge", "s=.{3}", "s=é€\xF0\x9F\x98\x80", "s=abc"},
      {"$ before a final line feed", "s=\\w{2}$", "s=ab\n", "s=cd"},
      {"(?m)$ before a final line feed", "(?m)s=\\w{2}$", "s=ab\n", "s=cd\n"},
      {"\\z", "\\w{2}\\z", "s=ab", "cd"},
      {"an empty match", "(?m)^$", "x\n\ny", "\n"},
      {"an empty match at a boundary", "\\b", "  ab", "cd"},
      {"an earlier rival that ends later", "a.{0,20}z|b", "a b" + std::string(15, '.') + "z", "b"},
      {"the first alternative, not the longest", "s=\\d|s=\\d{5}", "s=12345", "s=6"},
      {"no literal prefix", "[a-z]=[0-9a-f-]{12}", "==x=0123456789ab", "y=cdef01234567"},
      {"a greedy run across bad bytes", "s=[^&]*", "s=a" + kBad + "b\n" + kBad + "&", "s=c"},
      {"no match", "s=\\d{3}", "s=12&", "s=345"},
  };
  const struct {
    const char* name;
    std::string unit;
  } fillers[] = {{"ascii", "x"},    {"lines", "ab\n"},     {"bad bytes", kBad + "y"},
                 {"two-byte", "é"}, {"equal signs", "a="}, {"prefixes that do not match", "s=\n"}};
  for (const Case& c : cases) {
    SessionPattern p(c.pattern, SessionPattern::Engine::kRe2);  // the class-sequence matcher has no windows
    const WholeContentSearch whole(c.pattern);
    ASSERT_TRUE(p.ok()) << c.pattern;
    // The first windows are 2 * max_match_bytes + 16 bytes long; sweep past
    // three of them.
    const size_t span = p.max_match_bytes() != 0 ? 6 * p.max_match_bytes() + 64 : 64;
    for (const auto& filler : fillers) {
      // The first content on which the two searches disagree, if any.
      auto disagreement = [&]() -> std::string {
        std::string before;
        for (size_t k = 0; before.size() < span; ++k, before += filler.unit) {
          for (const std::string& content : {before + c.piece, before + c.piece + filler.unit + c.other}) {
            const std::optional<std::string> want = whole.Find(content);
            const std::optional<std::string> got = FindIn(p, content, 1);
            if (got != want) {
              return std::to_string(k) + " fillers: got " + testing::PrintToString(got) + ", want " +
                     testing::PrintToString(want);
            }
          }
        }
        return "";
      };
      EXPECT_EQ(disagreement(), "") << c.name << ", filler " << filler.name;
    }
  }
}

TEST(SessionPatternTest, PlansItsSearchFromThePattern) {
  struct Case {
    std::string pattern, prefix;
    bool bounded;
    char byte;
  } cases[] = {
      {"s=[0-9a-f-]{36}", "s=", true, 0},
      {"session=(\\w+)", "session=", false, 0},
      {"^s=x", "s=x", true, 0},
      {"abc|abd", "ab", true, 0},
      {"[a-z]=[0-9a-f-]{36}", "", true, '='},  // no prefix: a byte every match holds
      {"a=1|b=2", "", true, '='},
      {"ab|cd", "", true, 0},        // no byte common to both
      {"a|\\Bs=x", "", true, 0},     // word boundaries depend on the byte before
      {"x\\\\b", "", true, '\\'},    // even a "\b" that is only text turns the prefix off
      {"(?i)s=", "", true, '='},     // case folding: no prefix, but '=' has no case
      {"[à-ä]", "", true, 0},        // a partial character is dropped
      {"\\x{FFFD}ab", "", true, 0},  // U+FFFD would not be found where a bad byte stands
      {"s=[^&]*", "s=", false, 0},
      {".*s=", "", false, 0},
      {"x+", "x", false, 0},
      {"x{2,}", "xx", false, 0},
      {"x{2,9}", "xx", true, 0},
      {"\\*", "*", false, 0},  // read from the text alone: taken as unbounded
      {"x?", "", true, 0},
  };
  for (const Case& c : cases) {
    SessionPattern p(c.pattern);
    ASSERT_TRUE(p.ok()) << c.pattern;
    EXPECT_EQ(p.required_prefix(), c.prefix) << c.pattern;
    EXPECT_EQ(p.max_match_bytes() != 0, c.bounded) << c.pattern;
    EXPECT_EQ(p.required_byte(), c.byte) << c.pattern;
  }
}

// A content of 64 MiB of which only the first MiB may be read: the rest is
// mapped without access, so any read of it kills the test. A bounded pattern
// whose answer lies near the start never needs it, whatever the bytes are.
TEST(SessionPatternTest, ReadsOnlyTheBytesNearTheAnswer) {
  const size_t total = 64 << 20, readable = 1 << 20;
  void* map = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_EQ(mprotect(map, readable, PROT_READ | PROT_WRITE), 0);
  char* base = static_cast<char*>(map);
  const std::string sid = "s=7b1e4c9a-52d3-4f0e-9a61-0c8d2e5f3a17";
  struct Case {
    const char* name;
    std::string pattern, head;
    std::string want;
  } cases[] = {
      {"match at the start", "s=[0-9a-f-]{36}", "log " + sid, sid},
      {"bad bytes, match at the start", "s=[0-9a-f-]{36}", kBad + "\xC3(" + sid + kBad, sid},
      {"no literal prefix", "[a-z]=[0-9a-f-]{36}", "x " + sid, sid},
      {"a bad byte in the match", "s=.{3}", "s=a" + kBad + "b", "s=a" + kFFFD + "b"},
  };
  for (const Case& c : cases) {
    std::memset(base, 'x', readable);
    for (size_t i = 4096; i < readable; i += 4096) base[i] = '\xFF';  // more bad bytes after the answer
    std::memcpy(base, c.head.data(), c.head.size());
    for (SessionPattern::Engine engine : {SessionPattern::Engine::kAuto, SessionPattern::Engine::kRe2}) {
      SessionPattern p(c.pattern, engine);
      ASSERT_TRUE(p.ok());
      const SessionPattern::FindResult r = p.Find(std::string_view(base, total));
      EXPECT_EQ(r.err, nullptr);
      EXPECT_EQ(r.match, c.want) << c.name << ", class sequence " << p.uses_class_sequence();
    }
  }
  munmap(map, total);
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
