#!/usr/bin/env python3
"""The programs that run without a display never reach for the session bus: the headless demo
(Olvix --demo, offscreen) and olvix-report. The bus address names a socket of the test's own; any
connection made to it is a failure. A program that reached for the bus where there is none would make
the D-Bus library launch one from inside the program.

    check_no_session_bus.py BIN_DIR"""
import os
import socket
import subprocess
import sys
import tempfile

bin_dir = os.path.abspath(sys.argv[1])
failures = []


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


with tempfile.TemporaryDirectory() as tmp:
    bus = os.path.join(tmp, "bus")
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(bus)
    listener.listen(16)
    listener.setblocking(False)
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=" + bus, QT_QPA_PLATFORM="offscreen",
               NIMBREL_ROOT=os.path.join(tmp, "root"), OLVIX_VIRTUAL_HID_DIR=os.path.join(tmp, "virtual"),
               OLVIX_INSTANCE_NAME="olvix-nobus-%d" % os.getpid(), OLVIX_SEED="5")
    env.pop("AT_SPI_BUS_ADDRESS", None)

    # The probe sees a connection when one is made.
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    probe.connect(bus)
    probe.close()
    check(connections(listener) == 1, "the bus socket does not see a connection")

    runs = [
        ("the headless demo", [os.path.join(bin_dir, "Olvix"), "--demo"]),
        ("olvix-cli sample", [os.path.join(bin_dir, "olvix-cli"), "sample", os.path.join(tmp, "s.bin")]),
        ("olvix-report", [os.path.join(bin_dir, "olvix-report"), os.path.join(tmp, "s.bin"),
                          "--pdf", os.path.join(tmp, "r.pdf"), "--excel", os.path.join(tmp, "r.xls")]),
    ]
    for what, command in runs:
        try:
            res = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 timeout=300)
        except subprocess.TimeoutExpired:
            check(False, "%s did not end within 300 s" % what)
            continue
        check(res.returncode == 0, "%s exited with %d: %s" % (what, res.returncode, res.stderr[-2000:]))
        made = connections(listener)
        check(made == 0, "%s connected to the session bus %d time(s)" % (what, made))
    pdf = os.path.join(tmp, "r.pdf")
    check(os.path.isfile(pdf) and os.path.getsize(pdf) > 0, "olvix-report wrote no PDF")

for f in failures:
    print("FAIL:", f)
print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
sys.exit(1 if failures else 0)
