#!/usr/bin/env python3
"""Checks `olvix-cli analyze`, `olvix-cli export` and `olvix-cli dump` over several files against figures
worked out here from the file format alone (the decoding of check_cli_dump.py): excursions at the first
and last readings, an alarm delay of 0, an empty log, the simulator's trip, a random full log; errors for
missing, short and unreadable files that leave the other files done; bad options, --help and --version."""
import hashlib
import json
import math
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import time

import check_cli_dump as dec  # reads the CLI path from argv[1] and loads the shipped tables

CLI = sys.argv[1]
failures = []


def fail(msg):
    failures.append(msg)


def iso(t):
    tm = time.localtime(t)
    off = tm.tm_gmtoff
    sign = "-" if off < 0 else "+"
    off = abs(off) // 60
    return time.strftime("%Y-%m-%dT%H:%M:%S", tm) + "%s%02d:%02d" % (sign, off // 60, off % 60)


def mkt(temps, energy):
    a = energy * 1000.0 / 8.3144
    xs = [-a / (t + 273.15) for t in temps]
    m = max(xs)
    return a / -(m + math.log(sum(math.exp(x - m) for x in xs) / len(xs))) - 273.15


def analysis(e, energy=83.144):
    samples, interval, delay = e["samples"], e["logIntervalSeconds"], e["alarmDelayCount"]
    runs = []  # [state, first index, readings]
    for i, _, _, state in samples:
        if state and runs and runs[-1][0] == state and runs[-1][1] + runs[-1][2] == i:
            runs[-1][2] += 1
        elif state:
            runs.append([state, i, 1])
    out = {"readings": len(samples), "startTime": iso(e["summary"]["startTime"]),
           "stopTime": iso(e["summary"]["stopTime"]), "lowerLimit": e["lowerLimit"], "upperLimit": e["upperLimit"],
           "alarmDelaySeconds": delay * interval}
    temps = [s[2] for s in samples]
    out["minimum"] = float("%.1f" % min(temps)) if temps else None
    out["maximum"] = float("%.1f" % max(temps)) if temps else None
    out["mean"] = sum(temps) / len(temps) if temps else None
    out["meanKineticTemperature"] = mkt(temps, energy) if temps else None
    for name, state in (("Above", 1), ("Below", -1)):
        mine = [r for r in runs if r[0] == state]
        longest = None
        for r in mine:
            if longest is None or r[2] > longest[2]:
                longest = r
        out["excursions" + name] = len(mine)
        out["longest%sSeconds" % name] = longest[2] * interval if longest else 0
        out["longest%sStart" % name] = iso(samples[longest[1]][1]) if longest else None
    out["secondsAboveUpper"] = sum(r[2] for r in runs if r[0] == 1) * interval
    out["secondsBelowLower"] = sum(r[2] for r in runs if r[0] == -1) * interval
    out["alarmConsecutive"] = any(r[2] > delay for r in runs)
    out["alarmCumulative"] = sum(r[2] for r in runs) > delay
    return out


def compare(name, got, want):
    for key, w in want.items():
        g = got.get(key, "missing")
        if isinstance(w, float) and isinstance(g, (int, float)) and not isinstance(g, bool):
            ok = abs(g - w) <= 1e-9 * max(1.0, abs(w))
        else:
            ok = g == w and type(g) is type(w)
        if not ok:
            fail("%s: %s = %r, want %r" % (name, key, g, w))


def run(*args):
    return subprocess.run([CLI] + list(args), capture_output=True)


def image_with(codes, interval=300, delay=2, lower_code=150, upper_code=180):
    image = bytearray(16384)
    struct.pack_into("<IHHI", image, 0x39C4, 600, 46000, 46150, 0x00812345)
    struct.pack_into("<HHHHBBI", image, 0x3A00, interval, 600, lower_code, upper_code, delay, 10, 1711843200 - 600)
    dec.pack_codes(image, codes)
    return image


def codes_for(image, wanted):
    """Codes whose readings are the wanted temperatures (nearest), through this image's calibration."""
    e = dec.expected(bytes(image))
    table = dec.calibrate(e["standardSampleValue"], e["sensorSampleValue"])
    by_temp = {}
    for code in range(1, 1024):
        by_temp.setdefault(round(dec.lookup(table, dec.code_resistance(code))[0], 1), code)
    out = []
    for t in wanted:
        best = min(by_temp, key=lambda x: abs(x - t))
        out.append(by_temp[best])
    return out


def main():
    with tempfile.TemporaryDirectory() as d:
        check(d)
    for line in failures[:30]:
        print("FAIL:", line)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


def check(d):
    rng = random.Random(15)
    files = {}

    def save(name, data):
        path = os.path.join(d, name)
        with open(path, "wb") as f:
            f.write(bytes(data))
        files[name] = path
        return path

    base = image_with([])
    limits = dec.expected(bytes(base))
    lo, hi = limits["lowerLimit"], limits["upperLimit"]
    # Readings outside at the first and at the last readings, with a warm spell in between.
    ends = image_with(codes_for(base, [hi + 2, hi + 1.5] + [(lo + hi) / 2] * 50 + [hi + 3] * 4 + [(lo + hi) / 2] * 30
                                + [lo - 1] * 3), delay=3)
    save("ends.bin", ends)
    # Alarm delay 0: one reading a tenth above the upper limit.
    save("delay0.bin", image_with(codes_for(base, [(lo + hi) / 2] * 10 + [hi + 0.1] + [(lo + hi) / 2] * 10), delay=0))
    # Two readings above and two below, apart: only the cumulative rule sounds with a delay of 3 readings.
    mid = (lo + hi) / 2
    save("mixed.bin", image_with(codes_for(base, [mid] * 5 + [hi + 1] * 2 + [mid] * 5 + [lo - 1] * 2 + [mid] * 5),
                                 delay=3))
    save("empty.bin", image_with([]))
    full = image_with([rng.randrange(1, 1024) for _ in range(8772)], interval=30, delay=5)
    save("full.bin", full)
    sample = os.path.join(d, "sample.bin")
    subprocess.run([CLI, "sample", sample, "--seed", "4"], check=True)
    files["sample.bin"] = sample
    good = ["ends.bin", "delay0.bin", "mixed.bin", "empty.bin", "full.bin", "sample.bin"]
    images = {}
    for name in good:
        with open(files[name], "rb") as f:
            images[name] = f.read()
    expect = {name: dec.expected(images[name]) for name in good}

    # Sanity of the fixtures themselves: the edge cases are really there.
    a_ends = analysis(expect["ends.bin"])
    if not (expect["ends.bin"]["samples"][0][3] == 1 and expect["ends.bin"]["samples"][-1][3] == -1
            and a_ends["alarmConsecutive"] and a_ends["excursionsAbove"] == 2):
        fail("fixture ends.bin is not what it should be: %r" % a_ends)
    a_delay0 = analysis(expect["delay0.bin"])
    if not (a_delay0["excursionsAbove"] == 1 and a_delay0["alarmConsecutive"] and a_delay0["alarmCumulative"]):
        fail("fixture delay0.bin is not what it should be: %r" % a_delay0)

    a_mixed = analysis(expect["mixed.bin"])
    if a_mixed["alarmConsecutive"] or not a_mixed["alarmCumulative"]:
        fail("fixture mixed.bin is not what it should be: %r" % a_mixed)

    short = save("short.bin", images["full.bin"][:100])
    missing = os.path.join(d, "missing.bin")
    args = [files["ends.bin"], short, files["delay0.bin"], files["mixed.bin"], missing, files["empty.bin"], d, files["full.bin"],
            files["sample.bin"]]

    # analyze --json: one object per good file, in order; the bad ones named on stderr; exit 2.
    res = run("analyze", "--json", *args)
    lines = res.stdout.decode("utf-8").splitlines()
    if res.returncode != 2:
        fail("analyze with bad files: exit %d" % res.returncode)
    for bad in (short, missing, d):
        if bad.encode() not in res.stderr:
            fail("analyze: %s not named on stderr: %r" % (bad, res.stderr))
    if len(lines) != len(good):
        fail("analyze: %d lines for %d good files" % (len(lines), len(good)))
    for name, line in zip(good, lines):
        got = json.loads(line)
        if got.get("file") != files[name]:
            fail("analyze: file %r, want %r" % (got.get("file"), files[name]))
        if got.get("sha256") != hashlib.sha256(images[name]).hexdigest():
            fail("analyze %s: sha256 %r, want %r" % (name, got.get("sha256"), hashlib.sha256(images[name]).hexdigest()))
        compare("analyze " + name, got, analysis(expect[name]))

    res = run("analyze", files["full.bin"], "--activation-energy", "60", "--json", files["ends.bin"])
    if res.returncode != 0:
        fail("analyze --activation-energy 60: exit %d %r" % (res.returncode, res.stderr))
    else:
        for name, line in zip(("full.bin", "ends.bin"), res.stdout.decode().splitlines()):
            compare("analyze 60 kJ/mol " + name, json.loads(line), analysis(expect[name], 60.0))

    # Text rows: a header and one row per file with every column.
    res = run("analyze", files["ends.bin"], files["empty.bin"])
    rows = [r.split("\t") for r in res.stdout.decode().splitlines()]
    if res.returncode != 0 or len(rows) != 3 or len({len(r) for r in rows}) != 1:
        fail("analyze text: exit %d, rows %r" % (res.returncode, rows))
    else:
        header = dict(zip(rows[0], rows[1]))
        if header["file"] != files["ends.bin"] or header["readings"] != str(len(expect["ends.bin"]["samples"])) \
                or header["alarm (consecutive)"] != "yes" or header["start"] != a_ends["startTime"]:
            fail("analyze text row: %r" % header)
        if rows[2][1] != "0" or rows[2][rows[0].index("MKT")] != "-":
            fail("analyze text row of the empty log: %r" % rows[2])

    for bad in (["--activation-energy", "0"], ["--activation-energy", "-83"], ["--activation-energy", "abc"],
                ["--activation-energy", "nan"], ["--activation-energy", "inf"], ["--activation-energy", "0.5"],
                ["--activation-energy", "1001"], ["--activation-energy"],
                ["--bogus"], []):
        res = run("analyze", *([files["ends.bin"]] if bad else []), *bad)
        if res.returncode != 2 or res.stdout:
            fail("analyze %r: exit %d, stdout %r" % (bad, res.returncode, res.stdout[:80]))

    # export: the readings as CSV, byte for byte.
    for name in ("ends.bin", "empty.bin", "sample.bin"):
        out = os.path.join(d, name + ".csv")
        res = run("export", files[name], "--csv", out)
        want = "Number,Time,Temperature (\u00b0C),State\r\n" + "".join(
            "%d,%s,%.1f,%s\r\n" % (i + 1, iso(t), temp, {1: "high", -1: "low", 0: "normal"}[s])
            for i, t, temp, s in expect[name]["samples"])
        with open(out, "rb") as f:
            got = f.read()
        if res.returncode != 0 or got != want.encode("utf-8"):
            fail("export %s: exit %d, %r..., want %r..." % (name, res.returncode, got[:120], want[:120]))
    keep = os.path.join(d, "keep.csv")
    with open(keep, "wb") as f:
        f.write(b"kept")
    for inp, out, code in ((files["ends.bin"], os.path.join(d, "no", "such", "x.csv"), 2), (short, keep, 2),
                           (missing, keep, 2), (files["ends.bin"], d, 2)):
        res = run("export", inp, "--csv", out)
        if res.returncode != code or not res.stderr:
            fail("export %s -> %s: exit %d, stderr %r" % (inp, out, res.returncode, res.stderr))
    with open(keep, "rb") as f:
        if f.read() != b"kept":
            fail("a failed export touched an existing file")
    if os.path.exists(os.path.join(d, "no")):
        fail("a failed export left a folder behind")
    for bad in ([files["ends.bin"]], [files["ends.bin"], "--csv"], ["--csv", keep]):
        if run("export", *bad).returncode != 2:
            fail("export %r is not a usage error" % bad)

    # The command line: an option a command does not take is refused with the usage on standard error
    # and exit code 2, never taken for a file name; --help (also after a command) and --version answer
    # on standard output with exit code 0.
    never = os.path.join(d, "never.bin")
    for args, code, stream, pattern in (
            (["dump", "--bogus", files["ends.bin"]], 2, "stderr", r"unknown option --bogus\n(.|\n)*usage: "),
            (["summary", files["ends.bin"], "-x"], 2, "stderr", r"unknown option -x\n(.|\n)*usage: "),
            (["analyze", "--jsn", files["ends.bin"]], 2, "stderr", r"usage: "),
            (["sample", never, "--sed", "3"], 2, "stderr", r"unknown option --sed\n(.|\n)*usage: "),
            (["export", files["ends.bin"], "--csv", never, "--pdf", never], 2, "stderr", r"usage: "),
            (["report", files["ends.bin"], "--pdff", never], 2, "stderr", r"unknown option --pdff\n(.|\n)*usage: "),
            (["frobnicate", files["ends.bin"]], 2, "stderr", r"unknown command frobnicate\n(.|\n)*usage: "),
            (["--help"], 0, "stdout", r"^usage: olvix-cli dump (.|\n)*olvix-cli report "),
            (["dump", "--help", files["ends.bin"]], 0, "stdout", r"^usage: olvix-cli dump "),
            (["report", files["ends.bin"], "--pdf", never, "--help"], 0, "stdout", r"^usage: olvix-cli dump "),
            (["--version"], 0, "stdout", r"^olvix-cli \d+\.\d+\.\d+\n$")):
        res = run(*args)
        text = getattr(res, stream).decode("utf-8", "replace")
        other = res.stdout if stream == "stderr" else res.stderr
        if res.returncode != code or not re.search(pattern, text) or other:
            fail("%r: exit %d, stdout %r, stderr %r" % (args, res.returncode, res.stdout[:200], res.stderr[:200]))
    if os.path.exists(never):
        fail("a refused command line wrote a file")

    # Output that cannot be written (a full disk) is an error, not a success.
    if os.path.exists("/dev/full"):
        for cmd in (["dump"], ["analyze"], ["analyze", "--json"], ["summary"]):
            with open("/dev/full", "wb") as full_out:
                res = subprocess.run([CLI] + cmd + [files["full.bin"]], stdout=full_out, stderr=subprocess.PIPE)
            if res.returncode != 2 or b"standard output" not in res.stderr:
                fail("%s into a full disk: exit %d, stderr %r" % (cmd, res.returncode, res.stderr))

    # dump over many files: each line is the file's own decoding, whatever was decoded before it; a short
    # file reads as zeros after its end, not as the bytes of the file before.
    cut = bytes(images["full.bin"][:0x3A05])
    save("cut.bin", cut)
    res = run("dump", files["full.bin"], files["cut.bin"], missing, files["ends.bin"])
    lines = res.stdout.decode("utf-8").splitlines()
    if res.returncode != 2 or missing.encode() not in res.stderr or len(lines) != 3:
        fail("dump over several files: exit %d, %d lines, stderr %r" % (res.returncode, len(lines), res.stderr))
    else:
        for name, line, image, data in (("full", lines[0], images["full.bin"], images["full.bin"]),
                                        ("cut", lines[1], cut + bytes(16384 - len(cut)), cut),
                                        ("ends", lines[2], images["ends.bin"], images["ends.bin"])):
            dec.failures.clear()
            want = dec.expected(image)
            want["sha256"] = hashlib.sha256(data).hexdigest()  # of the file, not of the image it reads as
            dec.compare("dump " + name, json.loads(line), want)
            failures.extend(dec.failures[:5])


if __name__ == "__main__":
    sys.exit(main())
