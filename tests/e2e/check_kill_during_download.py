#!/usr/bin/env python3
"""The program killed (SIGKILL) at random moments while it downloads, saves and writes its settings,
over and over, from a slowed simulated logger. Afterwards every .bin file in the Data folder must be a
whole download that decodes, and config.ini and reftable/current.txt must each be the old or the new
file, never a cut one.

    check_kill_during_download.py BIN_DIR [RUNS]"""
import glob
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

bin_dir = os.path.abspath(sys.argv[1])
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 14
failures = []
KEYS = ("Check WP Enable", "Show infomation timeout", "Product Info", "Company Info")


def check(condition, what):
    if not condition:
        failures.append(what)


def sanitizer_report(text):
    return "Sanitizer" in text or "runtime error" in text


with tempfile.TemporaryDirectory() as tmp:
    # The program keeps config.ini beside itself: run a copy of it in a folder of the test's own.
    prog_dir = os.path.join(tmp, "bin")
    os.mkdir(prog_dir)
    for name in ("Olvix", "olvix-logger-sim"):
        shutil.copy2(os.path.join(bin_dir, name), os.path.join(prog_dir, name))
    shutil.copytree(os.path.join(bin_dir, "reftable"), os.path.join(prog_dir, "reftable"))
    config = os.path.join(prog_dir, "config.ini")
    root = os.path.join(tmp, "root")
    env = dict(os.environ, NIMBREL_ROOT=root, OLVIX_VIRTUAL_HID="1",
               OLVIX_VIRTUAL_HID_DIR=os.path.join(tmp, "virtual"), QT_QPA_PLATFORM="offscreen",
               OLVIX_INSTANCE_NAME="olvix-kill-%d" % os.getpid())
    # No session bus is launched for the program: an address that fails at once, as CTest gives.
    env.setdefault("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + os.path.join(tmp, "no-session-bus"))

    # A slow logger plugged in for the whole test (read by every start-up download), first by name.
    slow = subprocess.Popen([os.path.join(bin_dir, "olvix-logger-sim"), "--seed", "3", "--latency-ms", "2",
                             "--tag", "a"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    if not select.select([slow.stdout], [], [], 30)[0]:
        slow.kill()
        raise SystemExit("FAIL: the slow simulator said nothing within 30 s")
    check(slow.stdout.readline().startswith("plugged"), "the slow simulator did not plug in")

    rng = random.Random(11)
    completed = 0
    for run in range(runs):
        # Settings that the exit must complete (it adds the missing keys), so that a kill can meet
        # the write of config.ini too.
        old = "; run %d\n[Olvix]\nShow infomation timeout=10\n" % run
        with open(config, "w") as f:
            f.write(old)
        # Olvix --demo: the start-up download of the slow logger, then its own simulated logger
        # plugged in, the arrival download, page pictures, and the settings at exit.
        prog = subprocess.Popen([os.path.join(prog_dir, "Olvix"), "--demo"], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                start_new_session=True)
        moment = rng.uniform(0.2, 6.0) if run < runs - 1 else 120.0  # the last run is let finish
        try:
            prog.wait(timeout=moment)
            completed += 1
        except subprocess.TimeoutExpired:
            os.killpg(prog.pid, signal.SIGKILL)  # the program and the simulator it started
            prog.wait()
        errors = prog.stderr.read()
        print("run %d: %s" % (run, "killed at %.2f s" % moment if prog.returncode < 0 else "exit %d" % prog.returncode),
              file=sys.stderr)
        check(not sanitizer_report(errors), "run %d: a sanitizer report: %s" % (run, errors[-2000:]))
        if prog.returncode >= 0:
            check(prog.returncode == 0, "run %d: Olvix exited with %d: %s" % (run, prog.returncode, errors[-500:]))

        with open(config, "rb") as f:
            now = f.read().decode("utf-8")
        whole = all(("\n%s=" % key) in now for key in KEYS) and now.endswith("\n") and now.startswith(old)
        check(now == old or whole, "run %d (killed at %.2f s): config.ini is cut: %r" % (run, moment, now))

        dump = os.path.join(root, "reftable", "current.txt")
        if os.path.exists(dump):
            with open(dump, "rb") as f:
                text = f.read()
            check(text.count(b"\r\n") == 1001 and text.endswith(b"\r\n"),
                  "run %d (killed at %.2f s): current.txt is cut (%d bytes)" % (run, moment, len(text)))

        for path in glob.glob(os.path.join(root, "Data", "*.bin")):
            size = os.path.getsize(path)
            res = subprocess.run([os.path.join(bin_dir, "olvix-cli"), "dump", path], capture_output=True)
            check(size == 16384 and res.returncode == 0,
                  "run %d (killed at %.2f s): %s: %d bytes, dump exit %d" % (run, moment, path, size,
                                                                             res.returncode))

    check(completed >= 1, "no run went through to its end")
    with open(config, encoding="utf-8") as f:
        last = f.read()
        check(all(("\n%s=" % key) in last for key in KEYS), "the last run did not write config.ini: %r" % last)
    check(len(glob.glob(os.path.join(root, "Data", "*.bin"))) >= 2, "the downloads were not saved")
    slow.send_signal(signal.SIGTERM)
    out, err = slow.communicate(timeout=20)
    check(slow.returncode == 0 and not sanitizer_report(err),
          "the slow simulator ended with %d: %s" % (slow.returncode, err[-2000:]))

for f in failures:
    print("FAIL:", f)
print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
sys.exit(1 if failures else 0)
