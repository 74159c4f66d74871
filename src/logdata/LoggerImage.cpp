/*
 * Translates between the raw bytes of a logger image and typed settings, transport details and
 * times. Two pairs of primitives, for numbers and for texts, do all the byte access; the struct
 * functions merely apply them to a table of offsets and widths. The time functions work on decoded
 * parameters and do not touch the image. Nothing here keeps state, so calls may come in any order.
 */
#include "logdata/LoggerImage.h"

#include <QtGlobal>

namespace {

// Keeps the primitives inside the image: a field may end exactly at its last byte but not beyond
// it.
bool fieldFits(ImageField field) {
    return field.offset >= 0 && field.width > 0 && field.offset + field.width <= kImageSize;
}

} // namespace

std::uint32_t decodeField(const LoggerImage& image, ImageField field) {
    Q_ASSERT(fieldFits(field) && field.width <= 4);
    // The assertion above vanishes in release builds, so a field outside the image is still turned
    // away here and reads as 0.
    if (!fieldFits(field))
        return 0;
    std::uint32_t value = 0;
    // Goes from the highest byte down, since the lowest is stored first: bytes 34 12 (hex) give
    // 0x12, then 0x1234.
    for (int i = qMin(field.width, 4) - 1; i >= 0; --i)
        value = (value << 8) | image.bytes[field.offset + i];
    return value;
}

