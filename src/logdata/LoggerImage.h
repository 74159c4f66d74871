#pragma once

#include <QString>

#include <array>
#include <cstdint>

// The 16384-byte mirror of the logger's memory and the whole content of a .bin file.
// Byte offset B is logger word address B / 2. Numbers are little-endian; texts are UTF-16LE,
// zero-padded, with no terminator when full.

constexpr int kImageSize = 16384;

struct LoggerImage {
    std::array<std::uint8_t, kImageSize> bytes{};

    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }
    void clear() { bytes.fill(0); }
};

namespace ImageLayout {
constexpr int kSampleAreaStart = 0x0EC0;
constexpr int kSamplePageSize = 64;
constexpr int kSamplePages = 172;
constexpr int kSamplesPerPage = 51;
constexpr int kMaxSamples = kSamplePages * kSamplesPerPage;                       // 8772
constexpr int kSampleAreaEnd = kSampleAreaStart + kSamplePages * kSamplePageSize; // 0x39C0, exclusive
constexpr int kStatusBlock = 0x39C0;
constexpr int kSettingsArea = 0x3A00;
constexpr int kTransportStart = 0x3A0E;
constexpr int kProductBlock = 0x3A9E;
constexpr int kProductBlockSize = 1378;
} // namespace ImageLayout

// One field of the image: its byte offset and width.
struct ImageField {
    int offset;
    int width;
};

namespace Field {
// Status block (device-owned values).
constexpr ImageField writeProtectFlag{0x39C0, 1};
constexpr ImageField startOffsetSeconds{0x39C4, 4};
constexpr ImageField standardSampleValue{0x39C8, 2};
constexpr ImageField sensorSampleValue{0x39CA, 2};
constexpr ImageField serialNumber{0x39CC, 4};
// Settings area.
constexpr ImageField logIntervalSeconds{0x3A00, 2};
constexpr ImageField startDelaySeconds{0x3A02, 2};
constexpr ImageField lowerLimitCode{0x3A04, 2};
constexpr ImageField upperLimitCode{0x3A06, 2};
constexpr ImageField alarmDelayCount{0x3A08, 1};
constexpr ImageField ledFlashInterval{0x3A09, 1};
constexpr ImageField programmingTime{0x3A0A, 4};
// Transport information.
constexpr ImageField deliveryDate{0x3A0E, 4};
constexpr ImageField deliveryCompany{0x3A12, 40};
constexpr ImageField receivingCompany{0x3A3A, 40};
constexpr ImageField transportCompany{0x3A62, 40};
constexpr ImageField transportNumber{0x3A8A, 20};
} // namespace Field

// Unsigned little-endian number of 1, 2 or 4 bytes.
std::uint32_t decodeField(const LoggerImage& image, ImageField field);
void encodeField(LoggerImage& image, ImageField field, std::uint32_t value);

// Text up to the first zero code unit, or the whole field.
QString decodeTextField(const LoggerImage& image, ImageField field);
// The text's code units cut to the field (never half a surrogate pair), the rest zero bytes.
void encodeTextField(LoggerImage& image, ImageField field, const QString& text);

struct LoggerParameters {
    std::uint8_t writeProtectFlag = 0;
    std::uint32_t startOffsetSeconds = 0;
    std::uint16_t standardSampleValue = 0;
    std::uint16_t sensorSampleValue = 0;
    std::uint32_t serialNumber = 0;
    std::uint16_t logIntervalSeconds = 0;
    std::uint16_t startDelaySeconds = 0;
    std::uint16_t lowerLimitCode = 0;
    std::uint16_t upperLimitCode = 0;
    std::uint8_t alarmDelayCount = 0;
    std::uint8_t ledFlashInterval = 0;
    std::uint32_t programmingTime = 0;
};

struct TransportInfo {
    std::uint32_t deliveryDate = 0;
    QString deliveryCompany;
    QString receivingCompany;
    QString transportCompany;
    QString transportNumber;
};

LoggerParameters decodeLoggerParameters(const LoggerImage& image);
// Writes every field of the status block and the settings area that the struct holds.
void encodeLoggerParameters(const LoggerParameters& parameters, LoggerImage& image);

TransportInfo decodeTransportInfo(const LoggerImage& image);
void encodeTransportInfo(const TransportInfo& transport, LoggerImage& image);

// "%04X%04X" of the high and the low 16 bits.
QString serialNumberText(std::uint32_t serialNumber);

// Times of a log, as 32-bit unsigned sums widened to seconds since 1970.
std::int64_t sampleTime(const LoggerParameters& parameters, std::int64_t index);
std::int64_t startTime(const LoggerParameters& parameters);
std::int64_t stopTime(const LoggerParameters& parameters, std::int64_t sampleCount);
