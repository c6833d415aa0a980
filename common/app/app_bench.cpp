// The shell's share of an ordinary start: the first GetMetadata (compile date,
// clock, metadata decoding), building the shell and scanning the arguments
// before the run function is called; and, for comparison, the Version JSON.
#include <benchmark/benchmark.h>

#include "common/app/app.h"
#include "common/app/version.h"
#include "common/runtime/util/identity.h"

namespace varnel::app {
namespace {

void BM_OrdinaryStart(benchmark::State& state) {
  util::osArgsFunc = [] {
    return std::vector<std::string>{"/opt/agent/bin/varnel", "/etc/agent/cfg.json", "varnel.log"};
  };
  for (auto _ : state) {
    internal::ResetMetadata();
    Error err = Create([](const std::vector<std::string>& args) {
      benchmark::DoNotOptimize(args.data());
      return Error();
    });
    benchmark::DoNotOptimize(err);
  }
}
BENCHMARK(BM_OrdinaryStart);

void BM_VersionJSON(benchmark::State& state) {
  internal::ResetMetadata();
  for (auto _ : state) {
    std::size_t size = 0;
    WriteVersion([&](std::string_view bytes) {
      size = bytes.size();
      return Error();
    });
    benchmark::DoNotOptimize(size);
  }
}
BENCHMARK(BM_VersionJSON);

}  // namespace
}  // namespace varnel::app
