// RelvoProfileFingerPrints: one entry of the fingerprints file, which keeps
// the Relvo client's instance thumbprint beside the plugin configuration.
//
// The file holds a JSON list of entries; each is written as
//   {"variableID": "...", "value": "..."}
// with "variableID" first. The thumbprint entry has the VariableID
// "RelvoThumbPrint".
#ifndef VARNEL_MODEL_REMOTEACCESS_RELVO_PROFILE_FINGER_PRINTS_H_
#define VARNEL_MODEL_REMOTEACCESS_RELVO_PROFILE_FINGER_PRINTS_H_

#include <string>
#include <string_view>

#include <boost/describe/class.hpp>

#include "common/json/keys.h"

namespace varnel::remoteAccess {

struct RelvoProfileFingerPrints {
  std::string VariableID;
  std::string Value;

  friend bool operator==(const RelvoProfileFingerPrints&, const RelvoProfileFingerPrints&) = default;
};
BOOST_DESCRIBE_STRUCT(RelvoProfileFingerPrints, (), (VariableID, Value))

constexpr std::string_view JsonKey(const RelvoProfileFingerPrints*, std::string_view m) {
  return json::RenameKey(m, {{"VariableID", "variableID"}, {"Value", "value"}});
}

}  // namespace varnel::remoteAccess

#endif  // VARNEL_MODEL_REMOTEACCESS_RELVO_PROFILE_FINGER_PRINTS_H_
