/*
 * Checks how a ProductList is written to and read from the product block of a LoggerImage,
 * including blocks that are empty, overfull or lack an end mark. Valid lists are filled through
 * entries(), encoded into the list's own buffer, copied into an image and decoded by a second
 * list. Blocks the encoder would not produce are put together byte by byte and handed straight to
 * the decoder. Besides the entries, the tests compare productBytesUsed(), which shows whether the
 * decoder stepped over the stored bytes correctly. The batch numbers are also compared with those
 * that makeLogIndexEntry takes from the same image.
 */
#include "logdata/LogIndexEntry.h"
#include "logdata/ProductList.h"

#include <QtTest>

namespace {

// Builds an entry whose four main texts are the same. The length fields count bytes, not
// characters, so they are twice the text size: "Insulin" gives 14. They must agree with the texts,
// as productEntrySize() is later summed over these entries.
ProductInfo typed(std::uint8_t id, const QString& text, const QString& batch, const QString& unit, int quantity) {
    ProductInfo p;
    p.productId = id;
    p.unit = unit;
    p.quantity = quantity;
    p.validUntil = 1893456000;
    p.number = text;
    p.productName = text;
    p.specificationModel = text;
    p.shipmentNumber = text;
    p.batchNumber = batch;
    p.numberLength = p.productNameLength = p.specificationModelLength = p.shipmentNumberLength =
        static_cast<std::uint8_t>(2 * text.size());
    p.batchNumberLength = static_cast<std::uint8_t>(2 * batch.size());
    return p;
}

// Writes the encoded list into an image's product block as a settings write does.
LoggerImage imageWith(const ProductList& list) {
    // EncodeProductList() must have run on the list before, because the copy is taken from its
    // buffer and not from its entries. The last two bytes of the block are left as the new image
    // has them.
    LoggerImage image;
    std::copy_n(reinterpret_cast<const std::uint8_t*>(list.productBuffer().constData()),
                ImageLayout::kProductBlockSize - 2, image.data() + ImageLayout::kProductBlock);
    return image;
}

} // namespace

class TestProductList : public QObject {
    Q_OBJECT

private slots:
    // The history list finds a batch's downloads by these: each batch once, trimmed, blank ones left out,
    // read from the image as the scan reads it.
    void batchNumbersOfAnImage() {
        ProductList list;
        // " INS-7 " and "INS-7" are the same batch once trimmed, and the second entry has no
        // batch, so four entries yield two numbers.
        list.entries() = {typed(1, QStringLiteral("Insulin"), QStringLiteral(" INS-7 "), QStringLiteral("bx"), 3),
                          typed(2, QStringLiteral("Vaccine"), QString(), QStringLiteral("bx"), 1),
                          typed(3, QStringLiteral("Serum"), QStringLiteral("S-1"), QStringLiteral("bx"), 2),
                          typed(4, QStringLiteral("Insulin"), QStringLiteral("INS-7"), QStringLiteral("bx"), 9)};
        list.EncodeProductList();
        const LoggerImage image = imageWith(list);
        ProductList decoded;
        decoded.DecodeProductList(image);
        QCOMPARE(decoded.batchNumbers(), (QStringList{QStringLiteral("INS-7"), QStringLiteral("S-1")}));
        QCOMPARE(makeLogIndexEntry(QStringLiteral("a.bin"), image).batchNumbers, decoded.batchNumbers());
        QVERIFY(makeLogIndexEntry(QStringLiteral("b.bin"), LoggerImage()).batchNumbers.isEmpty());
    }
    void emptyBlocks_data() {
        QTest::addColumn<QByteArray>("block");
        // The first byte of an entry is its id. 0x55, 0 and 11 are not accepted as ids, so
        // decoding ends before the first entry.
        QTest::newRow("end mark") << QByteArray("\x55\xAA\x01\x02", 4);
        QTest::newRow("zero byte") << QByteArray("\x00\x01\x02", 3);
        QTest::newRow("entry number 11") << QByteArray("\x0B\x00\x00", 3);
        QTest::newRow("all zero") << QByteArray();
    }

    void emptyBlocks() {
        QFETCH(QByteArray, block);
        LoggerImage image;
        std::copy(block.begin(), block.end(), image.data() + ImageLayout::kProductBlock);
        ProductList list;
        // The list is not empty beforehand, which proves that decoding drops old entries even when
        // it finds no new ones.
        list.entries().push_back(typed(1, "old", "old", "kg", 1));
        list.DecodeProductList(image);
        QVERIFY(list.entries().empty());
        QCOMPARE(list.productBytesUsed(), 0);
    }

    void encodingAnEmptyListWritesTheEndMark() {
        ProductList list;
        list.EncodeProductList();
        // The buffer keeps its full size whatever the list holds; the end mark alone tells where
        // the entries stop.
        QCOMPARE(list.productBuffer().left(3), QByteArray("\x55\xAA\x00", 3));
        QCOMPARE(list.productBuffer().size(), ProductLimits::kBufferSize);
    }

