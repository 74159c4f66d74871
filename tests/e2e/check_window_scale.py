#!/usr/bin/env python3
"""The window fits the screen it opens on at any scale factor: on a 1920 x 1080 X server the window
asked for at QT_SCALE_FACTOR 1.5 or 2 (1536 x 1152, 2048 x 1536) is scaled as one to the largest size
that fits, keeping its 4:3 shape; at 1 it stays 1024 x 768.

    check_window_scale.py BIN_DIR"""
import os
import re
import select
import subprocess
import sys
import tempfile
import time

bin_dir = os.path.abspath(sys.argv[1])
here = os.path.abspath(__file__)
if not os.environ.get("DISPLAY"):
    sys.exit(subprocess.call(["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", "/usr/bin/python3", here]
                             + sys.argv[1:]))

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def read_line(stream, seconds):
    end = time.monotonic() + seconds
    line = b""
    while not line.endswith(b"\n"):
        left = end - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            return None
        chunk = os.read(stream.fileno(), 1)
        if not chunk:
            return None
        line += chunk
    return line.decode(errors="replace").strip()


def window_size():
    ids = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Olvix$"], capture_output=True,
                         text=True, timeout=30).stdout.split()
    if not ids:
        return None
    out = subprocess.run(["xdotool", "getwindowgeometry", ids[0]], capture_output=True, text=True,
                         timeout=30).stdout
    found = re.search(r"Geometry: (\d+)x(\d+)", out)
    return (int(found.group(1)), int(found.group(2))) if found else None


screen = (1920, 1080)
for factor, expected in (("1", (1024, 768)), ("1.5", (1440, 1080)), ("2", (1440, 1080))):
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, NIMBREL_ROOT=os.path.join(tmp, "root"), OLVIX_VIRTUAL_HID="1",
                   OLVIX_VIRTUAL_HID_DIR=os.path.join(tmp, "virtual"), QT_SCALE_FACTOR=factor,
                   OLVIX_INSTANCE_NAME="olvix-scale-%d" % os.getpid())
        env.pop("QT_QPA_PLATFORM", None)
        env.setdefault("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + os.path.join(tmp, "no-session-bus"))
        prog = subprocess.Popen([os.path.join(bin_dir, "Olvix"), "--print-startup"], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        try:
            line = ""
            while line is not None and line != "window-shown":
                line = read_line(prog.stdout, 60)
            if not line:
                failures.append("at scale %s the window did not show" % factor)
                continue
            size = None
            for _ in range(20):
                size = window_size()
                if size is not None:
                    break
                time.sleep(0.2)
            check(size is not None, "at scale %s no window is on the screen" % factor)
            if size is not None:
                check(size[0] <= screen[0] and size[1] <= screen[1],
                      "at scale %s the window is %dx%d, larger than the %dx%d screen" % ((factor,) + size + screen))
                check(abs(size[0] - expected[0]) <= 2 and abs(size[1] - expected[1]) <= 2,
                      "at scale %s the window is %dx%d, not %dx%d" % ((factor,) + size + expected))
        finally:
            prog.kill()
            prog.wait()

for f in failures:
    print("FAIL:", f)
print("window scale: %d failures" % len(failures))
sys.exit(1 if failures else 0)
