#!/usr/bin/env python3
"""The desktop program under a Wayland compositor (weston, headless, pixman renderer): the screenshot
the compositor takes shows the desktop through the black outside of the window's background picture
(the corners), and the window's own pixels everywhere else. Then a download notice is shown as a
child of the main window (the compositor is told its parent), so a desktop that centres dialogs
over their parent (GNOME's does; weston places them by its own rule) centres it over the window.

    check_window_wayland.py BIN_DIR SOURCE_DIR [OUTPUT_DIR]

OUTPUT_DIR, when given, keeps the screenshots."""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

bin_dir = os.path.abspath(sys.argv[1])
source_dir = os.path.abspath(sys.argv[2])
output_dir = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
failures = []
# The desktop's colour: no pixel of the program's pictures has it.
DESKTOP = (255, 0, 255)
SCREEN = (1280, 900)


def check(condition, what):
    if not condition:
        failures.append(what)


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        result = condition()
        if result:
            return result
        time.sleep(0.2)
    return None


def stop(prog):
    """Ends the program as a desktop's log-out does (it closes its window and saves its settings)."""
    if prog.poll() is None:
        prog.send_signal(signal.SIGTERM)
        try:
            prog.wait(timeout=20)
        except subprocess.TimeoutExpired:
            prog.kill()
            prog.wait()


def rgb_pixels(png):
    """(width, height, bytes of R, G, B per pixel) of a picture, read through ImageMagick."""
    size = subprocess.run(["convert", png, "-format", "%w %h", "info:"], capture_output=True, text=True,
                          check=True, timeout=60).stdout.split()
    raw = subprocess.run(["convert", png, "-alpha", "off", "-depth", "8", "rgb:-"], capture_output=True,
                         check=True, timeout=60).stdout
    return int(size[0]), int(size[1]), raw


