#!/usr/bin/env python3
"""Checks `olvix-cli journey` over the Data folder of a data root: three simulated trips name the batch
of their product lists, one download names another batch only; the legs, their figures (against
`analyze --json` of the same files) and the journey's JSON fields; the batch asked in another case;
a batch no download names; a range before the trips; a setting that is no number of minutes; bad
command lines. The gaps and overlaps themselves are checked second by second in TestJourney.

With --pdf: the journey PDF read back by poppler (the batch, the verdict, each leg's SHA-256, one
attached .bin per leg holding that leg's bytes), its record in the audit trail, verify on it in another
time zone and language, and on forgeries made with qpdf and fix-qdf (a leg's download replaced by
another, the verdict redrawn); PDFs that cannot or must not be written."""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

CLI = sys.argv[1]
failures = []


def run(*args, root):
    env = dict(os.environ, NIMBREL_ROOT=root)
    p = subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120, env=env)
    return p.returncode, p.stdout, p.stderr


def check(name, condition, detail=""):
    if not condition:
        failures.append("%s %s" % (name, detail))


def qdf_forgery(pdf, work, change):
    """The PDF as qpdf's editable form (streams uncompressed), `change` applied, written whole by fix-qdf."""
    qdf = subprocess.run(["qpdf", "--qdf", "--normalize-content=n", "--object-streams=disable", pdf, "-"],
                         capture_output=True, timeout=60)
    if qdf.returncode not in (0, 3):
        raise RuntimeError("qpdf --qdf: %s" % qdf.stderr.decode())
    fixed = subprocess.run(["fix-qdf"], input=change(qdf.stdout), capture_output=True, timeout=60)
    if fixed.returncode != 0:
        raise RuntimeError("fix-qdf: %s" % fixed.stderr.decode())
    out = os.path.join(work, "forged-%d.pdf" % len(os.listdir(work)))
    with open(out, "wb") as f:
        f.write(fixed.stdout)
    return out


def utf16_hex(text):
    """A text as the report's content streams show it: the characters' UTF-16 codes in hex."""
    return b"<" + text.encode("utf-16-be").hex().upper().encode() + b">"


def check_pdf(work, root, data):
    files = sorted(os.path.join(data, f) for f in os.listdir(data) if f.startswith("trip"))
    leg_bytes = {}
    for f in files:
        with open(f, "rb") as b:
            leg_bytes[os.path.basename(f)] = b.read()
    pdf = os.path.join(work, "journey.pdf")
    rc, out, err = run("journey", "b2311-07", "--pdf", pdf, "--report-date", "2025-03-01T10:00:00+01:00", root=root)
    check("journey --pdf exit (FAIL)", rc == 1 and "FAIL" in out.splitlines()[0], "%d %s %s" % (rc, out, err))
    if not os.path.exists(pdf):
        check("journey --pdf writes", False, err)
        return
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True).stdout
    check("pdf names the batch", "Journey of batch b2311-07" in text, text)
    check("pdf gives the verdict", re.search(r"^\s*FAIL\s*$", text, re.M) is not None, text)
    check("pdf gives the report date", "Report date: 2025-03-01 10:00:00" in text, text)
    for name, content in leg_bytes.items():
        check("pdf names leg %s by its SHA-256" % name, hashlib.sha256(content).hexdigest() in text, text)
    listed = subprocess.run(["pdfdetach", "-list", pdf], capture_output=True, text=True).stdout
    check("one attachment per leg", listed.splitlines()[0] == "%d embedded files" % len(leg_bytes), listed)
    saved = os.path.join(work, "detached")
    os.makedirs(saved)
    subprocess.run(["pdfdetach", "-saveall", "-o", saved, pdf], capture_output=True)
    for name, content in leg_bytes.items():
        attached = os.path.join(saved, name)
        same = os.path.exists(attached) and open(attached, "rb").read() == content
        check("attached %s holds the leg's bytes" % name, same, str(os.listdir(saved)))
    with open(os.path.join(root, "audit", os.listdir(os.path.join(root, "audit"))[0])) as f:
        record = json.loads(f.read().splitlines()[-1])
    with open(pdf, "rb") as f:
        check("audit record of the PDF", record["action"] == "report-exported" and
              record["facts"]["format"] == "journey-pdf" and
              record["facts"]["sha256"] == hashlib.sha256(f.read()).hexdigest(), str(record))

    def verify(path, zone=None, lang=None):
        env = dict(os.environ, NIMBREL_ROOT=root)
        if zone:
            env["TZ"] = zone
        if lang:
            env["LC_ALL"] = lang
        p = subprocess.run([CLI, "verify", path], capture_output=True, text=True, timeout=120, env=env)
        return p.returncode, p.stdout.splitlines(), p.stderr

    same = re.compile(r"report: exactly the one Olvix \S+ makes from these downloads")
    differs = re.compile(r"report: differs from the one Olvix \S+ makes from these downloads: (.*)")
    rc, lines, err = verify(pdf, zone="America/New_York", lang="de_DE.UTF-8")
    check("verify the journey PDF", rc == 0 and len(lines) == 2 and lines[0].startswith("fingerprint: matches ") and
          same.fullmatch(lines[1]) is not None, "%d %r %s" % (rc, lines, err))

    # A leg's attached download replaced by another download, and the verdict drawn as PASS.
    rc, _, err = run("sample", os.path.join(work, "other.bin"), "--seed", "7", root=root)
    with open(os.path.join(work, "other.bin"), "rb") as f:
        other = f.read()
    first = sorted(leg_bytes)[0]
    swapped = qdf_forgery(pdf, work, lambda q: q.replace(leg_bytes[first], other, 1))
    rc, lines, err = verify(swapped)
    check("verify a swapped download", rc == 1 and len(lines) == 2 and
          lines[0].startswith("fingerprint: differs: ") and hashlib.sha256(other).hexdigest() in lines[0] and
          differs.fullmatch(lines[1]) is not None, "%d %r %s" % (rc, lines, err))
    passed = qdf_forgery(pdf, work, lambda q: q.replace(utf16_hex("FAIL") + b" Tj", utf16_hex("PASS") + b" Tj", 1))
    rc, lines, err = verify(passed)
    m = differs.fullmatch(lines[1]) if len(lines) == 2 else None
    check("verify a redrawn verdict", rc == 1 and lines[0].startswith("fingerprint: matches ") and m is not None and
          m.group(1).startswith("the drawing of page 1"), "%d %r %s" % (rc, lines, err))
    rc, lines, err = verify(qdf_forgery(pdf, work, lambda q: q))
    check("verify a journey PDF rewritten", rc == 1 and len(lines) == 2 and differs.fullmatch(lines[1]) is not None,
          "%d %r %s" % (rc, lines, err))
    env = dict(os.environ, NIMBREL_ROOT=root)
    p = subprocess.run([CLI, "verify", pdf, files[0]], capture_output=True, text=True, env=env)
    check("verify a journey PDF with a download", p.returncode == 2 and "journey report" in p.stderr and not p.stdout,
          "%d %s" % (p.returncode, p.stderr))

    # PDFs that cannot or must not be written: the text is still printed, the exit code is 2.
    for name, args, said in (
            ("into a missing folder", ["--pdf", os.path.join(work, "no", "j.pdf")], "no"),
            ("over a leg's download", ["--pdf", files[0]], os.path.basename(files[0])),
            ("with a report date of another form", ["--pdf", pdf, "--report-date", "2025-03-01 10:00:00"],
             "--report-date")):
        rc, out, err = run("journey", "B2311-07", *args, root=root)
        check("a PDF %s" % name, rc == 2 and said in err, "%d %s" % (rc, err))
    check("the leg's download is kept", open(files[0], "rb").read() == leg_bytes[os.path.basename(files[0])])


