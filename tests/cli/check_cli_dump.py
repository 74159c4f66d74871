#!/usr/bin/env python3
"""Checks `olvix-cli dump` against a decoding of the same images written here from the file format
alone: for full logs, empty logs, texts that fill their fields, product lists at the decoding limits,
random bytes, short and long files (with the SHA-256 of the file itself), and the error exits."""
import hashlib
import json
import os
import shutil
import random
import struct
import subprocess
import sys
import tempfile
import time

CLI = sys.argv[1]
REFTABLE = os.path.join(os.path.dirname(os.path.abspath(CLI)), "reftable")
ROWS = 1001
failures = []


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def load_table(name):
    rows = [(0.0, 0.0)] * ROWS
    with open(os.path.join(REFTABLE, name), "rb") as f:
        for i, line in enumerate(f):
            if i >= ROWS:
                break
            parts = line.split()
            rows[i] = (f32(float(parts[0])), f32(float(parts[1])))
    return rows


LOW, MIDDLE, HIGH = load_table("low.txt"), load_table("middle.txt"), load_table("high.txt")


def lookup(table, r):
    k = 0
    while k < ROWS and table[k][1] > r:
        k += 1
    if k == 0:
        return table[0][0], table[0][1], 0
    if k == ROWS:
        return (ROWS - 1) * 0.1 - 30.0, table[ROWS - 1][1], ROWS - 1
    before = table[k - 1][1] - r
    after = r - table[k][1]
    if before > after:
        return k * 0.1 - 30.0, table[k][1], k
    return (k - 1) * 0.1 - 30.0, table[k - 1][1], k - 1


def code_resistance(code):
    a = code * 4.0
    return float("inf") if a == 0 else (4096.0 - a) * 5.1 / a


def reading_resistance(v):
    return v * 5.1 / (65536.0 - v)


def calibrate(standard, sensor):
    ra, rb = reading_resistance(standard), reading_resistance(sensor)
    _, rmid, k = lookup(MIDDLE, ra)
    table = list(MIDDLE)
    if rb >= ra:
        rhigh = HIGH[k][1]
        if rhigh != rmid:
            f = (min(rhigh, rb) - rmid) / (rhigh - rmid)
            table = [(MIDDLE[j][0], MIDDLE[j][1] + f * (HIGH[j][1] - MIDDLE[j][1])) for j in range(ROWS)]
    else:
        rlow = LOW[k][1]
        if rlow != rmid:
            f = (rmid - max(rlow, rb)) / (rmid - rlow)
            table = [(MIDDLE[j][0], MIDDLE[j][1] - f * (MIDDLE[j][1] - LOW[j][1])) for j in range(ROWS)]
    return table


def beyond_table(code, table):
    """+1 hotter than the table's last row, -1 colder than its first, 0 within."""
    r = code_resistance(code)
    return 1 if r < table[ROWS - 1][1] else (-1 if r > table[0][1] else 0)


def fits_logger(e, table):
    """The tables hold the logger's calibration readings (0: never taken) and its limits, to one code step."""
    for v in (e["standardSampleValue"], e["sensorSampleValue"]):
        if v and not MIDDLE[ROWS - 1][1] <= reading_resistance(v) <= MIDDLE[0][1]:
            return False
    for code in (e["lowerLimitCode"], e["upperLimitCode"]):
        side = beyond_table(code, table) if code else 0
        if side > 0 and (code == 1 or beyond_table(code - 1, table) > 0):
            return False
        if side < 0 and (code >= 1023 or beyond_table(code + 1, table) < 0):
            return False
    return True


def limit_degrees(code, table):
    t = lookup(table, code_resistance(code))[0]
    t = min(max(t, -30.0), 70.0)
    return int(t + 0.2) if t >= 0 else int(t - 0.2)


def u(fmt, data, off):
    return struct.unpack_from(fmt, data, off)[0]


def text(data, off, size):
    units = []
    for i in range(0, size, 2):
        unit = data[off + i] | (data[off + i + 1] << 8)
        if unit == 0:
            break
        units.append(unit)
    return struct.pack("<%dH" % len(units), *units).decode("utf-16-le", "surrogatepass")


def product_text(data, off, length, capacity_chars):
    kept = min(length, 2 * capacity_chars)
    units = []
    for i in range(0, kept, 2):
        lo = data[off + i]
        hi = data[off + i + 1] if i + 1 < kept else 0
        unit = lo | (hi << 8)
        if unit == 0:
            break
        units.append(unit)
    return struct.pack("<%dH" % len(units), *units).decode("utf-16-le", "surrogatepass")


