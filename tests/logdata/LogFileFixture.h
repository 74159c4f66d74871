#pragma once

// Small saved downloads for tests: an image with chosen serial, times, calibration readings, limit
// codes, readings and transport texts, written where a test wants it.

#include "logdata/BinFile.h"
#include "logdata/LoggerImage.h"
#include "logdata/SampleCodes.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>

struct TestLog {
    std::uint32_t serialNumber = 0x0012ABCD;
    std::uint32_t programmingTime = 1530626709; // 2018-07-03 14:05:09 UTC
    std::uint32_t startOffsetSeconds = 0;
    std::uint16_t logIntervalSeconds = 300;
    int samples = 10;
    std::uint16_t standardSampleValue = 0;
    std::uint16_t sensorSampleValue = 0;
    std::uint16_t lowerLimitCode = 0;
    std::uint16_t upperLimitCode = 0;
    std::uint32_t deliveryDate = 0;
    QString deliveryCompany;
    QString receivingCompany;
    QString transportNumber;
};

inline LoggerImage makeTestImage(const TestLog& log) {
    LoggerImage image;
    LoggerParameters p;
    p.serialNumber = log.serialNumber;
    p.programmingTime = log.programmingTime;
    p.startOffsetSeconds = log.startOffsetSeconds;
    p.logIntervalSeconds = log.logIntervalSeconds;
    p.standardSampleValue = log.standardSampleValue;
    p.sensorSampleValue = log.sensorSampleValue;
    p.lowerLimitCode = log.lowerLimitCode;
    p.upperLimitCode = log.upperLimitCode;
    encodeLoggerParameters(p, image);
    CodeBuffer codes{};
    for (int i = 0; i < log.samples && i < ImageLayout::kMaxSamples; ++i)
        codes[i] = static_cast<std::uint16_t>(400 + i % 100);
    packSampleArea(codes, image);
    TransportInfo t;
    t.deliveryDate = log.deliveryDate;
    t.deliveryCompany = log.deliveryCompany;
    t.receivingCompany = log.receivingCompany;
    t.transportNumber = log.transportNumber;
    encodeTransportInfo(t, image);
    return image;
}

// Writes the log as folder/fileName; the folder is made when missing.
inline bool writeTestLog(const QString& folder, const QString& fileName, const TestLog& log) {
    QDir().mkpath(folder);
    return writeBinFile(folder + QLatin1Char('/') + fileName, makeTestImage(log));
}

// A file of `size` bytes that is not an image.
inline bool writeJunkFile(const QString& path, int size) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, '\x5A')) == size;
}
