#!/usr/bin/env python3
"""Real HTTP clients against the plugin.

The plugin is put behind socat on a free loopback port, one plugin process per
connection, the way an agent speaking HTTP over a pipe would see it. curl and
Python's http.client send requests and read each response to the end of the
stream; both parse the status, the headers and the JSON body.

Usage: real_client_test.py VARNEL_BINARY STRACE EXAMPLES_DIR

strace makes the plugin's 60-second wait instant and records it.
socat runs under `timeout`, so it stops by itself even if this script dies.
Only the Python standard library is used.
"""

import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

BROKER_PATH = "/agent/remote-access/relvo"
THUMBPRINT = "3F9A6C2E81D04B57"
SESSION_ID = "7b1e4c9a-52d3-4f0e-9a61-0c8d2e5f3a17"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, deadline):
    """Waits until a socket listens on the loopback port, without connecting to it
    (a probe connection would start a plugin run of its own)."""
    want = "0100007F:%04X" % port
    while time.monotonic() < deadline:
        with open("/proc/net/tcp") as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if fields[1] == want and fields[3] == "0A":  # 0A: LISTEN
                    return True
        time.sleep(0.05)
    return False


def curl(port, method, path, request_id, header_file, body_file):
    """Runs curl; returns (status, reason, headers as list of pairs, body bytes)."""
    cmd = ["curl", "--silent", "--show-error", "--max-time", "30", "--http1.1",
           "-X", method, "-H", "X-Request-Id: " + request_id,
           "-D", header_file, "-o", body_file,
           "http://127.0.0.1:%d%s" % (port, path)]
    if method == "POST":
        cmd[1:1] = ["--data-binary", ""]
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    check(done.returncode == 0, "curl %s exited %d: %s" % (path, done.returncode, done.stderr))
    if done.returncode != 0:
        return 0, "", [], b""
    with open(header_file, "rb") as f:
        head = f.read().decode("latin-1")
    with open(body_file, "rb") as f:
        body = f.read()
    lines = head.split("\r\n")
    version, status, reason = lines[0].split(" ", 2)
    check(version == "HTTP/1.1", "curl %s: status line %r" % (path, lines[0]))
    headers = []
    for line in lines[1:]:
        if line == "":
            break
        name, value = line.split(": ", 1)
        headers.append((name, value))
    return int(status), reason, headers, body


