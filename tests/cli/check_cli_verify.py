#!/usr/bin/env python3
"""Checks `olvix-cli verify` on reports that olvix-report writes: a report and its own download, the
report of another download, a download with one byte changed, a PDF checked against the download it
carries, reports whose first page was made from changed transport texts or limits but that name the
right fingerprint, a workbook without a download, missing reference tables, and files that are no
report (garbage, cut short, lying offsets).

The fingerprint and the attachments are stamped into the reports here (the document information's
keywords and subject, the catalog's embedded files, the workbook's document properties), replacing
those the writers put there, so each case holds exactly the evidence it is about."""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
import zlib

CLI = sys.argv[1]
failures = []

TRANSPORT_COMPANY = 0x3A62
UPPER_LIMIT_CODE = 0x3A06
DELIVERY_DATE = 0x3A0E


def fail(msg):
    failures.append(msg)


def sha(data):
    return hashlib.sha256(data).hexdigest()


def run(*args, cli=CLI, zone=None):
    env = dict(os.environ)
    if zone:
        env["TZ"] = zone
    p = subprocess.run([cli, *args], capture_output=True, text=True, timeout=120, env=env)
    return p.returncode, p.stdout, p.stderr


def pdf_string(text):
    return b"(" + text.encode("latin-1").replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)") + b")"


def stamp_pdf(pdf, fingerprint, attachments):
    """The document rewritten with a new information dictionary (subject and keywords naming
    `fingerprint`, none when it is None) and a catalog whose embedded files are `attachments`
    (name -> bytes, Flate-compressed), under one new cross-reference table."""
    xref_at = int(re.search(rb"startxref\s+(\d+)", pdf[-100:]).group(1))
    table = pdf[xref_at:]
    offsets = {}
    for m in re.finditer(rb"(?m)^(\d+) (\d+)\r?\n", table[: table.index(b"trailer")]):
        first, count = int(m.group(1)), int(m.group(2))
        entries = re.findall(rb"(\d{10}) (\d{5}) ([nf])", table[m.end():m.end() + 20 * count])
        for i, (offset, _, kind) in enumerate(entries):
            if kind == b"n":
                offsets[first + i] = int(offset)
        break
    trailer = table[table.index(b"trailer"):]
    root = int(re.search(rb"/Root (\d+) 0 R", trailer).group(1))
    size = int(re.search(rb"/Size (\d+)", trailer).group(1))
    catalog_at = offsets[root]
    catalog = pdf[catalog_at:pdf.index(b"endobj", catalog_at)]
    catalog = catalog[catalog.index(b"<<"):catalog.rindex(b">>")]
    catalog = re.sub(rb"/Names \d+ 0 R", b"", catalog)

    body = bytearray(pdf[:xref_at])
    number = size

    def add(content, at=None):
        nonlocal number
        if at is None:
            at = number
            number += 1
        offsets[at] = len(body)
        body.extend(b"%d 0 obj\n" % at + content + b"\nendobj\n")
        return at

    names = b""
    for name, data in attachments.items():
        packed = zlib.compress(data)
        stream = add(b"<< /Type /EmbeddedFile /Length %d /Filter /FlateDecode >>\nstream\r\n" % len(packed) + packed +
                     b"\r\nendstream")
        spec = add(b"<< /Type /Filespec /F " + pdf_string(name) + b" /UF " + pdf_string(name) +
                   b" /EF << /F %d 0 R >> >>" % stream)
        names += pdf_string(name) + b" %d 0 R " % spec
    add(catalog + b" /Names << /EmbeddedFiles << /Names [ " + names + b"] >> >> >>", root)
    info = b"<< /Producer (test)"
    if fingerprint is not None:
        info += b" /Subject " + pdf_string("Download SHA-256: " + fingerprint) + b" /Keywords " + pdf_string(fingerprint)
    info = add(info + b" >>")
    xref = len(body)
    body.extend(b"xref\n0 %d\n0000000000 65535 f\r\n" % number)
    for i in range(1, number):
        body.extend(b"%010d 00000 n\r\n" % offsets[i] if i in offsets else b"0000000000 65535 f\r\n")
    body.extend(b"trailer\n<< /Size %d /Root %d 0 R /Info %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" %
                (number, root, info, xref))
    return bytes(body)


def stamp_workbook(book, fingerprint, out=None, compression=zipfile.ZIP_DEFLATED):
    """The workbook with document properties whose subject and keywords name `fingerprint`, in `out`
    or in place."""
    source = zipfile.ZipFile(book)
    target_name = out or book + ".stamped"
    with zipfile.ZipFile(target_name, "w", compression) as target:
        for item in source.infolist():
            data = source.read(item.filename)
            if item.filename == "docProps/core.xml":
                text = data.decode("utf-8")
                text = re.sub(r"<dc:subject>.*?</dc:subject>|<cp:keywords>.*?</cp:keywords>", "", text)
                text = text.replace("</cp:coreProperties>", "<dc:subject>Download SHA-256: %s</dc:subject>"
                                    "<cp:keywords>%s</cp:keywords></cp:coreProperties>" % (fingerprint, fingerprint))
                data = text.encode("utf-8")
            target.writestr(item, data, compression)
    if out is None:
        os.replace(target_name, book)


