#!/usr/bin/env python3
"""Start-up of the desktop program as the user sees it: the time from process start to the first pixels
of its window on an X server (Xvfb), median of several runs, without a logger and with a simulated
logger attached at start that answers at 1 ms and at 10 ms per report (a slow logger's start-up
download takes seconds). The floor is a bare Qt window of the same size, measured in every round; each
case is printed as the median of its ratios to the floor of the same round. Target: every case within
1.5 x the floor.

    /usr/bin/python3 bench/startup_time.py build/bin [runs]

Starts its own Xvfb (through xvfb-run) when DISPLAY is not set. The pixels are watched by
build/bin/bench_first_pixels, which starts the program and polls one screen pixel."""
import os
import statistics
import subprocess
import sys
import tempfile

bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9

if "DISPLAY" not in os.environ:
    sys.exit(subprocess.call(["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", sys.executable] + sys.argv))

probe = os.path.join(bin_dir, "bench_first_pixels")


def first_pixels(command, latency_ms):
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env.update({"NIMBREL_ROOT": os.path.join(tmp, "root"), "OLVIX_VIRTUAL_HID": "1",
                    "OLVIX_VIRTUAL_HID_DIR": os.path.join(tmp, "virtual"),
                    "OLVIX_INSTANCE_NAME": "olvix-startup-bench-%d" % os.getpid()})
        sim = None
        if latency_ms is not None:
            sim = subprocess.Popen([os.path.join(bin_dir, "olvix-logger-sim"), "--seed", "2",
                                    "--latency-ms", str(latency_ms)],
                                   env=env, stdout=subprocess.PIPE, text=True)
            sim.stdout.readline()  # "plugged ..."
        try:
            out = subprocess.run([probe] + command, env=env, capture_output=True, text=True, timeout=60).stdout
        finally:
            if sim:
                sim.terminate()
                sim.wait()
        words = out.split()
        try:
            return float(words[-1])
        except (IndexError, ValueError):
            return float("nan")


# (label, command, latency of the logger attached at start in ms per report, or None for no logger)
cases = [
    ("bare Qt window (floor)", [probe, "--bare-window"], None),
    ("Olvix without a logger", [os.path.join(bin_dir, "Olvix")], None),
    ("Olvix, logger at 1 ms/report", [os.path.join(bin_dir, "Olvix")], 1),
    ("Olvix, logger at 10 ms/report", [os.path.join(bin_dir, "Olvix")], 10),
]
results = {label: [] for label, _, _ in cases}
for _ in range(runs):
    # Interleaved, so that the load of the machine falls on every case alike.
    for label, command, latency_ms in cases:
        results[label].append(first_pixels(command, latency_ms))
floor = results[cases[0][0]]
for label, _, _ in cases:
    values = results[label]
    print("first pixels, %-30s %7.1f ms   (median of %d; min %.1f, max %.1f)" % (
        label, statistics.median(values), len(values), min(values), max(values)))
for label, _, _ in cases[1:]:
    # Run by run against the floor of the same round, so that the load of the machine cancels out.
    ratios = [v / f for v, f in zip(results[label], floor)]
    ratio = statistics.median(ratios)
    print("  %-42s %5.2f x the floor   (median of the ratios of each round; target 1.5: %s)" % (
        label, ratio, "met" if ratio <= 1.5 else "NOT met"))
