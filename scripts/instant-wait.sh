#!/usr/bin/env bash
# Runs a command with its sleeps made instant: strace answers every
# nanosleep and clock_nanosleep at once with success and leaves all other
# calls alone (--seccomp-bpf: only those two stop the program). The exit
# status, death by signal included, is the command's own.
#
#   scripts/instant-wait.sh COMMAND [ARG...]
#   VARNEL_SLEEP_LOG=FILE scripts/instant-wait.sh ...   also logs the sleeps asked for
exec strace -f -qq --seccomp-bpf -o "${VARNEL_SLEEP_LOG:-/dev/null}" \
  -e trace=nanosleep,clock_nanosleep -e inject=nanosleep,clock_nanosleep:retval=0 "$@"
