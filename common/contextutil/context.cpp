/*
 * Looks values up in the Context's chain of entries and reads the contextData stored under
 * correlationIDType{0}, which getResourceFromContext copies into a log Resource.
 */
#include "common/contextutil/context.h"

namespace varnel::contextutil {

const std::any* Context::find(std::type_index keyType, int64_t key) const {
  // Walks from the newest entry toward the root, so the latest value under a key hides older ones;
  // the key type must match too, so int 0 never finds correlationIDType{0}.
  for (const entry* e = head_.get(); e != nullptr; e = e->parent.get()) {
    if (e->keyType == keyType && e->key == key) return &e->value;
  }
  return nullptr;
}

Context WithContextData(const Context& parent, contextData data) {
  return parent.WithValue(correlationIDType{0}, std::move(data));
}

const contextData* GetContextData(const Context& ctx) {
  const std::any* value = ctx.Value(correlationIDType{0});
  // The pointer form of any_cast yields nullptr when the stored value is of another type.
  return value == nullptr ? nullptr : std::any_cast<contextData>(value);
}

Resource getResourceFromContext(const Context* ctx, std::string_view transactionID) {
  Resource r;
  if (ctx == nullptr) {
    r.CorrelationID = std::string(transactionID);
    return r;
  }
  const contextData* found = GetContextData(*ctx);
  const contextData data = found != nullptr ? *found : contextData{};
  r.ClientID = data.ClientID;
  r.PartnerID = data.PartnerID;
  r.CorrelationID = data.TransactionID.empty() ? std::string(transactionID) : data.TransactionID;
  r.RequestID = data.RequestID;
  r.UserID = data.UserID;
  r.CompanyID = data.CompanyID;
  r.SiteID = data.SiteID;
  r.AgentID = data.AgentID;
  r.EndpointID = data.EndpointID;
  return r;
}

}  // namespace varnel::contextutil
