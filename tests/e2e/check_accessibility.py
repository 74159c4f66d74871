#!/usr/bin/env python3
"""The desktop program as a screen reader and a keyboard-only user meet it: the accessibility tree read
through AT-SPI, the keys typed on an X server.

- The page buttons are radio buttons; exactly the one of the page shown is checked, after Ctrl+1..5 as
  after a screen reader's Press.
- Every control of every page that is shown has a role and a name (its own, or a combo box's label).
- Tab goes round each page and back where it started; the focus is never on a hidden page nor stuck
  in a table.
- On the History page the arrow keys and Return open a saved download: the chart page shows.
- The save popup's path box is named; Escape closes it. Ctrl+Q ends the program.

It runs on a private X server (xvfb-run), a private session bus (dbus-run-session) and the
accessibility bus that at-spi-bus-launcher starts on it; nothing of the caller's desktop is used.

    check_accessibility.py BIN_DIR"""
import os
import subprocess
import sys
import tempfile
import time

bin_dir = os.path.abspath(sys.argv[1])
here = os.path.abspath(__file__)

# A private X server and a private session bus: the script runs itself again inside both. The server
# never resets when its last client leaves: the program would otherwise meet it in the middle of a reset
# just after the probe below has closed its connection.
if not os.environ.get("DISPLAY"):
    sys.exit(subprocess.call(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -noreset", "/usr/bin/python3", here]
                             + sys.argv[1:]))
if os.environ.get("OLVIX_A11Y_PRIVATE_BUS") != "1":
    env = dict(os.environ, OLVIX_A11Y_PRIVATE_BUS="1")
    for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
        env.pop(name, None)
    sys.exit(subprocess.call(["dbus-run-session", "--", "/usr/bin/python3", here] + sys.argv[1:], env=env))

launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def bus_launched():
    reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                            "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                           capture_output=True, text=True, timeout=10).stdout
    return "boolean true" in reply


for _ in range(100):
    if bus_launched():
        break
    time.sleep(0.1)
else:
    sys.exit("FAIL: at-spi-bus-launcher did not take org.a11y.Bus on the private session bus")
import pyatspi  # noqa: E402 (after the accessibility bus exists)

failures = []
PAGES = ["System information", "Parameters", "Chart", "Data table", "History"]
# Roles of the things a user operates, which must be named.
CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST, pyatspi.ROLE_DATE_EDITOR,
    pyatspi.ROLE_SLIDER, pyatspi.ROLE_TOGGLE_BUTTON,
}


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            result = condition()
        except Exception:  # the tree changes under the reader (a window closing)
            result = None
        if result:
            return result
        time.sleep(0.2)
    return None


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", "--delay", "60"] + list(keys), check=True, timeout=30)
    time.sleep(0.25)


def states(node):
    return node.getState()


def showing(node):
    s = states(node)
    return s.contains(pyatspi.STATE_SHOWING) and s.contains(pyatspi.STATE_VISIBLE)


def walk(node, only_showing=True):
    """Every node under `node` (itself included), skipping what is not shown."""
    if node is None:
        return
    if only_showing and not showing(node):
        return
    yield node
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, only_showing)


def heard_name(node):
    """What a screen reader says for the control: its name, else the label linked to it."""
    if node.name:
        if node.getRole() != pyatspi.ROLE_COMBO_BOX:
            return node.name
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY and relation.getNTargets() > 0:
            return relation.getTarget(0).name
    return node.name if node.getRole() != pyatspi.ROLE_COMBO_BOX else ""


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "Olvix":
            return app
    return None


def main_window(app):
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.name == "Olvix":
            return window
    return None


def page_button(window, name):
    for node in walk(window):
        if node.getRole() == pyatspi.ROLE_RADIO_BUTTON and node.name == name:
            return node
    return None


def checked(node):
    return states(node).contains(pyatspi.STATE_CHECKED)


def focused(window):
    for node in walk(window):
        if states(node).contains(pyatspi.STATE_FOCUSED) and node.getRole() != pyatspi.ROLE_FRAME:
            return node
    return None


def page_of(window, name):
    """The shown page: the named panel under the window."""
    for node in walk(window):
        if node.name == name and node.getRole() != pyatspi.ROLE_RADIO_BUTTON and node.childCount > 0:
            return node
    return None


def inside(node, ancestor):
    while node is not None:
        if node == ancestor:
            return True
        node = node.parent
    return False


def describe(node):
    return "%s %r" % (node.getRoleName(), node.name) if node is not None else "nothing"


