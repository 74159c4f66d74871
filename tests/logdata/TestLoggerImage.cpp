/*
 * Checks how logger settings, the serial number, text fields and transport data are laid out in a
 * LoggerImage, and how sample times follow from the settings. The layout tests encode into a fresh
 * image or set its bytes by hand, then compare raw bytes at fixed offsets, decoded values or both.
 * The byte checks matter because an offset that is wrong in the same way in encoder and decoder
 * would survive a plain round trip. The time tests need no image and work on a LoggerParameters
 * filled from a data row. Each test builds its own objects, so none depends on another having run.
 */
#include "TestSupport.h"
#include "logdata/LoggerImage.h"

#include <QtTest>

class TestLoggerImage : public QObject {
    Q_OBJECT

private slots:
    // Within each multi-byte value the bytes differ from one another, so a swapped byte order or a
    // shifted offset gives a wrong byte instead of matching by luck.
    void parametersRoundTripAtTheirOffsets() {
        LoggerParameters p;
        p.writeProtectFlag = 1;
        p.startOffsetSeconds = 0x01020304;
        p.standardSampleValue = 0xA1B2;
        p.sensorSampleValue = 0xC3D4;
        p.serialNumber = 0x0012ABCD;
        p.logIntervalSeconds = 1800;
        p.startDelaySeconds = 1200;
        p.lowerLimitCode = 0x0123;
        p.upperLimitCode = 0x0321;
        p.alarmDelayCount = 7;
        p.ledFlashInterval = 9;
        p.programmingTime = 0xFEDCBA98;
        LoggerImage image;
        encodeLoggerParameters(p, image);

        QCOMPARE(image.bytes[0x39C0], 1);
        // Values are stored low byte first: 0x01020304 puts 0x04 at 0x39C4 and 0x01 at 0x39C7.
        QCOMPARE(image.bytes[0x39C4], 0x04);
        QCOMPARE(image.bytes[0x39C7], 0x01);
        QCOMPARE(image.bytes[0x39C8], 0xB2);
        QCOMPARE(image.bytes[0x3A00], 0x08); // 1800 = 0x0708
        QCOMPARE(image.bytes[0x3A01], 0x07);
        QCOMPARE(image.bytes[0x3A08], 7);
        QCOMPARE(image.bytes[0x3A09], 9);
        QCOMPARE(image.bytes[0x3A0A], 0x98);
        QCOMPARE(image.bytes[0x3A0D], 0xFE);
        // Bytes the codec does not own stay untouched.
        QCOMPARE(image.bytes[0x39C1], 0);
        // 0x39C1 follows the one-byte flag and 0x3A0E follows the four bytes of programmingTime,
        // so a write that is too wide would show here.
        QCOMPARE(image.bytes[0x3A0E], 0);

        // The way back also covers fields whose bytes are not compared above, such as the sensor
        // sample and the two limit codes.
        const LoggerParameters back = decodeLoggerParameters(image);
        QCOMPARE(back.writeProtectFlag, p.writeProtectFlag);
        QCOMPARE(back.startOffsetSeconds, p.startOffsetSeconds);
        QCOMPARE(back.standardSampleValue, p.standardSampleValue);
        QCOMPARE(back.sensorSampleValue, p.sensorSampleValue);
        QCOMPARE(back.serialNumber, p.serialNumber);
        QCOMPARE(back.logIntervalSeconds, p.logIntervalSeconds);
        QCOMPARE(back.startDelaySeconds, p.startDelaySeconds);
        QCOMPARE(back.lowerLimitCode, p.lowerLimitCode);
        QCOMPARE(back.upperLimitCode, p.upperLimitCode);
        QCOMPARE(back.alarmDelayCount, p.alarmDelayCount);
        QCOMPARE(back.ledFlashInterval, p.ledFlashInterval);
        QCOMPARE(back.programmingTime, p.programmingTime);
    }

    void serialTextPutsTheHighHalfFirst() {
        LoggerImage image;
        // Read low byte first, CD AB 12 00 gives 0x0012ABCD; the text must keep the leading zeros
        // so that it has eight digits.
        image.bytes[0x39CC] = 0xCD;
        image.bytes[0x39CD] = 0xAB;
        image.bytes[0x39CE] = 0x12;
        image.bytes[0x39CF] = 0x00;
        QCOMPARE(serialNumberText(decodeLoggerParameters(image).serialNumber), QStringLiteral("0012ABCD"));
        QCOMPARE(serialNumberText(0xFFFFFFFF), QStringLiteral("FFFFFFFF"));
        QCOMPARE(serialNumberText(0), QStringLiteral("00000000"));
    }

