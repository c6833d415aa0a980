/*
 * Reads through find, so looking up a key never inserts it. Writes go through operator[] and
 * replace the whole list.
 */
#include "common/plugin/protocol/headers.h"

#include <utility>

namespace varnel::protocol {

std::string Headers::GetKeyValue(const HeaderKey& key) const {
  auto it = find(key);
  // A key whose list is empty yields "" as well, so front() is never called on an empty vector.
  if (it == end() || it->second.empty()) return std::string();
  return it->second.front();
}

std::vector<std::string> Headers::GetKeyValues(const HeaderKey& key) const {
  auto it = find(key);
  if (it == end()) return {};
  return it->second;
}

void Headers::SetKeyValue(const HeaderKey& key, std::string value) {
  (*this)[key] = std::vector<std::string>{std::move(value)};
}

void Headers::SetKeyValues(const HeaderKey& key, std::vector<std::string> values) { (*this)[key] = std::move(values); }

}  // namespace varnel::protocol
