/*
 * Checks the conversion between resistances, temperatures and limit codes, and the calibration
 * that blends three reference tables into one. A table has 1001 rows in steps of 0.1 degrees from
 * -30 to 70, with resistance falling as temperature rises. Most tests build tables whose rows give
 * a result known in advance; others use the shipped tables. Whoever changes resistances must call
 * refreshOrder() before a lookup, since it determines whether the rows may be bisected.
 * Calibration comes first and the limit check second, because the limits are judged against the
 * calibrated table.
 */
#include "TestSupport.h"
#include "logdata/ResistanceTable.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

namespace {

// Resistance 1000 - r kOhm on row r; temperatures as a table file gives them (single precision).
ResistanceTable linearTable() {
    // Steps of 1 kOhm make the expected row easy to see: 995 is row 5. Rounding through float
    // leaves many stored temperatures slightly off row x 0.1 - 30.0, so the tests can tell a
    // stored temperature from a computed one.
    ResistanceTable t;
    for (int r = 0; r < kTableRows; ++r)
        t.rows[r] = {static_cast<double>(static_cast<float>(-30.0 + 0.1 * r)), 1000.0 - r};
    t.refreshOrder();
    return t;
}

// A table on which `code` decodes exactly to `row`.
ResistanceTable tableHittingRow(std::uint16_t code, int row) {
    // Row `row` gets exactly the resistance of the code, and its neighbours differ by 0.001 kOhm,
    // so the lookup has no rounding to do.
    ResistanceTable t;
    const double r = codeToResistance(code);
    for (int j = 0; j < kTableRows; ++j)
        t.rows[j] = {-30.0 + 0.1 * j, r + (row - j) * 0.001};
    t.refreshOrder();
    return t;
}

// Temperatures stay as they are. Multiplying by a positive factor keeps the order of the rows, and
// refreshOrder() brings the flag in line with the new values.
ResistanceTable scaled(const ResistanceTable& t, double factor) {
    ResistanceTable s = t;
    for (TableRow& row : s.rows)
        row.tableResistance *= factor;
    s.refreshOrder();
    return s;
}

} // namespace

class TestResistanceTable : public QObject {
    Q_OBJECT

private slots:
    void lookup_data() {
        QTest::addColumn<double>("resistance");
        QTest::addColumn<int>("row");
        QTest::newRow("equal to a row") << 995.0 << 5;
        // 994.5 lies midway between row 5 (995) and row 6 (994); the tie goes to the lower row
        // number.
        QTest::newRow("halfway goes to the colder row") << 994.5 << 5;
        QTest::newRow("nearer the warmer row") << 994.4 << 6;
        QTest::newRow("nearer the colder row") << 994.6 << 5;
        QTest::newRow("row 0 exactly") << 1000.0 << 0;
        QTest::newRow("above row 0") << 5000.0 << 0;
        QTest::newRow("infinite (code 0)") << codeToResistance(0) << 0;
        QTest::newRow("last row exactly") << 0.0 << 1000;
        QTest::newRow("below every row") << -1.0 << 1000;
    }

    void lookup() {
        QFETCH(double, resistance);
        QFETCH(int, row);
        ResistanceTable table = linearTable();
        for (bool bisect : {true, false}) {
            // Setting the flag by hand sends the same table through both search methods, which
            // must agree on ties and at both ends.
            table.nonIncreasing = bisect;
            const LookupResult r = lookupTemperature(table, resistance);
            QCOMPARE(r.row, row);
            QCOMPARE(r.resistance, table.rows[row].tableResistance);
            // Row 0 keeps the stored temperature; every other row is computed as row x 0.1 - 30.0.
            QCOMPARE(r.temperature, row == 0 ? table.rows[0].tableTemperature : row * 0.1 - 30.0);
        }
        QCOMPARE(lookupTemperature(table, -1.0).temperature, 70.0);
    }

