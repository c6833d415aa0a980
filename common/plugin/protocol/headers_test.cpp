/*
 * Tests that Headers lookups never add entries, that setters replace the whole list, and that keys
 * differing only in letter case stay separate.
 */
#include "common/plugin/protocol/headers.h"

#include <gtest/gtest.h>

namespace varnel::protocol {
namespace {

TEST(HeadersTest, GetOnMissingOrEmptyKeyYieldsNothing) {
  Headers h;
  h["Empty"] = {};
  EXPECT_EQ(h.GetKeyValue("Missing"), "");
  EXPECT_EQ(h.GetKeyValue("Empty"), "");
  EXPECT_TRUE(h.GetKeyValues("Missing").empty());
  // A count of 0 after the lookups shows they used find and not operator[].
  EXPECT_EQ(h.count("Missing"), 0u);  // lookups never add entries
}

TEST(HeadersTest, SetReplacesWholeListAndKeepsKeyBytes) {
  Headers h;
  h.SetKeyValues("X-Multi", {"a", "b", "c"});
  EXPECT_EQ(h.GetKeyValue("X-Multi"), "a");
  EXPECT_EQ(h.GetKeyValues("X-Multi"), (std::vector<std::string>{"a", "b", "c"}));

  h.SetKeyValue("X-Multi", "z");
  EXPECT_EQ(h.GetKeyValues("X-Multi"), (std::vector<std::string>{"z"}));

  // Keys differing only in letter case are distinct; none is rewritten.
  h.SetKeyValue("content-type", "lower");
  h.SetKeyValue("Content-Type", "upper");
  EXPECT_EQ(h.GetKeyValue("content-type"), "lower");
  EXPECT_EQ(h.GetKeyValue("Content-Type"), "upper");
  EXPECT_EQ(h.GetKeyValue("CONTENT-TYPE"), "");
  // Three keys: X-Multi and the two content-type spellings. The CONTENT-TYPE lookup added none.
  EXPECT_EQ(h.size(), 3u);
}

}  // namespace
}  // namespace varnel::protocol
