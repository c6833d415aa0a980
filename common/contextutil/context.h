// The request context: a carrier of request-scoped values, each stored under
// a key, and the request identifiers the logger takes from it.
//
// A Context is an immutable value; WithValue returns a new context that
// holds one more value and shares the rest with its parent. Copies are cheap.
// The default Context holds nothing.
//
// The logger reads one value: the contextData record stored under the key
// correlationIDType{0}. A value of another type under that key counts as
// absent.
#ifndef VARNEL_COMMON_CONTEXTUTIL_CONTEXT_H_
#define VARNEL_COMMON_CONTEXTUTIL_CONTEXT_H_

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>

#include <boost/describe/class.hpp>

namespace varnel::contextutil {

// The key type of the request identifiers; the record lives under value 0.
enum class correlationIDType : int32_t {};

// The request identifiers a caller stores in a context.
struct contextData {
  std::string PartnerID;
  std::string UserID;
  std::string CompanyID;
  std::string SiteID;
  std::string EndpointID;
  std::string AgentID;
  std::string ClientID;
  std::string TransactionID;
  std::string RequestID;
};
BOOST_DESCRIBE_STRUCT(contextData, (),
                      (PartnerID, UserID, CompanyID, SiteID, EndpointID, AgentID, ClientID, TransactionID, RequestID))

// Keys are integers or enumerations; keys of different types never match,
// so each package can declare its own key type.
template <class K>
concept ContextKey = std::is_integral_v<K> || std::is_enum_v<K>;

class Context {
 public:
  Context() = default;

  // A context holding everything this one holds, plus `value` under `key`
  // (hiding an earlier value under the same key).
  template <ContextKey K, class V>
  [[nodiscard]] Context WithValue(K key, V value) const {
    return Context(std::make_shared<const entry>(
        entry{std::type_index(typeid(K)), static_cast<int64_t>(key), std::any(std::move(value)), head_}));
  }

  // The value stored under `key`, or nullptr when there is none.
  template <ContextKey K>
  const std::any* Value(K key) const {
    return find(std::type_index(typeid(K)), static_cast<int64_t>(key));
  }

 private:
  struct entry {
    std::type_index keyType;
    int64_t key;
    std::any value;
    std::shared_ptr<const entry> parent;
  };
  explicit Context(std::shared_ptr<const entry> head) : head_(std::move(head)) {}
  const std::any* find(std::type_index keyType, int64_t key) const;

  std::shared_ptr<const entry> head_;
};

// A context holding `data` under correlationIDType{0}.
Context WithContextData(const Context& parent, contextData data);

// The contextData under correlationIDType{0}, or nullptr when the context
// holds none (or holds a value of another type there).
const contextData* GetContextData(const Context& ctx);

// The request identifiers of one structured log record.
struct Resource {
  std::string ClientID;
  std::string PartnerID;
  std::string CorrelationID;
  std::string RequestID;
  std::string UserID;
  std::string CompanyID;
  std::string SiteID;
  std::string AgentID;
  std::string EndpointID;

  // Writes the members of a structured record: "ClientId", "PartnerId",
  // "CorrelationId", "UserId", "CompanyId", "SiteId", "AgentId",
  // "EndpointId", "RequestId" (last), each only when not empty. `Encoder`
  // offers AddString(key, text).
  template <class Encoder>
  void MarshalLogObject(Encoder& enc) const {
    const std::pair<std::string_view, const std::string*> members[] = {
        {"ClientId", &ClientID}, {"PartnerId", &PartnerID},   {"CorrelationId", &CorrelationID},
        {"UserId", &UserID},     {"CompanyId", &CompanyID},   {"SiteId", &SiteID},
        {"AgentId", &AgentID},   {"EndpointId", &EndpointID}, {"RequestId", &RequestID}};
    for (const auto& [key, text] : members) {
      if (!text->empty()) enc.AddString(key, *text);
    }
  }
};
BOOST_DESCRIBE_STRUCT(Resource, (),
                      (ClientID, PartnerID, CorrelationID, RequestID, UserID, CompanyID, SiteID, AgentID, EndpointID))

// The identifiers of a record. Without a context (nullptr): only
// CorrelationID, set to `transactionID`. With one: the fields of its
// contextData (an empty record when it has none), CorrelationID from its
// TransactionID, or from `transactionID` when that is empty.
Resource getResourceFromContext(const Context* ctx, std::string_view transactionID);

}  // namespace varnel::contextutil

#endif  // VARNEL_COMMON_CONTEXTUTIL_CONTEXT_H_
