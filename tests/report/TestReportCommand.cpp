// "olvix-cli report" end to end: the reports of saved downloads, one or several, and the exit code
// that says whether every report was written.

#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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
