#include "common/plugin/protocol/http/fd_stream.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace varnel::protocol::http {
namespace {

Error errnoError(const char* op, const std::string& name, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return NewError(std::string(op) + " " + name + ": " + reason);
}

// Waits until `fd` is ready for `events`; used when it is non-blocking.
void waitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

class fdReader final : public Reader {
 public:
  fdReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

  ReadResult Read(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return {static_cast<std::size_t>(n), nullptr};
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        waitFor(fd_, POLLIN);
        continue;
      }
      return {0, errnoError("read", name_, errno)};
    }
  }

 private:
  int fd_;
  std::string name_;
};

class fdWriter final : public Writer {
 public:
  fdWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

  Error Write(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n > 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        waitFor(fd_, POLLOUT);
        continue;
      }
      return errnoError("write", name_, n < 0 ? errno : EIO);
    }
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