def main():
    work = tempfile.mkdtemp(prefix="olvix-journey-")
    try:
        root = os.path.join(work, "root")
        data = os.path.join(root, "Data")
        os.makedirs(data)
        for seed in (1, 2, 3):
            rc, _, err = run("sample", os.path.join(data, "trip%d.bin" % seed), "--seed", str(seed), root=root)
            check("sample %d" % seed, rc == 0, err)
        # A file that is no download is named and the others still taken.
        with open(os.path.join(data, "broken.bin"), "wb") as f:
            f.write(b"x" * 100)

        rc, out, err = run("journey", "b2311-07", "--json", root=root)
        check("journey exit (a file skipped)", rc == 2, "%d %s" % (rc, err))
        check("the skipped file is named", "broken.bin" in err, err)
        journey = json.loads(out)
        for field in ("batch", "legs", "gaps", "overlaps", "secondsAboveUpper", "secondsBelowLower", "minimum",
                      "maximum", "meanKineticTemperature", "verdict"):
            check("field " + field, field in journey, out)
        legs = journey["legs"]
        check("three legs", len(legs) == 3, out)
        check("legs by start time", [l["start"] for l in legs] == sorted(l["start"] for l in legs), out)
        files = [os.path.join(data, "trip%d.bin" % s) for s in (1, 2, 3)]
        rc, out, err = run("analyze", *files, "--json", root=root)
        analyzed = {a["file"]: a for a in map(json.loads, out.splitlines())}
        for l in legs:
            a = analyzed.get(l["source"])
            check("leg %s analyzed" % l["source"], a is not None, out)
            if a is None:
                continue
            for field in ("sha256", "readings", "secondsAboveUpper", "secondsBelowLower", "minimum", "maximum"):
                check("leg %s %s" % (l["source"], field), l[field] == a[field], "%r %r" % (l[field], a[field]))
        check("extremes of the journey", journey["maximum"] == max(l["maximum"] for l in legs) and
              journey["minimum"] == min(l["minimum"] for l in legs), out)
        # Every simulated trip has a warm and a cold spell: each leg fails, and so does the journey.
        check("legs fail", all(l["check"] == "FAIL" for l in legs), out)
        check("verdict", journey["verdict"] == "FAIL" and journey["secondsAboveUpper"] > 0, out)
        os.remove(os.path.join(data, "broken.bin"))
        check_pdf(work, root, data)

        rc, out, err = run("journey", "NO-SUCH", root=root)
        check("a batch no download names", rc == 1 and "failure: no download names batch NO-SUCH" in out,
              "%d %s %s" % (rc, out, err))

        # A range that ends before the trips leaves none of them.
        rc, out, err = run("journey", "B2311-07", "--to", "2001-01-01", root=root)
        check("a range before the trips", rc == 1 and "0 leg(s)" in out, "%d %s %s" % (rc, out, err))
        config = os.path.join(work, "config.ini")
        with open(config, "w") as f:
            f.write("[Journey]\nMaxGapMinutes=-5\n")
        rc, out, err = run("journey", "B2311-07", "--config", config, root=root)
        check("a negative setting", rc == 2 and "MaxGapMinutes=-5" in err, "%d %s" % (rc, err))
        for args in ([], ["a", "b"], ["B", "--from", "yesterday"], ["B", "--bogus"]):
            rc, out, err = run("journey", *args, root=root)
            check("command line %r" % args, rc == 2 and not out, "%d %s %s" % (rc, out, err))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