with tempfile.TemporaryDirectory() as tmp:
    root = os.path.join(tmp, "root")
    data = os.path.join(root, "Data")
    os.makedirs(data)
    env = dict(os.environ, NIMBREL_ROOT=root, OLVIX_VIRTUAL_HID="1",
               OLVIX_VIRTUAL_HID_DIR=os.path.join(tmp, "virtual"),
               OLVIX_INSTANCE_NAME="olvix-a11y-%d" % os.getpid(), QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_ACCESSIBILITY="1")
    env.pop("QT_QPA_PLATFORM", None)
    # A saved download for the History page to open.
    subprocess.run([os.path.join(bin_dir, "olvix-cli"), "sample", os.path.join(data, "00000011_2024-05-01_08-00-00.bin"),
                    "--seed", "3"], env=env, check=True, timeout=60, stdout=subprocess.DEVNULL)
    # The X server takes connections before the program is started (under load it may still be coming up).
    for _ in range(200):
        if subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, timeout=30).returncode == 0:
            break
        time.sleep(0.1)
    errors = open(os.path.join(tmp, "stderr.txt"), "w+")
    prog = subprocess.Popen([os.path.join(bin_dir, "Olvix")], env=env, stdout=subprocess.DEVNULL, stderr=errors)
    try:
        app = wait_for(find_app, 60)
        if not check(app is not None, "Olvix did not appear on the accessibility bus within 60 s"):
            raise SystemExit
        window = wait_for(lambda: main_window(app), 30)
        if not check(window is not None, "the main window is not in the accessibility tree"):
            raise SystemExit
        wid = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Olvix$"], capture_output=True,
                             text=True, timeout=60).stdout.split()
        if not check(bool(wid), "the window is not on the X server"):
            raise SystemExit
        subprocess.run(["xdotool", "windowfocus", "--sync", wid[0]], check=False, timeout=30)
        time.sleep(1)

        buttons = {name: page_button(window, name) for name in PAGES}
        for name, button in buttons.items():
            check(button is not None, "no radio button named %r" % name)
        if None in buttons.values():
            raise SystemExit
        check(checked(buttons["System information"]), "the first page's button is not checked at start")

        for index, name in enumerate(PAGES, start=1):
            key("ctrl+%d" % index)
            check(wait_for(lambda: checked(buttons[name]), 5), "Ctrl+%d did not check %r" % (index, name))
            others = [other for other in PAGES if other != name and checked(buttons[other])]
            check(not others, "after Ctrl+%d these stay checked too: %s" % (index, others))
            page = wait_for(lambda: page_of(window, name), 5)
            if not check(page is not None, "the %s page is not shown as a named panel" % name):
                continue

            # Every control that is shown has a role and a name.
            for node in walk(page):
                if node.getRole() in CONTROL_ROLES and not heard_name(node):
                    failures.append("%s page: a %s without a name" % (name, node.getRoleName()))

            # The keyboard is on this page, and Tab goes round it and back.
            first = wait_for(lambda: focused(window), 5)
            if not check(first is not None and inside(first, page),
                         "after Ctrl+%d the focus is on %s, not on the %s page" % (index, describe(first), name)):
                continue
            seen = [first]
            for _ in range(120):
                key("Tab")
                now = focused(window)
                if now == first:
                    break
                # A date editor takes Tab through its day, month and year before the focus goes on.
                if now == seen[-1] and now.getRole() in (pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_DATE_EDITOR):
                    continue
                if not check(now is not None and inside(now, page),
                             "Tab on the %s page went to %s, off the page" % (name, describe(now))):
                    break
                if now in seen:
                    failures.append("Tab on the %s page came back to %s before the start" % (name, describe(now)))
                    break
                seen.append(now)
            else:
                failures.append("Tab did not come round the %s page in 120 presses" % name)

        # A screen reader's Press on a page button shows that page and moves the check.
        action = buttons["Data table"].queryAction()
        press = [i for i in range(action.nActions) if action.getName(i).lower() == "press"]
        if check(press, "the Data table button offers no Press action"):
            action.doAction(press[0])
            check(wait_for(lambda: checked(buttons["Data table"]), 5), "Press did not check the Data table button")
            check(wait_for(lambda: not checked(buttons["History"]), 5), "after Press the History button stays checked")

        # History by keyboard alone: to the list, a row, Return: the download opens on the chart page.
        key("ctrl+5")
        history = wait_for(lambda: page_of(window, "History"), 5)
        listed = wait_for(lambda: [n for n in walk(history) if n.getRole() == pyatspi.ROLE_TABLE
                                   and n.queryTable().nRows > 0], 20) if history else None
        if check(listed, "the History page lists no download"):
            for _ in range(40):
                now = focused(window)
                if now is not None and (now.getRole() == pyatspi.ROLE_TABLE or inside(now, listed[0])):
                    break
                key("Tab")
            check(inside(focused(window), listed[0]), "Tab never reached the History list")
            key("Down", "Return")
            check(wait_for(lambda: checked(buttons["Chart"]), 10), "Return on a History row did not open it")

        # The save popup: its path box is named; Escape closes it.
        key("ctrl+6")
        popup = wait_for(lambda: [app.getChildAtIndex(i) for i in range(app.childCount)
                                  if app.getChildAtIndex(i) is not None and app.getChildAtIndex(i).name == "Save"], 10)
        if check(popup, "Ctrl+6 showed no Save popup"):
            for node in walk(popup[0]):
                if node.getRole() in CONTROL_ROLES:
                    check(bool(heard_name(node)), "Save popup: a %s without a name" % node.getRoleName())
            key("Escape")
            check(wait_for(lambda: not any(app.getChildAtIndex(i) is not None and app.getChildAtIndex(i).name == "Save"
                                           and showing(app.getChildAtIndex(i)) for i in range(app.childCount)), 10),
                  "Escape did not close the Save popup")

        # Without a window manager the X focus does not go back by itself when a dialog closes.
        subprocess.run(["xdotool", "windowfocus", "--sync", wid[0]], check=False, timeout=30)
        key("ctrl+q")
        check(wait_for(lambda: prog.poll() is not None, 15), "Ctrl+Q did not end the program")
    except SystemExit:
        pass
    finally:
        if prog.poll() is None:
            prog.kill()
        prog.wait()
        launcher.terminate()
        launcher.wait()
    errors.seek(0)
    text = errors.read()
    errors.close()
    check(prog.returncode == 0, "Olvix exited with %d: %s" % (prog.returncode, text[-2000:]))

for f in failures:
    print("FAIL:", f)
print("accessibility: %d failures" % len(failures))
sys.exit(1 if failures else 0)