    void bisectionAgreesWithCounting() {
        auto tables = TestSupport::shippedTables();
        QVERIFY(tables->middle.nonIncreasing);
        ResistanceTable shortTable = tables->middle; // a file of 500 lines: zero rows after it
        for (int r = 500; r < kTableRows; ++r)
            shortTable.rows[r] = {};
        shortTable.refreshOrder();
        ResistanceTable bumpy = tables->middle; // out of order: must count rows
        // Swapping two resistances far apart breaks the falling order; refreshOrder() must notice
        // it, or bisection would run on unsorted rows.
        std::swap(bumpy.rows[300].tableResistance, bumpy.rows[600].tableResistance);
        bumpy.refreshOrder();
        QVERIFY(!bumpy.nonIncreasing);

        // The fixed seed makes the random probes the same in each run, so a failure can be
        // repeated.
        QRandomGenerator rng(11);
        for (const ResistanceTable* t : {&tables->middle, &tables->low, &shortTable, &bumpy}) {
            // Zero meets the run of equal zero rows in shortTable, and NaN makes every comparison
            // false; both searches must still choose the same row.
            std::vector<double> probes = {0.0, -3.0, 1e9, std::nan("")};
            for (int r = 0; r < kTableRows; ++r) {
                probes.push_back(t->rows[r].tableResistance);
                // Midpoints between neighbouring rows are where the two searches could most easily
                // break a tie differently.
                if (r + 1 < kTableRows)
                    probes.push_back((t->rows[r].tableResistance + t->rows[r + 1].tableResistance) / 2);
            }
            for (int i = 0; i < 2000; ++i)
                probes.push_back(rng.generateDouble() * 220.0);
            for (double probe : probes) {
                const LookupResult fast = lookupTemperature(*t, probe);
                const LookupResult slow = lookupTemperatureLinear(*t, probe);
                QCOMPARE(fast.row, slow.row);
                QCOMPARE(fast.temperature, slow.temperature);
            }
        }
    }

