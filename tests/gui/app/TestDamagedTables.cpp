// Damaged reference tables beside the programs: the window, a settings write and the command-line
// decoder, each against a simulated logger's download. While the tables cannot be trusted nothing that
// goes through them (a temperature, a limit, a summary value, a check result) may be shown, printed or
// written; the sound tables of the first row show that every check below can see the real values.

#include "BoxRecorder.h"
#include "TestSupport.h"
#include "device/SimulatedLogger.h"
#include "gui/app/COlvixDlg.h"
#include "gui/pages/chart/CDlgGraph.h"
#include "gui/pages/parameters/CDlgParameters.h"
#include "gui/pages/table/CDlgTable.h"
#include "logdata/BinFile.h"
#include "report/ReportInput.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <sys/stat.h>

namespace {

// States of the copied reftable folder. None is the control row; most of the others touch
// middle.txt alone, while LowAndHighSwapped, MissingFolder and InOhms reach the other files. A new
// value needs a case in installTables and a row in damagedTables_data.
enum class Damage {
    None,
    NanOnLine500,
    Empty,
    CutInsideLastLine,
    NonMonotonic,
    LowAndHighSwapped,
    ZeroRows,
    Directory,
    Fifo,
    MissingFolder,
    InOhms,
};

} // namespace

// Makes the enum usable as a test data column. The macro specialises a Qt template and has to
// stand at global scope, which is why the unnamed namespace is closed before it and opened again
// after it.
Q_DECLARE_METATYPE(Damage)

namespace {

// A file that cannot be opened gives the same empty result as an empty file; installTables calls
// this only after its copies have succeeded.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate matters for the shorter contents written here: without it the tail of the old table
// could remain. A short write counts as failure.
bool writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// The shipped tables copied to <program>/reftable, then damaged.
bool installTables(const QString& program, Damage damage) {
    const QDir shipped(TestSupport::binDir() + QStringLiteral("/reftable"));
    const QString folder = program + QStringLiteral("/reftable");
    if (!QDir().mkpath(folder))
        return false;
    // QFile::copy refuses to overwrite, so the program folder must be new for each row; the test's
    // temporary directory provides that.
    for (const char* name : {"low.txt", "middle.txt", "high.txt"}) {
        if (!QFile::copy(shipped.filePath(QLatin1String(name)), folder + QLatin1Char('/') + QLatin1String(name)))
            return false;
    }
    const QString middle = folder + QStringLiteral("/middle.txt");
    QList<QByteArray> lines = readAll(middle).split('\n');
    switch (damage) {
    case Damage::None:
        return true;
    case Damage::NanOnLine500:
        // The row keeps its two columns and a readable temperature; only the resistance is not a
        // number.
        lines[499] = "19.9    nan";
        return writeAll(middle, lines.join('\n'));
    case Damage::Empty:
        return writeAll(middle, QByteArray());
    case Damage::CutInsideLastLine: {
        // Row 70.0 reads "1" instead of "1.760".
        const QByteArray data = readAll(middle);
        // Cuts from the last decimal point to the end of the file, line end included. What is left
        // of the row still reads as a number, so the damage lies in its value and not in a missing
        // column.
        return writeAll(middle, data.left(data.lastIndexOf('.')));
    }
    case Damage::NonMonotonic:
        // Line 602 keeps its temperature but takes the resistance of line 600, above that of line 601.
        lines[601] = lines[601].split(' ').first() + "    " + lines[599].split(' ').last();
        return writeAll(middle, lines.join('\n'));
    case Damage::LowAndHighSwapped:
        // Goes through x.txt because QFile::rename does not replace an existing file. Both tables
        // stay well formed; only their places are wrong.
        return QFile::rename(folder + QStringLiteral("/low.txt"), folder + QStringLiteral("/x.txt")) &&
               QFile::rename(folder + QStringLiteral("/high.txt"), folder + QStringLiteral("/low.txt")) &&
               QFile::rename(folder + QStringLiteral("/x.txt"), folder + QStringLiteral("/high.txt"));
    case Damage::ZeroRows:
        return writeAll(middle, "\n\n");
    case Damage::Directory:
        return QFile::remove(middle) && QDir().mkdir(middle);
    case Damage::Fifo:
        // Opening a FIFO for reading normally blocks until a writer appears, and none ever does
        // here. A loader that opened the file before checking its type would hang instead of
        // reporting it.
        return QFile::remove(middle) && mkfifo(QFile::encodeName(middle).constData(), 0600) == 0;
    case Damage::MissingFolder:
        return QDir(folder).removeRecursively();
    case Damage::InOhms:
        // Every file sound and in order, only in ohms where kilo-ohms belong.
        for (const char* name : {"low.txt", "middle.txt", "high.txt"}) {
            const QString path = folder + QLatin1Char('/') + QLatin1String(name);
            QByteArray scaled;
            for (const QByteArray& line : readAll(path).split('\n')) {
                const QList<QByteArray> numbers = line.simplified().split(' ');
                // Skips blank lines, among them the empty piece split leaves after a final line
                // end. A resistance of 1.760 becomes 1760.
                if (numbers.size() == 2)
                    scaled += numbers[0] + "    " + QByteArray::number(numbers[1].toDouble() * 1000.0, 'f', 0) + "\n";
            }
            if (!writeAll(path, scaled))
                return false;
        }
        return true;
    }
    return false;
}

// The exit code stays -1 if the program did not start, ran out of time or crashed, so it can match
// neither 0 nor 3, the two codes the test expects.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

CliRun runCli(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program + QStringLiteral("/olvix-cli"), arguments);
    CliRun run;
    // False on a failed start as well as after 60 seconds. A process still running is killed when
    // QProcess is destroyed on return.
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Parses the first output line only. Text that is not a JSON object gives an empty object, whose
// values are undefined and not null, so with damaged tables the isNull checks also fail on a key
// that is absent.
QJsonObject jsonLine(const QString& text) {
    return QJsonDocument::fromJson(text.section(QLatin1Char('\n'), 0, 0).toUtf8()).object();
}

} // namespace

