// The driver of bench/exchange.sh: starts whole processes the way the agent
// does and times them, with the plugin's 60-second wait made instant.
//
//   varnel_exchange_bench ROUNDS PER_ROUND LABEL=STDIN=PROGRAM[,ARG...] ...
//       Runs every command PER_ROUND times in each of ROUNDS rounds, the
//       commands interleaved, and prints per command the median wall time
//       from fork to reaped exit, its ratio to the first command's median,
//       and the median and largest peak resident set (ru_maxrss).
//   varnel_exchange_bench exec PROGRAM [ARG...]
//       Runs one program with the instant wait (for trying an exchange by
//       hand or from another script).
//
// The wait is made instant by a seccomp filter installed in the child between
// fork and exec: nanosleep and clock_nanosleep return 0 at once without
// entering the kernel's sleep, and every other call is allowed untouched. The
// filter costs a few instructions per system call and is applied to every
// command alike, /bin/true included, so the ratios compare like with like.
//
// Standard input is the given file, standard output and error go to
// /dev/null. Kept free of iostreams and static where the release is static,
// so that its own pages, which a forked child carries until exec and which
// therefore count in the child's peak resident set, stay few.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#else
#error "seccomp architecture constant unknown for this target"
#endif

// Makes nanosleep and clock_nanosleep return 0 at once; a foreign system-call
// convention (e.g. 32-bit calls on x86-64) is allowed unchanged.
bool InstallInstantWait() {
  struct sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_nanosleep, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clock_nanosleep, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),  // errno 0: the call returns 0
  };
  struct sock_fprog prog = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) == 0;
}

struct Command {
  std::string label;
  std::string input;
  std::vector<std::string> argv;
  std::vector<double> millis;
  std::vector<long> maxrssKiB;
};

double Now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "varnel_exchange_bench: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

// One run; false when the command did not exit with status 0.
bool RunOnce(Command& c, std::vector<char*>& argv) {
  const double start = Now();
  const pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    const int in = open(c.input.c_str(), O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
    if (!InstallInstantWait()) _exit(125);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) Die("wait4");
  c.millis.push_back(Now() - start);
  c.maxrssKiB.push_back(usage.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <class T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Exec(char** argv) {
  if (!InstallInstantWait()) Die("seccomp");
  execv(argv[0], argv);
  Die(argv[0]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "exec") == 0) return Exec(argv + 2);
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s ROUNDS PER_ROUND LABEL=STDIN=PROGRAM[,ARG...] ...\n"
                 "       %s exec PROGRAM [ARG...]\n",
                 argv[0], argv[0]);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const int perRound = std::atoi(argv[2]);
  std::vector<Command> commands;
  for (int i = 3; i < argc; ++i) {
    std::string text = argv[i];
    const size_t a = text.find('='), b = text.find('=', a + 1);
    if (a == std::string::npos || b == std::string::npos) {
      std::fprintf(stderr, "bad command %s\n", argv[i]);
      return 2;
    }
    Command c{text.substr(0, a), text.substr(a + 1, b - a - 1), {}, {}, {}};
    std::string rest = text.substr(b + 1);
    for (size_t p = 0, q; p <= rest.size(); p = q + 1) {
      q = rest.find(',', p);
      if (q == std::string::npos) q = rest.size();
      c.argv.push_back(rest.substr(p, q - p));
    }
    commands.push_back(std::move(c));
  }
  std::vector<std::vector<char*>> argvs;
  for (Command& c : commands) {
    std::vector<char*> v;
    for (std::string& s : c.argv) v.push_back(s.data());
    v.push_back(nullptr);
    argvs.push_back(std::move(v));
  }
  for (size_t i = 0; i < commands.size(); ++i) {
    if (!RunOnce(commands[i], argvs[i])) {
      std::fprintf(stderr, "%s: did not exit with status 0\n", commands[i].label.c_str());
      return 1;
    }
    commands[i].millis.clear();
    commands[i].maxrssKiB.clear();
  }
  for (int r = 0; r < rounds; ++r) {
    for (size_t i = 0; i < commands.size(); ++i) {
      for (int k = 0; k < perRound; ++k) RunOnce(commands[i], argvs[i]);
    }
  }
  const double base = Median(commands[0].millis);
  std::printf("%-28s %10s %8s %14s %14s\n", "command", "median ms", "ratio", "peak RSS KiB", "largest KiB");
  for (const Command& c : commands) {
    const double m = Median(c.millis);
    std::printf("%-28s %10.3f %7.2fx %14ld %14ld\n", c.label.c_str(), m, m / base, Median(c.maxrssKiB),
                *std::max_element(c.maxrssKiB.begin(), c.maxrssKiB.end()));
  }
  return 0;
}