    void limitDecoding_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("degrees");
        // The step to the next whole degree is not the same on both sides of zero: 7.8 already
        // counts as 8, while -7.8 is still -7 and -7.9 becomes -8. Values just below zero, such as
        // -0.8, give 0.
        QTest::newRow("row 377, 7.7") << 377 << 7;
        QTest::newRow("row 378, 7.8") << 378 << 8;
        QTest::newRow("row 221, -7.9") << 221 << -8;
        QTest::newRow("row 222, -7.8") << 222 << -7;
        QTest::newRow("row 300, 0.0") << 300 << 0;
        QTest::newRow("row 0, -30.0") << 0 << -30;
        QTest::newRow("row 1000, 70.0") << 1000 << 70;
        QTest::newRow("row 82, -21.8") << 82 << -21;
        QTest::newRow("row 292, -0.8") << 292 << 0;
        QTest::newRow("row 299, -0.1") << 299 << 0;
        QTest::newRow("row 301, 0.1") << 301 << 0;
    }

    void limitDecoding() {
        QFETCH(int, row);
        QFETCH(int, degrees);
        const ResistanceTable table = tableHittingRow(300, row);
        // Confirms that the table really hits the wanted row, so a failure in the next line points
        // to the rounding to degrees.
        QCOMPARE(lookupTemperature(table, codeToResistance(300)).row, row);
        QCOMPARE(limitCodeToDegrees(300, table), degrees);
    }

    void limitEncoding() {
        const auto tables = TestSupport::shippedTables();
        const ResistanceTable& t = tables->middle;
        auto codeOfRow = [&](int row) {
            // 20889.6 is 4096 * 5.1, so the quotient is a share of 4096, and the shift by 2
            // reduces it to a share of 1024. A row of 5.1 kOhm gives 2048 and then 512. Both steps
            // cut off and do not round.
            return static_cast<std::uint16_t>(
                static_cast<int>(std::trunc(20889.6 / (t.rows[row].tableResistance + 5.1))) >> 2);
        };
        // Temperatures outside the table take the code of the nearest edge row. Inside it, 8.0
        // degrees is row (8 + 30) * 10 = 380.
        QCOMPARE(degreesToLimitCode(75.0, t), codeOfRow(1000));
        QCOMPARE(degreesToLimitCode(70.0, t), codeOfRow(1000));
        QCOMPARE(degreesToLimitCode(-40.0, t), codeOfRow(0));
        QCOMPARE(degreesToLimitCode(8.0, t), codeOfRow(380));
        // A limit written and read back stays the same whole degree.
        for (int degrees = -30; degrees <= 70; ++degrees)
            QVERIFY2(std::abs(limitCodeToDegrees(degreesToLimitCode(degrees, t), t) - degrees) <= 1,
                     qPrintable(QString::number(degrees)));
    }

    void calibration_data() {
        QTest::addColumn<double>("sensorFactor"); // Rb / Ra
        QTest::addColumn<double>("f");            // expected blend; + towards high, - towards low
        QTest::newRow("same reading") << 1.0 << 0.0;
        // The high table is 1.1 times the middle one, so a sensor at 1.05 times the reference
        // resistance is half way there: 0.05 / 0.1 = 0.5. A factor of 1.5 would give 5 and is held
        // at 1.
        QTest::newRow("half way up") << 1.05 << 0.5;
        QTest::newRow("beyond high") << 1.5 << 1.0;
        QTest::newRow("half way down") << 0.95 << -0.5;
        QTest::newRow("beyond low") << 0.5 << -1.0;
    }

    void calibration() {
        QFETCH(double, sensorFactor);
        QFETCH(double, f);
        // The middle table's row 500 holds exactly the reference reading's resistance.
        const std::uint16_t standard = 46000;
        const double ra = readingToResistance(standard);
        ReferenceTables refs;
        for (int j = 0; j < kTableRows; ++j)
            refs.middle.rows[j] = {-30.0 + 0.1 * j, ra + (500 - j) * 0.01};
        refs.middle.refreshOrder();
        refs.high = scaled(refs.middle, 1.1);
        refs.low = scaled(refs.middle, 0.9);
        const double rb = ra * sensorFactor;
        // Turns a resistance into a reading, the inverse of readingToResistance(). Rounding to a
        // whole reading shifts the resistance a little, so the expected blend is worked out again
        // from the rounded reading below.
        const auto sensor = static_cast<std::uint16_t>(std::lround(65536.0 * rb / (rb + 5.1)));

        // A longer dump from before is replaced, not overwritten in part.
        QVERIFY(QDir().mkpath(dataReftableFolder()));
        QFile old(dataReftableFolder() + QStringLiteral("/current.txt"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // 100000 bytes are far more than the 1001 short lines of a dump, so anything left of the
        // old file would show in the line count.
        old.write(QByteArray(100000, 'x'));
        old.close();

        ResistanceTable calibrated;
        calibrate(standard, sensor, refs, calibrated);
        const double realF = f == 0.0 ? 0.0
                             : f > 0  ? std::min(1.0, (readingToResistance(sensor) - ra) / (0.1 * ra))
                                      : -std::min(1.0, (ra - readingToResistance(sensor)) / (0.1 * ra));
        QVERIFY(std::fabs(realF - f) < 0.01);
        // The blend found at the reference row applies to the whole table, so the edges are
        // checked as well. One formula serves both directions because the high and low tables lie
        // equally far from the middle, at 1.1 and 0.9.
        for (int j : {0, 250, 500, 1000}) {
            const double m = refs.middle.rows[j].tableResistance;
            const double expected = m * (1.0 + 0.1 * realF);
            QVERIFY2(std::fabs(calibrated.rows[j].tableResistance - expected) < 1e-9 * m,
                     qPrintable(QString::number(j)));
            QCOMPARE(calibrated.rows[j].tableTemperature, refs.middle.rows[j].tableTemperature);
        }

        // The dump: 1001 lines in the table file layout with CR LF ends.
        QFile dump(dataReftableFolder() + QStringLiteral("/current.txt"));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = dump.readAll().split('\n');
        // The text ends with a line feed, so splitting gives an empty last part after the 1001
        // lines.
        QCOMPARE(lines.size(), 1002);
        QVERIFY(lines.last().isEmpty());
        QCOMPARE(lines[0],
                 QByteArray("-30.0    ") + QByteArray::number(calibrated.rows[0].tableResistance, 'f', 3) + "\r");
        QVERIFY(lines[1000].startsWith("70.0    "));
    }

    // Tables that cannot hold the logger's calibration readings or its limits are not trusted, and
    // say why; tables that can are, down to limits written at the very edge of the tables.
    void tablesThatDoNotFitTheLogger_data() {
        QTest::addColumn<double>("scale");     // all three tables multiplied by this
        QTest::addColumn<int>("lowerDegrees"); // the limits as the program writes them
        QTest::addColumn<int>("upperDegrees");
        // 0 already means "derive the code from the degrees", so -1 stands for a limit whose code
        // really is 0.
        QTest::addColumn<int>("upperCode"); // 0: the code of upperDegrees
        QTest::addColumn<QString>("unfit"); // what the reason names; empty: the table fits
        QTest::newRow("shipped tables") << 1.0 << 2 << 8 << 0 << QString();
        QTest::newRow("limits at the edges") << 1.0 << -30 << 70 << 0 << QString();
        QTest::newRow("tables in ohms") << 1000.0 << 2 << 8 << 0 << QStringLiteral("calibration readings");
        QTest::newRow("tables in mega-ohms") << 0.001 << 2 << 8 << 0 << QStringLiteral("calibration readings");
        QTest::newRow("upper limit far beyond +70") << 1.0 << 2 << 8 << 1000 << QStringLiteral("upper alarm limit");
        QTest::newRow("upper limit never set") << 1.0 << 2 << 8 << -1 << QString();
    }

    void tablesThatDoNotFitTheLogger() {
        QFETCH(double, scale);
        QFETCH(int, lowerDegrees);
        QFETCH(int, upperDegrees);
        QFETCH(int, upperCode);
        QFETCH(QString, unfit);
        const auto shipped = TestSupport::shippedTables();
        ResistanceTable sound;
        calibrateTable(46000, 46500, *shipped, sound);
        QVERIFY(sound.usable && sound.unfit.isEmpty());
        // The codes come from the unscaled table, as a logger would hold them. Taken from the
        // scaled table they would shift along with it and hide the mismatch.
        const std::uint16_t lower = degreesToLimitCode(lowerDegrees, sound);
        const std::uint16_t upper = upperCode > 0   ? std::uint16_t(upperCode)
                                    : upperCode < 0 ? std::uint16_t(0)
                                                    : degreesToLimitCode(upperDegrees, sound);
        ReferenceTables refs{scaled(shipped->low, scale), scaled(shipped->middle, scale), scaled(shipped->high, scale)};

        ResistanceTable calibrated;
        calibrateTable(46000, 46500, refs, calibrated);
        // Needs the calibrated table from the line before. When the calibration has already
        // failed, its reason must still be present after this check.
        checkLimitsFitTable(lower, upper, calibrated);

        QCOMPARE(calibrated.usable, unfit.isEmpty());
        QVERIFY2(calibrated.unfit.contains(unfit), qPrintable(calibrated.unfit));
        // contains() is true for an empty string, so the check above proves nothing for tables
        // that fit; here the reason must really be empty.
        QCOMPARE(calibrated.unfit.isEmpty(), unfit.isEmpty());
        if (unfit.isEmpty() && upperCode == 0) // written at the edge, read back at the edge
            QCOMPARE(limitCodeToDegrees(upper, calibrated), upperDegrees);
    }

    void calibrationWithEqualResistancesKeepsTheMiddleTable() {
        ReferenceTables refs;
        for (int j = 0; j < kTableRows; ++j)
            refs.middle.rows[j] = {-30.0 + 0.1 * j, 200.0 - 0.19 * j};
        refs.middle.refreshOrder();
        refs.high = refs.middle; // rHigh == rMid
        refs.low = refs.middle;  // rLow == rMid
        // Relative to the reference reading of 40000, 50000 means a higher resistance and 30000 a
        // lower one, so both blend directions meet a distance of zero. Dividing by it would spoil
        // the whole table.
        for (std::uint16_t sensor : {std::uint16_t(50000), std::uint16_t(30000)}) {
            ResistanceTable calibrated;
            calibrateTable(40000, sensor, refs, calibrated);
            for (int j = 0; j < kTableRows; ++j)
                QCOMPARE(calibrated.rows[j].tableResistance, refs.middle.rows[j].tableResistance);
        }
        // All-zero tables (no table files): a zero table, every lookup lands on row 0, no crash.
        ReferenceTables zeros;
        ResistanceTable calibrated;
        calibrateTable(40000, 41000, zeros, calibrated);
        QCOMPARE(calibrated.rows[500].tableResistance, 0.0);
        // The result is 0 and not -30, because row 0 keeps its stored temperature, which is zero
        // in an empty table.
        QCOMPARE(limitCodeToDegrees(200, calibrated), 0);
        // With zero resistance the formula gives 20889.6 / 5.1 = 4096, which the shift turns into
        // 1024.
        QCOMPARE(degreesToLimitCode(5.0, calibrated), std::uint16_t(4096 >> 2));
    }
};

QTEST_GUILESS_MAIN(TestResistanceTable)
#include "TestResistanceTable.moc"