class TestDamagedTables : public QObject {
    Q_OBJECT

private:
    // Collects the title and text of the message boxes. The test clears it before each phase, so
    // that the counts refer to that phase alone.
    BoxRecorder m_boxes;

private slots:
    void initTestCase() {
        qApp->installEventFilter(&m_boxes);
        // The process id keeps the instance name apart from that of another test process running
        // at the same time.
        qputenv("OLVIX_INSTANCE_NAME",
                QByteArray("olvix-tables-") + QByteArray::number(QCoreApplication::applicationPid()));
        qputenv("OLVIX_VIRTUAL_HID", "1");
    }

    void damagedTables_data() {
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<QString>("named"); // what the messages must name
        QTest::newRow("sound tables") << Damage::None << QString();
        QTest::newRow("NaN on line 500") << Damage::NanOnLine500 << "middle.txt, line 500";
        QTest::newRow("empty") << Damage::Empty << "middle.txt";
        QTest::newRow("cut inside its last line") << Damage::CutInsideLastLine << "middle.txt, line 1001";
        QTest::newRow("non-monotonic") << Damage::NonMonotonic << "middle.txt, line 602";
        QTest::newRow("low and high swapped") << Damage::LowAndHighSwapped << "high.txt, line 1";
        QTest::newRow("zero rows") << Damage::ZeroRows << "middle.txt, line 1";
        QTest::newRow("a directory") << Damage::Directory << "middle.txt: not a regular file";
        QTest::newRow("a FIFO") << Damage::Fifo << "middle.txt: not a regular file";
        // With the whole folder gone, high.txt is the file the message must name.
        QTest::newRow("no reftable folder") << Damage::MissingFolder << "high.txt: cannot be opened";
        // No file or line to name here: each table is in order by itself, and the wrong scale
        // shows only against the calibration readings.
        QTest::newRow("tables in ohms") << Damage::InOhms << "calibration readings";
    }

    void damagedTables() {
        QFETCH(Damage, damage);
        QFETCH(QString, named);
        const bool sound = damage == Damage::None;
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("program"));
        QVERIFY(QDir().mkpath(program));
        QVERIFY(installTables(program, damage));
        // runCli passes no table folder, so the decoder is copied to stand beside the damaged
        // tables.
        QVERIFY(
            QFile::copy(TestSupport::binDir() + QStringLiteral("/olvix-cli"), program + QStringLiteral("/olvix-cli")));
        // Set before the logger and the window exist, and to the same folder the SimulatedLogger
        // is given. The decoder processes started later inherit both variables.
        qputenv("OLVIX_VIRTUAL_HID_DIR", dir.filePath(QStringLiteral("virtual")).toLocal8Bit());
        qputenv("NIMBREL_ROOT", dir.filePath(QStringLiteral("root")).toLocal8Bit());
        m_boxes.boxes.clear();

