#!/usr/bin/env python3
"""The source folders are layers: an include may only run down to a lower layer (or stay in its
folder), and only the desktop interface (src/gui/) and the programs' main.cpp files use Qt Widgets.

usage: check_layers.py SRC_DIR QT_WIDGETS_INCLUDE_DIR
Prints every include that breaks a rule and exits 1 when there is one."""
import os
import re
import sys

# Lower number = lower layer. Folders of one number may not include each other, except the pages,
# which may show one another (the report dialogs draw the chart and table pages).
LAYERS = {
    "platform": 0,
    "logdata": 1,
    "config": 2,
    "device": 3, "analysis": 3, "audit": 3,
    "archive": 4, "report": 4, "service": 4,
    "reportcheck": 5,
    "gui/widgets": 5, "gui/chart": 5,
    "gui/pages": 6,
    "gui/app": 7,
    "cli": 8, "logger-sim": 8, "report-tool": 8, "olvix": 8, "olvixservice": 8,
}
PROGRAMS = {"cli", "logger-sim", "report-tool", "olvix", "olvixservice"}


def layer_of(folder):
    for name in sorted(LAYERS, key=len, reverse=True):
        if folder == name or folder.startswith(name + "/"):
            return name
    return None


def main():
    src, widgets_dir = sys.argv[1], sys.argv[2]
    widget_headers = set(os.listdir(widgets_dir))
    faults = []
    files = 0
    for root, _, names in os.walk(src):
        folder = os.path.relpath(root, src)
        for name in names:
            if not name.endswith((".cpp", ".h")):
                continue
            files += 1
            path = os.path.join(folder, name)
            here = layer_of(folder)
            if here is None:
                faults.append(f"{path}: the folder {folder} has no layer")
                continue
            with open(os.path.join(root, name), encoding="utf-8") as f:
                text = f.read()
            for m in re.finditer(r'^#include "([^"]+)/[^/"]+"', text, re.M):
                target = m.group(1)
                there = layer_of(target)
                if target == folder:
                    continue
                if there is None:
                    faults.append(f"{path}: includes {m.group(0)[10:]}, from a folder with no layer")
                elif there == here == "gui/pages":
                    continue
                elif LAYERS[there] >= LAYERS[here]:
                    faults.append(f"{path}: includes {target}/, which is not below {folder}")
            if not (here.startswith("gui/") or (here in PROGRAMS and name == "main.cpp")):
                for m in re.finditer(r"^#include <(?:QtWidgets/)?(\w+)>", text, re.M):
                    if m.group(1) in widget_headers:
                        faults.append(f"{path}: uses the Qt Widgets header <{m.group(1)}> outside src/gui/")
    for fault in faults:
        print(fault)
    print(f"{files} files checked, {len(faults)} includes against the layers")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
