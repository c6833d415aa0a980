// Costs of the JSON writer and reader on the shapes the program handles: the
// report body, the configuration file and long texts with and without escapes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/describe/class.hpp>

#include "common/json/json.h"

namespace {

// A nested section of the report body: plain numbers and texts only.
struct Section {
  std::uint64_t RemoteAccessHostID = 0, OSLMI = 0, OSSpec = 0, TimeZoneIndex = 0, CurrentPort = 0;
  std::string InstalledBuild;
  std::uint64_t LicenseType = 0, ProductBuild = 0, ProductType = 0;
  std::string ProductVersion, InstalledVersion, License;
};
// The description lists the fields the encoder walks, in this order.
BOOST_DESCRIBE_STRUCT(Section, (),
                      (RemoteAccessHostID, OSLMI, OSSpec, TimeZoneIndex, CurrentPort, InstalledBuild, LicenseType,
                       ProductBuild, ProductType, ProductVersion, InstalledVersion, License))

struct Report {
  // Defaults give a default-built Report a full body to encode.
  std::int32_t Status = 200;
  std::string Detail = "Success";
  Section Lmi;
  std::string SessionID = "s=0123456789abcdef", ThumbPrint = "ABCDEF0123456789ABCDEF0123456789";
};
BOOST_DESCRIBE_STRUCT(Report, (), (Status, Detail, Lmi, SessionID, ThumbPrint))

struct Config {
  std::string LogLevel, PluginName, BrokerPath, RelvoThumbPrint, RelvoSessionIDRegex;
  std::int32_t MaxLogFileSizeInMB = 0, OldLogFileToKeep = 0;
  // An optional list, so the reader's handling of a present list is measured too.
  std::optional<std::vector<std::string>> Paths;
};
BOOST_DESCRIBE_STRUCT(Config, (),
                      (LogLevel, PluginName, BrokerPath, RelvoThumbPrint, RelvoSessionIDRegex, MaxLogFileSizeInMB,
                       OldLogFileToKeep, Paths))

// Escapes `text` over and over, counting its bytes as processed.
void benchAppendQuoted(benchmark::State& state, const std::string& text) {
  // Reused across iterations; clear keeps its capacity, so the loop measures escaping rather than
  // allocation.
  std::string out;
  for (auto _ : state) {
    out.clear();
    varnel::json::AppendQuoted(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput is counted from the input length, not from the longer escaped output.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// Only plain ASCII letters, so nothing needs escaping.
void BM_AppendQuotedPlain(benchmark::State& state) { benchAppendQuoted(state, std::string(1024, 'a')); }
BENCHMARK(BM_AppendQuotedPlain);

void BM_AppendQuotedMixed(benchmark::State& state) {
  std::string text;
  while (text.size() < 1024) text += "s=<é>&\"\n\xff";
  benchAppendQuoted(state, text);
}
BENCHMARK(BM_AppendQuotedMixed);

void BM_MarshalReport(benchmark::State& state) {
  const Report r;
  // The marshalled text is handed to DoNotOptimize so the encode cannot be dropped.
  for (auto _ : state) benchmark::DoNotOptimize(varnel::json::Marshal(r));
}
BENCHMARK(BM_MarshalReport);

void BM_ReadConfig(benchmark::State& state) {
  Config c{"INFO",
           "varnel",
           "remoteaccess/report",
           "ABCDEF",
           "s=[0-9a-f]+",
           10,
           5,
           std::vector<std::string>{"/opt/relvo/%s/session.txt", "/var/lib/relvo/%s.log"}};
  // Built once, outside the timed loop, so the loop times reading the indented layout only.
  const std::string text = varnel::json::serializerJSONImpl().WriteByteStream(c).bytes;
  for (auto _ : state) {
    // A fresh Config each time, so every read starts from empty fields and an empty list.
    Config out;
    benchmark::DoNotOptimize(varnel::json::Deserialize(&out, text));
  }
}
BENCHMARK(BM_ReadConfig);

}  // namespace
