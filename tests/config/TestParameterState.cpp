#include "TestSupport.h"
#include "config/ParameterState.h"

#include <QtTest>

class TestParameterState : public QObject {
    Q_OBJECT

private slots:
    void initialValues() {
        const ParameterState s;
        QCOMPARE(s.startDelayIndexSelected, 2);  // "10min"
        QCOMPARE(s.alarmDelayIndexSelected, 4);  // "30min"
        QCOMPARE(s.logIntervalIndexSelected, 0); // "30sec"
        QCOMPARE(s.logCycleText, QStringLiteral("3"));
        QCOMPARE(s.upperLimit, 30.0);
        QCOMPARE(s.lowerLimit, 0.0);
        QCOMPARE(s.shutdownModeText, QStringLiteral("Manual"));
    }

    void comboSelections_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("startDelay");
        QTest::addColumn<int>("alarmCount");
        QTest::addColumn<int>("intervalIndex");
        QTest::addColumn<int>("startIndex");
        QTest::addColumn<int>("alarmIndex");
        QTest::newRow("interval 45") << 45 << 0 << 0 << 1 << 0 << 0;
        QTest::newRow("interval 0") << 0 << 300 << 5 << 0 << 1 << 0;
        QTest::newRow("interval 5000") << 5000 << 1201 << 1 << 4 << 4 << 4;
        QTest::newRow("alarm 2 x 300") << 300 << 600 << 2 << 2 << 2 << 2;
        QTest::newRow("alarm 1 x 1800") << 1800 << 1200 << 1 << 4 << 3 << 4;
    }

    void comboSelections() {
        QFETCH(int, interval);
        QFETCH(int, startDelay);
        QFETCH(int, alarmCount);
        QFETCH(int, intervalIndex);
        QFETCH(int, startIndex);
        QFETCH(int, alarmIndex);
        LoggerImage image;
        encodeField(image, Field::logIntervalSeconds, static_cast<std::uint32_t>(interval));
        encodeField(image, Field::startDelaySeconds, static_cast<std::uint32_t>(startDelay));
        encodeField(image, Field::alarmDelayCount, static_cast<std::uint32_t>(alarmCount));
        ParameterState s;
        s.ShowParameters(image, ResistanceTable(), 0);
        QCOMPARE(s.logIntervalIndexSelected, intervalIndex);
        QCOMPARE(s.startDelayIndexSelected, startIndex);
        QCOMPARE(s.alarmDelayIndexSelected, alarmIndex);
        QCOMPARE(s.logCycleText, QString::number(interval / 10));
        // Storing maps every index but 0 to 3 to the last value.
        QCOMPARE(ParameterState::logIntervalSecondsAt(-1), 1800);
        QCOMPARE(ParameterState::delaySecondsAt(3), 1200);
    }

    void showParameters() {
        TestSupport::setTimeZone("UTC");
        const auto tables = TestSupport::shippedTables();
        LoggerImage image;
        image.bytes[0x39CC] = 0xBC;
        image.bytes[0x39CD] = 0x3A;
        image.bytes[0x39CE] = 0x12;
        image.bytes[0x39CF] = 0x00;
        encodeField(image, Field::upperLimitCode, degreesToLimitCode(8.0, tables->middle));
        encodeField(image, Field::lowerLimitCode, degreesToLimitCode(-5.0, tables->middle));
        encodeField(image, Field::ledFlashInterval, 9);
        encodeTextField(image, Field::transportNumber, QStringLiteral("TRK-1"));
        ParameterState s;
        s.ShowParameters(image, tables->middle, 1530619509);
        QCOMPARE(s.serialNumberText, QStringLiteral("00123ABC"));
        QCOMPARE(s.upperLimit, 8.0);
        QCOMPARE(s.lowerLimit, -5.0);
        QCOMPARE(s.ledFlashInterval, 9);
        QCOMPARE(s.transportNumber, QStringLiteral("TRK-1"));
        // No delivery date in the block: today's date.
        QCOMPARE(s.deliveryDateText, QStringLiteral("2018-07-03"));

        s.ClearPageFields();
        QVERIFY(s.serialNumberText.isEmpty());
        QVERIFY(s.transportNumber.isEmpty());
        QCOMPARE(s.ledFlashInterval, 0);
        QCOMPARE(s.upperLimit, 8.0); // numbers stay
    }

    void lockRule() {
        ParameterState s;
        QVERIFY(!s.ApplyWriteProtection(0, false, 1)); // setting off: always editable
        QVERIFY(s.ApplyWriteProtection(1, false, 0));  // no logger
        QVERIFY(!s.ApplyWriteProtection(1, true, 0));  // logger not write-protected
        QVERIFY(s.ApplyWriteProtection(2, true, 1));   // write-protected logger
        QVERIFY(s.ApplyWriteProtection(1, false, 0));  // removed again
    }
};

QTEST_GUILESS_MAIN(TestParameterState)
#include "TestParameterState.moc"