    void roundTripThroughTheBlock() {
        ProductList list;
        // The ids are deliberately out of order (1, 3, 2): entries come back in the order of the
        // list, not sorted by id.
        list.entries() = {typed(1, "Insulin", "B-1", "box", 70000),
                          typed(3, QString(20, 'N'), QString(16, 'B'), "kg", 5),
                          typed(2, QStringLiteral(u"胰岛素注射液"), "", QStringLiteral(u"盒"), -1)};
        list.EncodeProductList();
        const QByteArray& b = list.productBuffer();
        // First entry: id, unit "bo", quantity low 16 bits then two zero bytes, validity, lengths.
        QCOMPARE(quint8(b[0]), 1);
        QCOMPARE(b.mid(1, 4), QByteArray("b\0o\0", 4));
        QCOMPARE(b.mid(5, 4), QByteArray("\x70\x11\x00\x00", 4)); // 70000 & 0xFFFF = 0x1170
        // Offset 13 follows from 1 id byte, 4 for the unit, 4 for the quantity and 4 for the
        // validity. It holds the length of the first text, 7 characters in 14 bytes.
        QCOMPARE(quint8(b[13]), 14);

        ProductList back;
        back.DecodeProductList(imageWith(list));
        QCOMPARE(int(back.entries().size()), 3);
        int total = 0;
        for (const ProductInfo& p : list.entries())
            total += productEntrySize(p);
        // The three entries take 80 + 210 + 66 = 356 bytes; the end mark is not counted.
        QCOMPARE(back.productBytesUsed(), total);

        const ProductInfo& first = back.entries()[0];
        QCOMPARE(first.unit, QStringLiteral("bo")); // only two characters survive
        QCOMPARE(first.quantity, 4464);             // 70000 keeps its low 16 bits
        QCOMPARE(first.productName, QStringLiteral("Insulin"));
        QCOMPARE(first.validUntil, 1893456000u);
        const ProductInfo& second = back.entries()[1];
        QCOMPARE(second.productId, 3);
        QCOMPARE(second.batchNumber, QString(16, 'B')); // a full batch number survives
        QCOMPARE(second.number, QString(20, 'N'));
        // 18 fixed bytes, four texts of 40 bytes and a batch number of 32 bytes make 210.
        QCOMPARE(productEntrySize(second), 210);
        const ProductInfo& third = back.entries()[2];
        QCOMPARE(third.productName, QStringLiteral(u"胰岛素注射液"));
        QCOMPARE(third.unit, QStringLiteral(u"盒"));
        // -1 is stored as its low 16 bits, 0xFFFF, and the two upper bytes are zero, so it reads
        // back as 65535.
        QCOMPARE(third.quantity, 65535);
        QCOMPARE(third.batchNumber, QString());
    }

    void overlongTextsAreCutButKeepAlignment() {
        // An entry whose name claims 60 bytes: 20 characters are kept, the next entry still decodes.
        QByteArray block;
        // Each text follows its own length byte. The explicit sizes passed to append() are needed
        // because the data contains zero bytes, where a plain C string would end.
        auto entry = [&block](char id, int nameLength) {
            block.append(id);
            block.append("k\0g\0", 4);
            block.append("\x05\x00\x00\x00", 4);
            block.append("\x00\x00\x00\x00", 4);
            block.append(char(2)).append("A\0", 2);
            block.append(char(nameLength));
            for (int i = 0; i < nameLength / 2; ++i)
                block.append(char('a' + i % 26)).append('\0');
            for (int i = 0; i < 3; ++i)
                block.append(char(0));
        };
        entry(1, 60);
        entry(2, 4);
        block.append("\x55\xAA", 2);
        LoggerImage image;
        std::copy(block.begin(), block.end(), image.data() + ImageLayout::kProductBlock);
        ProductList list;
        list.DecodeProductList(image);
        QCOMPARE(int(list.entries().size()), 2);
        QCOMPARE(list.entries()[0].productName.size(), 20);
        // The stored length stays 60 although 20 characters are kept. The decoder has to advance
        // by 60 bytes; advancing by 40 would make it read the rest of the name as the following
        // fields.
        QCOMPARE(list.entries()[0].productNameLength, 60);
        QCOMPARE(list.entries()[1].productId, 2);
        QCOMPARE(list.entries()[1].productName, QStringLiteral("ab"));
        QCOMPARE(list.productBytesUsed(), block.size() - 2);
    }

    void listWithoutEndMarkStopsAtTheBlockEnd() {
        // Two entries of 18 + 5 x 255 bytes: the second starts inside the block and runs past its end
        // into the zeros that follow, which then end the list.
        LoggerImage image;
        std::uint8_t* block = image.data() + ImageLayout::kProductBlock;
        std::fill(block, block + ImageLayout::kProductBlockSize, 0xFF);
        // The ids are set by hand over the 0xFF fill. The first entry has five lengths of 255, so
        // the second begins at 18 + 5 * 255 = 1293.
        block[0] = 1;
        block[1293] = 2;
        ProductList list;
        list.DecodeProductList(image);
        QCOMPARE(int(list.entries().size()), 2);
        QVERIFY(list.productBytesUsed() > ImageLayout::kProductBlockSize);
        QVERIFY(list.productBytesUsed() < ProductLimits::kBufferSize);
    }

    // A block of more than ten entries (here 21 of 63 bytes, without end mark) gives the first ten.
    void atMostTenEntries() {
        LoggerImage image;
        std::uint8_t* block = image.data() + ImageLayout::kProductBlock;
        // With 0x09 everywhere, each entry has id 9 and five texts of 9 bytes, 18 + 5 * 9 = 63
        // bytes. The repeated id does not stop the decoder.
        std::fill(block, block + ImageLayout::kProductBlockSize, 0x09);
        ProductList list;
        list.DecodeProductList(image);
        QCOMPARE(int(list.entries().size()), ProductLimits::kMaxEntries);
        QCOMPARE(list.productBytesUsed(), 10 * 63);
    }
};

QTEST_GUILESS_MAIN(TestProductList)
#include "TestProductList.moc"
