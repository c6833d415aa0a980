// Records and helpers shared by the JSON tests.
#ifndef VARNEL_COMMON_JSON_TEST_SUPPORT_H_
#define VARNEL_COMMON_JSON_TEST_SUPPORT_H_

#include <string>
#include <string_view>

#include <boost/describe/class.hpp>

#include "common/exception/exception.h"
#include "common/json/json.h"

namespace varnel::json::testdata {

// A record with renamed keys, as the fingerprints file holds.
struct FingerPrint {
  std::string VariableID;
  std::string Value;
};
BOOST_DESCRIBE_STRUCT(FingerPrint, (), (VariableID, Value))
constexpr std::string_view JsonKey(const FingerPrint*, std::string_view member) {
  return RenameKey(member, {{"VariableID", "variableID"}, {"Value", "value"}});
}

// The code of the exception `err`, "" for no error, or the text of an error
// that is not an exception.
inline std::string Code(const Error& err) {
  if (!err) return "";
  const exception::Exception* e = exception::AsException(err);
  return e != nullptr ? e->GetErrorCode() : "not an exception: " + err->Error();
}

}  // namespace varnel::json::testdata

#endif  // VARNEL_COMMON_JSON_TEST_SUPPORT_H_
