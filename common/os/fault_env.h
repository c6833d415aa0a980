// A test Env that fails chosen calls, in front of another Env (normally the
// real one). A rule names a kind of call, optionally a part of the path it
// concerns, and which matching call to fail (the first, the third, ...); it
// then fails that call with an error number, or, for reads and writes, lets
// it move fewer bytes than asked. Calls on a descriptor match by the path the
// descriptor was opened with.
//
//   os::FaultEnv faults(os::Env::Default());
//   faults.Add({os::FaultEnv::kRename, "checksum", 1, EIO});
//   os::ScopedEnv scoped(&faults);
#ifndef VARNEL_COMMON_OS_FAULT_ENV_H_
#define VARNEL_COMMON_OS_FAULT_ENV_H_

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "common/os/env.h"

namespace varnel::os {

class FaultEnv : public EnvWrapper {
 public:
  // kOpen counts every open, kCreate only those that may create the file.
  enum Call { kOpen, kCreate, kRead, kWrite, kFsync, kClose, kFchmod, kFchown, kRename, kUnlink, kStat, kSleep };

  struct Rule {
    Call call;
    std::string pathPart;   // "" matches every path
    int nth = 1;            // the nth matching call fails; 0 fails every one
    int error = EIO;        // errno of the failure; 0 with `limit` for a short transfer
    std::size_t limit = 0;  // with error 0: move at most this many bytes (0: none, an end of file)
  };

  explicit FaultEnv(Env* target) : EnvWrapper(target) {}

  void Add(Rule rule) { rules_.push_back({std::move(rule), 0}); }
  // How many calls the rules have failed or cut short.
  int Injected() const { return injected_; }

  int Open(const char* path, int flags, mode_t mode) override {
    if (Fail((flags & O_CREAT) != 0 ? kCreate : kOpen, path)) return -1;
    if ((flags & O_CREAT) != 0 && Fail(kOpen, path)) return -1;
    const int fd = EnvWrapper::Open(path, flags, mode);
    if (fd >= 0) paths_[fd] = path;
    return fd;
  }
  int Close(int fd) override {
    const bool fail = Fail(kClose, PathOf(fd));
    paths_.erase(fd);
    const int rc = EnvWrapper::Close(fd);  // the descriptor is gone either way
    if (fail) {
      errno = failedErrno_;
      return -1;
    }
    return rc;
  }
  ssize_t Read(int fd, void* buffer, std::size_t size) override {
    if (const Rule* r = Match(kRead, PathOf(fd))) {
      if (r->error != 0) return FailWith(r->error);
      size = std::min(size, r->limit);
    }
    return EnvWrapper::Read(fd, buffer, size);
  }
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    if (const Rule* r = Match(kWrite, PathOf(fd))) {
      if (r->error != 0) return FailWith(r->error);
      size = std::min(size, r->limit);
      if (size == 0) return 0;
    }
    return EnvWrapper::Write(fd, data, size);
  }
  int Fsync(int fd) override { return Fail(kFsync, PathOf(fd)) ? -1 : EnvWrapper::Fsync(fd); }
  int Fchmod(int fd, mode_t mode) override { return Fail(kFchmod, PathOf(fd)) ? -1 : EnvWrapper::Fchmod(fd, mode); }
  int Fchown(int fd, uid_t owner, gid_t group) override {
    return Fail(kFchown, PathOf(fd)) ? -1 : EnvWrapper::Fchown(fd, owner, group);
  }
  int Rename(const char* from, const char* to) override {
    return Fail(kRename, to) ? -1 : EnvWrapper::Rename(from, to);
  }
  int Unlink(const char* path) override { return Fail(kUnlink, path) ? -1 : EnvWrapper::Unlink(path); }
  int Stat(const char* path, struct stat* info) override {
    return Fail(kStat, path) ? -1 : EnvWrapper::Stat(path, info);
  }
  int Sleep(const struct timespec& request, struct timespec* remaining) override {
    if (const Rule* r = Match(kSleep, "")) {
      // An interrupted sleep: half of the time is left.
      remaining->tv_sec = request.tv_sec / 2;
      remaining->tv_nsec = request.tv_nsec / 2;
      return r->error;
    }
    return EnvWrapper::Sleep(request, remaining);
  }

 private:
  struct Armed {
    Rule rule;
    int seen;
  };

  std::string PathOf(int fd) const {
    auto it = paths_.find(fd);
    return it == paths_.end() ? std::string() : it->second;
  }

  // The rule that takes this call, counting the call for every rule it
  // matches.
  const Rule* Match(Call call, const std::string& path) {
    const Rule* hit = nullptr;
    for (Armed& a : rules_) {
      if (a.rule.call != call) continue;
      if (!a.rule.pathPart.empty() && path.find(a.rule.pathPart) == std::string::npos) continue;
      ++a.seen;
      if (hit == nullptr && (a.rule.nth == 0 || a.seen == a.rule.nth)) hit = &a.rule;
    }
    if (hit != nullptr) ++injected_;
    return hit;
  }

  bool Fail(Call call, const std::string& path) {
    const Rule* r = Match(call, path);
    if (r == nullptr) return false;
    failedErrno_ = r->error;
    errno = r->error;
    return true;
  }

  ssize_t FailWith(int error) {
    errno = error;
    return -1;
  }

  std::vector<Armed> rules_;
  std::map<int, std::string> paths_;
  int injected_ = 0;
  int failedErrno_ = 0;
};

}  // namespace varnel::os

#endif  // VARNEL_COMMON_OS_FAULT_ENV_H_
