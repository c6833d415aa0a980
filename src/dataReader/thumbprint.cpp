#include "src/dataReader/thumbprint.h"

#include <string_view>

#include "common/exception/exception.h"
#include "common/json/json.h"
#include "common/utf8/utf8.h"
#include "model/remoteAccess/relvo_profile_finger_prints.h"
#include "src/conf/config_service.h"
#include "src/dataReader/session_details.h"

namespace varnel::dataReader {

namespace {

constexpr std::string_view kThumbPrintID = "RelvoThumbPrint";

// The fingerprints file's content: the one entry holding `thumbPrint`.
conf::FingerPrints OneEntry(const std::string& thumbPrint) {
  return {remoteAccess::RelvoProfileFingerPrints{std::string(kThumbPrintID), thumbPrint}};
}

// True when `id` in lower case is "relvothumbprint". Besides ASCII letters,
// U+0130 (capital I with dot above) lowers to 'i' by the simple Unicode case
// mapping; no other character lowers to a letter of the name.
bool IsThumbPrintID(std::string_view id) {
  constexpr std::string_view kLower = "relvothumbprint";
  size_t k = 0;
  for (size_t i = 0; i < id.size();) {
    const utf8::Decoded d = utf8::Decode(id.substr(i));
    i += d.size;
    char32_t lower = d.rune;
    if (lower >= 'A' && lower <= 'Z') lower += 'a' - 'A';
    if (lower == 0x130) lower = 'i';
    if (k == kLower.size() || lower != static_cast<char32_t>(kLower[k])) return false;
    ++k;
  }
  return k == kLower.size();
}

}  // namespace

std::string ValidateThumbprintValue(const conf::Config& config, logger::Log& log) {
  const std::string path = conf::GetService()->GetRelvoProfileFingerPrintsPath();
  if (fileExistsFunc(path)) {
    log.Info("", "RelvoProfileFingerPrints.json file exists");
    return handlingExistingRelvoProfileFingerPrintsJSONFile(config.RelvoThumbPrint, config, log);
  }
  log.Info("", "RelvoProfileFingerPrints.json file does not exists");
  createRelvoProfileFingerPrintsJSONFile(path, config, log);
  return config.RelvoThumbPrint;
}

void createRelvoProfileFingerPrintsJSONFile(const std::string& path, const conf::Config& config, logger::Log& log) {
  (void)path;  // the configuration service writes the file at this same path
  if (utf8::IsBlank(config.RelvoThumbPrint)) return;
  // The file comes into being with its content, through the same atomic
  // replace as every other write: nobody ever sees it empty. A file that
  // cannot be created at all is reported as before with both lines.
  Error err = conf::GetService()->SetRelvoProfileFingerPrintsConfig(OneEntry(config.RelvoThumbPrint));
  if (err == nullptr) return;
  if (const auto* coded = dynamic_cast<const exception::Exception*>(err.get());
      coded != nullptr && coded->GetErrorCode() == json::kErrJSONFileCreateError) {
    log.Error("", "", "Error in generating RelvoProfileFingerPrints.json file, ERROR: , %+v", coded->GetInnerError());
  }
  log.Error("", "", "Error in updating RelvoProfileFingerPrints.json file, ERROR: , %+v", err);
}

std::string handlingExistingRelvoProfileFingerPrintsJSONFile(const std::string& thumbPrint, const conf::Config& config,
                                                             logger::Log& log) {
  const std::string inFile = fetchRelvoThumbprintFunc(log);
  if (!utf8::IsBlank(thumbPrint) && thumbPrint != inFile) {
    if (Error err = conf::GetService()->SetRelvoProfileFingerPrintsConfig(OneEntry(thumbPrint)); err != nullptr) {
      log.Error("", "", "Error in updating RelvoProfileFingerPrints.json file, ERROR: , %+v", err);
    }
    return thumbPrint;
  }
  if (utf8::IsBlank(thumbPrint) && !utf8::IsBlank(inFile)) {
    conf::Config updated = config;
    updated.RelvoThumbPrint = inFile;
    if (Error err = conf::GetService()->SetConfig(updated); err != nullptr) {
      log.Error("", "", "Error in updating Config file, ERROR: , %+v", err);
    }
    return inFile;
  }
  return thumbPrint;
}

std::string fetchRelvoThumbprintValue(logger::Log& log) {
  auto [entries, err] = conf::GetService()->GetRelvoProfileFingerPrintsConfig();
  if (err != nullptr) log.Error("", "", "Error in reading RelvoProfileFingerPrints.json file, ERROR: , %+v", err);
  for (const remoteAccess::RelvoProfileFingerPrints& entry : entries) {
    if (IsThumbPrintID(entry.VariableID)) return entry.Value;
  }
  return "";
}

}  // namespace varnel::dataReader
