/* Runs a program once and prints its CPU time and peak memory:
 *
 *   rusage_run [-w] STDIN STDOUT STDERR PROGRAM [ARG...]
 *
 * prints "<user+system microseconds> <peak resident KiB> <exit status>".
 * With -w the program's sleeps (nanosleep, clock_nanosleep) return at once:
 * a seccomp filter, installed between fork and exec, answers them with 0, so
 * the plugin's 60-second wait costs nothing and the program itself is the
 * one that ships. This helper is small, so what the child inherits from it
 * before exec does not raise the peak that is measured. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

static int skip_sleeps(void) {
#if defined(__x86_64__)
  const unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  const unsigned arch = AUDIT_ARCH_AARCH64;
#else
  return -1;
#endif
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_nanosleep, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clock_nanosleep, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0), /* returns 0: slept */
  };
  struct sock_fprog prog = {sizeof filter / sizeof filter[0], filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog);
}

static void redirect(const char* path, int fd, int flags) {
  int f = open(path, flags, 0644);
  if (f < 0 || dup2(f, fd) < 0) _exit(126);
  if (f != fd) close(f);
}

int main(int argc, char** argv) {
  int arg = 1, wait_free = 0;
  if (argc > 1 && strcmp(argv[1], "-w") == 0) wait_free = 1, arg = 2;
  if (argc - arg < 4) {
    fprintf(stderr, "usage: rusage_run [-w] STDIN STDOUT STDERR PROGRAM [ARG...]\n");
    return 64;
  }
  pid_t pid = fork();
  if (pid < 0) return 70;
  if (pid == 0) {
    redirect(argv[arg], 0, O_RDONLY);
    redirect(argv[arg + 1], 1, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(argv[arg + 2], 2, O_WRONLY | O_CREAT | O_TRUNC);
    if (wait_free && skip_sleeps() != 0) _exit(125);
    execv(argv[arg + 3], argv + arg + 3);
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) < 0) return 70;
  long long us = (long long)ru.ru_utime.tv_sec * 1000000 + ru.ru_utime.tv_usec +
                 (long long)ru.ru_stime.tv_sec * 1000000 + ru.ru_stime.tv_usec;
  printf("%lld %ld %d\n", us, ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
