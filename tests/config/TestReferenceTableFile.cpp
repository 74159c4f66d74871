/*
 * Checks that reference tables are read exactly and that a damaged, cut or misplaced file never
 * counts as usable. The tests write small text tables into a temporary folder, spoil them where
 * needed, and compare both the error text and the usable flag after loading. LoadReferenceTable
 * handles one file, while LoadReferenceTables looks in the "reftable" subfolder for three and also
 * compares them with each other. Two tests carry an unusable table on into the calibration, and
 * one of them as far as the sample list, to show that it yields nothing there.
 */
#include "config/ReferenceTableFile.h"
#include "logdata/TemperatureSample.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Line i holds the temperature -30.0 + 0.1 * i and the resistance (200 - 0.19 * i) * scale, so
// 1001 lines run from "-30.0 200.000" to "70.0 10.000" at scale 1. The resistance falls on every
// line, as the loader demands. The result is the path, or a null string if the file cannot be
// opened.
QString writeTable(const QDir& dir, const QString& name, int lines, const QByteArray& separator, double scale = 1.0) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    for (int i = 0; i < lines; ++i)
        f.write(QByteArray::number(-30.0 + 0.1 * i, 'f', 1) + separator +
                QByteArray::number((200.0 - 0.19 * i) * scale, 'f', 3) + "\n");
    return f.fileName();
}

} // namespace

