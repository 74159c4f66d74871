/*
 * Checks how the settings and product entries of a ParameterState turn into the logger's byte
 * image and back, and which edits the product list accepts. The settings tests encode fields into
 * a LoggerImage for ShowParameters to read, or run StoreParameters and decode the bytes it wrote.
 * Some then read the image into a second state, so that values left in the first cannot hide a
 * loss. The product tests fill the entry fields first, because Add and Update build the entry from
 * what those fields hold at the call. No ParameterState passes from one test to the next.
 */
#include "TestSupport.h"
#include "config/ParameterState.h"
#include "logdata/LogFileFixture.h"

#include <QtTest>

#include <algorithm>

namespace {

// A state with the entry fields filled: every text `length` characters (the batch number at most 16).
void fillEntry(ParameterState& s, int length, const QString& name = QString()) {
    // Each character takes two bytes in an entry. With length 20 an entry needs 18 + 4 * 40 + 32 =
    // 210 bytes: four texts of 40 bytes and a batch number cut to 16 characters. The capacity
    // tests below rest on this sum.
    const QString text(length, QLatin1Char('x'));
    s.productNumber = text;
    s.productName = name.isEmpty() ? text : name;
    s.specificationModel = text;
    s.shipmentNumber = text;
    s.batchNumber = ParameterState::cutToLimit(text, ParameterState::kBatchLimit);
}

// Gives the ids in list order, so one comparison shows both which ids are in use and where an
// added entry was placed.
std::vector<int> ids(const ParameterState& s) {
    std::vector<int> result;
    for (const ProductInfo& p : s.products.entries())
        result.push_back(p.productId);
    return result;
}

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which supply the rows
// for the slot of the same name. A failed QCOMPARE or QVERIFY leaves the slot at once, so later
// checks in it do not run.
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

