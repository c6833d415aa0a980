#include "test/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace varnel::test {

namespace {

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

RunResult RunProgram(const std::string& program, const RunOptions& options) {
  RunResult result;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }

  // Everything the child needs is prepared before fork.
  std::vector<std::string> argStrings;
  // The emulator's words, then the program (qemu-user sets the program's
  // argv[0] with -0).
  std::vector<std::string> command = options.emulator;
  if (!command.empty() && !options.argv0.empty()) command.insert(command.end(), {"-0", options.argv0});
  command.push_back(program);
  std::string executable = command.front();
  if (!options.instantWaitLog.empty()) {
    if (!options.argv0.empty()) ADD_FAILURE() << "argv0 cannot be set for a program run under strace";
    // -f: also threads and children; -qq: no attach and exit notices;
    // --seccomp-bpf: only the two sleep calls stop the program, every other
    // call runs at full speed; -A: the log gathers the runs of one test.
    // Under an emulator execve is logged too: it names the process whose
    // sleeps are the program's (see RequestedSleeps).
    executable = VARNEL_STRACE;
    argStrings = {
        executable,
        "-f",
        "-qq",
        "--seccomp-bpf",
        "-A",
        "-o",
        options.instantWaitLog,
        "-e",
        options.emulator.empty() ? "trace=nanosleep,clock_nanosleep" : "trace=execve,nanosleep,clock_nanosleep",
        "-e",
        "inject=nanosleep,clock_nanosleep:retval=0"};
    argStrings.insert(argStrings.end(), command.begin(), command.end());
  } else if (!options.emulator.empty()) {
    argStrings = command;
  } else {
    argStrings.push_back(options.argv0.empty() ? program : options.argv0);
  }
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> envMap = options.env;
  if (envMap.find("PATH") == envMap.end()) envMap["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* value = getenv(name);
    if (value != nullptr && envMap.find(name) == envMap.end()) envMap[name] = value;
  }
  // LeakSanitizer stops the process with ptrace, which a traced process
  // cannot; the unit tests check for leaks instead.
  if (!options.instantWaitLog.empty()) {
    std::string& asan = envMap["ASAN_OPTIONS"];
    asan += std::string(asan.empty() ? "" : ":") + "detect_leaks=0";
  }
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : envMap) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  if (options.brokenStdout) {
    close(out[0]);
    out[0] = -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    signal(SIGPIPE, SIG_DFL);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(executable.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);

  // Feed standard input and drain both outputs together, so that neither side
  // can block the other on a full pipe.
  int inFd = in[1], outFd = out[0], errFd = err[0];  // outFd is -1 when broken
  SetNonBlocking(inFd);
  size_t written = 0;
  if (options.input.empty()) {
    close(inFd);
    inFd = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  char buf[65536];
  // A write to a child that has already gone must not kill the test process.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  while (outFd >= 0 || errFd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    struct pollfd fds[3];
    int n = 0;
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    int r = poll(fds, n, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 && errno != EAGAIN) written = options.input.size();
        if (written == options.input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      int& fd = fds[i].fd == outFd ? outFd : errFd;
      std::string& sink = fds[i].fd == outFd ? result.out : result.err;
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) {
        sink.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fd);
        fd = -1;
      }
    }
  }
  sigaction(SIGPIPE, &previous, nullptr);
  if (inFd >= 0) close(inFd);
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);

  int status = 0;
  // The outputs can close before the process ends; wait for it within the deadline too.
  while (true) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline && !result.timedOut) {
      result.timedOut = true;
      kill(pid, SIGKILL);
    }
    usleep(1000);
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string RequestedSleeps(const std::string& instantWaitLog) {
  std::ifstream in(instantWaitLog);
  if (!in) return "<no log>";
  // strace writes e.g. "clock_nanosleep(CLOCK_MONOTONIC, 0, {tv_sec=60, tv_nsec=0}, 0x7ffd...) = 0 (INJECTED)",
  // each line led by the process ID under -f.
  static const std::regex call(
      R"(\b(clock_nanosleep|nanosleep)\((?:[A-Z_]+, ([A-Z_]+|0), )?\{tv_sec=(\d+), tv_nsec=(\d+)\})");
  // Under -f each line starts with the thread's ID. When execve calls are
  // logged (an emulated program), keep only the sleeps of the threads that
  // started a program: the emulated program's main threads, not the emulator's
  // helper threads (qemu's RCU thread naps 10 ms at start).
  static const std::regex exec(R"(^(\d+) +execve\()");
  static const std::regex thread(R"(^(\d+) )");
  std::vector<std::string> lines;
  std::set<std::string> execed;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, exec)) execed.insert(m[1]);
    lines.push_back(line);
  }
  std::string out;
  for (const std::string& line : lines) {
    std::smatch m;
    if (!execed.empty() && !(std::regex_search(line, m, thread) && execed.count(m[1]) != 0)) continue;
    if (!std::regex_search(line, m, call)) continue;
    char nanos[16];
    std::snprintf(nanos, sizeof nanos, "%09lld", std::stoll(m[4]));
    out += std::string(m[2] == "TIMER_ABSTIME" ? "until " : "") + m[3].str() + "." + nanos + "\n";
  }
  return out;
}

}  // namespace varnel::test
