/*
 * Translates the product block of a logger image into a list of entries and back, by way of one
 * work buffer of fixed size. Decoding copies the block into the buffer and walks it entry by
 * entry; encoding rebuilds the buffer from the list, and a separate step copies its start into an
 * image. After a change to the entries, EncodeProductList must run before copyToProductBlock, or
 * the image receives the buffer's older bytes. The lookups search the list and do not touch the
 * buffer.
 */
#include "logdata/ProductList.h"

#include <algorithm>

namespace {

// Reads `length` bytes of UTF-16LE at p, keeping at most `capacityChars` characters' worth of bytes.
// An odd byte count leaves the low byte alone in the last unit.
QString readText(const std::uint8_t* p, int length, int capacityChars) {
    // A stored length of 50 with room for 20 characters reads 40 bytes. A zero unit ends the text
    // earlier, so padding never reaches the string.
    const int kept = std::min(length, 2 * capacityChars);
    QString text;
    for (int i = 0; i < kept; i += 2) {
        const char16_t low = p[i];
        const char16_t high = (i + 1 < kept) ? p[i + 1] : 0;
        const char16_t unit = static_cast<char16_t>(low | (high << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// Writes exactly `length` bytes: the text's UTF-16LE code units, then zeros.
void writeText(QByteArray& out, const QString& text, int length) {
    // The length decides, not the text: "ABC" with length 4 is cut to "AB", with length 8 it is
    // followed by two zero bytes.
    for (int i = 0; i < length; ++i) {
        const int unit = i / 2;
        char16_t u = unit < text.size() ? text.at(unit).unicode() : 0;
        out.append(static_cast<char>(i % 2 == 0 ? (u & 0xFF) : (u >> 8)));
    }
}

std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void appendU32(QByteArray& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

} // namespace

// The 18 bytes are id 1, unit 4, quantity 4, validity 4 and one length byte for each of the five
// texts.
int productEntrySize(const ProductInfo& p) {
    return 18 + p.numberLength + p.productNameLength + p.specificationModelLength + p.shipmentNumberLength +
           p.batchNumberLength;
}

ProductList::ProductList() : m_productBuffer(ProductLimits::kBufferSize, '\0') {}

void ProductList::DecodeProductList(const LoggerImage& image) {
    m_productBuffer.fill('\0');
    std::copy_n(image.data() + ImageLayout::kProductBlock, ImageLayout::kProductBlockSize, m_productBuffer.data());
    // Taken after the copy: the non-const data() above may detach a shared buffer and move its
    // bytes.
    const auto* buffer = reinterpret_cast<const std::uint8_t*>(m_productBuffer.constData());
    const int size = m_productBuffer.size();

    m_entries.clear();
    int p = 0;
    // Every entry starts inside the 1378-byte block (the bytes after it are zeros) and takes at most
    // 18 + 5 x 255 bytes, so the work buffer always holds it; the bound is kept anyway.
    while (static_cast<int>(m_entries.size()) < ProductLimits::kMaxEntries && p + 18 <= size &&
           !(buffer[p] == 0x55 && buffer[p + 1] == 0xAA) && buffer[p] != 0 && buffer[p] <= 10) {
        ProductInfo product;
        product.productId = buffer[p];
        product.unit = readText(buffer + p + 1, 4, 2);
        product.quantity = static_cast<std::int32_t>(readU32(buffer + p + 5));
        product.validUntil = readU32(buffer + p + 9);
        int at = p + 13;
        // Reads one length byte and its text, and moves `at` past both. The step is the full
        // stored length even when the text is cut to its capacity, otherwise the next length byte
        // would be read from the middle of this text.
        auto nextText = [&](std::uint8_t& lengthField, QString& text, int capacity) {
            const int length = at < size ? buffer[at] : 0;
            lengthField = static_cast<std::uint8_t>(length);
            ++at;
            text = readText(buffer + at, std::min(length, size - at), capacity);
            at += length;
        };
        nextText(product.numberLength, product.number, ProductLimits::kTextChars);
        nextText(product.productNameLength, product.productName, ProductLimits::kTextChars);
        nextText(product.specificationModelLength, product.specificationModel, ProductLimits::kTextChars);
        nextText(product.shipmentNumberLength, product.shipmentNumber, ProductLimits::kTextChars);
        nextText(product.batchNumberLength, product.batchNumber, ProductLimits::kBatchChars);
        if (at > size)
            break;
        m_entries.push_back(product);
        p = at;
    }
    // The offset where decoding stopped, so the end mark is not counted: one entry with a 6-byte
    // number and four empty texts gives 24.
    m_productBytesUsed = p;
}

// Each text takes the bytes its length field says, so whoever edits a text must set that field
// too. m_productBytesUsed is left as it was.
void ProductList::EncodeProductList() {
    QByteArray out;
    out.reserve(ProductLimits::kBufferSize);
    for (const ProductInfo& product : m_entries) {
        out.append(static_cast<char>(product.productId));
        writeText(out, product.unit, 4);
        const auto quantity = static_cast<std::uint32_t>(product.quantity) & 0xFFFF;
        appendU32(out, quantity);
        appendU32(out, product.validUntil);
        auto text = [&](std::uint8_t length, const QString& value) {
            out.append(static_cast<char>(length));
            writeText(out, value, length);
        };
        // The order must match the nextText calls in DecodeProductList, since nothing in the bytes
        // names a field.
        text(product.numberLength, product.number);
        text(product.productNameLength, product.productName);
        text(product.specificationModelLength, product.specificationModel);
        text(product.shipmentNumberLength, product.shipmentNumber);
        text(product.batchNumberLength, product.batchNumber);
    }
    out.append(static_cast<char>(0x55));
    out.append(static_cast<char>(0xAA));
    m_productBuffer.fill('\0');
    std::copy_n(out.constData(), std::min<int>(out.size(), m_productBuffer.size()), m_productBuffer.data());
}

// The end mark lands inside the block as long as the entries take no more than
// ProductLimits::kCapacity bytes.
void ProductList::copyToProductBlock(LoggerImage& image) const {
    std::copy_n(m_productBuffer.constData(), ImageLayout::kProductBlockSize,
                reinterpret_cast<char*>(image.data() + ImageLayout::kProductBlock));
}

int ProductList::indexOf(std::uint8_t productId) const {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [productId](const ProductInfo& p) { return p.productId == productId; });
    return it != m_entries.end() ? static_cast<int>(it - m_entries.begin()) : -1;
}

// The pointer goes into m_entries, so adding or removing entries can invalidate it.
const ProductInfo* ProductList::find(std::uint8_t productId) const {
    const int index = indexOf(productId);
    return index >= 0 ? &m_entries[static_cast<std::size_t>(index)] : nullptr;
}

std::uint8_t ProductList::nextProductId() const {
    for (int id = 1; id <= 254; ++id) {
        if (find(static_cast<std::uint8_t>(id)) == nullptr)
            return static_cast<std::uint8_t>(id);
    }
    return 0;
}

QStringList ProductList::batchNumbers() const {
    QStringList numbers;
    for (const ProductInfo& product : m_entries) {
        // Trimmed before the comparison, so "A1" and "A1 " count as one batch.
        const QString number = product.batchNumber.trimmed();
        if (!number.isEmpty() && !numbers.contains(number))
            numbers.append(number);
    }
    return numbers;
}
