// "olvix-cli report" end to end: the reports of saved downloads, one or several, the download each
// carries, and the exit code that says whether every report was written: never 0 for a cut report on a
// full disk or for reports it could not name on standard output; names of 255 bytes.

#include "TestSupport.h"
#include "logdata/BinFile.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// `inChild` runs in the started olvix-cli before it runs (and so also holds for olvix-report).
Run cli(const QStringList& arguments, const std::function<void()>& inChild = {}) {
    QProcess process;
    if (inChild)
        process.setChildProcessModifier(inChild);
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

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush();
}

bool exitsWithZero(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A whole report of its kind, as its readers check it.
bool readable(const QString& option, const QString& path) {
    if (option == QLatin1String("--pdf"))
        return exitsWithZero(QStringLiteral("pdfinfo"), {path}) && contents(path).trimmed().endsWith("%%EOF");
    return exitsWithZero(QStringLiteral("unzip"), {QStringLiteral("-tq"), path});
}

qint64 freePages(const QString& folder) {
    struct statvfs info {};
    return ::statvfs(QFile::encodeName(folder).constData(), &info) == 0 ? qint64(info.f_bavail) : -1;
}

const QString kReportDate = QStringLiteral("2024-07-02 10:00:00");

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

    // The PDF alone holds its download: its attachments are the .bin file's bytes and what
    // "olvix-cli export --csv" writes for it, under the download's own file name; the PDF's pages and
    // information and the workbook's properties name it by the SHA-256 of the .bin file.
    void reportsCarryTheirDownload() {
        const QString pdf = m_dir.filePath(QStringLiteral("evidence.pdf"));
        const QString xls = m_dir.filePath(QStringLiteral("evidence.xls"));
        const QString csv = m_dir.filePath(QStringLiteral("evidence.csv"));
        const Run run = cli({QStringLiteral("report"), m_second, QStringLiteral("--pdf"), pdf,
                             QStringLiteral("--excel"), xls, QStringLiteral("--report-date"), kReportDate});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(cli({QStringLiteral("export"), m_second, QStringLiteral("--csv"), csv}).exitCode, 0);
        const QByteArray download = contents(m_second);
        QCOMPARE(download.size(), kImageSize);
        const QString sha256 =
            QString::fromLatin1(QCryptographicHash::hash(download, QCryptographicHash::Sha256).toHex());
        const QString line = QStringLiteral("Download SHA-256: ") + sha256;

        QTemporaryDir out;
        QVERIFY(out.isValid());
        QVERIFY(exitsWithZero(QStringLiteral("pdfdetach"),
                              {QStringLiteral("-saveall"), QStringLiteral("-o"), out.path(), pdf}));
        LoggerImage image;
        QCOMPARE(readBinFile(m_second, image), BinFileRead::Complete);
        const LoggerParameters parameters = decodeLoggerParameters(image);
        const QString name = binFileName(serialNumberText(parameters.serialNumber), startTime(parameters));
        const QString base = name.chopped(4);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files, QDir::Name), (QStringList{name, base + ".csv"}));
        QCOMPARE(contents(out.filePath(name)), download);
        QCOMPARE(contents(out.filePath(base + ".csv")), contents(csv));

        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY(info.waitForFinished(60000));
        const QString fields = QString::fromUtf8(info.readAllStandardOutput());
        QVERIFY2(fields.contains(QRegularExpression(QStringLiteral("(^|\\n)Subject: +") + line + QLatin1Char('\n'))),
                 qPrintable(fields));
        QVERIFY2(fields.contains(
                     QRegularExpression(QStringLiteral("(^|\\n)Keywords: +") + sha256 + QStringLiteral(" tz=\\S+\n"))),
                 qPrintable(fields));
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000));
        const QString pages = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY(pages.count(QLatin1Char('\f')) > 2);
        QCOMPARE(pages.count(line), pages.count(QLatin1Char('\f'))); // one on every page

        QProcess core;
        core.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xls, QStringLiteral("docProps/core.xml")});
        QVERIFY(core.waitForFinished(60000));
        const QString properties = QString::fromUtf8(core.readAllStandardOutput());
        QVERIFY2(properties.contains(QStringLiteral("<dc:subject>") + line + QStringLiteral("</dc:subject>")) &&
                     properties.contains(QRegularExpression(QStringLiteral("<cp:keywords>") + sha256 +
                                                            QStringLiteral(" tz=\\S+</cp:keywords>"))),
                 qPrintable(properties));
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
        QTest::addColumn<QString>("said"); // a line standard error must hold; empty: any
        const QString out = m_dir.filePath(QStringLiteral("never.pdf"));
        const QString cut = m_dir.filePath(QStringLiteral("no/r.pdf"));
        QTest::newRow("missing download")
            << QStringList{m_dir.filePath(QStringLiteral("none.bin")), "--pdf", out} << QString();
        QTest::newRow("missing folder") << QStringList{m_first, "--pdf", cut}
                                        << cut + QStringLiteral(": No such file or directory");
        QTest::newRow("missing folder, workbook")
            << QStringList{m_first, "--excel", cut} << cut + QStringLiteral(": No such file or directory");
        QTest::newRow("no report asked") << QStringList{m_first} << QString();
        QTest::newRow("two downloads, one file") << QStringList{m_first, m_second, "--pdf", out} << QString();
        QTest::newRow("bad date") << QStringList{m_first, "--pdf", out, "--report-date", "yesterday"} << QString();
    }

    void failuresExitWithTwo() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        const Run run = cli(QStringList{QStringLiteral("report")} + arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY(!run.err.isEmpty());
        QVERIFY2(said.isEmpty() || run.err.contains(said + QLatin1Char('\n')), qPrintable(run.err));
        QVERIFY2(!run.err.contains(QLatin1String("error_no")), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("never.pdf"))));
    }

    void fullDiskNeverGivesACutReport_data() {
        QTest::addColumn<QString>("option");
        QTest::newRow("pdf") << "--pdf";
        QTest::newRow("workbook") << "--excel";
    }

    // On a small tmpfs filled to every count of free pages around the report's size: exit 0 with the
    // whole report, or exit 2 with the reason and the earlier report byte for byte as it was.
    void fullDiskNeverGivesACutReport() {
        QFETCH(QString, option);
        const QString reference = m_dir.filePath(QStringLiteral("reference") + option.mid(1));
        // Made twice: from the second report on, the trail has a head for the report to record, as it has
        // for every report below.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(cli({QStringLiteral("report"), m_first, option, reference, "--report-date", kReportDate}).exitCode,
                     0);
        const qint64 size = QFileInfo(reference).size();
        const qint64 pages = (size + 4095) / 4096;
        QVERIFY(size > 0);

        const QString disk = m_dir.filePath(QStringLiteral("disk") + option.mid(1));
        QVERIFY(QDir().mkpath(disk));
        QProcess mount;
        mount.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=1M", "tmpfs", disk});
        if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here: ") +
                             QString::fromLocal8Bit(mount.readAllStandardError()).trimmed()));
        const auto unmount = qScopeGuard([&disk] { QProcess::execute(QStringLiteral("umount"), {disk}); });
        QVERIFY(freePages(disk) > pages + 4);

        const QString target = disk + QStringLiteral("/r") + option.mid(1);
        const QString filler = disk + QStringLiteral("/filler");
        const QByteArray old(5000, 'o');
        for (qint64 free = pages - 3; free <= pages + 2; ++free) {
            QFile::remove(filler);
            QFile::remove(target);
            QVERIFY(writeFile(target, old));
            QVERIFY(writeFile(filler, QByteArray((freePages(disk) - free) * 4096, 'f')));
            QCOMPARE(freePages(disk), free);
            const Run run = cli({QStringLiteral("report"), m_first, option, target, "--report-date", kReportDate});
            const QByteArray now = contents(target);
            // Each report carries the audit trail's head when it was made, compressed into every page's
            // drawing, so its size can differ from the reference by some bytes (a cut report lacks whole
            // pages of the file system): exactly at the reference's page count either outcome may be
            // right, but it is always one of the two whole ones.
            const QString where = QStringLiteral("%1 free pages (the report takes %2)").arg(free).arg(pages);
            if (free > pages)
                QVERIFY2(run.exitCode == 0, qPrintable(where + QStringLiteral(": ") + run.err));
            if (free < pages)
                QVERIFY2(run.exitCode == 2, qPrintable(where + QStringLiteral(": exit %1").arg(run.exitCode)));
            if (run.exitCode == 0) {
                QVERIFY2(qAbs(now.size() - size) <= 512,
                         qPrintable(where + QStringLiteral(": %1 bytes").arg(now.size())));
                QVERIFY2(readable(option, target), qPrintable(where));
                QCOMPARE(run.out, target + QLatin1Char('\n'));
            } else {
                QVERIFY2(run.exitCode == 2, qPrintable(where + QStringLiteral(": exit %1").arg(run.exitCode)));
                QVERIFY2(now == old, qPrintable(where));
                QVERIFY2(run.err.contains(target + QStringLiteral(": No space left on device\n")), qPrintable(run.err));
                QVERIFY(run.out.isEmpty());
            }
            QCOMPARE(QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     (QStringList{QStringLiteral("filler"), QFileInfo(target).fileName()}));
        }
    }

    void longNames_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("bytes");
        QTest::newRow("pdf, 255 bytes") << "--pdf" << 255;
        QTest::newRow("workbook, 255 bytes") << "--excel" << 255;
        QTest::newRow("pdf, 256 bytes") << "--pdf" << 256;
        QTest::newRow("workbook, 256 bytes") << "--excel" << 256;
    }

    // A name of 255 bytes (81 three-byte characters) is written; one byte more is refused in words.
    void longNames() {
        QFETCH(QString, option);
        QFETCH(int, bytes);
        const QString name = QString(81, QChar(0x6E29)) + QString(bytes - 243 - 4, QLatin1Char('a')) +
                             (option == QLatin1String("--pdf") ? QStringLiteral(".pdf") : QStringLiteral(".xls"));
        QCOMPARE(QFile::encodeName(name).size(), bytes);
        const QString path = m_dir.filePath(name);
        const Run run = cli({QStringLiteral("report"), m_first, option, path});
        if (bytes <= 255) {
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            QCOMPARE(run.out, path + QLatin1Char('\n'));
            QVERIFY(readable(option, path));
        } else {
            QCOMPARE(run.exitCode, 2);
            QVERIFY2(run.err.contains(path + QStringLiteral(": File name too long\n")), qPrintable(run.err));
        }
        const QStringList left = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.filter(QRegularExpression(QStringLiteral("^\\."))).isEmpty(), qPrintable(left.join(' ')));
    }

    // Under a file-size limit smaller than the report: refused in words, the earlier report kept, nothing
    // left behind.
    void fileSizeLimitIsToldNotFatal() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString pdf = folder.filePath(QStringLiteral("limited.pdf"));
        QVERIFY(writeFile(pdf, "earlier report"));
        const Run run = cli({QStringLiteral("report"), m_first, QStringLiteral("--pdf"), pdf}, [] {
            const rlimit limit{8192, 8192};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        QCOMPARE(run.exitCode, 2);
        // The limit stops the report's font (made as a file in memory) or the report itself.
        const QRegularExpression tooLarge(QRegularExpression::escape(pdf) +
                                          QStringLiteral(": (.*: )?File too large\n"));
        QVERIFY2(run.err.contains(tooLarge), qPrintable(run.err));
        QCOMPARE(contents(pdf), QByteArray("earlier report"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("limited.pdf")});
    }

    // A report that cannot be named on standard output (closed) is not reported as done.
    void closedStandardOutputFailsTheRun() {
        const QString pdf = m_dir.filePath(QStringLiteral("unsaid.pdf"));
        const Run run =
            cli({QStringLiteral("report"), m_first, QStringLiteral("--pdf"), pdf}, [] { ::close(STDOUT_FILENO); });
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QLatin1String("standard output cannot be written")), qPrintable(run.err));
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

    // The reports meet the same kinds of destination as every other save: a link is followed and the file
    // it leads to replaced in its own folder (the link stays, the mode is kept); a FIFO or a folder is
    // refused by kind and left as it was.
    void reportDestinationKinds_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("kind");
        for (const char* option : {"--pdf", "--excel"}) {
            for (const char* kind : {"symlink", "0600 file", "FIFO", "folder"})
                QTest::addRow("%s, %s", option, kind) << QString::fromLatin1(option) << QString::fromLatin1(kind);
        }
    }

    void reportDestinationKinds() {
        QFETCH(QString, option);
        QFETCH(QString, kind);
        QTemporaryDir folder;
        const QString dest = folder.filePath(QStringLiteral("report"));
        const QString target = folder.filePath(QStringLiteral("target"));
        const QByteArray destName = QFile::encodeName(dest);
        if (kind == QLatin1String("symlink")) {
            QVERIFY(writeFile(target, "old"));
            QCOMPARE(::symlink("target", destName.constData()), 0);
        } else if (kind == QLatin1String("0600 file")) {
            QVERIFY(writeFile(dest, "old"));
            QCOMPARE(::chmod(destName.constData(), 0600), 0);
        } else if (kind == QLatin1String("FIFO")) {
            QCOMPARE(::mkfifo(destName.constData(), 0644), 0);
        } else {
            QVERIFY(QDir().mkdir(dest));
        }
        struct stat before {};
        QCOMPARE(::lstat(destName.constData(), &before), 0);

        const Run run = cli({QStringLiteral("report"), m_first, option, dest, "--report-date", kReportDate});

        struct stat after {};
        QCOMPARE(::lstat(destName.constData(), &after), 0);
        if (kind == QLatin1String("FIFO") || kind == QLatin1String("folder")) {
            QCOMPARE(run.exitCode, 2);
            QVERIFY2(run.err.contains(QLatin1String("not a regular file")), qPrintable(run.err));
            QCOMPARE(after.st_ino, before.st_ino);
            QCOMPARE(after.st_mode, before.st_mode);
            return;
        }
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        if (kind == QLatin1String("symlink")) {
            QVERIFY(S_ISLNK(after.st_mode));
            QVERIFY(readable(option, target));
        } else {
            QCOMPARE(after.st_mode & 07777, mode_t(0600));
            QVERIFY(readable(option, dest));
        }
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
