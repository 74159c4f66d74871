/*
 * Checks the CSV text made from a logger's readings and the file written from it. Table rows pair
 * an input with the exact bytes expected, first for single fields and then for a short log in
 * three time zones. The file cases write into a temporary directory, compare the result with what
 * readingsCsv returns for the same trip, and try destinations that cannot be written. Cases whose
 * text depends on the time zone set it first through TestSupport.
 */
#include "TestSupport.h"
#include "TripFixture.h"
#include "analysis/ReadingsCsv.h"

#include <QtTest>

class TestReadingsCsv : public QObject {
    Q_OBJECT

private slots:
    void csvField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain") << "2024-03-31T01:00:00+01:00" << QByteArray("2024-03-31T01:00:00+01:00");
        QTest::newRow("empty") << "" << QByteArray("");
        QTest::newRow("comma") << "a,b" << QByteArray("\"a,b\"");
        // Quotes inside the text are doubled and the whole field is quoted, so two quotes in the
        // text become six in the field.
        QTest::newRow("quote") << "say \"hi\"" << QByteArray("\"say \"\"hi\"\"\"");
        QTest::newRow("line break") << "a\r\nb" << QByteArray("\"a\r\nb\"");
        // The byte literal is split after \xB0 because a hex escape takes in every hex digit that
        // follows, and the C would count as one.
        QTest::newRow("UTF-8") << QString::fromUtf8("Temperature (\u00B0C)")
                               << QByteArray("Temperature (\xC2\xB0"
                                             "C)");
    }

    void csvField() {
        QFETCH(QString, text);
        QFETCH(QByteArray, field);
        // The leading :: is needed: inside the class a plain csvField names this slot, not the
        // function under test.
        QCOMPARE(::csvField(text), field);
    }

    // Half-hourly readings across the spring change to summer time in Berlin: the offset follows the
    // local time of each reading. Temperatures as the table rows give them (7.7999999999999972 is row 378).
    void rows_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray header("Number,Time,Temperature (\xC2\xB0"
                                "C),State\r\n");
        // Clocks go forward at 01:00 UTC, so the third reading, one hour after the first, shows
        // 03:00 with +02:00.
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin")
                                << header + "1,2024-03-31T01:00:00+01:00,7.8,normal\r\n"
                                            "2,2024-03-31T01:30:00+01:00,8.1,high\r\n"
                                            "3,2024-03-31T03:00:00+02:00,-7.8,low\r\n"
                                            "4,2024-03-31T03:30:00+02:00,2.0,normal\r\n";
        QTest::newRow("UTC") << QByteArray("UTC")
                             << header + "1,2024-03-31T00:00:00+00:00,7.8,normal\r\n"
                                         "2,2024-03-31T00:30:00+00:00,8.1,high\r\n"
                                         "3,2024-03-31T01:00:00+00:00,-7.8,low\r\n"
                                         "4,2024-03-31T01:30:00+00:00,2.0,normal\r\n";
        QTest::newRow("New York") << QByteArray("America/New_York")
                                  << header + "1,2024-03-30T20:00:00-04:00,7.8,normal\r\n"
                                              "2,2024-03-30T20:30:00-04:00,8.1,high\r\n"
                                              "3,2024-03-30T21:00:00-04:00,-7.8,low\r\n"
                                              "4,2024-03-30T21:30:00-04:00,2.0,normal\r\n";
    }

    void rows() {
        QFETCH(QByteArray, zone);
        QFETCH(QByteArray, expected);
        TestSupport::setTimeZone(zone.constData());
        LoggerParameters p;
        // Start is programming time plus offset: 1711842600 + 600 = 1711843200.
        p.programmingTime = 1711843200 - 600; // the first reading at 2024-03-31 00:00:00 UTC
        p.startOffsetSeconds = 600;
        p.logIntervalSeconds = 1800;
        // Row n stands for n * 0.1 - 30 degrees: 381 gives 8.1, above the limit of 8.0, and 320
        // gives 2.0, which equals the lower limit and is still normal.
        const auto samples = samplesOf({378 * 0.1 - 30.0, 381 * 0.1 - 30.0, 222 * 0.1 - 30.0, 320 * 0.1 - 30.0});
        QCOMPARE(readingsCsv(samples, p), expected);
    }

    void emptyLogHasTheHeaderOnly() {
        QCOMPARE(readingsCsv({}, LoggerParameters{}), QByteArray("Number,Time,Temperature (\xC2\xB0"
                                                                 "C),State\r\n"));
    }

    void writesTheFile() {
        TestSupport::setTimeZone("UTC");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trip.csv"));
        const auto trip = decodedTrip(2);
        QString error;
        QVERIFY(writeReadingsCsv(path, trip->log.samples, trip->log.parameters, error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QCOMPARE(text, readingsCsv(trip->log.samples, trip->log.parameters));
        // One line end for each reading and one for the header.
        QCOMPARE(text.count("\r\n"), int(trip->log.samples.size()) + 1);
        QVERIFY(text.contains(",high\r\n"));
    }

    // A destination that cannot be written fails with a reason, leaves nothing behind and keeps what was
    // there.
    void failedWriteLeavesNoFile_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing folder") << "missing/trip.csv";
        QTest::newRow("a folder") << "folder";
    }

    void failedWriteLeavesNoFile() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QString error;
        QVERIFY(!writeReadingsCsv(dir.filePath(name), samplesOf({5.0}), LoggerParameters{}, error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // The list of names would look the same if a file had taken the folder's place, so its
        // type is checked too.
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("folder"))).isDir());
    }
};

QTEST_GUILESS_MAIN(TestReadingsCsv)
#include "TestReadingsCsv.moc"