        // ---- the window, with a logger attached at start-up ----
        SimulatedLogger logger(dir.filePath(QStringLiteral("virtual")), 5);
        // Plugged in before OnInitDialog, so that the start-up download finds a logger.
        QVERIFY(logger.plug());
        COlvixDlg window({dir.filePath(QStringLiteral("config.ini")), QString()});
        window.setProgramDirectory(program);
        QVERIFY(window.OnInitDialog());
        // The download must succeed in every row: fetching and saving the raw image does not
        // depend on the tables, only its interpretation does.
        QCOMPARE(window.startupDownloadResult(), 0u);
        // A copy taken before the write attempt; the logger's memory is compared with it
        // afterwards.
        const LoggerImage downloaded = window.logData().image;
        const QString saved = window.lastSavedFile();
        QVERIFY(!saved.isEmpty());
        // Exactly one box for damaged tables, however many pages go without their values.
        QCOMPARE(m_boxes.boxes.size(), sound ? 0 : 1);
        if (!sound) {
            QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("Error"));
            QVERIFY2(m_boxes.boxes[0].text.contains(named), qPrintable(m_boxes.boxes[0].text));
        }

        CDlgParameters* page = window.parametersPage();
        auto* upper = qobject_cast<QLineEdit*>(page->control(1006));
        auto* lower = qobject_cast<QLineEdit*>(page->control(1005));
        QCOMPARE(upper->text(), sound ? QStringLiteral("8") : QString());
        QCOMPARE(lower->text(), sound ? QStringLiteral("2") : QString());
        QCOMPARE(page->control(1043)->isEnabled(), sound);
        QCOMPARE(page->control(1044)->isEnabled(), sound);

        const QString device =
            window.graphPage()->findChild<QPlainTextEdit*>(QStringLiteral("deviceInformation"))->toPlainText();
        const QString summary =
            window.graphPage()->findChild<QPlainTextEdit*>(QStringLiteral("loggingSummary"))->toPlainText();
        const QString check = window.graphPage()->findChild<QLabel*>(QStringLiteral("checkResult"))->text();
        // Comparing with sound or !sound tests both directions at once: the real value must appear
        // with sound tables and must be gone with damaged ones, and the reverse holds for "--".
        QCOMPARE(device.contains(QStringLiteral(u"Upper Limit Alarm\uFF1A8.0\u2103")), sound);
        QCOMPARE(device.contains(QStringLiteral(u"Upper Limit Alarm\uFF1A--")), !sound);
        QCOMPARE(device.contains(QStringLiteral(u"Lower Limit Alarm\uFF1A--")), !sound);
        QCOMPARE(summary.contains(QStringLiteral(u"Highest Temperature\uFF1A--")), !sound);
        QCOMPARE(summary.contains(QStringLiteral(u"Average Temperature\uFF1A--")), !sound);
        QCOMPARE(summary.contains(QStringLiteral(u"Lowest Temperature\uFF1A--")), !sound);
        // Holds in every row. The samples are empty with damaged tables, but the count must not be
        // taken from them and shown as 0.
        QVERIFY(!summary.contains(QStringLiteral("Data Points\uFF1A0")));
        QCOMPARE(check == QStringLiteral(u"Check Result\uFF1A--"), !sound);
        QCOMPARE(check.endsWith(QStringLiteral("PASS")) || check.endsWith(QStringLiteral("FAIL")), sound);
        QCOMPARE(window.logData().samples.empty(), !sound);
        QCOMPARE(window.tablePage()->rowList().empty(), !sound);
        // The report gets its figures by a path of its own, from the page state and the summary,
        // so its five values are checked separately.
        const ReportTemperatures report = reportTemperatures(page->state(), window.logSummary());
        for (const QString& text :
             {report.upperLimit, report.lowerLimit, report.highest, report.average, report.lowest})
            QCOMPARE(text == QStringLiteral("--"), !sound);

        // ---- Write with no edit: refused with the table named, the logger left as it was ----
        m_boxes.boxes.clear();
        qobject_cast<QPushButton*>(page->control(1024))->click();
        // Keeps the event loop running while it waits, since the result box need not be up when
        // click() returns.
        QTRY_COMPARE(m_boxes.boxes.size(), 1);
        if (sound) {
            QCOMPARE(m_boxes.boxes[0].text, QStringLiteral("Write Success"));
        } else {
            QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("Error"));
            QVERIFY2(m_boxes.boxes[0].text.startsWith(QStringLiteral("Write FAILED")) &&
                         m_boxes.boxes[0].text.contains(named),
                     qPrintable(m_boxes.boxes[0].text));
            logger.unplug();
            LoggerImage memory;
            // Requires a complete read first, so that the comparison below covers kImageSize bytes
            // that really came from the logger's memory file.
            QCOMPARE(readBinFile(logger.memoryPath(), memory), BinFileRead::Complete);
            QVERIFY(std::equal(downloaded.data(), downloaded.data() + kImageSize, memory.data()));
        }

        // ---- the command-line decoder on the saved download ----
        const QString degrees = QStringLiteral(u"\u2103");
        const CliRun text = runCli(program, {QStringLiteral("summary"), saved});
        // Exit code 3 reports the unusable tables, yet the summary is still printed, with "--" in
        // place of the values.
        QCOMPARE(text.exitCode, sound ? 0 : 3);
        QVERIFY2(text.err.contains(named), qPrintable(text.err));
        QCOMPARE(text.out.contains(QStringLiteral("PASS")) || text.out.contains(QStringLiteral("FAIL")), sound);
        QCOMPARE(text.out.contains(QStringLiteral(u"Check Result\uFF1A--")), !sound);
        QCOMPARE(text.out.contains(QStringLiteral(u"Lower Limit Alarm\uFF1A--")), !sound);
        QCOMPARE(text.out.contains(QStringLiteral(u"Highest Temperature\uFF1A--")), !sound);
        // Counting the degree signs also catches a temperature printed under a label the checks
        // above do not look for.
        QCOMPARE(text.out.count(degrees), sound ? 5 : 0);

        const CliRun dump = runCli(program, {QStringLiteral("dump"), saved});
        QCOMPARE(dump.exitCode, sound ? 0 : 3);
        const QJsonObject decoded = jsonLine(dump.out);
        const QJsonObject figures = decoded.value(QStringLiteral("summary")).toObject();
        // The number of points must survive damaged tables, although the samples array below is
        // then empty.
        QVERIFY(figures.value(QStringLiteral("dataPoints")).toInt() > 500);
        for (const QJsonValue& value :
             {decoded.value(QStringLiteral("lowerLimit")), decoded.value(QStringLiteral("upperLimit")),
              figures.value(QStringLiteral("checkPassed")), figures.value(QStringLiteral("highestTemperature")),
              figures.value(QStringLiteral("lowestTemperature")), figures.value(QStringLiteral("averageTemperature"))})
            QCOMPARE(value.isNull(), !sound);
        QCOMPARE(decoded.value(QStringLiteral("samples")).toArray().isEmpty(), !sound);

        const CliRun analyze = runCli(program, {QStringLiteral("analyze"), QStringLiteral("--json"), saved});
        QCOMPARE(analyze.exitCode, sound ? 0 : 3);
        const QJsonObject analysis = jsonLine(analyze.out);
        QVERIFY(analysis.value(QStringLiteral("readings")).toInt() > 500);
        // These results need temperatures and turn null, while the number of readings above stays.
        for (const char* key : {"lowerLimit", "upperLimit", "minimum", "maximum", "secondsAboveUpper",
                                "excursionsBelow", "alarmConsecutive", "alarmCumulative"})
            QCOMPARE(analysis.value(QLatin1String(key)).isNull(), !sound);
        const CliRun rows = runCli(program, {QStringLiteral("analyze"), saved});
        // Section 1 is the second output line. The size check comes before the at() calls, which
        // need indices below 21; they count from 0, so at(4) is the fifth column.
        const QStringList fields = rows.out.section(QLatin1Char('\n'), 1, 1).split(QLatin1Char('\t'));
        QCOMPARE(fields.size(), 21);
        QCOMPARE(fields.at(4) == QStringLiteral("-"), !sound);  // lower limit
        QCOMPARE(fields.at(19) == QStringLiteral("-"), !sound); // alarm (consecutive)
    }
};

OLVIX_TEST_MAIN(TestDamagedTables)
#include "TestDamagedTables.moc"
