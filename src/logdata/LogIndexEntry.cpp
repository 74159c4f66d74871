/*
 * Condenses one image into a history row by decoding its settings, transport texts and product
 * list.
 */
#include "logdata/LogIndexEntry.h"

#include "logdata/ProductList.h"
#include "logdata/SampleCodes.h"

LogIndexEntry makeLogIndexEntry(const QString& fileName, const LoggerImage& image) {
    const LoggerParameters parameters = decodeLoggerParameters(image);
    LogIndexEntry entry;
    entry.fileName = fileName;
    // Narrowing loses nothing, because startTime and stopTime return 32-bit sums that were merely
    // widened.
    entry.startTime = static_cast<std::uint32_t>(startTime(parameters));
    entry.stopTime = static_cast<std::uint32_t>(stopTime(parameters, countSamples(image)));
    entry.deliveryDate = decodeField(image, Field::deliveryDate);
    entry.deliveryCompany = decodeTextField(image, Field::deliveryCompany);
    entry.receivingCompany = decodeTextField(image, Field::receivingCompany);
    entry.transportNumber = decodeTextField(image, Field::transportNumber);
    // The product list is needed just for its batch numbers and is dropped afterwards.
    ProductList products;
    products.DecodeProductList(image);
    entry.batchNumbers = products.batchNumbers();
    return entry;
}
