/*
 * Checks DecodedPicture in both directions: encode puts a header before an image's raw pixels, and
 * view turns such bytes back into a QImage that points into them. The tests apply it to the
 * pictures the program carries, to small generated images and to bytes with one fault each. Buffer
 * supplies the alignment that view depends on and must outlive the image made from it.
 */
#include "gui/app/COlvixDlg.h"
#include "gui/widgets/Bitmaps.h"
#include "gui/widgets/DecodedPicture.h"

#include <QImageReader>
#include <QResource>
#include <QtTest>

#include <cstring>
#include <vector>

namespace {

// Decodes the PNG directly and not through loadBitmapImage, so the reference is independent of the
// function under test.
QImage pngPicture(int id) {
    QImageReader reader(QStringLiteral(":/bitmap/%1").arg(id), "png");
    return reader.read();
}

// Bytes at a 16-byte boundary, plus `shift`: a view must be given aligned pixels, or refuse them.
struct Buffer {
    // The 32 spare bytes cover up to 15 bytes of alignment plus the shift. A base address 8 past a
    // boundary adds 8; the outer % 16 turns 16 into 0 for a base already aligned.
    explicit Buffer(const QByteArray& bytes, int shift = 0) : storage(std::size_t(bytes.size()) + 32), offset(shift) {
        const auto base = reinterpret_cast<quintptr>(storage.data());
        offset += int((16 - base % 16) % 16);
        std::memcpy(storage.data() + offset, bytes.constData(), std::size_t(bytes.size()));
    }
    const uchar* data() const { return storage.data() + offset; }
    std::vector<uchar> storage;
    int offset;
};

} // namespace

// The program carries its first frame's pictures decoded (olvix_artwork_decoded): each must be there,
// shown from the program file without a copy, and be pixel for pixel the picture of its PNG file, so
// that a changed picture or list never shows stale artwork or silently falls back to decoding.
class TestDecodedPictures : public QObject {
    Q_OBJECT

private slots:
    void firstFrameIsCarriedDecoded() {
        const QList<int> pictures = COlvixDlg::firstFramePictures();
        // Keeps an empty list from passing with the loop never entered.
        QVERIFY(pictures.contains(129));
        for (int id : pictures) {
            const QResource carried(QStringLiteral(":/decoded/%1").arg(id));
            QVERIFY2(carried.isValid(), qPrintable(QString::number(id)));
            // Compressed data would have to be unpacked into other memory, and the pointer
            // comparison below could not hold.
            QCOMPARE(carried.compressionAlgorithm(), QResource::NoCompression);
            const QImage shown = loadBitmapImage(id);
            QCOMPARE(shown.constBits(), carried.data() + DecodedPicture::kHeaderSize);
            const QImage png = pngPicture(id);
            QVERIFY(!png.isNull());
            QCOMPARE(shown.format(), png.format());
            QCOMPARE(shown, png);
        }
    }

    void roundTrip_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("width");
        QTest::newRow("RGB32") << int(QImage::Format_RGB32) << 5;
        QTest::newRow("ARGB32 premultiplied") << int(QImage::Format_ARGB32_Premultiplied) << 3;
        // QImage pads lines to four bytes: 7 pixels of 3 bytes make 21, stored as 24. The grey row
        // below pads 6 to 8.
        QTest::newRow("RGB888, padded lines") << int(QImage::Format_RGB888) << 7;
        QTest::newRow("Grayscale8, padded lines") << int(QImage::Format_Grayscale8) << 6;
    }

    void roundTrip() {
        QFETCH(int, format);
        QFETCH(int, width);
        QImage image(width, 4, QImage::Format(format));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgba(x * 40, y * 60, (x + y) * 20, 255));
        const QByteArray bytes = DecodedPicture::encode(image);
        // sizeInBytes() includes the line padding, so the padding is carried too.
        QCOMPARE(bytes.size(), DecodedPicture::kHeaderSize + image.sizeInBytes());
        const Buffer buffer(bytes);
        const QImage view = DecodedPicture::view(buffer.data(), bytes.size());
        QCOMPARE(view.constBits(), buffer.data() + DecodedPicture::kHeaderSize);
        QCOMPARE(view, image);
    }

    // What is not such a picture is refused, never read past its end or misread.
    void refused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("shift");
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(qRgb(10, 20, 30));
        const QByteArray good = DecodedPicture::encode(image);
        QByteArray magic = good;
        magic[0] = 'X';
        QByteArray indexed = good;
        const quint32 indexedFormat = QImage::Format_Indexed8;
        // Overwrites the format field at byte 20 of the header. data() detaches the copy, so good
        // stays intact for the other rows.
        std::memcpy(indexed.data() + 20, &indexedFormat, 4);
        QByteArray wide = good;
        const quint32 width = 5;
        // Byte 8 holds the width. Five pixels need 20 bytes, but the lines keep their 16; the
        // total length still fits, so a check of the size alone would accept this.
        std::memcpy(wide.data() + 8, &width, 4);
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("header only") << good.left(DecodedPicture::kHeaderSize) << 0;
        QTest::newRow("one byte short") << good.chopped(1) << 0;
        QTest::newRow("one byte long") << good + 'x' << 0;
        QTest::newRow("wrong magic") << magic << 0;
        QTest::newRow("colour table format") << indexed << 0;
        QTest::newRow("lines shorter than the width") << wide << 0;
        // The bytes themselves are sound; only their address, 2 past a 16-byte boundary, is wrong
        // for 32-bit pixels.
        QTest::newRow("pixels not aligned") << good << 2;
    }

    void refused() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, shift);
        const Buffer buffer(bytes, shift);
        // Passes the real length, not the larger storage, so view has to judge by the size it is
        // given.
        QVERIFY(DecodedPicture::view(buffer.data(), bytes.size()).isNull());
    }

    void encodeRefusesWhatItCannotCarry() {
        QVERIFY(DecodedPicture::encode(QImage()).isEmpty());
        QImage indexed(2, 2, QImage::Format_Indexed8);
        // A valid image with its colour table, so the refusal is due to the format and not to a
        // null image as above.
        indexed.setColorTable({qRgb(0, 0, 0)});
        indexed.fill(0);
        QVERIFY(DecodedPicture::encode(indexed).isEmpty());
    }
};

QTEST_MAIN(TestDecodedPictures)
#include "TestDecodedPictures.moc"
