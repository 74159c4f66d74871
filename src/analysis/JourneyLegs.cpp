#include "analysis/JourneyLegs.h"

#include "logdata/DownloadFingerprint.h"

namespace {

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

QStringList batchNumbers(const ProductList& products) {
    QStringList numbers;
    for (const ProductInfo& product : products.entries()) {
        const QString number = product.batchNumber.trimmed();
        if (!number.isEmpty() && !numbers.contains(number))
            numbers.append(number);
    }
    return numbers;
}

std::optional<JourneyLeg> journeyLegOf(const QString& source, const DecodedDownload& d, const QString& batch) {
    const ProductInfo* product = productOfBatch(d.products, batch);
    if (product == nullptr || d.log.samples.empty())
        return std::nullopt;
    JourneyLeg leg;
    leg.source = source;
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
