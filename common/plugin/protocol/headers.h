// Header and parameter maps of the plugin protocol's requests and responses.
//
// Keys are byte strings compared byte for byte: letter case matters and no
// operation here rewrites a key into a canonical form. Each key holds an
// ordered list of values.
#ifndef VARNEL_COMMON_PLUGIN_PROTOCOL_HEADERS_H_
#define VARNEL_COMMON_PLUGIN_PROTOCOL_HEADERS_H_

#include <map>
#include <string>
#include <vector>

namespace varnel::protocol {

// The name of a header, kept exactly as stored.
using HeaderKey = std::string;

// Header fields: key -> values in their order. Iteration runs in ascending
// byte order of the keys, which carries no meaning for the protocol.
class Headers : public std::map<HeaderKey, std::vector<std::string>> {
 public:
  using std::map<HeaderKey, std::vector<std::string>>::map;

  // The first value stored under `key`; "" when the key is missing or its
  // list is empty.
  std::string GetKeyValue(const HeaderKey& key) const;

  // The list stored under `key`; an empty list when the key is missing.
  std::vector<std::string> GetKeyValues(const HeaderKey& key) const;

  // Stores the one-element list {value} under `key`, replacing what was there.
  void SetKeyValue(const HeaderKey& key, std::string value);

  // Stores `values` unchanged under `key`, replacing what was there.
  void SetKeyValues(const HeaderKey& key, std::vector<std::string> values);
};

// Query-style parameters: name -> values in their order.
using Parameters = std::map<std::string, std::vector<std::string>>;

}  // namespace varnel::protocol

#endif  // VARNEL_COMMON_PLUGIN_PROTOCOL_HEADERS_H_
