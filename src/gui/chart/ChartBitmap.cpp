/*
 * Turns an image into blue, green, red bytes in two layouts: packed top-down rows in a caller's
 * buffer, and a bottom-up bitmap file with padded rows. Both first convert to 32-bit RGB, because
 * the row copier they share reads each scan line as QRgb words.
 */
#include "gui/chart/ChartBitmap.h"

#include "platform/AtomicFileWrite.h"

#include <algorithm>

namespace {

// Low byte first whatever the machine's own order, as the bitmap format demands; the array must
// already reach past the offset.
void putU16(QByteArray& bytes, int offset, std::uint16_t value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

void putU32(QByteArray& bytes, int offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Blue, green, red of one row, into `out`.
void rowToBgr(const QImage& image, int y, std::uint8_t* out) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
        out[3 * x] = static_cast<std::uint8_t>(qBlue(line[x]));
        out[3 * x + 1] = static_cast<std::uint8_t>(qGreen(line[x]));
        out[3 * x + 2] = static_cast<std::uint8_t>(qRed(line[x]));
    }
}

} // namespace

void copyChartPixels(const QImage& source, std::vector<std::uint8_t>& pixels) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const std::size_t rowBytes = std::size_t(image.width()) * 3;
    // Rows that do not fit whole into the buffer are dropped, and a null image has zero row bytes,
    // which must not become a divisor.
    const std::size_t rows = std::min<std::size_t>(image.height(), rowBytes == 0 ? 0 : pixels.size() / rowBytes);
    for (std::size_t y = 0; y < rows; ++y)
        rowToBgr(image, static_cast<int>(y), pixels.data() + y * rowBytes);
}

QByteArray encodeBitmapFile(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();
    // Rounds the row up to whole 32-bit words: a width of 5 has 120 bits, so 151 / 32 = 4 words or
    // 16 bytes, one of them padding.
    const int stride = (width * 24 + 31) / 32 * 4;
    const int imageBytes = stride * height;
    // The zero fill also supplies the row padding, which the row copier leaves untouched.
    QByteArray bytes(54 + imageBytes, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putU32(bytes, 2, static_cast<std::uint32_t>(imageBytes + 54));
    putU32(bytes, 10, 54);
    putU32(bytes, 14, 40);
    putU32(bytes, 18, static_cast<std::uint32_t>(width));
    // A positive height declares the rows bottom-up, so the loop below must store the image's last
    // line first.
    putU32(bytes, 22, static_cast<std::uint32_t>(height));
    putU16(bytes, 26, 1);
    putU16(bytes, 28, 24);
    // Compression, image size, resolutions and colour counts stay 0.
    auto* pixels = reinterpret_cast<std::uint8_t*>(bytes.data() + 54);
    for (int row = 0; row < height; ++row)
        rowToBgr(image, height - 1 - row, pixels + std::size_t(row) * stride);
    return bytes;
}

bool saveBitmapFile(const QImage& image, const QString& path) {
    // A cut picture would make the workbook fail on it, or show half a chart.
    return writeFileAtomically(path, encodeBitmapFile(image), nullptr, false);
}