void encodeField(LoggerImage& image, ImageField field, std::uint32_t value) {
    Q_ASSERT(fieldFits(field) && field.width <= 4);
    if (!fieldFits(field))
        return;
    // Value bits beyond the field's width are dropped silently: 0x1234 in a one-byte field stores
    // 0x34.
    for (int i = 0; i < qMin(field.width, 4); ++i) {
        image.bytes[field.offset + i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

QString decodeTextField(const LoggerImage& image, ImageField field) {
    Q_ASSERT(fieldFits(field));
    QString text;
    if (!fieldFits(field))
        return text;
    // Two bytes make one code unit, so a 40-byte field holds at most 20 units.
    const int units = field.width / 2;
    text.reserve(units);
    for (int i = 0; i < units; ++i) {
        const int at = field.offset + 2 * i;
        // Combined low byte first by hand, so the result does not depend on the byte order of the
        // computer.
        const char16_t unit = static_cast<char16_t>(image.bytes[at] | (image.bytes[at + 1] << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

void encodeTextField(LoggerImage& image, ImageField field, const QString& text) {
    Q_ASSERT(fieldFits(field));
    if (!fieldFits(field))
        return;
    const int units = field.width / 2;
    int count = qMin(units, static_cast<int>(text.size()));
    // Applies only when the text is really cut. With 20 units of room and a high surrogate as the
    // 20th, 19 units are kept, because its other half would not fit.
    if (count > 0 && count < text.size() && text.at(count - 1).isHighSurrogate())
        --count;
    // The whole field is cleared first, so a shorter text leaves no remains of a longer one and
    // decoding stops at its end.
    for (int i = 0; i < field.width; ++i)
        image.bytes[field.offset + i] = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t unit = text.at(i).unicode();
        image.bytes[field.offset + 2 * i] = static_cast<std::uint8_t>(unit & 0xFF);
        image.bytes[field.offset + 2 * i + 1] = static_cast<std::uint8_t>(unit >> 8);
    }
}

LoggerParameters decodeLoggerParameters(const LoggerImage& image) {
    LoggerParameters p;
    // The casts here and below lose nothing: each field is exactly as wide as the member that
    // receives it.
    p.writeProtectFlag = static_cast<std::uint8_t>(decodeField(image, Field::writeProtectFlag));
    p.startOffsetSeconds = decodeField(image, Field::startOffsetSeconds);
    p.standardSampleValue = static_cast<std::uint16_t>(decodeField(image, Field::standardSampleValue));
    p.sensorSampleValue = static_cast<std::uint16_t>(decodeField(image, Field::sensorSampleValue));
    p.serialNumber = decodeField(image, Field::serialNumber);
    p.logIntervalSeconds = static_cast<std::uint16_t>(decodeField(image, Field::logIntervalSeconds));
    p.startDelaySeconds = static_cast<std::uint16_t>(decodeField(image, Field::startDelaySeconds));
    p.lowerLimitCode = static_cast<std::uint16_t>(decodeField(image, Field::lowerLimitCode));
    p.upperLimitCode = static_cast<std::uint16_t>(decodeField(image, Field::upperLimitCode));
    p.alarmDelayCount = static_cast<std::uint8_t>(decodeField(image, Field::alarmDelayCount));
    p.ledFlashInterval = static_cast<std::uint8_t>(decodeField(image, Field::ledFlashInterval));
    p.programmingTime = decodeField(image, Field::programmingTime);
    return p;
}

void encodeLoggerParameters(const LoggerParameters& p, LoggerImage& image) {
    // Bytes between the fields, such as 0x39C1 to 0x39C3, keep what the image held before.
    encodeField(image, Field::writeProtectFlag, p.writeProtectFlag);
    encodeField(image, Field::startOffsetSeconds, p.startOffsetSeconds);
    encodeField(image, Field::standardSampleValue, p.standardSampleValue);
    encodeField(image, Field::sensorSampleValue, p.sensorSampleValue);
    encodeField(image, Field::serialNumber, p.serialNumber);
    encodeField(image, Field::logIntervalSeconds, p.logIntervalSeconds);
    encodeField(image, Field::startDelaySeconds, p.startDelaySeconds);
    encodeField(image, Field::lowerLimitCode, p.lowerLimitCode);
    encodeField(image, Field::upperLimitCode, p.upperLimitCode);
    encodeField(image, Field::alarmDelayCount, p.alarmDelayCount);
    encodeField(image, Field::ledFlashInterval, p.ledFlashInterval);
    encodeField(image, Field::programmingTime, p.programmingTime);
}

TransportInfo decodeTransportInfo(const LoggerImage& image) {
    TransportInfo t;
    t.deliveryDate = decodeField(image, Field::deliveryDate);
    t.deliveryCompany = decodeTextField(image, Field::deliveryCompany);
    t.receivingCompany = decodeTextField(image, Field::receivingCompany);
    t.transportCompany = decodeTextField(image, Field::transportCompany);
    t.transportNumber = decodeTextField(image, Field::transportNumber);
    return t;
}

void encodeTransportInfo(const TransportInfo& t, LoggerImage& image) {
    // The last of these fields ends at 0x3A9E, where the product block begins, so the products are
    // left as they are.
    encodeField(image, Field::deliveryDate, t.deliveryDate);
    encodeTextField(image, Field::deliveryCompany, t.deliveryCompany);
    encodeTextField(image, Field::receivingCompany, t.receivingCompany);
    encodeTextField(image, Field::transportCompany, t.transportCompany);
    encodeTextField(image, Field::transportNumber, t.transportNumber);
}

QString serialNumberText(std::uint32_t serialNumber) {
    // Each half is padded to four digits, so the text always has eight: 0x12ABCD becomes 0012ABCD.
    return QString::asprintf("%04X%04X", static_cast<unsigned>(serialNumber >> 16),
                             static_cast<unsigned>(serialNumber & 0xFFFF));
}

// The logger's times are unsigned 32-bit seconds: the sums wrap as u32 so that dates after 2038
// stay in the future instead of jumping back to 1901.
std::int64_t sampleTime(const LoggerParameters& p, std::int64_t index) {
    // Reading 3 at an interval of 600 seconds lies 1800 seconds after the start. startDelaySeconds
    // takes no part in the sum.
    const std::uint32_t t = p.programmingTime + p.startOffsetSeconds +
                            static_cast<std::uint32_t>(index) * static_cast<std::uint32_t>(p.logIntervalSeconds);
    return static_cast<std::int64_t>(t);
}

std::int64_t startTime(const LoggerParameters& p) {
    return sampleTime(p, 0);
}

std::int64_t stopTime(const LoggerParameters& p, std::int64_t sampleCount) {
    // The stop lies one interval after the last reading: 10 readings 60 seconds apart end with one
    // at start + 540, while the stop is start + 600. With no readings it equals the start.
    const std::uint32_t t = static_cast<std::uint32_t>(startTime(p)) +
                            static_cast<std::uint32_t>(sampleCount) * static_cast<std::uint32_t>(p.logIntervalSeconds);
    return static_cast<std::int64_t>(t);
}
