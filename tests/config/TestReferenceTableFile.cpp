#include "config/ReferenceTableFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString writeTable(const QDir& dir, const QString& name, int lines, const QByteArray& separator) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    for (int i = 0; i < lines; ++i)
        f.write(QByteArray::number(-30.0 + 0.1 * i, 'f', 1) + separator + QByteArray::number(200.0 - 0.19 * i, 'f', 3) +
                "\n");
    return f.fileName();
}

} // namespace

class TestReferenceTableFile : public QObject {
    Q_OBJECT

private slots:
    void lineCounts_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("filled");
        QTest::newRow("1001 lines") << 1001 << 1001;
        QTest::newRow("500 lines") << 500 << 500;
        QTest::newRow("1200 lines") << 1200 << 1001;
        QTest::newRow("empty file") << 0 << 0;
    }

    void lineCounts() {
        QFETCH(int, lines);
        QFETCH(int, filled);
        QTemporaryDir dir;
        ResistanceTable table;
        QVERIFY(LoadReferenceTable(writeTable(QDir(dir.path()), "t.txt", lines, "    "), table));
        for (int r = 0; r < kTableRows; ++r) {
            if (r < filled) {
                QCOMPARE(table.rows[r].tableTemperature, double(float(-30.0 + 0.1 * r)));
                QCOMPARE(table.rows[r].tableResistance, double(QByteArray::number(200.0 - 0.19 * r, 'f', 3).toFloat()));
            } else {
                QCOMPARE(table.rows[r].tableTemperature, 0.0);
                QCOMPARE(table.rows[r].tableResistance, 0.0);
            }
        }
        QVERIFY(table.nonIncreasing);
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
        QVERIFY(LoadReferenceTable(writeTable(QDir(dir.path()), "t.txt", 1001, separator), table));
        // Numbers pass through single precision: -29.9 is held as -29.899999618530273.
        QCOMPARE(table.rows[1].tableTemperature, -29.899999618530273);
        QCOMPARE(table.rows[1000].tableTemperature, 70.0);
        QCOMPARE(table.rows[1000].tableResistance, double(10.0f));
    }

    void brokenLinesTakeARowEach() {
        QTemporaryDir dir;
        QFile f(dir.filePath("t.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("-30.0    200.5\r\nnot a number\n5.5\n  +1.5e1\t2.25\n");
        f.close();
        ResistanceTable table;
        QVERIFY(LoadReferenceTable(f.fileName(), table));
        QCOMPARE(table.rows[0].tableResistance, 200.5);
        QCOMPARE(table.rows[1].tableTemperature, 0.0);
        QCOMPARE(table.rows[1].tableResistance, 0.0);
        QCOMPARE(table.rows[2].tableTemperature, 5.5);
        QCOMPARE(table.rows[2].tableResistance, 0.0);
        QCOMPARE(table.rows[3].tableTemperature, 15.0);
        QCOMPARE(table.rows[3].tableResistance, 2.25);
    }

    void readingIgnoresTheProgramLocale() {
        // The program runs with the user's locale; a decimal comma locale must not change the tables.
        const char* previous = setlocale(LC_NUMERIC, nullptr);
        const QByteArray saved = previous ? QByteArray(previous) : QByteArray("C");
        if (!setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            setlocale(LC_NUMERIC, "C.UTF-8");
        QTemporaryDir dir;
        ResistanceTable table;
        QVERIFY(LoadReferenceTable(writeTable(QDir(dir.path()), "t.txt", 3, "    "), table));
        setlocale(LC_NUMERIC, saved.constData());
        QCOMPARE(table.rows[2].tableResistance, double(199.62f));
    }

    void missingFolderAndFiles() {
        QTemporaryDir dir;
        ReferenceTables tables;
        tables.middle.rows[7].tableResistance = 0.0;
        LoadReferenceTables(dir.path(), tables);
        QVERIFY(QFileInfo(dir.filePath("reftable")).isDir());
        QCOMPARE(tables.high.rows[0].tableResistance, 0.0);
        QCOMPARE(tables.middle.rows[500].tableResistance, 0.0);

        ResistanceTable untouched;
        untouched.rows[3].tableResistance = 42.0;
        QVERIFY(!LoadReferenceTable(dir.filePath("reftable/none.txt"), untouched));
        QCOMPARE(untouched.rows[3].tableResistance, 42.0);
    }

    void loadsTheThreeFilesByName() {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("reftable");
        const QDir folder(dir.filePath("reftable"));
        writeTable(folder, "high.txt", 1001, " ");
        writeTable(folder, "middle.txt", 10, " ");
        writeTable(folder, "low.txt", 20, " ");
        ReferenceTables tables;
        LoadReferenceTables(dir.path(), tables);
        QVERIFY(tables.high.rows[1000].tableResistance > 0.0);
        QVERIFY(tables.middle.rows[9].tableResistance > 0.0);
        QCOMPARE(tables.middle.rows[10].tableResistance, 0.0);
        QVERIFY(tables.low.rows[19].tableResistance > 0.0);
        QCOMPARE(tables.low.rows[20].tableResistance, 0.0);
    }
};

QTEST_GUILESS_MAIN(TestReferenceTableFile)
#include "TestReferenceTableFile.moc"
