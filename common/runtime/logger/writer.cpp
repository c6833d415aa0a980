/*
 * Implements the writers declared alongside: a writer over a file descriptor for the standard
 * streams, a writer that drops its input, nopCloser's pass-through Write and MemoryWriter's
 * concatenation. Each of the three shared writers is built on its first use and is never freed.
 */
#include "common/runtime/logger/writer.h"

#include <unistd.h>

#include <cstring>

#include "common/os/os.h"

namespace varnel::logger {
namespace {

class fdWriter final : public Writer {
 public:
  explicit fdWriter(int fd) : fd_(fd) {}

  varnel::Error Write(std::string_view data) override {
    // os::WriteAll reports a failure as a nonzero errno value, which becomes "write: " followed by
    // its strerror text.
    if (const int err = os::WriteAll(fd_, data); err != 0) return NewError(std::string("write: ") + std::strerror(err));
    return nullptr;
  }

 private:
  int fd_;
};

class discardWriter final : public Writer {
 public:
  varnel::Error Write(std::string_view) override { return nullptr; }
};

}  // namespace

varnel::Error nopCloser::Write(std::string_view data) { return writer_->Write(data); }

const std::shared_ptr<Writer>& StdoutWriter() {
  // The shared_ptr is heap-allocated and never deleted, so the returned reference stays valid even
  // while static objects are destroyed at exit.
  static const auto* writer = new std::shared_ptr<Writer>(std::make_shared<fdWriter>(STDOUT_FILENO));
  return *writer;
}

const std::shared_ptr<Writer>& StderrWriter() {
  static const auto* writer = new std::shared_ptr<Writer>(std::make_shared<fdWriter>(STDERR_FILENO));
  return *writer;
}

const std::shared_ptr<Writer>& DiscardWriter() {
  static const auto* writer = new std::shared_ptr<Writer>(std::make_shared<discardWriter>());
  return *writer;
}

std::string MemoryWriter::Contents() const {
  std::string all;
  // Entries are joined in write order; with no writes the result is "".
  for (const std::string& w : writes_) all += w;
  return all;
}

}  // namespace varnel::logger
