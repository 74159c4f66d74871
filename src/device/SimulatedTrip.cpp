/*
 * Builds the memory image of a logger that has finished a trip. One generator, seeded from the
 * options, supplies every random draw, so adding, removing or moving a draw changes what follows
 * for a given seed. The calibration readings come first, because the table made from them turns
 * both the limits and the trip's temperatures into codes. Parameters, samples, transport data and
 * products are then written one after the other into the same image.
 */
#include "device/SimulatedTrip.h"

#include "logdata/ProductList.h"
#include "logdata/SampleCodes.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <random>

// Tries codes 1 to 1023 in turn and keeps the nearest, so it does not rely on the temperature
// rising or falling steadily with the code. Code 0 is never returned. On a tie the lower code
// stays, since only a strictly smaller distance replaces it; a NaN temperature never compares
// smaller and gives 1.
std::uint16_t codeForTemperature(double celsius, const ResistanceTable& calibrated) {
    std::uint16_t best = 1;
    double bestDistance = 1e300;
    for (std::uint16_t code = 1; code < 1024; ++code) {
        const double t = lookupTemperature(calibrated, codeToResistance(code)).temperature;
        const double distance = std::fabs(t - celsius);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = code;
        }
    }
    return best;
}

namespace {

ProductInfo product(std::uint8_t id, const QString& number, const QString& name, const QString& model,
                    const QString& batch, const QString& shipment, const QString& unit, int quantity,
                    std::uint32_t validUntil) {
    ProductInfo p;
    p.productId = id;
    p.unit = unit;
    p.quantity = quantity;
    p.validUntil = validUntil;
    p.number = number;
    // Lengths count bytes, two per UTF-16 unit: "P-1001" gives 12. They are held in eight bits, so
    // a text may have at most 127 units (254 bytes); 128 would wrap to 0.
    p.numberLength = static_cast<std::uint8_t>(2 * number.size());
    p.productName = name;
    p.productNameLength = static_cast<std::uint8_t>(2 * name.size());
    p.specificationModel = model;
    p.specificationModelLength = static_cast<std::uint8_t>(2 * model.size());
    p.shipmentNumber = shipment;
    p.shipmentNumberLength = static_cast<std::uint8_t>(2 * shipment.size());
    p.batchNumber = batch;
    p.batchNumberLength = static_cast<std::uint8_t>(2 * batch.size());
    return p;
}

} // namespace

