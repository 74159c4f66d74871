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

// The batch numbers the list names, trimmed, each once, in list order; blank ones left out.
QStringList batchNumbers(const ProductList& products);

// The leg of a decoded download (products decoded too) named `source` (a file, or "archive:<key>"):
// none when its product list does not name the batch or it holds no readings.
std::optional<JourneyLeg> journeyLegOf(const QString& source, const DecodedDownload& d, const QString& batch);
