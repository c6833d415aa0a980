/*
 * Adapts a file descriptor to the Reader and Writer interfaces. Each call is passed to
 * os::ReadSome or os::WriteAll, and a failure becomes an os error that carries the operation, the
 * stream name given at creation and the error code. The factories hand out shared owners of the
 * adapters.
 */
#include "common/plugin/protocol/http/fd_stream.h"

#include <cerrno>
#include <utility>

#include "common/os/os.h"
#include "common/os/os_error.h"

namespace varnel::protocol::http {
namespace {

class fdReader final : public Reader {
 public:
  fdReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

  ReadResult Read(char* buffer, std::size_t size) override {
    const ssize_t n = os::ReadSome(fd_, buffer, size);
    // A count of zero comes back with no error, as the end of the stream.
    if (n >= 0) return {static_cast<std::size_t>(n), nullptr};
    return {0, os::NewOsError("read", name_, errno)};
  }

 private:
  int fd_;
  std::string name_;
};

class fdWriter final : public Writer {
 public:
  fdWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

  Error Write(std::string_view data) override {
    if (const int err = os::WriteAll(fd_, data); err != 0) return os::NewOsError("write", name_, err);
    return nullptr;
  }

 private:
  int fd_;
  std::string name_;
};

}  // namespace

std::shared_ptr<Reader> NewFdReader(int fd, std::string name) {
  return std::make_shared<fdReader>(fd, std::move(name));
}

std::shared_ptr<Writer> NewFdWriter(int fd, std::string name) {
  return std::make_shared<fdWriter>(fd, std::move(name));
}

}  // namespace varnel::protocol::http