LoggerImage makeSimulatedTrip(const TripOptions& options, const ReferenceTables& refs) {
    std::mt19937 rng(options.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.08);

    LoggerImage image;
    LoggerParameters p;
    p.writeProtectFlag = options.writeProtect ? 1 : 0;
    // The 32-bit product wraps and its remainder is at most 0x7FFFFD, so derived numbers run from
    // 0x800001 to 0xFFFFFE. Seed 1 gives 12024874.
    p.serialNumber =
        options.serialNumber != 0 ? options.serialNumber : 0x00800001u + (options.seed * 2654435761u) % 0x7FFFFEu;
    // Calibration readings near the divider value at 20 degC: the reference and this sensor a little apart.
    const double r20 = refs.middle.rows[500].tableResistance > 0 ? refs.middle.rows[500].tableResistance : 12.5;
    const double v20 = 65536.0 * r20 / (r20 + 5.1);
    p.standardSampleValue = static_cast<std::uint16_t>(std::lround(v20));
    p.sensorSampleValue =
        static_cast<std::uint16_t>(std::lround(v20 + (unit(rng) < 0.5 ? -1.0 : 1.0) * (40 + 80 * unit(rng))));
    // The overrides come after the draws above, so giving one does not shift the random values
    // used later.
    if (options.standardSampleValue != 0)
        p.standardSampleValue = options.standardSampleValue;
    if (options.sensorSampleValue != 0)
        p.sensorSampleValue = options.sensorSampleValue;
    p.logIntervalSeconds = 300;
    p.startDelaySeconds = 600;
    p.startOffsetSeconds = 600;
    p.alarmDelayCount = 2; // ten minutes at 300 s
    p.ledFlashInterval = 10;

    const std::int64_t now = options.now != 0 ? options.now : QDateTime::currentSecsSinceEpoch();
    const int tripHours = 60 + static_cast<int>(unit(rng) * 36); // two and a half to four days
    const std::int64_t programmed = now - (tripHours + 10) * 3600 - static_cast<std::int64_t>(unit(rng) * 3600);
    p.programmingTime = static_cast<std::uint32_t>(programmed - programmed % 60);

    ResistanceTable calibrated;
    // Needs the final calibration readings, and must come before the limits and the samples, which
    // are all coded through this table.
    calibrateTable(p.standardSampleValue, p.sensorSampleValue, refs, calibrated);
    p.lowerLimitCode = degreesToLimitCode(2.0, calibrated);
    p.upperLimitCode = degreesToLimitCode(8.0, calibrated);
    encodeLoggerParameters(p, image);

    // The trip: a cold room at the start, a slow daily swing in the truck, one warm excursion on a
    // loading dock in the second half, and a short cold spot next to the cooling unit.
    const int count = std::min(tripHours * 3600 / p.logIntervalSeconds, ImageLayout::kMaxSamples);
    // With 720 readings the excursion starts at index 360 to 503 and the cold spot at 120 to 209,
    // so the two never overlap.
    const int excursionStart = count / 2 + static_cast<int>(unit(rng) * count / 5);
    const int excursionLength = 8 + static_cast<int>(unit(rng) * 6);
    const int coldStart = count / 6 + static_cast<int>(unit(rng) * count / 8);
    const int coldLength = 3 + static_cast<int>(unit(rng) * 3);
    const double phase = unit(rng) * 6.283;
    // Entries from count on keep 0, a code that codeForTemperature never returns.
    CodeBuffer codes{};
    double drift = 0.0;
    for (int i = 0; i < count; ++i) {
        const double hours = i * p.logIntervalSeconds / 3600.0;
        // Nine tenths of the last drift carry over, so neighbouring readings wander together
        // instead of jumping; the spread settles near 0.18 degC.
        drift = 0.9 * drift + noise(rng);
        double t = 5.0 + 1.1 * std::sin(hours / 24.0 * 6.283 + phase) + drift;
        if (i < 12) // the first hour: the pre-cooled box settling after packing
            t = std::min(t + (12 - i) * 0.18, 7.7);
        // A half sine from 7.0 to a peak of about 10.6, past the 8 degC limit; max keeps the
        // warmer of the two curves.
        if (i >= excursionStart && i < excursionStart + excursionLength) {
            const double x = double(i - excursionStart) / excursionLength;
            t = std::max(t, 7.0 + 3.6 * std::sin(x * 3.1416));
        }
        // The + 1 keeps both zero ends of the half sine out of the window, so each reading is
        // aimed below 2 degC: with three readings 1.61, 1.2 and 1.61.
        if (i >= coldStart && i < coldStart + coldLength)
            t = std::min(t, 2.6 - 1.4 * std::sin(double(i - coldStart + 1) / (coldLength + 1) * 3.1416));
        codes[i] = codeForTemperature(t, calibrated);
    }
    packSampleArea(codes, image);

    TransportInfo transport;
    transport.deliveryDate = p.programmingTime + 3600;
    transport.deliveryCompany = QStringLiteral("Northwind Pharma");
    transport.receivingCompany = QStringLiteral("St. Marien Hospital");
    transport.transportCompany = QStringLiteral("Kessler Logistics");
    transport.transportNumber = QStringLiteral("TRK-%1").arg(48000 + options.seed % 1000);
    encodeTransportInfo(transport, image);

    const std::uint32_t year = 365u * 24 * 3600;
    ProductList products;
    products.entries() = {
        product(1, QStringLiteral("P-1001"), QStringLiteral("Insulin glargine"), QStringLiteral("100 U/ml 10 ml"),
                QStringLiteral("B2311-07"), QStringLiteral("SH-5521"), QStringLiteral("box"), 120,
                p.programmingTime + 2 * year),
        product(2, QStringLiteral("P-1002"), QStringLiteral("Hepatitis B vaccine"), QStringLiteral("20 ug/1 ml"),
                QStringLiteral("VX-0918"), QStringLiteral("SH-5521"), QStringLiteral("vial"), 400,
                p.programmingTime + year),
        product(3, QStringLiteral("P-1003"), QStringLiteral("Adalimumab"), QStringLiteral("40 mg pen"),
                QStringLiteral("AD-4410"), QStringLiteral("SH-5522"), QStringLiteral("pk"), 60,
                p.programmingTime + year + year / 2),
    };
    // Fills the buffer that is copied below, so the entries must be complete by now.
    products.EncodeProductList();
    // The entries and the end mark fit into the first 1376 bytes; the last two bytes are written as 0.
    std::copy_n(reinterpret_cast<const std::uint8_t*>(products.productBuffer().constData()),
                ImageLayout::kProductBlockSize - 2, image.data() + ImageLayout::kProductBlock);
    image.bytes[ImageLayout::kProductBlock + ImageLayout::kProductBlockSize - 2] = 0;
    image.bytes[ImageLayout::kProductBlock + ImageLayout::kProductBlockSize - 1] = 0;
    return image;
}
