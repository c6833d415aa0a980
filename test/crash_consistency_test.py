#!/usr/bin/env python3
"""Kills the real program with SIGKILL at each of its system calls and checks
that no state file is ever torn and no uninstall report is lost.

strace stops the program at the Nth call of each kind (strace works on a
static program as well as on a dynamic one) and makes the route's 60-second
wait return at once. After each kill:
  - every state file is absent, the whole old version or the whole new one,
    and valid JSON; the configuration file is untouched;
  - the next run answers exactly as an undisturbed run does;
  - an uninstall whose response did not get out completely is answered with
    the report again, not 204.

Usage: crash_consistency_test.py VARNEL [crash|stdout|memory] [EMULATOR]

EMULATOR is the command that runs a cross-built program (words split on
spaces): strace then follows the emulator, which passes the program's system
calls through to the host, so the program still dies at each of them.
"""
import collections
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

VARNEL = os.path.abspath(sys.argv[1])
MODE = sys.argv[2] if len(sys.argv) > 2 else "crash"
EMULATOR = sys.argv[3].split() if len(sys.argv) > 3 else []
PROGRAM = EMULATOR + [VARNEL]

CONFIG = "remote-access_agent_plugin_cfg.json"
CHECKSUM = "remote-access_agent_plugin_checksum_cfg.json"
PRINTS = "RelvoProfileFingerPrints.json"
THUMB = "3F9A6C2E81D04B57"
SESSION = "7b1e4c9a-52d3-4f0e-9a61-0c8d2e5f3a17"
OLD_CHECKSUM = ('{\n   "Value": "00000000000000000000000000000000",\n'
                '   "LastSnapshotSentAt": "2024-03-05T14:07:09Z"\n}\n')
PRINTS_TEXT = ('[\n   {\n      "variableID": "RelvoThumbPrint",\n      "value": "%s"\n   }\n]\n' % THUMB)
CONFIG_TEXT = json.dumps({
    "Logging": {"LogLevel": "INFO", "MaxLogFileSizeInMB": 10, "OldLogFileToKeep": 5},
    "BrokerPath": "/agent/remote-access/relvo",
    "RelvoThumbPrint": THUMB,
    "RelvoSessionIDRegex": "s=[0-9a-f-]{36}",
    "RemoteFilePath": {"RelvoLinuxFilePaths": {"Paths": ["RelvoClient/instances/%s/client.log"]}},
}, indent=3) + "\n"
SLEEPS = ("nanosleep", "clock_nanosleep")
MAX_KILLS_PER_KIND = 40
# A kill on entry to a call that leaves files and streams alone finds them as
# a kill on entry to the next call that changes them does. Natively every call
# is a kill point all the same; under an emulator, whose own start-up makes
# most of the calls and which costs a fraction of a second a run, only these are.
CHANGING_CALLS = {"open", "openat", "creat", "write", "writev", "pwrite64", "fsync", "fdatasync",
                  "rename", "renameat", "renameat2", "link", "linkat", "unlink", "unlinkat",
                  "ftruncate", "close", "exit_group"}
TEMP = re.compile(r"^\.(.+)\.[0-9a-f]{12}\.tmp$")

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def request(path):
    return ("POST %s HTTP/1.1\r\nX-Request-Id: crash\r\n\r\n" % path).encode()


def folder(with_prints, with_checksum):
    d = tempfile.mkdtemp(prefix="varnel-crash-")
    os.makedirs(os.path.join(d, "RelvoClient/instances", THUMB))
    with open(os.path.join(d, "RelvoClient/instances", THUMB, "client.log"), "w") as f:
        f.write("x s=%s\n" % SESSION)
    with open(os.path.join(d, CONFIG), "w") as f:
        f.write(CONFIG_TEXT)
    if with_prints:
        with open(os.path.join(d, PRINTS), "w") as f:
            f.write(PRINTS_TEXT)
    if with_checksum:
        with open(os.path.join(d, CHECKSUM), "w") as f:
            f.write(OLD_CHECKSUM)
    return d


