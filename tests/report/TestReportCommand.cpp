// "olvix-cli report" end to end: the reports of saved downloads, one or several, and the exit code
// that says whether every report was written.

#include "TestSupport.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run cli(const QStringList& arguments) {
    QProcess process;
    process.start(TestSupport::binDir() + QStringLiteral("/olvix-cli"), arguments);
    Run run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QByteArray head(const QString& path, int bytes) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

} // namespace

class TestReportCommand : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_first;
    QString m_second;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_first = m_dir.filePath(QStringLiteral("first.bin"));
        m_second = m_dir.filePath(QStringLiteral("sub/second.bin"));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("sub"))));
        QCOMPARE(cli({QStringLiteral("sample"), m_first, QStringLiteral("--seed"), QStringLiteral("3")}).exitCode, 0);
        QCOMPARE(cli({QStringLiteral("sample"), m_second, QStringLiteral("--seed"), QStringLiteral("4")}).exitCode, 0);
    }

    void oneDownloadBothReports() {
        const QString pdf = m_dir.filePath(QStringLiteral("one.pdf"));
        const QString xls = m_dir.filePath(QStringLiteral("one.xls"));
        const Run run = cli({QStringLiteral("report"), m_first, QStringLiteral("--pdf"), pdf, QStringLiteral("--excel"),
                             xls, QStringLiteral("--report-date"), QStringLiteral("2024-07-02 10:00:00")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out.split('\n', Qt::SkipEmptyParts), (QStringList{pdf, xls}));
        QCOMPARE(head(pdf, 5), QByteArray("%PDF-"));
        QCOMPARE(head(xls, 2), QByteArray("PK"));
    }

    void severalDownloadsIntoFolders() {
        const QString pdfDir = m_dir.filePath(QStringLiteral("pdfs"));
        const QString xlsDir = m_dir.filePath(QStringLiteral("xls"));
        QVERIFY(QDir().mkpath(pdfDir));
        QVERIFY(QDir().mkpath(xlsDir));
        // The same download twice shares its default name: both are then named after their .bin file.
        const QString copy = m_dir.filePath(QStringLiteral("copy.bin"));
        QVERIFY(QFile::copy(m_first, copy));
        const Run run = cli({QStringLiteral("report"), m_first, copy, m_second, QStringLiteral("--pdf-dir"), pdfDir,
                             QStringLiteral("--excel-dir"), xlsDir});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QStringList pdfs = QDir(pdfDir).entryList(QDir::Files, QDir::Name);
        QCOMPARE(pdfs.size(), 3);
        QVERIFY(pdfs.contains(QStringLiteral("first.pdf")));
        QVERIFY(pdfs.contains(QStringLiteral("copy.pdf")));
        QCOMPARE(QDir(xlsDir).entryList(QDir::Files).size(), 3);
        // The other one has the default destination's name: the serial text.
        const QStringList serialNamed = pdfs.filter(QRegularExpression(QStringLiteral("^[0-9A-F]{8}\\.pdf$")));
        QCOMPARE(serialNamed.size(), 1);
    }

    void failuresExitWithTwo_data() {
        QTest::addColumn<QStringList>("arguments");
        const QString out = m_dir.filePath(QStringLiteral("never.pdf"));
        QTest::newRow("missing download") << QStringList{m_dir.filePath(QStringLiteral("none.bin")), "--pdf", out};
        QTest::newRow("missing folder") << QStringList{m_first, "--pdf", m_dir.filePath(QStringLiteral("no/r.pdf"))};
        QTest::newRow("no report asked") << QStringList{m_first};
        QTest::newRow("two downloads, one file") << QStringList{m_first, m_second, "--pdf", out};
        QTest::newRow("bad date") << QStringList{m_first, "--pdf", out, "--report-date", "yesterday"};
    }

    void failuresExitWithTwo() {
        QFETCH(QStringList, arguments);
        const Run run = cli(QStringList{QStringLiteral("report")} + arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY(!run.err.isEmpty());
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("never.pdf"))));
    }

    // A report or CSV export never replaces the download it is made from, nor a download kept in the Data
    // folder, under whatever name it is reached; one file is never the destination of two reports. The
    // command is refused and every file stays as it was.
    void reportsNeverDestroyDownloads_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("refusal");
        // A download kept in the Data folder, reached here through a hard link and a symbolic link.
        const QString kept = dataFolder() + QStringLiteral("/0012AB34_kept.bin");
        // A hard link lives on the Data folder's own file system.
        const QString hardLink = dataRoot() + QStringLiteral("/hard.pdf");
        const QString softLink = m_dir.filePath(QStringLiteral("soft.csv"));
        const QString toFirst = m_dir.filePath(QStringLiteral("first-link.pdf"));
        const QString twice = m_dir.filePath(QStringLiteral("twice.out"));
        const QString twiceLink = m_dir.filePath(QStringLiteral("twice-link.out"));
        QTest::newRow("PDF over its download") << QStringList{"report", m_first, "--pdf", m_first} << "destroyed";
        QTest::newRow("workbook over a link to its download")
            << QStringList{"report", m_first, "--excel", toFirst} << "destroyed";
        QTest::newRow("CSV over its download") << QStringList{"export", m_first, "--csv", m_first} << "destroyed";
        QTest::newRow("PDF over a hard link to a kept download")
            << QStringList{"report", m_first, "--pdf", hardLink} << "Data folder";
        QTest::newRow("CSV over a link to a kept download")
            << QStringList{"export", m_first, "--csv", softLink} << "Data folder";
        QTest::newRow("CSV over a kept download") << QStringList{"export", m_first, "--csv", kept} << "Data folder";
        QTest::newRow("--pdf X --excel X")
            << QStringList{"report", m_first, "--pdf", twice, "--excel", twice} << "one file";
        QTest::newRow("--pdf X --excel link to X")
            << QStringList{"report", m_first, "--pdf", twice, "--excel", twiceLink} << "one file";
    }

    void reportsNeverDestroyDownloads() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, refusal);
        const QString kept = dataFolder() + QStringLiteral("/0012AB34_kept.bin");
        QVERIFY(QDir().mkpath(dataFolder()));
        QFile::remove(kept);
        QVERIFY(QFile::copy(m_first, kept));
        const auto link = [&](const QString& target, const QString& path, bool hard) {
            QFile::remove(path);
            const QByteArray from = QFile::encodeName(target);
            const QByteArray to = QFile::encodeName(path);
            QCOMPARE(hard ? ::link(from.constData(), to.constData()) : ::symlink(from.constData(), to.constData()), 0);
        };
        link(kept, dataRoot() + QStringLiteral("/hard.pdf"), true);
        link(kept, m_dir.filePath(QStringLiteral("soft.csv")), false);
        link(m_first, m_dir.filePath(QStringLiteral("first-link.pdf")), false);
        QFile::remove(m_dir.filePath(QStringLiteral("twice.out")));
        link(m_dir.filePath(QStringLiteral("twice.out")), m_dir.filePath(QStringLiteral("twice-link.out")), false);
        const QByteArray first = head(m_first, 20000);
        const QByteArray keptBefore = head(kept, 20000);

        const Run run = cli(arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(refusal) && run.err.contains(QLatin1String("nothing was written")),
                 qPrintable(run.err));
        QCOMPARE(head(m_first, 20000), first);
        QCOMPARE(head(kept, 20000), keptBefore);
        QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("first-link.pdf"))).isSymLink());
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("twice.out"))));
    }

    void aFailedReportAmongGoodOnesFailsTheRun() {
        const QString pdfDir = m_dir.filePath(QStringLiteral("mixed"));
        QVERIFY(QDir().mkpath(pdfDir));
        const Run run = cli({QStringLiteral("report"), m_first, m_dir.filePath(QStringLiteral("none.bin")),
                             QStringLiteral("--pdf-dir"), pdfDir});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(QDir(pdfDir).entryList(QDir::Files).size(), 1); // the good one is still written
    }
};

OLVIX_TEST_MAIN(TestReportCommand)
#include "TestReportCommand.moc"
