#!/usr/bin/env python3
"""Checks `olvix-cli verify` on reports that olvix-report writes and on forgeries of them: untouched
reports pass in any time zone and language; a report checked against another download, a PDF redrawn
(text raised, hidden text added, a value written over), an update appended, the document information
changed, a workbook with a relinked or added sheet, changed texts, styles or properties, or repacked,
are refused with their difference named; files that are no report, and a check that cannot make the
report again, end with exit code 2 and the reason.

PDF forgeries are made as a forger would: qpdf turns the report into its editable form, the drawing of
page 1 is changed there and fix-qdf writes the cross-reference table anew."""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

CLI = sys.argv[1]
failures = []


def fail(msg):
    failures.append(msg)


def sha(data):
    return hashlib.sha256(data).hexdigest()


def run(*args, cli=CLI, zone=None, lang=None):
    env = dict(os.environ)
    if zone:
        env["TZ"] = zone
    if lang:
        env["LC_ALL"] = env["LANG"] = lang
    p = subprocess.run([cli, *args], capture_output=True, text=True, timeout=120, env=env)
    return p.returncode, p.stdout, p.stderr


def qdf_forgery(pdf, work, change):
    """The PDF as qpdf's editable form, `change` applied to its bytes, written whole again by fix-qdf."""
    source = os.path.join(work, "forgery-in.pdf")
    with open(source, "wb") as f:
        f.write(pdf)
    qdf = subprocess.run(["qpdf", "--qdf", "--normalize-content=n", "--object-streams=disable", source, "-"], capture_output=True,
                         timeout=60)
    if qdf.returncode not in (0, 3):
        raise RuntimeError("qpdf --qdf: %s" % qdf.stderr.decode())
    edited = change(qdf.stdout)
    fixed = subprocess.run(["fix-qdf"], input=edited, capture_output=True, timeout=60)
    if fixed.returncode != 0:
        raise RuntimeError("fix-qdf: %s" % fixed.stderr.decode())
    return fixed.stdout


def first_page_drawing(change):
    """Applies `change` to the first content stream that draws text (the page 1 drawing in QDF form)."""
    def apply(qdf):
        at = qdf.index(b"\nBT\n")
        start = qdf.rindex(b"stream\n", 0, at) + len(b"stream\n")
        end = qdf.index(b"endstream", at)
        return qdf[:start] + change(qdf[start:end]) + qdf[end:]
    return apply


def appended_update(pdf, obj):
    """An incremental update appended to the PDF: `obj` (bytes "<< ... >>") replaces the document
    information, under a cross-reference section of its own that points back to the first."""
    startxref = int(re.search(rb"startxref\s+(\d+)", pdf[-64:]).group(1))
    trailer = pdf[pdf.rindex(b"trailer"):]
    size = int(re.search(rb"/Size (\d+)", trailer).group(1))
    root = re.search(rb"/Root (\d+ \d+ R)", trailer).group(1)
    info = int(re.search(rb"/Info (\d+) 0 R", trailer).group(1))
    body = bytearray(pdf)
    at = len(body)
    body += b"%d 0 obj\n" % info + obj + b"\nendobj\n"
    xref = len(body)
    body += b"xref\n%d 1\n%010d 00000 n\r\n" % (info, at)
    body += b"trailer\n<< /Size %d /Root %s /Info %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        size, root, info, startxref, xref)
    return bytes(body)


def rezip(book, out, change=lambda name, data: data, extra=None, compression=zipfile.ZIP_DEFLATED):
    """The workbook's parts, each through `change`, plus `extra` parts, in a new zip file."""
    source = zipfile.ZipFile(book)
    with zipfile.ZipFile(out, "w", compression) as target:
        for item in source.infolist():
            target.writestr(item.filename, change(item.filename, source.read(item.filename)))
        for name, data in (extra or {}).items():
            target.writestr(name, data)


def relinked(name, data):
    return data.replace(b"worksheets/sheet1.xml", b"worksheets/sheet2.xml") if name.endswith("workbook.xml.rels") \
        else data


