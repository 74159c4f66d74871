#!/usr/bin/env python3
"""Start-up figures of the desktop program, median of several runs: the time from process start to
the end of the start-up download (with a simulated logger attached) and to the window shown.

    /usr/bin/python3 bench/startup_time.py build/bin [runs]

Runs offscreen (QT_QPA_PLATFORM=offscreen) unless DISPLAY is set."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9


def one_run(with_logger):
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ)
        env.update({"NIMBREL_ROOT": os.path.join(tmp, "root"), "OLVIX_VIRTUAL_HID": "1",
                    "OLVIX_VIRTUAL_HID_DIR": os.path.join(tmp, "virtual"),
                    "OLVIX_INSTANCE_NAME": "olvix-startup-bench-%d" % os.getpid()})
        if "DISPLAY" not in env:
            env["QT_QPA_PLATFORM"] = "offscreen"
        sim = None
        if with_logger:
            sim = subprocess.Popen([os.path.join(bin_dir, "olvix-logger-sim"), "--seed", "2"], env=env,
                                   stdout=subprocess.PIPE, text=True)
            sim.stdout.readline()  # "plugged ..."
        start = time.monotonic()
        prog = subprocess.Popen([os.path.join(bin_dir, "Olvix"), "--print-startup"], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        marks = {}
        while len(marks) < 2:
            line = prog.stdout.readline()
            if not line:
                break
            marks[line.strip()] = (time.monotonic() - start) * 1000.0
        prog.terminate()
        prog.wait()
        if sim:
            sim.terminate()
            sim.wait()
        return marks


for with_logger in (False, True):
    ready, shown = [], []
    for _ in range(runs):
        m = one_run(with_logger)
        ready.append(m.get("ready", float("nan")))
        shown.append(m.get("window-shown", float("nan")))
    label = "with a simulated logger" if with_logger else "without a logger"
    print("%-26s start-up download done %7.1f ms   window shown %7.1f ms   (median of %d)" % (
        label, statistics.median(ready), statistics.median(shown), runs))
