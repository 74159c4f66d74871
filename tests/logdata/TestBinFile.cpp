/*
 * Checks how downloads are named, read, written, saved and fingerprinted as .bin files. Images
 * come from the shared fixture or are set byte by byte, go through the real file functions in a
 * temporary or data folder, and are then compared with what is on disk. Names are built from local
 * time, so tests that expect an exact name set the time zone first. Failures are provoked with
 * wrong sizes, missing paths, folders, pipes and a file that blocks the data folder.
 */
#include "TestSupport.h"
#include "logdata/BinFile.h"
#include "logdata/DownloadFingerprint.h"
#include "logdata/LogFileFixture.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Fills the buffer with steps of 7, cut to one byte: seed 3 gives 3, 10, 17 and so on. As 7 is
// odd, the values repeat only after 256 bytes, so content shifted by a few bytes does not compare
// equal.
QByteArray pattern(int size, char seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7);
    return bytes;
}

bool writeRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// With no samples the fixture leaves its reading codes at zero; only the serial number and the
// programming time differ between the images made here.
LoggerImage programmedImage(std::uint32_t serial, std::uint32_t programmingTime) {
    TestLog log;
    log.serialNumber = serial;
    log.programmingTime = programmingTime;
    log.samples = 0;
    return makeTestImage(log);
}

} // namespace

