#pragma once

#include <QByteArray>
#include <QImage>

// A picture as its decoded pixels, ready to be shown without decoding: a 32-byte header (the magic
// "OLVXPIX1", then width, height, bytes per line and the QImage format as 32-bit numbers in the byte
// order of the machine) and the pixel lines as the image holds them. The build writes the first frame's
// pictures so from their PNG files, and the program carries them in its file (Bitmaps.h), so that a start
// neither decodes nor copies them. Not a file format for outside input: only the build makes it.
namespace DecodedPicture {

constexpr int kHeaderSize = 32;

// The picture in that form; empty for a null image or one with a colour table (indexed or mono).
QByteArray encode(const QImage& image);

// The picture over `data` (`size` bytes), without copying: the image reads the bytes where they lie, so
// they must outlive it. A null image when the bytes are not such a picture, or not aligned for its
// pixels.
QImage view(const uchar* data, qint64 size);

} // namespace DecodedPicture
