// The configuration service: the one way to reach the plugin's three JSON
// files.
//
//   - the configuration file, named on the command line (util::ServiceInit);
//     read once per process and cached, written back only on request;
//   - the checksum file "remote-access_agent_plugin_checksum_cfg.json";
//   - the fingerprints file "RelvoProfileFingerPrints.json".
//
// The companion files live beside the configuration file: their paths are the
// configuration path with its first occurrence of
// "remote-access_agent_plugin_cfg.json" replaced by the companion's name.
// A configuration path that does not contain that name has the companion
// files placed in its folder under their fixed names. A companion path that
// would name the configuration file itself is never used: it is reported as
// the empty path, so reads fail with "JSONEmptyFilePath" and writes with the
// "Unable to locate ..." error, and the configuration file stays intact.
//
// All files are read and written through json::DeserializerJSON and
// json::SerializerJSON; writes replace the file atomically.
//
// The cached configuration is process-wide and shared by every service. The
// companion files have no in-memory state: every get reads the file, every
// set rewrites it whole. Records cross the interface by value.
#ifndef VARNEL_SRC_CONF_CONFIG_SERVICE_H_
#define VARNEL_SRC_CONF_CONFIG_SERVICE_H_

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/exception/error.h"
#include "common/json/json.h"
#include "common/runtime/util/service_init.h"
#include "model/remoteAccess/relvo_profile_finger_prints.h"
#include "src/conf/config.h"

namespace varnel::conf {

// File names.
inline constexpr std::string_view kConfigFileName = "remote-access_agent_plugin_cfg.json";
inline constexpr std::string_view kChecksumFileName = "remote-access_agent_plugin_checksum_cfg.json";
inline constexpr std::string_view kFingerPrintsFileName = "RelvoProfileFingerPrints.json";

// Error codes and messages.
inline constexpr std::string_view kErrConfigReading = "ErrConfigReading";
inline constexpr std::string_view kMsgConfigNotRead = "Read Configuration before calling Get Config";
inline constexpr std::string_view kMsgNoConfigFile = "Unable to locate config file";
inline constexpr std::string_view kMsgNoChecksumFile = "Unable to locate checksum file";
inline constexpr std::string_view kMsgNoFingerPrintsFile = "Unable to locate RelvoProfileFingerPrints file";

using FingerPrints = std::vector<remoteAccess::RelvoProfileFingerPrints>;

class Service {
 public:
  virtual ~Service() = default;

  // The cached configuration. The first call in the process installs an
  // empty record as the cache and reads the configuration file into it;
  // when that read fails, the call returns what the read filled (possibly
  // nothing) and an Exception "ErrConfigReading" whose inner error is the
  // reader's Exception. Every other call, from any thread and any service,
  // waits for that first read and returns the cache with no error.
  virtual std::pair<conf::Config, Error> Config() const = 0;

  // A copy of the cached configuration. Stops the process (fatal stop:
  // message "Read Configuration before calling Get Config", a stack trace,
  // exit status 2) when Config() was never called in the process.
  virtual conf::Config Get() const = 0;

  // Reads the checksum file into an empty record and returns it with the
  // read's Exception, or nullptr. The record is returned also on failure
  // (empty, or as far as the read filled it).
  virtual std::pair<ChecksumConfig, Error> GetCheckSumConfig() const = 0;

  // Reads the fingerprints file into an empty list; as GetCheckSumConfig.
  virtual std::pair<FingerPrints, Error> GetRelvoProfileFingerPrintsConfig() const = 0;

  // The fingerprints file's path, computed afresh from the configuration path.
  virtual std::string GetRelvoProfileFingerPrintsPath() const = 0;

  // Replaces the checksum file with `record`. Returns nullptr, the plain
  // error "Unable to locate checksum file" when the path is blank (nothing
  // written), or the writer's Exception.
  virtual Error SetChecksumConfig(const ChecksumConfig& record) const = 0;

  // Replaces the configuration file with `record`. Returns nullptr, the plain
  // error "Unable to locate config file" when the configuration path is
  // blank (nothing written), or the writer's Exception. The cached
  // configuration is not changed.
  virtual Error SetConfig(const conf::Config& record) const = 0;

  // Replaces the fingerprints file with `list`. Returns nullptr, the plain
  // error "Unable to locate RelvoProfileFingerPrints file" when the path is
  // blank (nothing written), or the writer's Exception.
  virtual Error SetRelvoProfileFingerPrintsConfig(const FingerPrints& list) const = 0;
};

// The one implementation of Service. Holds its collaborators only; the cache
// is process-wide.
class configImpl final : public Service {
 public:
  // `serviceInit` must outlive the service.
  configImpl(util::ServiceInit* serviceInit, std::shared_ptr<const json::DeserializerJSON> deserializer,
             std::shared_ptr<const json::SerializerJSON> serializer);

  std::pair<conf::Config, Error> Config() const override;
  conf::Config Get() const override;
  std::pair<ChecksumConfig, Error> GetCheckSumConfig() const override;
  std::pair<FingerPrints, Error> GetRelvoProfileFingerPrintsConfig() const override;
  std::string GetRelvoProfileFingerPrintsPath() const override;
  Error SetChecksumConfig(const ChecksumConfig& record) const override;
  Error SetConfig(const conf::Config& record) const override;
  Error SetRelvoProfileFingerPrintsConfig(const FingerPrints& list) const override;

  // The checksum file's path, computed afresh from the configuration path.
  std::string getChecksumFilePath() const;

 private:
  util::ServiceInit* serviceInit;
  std::shared_ptr<const json::DeserializerJSON> deserializer;
  std::shared_ptr<const json::SerializerJSON> serializer;
};

// A service over the process-wide ServiceInit with a fresh JSON reader and
// writer. Cheap; all services share the cached configuration.
std::shared_ptr<Service> GetService();

// The path of the companion file `fileName` for the configuration path
// `configPath`, as described at the top of this file: the first occurrence
// of kConfigFileName replaced by `fileName`; else `fileName` in the folder of
// `configPath`. A blank `configPath` is returned unchanged, and "" is
// returned when the result would be `configPath` itself.
std::string CompanionPath(std::string_view configPath, std::string_view fileName);

// FOR TESTS ONLY: forgets the cached configuration and re-arms the once-flag,
// so that the next Config() reads the file again and Get() stops the process
// until then. Must not race with any other use of the service.
void ResetConfigCacheForTesting();

}  // namespace varnel::conf

#endif  // VARNEL_SRC_CONF_CONFIG_SERVICE_H_
