#!/usr/bin/env python3
"""Every program answers --help and --version without a display and without starting anything: exit
0, its own usage or version on standard output, nothing on standard error, no data folder, no virtual
logger, no connection to the session bus. Olvix --demo takes the offscreen platform by itself when
there is no display; Olvix without one says so instead of aborting.

    check_help.py BIN_DIR"""
import os
import re
import socket
import subprocess
import sys
import tempfile

bin_dir = os.path.abspath(sys.argv[1])
failures = []
PROGRAMS = ["Olvix", "OlvixService", "olvix-cli", "olvix-report", "olvix-logger-sim"]


def check(condition, what):
    if not condition:
        failures.append(what)


def connections(listener):
    """How many connections were made to the bus socket since the last call."""
    count = 0
    while True:
        try:
            conn, _ = listener.accept()
        except BlockingIOError:
            return count
        conn.close()
        count += 1


def run(command, env, timeout=20):
    try:
        return subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


with tempfile.TemporaryDirectory() as tmp:
    bus = os.path.join(tmp, "bus")
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(bus)
    listener.listen(16)
    listener.setblocking(False)
    root = os.path.join(tmp, "root")
    virtual = os.path.join(tmp, "virtual")
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "AT_SPI_BUS_ADDRESS")}
    env.update(DBUS_SESSION_BUS_ADDRESS="unix:path=" + bus, NIMBREL_ROOT=root, OLVIX_VIRTUAL_HID_DIR=virtual,
               OLVIX_INSTANCE_NAME="olvix-help-%d" % os.getpid(), OLVIX_SYSTEM_ROOT=os.path.join(tmp, "system"))
    config = os.path.join(bin_dir, "config.ini")
    config_before = os.stat(config).st_mtime_ns if os.path.exists(config) else None

    for program in PROGRAMS:
        path = os.path.join(bin_dir, program)
        for option in ("--help", "--version"):
            what = "%s %s" % (program, option)
            res = run([path, option], env)
            if res is None:
                failures.append("%s did not end within 20 s (it started instead of answering)" % what)
                continue
            check(res.returncode == 0, "%s exits %d: %s" % (what, res.returncode, res.stderr.strip()))
            check(res.stderr == "", "%s wrote to standard error: %s" % (what, res.stderr.strip()))
            lines = res.stdout.splitlines()
            first = lines[0] if lines else ""
            if option == "--help":
                # Its own usage: the first line names this program (as started), never another one.
                usage = re.match(r"(?i)usage: (\S+)", first)
                check(usage is not None and os.path.basename(usage.group(1)) == program,
                      "%s does not begin with its own usage line: %r" % (what, first))
                check("--version" in res.stdout, "%s does not mention --version" % what)
            else:
                check(re.fullmatch(r"%s \d+\.\d+(\.\d+)*" % re.escape(program), first) is not None,
                      "%s does not print the program and its version: %r" % (what, first))
            check(not os.path.exists(root), "%s made the data root" % what)
            check(not os.path.exists(virtual), "%s plugged in a virtual logger" % what)
            check(not os.path.exists(os.path.join(tmp, "system")), "%s installed the service" % what)
            check(connections(listener) == 0, "%s connected to the session bus" % what)
    config_after = os.stat(config).st_mtime_ns if os.path.exists(config) else None
    check(config_after == config_before, "Olvix --help or --version wrote config.ini")

    # The window without a display: a message, not the platform plugin's abort.
    res = run([os.path.join(bin_dir, "Olvix")], env)
    if res is None:
        failures.append("Olvix without a display did not end")
    else:
        check(res.returncode == 1, "Olvix without a display exits %d, not 1" % res.returncode)
        check("no display" in res.stderr, "Olvix without a display does not say so: %r" % res.stderr)

    # The demo without a display draws off screen by itself.
    res = run([os.path.join(bin_dir, "Olvix"), "--demo"], dict(env, OLVIX_SEED="4"), timeout=120)
    if res is None:
        failures.append("Olvix --demo without a display did not end within 120 s")
    else:
        check(res.returncode == 0, "Olvix --demo without a display exits %d: %s" % (res.returncode, res.stderr))
        pictures = re.findall(r"^Page picture (.+)$", res.stdout, re.M)
        check(len(pictures) == 5, "Olvix --demo without a display named %d page pictures" % len(pictures))
        for picture in pictures:
            check(os.path.getsize(picture) > 0 if os.path.exists(picture) else False,
                  "Olvix --demo did not write %s" % picture)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("every program answered --help and --version without starting")
