/*
 * Keeps one process-wide configuration cache, filled once through std::call_once from the path
 * ServiceInit reports, and gives stateless reads and writes of the checksum and fingerprints
 * files. Those files' paths are worked out again by CompanionPath from the configuration path on
 * every call, so a changed path takes effect at once. Config() has to run before Get(), which only
 * inspects the cache. Each setter checks its path for blankness before handing the record to the
 * JSON writer, and the getters pass the path straight to the reader.
 */
#include "src/conf/config_service.h"

#include <mutex>
#include <optional>
#include <utility>

#include "common/exception/exception.h"
#include "common/runtime/logger/fatal.h"
#include "common/utf8/utf8.h"

namespace varnel::conf {
namespace {

// The process-wide configuration cache: absent until the first Config()
// call, then fixed for the life of the process. Made on first use and never
// destroyed, so nothing runs at exit.
struct ConfigCache {
  std::once_flag once;
  std::optional<conf::Config> config;
};

// The pointer is returned by reference so ResetConfigCacheForTesting can swap in a fresh cache;
// the function-local static makes the first allocation happen exactly once even when threads race.
ConfigCache*& CachePointer() {
  static ConfigCache* cache = new ConfigCache;
  return cache;
}

ConfigCache& Cache() { return *CachePointer(); }

}  // namespace

std::string CompanionPath(std::string_view configPath, std::string_view fileName) {
  if (utf8::IsBlank(configPath)) return std::string(configPath);
  std::string path;
  // Only the first occurrence is found, so "/a/remote-access_agent_plugin_cfg.json.bak" with the
  // checksum name becomes "/a/remote-access_agent_plugin_checksum_cfg.json.bak", keeping the
  // suffix.
  const std::size_t at = configPath.find(kConfigFileName);
  if (at != std::string_view::npos) {
    // Exact final length: the prefix and suffix around the matched name, plus the new name.
    path.reserve(configPath.size() - kConfigFileName.size() + fileName.size());
    path.append(configPath.substr(0, at));
    path.append(fileName);
    path.append(configPath.substr(at + kConfigFileName.size()));
  } else {
    // The configuration file has another name: keep the companion beside it.
    const std::size_t slash = configPath.rfind('/');
    // With no slash the configuration path is a bare name, so the companion is a bare name too;
    // "/" gives "/" followed by the name.
    if (slash != std::string_view::npos) path.append(configPath.substr(0, slash + 1));
    path.append(fileName);
  }
  // A configuration file that carries a companion's own name must not be
  // overwritten by that companion's record.
  if (path == configPath) return std::string();
  return path;
}

configImpl::configImpl(util::ServiceInit* serviceInit, std::shared_ptr<const json::DeserializerJSON> deserializer,
                       std::shared_ptr<const json::SerializerJSON> serializer)
    : serviceInit(serviceInit), deserializer(std::move(deserializer)), serializer(std::move(serializer)) {}

std::pair<conf::Config, Error> configImpl::Config() const {
  ConfigCache& cache = Cache();
  Error err;
  // err is set only inside the lambda, so only the thread that runs the read can see its error;
  // threads that merely waited return null. The record is installed before the read so a failed
  // read still leaves a cache that Get() accepts.
  std::call_once(cache.once, [&] {
    cache.config.emplace();
    Error readErr = deserializer->ReadFile(&*cache.config, serviceInit->GetConfigPath());
    if (readErr != nullptr) err = exception::New(std::string(kErrConfigReading), std::move(readErr));
  });
  return {*cache.config, std::move(err)};
}

conf::Config configImpl::Get() const {
  const ConfigCache& cache = Cache();
  // Tests has_value rather than the once-flag, so a Config() whose read failed still counts as
  // done.
  if (!cache.config.has_value()) logger::FatalStop(kMsgConfigNotRead);
  return *cache.config;
}

std::pair<ChecksumConfig, Error> configImpl::GetCheckSumConfig() const {
  ChecksumConfig record;
  Error err = deserializer->ReadFile(&record, getChecksumFilePath());
  return {std::move(record), std::move(err)};
}

std::pair<FingerPrints, Error> configImpl::GetRelvoProfileFingerPrintsConfig() const {
  FingerPrints list;
  Error err = deserializer->ReadFile(&list, GetRelvoProfileFingerPrintsPath());
  return {std::move(list), std::move(err)};
}

std::string configImpl::GetRelvoProfileFingerPrintsPath() const {
  return CompanionPath(serviceInit->GetConfigPath(), kFingerPrintsFileName);
}

std::string configImpl::getChecksumFilePath() const {
  return CompanionPath(serviceInit->GetConfigPath(), kChecksumFileName);
}

Error configImpl::SetChecksumConfig(const ChecksumConfig& record) const {
  const std::string path = getChecksumFilePath();
  // The blank check runs on the derived path, which CompanionPath returns as "" when the companion
  // would be the configuration file itself.
  if (utf8::IsBlank(path)) return NewError(std::string(kMsgNoChecksumFile));
  return serializer->WriteFile(path, record);
}

Error configImpl::SetConfig(const conf::Config& record) const {
  const std::string path = serviceInit->GetConfigPath();
  if (utf8::IsBlank(path)) return NewError(std::string(kMsgNoConfigFile));
  return serializer->WriteFile(path, record);
}

Error configImpl::SetRelvoProfileFingerPrintsConfig(const FingerPrints& list) const {
  const std::string path = GetRelvoProfileFingerPrintsPath();
  if (utf8::IsBlank(path)) return NewError(std::string(kMsgNoFingerPrintsFile));
  return serializer->WriteFile(path, list);
}

std::shared_ptr<Service> GetService() {
  return std::make_shared<configImpl>(util::GetServiceInit(), std::make_shared<json::deserializerJSONImpl>(),
                                      std::make_shared<json::serializerJSONImpl>());
}

void ResetConfigCacheForTesting() {
  ConfigCache*& cache = CachePointer();
  delete cache;
  cache = new ConfigCache;
}

}  // namespace varnel::conf