def py_client(port, method, path, request_id):
    """Runs http.client; returns (status, reason, headers as list of pairs, body bytes)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        conn.request(method, path, body=b"" if method == "POST" else None,
                     headers={"X-Request-Id": request_id})
        resp = conn.getresponse()
        body = resp.read()  # no length: read up to the end of the stream
        check(resp.version == 11, "http.client %s: version %r" % (path, resp.version))
        return resp.status, resp.reason, resp.getheaders(), body
    finally:
        conn.close()


def check_report(client, status, reason, headers, body, request_id):
    check((status, reason) == (200, "OK"), "%s: status %r %r" % (client, status, reason))
    check(headers == [("Connection", "close"), ("Content-Type", "text/json"),
                      ("Halvane-Plugin-Broker-Path", BROKER_PATH),
                      ("X-Request-Id", request_id)],
          "%s: headers %r" % (client, headers))
    report = json.loads(body)
    check(list(report) == ["status", "detail", "msgLMI", "msgRelvo"], "%s: keys %r" % (client, list(report)))
    check(report["status"] == 200 and report["detail"] == "Success", "%s: report %r" % (client, report))
    check(report["msgRelvo"] == {"sessionID": SESSION_ID, "thumbPrint": THUMBPRINT},
          "%s: msgRelvo %r" % (client, report["msgRelvo"]))
    check(len(report["msgLMI"]) == 12 and report["msgLMI"]["remoteAccessHostID"] == 0,
          "%s: msgLMI %r" % (client, report["msgLMI"]))


def check_unknown(client, status, reason, headers, body, request_id):
    check((status, reason) == (500, "Internal Server Error"), "%s: status %r %r" % (client, status, reason))
    check(headers == [("Connection", "close"), ("Content-Type", "text/plain"),
                      ("Halvane-Plugin-Error-Code", "ErrUnsupportedPluginPath"),
                      ("X-Request-Id", request_id)],
          "%s: headers %r" % (client, headers))
    check(body == b"ErrUnsupportedPluginPath", "%s: body %r" % (client, body))


def main():
    varnel, strace, examples = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="varnel-client-")
    socat = None
    try:
        shutil.copytree(examples, work, dirs_exist_ok=True)
        sleeps = os.path.join(work, "sleeps")
        wrapper = os.path.join(work, "plugin.sh")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\n"
                    # LeakSanitizer cannot stop a traced process.
                    "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\n"
                    "exec '%s' -f -qq --seccomp-bpf -A -o '%s' -e trace=nanosleep,clock_nanosleep"
                    " -e inject=nanosleep,clock_nanosleep:retval=0"
                    " '%s' remote-access_agent_plugin_cfg.json varnel.log\n"
                    % (strace, sleeps, varnel))
        os.chmod(wrapper, 0o755)

        port = free_port()
        log = open(os.path.join(work, "stderr.log"), "wb")
        socat = subprocess.Popen(
            ["timeout", "90", "socat",
             "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % port, "EXEC:./plugin.sh"],
            cwd=work, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        if not wait_listening(port, time.monotonic() + 10):
            print("FAIL: socat did not listen on port %d" % port, file=sys.stderr)
            return 1

        hf, bf = os.path.join(work, "h"), os.path.join(work, "b")
        # An LMI request always gets the report.
        check_report("curl lmi", *curl(port, "POST", "/remoteaccess/lmi", "curl-lmi-1", hf, bf), "curl-lmi-1")
        # The first uninstall after it counts as changed (LMI hashes the report unstamped).
        check_report("http.client uninstall",
                     *py_client(port, "POST", "/remoteaccess/uninstall", "py-uninstall-1"), "py-uninstall-1")
        # The same report again: nothing to report, 204 with the three headers and no body.
        status, reason, headers, body = py_client(port, "POST", "/remoteaccess/uninstall", "py-uninstall-2")
        check((status, reason) == (204, "No Content"), "second uninstall: %r %r" % (status, reason))
        check(headers == [("Connection", "close"), ("Content-Type", "text/json"),
                          ("Halvane-Plugin-Broker-Path", BROKER_PATH),
                          ("X-Request-Id", "py-uninstall-2")], "second uninstall headers %r" % headers)
        check(body == b"", "second uninstall body %r" % body)
        status, reason, headers, body = curl(port, "POST", "/remoteaccess/uninstall", "curl-uninstall-3", hf, bf)
        check(status == 204 and body == b"", "curl uninstall: %r %r" % (status, body))
        # Unknown paths are answered at once with the error response, by both clients and methods.
        check_unknown("curl unknown", *curl(port, "GET", "/remoteaccess/status", "curl-unknown", hf, bf),
                      "curl-unknown")
        check_unknown("http.client unknown", *py_client(port, "GET", "/remoteaccess/lmi/", "py-unknown"),
                      "py-unknown")

        # Four route requests, each waited 60 seconds (made instant here).
        with open(sleeps) as f:
            recorded = re.findall(r"nanosleep\(.*\{tv_sec=(\d+), tv_nsec=(\d+)\}", f.read())
        check(recorded == [("60", "0")] * 4, "recorded sleeps %r" % recorded)
        with open(os.path.join(work, "remote-access_agent_plugin_checksum_cfg.json")) as f:
            checksum = json.load(f)
        check(len(checksum["Value"]) == 32, "checksum file %r" % checksum)
        with open(os.path.join(work, "RelvoProfileFingerPrints.json")) as f:
            prints = json.load(f)
        check(prints == [{"variableID": "RelvoThumbPrint", "value": THUMBPRINT}], "fingerprints %r" % prints)
    finally:
        if socat is not None:
            socat.terminate()
            try:
                socat.wait(timeout=10)
            except subprocess.TimeoutExpired:
                socat.kill()
                socat.wait()
        if failures:
            try:
                with open(os.path.join(work, "stderr.log"), "rb") as f:
                    sys.stderr.write("--- plugin log ---\n" + f.read().decode("utf-8", "replace"))
            except OSError:
                pass
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        return 1
    print("real clients: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
