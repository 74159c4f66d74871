#pragma once

#include "logdata/LoggerImage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// One product that travels with the logger. Texts hold at most their capacity in characters; the
// length fields are byte lengths as stored in the logger (2 x characters for a typed text).
struct ProductInfo {
    std::uint8_t productId = 0;
    QString unit;
    std::int32_t quantity = 0;
    std::uint32_t validUntil = 0;
    std::uint8_t numberLength = 0;
    QString number;
    std::uint8_t productNameLength = 0;
    QString productName;
    std::uint8_t specificationModelLength = 0;
    QString specificationModel;
    std::uint8_t shipmentNumberLength = 0;
    QString shipmentNumber;
    std::uint8_t batchNumberLength = 0;
    QString batchNumber;
};

namespace ProductLimits {
constexpr int kUnitChars = 2;  // the entry keeps 4 bytes of UTF-16
constexpr int kTextChars = 20; // number, product name, model, shipment number
constexpr int kBatchChars = 16;
constexpr int kMaxEntries = 10;
constexpr int kCapacity = 1374; // entries; with the end mark they fill 1376 bytes of the block
constexpr int kBufferSize = 20480;
} // namespace ProductLimits

// 18 bytes of fixed fields plus the five text lengths.
int productEntrySize(const ProductInfo& product);

// The product list of the parameter page: the entries in list order, their encoded size and the
// work buffer they are encoded into and decoded from.
class ProductList {
public:
    ProductList();

    const std::vector<ProductInfo>& entries() const { return m_entries; }
    std::vector<ProductInfo>& entries() { return m_entries; }
    int productBytesUsed() const { return m_productBytesUsed; }
    void setProductBytesUsed(int bytes) { m_productBytesUsed = bytes; }
    const QByteArray& productBuffer() const { return m_productBuffer; }

    // Replaces the list with the entries of the image's product block (1378 bytes followed by zeros).
    // Decoding stops at the end mark 0x55 0xAA or at an entry number of 0 or above 10.
    void DecodeProductList(const LoggerImage& image);

    // Fills the work buffer with the entries in list order followed by the end mark 0x55 0xAA.
    void EncodeProductList();

    // Copies the first 1378 bytes of the work buffer into the image's product block.
    void copyToProductBlock(LoggerImage& image) const;

    // The position of the first entry with this id, or -1.
    int indexOf(std::uint8_t productId) const;
    // The entry with this id, or null.
    const ProductInfo* find(std::uint8_t productId) const;
    // The batch numbers the entries name, trimmed, each once, in list order; blank ones left out.
    QStringList batchNumbers() const;
    // The smallest id from 1 to 254 that no entry uses; 0 when every one is taken.
    std::uint8_t nextProductId() const;

private:
    std::vector<ProductInfo> m_entries;
    int m_productBytesUsed = 0;
    QByteArray m_productBuffer;
};
