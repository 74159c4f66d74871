// The product block: decode, encode, decode again. Properties: at most ten entries; what one round
// gives back is what the first decode gave (the quantity as the 16 bits the encoder keeps), and a
// second encode gives the same bytes.

#include "FuzzInput.h"
#include "logdata/ProductList.h"

#include <algorithm>

namespace {

bool sameEntry(const ProductInfo& a, const ProductInfo& b) {
    return a.productId == b.productId && a.unit == b.unit && (a.quantity & 0xFFFF) == b.quantity &&
           a.validUntil == b.validUntil && a.numberLength == b.numberLength && a.number == b.number &&
           a.productNameLength == b.productNameLength && a.productName == b.productName &&
           a.specificationModelLength == b.specificationModelLength && a.specificationModel == b.specificationModel &&
           a.shipmentNumberLength == b.shipmentNumberLength && a.shipmentNumber == b.shipmentNumber &&
           a.batchNumberLength == b.batchNumberLength && a.batchNumber == b.batchNumber;
}

void putBlock(LoggerImage& image, const QByteArray& block) {
    std::fill(image.data() + ImageLayout::kProductBlock, image.data() + kImageSize, 0);
    std::copy_n(block.constData(), std::min<qsizetype>(block.size(), kImageSize - ImageLayout::kProductBlock),
                image.data() + ImageLayout::kProductBlock);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LoggerImage image;
    putBlock(image, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));

    ProductList first;
    first.DecodeProductList(image);
    FUZZ_CHECK(first.entries().size() <= 10);
    int encodedSize = 2;
    for (const ProductInfo& p : first.entries())
        encodedSize += productEntrySize(p);
    // An entry that ran past the block into the zeros after it cannot go back into the block.
    if (encodedSize > kImageSize - ImageLayout::kProductBlock)
        return 0;

    first.EncodeProductList();
    putBlock(image, first.productBuffer());
    ProductList second;
    second.DecodeProductList(image);
    FUZZ_CHECK(second.entries().size() == first.entries().size());
    for (std::size_t i = 0; i < first.entries().size(); ++i)
        FUZZ_CHECK(sameEntry(first.entries()[i], second.entries()[i]));
    second.EncodeProductList();
    FUZZ_CHECK(second.productBuffer() == first.productBuffer());
    return 0;
}