// Each test that writes files has its own QTemporaryDir, which is removed when the slot ends, so
// no table is left for the next test or row.
class TestReferenceTableFile : public QObject {
    Q_OBJECT

private slots:
    void lineCounts_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("error"); // after the path
        QTest::newRow("1001 lines") << 1001 << QString();
        // Lines after the 1001st do no harm: the table loads without an error.
        QTest::newRow("1200 lines") << 1200 << QString();
        QTest::newRow("500 lines") << 500 << ": 500 lines, 1001 needed";
        QTest::newRow("empty file") << 0 << ": 0 lines, 1001 needed";
    }

    void lineCounts() {
        QFETCH(int, lines);
        QFETCH(QString, error);
        QTemporaryDir dir;
        ResistanceTable table;
        const QString path = writeTable(QDir(dir.path()), "t.txt", lines, "    ");
        QCOMPARE(LoadReferenceTable(path, table), error.isEmpty() ? QString() : path + error);
        QCOMPARE(table.usable, error.isEmpty());
        // Rows are compared only as far as both the file and the table reach. For 500 lines this
        // shows that the rows read are filled in, although the table is not usable.
        for (int r = 0; r < std::min(lines, kTableRows); ++r) {
            QCOMPARE(table.rows[r].tableTemperature, double(float(-30.0 + 0.1 * r)));
            // The expected value takes the same way as the loaded one, through text with three
            // decimals and then a float. Comparing with the plain double would fail.
            QCOMPARE(table.rows[r].tableResistance, double(QByteArray::number(200.0 - 0.19 * r, 'f', 3).toFloat()));
        }
    }

    void separators_data() {
        QTest::addColumn<QByteArray>("separator");
        QTest::newRow("tab") << QByteArray("\t");
        QTest::newRow("one blank") << QByteArray(" ");
        QTest::newRow("four blanks") << QByteArray("    ");
        QTest::newRow("blanks and tabs") << QByteArray(" \t  \t");
    }

    void separators() {
        QFETCH(QByteArray, separator);
        QTemporaryDir dir;
        ResistanceTable table;
        QCOMPARE(LoadReferenceTable(writeTable(QDir(dir.path()), "t.txt", 1001, separator), table), QString());
        // Numbers pass through single precision: -29.9 is held as -29.899999618530273.
        QCOMPARE(table.rows[1].tableTemperature, -29.899999618530273);
        QCOMPARE(table.rows[1000].tableTemperature, 70.0);
        QCOMPARE(table.rows[1000].tableResistance, double(10.0f));
    }

    // A damaged line makes the whole table unusable, and the error names the file and the first bad
    // line; a sound table on the same lines loads.
    void damagedTables_data() {
        QTest::addColumn<int>("line");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("sound, CR LF and a signed exponent") << 4 << QByteArray("  -2.97e1\t199.43\r") << QString();
        QTest::newRow("one number") << 4 << QByteArray("-29.7") << "line 4: not two numbers";
        QTest::newRow("words") << 4 << QByteArray("not a number") << "line 4: not two numbers";
        QTest::newRow("trailing text") << 4 << QByteArray("-29.7 199.43 ohm") << "line 4: not two numbers";
        QTest::newRow("blank line") << 4 << QByteArray("") << "line 4: not two numbers";
        QTest::newRow("nan") << 4 << QByteArray("-29.7 nan") << "line 4: a number that is not finite";
        QTest::newRow("infinity") << 4 << QByteArray("-29.7 inf") << "line 4: a number that is not finite";
        // 1e60 fits a double but not a float, so it turns infinite in single precision and is
        // reported like "inf".
        QTest::newRow("too large for a float")
            << 4 << QByteArray("-29.7 1e60") << "line 4: a number that is not finite";
        QTest::newRow("wrong temperature")
            << 4 << QByteArray("-29.6 199.43") << "line 4: temperature -29.6 where -29.7 belongs";
        QTest::newRow("rising resistance")
            << 4 << QByteArray("-29.7 250") << "line 4: resistance 250 is not below the line before";
        QTest::newRow("equal resistance")
            << 4 << QByteArray("-29.7 199.62") << "line 4: resistance 199.62 is not below the line before";
        // The line before holds 10.19, so 0 still falls as it should and only the test for a
        // positive value can catch it.
        QTest::newRow("zero resistance at the end")
            << 1001 << QByteArray("70.0 0") << "line 1001: resistance 0 is not positive";
    }

    void damagedTables() {
        QFETCH(int, line);
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = writeTable(QDir(dir.path()), "t.txt", 1001, "    ");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file ends with a line end, so the split leaves an empty last part, and joining puts
        // that line end back. Without it the sound row would fail as a cut file.
        QList<QByteArray> lines = f.readAll().split('\n');
        f.close();
        // Line numbers in the messages count from 1, the list from 0.
        lines[line - 1] = text;
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lines.join('\n'));
        f.close();

        ResistanceTable table;
        QCOMPARE(LoadReferenceTable(path, table), error.isEmpty() ? QString() : path + QStringLiteral(", ") + error);
        QCOMPARE(table.usable, error.isEmpty());
    }

    // A file cut inside its last line: "70.0    10.000" read as "70.0    10" would still fall from the line
    // before, so the missing line end is what tells.
    void fileCutInsideItsLastLine_data() {
        QTest::addColumn<int>("cut");
        QTest::newRow("line end") << 1;
        // Three bytes are the line end and two zeros, which leaves "10.0". With five bytes gone
        // "10" is left. Both still read as the right number.
        QTest::newRow("two decimals") << 3;
        QTest::newRow("to the whole number") << 5;
    }

    void fileCutInsideItsLastLine() {
        QFETCH(int, cut);
        QTemporaryDir dir;
        const QString path = writeTable(QDir(dir.path()), "t.txt", 1001, "    ");
        QFile f(path);
        QVERIFY(f.resize(f.size() - cut));
        ResistanceTable table;
        QCOMPARE(LoadReferenceTable(path, table), path + ", line 1001: the line has no end, the file may be cut");
        QVERIFY(!table.usable);
    }

    // Each file sound, but the three out of the order the calibration relies on: none is used.
    void tablesOutOfOrder_data() {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("middle");
        QTest::addColumn<double>("high");
        QTest::addColumn<bool>("sound");
        QTest::newRow("in order") << 0.97 << 1.0 << 1.03 << true;
        QTest::newRow("low and high swapped") << 1.03 << 1.0 << 0.97 << false;
        QTest::newRow("middle and high swapped") << 0.97 << 1.03 << 1.0 << false;
        // Equal tables are refused as well, since the order between them must be strict.
        QTest::newRow("the same file three times") << 1.0 << 1.0 << 1.0 << false;
    }

    void tablesOutOfOrder() {
        QFETCH(double, low);
        QFETCH(double, middle);
        QFETCH(double, high);
        QFETCH(bool, sound);
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("reftable");
        const QDir folder(dir.filePath("reftable"));
        writeTable(folder, "low.txt", 1001, " ", low);
        writeTable(folder, "middle.txt", 1001, " ", middle);
        writeTable(folder, "high.txt", 1001, " ", high);
        ReferenceTables tables;
        const QString errors = LoadReferenceTables(dir.path(), tables);
        QCOMPARE(errors.isEmpty(), sound);
        QCOMPARE(tables.low.usable && tables.middle.usable && tables.high.usable, sound);
        if (!sound) {
            QVERIFY2(errors.startsWith(folder.filePath("low.txt") + ", " + folder.filePath("middle.txt") + ", " +
                                       folder.filePath("high.txt") + ", line 1: "),
                     qPrintable(errors));
            ResistanceTable calibrated;
            // Calibration takes over the unusable state and does not build a table from files in
            // the wrong order.
            calibrateTable(30000, 30100, tables, calibrated);
            QVERIFY(!calibrated.usable);
        }
    }

    void readingIgnoresTheProgramLocale() {
        // The program runs with the user's locale; a decimal comma locale must not change the tables.
        const char* previous = setlocale(LC_NUMERIC, nullptr);
        // A later setlocale call may overwrite the string behind the returned pointer, so the name
        // is copied before the locale changes.
        const QByteArray saved = previous ? QByteArray(previous) : QByteArray("C");
        // A locale that is not installed makes setlocale return null and change nothing, and
        // C.UTF-8 is then taken instead.
        if (!setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            setlocale(LC_NUMERIC, "C.UTF-8");
        QTemporaryDir dir;
        ResistanceTable table;
        // Three lines are too few for a usable table, but the rows read are filled in, and the
        // third one is all this test needs.
        LoadReferenceTable(writeTable(QDir(dir.path()), "t.txt", 3, "    "), table);
        // Restored before the check, because a failed QCOMPARE leaves the slot and would pass the
        // changed locale on to the tests after it.
        setlocale(LC_NUMERIC, saved.constData());
        QCOMPARE(table.rows[2].tableResistance, double(199.62f));
    }

    void missingFolderAndFiles() {
        QTemporaryDir dir;
        ReferenceTables tables;
        const QString errors = LoadReferenceTables(dir.path(), tables);
        // The missing folder was created by the load itself.
        QVERIFY(QFileInfo(dir.filePath("reftable")).isDir());
        // One message for each of the three files, joined by line ends, with the high table first.
        QCOMPARE(errors.split('\n').size(), 3);
        QVERIFY(errors.startsWith(dir.filePath("reftable/high.txt: cannot be opened")));
        QVERIFY(!tables.high.usable && !tables.middle.usable && !tables.low.usable);

        ResistanceTable untouched;
        // A marker value: a load that cannot open its file must leave the caller's table as it
        // was.
        untouched.rows[3].tableResistance = 42.0;
        QVERIFY(!LoadReferenceTable(dir.filePath("reftable/none.txt"), untouched).isEmpty());
        QCOMPARE(untouched.rows[3].tableResistance, 42.0);
        // Not a regular file: neither read nor waited on.
        QVERIFY(QDir(dir.path()).mkdir("reftable/folder.txt"));
        QCOMPARE(LoadReferenceTable(dir.filePath("reftable/folder.txt"), untouched),
                 dir.filePath("reftable/folder.txt") + ": not a regular file");
        const QString fifo = dir.filePath("reftable/pipe.txt");
        // Opening a pipe for reading normally blocks until a writer comes, so the loader has to
        // refuse it by its type or this test would hang.
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(LoadReferenceTable(fifo, untouched), fifo + ": not a regular file");
    }

    void loadsTheThreeFilesByName() {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("reftable");
        const QDir folder(dir.filePath("reftable"));
        writeTable(folder, "high.txt", 1001, " ");
        // Only the middle file is too short. The other two must still load, and the single error
        // must name this file.
        writeTable(folder, "middle.txt", 10, " ");
        writeTable(folder, "low.txt", 1001, " ");
        ReferenceTables tables;
        QCOMPARE(LoadReferenceTables(dir.path(), tables), folder.filePath("middle.txt") + ": 10 lines, 1001 needed");
        QVERIFY(tables.high.usable && !tables.middle.usable && tables.low.usable);
        QVERIFY(tables.high.rows[1000].tableResistance > 0.0);
        // The tenth and last line of the short file is in row 9, filled in although the table is
        // not usable.
        QVERIFY(tables.middle.rows[9].tableResistance > 0.0);

        // A calibrated table built from a damaged one converts nothing.
        ResistanceTable calibrated;
        calibrateTable(30000, 30100, tables, calibrated);
        QVERIFY(!calibrated.usable);
        CodeBuffer codes{};
        codes[0] = 500;
        // The list starts with one sample, so finding it empty afterwards shows that
        // buildSampleList clears old content even when it can convert nothing.
        std::vector<TemperatureSample> samples{{1.0, 0, 0}};
        buildSampleList(codes, 2, 8, calibrated, samples);
        QVERIFY(samples.empty());
    }
};

QTEST_GUILESS_MAIN(TestReferenceTableFile)
#include "TestReferenceTableFile.moc"
