#pragma once

#include "analysis/DownloadDecoder.h"
#include "analysis/Journey.h"

#include <QString>
#include <QStringList>

#include <optional>

// Which downloads are legs of a batch's journey: those whose own product list names the batch as its
// Product Batch Number (compared trimmed, in any case) and that hold readings.

// True when one of the list's products carries that batch number.
bool namesBatch(const ProductList& products, const QString& batch);

// The leg of a decoded download (products decoded too) named `source` (a file, or "archive:<key>"):
// none when its product list does not name the batch or it holds no readings.
std::optional<JourneyLeg> journeyLegOf(const QString& source, const DecodedDownload& d, const QString& batch);

// [Journey] MaxGapMinutes of the settings file `config` (kDefaultMaxGapMinutes when not set); a negative
// value is no number of minutes and must be refused.
int journeyMaxGapMinutes(const QString& config);

// The journey of `batch` over the given .bin files: each one read and decoded with `refs`; a file that
// is not one whole readable download is named in `leftOut` ("left out: <path>: <why>"), one that does not name the
// batch or holds no readings is no leg.
Journey readJourney(const QString& batch, const QStringList& paths, const ReferenceTables& refs,
                    std::int64_t maxGapSeconds, QStringList* leftOut);
