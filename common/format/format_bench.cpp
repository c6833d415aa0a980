// Cost of building log messages with the formatter.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

#include "common/exception/error.h"
#include "common/format/format.h"

namespace benchrec {
struct Logging {
  std::string LogLevel;
  int MaxLogFileSizeInMB = 0;
  int OldLogFileToKeep = 0;
};
BOOST_DESCRIBE_STRUCT(Logging, (), (LogLevel, MaxLogFileSizeInMB, OldLogFileToKeep))
}  // namespace benchrec

namespace varnel::format {
namespace {

// A typical log line: a few texts, a number and an error, appended to a
// buffer that already holds the line's header (as the logger does).
void BM_LogLine(benchmark::State& state) {
  const std::string path = "/opt/relvo/sessions/4f2a9c/session.log";
  const Error err = NewError("open /opt/relvo/sessions/4f2a9c/session.log: no such file or directory");
  const int attempt = 3;
  std::string out;
  for (auto _ : state) {
    out.assign("2024/03/05 14:07:09.042117 edge-node-4 VARNEL 7d3f0a2b handler/lmi.go:88: INFO   ");
    const std::array<Arg, 3> args = {MakeArg(path), MakeArg(attempt), MakeArg(err)};
    Append(out, "could not read session file %s (attempt %d): %v", args);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_LogLine);

void BM_Record(benchmark::State& state) {
  const benchrec::Logging logging{"INFO", 10, 5};
  for (auto _ : state) {
    std::string s = Sprintf("config %+v", logging);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_Record);

void BM_PathTemplate(benchmark::State& state) {
  const std::string thumbprint = "A1B2C3D4E5F6";
  for (auto _ : state) {
    std::string s = Sprintf("/home/%s/.config/relvo/%s/session.log", "user", thumbprint);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_PathTemplate);

void BM_Float(benchmark::State& state) {
  for (auto _ : state) {
    std::string s = Sprintf("%v %.2f", 0.1 + 0.2, 3.14159);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_Float);

}  // namespace
}  // namespace varnel::format
