// Cost of a log call: one filtered out by the level, and one written as a
// text line to a writer that drops it. Allocations per call are counted by
// replacing the global operator new.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "common/runtime/logger/logger.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace varnel::logger {
namespace {

std::shared_ptr<Log> benchLogger(const char* name) {
  Config config;
  config.Name = name;
  config.ServiceName = "VARNEL";
  config.LogLevel = LogLevel::INFO;
  config.Destination = Destination::DISCARD;
  auto log = Create(config).first;
  log->SetWriter(DiscardWriter());
  return log;
}

// Heap allocations made per benchmarked call since `before` was read.
void reportAllocationsPerCall(benchmark::State& state, long before) {
  state.counters["allocs/call"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}

void BM_FilteredOutCall(benchmark::State& state) {
  auto log = benchLogger("bench-filtered");
  const std::string path = "/remoteaccess/lmi";
  const long before = allocations.load();
  for (auto _ : state) {
    log->Debug("7d3f0a2b", "request %s took %d ms", path, 42);
    benchmark::ClobberMemory();
  }
  reportAllocationsPerCall(state, before);
}
BENCHMARK(BM_FilteredOutCall);

void BM_WrittenTextLine(benchmark::State& state) {
  auto log = benchLogger("bench-written");
  const std::string path = "/remoteaccess/lmi";
  const long before = allocations.load();
  for (auto _ : state) {
    log->Info("7d3f0a2b", "request %s took %d ms", path, 42);
  }
  reportAllocationsPerCall(state, before);
}
BENCHMARK(BM_WrittenTextLine);

void BM_WrittenErrorLine(benchmark::State& state) {
  auto log = benchLogger("bench-error");
  const varnel::Error err = NewError("open /etc/varnel/cfg.json: no such file or directory");
  for (auto _ : state) {
    log->Error("7d3f0a2b", "ErrConfigReading", "Failed to Read Configuration :: %+v", err);
  }
}
BENCHMARK(BM_WrittenErrorLine);

}  // namespace
}  // namespace varnel::logger
