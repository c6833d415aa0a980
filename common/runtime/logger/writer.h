// The byte sinks loggers write to: the Writer and WriteCloser interfaces, the
// nopCloser wrapper, the standard streams, a writer that drops everything and
// an in-memory writer for tests.
//
// A logger hands each finished line or record to its writer in one Write
// call, so a writer receives whole lines.
#ifndef VARNEL_COMMON_RUNTIME_LOGGER_WRITER_H_
#define VARNEL_COMMON_RUNTIME_LOGGER_WRITER_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/exception/error.h"

namespace varnel::logger {

// Accepts bytes.
class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `data`. Returns nullptr, or the error that stopped the
  // write (part of the data may have been written).
  virtual varnel::Error Write(std::string_view data) = 0;
};

// A writer that can be closed. Closing releases what the writer holds (a
// file); what a later Write does is up to the writer.
class WriteCloser : public Writer {
 public:
  virtual varnel::Error Close() = 0;
};

// A writer with a flush of its own. Writers without one need no flush.
class Syncer {
 public:
  virtual ~Syncer() = default;
  virtual varnel::Error Sync() = 0;
};

// Wraps a writer: Write passes the bytes on and returns the wrapped writer's
// result; Close does nothing and succeeds. It keeps the standard streams and
// shared writers open when a logger replaces its writer.
class nopCloser final : public WriteCloser {
 public:
  explicit nopCloser(std::shared_ptr<Writer> writer) : writer_(std::move(writer)) {}
  varnel::Error Write(std::string_view data) override;
  varnel::Error Close() override { return nullptr; }
  // The wrapped writer.
  const std::shared_ptr<Writer>& Unwrap() const { return writer_; }

 private:
  std::shared_ptr<Writer> writer_;
};

// Standard output and standard error: each Write is one write(2) on file
// descriptor 1 or 2 (repeated only when the system writes part of the data
// or is interrupted). No buffering. The objects live to the end of the
// process.
const std::shared_ptr<Writer>& StdoutWriter();
const std::shared_ptr<Writer>& StderrWriter();

// A writer that accepts and drops everything.
const std::shared_ptr<Writer>& DiscardWriter();

// Keeps every Write in memory, one entry per call. For tests that capture a
// logger's lines:  auto memory = std::make_shared<MemoryWriter>();
//                  log->SetWriter(memory);
class MemoryWriter final : public Writer {
 public:
  varnel::Error Write(std::string_view data) override {
    writes_.emplace_back(data);
    return nullptr;
  }
  // The data of each Write call, in order.
  const std::vector<std::string>& Writes() const { return writes_; }
  // All data written, concatenated.
  std::string Contents() const;
  void Clear() { writes_.clear(); }

 private:
  std::vector<std::string> writes_;
};

}  // namespace varnel::logger

#endif  // VARNEL_COMMON_RUNTIME_LOGGER_WRITER_H_