def relink_workbook(book, out):
    """The workbook with a second sheet part, in which Highest Temperature reads 99.9, and the workbook's
    relationship pointing its sheet there; the first sheet part stays as it was."""
    source = zipfile.ZipFile(book)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
        for item in source.infolist():
            data = source.read(item.filename)
            if item.filename == "xl/_rels/workbook.xml.rels":
                data = data.replace(b"worksheets/sheet1.xml", b"worksheets/sheet2.xml")
            target.writestr(item, data)
            if item.filename == "xl/worksheets/sheet1.xml":
                forged = re.sub(rb'<c r="B13"[^>]*>.*?</c>',
                                '<c r="B13" t="inlineStr"><is><t>99.9\u2103</t></is></c>'.encode("utf-8"), data)
                target.writestr("xl/worksheets/sheet2.xml", forged)


WORKBOOK_PARTS = {
    "_rels/.rels": b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   b'<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                   b'relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
    "xl/workbook.xml": b'<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
                       b'<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>',
    "xl/_rels/workbook.xml.rels": b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
                                  b'relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/'
                                  b'officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
                                  b'</Relationships>',
}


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

    date = "2026-12-01 10:00:00"
    for seed in ("1", "2"):
        rc, _, err = run("sample", path("s%s.bin" % seed), "--seed", seed)
        if rc != 0:
            fail("sample %s: exit %d: %s" % (seed, rc, err))
            return report()
    s1, s2 = read("s1.bin"), read("s2.bin")
    h1, h2 = sha(s1), sha(s2)
    tampered = changed(s1, 0x3000, bytes([s1[0x3000] ^ 0x01]))
    write("tampered.bin", tampered)
    other_company = changed(s1, TRANSPORT_COMPANY, "Q".encode("utf-16-le"))
    other_limit = changed(s1, UPPER_LIMIT_CODE, (200).to_bytes(2, "little"))

    def make_reports(name, image):
        bin_path = write(name + ".bin", image)
        rc, _, err = run("report", bin_path, "--pdf", path(name + ".pdf"), "--excel", path(name + ".xls"),
                         "--report-date", date)
        if rc != 0:
            fail("report %s: exit %d: %s" % (name, rc, err))
        return read(name + ".pdf")

    own = make_reports("own", s1)
    company = make_reports("company", other_company)
    limit = make_reports("limit", other_limit)
    # Without a delivery date of its own, a download's report shows the report date's day as that date.
    undated_image = changed(s1, DELIVERY_DATE, bytes(4))
    undated = make_reports("undated", undated_image)
    stamp_workbook(path("own.xls"), h1)
    stamp_workbook(path("company.xls"), h1)
    stamp_workbook(path("own.xls"), h1, path("stored.xls"), zipfile.ZIP_STORED)
    stored = read("stored.xls")
    cell_text = stored.index(b"Kessler Logistics")
    write("stored-changed.xls", stored[:cell_text] + b"Q" + stored[cell_text + 1:])
    relink_workbook(path("own.xls"), path("relinked.xls"))

    write("r1.pdf", stamp_pdf(own, h1, {"s1.bin": s1, "s1.csv": b"n,t,c\n"}))
    write("r1-bare.pdf", stamp_pdf(own, h1, {}))
    write("r1-none.pdf", stamp_pdf(own, None, {"s1.bin": s1}))
    write("r1-tampered.pdf", stamp_pdf(own, h1, {"s1.bin": tampered}))
    write("r1-short.pdf", stamp_pdf(own, h1, {"s1.bin": s1[:100]}))
    write("company.pdf", stamp_pdf(company, h1, {"s1.bin": s1}))
    write("limit.pdf", stamp_pdf(limit, h1, {"s1.bin": s1}))
    write("undated.pdf", stamp_pdf(undated, sha(undated_image), {"undated.bin": undated_image}))

    matches = "fingerprint: matches %s" % h1
    same = "page 1: the values are the download's"

    # A report as the writer makes it names the zone of its local times: it checks in any other zone.
    rc, _, err = run("report", path("s1.bin"), "--pdf", path("berlin.pdf"), "--excel", path("berlin.xls"),
                     zone="Europe/Berlin")
    if rc != 0:
        fail("report in Europe/Berlin: exit %d: %s" % (rc, err))
    for zone in ("America/New_York", "Asia/Tokyo", "UTC"):
        for args in (["berlin.pdf"], ["berlin.xls", "s1.bin"]):
            rc, out, err = run("verify", *[path(a) for a in args], zone=zone)
            if rc != 0 or out.splitlines() != [matches, same]:
                fail("verify %s in %s: exit %d: %r %s" % (" ".join(args), zone, rc, out, err))
    cases = [
        # (name, arguments, exit code, the lines on standard output or a part of standard error)
        ("a PDF and its own download", ["r1.pdf", "s1.bin"], 0, [matches, same]),
        ("a PDF and its attached download", ["r1.pdf"], 0, [matches, same]),
        ("a workbook and its own download", ["own.xls", "s1.bin"], 0, [matches, same]),
        ("a download without a delivery date", ["undated.pdf"], 0,
         ["fingerprint: matches %s" % sha(undated_image), same]),
        ("a PDF and another download", ["r1.pdf", "s2.bin"], 1,
         ["fingerprint: differs: the report names %s, the download is %s" % (h1, h2), None]),
        ("a PDF and its download with one byte changed", ["r1.pdf", "tampered.bin"], 1,
         ["fingerprint: differs: the report names %s, the download is %s" % (h1, sha(tampered)), None]),
        ("a workbook stored uncompressed", ["stored.xls", "s1.bin"], 0, [matches, same]),
        ("a workbook whose stored text was changed", ["stored-changed.xls", "s1.bin"], 2, "is damaged"),
        ("a workbook whose sheet was relinked to another part", ["relinked.xls", "s1.bin"], 1,
         [matches, re.compile(r'page 1: Highest Temperature reads "99\.9\u2103", the download gives "[0-9.]+\u2103"')]),
        ("a workbook and another download", ["own.xls", "s2.bin"], 1,
         ["fingerprint: differs: the report names %s, the download is %s" % (h1, h2), None]),
        ("a PDF naming no fingerprint", ["r1-none.pdf"], 1,
         ["fingerprint: differs: the report names none, its attached download is %s" % h1, same]),
        ("a PDF whose attached download was changed", ["r1-tampered.pdf"], 1,
         ["fingerprint: differs: the report names %s, its attached download is %s" % (h1, sha(tampered)), None]),
        ("page 1 made from another transport company", ["company.pdf"], 1,
         [matches, 'page 1: Transport Company reads "Qessler Logistics", the download gives "Kessler Logistics"']),
        ("page 1 made from another upper limit", ["limit.pdf", "s1.bin"], 1,
         [matches, re.compile(r'page 1: Upper Limit Alarm reads "[0-9.]+\u2103", the download gives "8\.0\u2103"')]),
        ("a workbook made from another transport company", ["company.xls", "s1.bin"], 1,
         [matches, 'page 1: Transport Company reads "Qessler Logistics", the download gives "Kessler Logistics"']),
        ("a workbook without a download", ["own.xls"], 2,
         "olvix-cli verify: a workbook carries no download: give FILE.bin"),
        ("a PDF without a download", ["r1-bare.pdf"], 2, "carries no download: give FILE.bin"),
        ("a PDF carrying a short download", ["r1-short.pdf"], 2, "is 100 bytes, not 16384"),
        ("a download of another size", ["r1.pdf", write("short.bin", s1[:1000])], 2, "not a saved download"),
        ("a missing report", ["missing.pdf"], 2, "missing.pdf: no such file"),
        ("a folder", [work], 2, "not a regular file"),
        ("a download given as the report", ["s1.bin", "s1.bin"], 2, "not a report of this program"),
        ("a PDF cut in half", [write("half.pdf", own[:len(own) // 2]), "s1.bin"], 2, "not a report of this program"),
        ("a PDF whose table points past its end",
         [write("lying.pdf", re.sub(rb"\d{10} 00000 n", b"9999999999 00000 n", own)), "s1.bin"], 2,
         "not a report of this program"),
        ("a PDF whose streams are damaged",
         [write("damaged.pdf", own.replace(b"stream\r\nx\x9c", b"stream\r\nxx")), "s1.bin"], 2,
         "not a report of this program"),
        ("a workbook cut short", [write("half.xls", read("own.xls")[:5000]), "s1.bin"], 2,
         "not a report of this program"),
        ("a zip that is no workbook", [write("other.xls", zip_of({"a.txt": b"a"}, work)), "s1.bin"], 2,
         "not a report of this program"),
        ("a PDF of another program", [write("other.pdf", other_pdf()), "s1.bin"], 2,
         "not a report of this program: its first page shows none of its labels"),
        ("a workbook of another program",
         [write("sheet.xls", zip_of(dict(WORKBOOK_PARTS, **{
             "xl/worksheets/sheet1.xml": b'<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>x</t>'
                                         b'</is></c></row></sheetData></worksheet>'}), work)), "s1.bin"], 2,
         "not a report of this program: its sheet shows none of its labels"),
        ("no arguments", [], 2, "usage:"),
        ("three arguments", ["r1.pdf", "s1.bin", "s2.bin"], 2, "usage:"),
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
            if want is None:
                ok = line.startswith("page 1: ")
            elif isinstance(want, str):
                ok = line == want
            else:
                ok = want.fullmatch(line) is not None
            if not ok:
                fail("%s: %r, not %r" % (name, line, want if isinstance(want, str) else getattr(want, "pattern", want)))

    # Without the reference tables, nothing converted can be checked: exit 3, said on standard error.
    alone = os.path.join(work, "alone")
    os.mkdir(alone)
    shutil.copy(CLI, alone)
    rc, out, err = run("verify", path("r1.pdf"), cli=os.path.join(alone, os.path.basename(CLI)))
    if rc != 3 or not out.startswith(matches) or "no reading was converted" not in err:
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
