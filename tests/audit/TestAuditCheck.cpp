#include "AuditFixture.h"
#include "TestSupport.h"
#include "audit/AuditCheck.h"
#include "audit/AuditRecord.h"
#include "audit/AuditTrail.h"
#include "logdata/DownloadFingerprint.h"
#include "platform/Paths.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace AuditFixture;

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run program(const QStringList& args, const QByteArray& zone = QByteArray()) {
    QProcess process;
    if (!zone.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
        process.setProcessEnvironment(env);
    }
    process.start(TestSupport::binDir() + QStringLiteral("/olvix-cli"), args);
    Run run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

Run cli(const QStringList& args, const QByteArray& zone = QByteArray()) {
    return program(QStringList{QStringLiteral("audit")} + args, zone);
}

QByteArray download(char seed) {
    QByteArray bytes(16384, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(seed + i * 13);
    return bytes;
}

} // namespace

// The trail of a day's work spread over three year files (the older two made by renaming the file of
// this year, so that the writer goes on into a new one):
//   Y-2: 1 trail-started (A.bin)  2 download-saved (A.bin, S1)
//   Y-1: 1 download-saved (B.bin) 2 logger-cleared (S2)
//   Y:   1 report-exported  2 settings-written (S1)  3 csv-exported  4 failed
class TestAuditCheck : public QObject {
    Q_OBJECT

private:
    QString m_root;
    QString m_audit;
    int m_year = 0;

    QString path(int year) const { return m_audit + QLatin1Char('/') + yearFile(year); }
    QString data(const char* name) const { return m_root + QStringLiteral("/Data/") + QLatin1String(name); }

    bool append(const char* action, const QJsonObject& facts) {
        QString error;
        const bool ok = AuditTrail(m_root, QStringLiteral("olvix-cli")).append(action, facts, &error);
        if (!ok)
            qWarning("append failed: %s", qPrintable(error));
        return ok;
    }

    // The placeholders of an expected text: {Y}, {Y1}, {Y2} the years, {old}/{new} B.bin's fingerprints.
    QString expand(QString text, const QString& oldHex = {}, const QString& newHex = {}) const {
        return text.replace("{Y2}", QString::number(m_year - 2))
            .replace("{Y1}", QString::number(m_year - 1))
            .replace("{Y}", QString::number(m_year))
            .replace("{old}", oldHex)
            .replace("{new}", newHex);
    }

private slots:
    void init() {
        m_root = dataRoot();
        m_audit = m_root + QStringLiteral("/audit");
        m_year = thisYear();
        QDir(m_root).removeRecursively();
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/Data")));
        QVERIFY(writeFile(data("A.bin"), download('a')));
        QVERIFY(append(kAuditDownloadSaved, {{"serial", "S1"},
                                             {"file", "A.bin"},
                                             {"sha256", sha256Hex(download('a'))},
                                             {"readings", 10},
                                             {"check", "Pass"}}));
        QVERIFY(QFile::rename(path(m_year), path(m_year - 2)));
        QVERIFY(writeFile(data("B.bin"), download('b')));
        QVERIFY(append(kAuditDownloadSaved, {{"serial", "S2"},
                                             {"file", "B.bin"},
                                             {"sha256", sha256Hex(download('b'))},
                                             {"readings", 100},
                                             {"check", "Pass"}}));
        QVERIFY(append(kAuditLoggerCleared, {{"serial", "S2"}, {"readingsBefore", 100}}));
        QVERIFY(QFile::rename(path(m_year), path(m_year - 1)));
        QVERIFY(append(kAuditReportExported,
                       {{"format", "pdf"}, {"path", "/tmp/r.pdf"}, {"sha256", sha256Hex("r")}, {"download", "B.bin"}}));
        QVERIFY(append(kAuditSettingsWritten, {{"serial", "S1"}, {"changes", QJsonArray{}}}));
        QVERIFY(append(kAuditCsvExported, {{"path", "/tmp/r.csv"}, {"sha256", sha256Hex("c")}, {"download", "B.bin"}}));
        QVERIFY(append(kAuditFailed, {{"operation", "save"}, {"error", "/tmp/x.pdf: No space left on device"}}));
    }

    void untouchedTrailIsIntact() {
        QCOMPARE(lines(path(m_year)).size(), 4);
        const AuditCheckResult check = checkAuditTrail(m_root);
        QVERIFY2(check.intact(), qPrintable(check.findings.join('\n') + check.error));
        QCOMPARE(check.records, 8);
        QCOMPARE(check.downloads, 2);
        QVERIFY(check.notes.isEmpty());
        const Run run = cli({"verify", m_root});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(m_root + ": 8 records and 2 downloads checked\nintact"), qPrintable(run.out));
    }

    void tampering_data() {
        QTest::addColumn<QString>("tamper");
        QTest::addColumn<QString>("finding");
        const QString moved = QStringLiteral("(a line removed, changed or moved)");
        QTest::newRow("a changed byte in a download")
            << "byte"
            << "Data/B.bin: its SHA-256 {new} is not the recorded {old} (audit/{Y1}.jsonl line 1)";
        QTest::newRow("a removed line") << "remove"
                                        << "audit/{Y}.jsonl line 2: its prev does not match line 1 " + moved;
        QTest::newRow("two lines swapped") << "swap"
                                           << "audit/{Y}.jsonl line 2: its prev does not match line 1 " + moved;
        QTest::newRow("a cut last line")
            << "cut"
            << "audit/{Y}.jsonl line 4 is cut (it has no line end) and no cut-line record names it";
        QTest::newRow("a changed fact") << "fact"
                                        << "audit/{Y}.jsonl line 3: its prev does not match line 2 " + moved;
        QTest::newRow("a damaged line")
            << "damage"
            << "audit/{Y}.jsonl line 2 is not a record (it does not parse) and no cut-line record names it";
        QTest::newRow("a year file removed from the middle")
            << "middle"
            << "audit/{Y}.jsonl line 1: its prev does not match audit/{Y2}.jsonl line 2 " + moved;
        QTest::newRow("the first year file removed")
            << "first"
            << "audit/{Y1}.jsonl line 1: its prev does not match the start of the trail " + moved;
        QTest::newRow("audit/ removed") << "trail"
                                        << "audit/: there is no audit trail, but Data/ holds 2 download(s)";
        QTest::newRow("a download without a record") << "unrecorded"
                                                     << "Data/C.bin: no record of this download";
        QTest::newRow("the trail started again over a changed download")
            << "restart"
            << "Data/B.bin: was already in Data/ when the trail started (audit/{Y}.jsonl line 1): the trail cannot "
               "vouch for it";
    }

    // Each change is named by the checker and by "olvix-cli audit verify" (exit 1) as the first finding.
    void tampering() {
        QFETCH(QString, tamper);
        QFETCH(QString, finding);
        QByteArrayList now = lines(path(m_year));
        QString oldHex;
        QString newHex;
        if (tamper == "byte") {
            QByteArray bytes = contents(data("B.bin"));
            oldHex = sha256Hex(bytes);
            bytes[5000] = static_cast<char>(bytes[5000] ^ 1);
            QVERIFY(writeFile(data("B.bin"), bytes));
            newHex = sha256Hex(bytes);
        } else if (tamper == "remove") {
            now.removeAt(1);
            QVERIFY(writeFile(path(m_year), joined(now)));
        } else if (tamper == "swap") {
            now.swapItemsAt(1, 2);
            QVERIFY(writeFile(path(m_year), joined(now)));
        } else if (tamper == "cut") {
            QVERIFY(writeFile(path(m_year), joined(now).chopped(12)));
        } else if (tamper == "fact") {
            QVERIFY(now[1].contains("\"serial\":\"S1\""));
            now[1].replace("\"serial\":\"S1\"", "\"serial\":\"S9\"");
            QVERIFY(writeFile(path(m_year), joined(now)));
        } else if (tamper == "damage") {
            now[1][0] = 'x';
            QVERIFY(writeFile(path(m_year), joined(now)));
        } else if (tamper == "middle") {
            QVERIFY(QFile::remove(path(m_year - 1)));
        } else if (tamper == "first") {
            QVERIFY(QFile::remove(path(m_year - 2)));
        } else if (tamper == "trail") {
            QVERIFY(QDir(m_audit).removeRecursively());
        } else if (tamper == "unrecorded") {
            QVERIFY(writeFile(data("C.bin"), download('c')));
        } else if (tamper == "restart") {
            QVERIFY(QDir(m_audit).removeRecursively());
            QVERIFY(QFile::remove(data("A.bin")));
            QVERIFY(writeFile(data("B.bin"), download('x')));
            QVERIFY(append(kAuditTemplateLoaded, {{"file", "t.txt"}}));
        }
        const QString expected = expand(finding, oldHex, newHex);

        const AuditCheckResult check = checkAuditTrail(m_root);
        QVERIFY2(check.readable, qPrintable(check.error));
        QVERIFY(!check.intact());
        QCOMPARE(check.findings.first(), expected);

        const Run run = cli({"verify", m_root});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains("\nfirst finding: " + expected + "\n"), qPrintable(run.out));
    }

    void notesAreNoFindings_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("note");
        QTest::newRow("last line cut, then an append")
            << "cut" << 9 << "audit/{Y}.jsonl line 4: a line cut by a crash, acknowledged by line 5";
        QTest::newRow("only the line end cut, then an append")
            << "end" << 9 << "audit/{Y}.jsonl line 4: a line cut by a crash, acknowledged by line 5";
        QTest::newRow("the newest file's only line cut, then an append")
            << "only" << 6 << "audit/{Y}.jsonl line 1: a line cut by a crash, acknowledged by line 2";
        QTest::newRow("a recorded download gone")
            << "gone" << 8 << "Data/B.bin: recorded (audit/{Y1}.jsonl line 1), no longer there";
    }

    // A fragment left by a crash is ended and named by a cut-line record at the next append, and never
    // counted as a record; a download that was deleted is said, not held against the trail.
    void notesAreNoFindings() {
        QFETCH(QString, change);
        QFETCH(int, records);
        QFETCH(QString, note);
        QByteArray fragment;
        if (change == "cut") {
            fragment = lines(path(m_year)).last().left(30);
            QVERIFY(writeFile(path(m_year), joined(lines(path(m_year)).mid(0, 3)) + fragment));
        } else if (change == "end") {
            fragment = lines(path(m_year)).last();
            QVERIFY(writeFile(path(m_year), joined(lines(path(m_year))).chopped(1)));
        } else if (change == "only") {
            fragment = lines(path(m_year)).first().left(20);
            QVERIFY(writeFile(path(m_year), fragment));
        } else {
            QVERIFY(QFile::remove(data("B.bin")));
        }
        if (!fragment.isEmpty()) {
            QVERIFY(!checkAuditTrail(m_root).intact());
            QVERIFY(append(kAuditTemplateLoaded, {{"file", "t.txt"}, {"sha256", sha256Hex("t")}}));
            const QByteArrayList now = lines(path(m_year));
            QCOMPARE(now.at(now.size() - 3), fragment);
        }
        const AuditCheckResult check = checkAuditTrail(m_root);
        QVERIFY2(check.intact(), qPrintable(check.findings.join('\n') + check.error));
        QCOMPARE(check.records, records);
        QCOMPARE(check.notes, QStringList{expand(note)});

        const Run run = cli({"verify", m_root});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("\nnote: " + expand(note) + "\nintact"), qPrintable(run.out));
    }

    // A report carries the trail's head from when it was made: the trail checks against it while it holds
    // that record; a trail started again after the report is found out by it.
    void reportsWitnessTheTrail() {
        const QString bin = m_root + QStringLiteral("/sample.bin");
        const QString pdf = m_root + QStringLiteral("/r.pdf");
        const QString xls = m_root + QStringLiteral("/r.xls");
        QCOMPARE(program({"sample", bin}).exitCode, 0);
        QString head;
        QVERIFY(AuditTrail(m_root, QStringLiteral("olvix-cli")).head(head));
        const Run made = program({"report", bin, "--pdf", pdf, "--excel", xls});
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));

        // The PDF names the head from before its own record, in its document information.
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("/OlvixTrailHead (" + head.toLatin1() + ")"));

        Run run = cli({"verify", m_root, "--witness", pdf, xls});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        for (const QString& report : {pdf, xls}) {
            QVERIFY2(run.out.contains("\nwitness: report " + report +
                                      ": 1 head(s) of this trail witnessed, 1 found in "
                                      "the chain\n"),
                     qPrintable(run.out));
        }

        QVERIFY(QDir(m_audit).removeRecursively());
        QVERIFY(append(kAuditTemplateLoaded, {{"file", "t.txt"}}));
        // The downloads from before the new trail are findings with or without the report; the report
        // adds its own: its head is not in the chain.
        const Run alone = cli({"verify", m_root});
        QVERIFY2(alone.exitCode == 1 && alone.out.contains("\nNOT INTACT: 2 finding(s)\n"), qPrintable(alone.out));
        run = cli({"verify", m_root, "--witness", pdf});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains("\nNOT INTACT: 3 finding(s)\n") &&
                     run.out.contains("\nwitness: report " + pdf +
                                      ": 1 head(s) of this trail witnessed, 0 found in the "
                                      "chain\n"),
                 qPrintable(run.out));
        run = cli({"verify", m_root, "--witness", bin});
        QVERIFY2(run.out.contains("\nwitness: report " + bin +
                                  ": not a report of this program: it is neither a PDF document nor a workbook\n"),
                 qPrintable(run.out));
        QCOMPARE(cli({"verify", m_root, "--witness"}).exitCode, 2);
    }

    // A root that is not there cannot be checked (exit 2); one without downloads or trail is in order.
    void rootsWithoutTrail() {
        const QString missing = m_root + QStringLiteral("/no-such-root");
        QVERIFY(!checkAuditTrail(missing).readable);
        Run run = cli({"verify", missing});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, "olvix-cli audit: " + missing + ": No such file or directory\n");
        QVERIFY(run.out.isEmpty());

        const QString empty = m_root + QStringLiteral("/empty");
        QVERIFY(QDir().mkpath(empty));
        run = cli({"verify", empty});
        QCOMPARE(run.exitCode, 0);
        // The verdict; what the witnesses said follows it.
        QVERIFY2(run.out.startsWith(empty + ": 0 records and 0 downloads checked\nnote: audit/: there is no audit "
                                            "trail yet, and no download\nintact: the chain is whole and every download "
                                            "matches its record\nwitness: system journal: "),
                 qPrintable(run.out));
    }

    void show_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("all") << QStringList{} << QList<int>{0, 1, 2, 3} << 0;
        QTest::newRow("since a day") << QStringList{"--since", "2025-06-01"} << QList<int>{1, 2, 3} << 0;
        QTest::newRow("since a time, offsets counted")
            << QStringList{"--since", "2025-06-01 12:00:00"} << QList<int>{1, 3} << 0;
        QTest::newRow("one logger") << QStringList{"--serial", "0012ABCD"} << QList<int>{1, 3} << 0;
        QTest::newRow("one logger since a day, stored lines")
            << QStringList{"--serial", "0012ABCD", "--since", "2026-01-01", "--json"} << QList<int>{3} << 0;
        QTest::newRow("stored lines") << QStringList{"--json"} << QList<int>{0, 1, 2, 3} << 0;
        QTest::newRow("not a date") << QStringList{"--since", "2025-13-01"} << QList<int>{} << 2;
    }

    // "audit show" on a trail written in UTC and in UTC+2: one readable line per record or the stored
    // lines themselves, filtered by local time (UTC here) and by serial.
    void show() {
        QFETCH(QStringList, options);
        QFETCH(QList<int>, shown);
        QFETCH(int, exitCode);
        const QString root = m_root + QStringLiteral("/shown");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/audit")));
        QList<AuditRecord> records(4);
        const char* times[] = {"2025-03-01T10:00:00.000+00:00", "2025-06-01T12:00:00.000+00:00",
                               "2025-06-01T13:30:00.000+02:00", "2026-01-02T08:00:00.000+00:00"};
        const char* actions[] = {kAuditTrailStarted, kAuditDownloadSaved, kAuditSettingsWritten, kAuditLoggerCleared};
        const QJsonObject facts[] = {
            {{"downloads", QJsonArray{}}},
            {{"serial", "0012ABCD"}, {"file", "0012ABCD_2025-05-30_08-00-00.bin"}, {"readings", 5}},
            {{"serial", "0099FFFF"},
             {"changes", QJsonArray{QJsonObject{{"field", "upperLimit"}, {"old", 8}, {"new", 10}}}}},
            {{"serial", "0012ABCD"}, {"readingsBefore", 5}}};
        QByteArrayList stored;
        QString prev(64, QLatin1Char('0'));
        for (int i = 0; i < 4; ++i) {
            records[i] = AuditRecord{times[i], "tester", "lab", "Olvix", "1.0.0", actions[i], facts[i], prev};
            stored.append(records[i].toLine());
            prev = sha256Hex(stored.last());
        }
        QVERIFY(writeFile(root + QStringLiteral("/audit/2025.jsonl"), joined(stored.mid(0, 3))));
        QVERIFY(writeFile(root + QStringLiteral("/audit/2026.jsonl"), joined(stored.mid(3))));

        const Run run = cli(QStringList{"show"} + options + QStringList{root}, "UTC");
        QCOMPARE(run.exitCode, exitCode);
        if (exitCode != 0) {
            QVERIFY(run.out.isEmpty());
            QVERIFY2(run.err.contains("--since 2025-13-01: not a date"), qPrintable(run.err));
            return;
        }
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        QStringList expected;
        for (const int i : shown) {
            if (options.contains("--json")) {
                expected.append(QString::fromUtf8(stored.at(i)));
                continue;
            }
            QString time = QString::fromLatin1(times[i]).replace('T', ' ');
            time.insert(time.size() - 6, ' ');
            expected.append(time + "  tester@lab  Olvix 1.0.0  " + actions[i] + "  ");
        }
        const QStringList got = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i) {
            if (options.contains("--json"))
                QCOMPARE(got.at(i), expected.at(i));
            else
                QVERIFY2(got.at(i).startsWith(expected.at(i)), qPrintable(got.at(i)));
        }
        if (options.isEmpty())
            QVERIFY2(got.at(2).endsWith("changes=[field=upperLimit new=10 old=8] serial=0099FFFF"),
                     qPrintable(got.at(2)));
    }
};

QTEST_GUILESS_MAIN(TestAuditCheck)
#include "TestAuditCheck.moc"