def screenshot(tmp, env, name):
    """The compositor's own picture of its output (weston-screenshooter, allowed by --debug)."""
    shots = os.path.join(tmp, "shots")
    shutil.rmtree(shots, ignore_errors=True)
    os.makedirs(shots)
    subprocess.run(["weston-screenshooter"], cwd=shots, env=env, check=True, timeout=60,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    found = glob.glob(os.path.join(shots, "*.png"))
    if len(found) != 1:
        raise SystemExit("weston-screenshooter wrote %d pictures" % len(found))
    path = os.path.join(tmp, name)
    shutil.move(found[0], path)
    if output_dir:
        shutil.copy(path, os.path.join(output_dir, name))
    return path


def bounds_of_other(width, height, raw, colour):
    """The bounding box (left, top, right, bottom exclusive) of the pixels that are not `colour`."""
    desktop = bytes(colour)
    empty_row = desktop * width
    left, top, right, bottom = width, height, 0, 0
    for y in range(height):
        row = raw[y * width * 3:(y + 1) * width * 3]
        if row == empty_row:
            continue
        first = next(x for x in range(width) if row[x * 3:x * 3 + 3] != desktop)
        last = next(x for x in range(width - 1, -1, -1) if row[x * 3:x * 3 + 3] != desktop)
        left, right = min(left, first), max(right, last + 1)
        top, bottom = min(top, y), max(bottom, y + 1)
    return (left, top, right, bottom) if right > left else None


def window_shown(tmp, env):
    """The screenshot and the window's box once the window's picture is on the screen."""
    path = screenshot(tmp, env, "wayland-window.png")
    width, height, raw = rgb_pixels(path)
    box = bounds_of_other(width, height, raw, DESKTOP)
    # The first frame is whole once the window covers all of its shape.
    if box is None or (box[2] - box[0], box[3] - box[1]) != (shape[2] - shape[0], shape[3] - shape[1]):
        return None
    return path, width, raw, (box[0] - shape[0], box[1] - shape[1])


picture = os.path.join(source_dir, "resources", "bitmaps", "129.png")
picture_width, picture_height, picture_raw = rgb_pixels(picture)
outside = [(picture_raw[i:i + 3] == b"\0\0\0") for i in range(0, len(picture_raw), 3)]
# Where the window's shape lies in its picture: its black outside is what the screen must not show.
shape = bounds_of_other(picture_width, picture_height, picture_raw, (0, 0, 0))

with tempfile.TemporaryDirectory() as tmp:
    os.chmod(tmp, 0o700)
    socket = "wayland-olvix-%d" % os.getpid()
    with open(os.path.join(tmp, "weston.ini"), "w") as ini:
        ini.write("[core]\nidle-time=0\n[shell]\nbackground-color=0xff%02x%02x%02x\npanel-position=none\n"
                  "locking=false\nanimation=none\nstartup-animation=none\nclose-animation=none\n" % DESKTOP)
    env = dict(os.environ)
    env.update({"XDG_RUNTIME_DIR": tmp, "WAYLAND_DISPLAY": socket, "HOME": tmp})
    env.pop("DISPLAY", None)
    weston_log = open(os.path.join(tmp, "weston.log"), "w+")
    weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--use-pixman",
                               "--width=%d" % SCREEN[0], "--height=%d" % SCREEN[1], "--socket=" + socket,
                               "--config=" + os.path.join(tmp, "weston.ini"), "--idle-time=0",
                               # lets a client take screenshots
                               "--debug"],
                              env=env, stdout=weston_log, stderr=subprocess.STDOUT)
    prog = None
    try:
        if not wait_for(lambda: os.path.exists(os.path.join(tmp, socket)), 30):
            weston_log.seek(0)
            raise SystemExit("weston did not start:\n" + weston_log.read()[-3000:])
        # The shell's background is drawn by a client of its own: wait until the desktop shows.
        def desktop_drawn():
            w, h, raw = rgb_pixels(screenshot(tmp, env, "wayland-desktop.png"))
            return raw[:3] == bytes(DESKTOP)
        check(wait_for(desktop_drawn, 30), "the compositor's desktop never showed its colour")

        prog_env = dict(env)
        prog_env.update({"QT_QPA_PLATFORM": "wayland", "NIMBREL_ROOT": os.path.join(tmp, "root"),
                         "OLVIX_VIRTUAL_HID_DIR": os.path.join(tmp, "virtual"),
                         "OLVIX_INSTANCE_NAME": "olvix-wayland-%d" % os.getpid(), "OLVIX_SEED": "6"})
        prog_env.setdefault("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + os.path.join(tmp, "no-session-bus"))

        # First the window alone.
        prog = subprocess.Popen([os.path.join(bin_dir, "Olvix")], env=prog_env, stdout=subprocess.DEVNULL)
        shown = wait_for(lambda: window_shown(tmp, env), 60)
        if shown is None:
            raise SystemExit("the window never showed whole on the compositor's screen")
        path, width, raw, (left, top) = shown
        # Every pixel of the window's box: the desktop exactly where the picture is black, and the
        # window's own pixels (never the desktop, never a black square) everywhere else.
        black_not_see_through, window_see_through = 0, 0
        for y in range(picture_height):
            for x in range(picture_width):
                i = ((top + y) * width + left + x) * 3
                is_desktop = raw[i:i + 3] == bytes(DESKTOP)
                if outside[y * picture_width + x] and not is_desktop:
                    black_not_see_through += 1
                elif not outside[y * picture_width + x] and is_desktop:
                    window_see_through += 1
        check(any(outside), "the background picture has no black outside to test")
        check(black_not_see_through == 0,
              "%d pixels outside the window's shape are not transparent (black corners)" % black_not_see_through)
        check(window_see_through == 0, "%d pixels of the window show the desktop" % window_see_through)
        stop(prog)

        # Then a logger plugged in after start: its download notice must be a child of the main window
        # (the first toplevel the program makes), which the compositor is told with set_parent.
        prog_env["WAYLAND_DEBUG"] = "client"
        errors = open(os.path.join(tmp, "olvix-wayland-debug.txt"), "w+")
        prog = subprocess.Popen([os.path.join(bin_dir, "Olvix"), "--simulate-logger"], env=prog_env,
                                stdout=subprocess.DEVNULL, stderr=errors)
        if not wait_for(lambda: glob.glob(os.path.join(tmp, "root", "Data", "*.bin")), 60):
            check(False, "the simulated logger was not downloaded")
        screenshot(tmp, env, "wayland-notice.png")
        errors.flush()
        errors.seek(0)
        log = errors.read()
        toplevels = re.findall(r"get_toplevel\(new id (xdg_toplevel@\d+)\)", log)
        parents = re.findall(r"(xdg_toplevel@\d+)\.set_parent\((xdg_toplevel@\d+)\)", log)
        check(len(toplevels) >= 2, "the notice was not shown as a window of its own")
        check(toplevels and parents and all(parent == toplevels[0] for _, parent in parents) and
              set(child for child, _ in parents) == set(toplevels[1:]),
              "the notices were not given the main window as their parent: toplevels %s, parents %s"
              % (toplevels, parents))
    finally:
        if prog is not None:
            stop(prog)
        weston.terminate()
        try:
            weston.wait(timeout=20)
        except subprocess.TimeoutExpired:
            weston.kill()
            weston.wait()

for f in failures:
    print("FAIL:", f)
print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
sys.exit(1 if failures else 0)
