// Test helpers for the logger's tests: a fixed clock and host name, and
// access to a logger's implementation.
#ifndef VARNEL_COMMON_RUNTIME_LOGGER_TEST_SUPPORT_H_
#define VARNEL_COMMON_RUNTIME_LOGGER_TEST_SUPPORT_H_

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/runtime/logger/logger.h"
#include "common/runtime/util/identity.h"
#include "common/runtime/util/swap_guard.h"

namespace varnel::logger::testing {

// 2024-03-05T14:07:09.042117999Z
inline timeutil::Time FixedTime() { return timeutil::FromUnix(1709647629, 42117999); }

// Fixture that pins the time and host name for logger tests. The guards below swap the shared
// function objects while the fixture lives and put the real ones back when it is destroyed.
class LoggerTest : public ::testing::Test {
 protected:
  // Clearing the cache makes the first Hostname call of each test reach host_'s replacement. A
  // name cached by an earlier test would bypass it; clearing again in TearDown keeps this test's
  // name from leaking out.
  void SetUp() override { util::internal::HostnameCache().clear(); }
  void TearDown() override { util::internal::HostnameCache().clear(); }

  // A registered text logger writing to memory_.
  std::shared_ptr<Log> Make(Config config) {
    // A default-constructed Destination is replaced by DISCARD.
    if (config.Destination == Destination()) config.Destination = Destination::DISCARD;
    if (config.ServiceName.empty()) config.ServiceName = "VARNEL";
    auto [log, err] = Create(config);
    EXPECT_EQ(err, nullptr);
    // The writer is set after Create, so the logger's lines land in memory_.
    log->SetWriter(memory_);
    return log;
  }

  // A reference dynamic_cast throws std::bad_cast when the log is not a loggerImpl.
  static loggerImpl& Impl(const std::shared_ptr<Log>& log) { return dynamic_cast<loggerImpl&>(*log); }

  // The lambda reads now_ on each call, so a test can assign now_ to move the clock.
  util::SwapGuard<std::function<timeutil::Time()>> clock_{clockFunc, [this] { return now_; }};
  util::SwapGuard<std::function<std::optional<std::string>()>> host_{
      util::hostnameSourceFunc, [] { return std::optional<std::string>("edge-node-4"); }};
  timeutil::Time now_ = FixedTime();
  std::shared_ptr<MemoryWriter> memory_ = std::make_shared<MemoryWriter>();
};

}  // namespace varnel::logger::testing

#endif  // VARNEL_COMMON_RUNTIME_LOGGER_TEST_SUPPORT_H_