def changed(image, offset, data):
    out = bytearray(image)
    out[offset:offset + len(data)] = data
    return bytes(out)


def main():
    work = tempfile.mkdtemp(prefix="olvix-verify-")
    try:
        return check(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check(work):
    def path(name):
        return os.path.join(work, name)

    def write(name, data):
        with open(path(name), "wb") as f:
            f.write(data)
        return path(name)

    def read(name):
        with open(path(name), "rb") as f:
            return f.read()

    for seed in ("1", "2"):
        rc, _, err = run("sample", path("s%s.bin" % seed), "--seed", seed)
        if rc != 0:
            fail("sample %s: exit %d: %s" % (seed, rc, err))
            return report()
    s1, s2 = read("s1.bin"), read("s2.bin")
    h1, h2 = sha(s1), sha(s2)
    tampered = changed(s1, 0x3000, bytes([s1[0x3000] ^ 0x01]))
    write("tampered.bin", tampered)

    # The reports, made in Berlin under a German language; every check below runs elsewhere.
    rc, _, err = run("report", path("s1.bin"), "--pdf", path("own.pdf"), "--excel", path("own.xls"),
                     zone="Europe/Berlin", lang="de_DE.UTF-8")
    if rc != 0:
        fail("report: exit %d: %s" % (rc, err))
        return report()
    own = read("own.pdf")
    book = path("own.xls")

    matches = "fingerprint: matches %s" % h1
    same = re.compile(r"report: exactly the one Olvix \S+ makes from this download")

    def differs(what):
        return re.compile(r"report: differs from the one Olvix \S+ makes from this download: " + what + ".*")

    for zone, lang in (("America/New_York", "C"), ("Asia/Tokyo", "tr_TR.UTF-8"), ("UTC", "fr_FR.UTF-8")):
        for args in (["own.pdf"], ["own.xls", "s1.bin"]):
            rc, out, err = run("verify", *[path(a) for a in args], zone=zone, lang=lang)
            lines = out.splitlines()
            if rc != 0 or len(lines) != 2 or lines[0] != matches or not same.fullmatch(lines[1]):
                fail("verify %s in %s under %s: exit %d: %r %s" % (" ".join(args), zone, lang, rc, out, err))

    # PDF forgeries.
    write("raised.pdf", qdf_forgery(own, work, first_page_drawing(lambda d: d.replace(b"\nBT\n", b"\nBT 14 Ts\n", 1))))
    write("hidden.pdf", qdf_forgery(own, work, first_page_drawing(
        lambda d: d + b"\nBT 3 Tr /F1 10 Tf 100 100 Td (PASS) Tj ET\n")))
    write("qpdf.pdf", qdf_forgery(own, work, lambda d: d))
    info = re.search(rb"/Info (\d+) 0 R", own[own.rindex(b"trailer"):]).group(1)
    write("appended.pdf", own + b"\n% a comment after the end\n")
    # The update keeps the document information as it was but for its subject.
    information = re.search(rb"<<[^<>]*/OlvixReportDate[^<>]*>>", qdf_forgery(own, work, lambda d: d)).group(0)
    write("update.pdf", appended_update(own, re.sub(rb"/Subject \([^)]*\)", b"/Subject (Checked)", information)))
    write("older.pdf", qdf_forgery(own, work, lambda d: re.sub(rb"/Creator \(Olvix [^)]*\)", b"/Creator (Olvix 0.0.1)", d)))
    write("foreign.pdf", qdf_forgery(own, work, lambda d: re.sub(rb"/Creator \(Olvix [^)]*\)", b"/Creator (Writer)", d)))
    write("undated.pdf", qdf_forgery(own, work, lambda d: re.sub(rb"/OlvixReportDate \([^)]*\)", b"", d)))
    if info is None:
        fail("the report has no document information")

    # Workbook forgeries.
    sheet = zipfile.ZipFile(book).read("xl/worksheets/sheet1.xml")
    rezip(book, path("relinked.xls"), relinked, {"xl/worksheets/sheet2.xml": sheet.replace(b"<v>", b"<v>9", 1)})
    rezip(book, path("added.xls"), extra={"xl/worksheets/sheet9.xml": sheet})
    rezip(book, path("texts.xls"), lambda n, d: d.replace(b"Kessler", b"Kessner") if n.endswith("sharedStrings.xml") else d)
    rezip(book, path("styles.xls"), lambda n, d: d.replace(b"0.0", b"0", 1) if n.endswith("styles.xml") else d)
    rezip(book, path("properties.xls"),
          lambda n, d: re.sub(rb"<vt:lpwstr>Olvix [^<]*</vt:lpwstr>", b"<vt:lpwstr>Olvix 0.0.1</vt:lpwstr>", d)
          if n == "docProps/custom.xml" else d)
    rezip(book, path("repacked.xls"), compression=zipfile.ZIP_STORED)

    cases = [
        # (name, arguments, exit code, the two lines on standard output, or a part of standard error)
        ("a PDF and its own download", ["own.pdf", "s1.bin"], 0, [matches, same]),
        ("a PDF and another download", ["own.pdf", "s2.bin"], 1,
         ["fingerprint: differs: the report names %s, the download is %s" % (h1, h2), differs(".*")]),
        ("a PDF and its download with one byte changed", ["own.pdf", "tampered.bin"], 1,
         ["fingerprint: differs: the report names %s, the download is %s" % (h1, sha(tampered)),
          differs("the document information is not what")]),
        ("a workbook and another download", ["own.xls", "s2.bin"], 1,
         ["fingerprint: differs: the report names %s, the download is %s" % (h1, h2), differs(".*")]),
        ("page 1 with its text raised", ["raised.pdf"], 1, [matches, differs("the drawing of page 1 is not what")]),
        ("page 1 with hidden text added", ["hidden.pdf"], 1, [matches, differs("the drawing of page 1 is not what")]),
            ("a PDF rewritten unchanged", ["qpdf.pdf"], 1, [matches, differs("it shows what the report made again shows, "
                                                                          "but its file was written otherwise")]),
        ("a PDF with data after its end", ["appended.pdf"], 1, [matches, differs("27 bytes follow the end")]),
        ("a PDF with an update appended", ["update.pdf"], 1, [matches, differs(r"\d+ bytes follow the end")]),
        ("a PDF of another version", ["older.pdf"], 1,
         [matches, re.compile(r"report: made by Olvix 0\.0\.1; this is Olvix \S+, which cannot make it again: "
                              r"check it with Olvix 0\.0\.1")]),
        ("a workbook whose sheet was relinked", ["relinked.xls", "s1.bin"], 1,
         [matches, differs("it holds the part xl/worksheets/sheet2.xml")]),
        ("a workbook with a sheet added", ["added.xls", "s1.bin"], 1,
         [matches, differs("it holds the part xl/worksheets/sheet9.xml")]),
        ("a workbook with a text changed", ["texts.xls", "s1.bin"], 1,
         [matches, differs(r"its part xl/sharedStrings.xml \(the texts of the sheet\) is not what")]),
        ("a workbook with a format changed", ["styles.xls", "s1.bin"], 1,
         [matches, differs(r"its part xl/styles.xml \(the formats of the cells\) is not what")]),
        ("a workbook of another version", ["properties.xls", "s1.bin"], 1, [matches, re.compile("report: made by Olvix 0.0.1.*")]),
        ("a workbook repacked", ["repacked.xls", "s1.bin"], 1, [matches, differs("its parts are the same, but packed otherwise")]),
        ("a workbook without a download", ["own.xls"], 2,
         "olvix-cli verify: a workbook carries no download: give FILE.bin"),
        ("a PDF of another program", ["foreign.pdf"], 2, 'not a report of this program: it names "Writer" as its maker'),
        ("a PDF without its report date", ["undated.pdf"], 2, "not a report of this program: it records no report date"),
        ("a download of another size", ["own.pdf", write("short.bin", s1[:1000])], 2, "not a saved download"),
        ("a missing report", ["missing.pdf"], 2, "missing.pdf: no such file"),
        ("a folder", [work], 2, "not a regular file"),
        ("a download given as the report", ["s1.bin", "s1.bin"], 2, "not a report of this program"),
        ("a PDF cut in half", [write("half.pdf", own[:len(own) // 2]), "s1.bin"], 2, "not a report of this program"),
        ("a PDF whose table points past its end",
         [write("lying.pdf", re.sub(rb"\d{10} 00000 n", b"9999999999 00000 n", own)), "s1.bin"], 2,
         "not a report of this program"),
        ("a workbook cut short", [write("half.xls", read("own.xls")[:5000]), "s1.bin"], 2,
         "not a report of this program"),
        ("a zip that is no workbook", [write("other.xls", zip_of({"a.txt": b"a"}, work)), "s1.bin"], 2,
         "not a report of this program: it names no program as its maker"),
        ("a PDF of no program", [write("other.pdf", other_pdf()), "s1.bin"], 2,
         "not a report of this program: it names no program as its maker"),
        ("no arguments", [], 2, "usage:"),
        ("three arguments", ["own.pdf", "s1.bin", "s2.bin"], 2, "usage:"),
    ]
    for name, args, code, expected in cases:
        rc, out, err = run("verify", *[a if os.path.isabs(a) else path(a) for a in args])
        if rc != code:
            fail("%s: exit %d, not %d (%s%s)" % (name, rc, code, out, err))
            continue
        if isinstance(expected, str):
            if expected not in err or out:
                fail("%s: %r on standard error and %r on standard output" % (name, err, out))
            continue
        lines = out.splitlines()
        if len(lines) != 2:
            fail("%s: %r instead of two lines" % (name, out))
            continue
        for line, want in zip(lines, expected):
            ok = line == want if isinstance(want, str) else want.fullmatch(line) is not None
            if not ok:
                fail("%s: %r, not %r" % (name, line, want if isinstance(want, str) else want.pattern))

    # The report is made again by olvix-report beside the program, with the reference tables beside it.
    alone = os.path.join(work, "alone")
    os.mkdir(alone)
    shutil.copy(CLI, alone)
    rc, out, err = run("verify", path("own.pdf"), cli=os.path.join(alone, os.path.basename(CLI)))
    if rc != 2 or out or "cannot be made again from the download here" not in err or "olvix-report is missing" not in err:
        fail("no olvix-report: exit %d, %r, %r" % (rc, out, err))
    shutil.copy(os.path.join(os.path.dirname(CLI), "olvix-report"), alone)
    rc, out, err = run("verify", path("own.pdf"), cli=os.path.join(alone, os.path.basename(CLI)))
    if rc != 2 or out or "cannot be made again from the download here" not in err:
        fail("no reference tables: exit %d, %r, %r" % (rc, out, err))
    return report()


def other_pdf():
    """A one-page document with a text in a standard font, under its cross-reference table."""
    content = b"BT /F1 12 Tf 50 700 Td (Delivery note) Tj ET"
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
               b"/Resources << /Font << /F1 5 0 R >> >> >>",
               b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    pdf = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, obj in enumerate(objects):
        offsets.append(len(pdf))
        pdf += b"%d 0 obj\n" % (i + 1) + obj + b"\nendobj\n"
    xref = len(pdf)
    pdf += b"xref\n0 %d\n0000000000 65535 f\r\n" % (len(objects) + 1)
    pdf += b"".join(b"%010d 00000 n\r\n" % o for o in offsets)
    pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(pdf)


def zip_of(entries, work):
    name = os.path.join(work, "zip.tmp")
    with zipfile.ZipFile(name, "w") as z:
        for entry, data in entries.items():
            z.writestr(entry, data)
    with open(name, "rb") as f:
        return f.read()


def report():
    for line in failures[:30]:
        print("FAIL:", line)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