def run(d, req, inject=(), log=None, stdout=subprocess.PIPE):
    """Runs the program in `d` under strace; returns (status, stdout, stderr)."""
    cmd = ["strace", "-f", "-qq", "-o", log or os.devnull]
    sleeps = [s for s in SLEEPS if not any(i.startswith(s + ":") for i in inject)]
    cmd += ["-e", "inject=%s:retval=0" % ",".join(sleeps)]
    for i in inject:
        cmd += ["-e", "inject=" + i]
    cmd += PROGRAM + [CONFIG, "varnel.log"]
    p = subprocess.run(cmd, cwd=d, input=req, stdout=stdout, stderr=subprocess.PIPE, timeout=60)
    return p.returncode, p.stdout or b"", p.stderr


def read(d, name):
    try:
        with open(os.path.join(d, name), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def checksum_value(text):
    return json.loads(text)["Value"]


def scenario(name, path, with_prints, with_checksum):
    # An undisturbed run gives the new versions and the expected answer; its
    # system calls, counted per kind, are the places to kill.
    d = folder(with_prints, with_checksum)
    log = os.path.join(d, "..", os.path.basename(d) + ".strace")
    status, answer, err = run(d, request(path), log=log)
    check(status == 0 and answer.startswith(b"HTTP/1.1 200 OK\r\n"), "%s: reference run: %r" % (name, err))
    new_checksum = checksum_value(read(d, CHECKSUM))
    new_prints = read(d, PRINTS)
    # strace counts the calls it injects into per thread, so a kind's kill
    # points run up to the most calls one thread made (an emulator's helper
    # thread makes some calls of its own; summed, the program's wait would be
    # a kill point that never comes, and the wait would not be made instant).
    per_thread = collections.Counter()
    with open(log) as f:
        for line in f:
            m = re.match(r"^(?:(\d+)\s+)?([a-z_0-9]+)\(", line)
            if m:
                per_thread[(m.group(1), m.group(2))] += 1
    calls = collections.Counter()
    for (_, call), count in per_thread.items():
        calls[call] = max(calls[call], count)
    os.remove(log)
    shutil.rmtree(d)

    kills = 0
    for call, count in sorted(calls.items()):
        if EMULATOR and call not in CHANGING_CALLS:
            continue
        # Every call of a kind is a kill point, except that kinds called in
        # bulk (the memory mappings of a stack-trace lookup) are sampled
        # evenly, so that the test fits CI's time.
        step = max(1, count // MAX_KILLS_PER_KIND)
        for n in list(range(1, count + 1, step)) + ([count] if (count - 1) % step else []):
            d = folder(with_prints, with_checksum)
            where = "%s: SIGKILL at %s #%d" % (name, call, n)
            status, out, _ = run(d, request(path), inject=["%s:signal=SIGKILL:when=%d" % (call, n)])
            kills += status != 0

            check(read(d, CONFIG) == CONFIG_TEXT.encode(), where + ": configuration file changed")
            text = read(d, CHECKSUM)
            if text is not None and text != OLD_CHECKSUM.encode():
                try:
                    check(checksum_value(text) == new_checksum, where + ": checksum neither old nor new")
                except (ValueError, KeyError):
                    check(False, where + ": checksum file torn: %r" % text)
            prints = read(d, PRINTS)
            check(prints is None or prints == PRINTS_TEXT.encode() or prints == new_prints,
                  where + ": fingerprints file torn: %r" % prints)
            for entry in os.listdir(d):
                m = TEMP.match(entry)
                check(entry in (CONFIG, CHECKSUM, PRINTS, "RelvoClient") or
                      (m is not None and m.group(1) in (CHECKSUM, PRINTS, CONFIG)),
                      where + ": unexpected file " + entry)

            recorded_old = read(d, CHECKSUM) in (None, OLD_CHECKSUM.encode())
            status, again, err = run(d, request(path))
            check(status == 0, where + ": next run failed: %r" % err)
            if path.endswith("lmi") or out != answer or recorded_old:
                # The report did not get out (or was never recorded): it is sent again.
                check(again == answer, where + ": next answer %r" % again[:40])
            else:
                check(again in (answer,) or again.startswith(b"HTTP/1.1 204 No Content\r\n"),
                      where + ": next answer %r" % again[:40])
            shutil.rmtree(d)
    print("%s: %d kills over %d system calls of %d kinds" % (name, kills, sum(calls.values()), len(calls)))


def closed_stdout():
    # The agent has gone away before the answer: the run fails with status 2
    # and the route-failure line, and the next uninstall sends the report.
    for how in ("closed", "EPIPE"):
        d = folder(True, True)
        if how == "closed":
            p = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e",
                                "inject=nanosleep,clock_nanosleep:retval=0"] + PROGRAM + [CONFIG, "varnel.log"],
                               cwd=d, input=request("/remoteaccess/uninstall"), stderr=subprocess.PIPE,
                               timeout=60, preexec_fn=lambda: os.close(1))
            status, err = p.returncode, p.stderr
        else:
            r, w = os.pipe()
            os.close(r)
            p = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e",
                                "inject=nanosleep,clock_nanosleep:retval=0"] + PROGRAM + [CONFIG, "varnel.log"],
                               cwd=d, input=request("/remoteaccess/uninstall"), stderr=subprocess.PIPE,
                               stdout=w, timeout=60)
            os.close(w)
            status, err = p.returncode, p.stderr
        check(status == 2, "%s stdout: status %d" % (how, status))
        check(b"Failed to process route :: write /dev/stdout: " in err, "%s stdout: %r" % (how, err))
        check(read(d, CHECKSUM) == OLD_CHECKSUM.encode(), how + " stdout: checksum advanced")
        status, again, _ = run(d, request("/remoteaccess/uninstall"))
        check(status == 0 and again.startswith(b"HTTP/1.1 200 OK\r\n") and SESSION.encode() in again,
              "%s stdout: next uninstall answered %r" % (how, again[:40]))
        shutil.rmtree(d)


