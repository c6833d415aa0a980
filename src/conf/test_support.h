// A configuration service for the tests of the service's users: it serves a
// fixed configuration and reads or writes no file.
#ifndef VARNEL_SRC_CONF_TEST_SUPPORT_H_
#define VARNEL_SRC_CONF_TEST_SUPPORT_H_

#include <functional>
#include <string>
#include <utility>

#include "src/conf/config_service.h"

namespace varnel::conf::testdata {

// Config() and Get() return the configuration given; Get() first calls
// `onGet` when one is given. The other files read as empty without error,
// and every write succeeds without writing anything.
class FixedService final : public Service {
 public:
  explicit FixedService(conf::Config config, std::function<void()> onGet = nullptr)
      : config_(std::move(config)), onGet_(std::move(onGet)) {}

  std::pair<conf::Config, Error> Config() const override { return {config_, nullptr}; }
  conf::Config Get() const override {
    if (onGet_) onGet_();
    return config_;
  }
  std::pair<ChecksumConfig, Error> GetCheckSumConfig() const override { return {}; }
  std::pair<FingerPrints, Error> GetRelvoProfileFingerPrintsConfig() const override { return {}; }
  std::string GetRelvoProfileFingerPrintsPath() const override { return ""; }
  Error SetChecksumConfig(const ChecksumConfig&) const override { return nullptr; }
  Error SetConfig(const conf::Config&) const override { return nullptr; }
  Error SetRelvoProfileFingerPrintsConfig(const FingerPrints&) const override { return nullptr; }

 private:
  conf::Config config_;
  std::function<void()> onGet_;
};

}  // namespace varnel::conf::testdata

#endif  // VARNEL_SRC_CONF_TEST_SUPPORT_H_
