#!/usr/bin/env python3
"""The desktop program on a real X server (run under xvfb-run): the window's shape, a logger plugged
in after start, a page button clicked with the mouse, the close button, and the window shown before
the start-up download of a slow logger.

    xvfb-run -a -s "-screen 0 1280x800x24" /usr/bin/python3 check_window_xvfb.py BIN_DIR"""
import glob
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

bin_dir = os.path.abspath(sys.argv[1])
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def pixel(x, y):
    shot = os.path.join(tmp, "shot.png")
    subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)
    out = subprocess.run(["convert", shot, "-format", "%%[fx:int(255*p{%d,%d}.r)],%%[fx:int(255*p{%d,%d}.g)],"
                          "%%[fx:int(255*p{%d,%d}.b)]" % (x, y, x, y, x, y), "info:"],
                         capture_output=True, text=True, check=True, timeout=30).stdout
    return tuple(int(v) for v in out.split(","))


def read_line(stream, seconds):
    """The next line the program prints, or None when none comes within `seconds` or it ends."""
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


def report_hang(prog, what, errors):
    """Says what the program was doing when a wait ran out: its standard error and, where gdb is
    there, the stacks of all its threads (else the command that prints them)."""
    print("FAIL: %s; Olvix (pid %d) is still running" % (what, prog.pid))
    errors.flush()
    errors.seek(0)
    print("Olvix wrote to stderr:\n" + errors.read()[-4000:])
    command = ["gdb", "-p", str(prog.pid), "-batch", "-ex", "thread apply all bt"]
    if shutil.which("gdb"):
        try:
            trace = subprocess.run(command, capture_output=True, text=True, timeout=120).stdout
            print("Stacks of the program's threads:\n" + trace[-12000:])
        except subprocess.TimeoutExpired:
            print("gdb did not finish within 120 s")
    else:
        print("To see where it waits: " + " ".join(command))


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.2)
    return False


with tempfile.TemporaryDirectory() as tmp:
    env = dict(os.environ)
    env.update({"NIMBREL_ROOT": os.path.join(tmp, "root"), "OLVIX_VIRTUAL_HID_DIR": os.path.join(tmp, "virtual"),
                "OLVIX_INSTANCE_NAME": "olvix-e2e-%d" % os.getpid(), "OLVIX_SEED": "6"})
    env.pop("QT_QPA_PLATFORM", None)
    # Without an address the D-Bus library would launch a session bus for the program (a fork from
    # a multi-threaded process): give it one that fails at once, as CTest does.
    env.setdefault("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + os.path.join(tmp, "no-session-bus"))
    errors = open(os.path.join(tmp, "stderr.txt"), "w+")
    prog = subprocess.Popen([os.path.join(bin_dir, "Olvix"), "--simulate-logger", "--print-startup"], env=env,
                            stdout=subprocess.PIPE, stderr=errors)
    try:
        while True:
            line = read_line(prog.stdout, 60)
            if line == "window-shown":
                break
            if line is None:
                try:
                    prog.wait(timeout=2)
                except subprocess.TimeoutExpired:
                    pass
                if prog.poll() is not None:
                    raise SystemExit("Olvix ended (exit %d) before its window showed" % prog.returncode)
                report_hang(prog, "the window did not show within 60 s", errors)
                raise SystemExit(1)
        # The simulated logger is plugged in after start: both notices, then the saved download.
        data = os.path.join(tmp, "root", "Data")
        check(wait_for(lambda: glob.glob(os.path.join(data, "*.bin")), 30), "no download was saved")
        # The download is saved while the first notice still shows; both notices close by themselves
        # (2 s each), and the window takes clicks again after them.
        time.sleep(5)

        # Black in the background picture is outside the window: the root window shows through.
        check(pixel(1, 1) == (0, 0, 0), "the top-left corner belongs to the window")
        sysinfo = pixel(600, 450)
        check(sysinfo != (0, 0, 0), "the window is not drawn")

        # The chart button shows the chart page, whose card is white where the system page is blue.
        subprocess.run(["xdotool", "mousemove", "70", "270", "click", "1"], check=True, timeout=30)
        check(wait_for(lambda: pixel(600, 450) != sysinfo, 5), "the chart button did not change the page")

        subprocess.run(["xdotool", "mousemove", "998", "23", "click", "1"], check=True, timeout=30)
        if not wait_for(lambda: prog.poll() is not None, 10):
            report_hang(prog, "the close button did not end the program within 10 s", errors)
            check(False, "the close button did not end the program")
    finally:
        if prog.poll() is None:
            prog.kill()
        prog.wait()
    # The program and the simulator it started share standard error: a failure there is a failure here.
    check(prog.returncode == 0, "Olvix exited with %d" % prog.returncode)
    errors.seek(0)
    text = errors.read()
    errors.close()
    check("Sanitizer" not in text and "runtime error" not in text, "a sanitizer report: " + text[-2000:])

# A slow logger attached before the start: the window shows first, the start-up download follows on
# the visible window and is saved, without a notice.
with tempfile.TemporaryDirectory() as tmp:
    env = dict(os.environ)
    env.update({"NIMBREL_ROOT": os.path.join(tmp, "root"), "OLVIX_VIRTUAL_HID": "1",
                "OLVIX_VIRTUAL_HID_DIR": os.path.join(tmp, "virtual"),
                "OLVIX_INSTANCE_NAME": "olvix-e2e-slow-%d" % os.getpid()})
    env.pop("QT_QPA_PLATFORM", None)
    env.setdefault("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + os.path.join(tmp, "no-session-bus"))
    sim = subprocess.Popen([os.path.join(bin_dir, "olvix-logger-sim"), "--seed", "2", "--latency-ms", "10"], env=env,
                           stdout=subprocess.PIPE, text=True)
    check(sim.stdout.readline().startswith("plugged"), "the slow simulated logger did not plug in")
    errors = open(os.path.join(tmp, "stderr.txt"), "w+")
    prog = subprocess.Popen([os.path.join(bin_dir, "Olvix"), "--print-startup"], env=env, stdout=subprocess.PIPE,
                            stderr=errors)
    data = os.path.join(tmp, "root", "Data")
    try:
        first = read_line(prog.stdout, 60)
        check(first == "window-shown", "the window did not show before the start-up download (%r)" % first)
        check(not glob.glob(os.path.join(data, "*.bin")), "the start-up download was saved before the window showed")
        check(wait_for(lambda: pixel(600, 450) != (0, 0, 0), 10), "the window with a slow logger is not drawn")
        check(read_line(prog.stdout, 60) == "ready", "the start-up download did not end")
        check(len(glob.glob(os.path.join(data, "*.bin"))) == 1, "the start-up download was not saved")
        prog.send_signal(signal.SIGTERM)
        if not wait_for(lambda: prog.poll() is not None, 10):
            report_hang(prog, "SIGTERM did not end the program within 10 s", errors)
            check(False, "SIGTERM did not end the program")
    finally:
        if prog.poll() is None:
            prog.kill()
        prog.wait()
        sim.terminate()
        sim.wait()
    check(prog.returncode == 0, "Olvix with a slow logger exited with %d" % prog.returncode)

for f in failures:
    print("FAIL:", f)
print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
sys.exit(1 if failures else 0)