    // QtTest runs textFields() once per row added here. QFETCH finds a column by its name, so the
    // names must match on both sides.
    void textFields_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("short") << QStringLiteral("Kessler") << QStringLiteral("Kessler");
        // 20 UTF-16 units of two bytes each take exactly the 40 bytes of the field.
        QTest::newRow("fills the field") << QStringLiteral("ABCDEFGHIJKLMNOPQRST")
                                         << QStringLiteral("ABCDEFGHIJKLMNOPQRST");
        QTest::newRow("cut to the field")
            << QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVW") << QStringLiteral("ABCDEFGHIJKLMNOPQRST");
        QTest::newRow("chinese") << QStringLiteral(u"上海医药物流") << QStringLiteral(u"上海医药物流");
        // 19 units then a pair that would be cut in half: the pair is dropped whole.
        QTest::newRow("surrogate pair at the edge")
            << QStringLiteral(u"ABCDEFGHIJKLMNOPQRS\U0001F600") << QStringLiteral("ABCDEFGHIJKLMNOPQRS");
        QTest::newRow("empty") << QString() << QString();
    }

    void textFields() {
        QFETCH(QString, written);
        QFETCH(QString, readBack);
        LoggerImage image;
        image.bytes.fill(0xEE); // stale bytes must be overwritten by the padding
        encodeTextField(image, Field::deliveryCompany, written);
        // After a 20-character text the next byte is 0xEE, not zero, so the decoder has to stop at
        // the field length.
        QCOMPARE(decodeTextField(image, Field::deliveryCompany), readBack);
        QCOMPARE(image.bytes[Field::deliveryCompany.offset + 40], 0xEE); // the next field is untouched
        // Padding starts after the text that was kept: the surrogate row keeps 19 units, so bytes
        // 38 and 39 must be zero. For a full field the loop does not run.
        for (int i = 2 * readBack.size(); i < 40; ++i)
            QCOMPARE(image.bytes[Field::deliveryCompany.offset + i], 0);
    }

    void fullTextFieldsHaveNoTerminator() {
        TransportInfo t;
        t.deliveryDate = 1530626709;
        t.deliveryCompany = QString(20, QLatin1Char('D'));
        t.receivingCompany = QString(20, QLatin1Char('R'));
        t.transportCompany = QString(20, QLatin1Char('T'));
        t.transportNumber = QStringLiteral("0123456789");
        LoggerImage image;
        encodeTransportInfo(t, image);
        // transportNumber ends right where the product block begins.
        image.bytes[ImageLayout::kProductBlock] = 0x41;
        const TransportInfo back = decodeTransportInfo(image);
        QCOMPARE(back.deliveryDate, t.deliveryDate);
        QCOMPARE(back.deliveryCompany, t.deliveryCompany);
        QCOMPARE(back.receivingCompany, t.receivingCompany);
        QCOMPARE(back.transportCompany, t.transportCompany);
        QCOMPARE(back.transportNumber, t.transportNumber);
    }

    void times_data() {
        QTest::addColumn<quint32>("programmingTime");
        QTest::addColumn<quint32>("startOffset");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("stop");
        // The start is programming time plus offset, 1530619509 + 600 = 1530620109. The stop lies
        // one interval after the last sample, hence 100 * 300 and not 99 * 300.
        QTest::newRow("2018") << 1530619509u << 600u << 300 << 100 << qint64(1530620109)
                              << qint64(1530620109 + 100 * 300);
        QTest::newRow("empty log") << 1530619509u << 0u << 60 << 0 << qint64(1530619509) << qint64(1530619509);
        // Past 2038-01-19 the 32-bit sums go on counting instead of jumping back to 1901.
        QTest::newRow("across 2038") << 2147483000u << 600u << 1800 << 8772 << qint64(2147483600)
                                     << qint64(2147483600) + 8772 * 1800;
        // 4000000000 fits an unsigned 32-bit number but not a signed one, so passing through a
        // signed type would turn this time negative.
        QTest::newRow("late u32") << 4000000000u << 100u << 30 << 10 << qint64(4000000100) << qint64(4000000400);
    }

    void times() {
        QFETCH(quint32, programmingTime);
        QFETCH(quint32, startOffset);
        QFETCH(int, interval);
        QFETCH(int, count);
        QFETCH(qint64, start);
        QFETCH(qint64, stop);
        LoggerParameters p;
        p.programmingTime = programmingTime;
        p.startOffsetSeconds = startOffset;
        p.logIntervalSeconds = static_cast<std::uint16_t>(interval);
        QCOMPARE(startTime(p), start);
        QCOMPARE(sampleTime(p, 0), start);
        QCOMPARE(stopTime(p, count), stop);
        // An empty log has no last sample to compare; its stop time equals its start time.
        if (count > 0)
            QCOMPARE(sampleTime(p, count - 1), stop - interval);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestLoggerImage)
#include "TestLoggerImage.moc"
