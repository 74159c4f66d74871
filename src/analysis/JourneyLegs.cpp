/*
 * Picks out the downloads that belong to a batch and turns each into a journey leg. A .bin file is
 * read into the image of one shared DecodedDownload, decoded with the reference tables, matched
 * against the batch through its product list and copied into a leg; the collected legs go to
 * buildJourney. Files that cannot be used end up as messages, not as an error of the whole run.
 */
#include "analysis/JourneyLegs.h"

#include "logdata/BinFile.h"
#include "logdata/DownloadFingerprint.h"
#include "platform/ProfileFile.h"

#include <memory>

namespace {

// Returns the first entry that matches, as a pointer into `products`, so it must not be used after
// that list is decoded anew or gone. A batch that is blank after trimming matches nothing;
// otherwise it would pick a product whose batch number is blank.
const ProductInfo* productOfBatch(const ProductList& products, const QString& batch) {
    const QString wanted = batch.trimmed();
    for (const ProductInfo& product : products.entries()) {
        if (!wanted.isEmpty() && product.batchNumber.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return &product;
    }
    return nullptr;
}

} // namespace

bool namesBatch(const ProductList& products, const QString& batch) {
    return productOfBatch(products, batch) != nullptr;
}

std::optional<JourneyLeg> journeyLegOf(const QString& source, const DecodedDownload& d, const QString& batch) {
    const ProductInfo* product = productOfBatch(d.products, batch);
    if (product == nullptr || d.log.samples.empty())
        return std::nullopt;
    JourneyLeg leg;
    leg.source = source;
    // The bytes are copied, because readJourney decodes the next file into the same object.
    leg.download = QByteArray(reinterpret_cast<const char*>(d.log.image.data()), kImageSize);
    leg.sha256 = downloadSha256(d.log.image);
    leg.serial = d.serialText;
    leg.deliveryCompany = d.log.transport.deliveryCompany;
    leg.receivingCompany = d.log.transport.receivingCompany;
    leg.transportCompany = d.log.transport.transportCompany;
    leg.productName = product->productName.trimmed();
    leg.lowerLimit = d.lowerLimit;
    leg.upperLimit = d.upperLimit;
    leg.intervalSeconds = d.log.parameters.logIntervalSeconds;
    leg.temperaturesTrusted = d.limitsKnown;
    leg.readings.reserve(d.log.samples.size());
    for (const TemperatureSample& s : d.log.samples)
        leg.readings.push_back({sampleTime(d.log.parameters, s.index), s.temperature, s.alarmState});
    return leg;
}

int journeyMaxGapMinutes(const QString& config) {
    return ProfileFile(config).readInt(QStringLiteral("Journey"), QStringLiteral("MaxGapMinutes"), kDefaultMaxGapMinutes);
}

Journey readJourney(const QString& batch, const QStringList& paths, const ReferenceTables& refs,
                    std::int64_t maxGapSeconds, QStringList* leftOut) {
    std::vector<JourneyLeg> legs;
    auto d = std::make_unique<DecodedDownload>();
    for (const QString& path : paths) {
        switch (readBinFile(path, d->log.image)) {
        case BinFileRead::Complete:
            break;
        case BinFileRead::WrongSize:
            leftOut->append(QStringLiteral("left out: %1: not one whole download (not %2 bytes)").arg(path).arg(kImageSize));
            // Goes on with the next path: `continue` inside the switch belongs to the loop around
            // it, so nothing of a bad file is decoded.
            continue;
        case BinFileRead::NotReadable:
            leftOut->append(QStringLiteral("left out: %1: cannot be read").arg(path));
            continue;
        }
        decodeDownload(*d, refs, true);
        if (std::optional<JourneyLeg> leg = journeyLegOf(path, *d, batch))
            legs.push_back(std::move(*leg));
    }
    return buildJourney(batch, std::move(legs), maxGapSeconds);
}