    // The first three columns go into the image as raw field values, the last three are the list
    // positions expected for them.
    void comboSelections_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("startDelay");
        QTest::addColumn<int>("alarmCount");
        QTest::addColumn<int>("intervalIndex");
        QTest::addColumn<int>("startIndex");
        QTest::addColumn<int>("alarmIndex");
        // 45 s is between the steps 30 s (index 0) and 60 s (index 1), and the larger one is
        // selected.
        QTest::newRow("interval 45") << 45 << 0 << 0 << 1 << 0 << 0;
        // Five alarm counts of a 0 s interval make a delay of 0 s, hence alarm index 0 in spite of
        // the count.
        QTest::newRow("interval 0") << 0 << 300 << 5 << 0 << 1 << 0;
        // 1201 s is one second over the 1200 s of index 3 and so moves on to index 4. An interval
        // of 5000 s is beyond the last step and stays on it.
        QTest::newRow("interval 5000") << 5000 << 1201 << 1 << 4 << 4 << 4;
        // The image holds the alarm delay as a number of log intervals: 2 * 300 s = 600 s, which
        // is index 2.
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
        // A default table and a time of 0 are enough, since the limits and the date are not looked
        // at here.
        s.ShowParameters(image, ResistanceTable(), 0);
        QCOMPARE(s.logIntervalIndexSelected, intervalIndex);
        QCOMPARE(s.startDelayIndexSelected, startIndex);
        QCOMPARE(s.alarmDelayIndexSelected, alarmIndex);
        // The cycle text comes from the stored seconds and not from the selected step: 45 s gives
        // "4" by whole division, although the 60 s step is selected.
        QCOMPARE(s.logCycleText, QString::number(interval / 10));
        // Storing maps every index but 0 to 3 to the last value.
        QCOMPARE(ParameterState::logIntervalSecondsAt(-1), 1800);
        QCOMPARE(ParameterState::delaySecondsAt(3), 1200);
    }

    void showParameters() {
        TestSupport::setTimeZone("UTC");
        const auto tables = TestSupport::shippedTables();
        LoggerImage image;
        // The serial number is stored with its lowest byte first: BC 3A 12 00 reads as 0x00123ABC
        // and is shown with eight hex digits, leading zeros included.
        image.bytes[0x39CC] = 0xBC;
        image.bytes[0x39CD] = 0x3A;
        image.bytes[0x39CE] = 0x12;
        image.bytes[0x39CF] = 0x00;
        // Limits are stored as codes that depend on the resistance table, so the table used for
        // encoding must also be the one given to ShowParameters.
        encodeField(image, Field::upperLimitCode, degreesToLimitCode(8.0, tables->middle));
        encodeField(image, Field::lowerLimitCode, degreesToLimitCode(-5.0, tables->middle));
        encodeField(image, Field::ledFlashInterval, 9);
        encodeTextField(image, Field::transportNumber, QStringLiteral("TRK-1"));
        ParameterState s;
        // The last argument is the current time, here 2018-07-03 12:05:09 UTC. In a zone twelve
        // hours ahead it would already be July 4, hence the fixed zone above.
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
        // The LED interval is reset together with the texts, while the temperature limit checked
        // next keeps its value.
        QCOMPARE(s.ledFlashInterval, 0);
        QCOMPARE(s.upperLimit, 8.0); // numbers stay
    }

    void lockRule() {
        // One state goes through all the calls, so each result must follow from the arguments
        // alone: the setting, whether a logger is present, and its write-protect flag. The last
        // call repeats the second to show that the unlocked and locked answers in between leave
        // nothing behind.
        ParameterState s;
        QVERIFY(!s.ApplyWriteProtection(0, false, 1)); // setting off: always editable
        QVERIFY(s.ApplyWriteProtection(1, false, 0));  // no logger
        QVERIFY(!s.ApplyWriteProtection(1, true, 0));  // logger not write-protected
        QVERIFY(s.ApplyWriteProtection(2, true, 1));   // write-protected logger
        QVERIFY(s.ApplyWriteProtection(1, false, 0));  // removed again
    }

    void storedDelays_data() {
        QTest::addColumn<int>("intervalIndex");
        QTest::addColumn<int>("startIndex");
        QTest::addColumn<int>("alarmIndex");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("startDelay");
        QTest::addColumn<int>("alarmCount");
        // The alarm count is the delay divided by the interval in whole numbers: 300 / 1800 = 0,
        // so a delay shorter than one interval is lost.
        QTest::newRow("5min alarm at 1800 s") << 4 << 0 << 1 << 1800 << 0 << 0;
        // 1800 s at 30 s per reading makes 60 counts, the largest count in these rows.
        QTest::newRow("30min alarm at 30 s") << 0 << 3 << 4 << 30 << 1200 << 60;
        QTest::newRow("10min alarm at 1min") << 1 << 2 << 2 << 60 << 600 << 10;
        // An index of -1 is stored as the last step for all three lists: 1800 s, 1800 s, and 1800
        // / 1800 = 1 count.
        QTest::newRow("no selection") << -1 << -1 << -1 << 1800 << 1800 << 1;
    }

    void storedDelays() {
        QFETCH(int, intervalIndex);
        QFETCH(int, startIndex);
        QFETCH(int, alarmIndex);
        QFETCH(int, interval);
        QFETCH(int, startDelay);
        QFETCH(int, alarmCount);
        ParameterState s;
        s.logIntervalIndexSelected = intervalIndex;
        s.startDelayIndexSelected = startIndex;
        s.alarmDelayIndexSelected = alarmIndex;
        LoggerImage image;
        s.StoreParameters(image, ResistanceTable(), 1);
        QCOMPARE(decodeField(image, Field::logIntervalSeconds), std::uint32_t(interval));
        QCOMPARE(decodeField(image, Field::startDelaySeconds), std::uint32_t(startDelay));
        QCOMPARE(decodeField(image, Field::alarmDelayCount), std::uint32_t(alarmCount));
        // Storing also updates the count in the state itself, so state and image agree after a
        // write.
        QCOMPARE(s.alarmDelayCount, alarmCount);
        // Read back, the alarm delay shows what the logger will do ("5min" at 1800 s becomes "0min").
        ParameterState back;
        back.ShowParameters(image, ResistanceTable(), 1);
        // The expected index is worked out from count times interval. The first row gives 0 * 1800
        // = 0 s and so index 0, although index 1 was selected.
        QCOMPARE(back.alarmDelayIndexSelected, ParameterState::delayIndex(alarmCount * interval));
    }

    void storeParametersFillsTheSettingsAreaOnly() {
        TestSupport::setTimeZone("UTC");
        const auto tables = TestSupport::shippedTables();
        ResistanceTable calibrated;
        // The same pair of codes goes into the log below, so the table fits the calibration values
        // held in the image.
        calibrateTable(40000, 41000, *tables, calibrated);
        TestLog log;
        log.serialNumber = 0x00123ABC;
        log.standardSampleValue = 40000;
        log.sensorSampleValue = 41000;
        log.startOffsetSeconds = 1800;
        log.samples = 500;
        log.deliveryCompany = QStringLiteral("Old Co");
        LoggerImage image = makeTestImage(log);
        encodeField(image, Field::writeProtectFlag, 1);
        // A value the test never sets on the state itself. It must come in through ShowParameters
        // and go out again through StoreParameters.
        encodeField(image, Field::ledFlashInterval, 12);
        // Taken after the last direct change to the image, so that any later difference comes from
        // StoreParameters.
        const LoggerImage before = image;

        ParameterState s;
        s.ShowParameters(image, calibrated, 0);
        s.upperLimit = 8;
        s.lowerLimit = -5;
        s.transportCompany = QStringLiteral("Kessler");
        s.transportNumber = QStringLiteral("TRK-1234567890A"); // 15 characters
        // Four characters outside Latin-1 show that the text fields keep full UTF-16 units.
        s.deliveryCompany = QStringLiteral(u"北方制药");
        s.receivingCompany = QString(20, QLatin1Char('R'));
        // At 22:13 UTC a zone two hours ahead would already show November 15, so the date text
        // below depends on the zone set at the start.
        s.deliveryDatePicker = 1700000000; // 2023-11-14 22:13:20 UTC
        s.StoreParameters(image, calibrated, 0x1'2345'6789LL);

        QCOMPARE(decodeField(image, Field::programmingTime), 0x23456789u); // low 32 bits of the PC time
        QCOMPARE(s.programmingTime, 0x23456789);
        QCOMPARE(decodeField(image, Field::ledFlashInterval), 12u);
        QCOMPARE(decodeField(image, Field::deliveryDate), 1700000000u);
        QCOMPARE(s.deliveryDateText, QStringLiteral("2023-11-14"));
        // The transport number keeps its first 10 characters, while the receiving company below
        // keeps all 20 of its own.
        QCOMPARE(decodeTextField(image, Field::transportNumber), QStringLiteral("TRK-123456"));
        QCOMPARE(decodeTextField(image, Field::deliveryCompany), QStringLiteral(u"北方制药"));
        QCOMPARE(decodeTextField(image, Field::receivingCompany), QString(20, QLatin1Char('R')));
        QCOMPARE(decodeTextField(image, Field::transportCompany), QStringLiteral("Kessler"));
        // The status block, the readings and the product block are the logger's and stay.
        QVERIFY(std::equal(before.data(), before.data() + ImageLayout::kSettingsArea, image.data()));
        // Together the two comparisons cover everything before the settings area and everything
        // from the product block to the end. Only the bytes between them may change.
        QVERIFY(std::equal(before.data() + ImageLayout::kProductBlock, before.data() + kImageSize,
                           image.data() + ImageLayout::kProductBlock));

        // The limits went through codes and back, so a fresh state must get exactly 8 and -5 from
        // the image with the same table.
        ParameterState back;
        back.ShowParameters(image, calibrated, 0);
        QCOMPARE(back.upperLimit, 8.0);
        QCOMPARE(back.lowerLimit, -5.0);
        QCOMPARE(back.serialNumberText, QStringLiteral("00123ABC"));
        QCOMPARE(back.ledFlashInterval, 12);
        QCOMPARE(back.transportNumber, QStringLiteral("TRK-123456"));
    }

    void everyWholeLimitSurvivesAWrite() {
        const auto tables = TestSupport::shippedTables();
        ResistanceTable calibrated;
        calibrateTable(40000, 36000, *tables, calibrated);
        // The lower limit runs the other way, from 70 down to -30, so both fields meet each of the
        // 101 whole degrees. Below 20 the upper limit is under the lower one, and the pair is
        // stored all the same.
        for (int degrees = -30; degrees <= 70; ++degrees) {
            ParameterState s;
            s.upperLimit = degrees;
            s.lowerLimit = 40 - degrees;
            LoggerImage image;
            s.StoreParameters(image, calibrated, 1);
            // ShowLimits overwrites the limits in the same state, so the check compares with the
            // loop value and not with what the state held before.
            s.ShowLimits(image, calibrated);
            QVERIFY2(s.upperLimit == degrees && s.lowerLimit == 40 - degrees, qPrintable(QString::number(degrees)));
        }
    }

    void writeChecksInOrder() {
        ParameterState s;
        QCOMPARE(s.writeCheckMessage(), QStringLiteral("Please Add Product Information"));
        // A default entry is enough: the first check asks only that the list is not empty.
        s.products.entries().push_back(ProductInfo());
        QCOMPARE(s.writeCheckMessage(), QStringLiteral("Please input Delivery Company"));
        s.deliveryCompany = QStringLiteral(" ");
        QCOMPARE(s.writeCheckMessage(), QStringLiteral("Please input Receiving Company"));
        s.receivingCompany = QStringLiteral(" "); // blanks pass
        QCOMPARE(s.writeCheckMessage(), QString());
    }

    void addRules() {
        ParameterState s;
        // A new state has no product name, and the Add is refused before anything enters the list.
        QCOMPARE(s.AddProduct(), ParameterState::ProductEdit::NameMissing);
        // Six entries of 210 bytes fill 1260 bytes; a seventh does not fit the 1374.
        fillEntry(s, 20);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(s.AddProduct(), ParameterState::ProductEdit::Added);
        QCOMPARE(s.products.productBytesUsed(), 1260);
        // A seventh entry would make 1260 + 210 = 1470 bytes. The refused Add must leave both the
        // byte count and the list as they were.
        QCOMPARE(s.AddProduct(), ParameterState::ProductEdit::AddOverCapacity);
        QCOMPARE(s.products.productBytesUsed(), 1260);
        QCOMPARE(int(s.products.entries().size()), 6);

        // Ten small entries: the eleventh is refused for the count although it would fit.
        ParameterState small;
        fillEntry(small, 1);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(small.AddProduct(), ParameterState::ProductEdit::Added);
        // Ten entries of 28 bytes use 280, and an eleventh would make 308, far below the capacity.
        // Only the limit of ten entries can refuse it.
        QCOMPARE(small.AddProduct(), ParameterState::ProductEdit::ListFull);
        QCOMPARE(small.products.productBytesUsed(), 10 * (18 + 5 * 2));

        // Deleting entry 2 of 1, 2, 3 frees its id; the next Add takes it and goes to the end.
        ParameterState three;
        fillEntry(three, 3);
        for (int i = 0; i < 3; ++i)
            three.AddProduct();
        three.DeleteProduct(2);
        QCOMPARE(three.products.productBytesUsed(), 2 * (18 + 5 * 6));
        three.DeleteProduct(0); // nothing checked: nothing happens
        QCOMPARE(three.AddProduct(), ParameterState::ProductEdit::Added);
        // The new entry has id 2 but stands last, so an id says nothing about a position in the
        // list.
        QCOMPARE(ids(three), (std::vector<int>{1, 3, 2}));
    }

    void entryFieldsMakeTheEntry() {
        ParameterState s;
        // 25 characters are more than an entry keeps, so the checks below show where
        // BuildProductEntry cuts.
        fillEntry(s, 25, QStringLiteral("Insulin"));
        s.unit = QStringLiteral("boxes");
        s.quantityText = QStringLiteral("70000");
        s.quantity = ParameterState::parseQuantity(s.quantityText);
        s.validityDatePicker = 1893456000;
        const ProductInfo p = s.BuildProductEntry(4);
        QCOMPARE(p.productId, 4);
        QCOMPARE(p.productName, QStringLiteral("Insulin"));
        // The length members count bytes, not characters: 7 characters give 14, the 20 kept of the
        // product number give 40, and the 16 of the batch number give 32.
        QCOMPARE(p.productNameLength, 14);
        QCOMPARE(p.number.size(), 20);
        QCOMPARE(p.numberLength, 40);
        QCOMPARE(p.batchNumberLength, 32);
        QCOMPARE(p.unit, QStringLiteral("bo")); // what an entry keeps
        QCOMPARE(p.quantity, 70000);
        QCOMPARE(p.validUntil, 1893456000u);

        s.products.entries().push_back(p);
        ParameterState other;
        // An id that is not in the list gives false. After the copy below the entry is found by
        // its id 4, although it stands at position 0.
        QVERIFY(!other.FillProductFields(4));
        other.products = s.products;
        QVERIFY(other.FillProductFields(4));
        QCOMPARE(other.productName, QStringLiteral("Insulin"));
        QCOMPARE(other.quantityText, QStringLiteral("70000"));
        QCOMPARE(other.unit, QStringLiteral("bo"));
        QCOMPARE(other.validityDatePicker, 1893456000);
    }

    void updateRules() {
        ParameterState s;
        fillEntry(s, 2);
        s.AddProduct();
        s.AddProduct();
        QCOMPARE(s.UpdateProduct(0), ParameterState::ProductEdit::NothingChecked);
        // Longer texts raise the used bytes, so that the next Add sees the new total.
        fillEntry(s, 20);
        s.productName.clear(); // Update, unlike Add, takes an empty name
        QCOMPARE(s.UpdateProduct(1), ParameterState::ProductEdit::Updated);
        // The first entry now has no name and takes 18 + 3 * 40 + 32 = 170 bytes, the second still
        // 38, together 208.
        QCOMPARE(s.products.productBytesUsed(), (18 + 3 * 40 + 32) + (18 + 5 * 4));
        QCOMPARE(s.products.entries()[0].productName, QString());
        QCOMPARE(ids(s), (std::vector<int>{1, 2}));
        // Before the Update six 210-byte entries fitted beside the two; now the sixth is refused.
        fillEntry(s, 20);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(s.AddProduct(), ParameterState::ProductEdit::Added);
        // 208 + 5 * 210 = 1258 bytes are used and a sixth would need 1468 of the 1374. With seven
        // entries in the list, the limit of ten is not what refuses it.
        QCOMPARE(s.AddProduct(), ParameterState::ProductEdit::AddOverCapacity);
        // An Update that would overrun changes nothing.
        const int used = s.products.productBytesUsed();
        // Growing entry 2 from 38 to 210 bytes would make 1258 - 38 + 210 = 1430. An Update is
        // measured by the total after the exchange.
        QCOMPARE(s.UpdateProduct(2), ParameterState::ProductEdit::UpdateOverCapacity);
        QCOMPARE(s.products.productBytesUsed(), used);
        QCOMPARE(s.products.entries()[1].number.size(), 2);
    }

    void quantityAndTextLimits_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("quantity");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("digits") << QStringLiteral("70000") << 70000;
        QTest::newRow("stops at a non-digit") << QStringLiteral("12a3") << 12;
        // A number beyond the int range stops at the largest int and does not wrap round.
        QTest::newRow("too large") << QStringLiteral("99999999999") << 2147483647;
    }

    void quantityAndTextLimits() {
        QFETCH(QString, text);
        QFETCH(int, quantity);
        QCOMPARE(ParameterState::parseQuantity(text), quantity);
        QCOMPARE(ParameterState::cutToLimit(QStringLiteral("abcdef"), 4), QStringLiteral("abcd"));
        // A character outside the BMP is never cut in half.
        QCOMPARE(ParameterState::cutToLimit(QStringLiteral(u"ab😀c"), 3), QStringLiteral("ab"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestParameterState)
#include "TestParameterState.moc"
