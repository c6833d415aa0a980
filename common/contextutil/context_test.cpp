/*
 * Tests two behaviours of Context. Values are found by both the type and the value of their key,
 * and a newer value hides an older one without changing the parent. The tests also check how
 * getResourceFromContext fills a Resource from the record that WithContextData stores, falling
 * back to the given correlation ID.
 */
#include "common/contextutil/context.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace varnel::contextutil {
namespace {

// Puts the nine Resource fields in one vector, so that two resources compare field by field with a
// single EXPECT_EQ.
std::vector<std::string> fields(const Resource& r) {
  return {r.ClientID,  r.PartnerID, r.CorrelationID, r.RequestID, r.UserID,
          r.CompanyID, r.SiteID,    r.AgentID,       r.EndpointID};
}

TEST(ContextTest, ValuesAreFoundByKeyTypeAndValue) {
  enum class otherKey : int32_t {};
  const Context base;
  const Context a = base.WithValue(correlationIDType{0}, std::string("first"));
  const Context b = a.WithValue(otherKey{0}, 7).WithValue(correlationIDType{1}, 8);
  const Context c = b.WithValue(correlationIDType{0}, std::string("second"));

  EXPECT_EQ(base.Value(correlationIDType{0}), nullptr);
  // Same numeric key, different key type: no match.
  EXPECT_EQ(std::any_cast<int>(*b.Value(otherKey{0})), 7);
  EXPECT_EQ(a.Value(int32_t{0}), nullptr);
  EXPECT_EQ(std::any_cast<std::string>(*b.Value(correlationIDType{0})), "first");
  // A newer value hides the older one; the parent is unchanged.
  EXPECT_EQ(std::any_cast<std::string>(*c.Value(correlationIDType{0})), "second");
  EXPECT_EQ(std::any_cast<std::string>(*a.Value(correlationIDType{0})), "first");
}

TEST(ContextTest, ResourceFilling) {
  // Each string names the Resource field it should land in; the eighth, "X", is the TransactionID,
  // which comes back as CorrelationID.
  contextData full{"partner", "user", "company", "site", "endpoint", "agent", "client", "X", "request"};
  contextData noTransaction = full;
  noTransaction.TransactionID.clear();

  const Context empty;
  const Context withFull = WithContextData(empty, full);
  const Context withNoTransaction = WithContextData(empty, noTransaction);
  // A value of another type under the key counts as absent.
  const Context wrongType = empty.WithValue(correlationIDType{0}, std::string("not a record"));

  // With a null context only CorrelationID is set, to the fallback "T"; every other field keeps
  // its default, as expectNone spells out.
  const Resource none = getResourceFromContext(nullptr, "T");
  EXPECT_EQ(none.CorrelationID, "T");
  Resource expectNone;
  expectNone.CorrelationID = "T";
  EXPECT_EQ(fields(none), fields(expectNone));

  const Resource r = getResourceFromContext(&withFull, "T");
  EXPECT_EQ(r.ClientID, "client");
  EXPECT_EQ(r.PartnerID, "partner");
  EXPECT_EQ(r.CorrelationID, "X");
  EXPECT_EQ(r.RequestID, "request");
  EXPECT_EQ(r.UserID, "user");
  EXPECT_EQ(r.CompanyID, "company");
  EXPECT_EQ(r.SiteID, "site");
  EXPECT_EQ(r.AgentID, "agent");
  EXPECT_EQ(r.EndpointID, "endpoint");

  // An empty TransactionID makes CorrelationID fall back to "T", while the other fields still come
  // from the stored record.
  EXPECT_EQ(getResourceFromContext(&withNoTransaction, "T").CorrelationID, "T");
  EXPECT_EQ(getResourceFromContext(&withNoTransaction, "T").ClientID, "client");
  // A value of the wrong type under the key and no value at all both give the same Resource as a
  // null context.
  EXPECT_EQ(fields(getResourceFromContext(&wrongType, "T")), fields(expectNone));
  EXPECT_EQ(fields(getResourceFromContext(&empty, "T")), fields(expectNone));
}

}  // namespace
}  // namespace varnel::contextutil
