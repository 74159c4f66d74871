#!/usr/bin/env python3
"""Checks `olvix-cli journey` over the Data folder of a data root: three simulated trips name the batch
of their product lists, one download names another batch only; the legs, their figures (against
`analyze --json` of the same files) and the journey's JSON fields; the batch asked in another case;
a batch no download names; a range before the trips; a setting that is no number of minutes; bad
command lines. The gaps and overlaps themselves are checked second by second in TestJourney."""
import json
import os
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