class TestBinFile : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so that files saved by one cannot be seen
    // by the next; saveDownload counts the files in the folder and relies on this.
    void init() { QDir(dataRoot()).removeRecursively(); }

    void fileName_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<QString>("name");
        // 2018-07-03 12:05:09 UTC
        QTest::newRow("UTC") << QByteArray("UTC") << qint64(1530619509) << "0012ABCD_2018-07-03_12-05-09.bin";
        QTest::newRow("Berlin summer") << QByteArray("Europe/Berlin") << qint64(1530619509)
                                       << "0012ABCD_2018-07-03_14-05-09.bin";
        // 2018-01-15 08:00:00 UTC: winter time, one hour ahead.
        QTest::newRow("Berlin winter") << QByteArray("Europe/Berlin") << qint64(1516003200)
                                       << "0012ABCD_2018-01-15_09-00-00.bin";
        // 4000000000 lies above 2147483647, the largest signed 32-bit value, so a start time
        // squeezed into that type would give a wrong name.
        QTest::newRow("after 2038") << QByteArray("UTC") << qint64(4000000000) << "0012ABCD_2096-10-02_07-06-40.bin";
    }

    void fileName() {
        QFETCH(QByteArray, zone);
        QFETCH(qint64, start);
        QFETCH(QString, name);
        TestSupport::setTimeZone(zone.constData());
        QCOMPARE(binFileName(QStringLiteral("0012ABCD"), start), name);
    }

    // Only a whole download is taken; a cut or overlong file leaves the image as it was (or, for the
    // decoder's look at it, fills what it covers) and says so.
    void readShortAndLongFiles_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("100 bytes") << 100;
        QTest::newRow("half") << 8192;
        QTest::newRow("exact") << 16384;
        QTest::newRow("longer") << 20000;
    }

    void readShortAndLongFiles() {
        QFETCH(int, size);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.bin"));
        const QByteArray content = pattern(size, 3);
        QVERIFY(writeRaw(path, content));
        const BinFileRead expected = size == kImageSize ? BinFileRead::Complete : BinFileRead::WrongSize;
        // Each size is read strictly and then leniently, into an image preset to 0x5A so that
        // untouched bytes show. For 100 bytes the strict read must leave the whole image at 0x5A,
        // while the lenient one fills bytes 0 to 99 and leaves the rest. Both report WrongSize and
        // the real file size.
        for (const bool acceptOtherSize : {false, true}) {
            LoggerImage image;
            image.bytes.fill(0x5A);
            qint64 fileSize = 0;
            QCOMPARE(readBinFile(path, image, &fileSize, acceptOtherSize), expected);
            QCOMPARE(fileSize, qint64(size));
            const bool filled = expected == BinFileRead::Complete || acceptOtherSize;
            for (int i = 0; i < kImageSize; ++i) {
                const auto byte = filled && i < size ? static_cast<std::uint8_t>(content[i]) : std::uint8_t(0x5A);
                if (image.bytes[i] != byte)
                    QFAIL(qPrintable(QStringLiteral("byte %1").arg(i)));
            }
        }
    }

    void readRejectsWhatIsNotAFile() {
        QTemporaryDir dir;
        LoggerImage image;
        QCOMPARE(readBinFile(dir.filePath(QStringLiteral("missing.bin")), image), BinFileRead::NotReadable);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.bin")));
        QCOMPARE(readBinFile(dir.filePath(QStringLiteral("folder.bin")), image), BinFileRead::NotReadable);
        // A pipe named *.bin neither blocks the reader nor counts as a file.
        const QString fifo = dir.filePath(QStringLiteral("pipe.bin"));
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(readBinFile(fifo, image), BinFileRead::NotReadable);
    }

    void writeReplacesAndLeavesNoTemporaryFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.bin"));
        // The old file is longer than an image, so a write that only went over its start would
        // leave a tail and fail the size check below.
        QVERIFY(writeRaw(path, pattern(50000, 1)));
        LoggerImage image;
        image.bytes[0] = 0x11;
        image.bytes[kImageSize - 1] = 0x22;
        QVERIFY(writeBinFile(path, image));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray back = f.readAll();
        QCOMPARE(back.size(), kImageSize);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(image.data()), kImageSize), back);
        // Hidden files are listed too, because a leftover temporary file might have a name
        // starting with a dot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.bin")});
    }

    void writeIntoAMissingFolderFails() {
        QTemporaryDir dir;
        LoggerImage image;
        QVERIFY(!writeBinFile(dir.filePath(QStringLiteral("no/such/folder/a.bin")), image));
    }

    void saveDownload() {
        TestSupport::setTimeZone("UTC");
        const LoggerImage image = programmedImage(0x0012ABCD, 1530619509);
        // The leading :: is needed: inside this class the plain name means the test method, which
        // hides the free function.
        const QString path = ::saveDownload(image, serialNumberText(0x0012ABCD));
        QCOMPARE(path, dataFolder() + QStringLiteral("/0012ABCD_2018-07-03_12-05-09.bin"));
        QCOMPARE(QFileInfo(path).size(), qint64(kImageSize));
        // The same download again replaces the file.
        QCOMPARE(::saveDownload(image, serialNumberText(0x0012ABCD)), path);
        QCOMPARE(QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void saveDownloadSkipsUnprogrammedLoggers() {
        QVERIFY(::saveDownload(programmedImage(0x0012ABCD, 0), QStringLiteral("0012ABCD")).isEmpty());
        QVERIFY(::saveDownload(programmedImage(0x0012ABCD, 1530619509), QString()).isEmpty());
        // Either outcome will do: the folder was never made, or it was made and stayed empty.
        QVERIFY(!QFileInfo::exists(dataFolder()) || QDir(dataFolder()).isEmpty());
    }

    // A save that fails says where and why; nothing is put in place under the download's name.
    void saveDownloadReportsFailure() {
        // init has removed the data root, so it is made again to hold the plain file written next.
        // That file takes the folder's name, so the folder cannot be created and the save has to
        // fail.
        QVERIFY(QDir().mkpath(dataRoot()));
        QVERIFY(writeRaw(dataFolder(), "a file where the Data folder belongs"));
        QString error;
        QVERIFY(::saveDownload(programmedImage(0x0012ABCD, 1530619509), QStringLiteral("0012ABCD"), &error).isEmpty());
        QVERIFY2(error.startsWith(dataFolder()), qPrintable(error));
    }

    // The fingerprint of a download is the SHA-256 of its .bin file; what is not a regular file has none.
    void fingerprintIsTheFilesSha256() {
        QCOMPARE(sha256Hex("abc"), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QTemporaryDir dir;
        LoggerImage image;
        // Marks the first and the last byte, so a fingerprint that left out either end of the file
        // would differ from the one taken of the image.
        image.bytes[0] = 0x5A;
        image.bytes[kImageSize - 1] = 0xA5;
        const QString path = dir.filePath(QStringLiteral("a.bin"));
        QVERIFY(writeBinFile(path, image));
        QString hex;
        QVERIFY(fileSha256(path, &hex));
        QCOMPARE(hex, downloadSha256(image));
        QVERIFY(isSha256Hex(hex));
        // The accepted form is strict: lower-case digits only, and not one character short of 64.
        QVERIFY(!isSha256Hex(hex.toUpper()));
        QVERIFY(!isSha256Hex(hex.left(63)));

        const QString fifo = dir.filePath(QStringLiteral("pipe.bin"));
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QString error;
        QVERIFY(!fileSha256(fifo, &hex, &error));
        QVERIFY2(error.startsWith(fifo) && error.contains(QStringLiteral("not a regular file")), qPrintable(error));
        QVERIFY(!fileSha256(dir.filePath(QStringLiteral("missing.bin")), &hex, &error));
        QVERIFY2(error.startsWith(dir.filePath(QStringLiteral("missing.bin"))), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestBinFile)
#include "TestBinFile.moc"
