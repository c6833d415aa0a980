// Fuzzes the log calls with arbitrary transaction IDs, error codes, formats
// and event texts. Every call must produce exactly one whole text line or one
// structured record that is valid JSON and carries the message unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "common/format/format.h"
#include "common/runtime/logger/logger.h"

namespace {

using namespace varnel::logger;

// Limits the exact-content checks below to 7-bit input; bytes of 0x80 and above skip those
// comparisons but still face the JSON validity checks.
bool ascii(const std::string& s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Aborting turns a failed property into a crash that the fuzzer records together with its input.
void check(bool ok) {
  if (!ok) std::abort();
}

// Both loggers share one MemoryWriter: the text one through SetWriter, the JSON one through a
// structured logger built directly on it, so each call's output lands in the same write list.
// TRACE lets every call through.
struct loggers {
  std::shared_ptr<Log> text;
  std::shared_ptr<Log> json;
  std::shared_ptr<MemoryWriter> memory = std::make_shared<MemoryWriter>();
  loggers() {
    // The fixed clock makes every text line begin with the header checked below.
    clockFunc = [] { return varnel::timeutil::FromUnix(1709647629, 42117999); };
    Config config;
    config.Name = "fuzz-text";
    config.ServiceName = "VARNEL";
    config.LogLevel = LogLevel::TRACE;
    config.Destination = Destination::DISCARD;
    text = Create(config).first;
    text->SetWriter(memory);
    config.Name = "fuzz-json";
    config.LogFormat = "JSON";
    json = Create(config).first;
    dynamic_cast<loggerImpl&>(*json).logger = buildLoggerSyncWriter(memory, structuredSettings{});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once per process and never freed; the shared memory is cleared before each call.
  static loggers* l = new loggers;
  FuzzedDataProvider in(data, size);
  const std::string levelText = in.ConsumeRandomLengthString(32);
  const std::string txid = in.ConsumeRandomLengthString(32);
  const std::string code = in.ConsumeRandomLengthString(32);
  const std::string format = in.ConsumeRandomLengthString(128);
  const std::string arg = in.ConsumeRandomLengthString(64);
  const int number = in.ConsumeIntegral<int>();

  const LogLevel level = LogLevel::FromJSON(levelText);
  // Any text, valid or not, must map to one of the seven known levels.
  check(level == LogLevel::OFF || level == LogLevel::FATAL || level == LogLevel::ERROR || level == LogLevel::WARN ||
        level == LogLevel::INFO || level == LogLevel::DEBUG || level == LogLevel::TRACE);

  // The expected message mirrors appendMessage: the code, a space, then the format, substituted
  // with the same arguments.
  const std::string message = varnel::format::Sprintf(code + " " + format, arg, number);

  l->memory->Clear();
  l->text->Error(txid, code, format, arg, number);
  check(l->memory->Writes().size() == 1);
  const std::string& line = l->memory->Writes()[0];
  const std::string header = "2024/03/05 14:07:09.042117 ";
  check(line.starts_with(header) && line.back() == '\n');
  check(line.find(" VARNEL " + txid + " ") != std::string::npos);
  // The level column is "ERROR " plus a separator, and the line gains a newline only when the
  // message lacks one.
  check(line.ends_with(" ERROR  " + message + (message.ends_with('\n') ? "" : "\n")));

  l->memory->Clear();
  l->json->Error(txid, code, format, arg, number);
  check(l->memory->Writes().size() == 1);
  const std::string& record = l->memory->Writes()[0];
  check(record.ends_with("}\n"));
  boost::system::error_code ec;
  const boost::json::value parsed = boost::json::parse(record, ec);
  check(!ec && parsed.is_object());
  if (ascii(message)) check(parsed.at("Event").at("Message").as_string() == message);
  // Only non-empty ASCII transaction IDs are compared with Resource.CorrelationId.
  if (ascii(txid) && !txid.empty()) check(parsed.at("Resource").at("CorrelationId").as_string() == txid);

  Event event;
  event.LogLevel = code;
  event.Message = arg;
  event.Source = format;
  event.Data = {{txid, arg}};
  l->memory->Clear();
  // This goes through logEvent's text branch, which renders PlainJSON of the content; that
  // rendering must itself parse as an object.
  l->text->LogEvent({}, event);
  check(l->memory->Writes().size() == 1);
  const std::optional<std::string> plain = PlainJSON(LogContent{event, {}});
  check(plain.has_value());
  const boost::json::value plainParsed = boost::json::parse(*plain, ec);
  check(!ec && plainParsed.is_object());
  if (ascii(arg) && !arg.empty()) check(plainParsed.at("Event").at("Message").as_string() == arg);
  return 0;
}