def decode_products(image):
    """At most ten entries, as a logger holds."""
    buf = bytes(image[0x3A9E:0x3A9E + 1378]) + bytes(20480 - 1378)
    p, out = 0, []
    while len(out) < 10 and not (buf[p] == 0x55 and buf[p + 1] == 0xAA) and buf[p] != 0 and buf[p] <= 10:
        e = {"productId": buf[p], "unit": product_text(buf, p + 1, 4, 2), "quantity": u("<i", buf, p + 5),
             "validUntil": u("<I", buf, p + 9)}
        at = p + 13
        for name, cap in (("number", 20), ("productName", 20), ("specificationModel", 20),
                          ("shipmentNumber", 20), ("batchNumber", 16)):
            length = buf[at]
            e[name + "Length"] = length
            e[name] = product_text(buf, at + 1, length, cap)
            at += 1 + length
        out.append(e)
        p = at
    return out


def unpack_codes(image):
    codes = []
    for page in range(172):
        block = int.from_bytes(image[0xEC0 + 64 * page:0xEC0 + 64 * page + 64], "little")
        codes.extend((block >> (10 * k)) & 0x3FF for k in range(51))
    return codes


def local(t):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(t))


def expected(image):
    image = bytes(image)
    e = {
        "writeProtectFlag": image[0x39C0], "startOffsetSeconds": u("<I", image, 0x39C4),
        "standardSampleValue": u("<H", image, 0x39C8), "sensorSampleValue": u("<H", image, 0x39CA),
        "serialNumber": u("<I", image, 0x39CC), "logIntervalSeconds": u("<H", image, 0x3A00),
        "startDelaySeconds": u("<H", image, 0x3A02), "lowerLimitCode": u("<H", image, 0x3A04),
        "upperLimitCode": u("<H", image, 0x3A06), "alarmDelayCount": image[0x3A08],
        "ledFlashInterval": image[0x3A09], "programmingTime": u("<I", image, 0x3A0A),
        "deliveryDate": u("<I", image, 0x3A0E), "deliveryCompany": text(image, 0x3A12, 40),
        "receivingCompany": text(image, 0x3A3A, 40), "transportCompany": text(image, 0x3A62, 40),
        "transportNumber": text(image, 0x3A8A, 20),
    }
    serial = e["serialNumber"]
    e["serialNumberText"] = "%04X%04X" % (serial >> 16, serial & 0xFFFF)
    table = calibrate(e["standardSampleValue"], e["sensorSampleValue"])
    lower, upper = limit_degrees(e["lowerLimitCode"], table), limit_degrees(e["upperLimitCode"], table)
    e["lowerLimit"], e["upperLimit"] = lower, upper
    e["products"] = decode_products(image)
    if not fits_logger(e, table):
        # Tables that do not fit the logger convert nothing, as damaged ones.
        e["lowerLimit"] = e["upperLimit"] = None
        e["samples"] = []
        e["summary"] = {"highestTemperature": None, "lowestTemperature": None, "averageTemperature": None,
                        "checkPassed": None}
        e["_untrusted"] = True
        return e

    by_code = {}
    samples = []
    start = (e["programmingTime"] + e["startOffsetSeconds"]) & 0xFFFFFFFF
    interval = e["logIntervalSeconds"]
    for i, code in enumerate(unpack_codes(image)):
        if code == 0:
            break
        if code not in by_code:
            by_code[code] = lookup(table, code_resistance(code))[0]
        t = by_code[code]
        # A reading beyond the table is beyond every limit on that side.
        state = beyond_table(code, table) or (1 if t > upper else (-1 if t < lower else 0))
        samples.append([i, (start + i * interval) & 0xFFFFFFFF, t, state])
    e["samples"] = samples

    temps = [s[2] for s in samples]
    high, low_, total = -30.0, 70.0, 0.0
    for t in temps:
        total += t
        high = max(high, t) if t > high else high
        low_ = t if t < low_ else low_
    n = len(temps)
    avg = total / n if n else 0.0
    stop = (start + interval * n) & 0xFFFFFFFF
    passed = all(s[3] == 0 for s in samples)
    colon, deg = "\uff1a", "\u2103"
    minutes = interval < 60
    info = ("Device S/N%s%s\t\t\t\t\t\t\tShutdown Mode%sManual Button\r\n"
            "Upper Limit Alarm%s%.1f%s\t\t\tStart Delay%s%dmin\t\t\tLog Interval%s%d%s\r\n"
            "Lower Limit Alarm%s%.1f%s\t\t\tAlarm Delay%s%dmin\t\tLog Cycle%s%dday\r\n") % (
        colon, e["serialNumberText"], colon, colon, upper, deg, colon, e["startDelaySeconds"] // 60, colon,
        interval if minutes else interval // 60, "sec" if minutes else "min", colon, lower, deg, colon,
        e["alarmDelayCount"] * interval // 60, colon, interval // 10)
    # A log without readings has no highest, lowest or average temperature: "--" and null.
    shown = (lambda t: "%5.1f%s" % (t, deg)) if n else (lambda t: "--")
    logging = ("Highest Temperature%s%s\t\tAverage Temperature%s%s  \tStart Time%s%s\r\n"
               "Lowest Temperature%s%s\t\tData Points%s%d\t\t\tStop Time%s%s\r\n") % (
        colon, shown(high), colon, shown(avg), colon, local(start), colon, shown(low_), colon, n, colon, local(stop))
    if not n:
        high = low_ = avg = None
    e["summary"] = {
        "highestTemperature": high, "lowestTemperature": low_, "averageTemperature": avg, "dataPoints": n,
        "startTime": start, "stopTime": stop, "checkPassed": passed,
        "checkResultText": "Check Result%s%s" % (colon, "PASS" if passed else "FAIL"),
        "deviceInformationText": info, "loggingSummaryText": logging,
    }
    return e


def compare(name, got, want, path="$"):
    if isinstance(want, dict):
        for key in want:
            if key not in got:
                failures.append("%s: %s.%s missing" % (name, path, key))
            else:
                compare(name, got[key], want[key], path + "." + key)
    elif isinstance(want, list):
        if len(got) != len(want):
            failures.append("%s: %s has %d items, want %d" % (name, path, len(got), len(want)))
            return
        for i, (g, w) in enumerate(zip(got, want)):
            compare(name, g, w, "%s[%d]" % (path, i))
            if len(failures) > 20:
                return
    elif got != want or type(got) is bool and type(want) is not bool:
        failures.append("%s: %s = %r, want %r" % (name, path, got, want))


def dump(path, exit_code=0, size_warning=None, fit_warning=False):
    out = subprocess.run([CLI, "dump", path], capture_output=True)
    err = out.stderr.decode("utf-8", "replace")
    if out.returncode != exit_code or "Sanitizer" in err or "runtime error" in err:
        failures.append("dump %s: exit %d (want %d), stderr %r" % (path, out.returncode, exit_code, err))
    if (exit_code == 3 if size_warning is None else size_warning) and "not a complete download" not in err:
        failures.append("dump %s: no warning about the file size: %r" % (path, err))
    if fit_warning and "no temperature is converted" not in err:
        failures.append("dump %s: no warning that the tables do not fit: %r" % (path, err))
    return json.loads(out.stdout.decode("utf-8"))


def check(name, image, file_bytes=None):
    """A file that is not one whole download is still decoded as far as it goes, with a warning on
    standard error and exit code 3."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, name + ".bin")
        with open(path, "wb") as f:
            f.write(bytes(image) if file_bytes is None else file_bytes)
        whole = file_bytes is None or len(file_bytes) == 16384
        want = expected(image)
        untrusted = want.pop("_untrusted", False)
        want["sha256"] = hashlib.sha256(bytes(image) if file_bytes is None else file_bytes).hexdigest()
        compare(name, dump(path, 0 if whole and not untrusted else 3, size_warning=not whole,
                           fit_warning=untrusted), want)


def put_text(image, off, size, s):
    raw = s.encode("utf-16-le")[:size]
    image[off:off + size] = raw + bytes(size - len(raw))


def pack_codes(image, codes):
    for page in range(172):
        block = 0
        for k in range(51):
            i = page * 51 + k
            if i < len(codes):
                block |= (codes[i] & 0x3FF) << (10 * k)
        image[0xEC0 + 64 * page:0xEC0 + 64 * page + 64] = block.to_bytes(64, "little")


def settings(image, rng, interval=300):
    struct.pack_into("<IHHI", image, 0x39C4, 600, 46000 + rng.randrange(-300, 300), 46000 + rng.randrange(-300, 300),
                     rng.randrange(1 << 32))
    struct.pack_into("<HHHHBBI", image, 0x3A00, interval, 600, 150, 180, 2, 10, 1530619509)


def product_entry(pid, texts, unit="kg", quantity=5, lengths=None):
    out = bytearray([pid]) + unit.encode("utf-16-le")[:4].ljust(4, b"\0") + struct.pack("<II", quantity, 1893456000)
    for i, t in enumerate(texts):
        raw = t.encode("utf-16-le")
        length = len(raw) if lengths is None else lengths[i]
        out += bytes([length]) + raw[:length].ljust(length, b"\0")
    return out


def main():
    rng = random.Random(20261215)

    full = bytearray(16384)
    settings(full, rng, 30)
    pack_codes(full, [rng.randrange(1, 1024) for _ in range(8772)])
    check("full-log", full)

    full_warm = bytearray(16384)
    settings(full_warm, rng, 1800)
    pack_codes(full_warm, [rng.randrange(300, 420) for _ in range(8772)])
    check("full-log-1800", full_warm)

    empty = bytearray(16384)
    settings(empty, rng)
    check("empty-log", empty)

    texts = bytearray(16384)
    settings(texts, rng)
    pack_codes(texts, [345] * 10)
    put_text(texts, 0x3A12, 40, "D" * 20)
    put_text(texts, 0x3A3A, 40, "\u6536\u8d27\u5355\u4f4d" * 5)
    put_text(texts, 0x3A62, 40, "Transport-Company-XY")
    put_text(texts, 0x3A8A, 20, "0123456789")
    texts[0x3A9E:0x3A9E + 2] = b"\x01\x00"  # a product entry number right after the full text
    check("texts-fill-fields", texts)

    products = bytearray(16384)
    settings(products, rng)
    block = bytearray()
    for pid in range(1, 11):  # ten entries of the largest size the editor makes
        block += product_entry(pid, ["N" * 20, "P" * 20, "S" * 20, "H" * 20, "B" * 16], "box", 70000)
    block = block[:1374]
    products[0x3A9E:0x3A9E + len(block)] = block
    check("products-ten-largest", products)

    overlong = bytearray(16384)
    settings(overlong, rng)
    block = product_entry(10, ["a" * 30, "b", "c", "d", "e" * 20], lengths=[60, 2, 3, 2, 40])
    block += product_entry(11, ["x"] * 5)  # an entry number above 10 ends the list
    overlong[0x3A9E:0x3A9E + len(block)] = block
    check("products-overlong-texts", overlong)

    no_mark = bytearray(16384)
    settings(no_mark, rng)
    no_mark[0x3A9E:0x3A9E + 1378] = bytes([9]) * 1378  # runs past the block into zeros
    check("products-without-end-mark", no_mark)

    for seed in range(6):
        r = random.Random(seed)
        check("random-%d" % seed, bytearray(r.randrange(256) for _ in range(16384)))

    short = bytearray(16384)
    settings(short, rng)
    pack_codes(short, [400] * 300)
    cut = 0x3A05  # inside the settings: the rest reads as zeros
    check("short-file", bytes(short[:cut]) + bytes(16384 - cut), file_bytes=bytes(short[:cut]))
    longer = bytearray(rng.randrange(256) for _ in range(16384))
    check("long-file", longer, file_bytes=bytes(longer) + b"\xff" * 5000)

    with tempfile.TemporaryDirectory() as d:
        sample = os.path.join(d, "sample.bin")
        subprocess.run([CLI, "sample", sample, "--seed", "4"], check=True)
        if os.path.getsize(sample) != 16384:
            failures.append("sample wrote %d bytes" % os.path.getsize(sample))
        with open(sample, "rb") as f:
            image = f.read()
        got = dump(sample)
        want = expected(image)
        want["sha256"] = hashlib.sha256(image).hexdigest()
        compare("generated-trip", got, want)
        if not (got["lowerLimit"] == 2 and got["upperLimit"] == 8 and got["summary"]["dataPoints"] > 500
                and len(got["products"]) == 3 and got["summary"]["checkPassed"] is False):
            failures.append("generated trip is not the expected shipment: %r" % got["summary"])
        for bad in (os.path.join(d, "missing.bin"), d):
            res = subprocess.run([CLI, "dump", bad], capture_output=True)
            if res.returncode != 2 or not res.stderr:
                failures.append("dump %s: exit %d, stderr %r" % (bad, res.returncode, res.stderr))

    # A damaged reference table beside the program: the dump still prints what it decoded, converts no
    # reading, names the file and line on standard error and exits with 3.
    with tempfile.TemporaryDirectory() as d:
        cli_copy = os.path.join(d, "olvix-cli")
        shutil.copy(CLI, cli_copy)
        shutil.copytree(os.path.join(os.path.dirname(CLI), "reftable"), os.path.join(d, "reftable"))
        middle = os.path.join(d, "reftable", "middle.txt")
        with open(middle) as f:
            lines = f.read().split("\n")
        lines[11] = "-28.9    nan"
        with open(middle, "w") as f:
            f.write("\n".join(lines))
        path = os.path.join(d, "full.bin")
        with open(path, "wb") as f:
            f.write(bytes(full))
        res = subprocess.run([cli_copy, "dump", path], capture_output=True)
        err = res.stderr.decode("utf-8", "replace")
        got = json.loads(res.stdout.decode("utf-8")) if res.stdout else {}
        figures = got.get("summary", {})
        if res.returncode != 3 or "middle.txt, line 12" not in err or got.get("samples") != [] or \
                got.get("serialNumber") != expected(full)["serialNumber"] or \
                got.get("lowerLimit", 0) is not None or figures.get("checkPassed", 0) is not None or \
                figures.get("highestTemperature", 0) is not None or "PASS" in res.stdout.decode("utf-8"):
            failures.append("damaged table: exit %d, stderr %r, %d samples" %
                            (res.returncode, err, len(got.get("samples", []))))

    for line in failures[:30]:
        print("FAIL:", line)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
