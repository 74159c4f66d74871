#include "TestSupport.h"
#include "logdata/ResistanceTable.h"
#include "logdata/SampleCodes.h"
#include "logdata/TemperatureSample.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

namespace {

// Reference unpacking: the page as one little-endian bit stream, code k at bits 10k..10k+9.
std::uint16_t bitStreamCode(const std::uint8_t* page, int k) {
    std::uint16_t code = 0;
    for (int bit = 0; bit < 10; ++bit) {
        const int at = 10 * k + bit;
        if (page[at / 8] & (1 << (at % 8)))
            code = static_cast<std::uint16_t>(code | (1 << bit));
    }
    return code;
}

} // namespace

class TestSampleCodes : public QObject {
    Q_OBJECT

private slots:
    void unpackKnownPages() {
        std::uint8_t page[64] = {0x01, 0x08, 0x30, 0x00, 0x01};
        const PageCodes codes = unpackSamplePage(page);
        QCOMPARE(codes[0], 1);
        QCOMPARE(codes[1], 2);
        QCOMPARE(codes[2], 3);
        QCOMPARE(codes[3], 4);
        for (int k = 4; k < 51; ++k)
            QCOMPARE(codes[k], 0);

        LoggerImage image;
        std::copy(page, page + 64, image.data() + ImageLayout::kSampleAreaStart);
        QCOMPARE(countSamples(image), 4);

        std::uint8_t ones[64];
        std::fill(ones, ones + 64, 0xFF);
        for (std::uint16_t c : unpackSamplePage(ones))
            QCOMPARE(c, 1023);
    }

    void unpackAgreesWithTheBitStream() {
        QRandomGenerator rng(7);
        for (int round = 0; round < 200; ++round) {
            std::uint8_t page[64];
            for (auto& b : page)
                b = static_cast<std::uint8_t>(rng.bounded(256));
            const PageCodes codes = unpackSamplePage(page);
            for (int k = 0; k < 51; ++k)
                QCOMPARE(codes[k], bitStreamCode(page, k));
            std::uint8_t packed[64];
            packSamplePage(codes.data(), packed);
            QCOMPARE(unpackSamplePage(packed), codes);
        }
    }

    void fullLog() {
        CodeBuffer codes{};
        for (int i = 0; i < ImageLayout::kMaxSamples; ++i)
            codes[i] = static_cast<std::uint16_t>(1 + i % 1023);
        LoggerImage image;
        packSampleArea(codes, image);
        // Whatever lies after the sample area does not leak into the codes.
        std::fill(image.bytes.begin() + ImageLayout::kSampleAreaEnd, image.bytes.end(), 0xFF);

        CodeBuffer unpacked;
        unpacked.fill(0xABCD);
        unpackSampleArea(image, unpacked);
        QCOMPARE(unpacked, codes);
        QCOMPARE(countSamples(image), 8772);

        const auto tables = TestSupport::shippedTables();
        std::vector<TemperatureSample> samples(3);
        buildSampleList(unpacked, 2.0, 8.0, tables->middle, samples);
        QCOMPARE(int(samples.size()), 8772);
        QCOMPARE(samples.front().index, 0);
        QCOMPARE(samples.back().index, 8771);
        for (int i = 0; i < int(samples.size()); ++i) {
            const TemperatureSample& s = samples[i];
            // Every code repeats: each reading is still its own code's conversion, at its own index.
            QCOMPARE(s.index, i);
            const double expected = lookupTemperature(tables->middle, codeToResistance(codes[i])).temperature;
            QCOMPARE(s.temperature, expected);
            QCOMPARE(s.alarmState, ClassifyAlarmState(expected, 2.0, 8.0));
            QVERIFY(s.temperature >= -30.0 - 1e-9 && s.temperature <= 70.0 + 1e-9);
            const double tenths = (s.temperature + 30.0) * 10.0;
            QVERIFY2(std::fabs(tenths - std::round(tenths)) < 1e-6, qPrintable(QString::number(s.temperature)));
        }
    }

    void emptyLog() {
        LoggerImage image;
        QCOMPARE(countSamples(image), 0);
        CodeBuffer codes;
        unpackSampleArea(image, codes);
        std::vector<TemperatureSample> samples;
        const auto tables = TestSupport::shippedTables();
        buildSampleList(codes, 2.0, 8.0, tables->middle, samples);
        QVERIFY(samples.empty());
    }

    void alarmStateAtTheLimits_data() {
        QTest::addColumn<double>("temperature");
        QTest::addColumn<int>("state");
        QTest::newRow("equal to upper") << 8.0 << 0;
        QTest::newRow("equal to lower") << 2.0 << 0;
        QTest::newRow("0.1 above upper") << 8.1 << 1;
        QTest::newRow("0.1 below lower") << 1.9 << -1;
        QTest::newRow("inside") << 5.0 << 0;
    }

    void alarmStateAtTheLimits() {
        QFETCH(double, temperature);
        QFETCH(int, state);
        QCOMPARE(ClassifyAlarmState(temperature, 2.0, 8.0), state);
        // Crossed limits: the upper one is tested first.
        QCOMPARE(ClassifyAlarmState(5.0, 8.0, 2.0), 1);
    }

    // Readings beyond the table are shown at its edge but count beyond the limit on that side, also
    // when the limit is the edge itself: a logger at +85 degrees never passes an upper limit of 70.
    void readingsBeyondTheTableAreBeyondTheLimits() {
        const auto tables = TestSupport::shippedTables();
        const ResistanceTable& t = tables->middle;
        // Codes rise as the temperature does: the hottest code within the table, and one far beyond.
        std::uint16_t edge = 1023;
        while (codeBeyondTable(edge, t) != 0)
            --edge;
        CodeBuffer codes{};
        codes[0] = 1;                                     // far colder than -30
        codes[1] = edge;                                  // at +70, within
        codes[2] = static_cast<std::uint16_t>(edge + 40); // far hotter than +70
        std::vector<TemperatureSample> samples;
        buildSampleList(codes, -30.0, 70.0, t, samples);
        QCOMPARE(int(samples.size()), 3);
        QCOMPARE(samples[0].temperature, t.rows[0].tableTemperature); // shown at the edge
        QCOMPARE(samples[0].alarmState, -1);
        QCOMPARE(samples[1].alarmState, 0);
        QCOMPARE(samples[2].temperature, 70.0);
        QCOMPARE(samples[2].alarmState, 1);
    }
};

QTEST_GUILESS_MAIN(TestSampleCodes)
#include "TestSampleCodes.moc"