def memory_limits():
    # Under a tight data limit the run ends by itself (status 0, or 2 with a
    # message on standard error), never by the C++ runtime's abort. Below
    # some limit the C library's own start-up, before any of the program's
    # code, gives up (status 127) or crashes; that floor differs between a
    # static and a dynamic program. So: no SIGABRT at any limit, and no death
    # by any signal above the lowest limit at which the program answered.
    d = folder(True, True)
    answered = False
    for limit in range(64 << 10, 4 << 20, 8 << 10):
        for args, req in ((["Version"], b""), ([CONFIG, "varnel.log"], request("/remoteaccess/other"))):
            def cap(limit=limit):
                resource.setrlimit(resource.RLIMIT_DATA, (limit, limit))
            p = subprocess.run([VARNEL] + args, cwd=d, input=req, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, preexec_fn=cap, timeout=60)
            what = "data limit %d, %s: status %d, %r" % (limit, args[0], p.returncode, p.stderr[-200:])
            check(p.returncode != -signal.SIGABRT, what)
            answered = answered or p.returncode in (0, 2)
            if answered:
                check(p.returncode in (0, 2), what)
            if p.returncode == 2:
                check(p.stderr != b"", what)
    check(answered, "the program never answered")
    shutil.rmtree(d)


if MODE == "crash":
    scenario("first run", "/remoteaccess/lmi", with_prints=False, with_checksum=False)
    scenario("lmi rewrite", "/remoteaccess/lmi", with_prints=True, with_checksum=True)
    scenario("uninstall", "/remoteaccess/uninstall", with_prints=True, with_checksum=True)
elif MODE == "stdout":
    closed_stdout()
elif MODE == "memory":
    # An emulator keeps its own large translation buffers in the process,
    # so a data limit would measure the emulator rather than the program.
    if EMULATOR:
        sys.exit("the memory limits apply to native programs only")
    memory_limits()
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
