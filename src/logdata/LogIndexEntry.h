#pragma once

#include "logdata/LoggerImage.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// One row of the history list: what the history page shows of one saved download. Times are the
// logger's unsigned 32-bit seconds since 1970; a file that could not be read keeps only its name,
// zero times and date, and empty texts.
struct LogIndexEntry {
    QString fileName; // without folder, e.g. 0012ABCD_2018-07-03_14-05-09.bin
    std::uint32_t startTime = 0;
    std::uint32_t stopTime = 0;
    QString deliveryCompany;
    QString receivingCompany;
    QString transportNumber;
    std::uint32_t deliveryDate = 0;
    QStringList batchNumbers; // the Product Batch Numbers of its product list
};

// Fills the times, the delivery date, the three texts and the batch numbers of an entry from a whole image. The stop time
// is start + interval * number of readings, all added in 32 bits; readings are counted, not converted.
LogIndexEntry makeLogIndexEntry(const QString& fileName, const LoggerImage& image);
