/*
 * Turns a QImage into a fixed header followed by its raw lines, and lays a QImage over such bytes
 * again. Both directions share Header and the same format test, so view() accepts the formats
 * encode() writes. view() checks the header, the exact size and the alignment before it builds an
 * image, and answers a null image when one of them does not fit.
 */
#include "gui/widgets/DecodedPicture.h"

#include <cstring>

namespace {

constexpr char kMagic[8] = {'O', 'L', 'V', 'X', 'P', 'I', 'X', '1'};

struct Header {
    char magic[8];
    quint32 width;
    quint32 height;
    quint32 bytesPerLine;
    quint32 format;
    // Pads the 24 bytes above to 32.
    quint32 reserved[2];
};
static_assert(sizeof(Header) == DecodedPicture::kHeaderSize, "the header is 32 bytes");

// Formats whose pixels say their colours themselves (no colour table, which this form does not carry).
bool carriesColours(quint32 format) {
    // Invalid, the two mono formats and Indexed8 have the values 0 to 3, so one comparison drops
    // them all. The upper bound keeps unknown numbers away from the cast in view().
    return format > QImage::Format_Indexed8 && format < QImage::NImageFormats;
}

} // namespace

QByteArray DecodedPicture::encode(const QImage& image) {
    if (image.isNull() || !carriesColours(image.format()))
        return QByteArray();
    // Zeroes the reserved words too, so equal images give equal bytes.
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.width = static_cast<quint32>(image.width());
    header.height = static_cast<quint32>(image.height());
    header.bytesPerLine = static_cast<quint32>(image.bytesPerLine());
    header.format = static_cast<quint32>(image.format());
    QByteArray bytes(reinterpret_cast<const char*>(&header), sizeof header);
    // Includes the padding at the end of each line; view() counts on it in its size check.
    bytes.append(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    return bytes;
}

QImage DecodedPicture::view(const uchar* data, qint64 size) {
    if (data == nullptr || size < kHeaderSize)
        return QImage();
    Header header;
    // Copied out because `data` need not be aligned for a Header.
    std::memcpy(&header, data, sizeof header);
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || !carriesColours(header.format) || header.width == 0 ||
        header.height == 0 || header.width > 0x4000 || header.height > 0x4000)
        return QImage();
    const auto format = static_cast<QImage::Format>(header.format);
    // Rounds up to whole bytes: 3 pixels of 24 bits need 9. Stored lines are padded to a multiple
    // of 4, here 12, so two such lines make 32 + 24 = 56 bytes in all.
    const qint64 lineBytes = (qint64(header.width) * QImage::toPixelFormat(format).bitsPerPixel() + 7) / 8;
    if (header.bytesPerLine < lineBytes || header.bytesPerLine % 4 != 0 ||
        size != kHeaderSize + qint64(header.bytesPerLine) * header.height)
        return QImage();
    const uchar* pixels = data + kHeaderSize;
    // QImage reads its lines in 32-bit words.
    if (reinterpret_cast<quintptr>(pixels) % 4 != 0)
        return QImage();
    return QImage(pixels, int(header.width), int(header.height), qsizetype(header.bytesPerLine), format);
}
