#include "common/runtime/logger/writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varnel::logger {
namespace {

class fdWriter final : public Writer {
 public:
  explicit fdWriter(int fd) : fd_(fd) {}

  varnel::Error Write(std::string_view data) override {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return NewError(std::string("write: ") + std::strerror(errno));
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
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
  for (const std::string& w : writes_) all += w;
  return all;
}

}  // namespace varnel::logger
