/*
 * Checks how a folder of saved downloads becomes a list of index rows. Each test fills a temporary
 * folder, runs scanLogFolder on it and compares the rows with the values the files were made from.
 * A file that holds a whole image gives times and transport texts, one that cannot be read as such
 * gives its name alone, and some entries give no row. The time rows also fix the arithmetic, which
 * is done in 32 bits.
 */
#include "logdata/BinFile.h"
#include "logdata/LogFileFixture.h"
#include "logdata/LogIndexScan.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestLogIndexScan : public QObject {
    Q_OBJECT

private slots:
    void listsFilesAndSkipsTheRest();
    void fillsTimes_data();
    void fillsTimes();
    void fullTextFieldsHaveNoTerminator();
    void missingFolderGivesNoRows();
    void namesThatAreNotUtf8Open();
};

namespace {

// The pointer leads into the caller's list, so it holds only while that list exists unchanged.
// Null means that no row has the name.
const LogIndexEntry* findRow(const QList<LogIndexEntry>& rows, const QString& name) {
    for (const LogIndexEntry& row : rows)
        if (row.fileName == name)
            return &row;
    return nullptr;
}

// A null row fails the first check, which returns before the pointer is used. Such a return leaves
// only this helper: the calling test is marked as failed but goes on.
void verifyNameOnly(const LogIndexEntry* row) {
    QVERIFY(row != nullptr);
    QCOMPARE(row->startTime, 0u);
    QCOMPARE(row->stopTime, 0u);
    QCOMPARE(row->deliveryDate, 0u);
    QVERIFY(row->deliveryCompany.isEmpty());
    QVERIFY(row->receivingCompany.isEmpty());
    QVERIFY(row->transportNumber.isEmpty());
}

} // namespace

void TestLogIndexScan::listsFilesAndSkipsTheRest() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path();
    TestLog log;
    log.startOffsetSeconds = 600;
    log.samples = 12;
    log.deliveryDate = 1530000000;
    log.deliveryCompany = QStringLiteral("Northwind Pharma");
    log.receivingCompany = QStringLiteral("St. Marien Hospital");
    log.transportNumber = QStringLiteral("TRK-48001");
    QVERIFY(writeTestLog(folder, QStringLiteral("0012ABCD_2018-07-03_14-05-09.bin"), log));
    QVERIFY(writeJunkFile(folder + QStringLiteral("/short.bin"), 100));
    // One byte too many is enough to make the file no image, so its row must carry nothing but the
    // name.
    QVERIFY(writeJunkFile(folder + QStringLiteral("/long.bin"), kImageSize + 1));
    QVERIFY(writeJunkFile(folder + QStringLiteral("/EMPTY.BIN"), 0));
    QVERIFY(writeTestLog(folder, QStringLiteral(".hidden.bin"), log));
    QVERIFY(writeTestLog(folder, QStringLiteral("notes.txt"), log));
    // A folder named like a download and a link leading to it must give no row, unlike the pipe
    // below, which is listed by name.
    QVERIFY(QDir(folder).mkdir(QStringLiteral("x.bin")));
    QVERIFY(QFile::link(folder + QStringLiteral("/x.bin"), folder + QStringLiteral("/link.bin")));
    // A pipe must neither hang the scan nor be read; an unreadable file still gets its row.
    QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe.bin")).constData(), 0600), 0);
    QVERIFY(writeTestLog(folder, QStringLiteral("locked.bin"), log));
    QVERIFY(QFile::setPermissions(folder + QStringLiteral("/locked.bin"), QFileDevice::Permissions()));

    const QList<LogIndexEntry> rows = scanLogFolder(folder);

    QStringList names;
    for (const LogIndexEntry& row : rows)
        names << row.fileName;
    names.sort();
    // Sorting compares character codes, so digits come first, then the upper-case EMPTY.BIN, then
    // the lower-case names. Its presence also shows that the extension is matched without regard
    // to case.
    QCOMPARE(names, QStringList({QStringLiteral("0012ABCD_2018-07-03_14-05-09.bin"), QStringLiteral("EMPTY.BIN"),
                                 QStringLiteral("locked.bin"), QStringLiteral("long.bin"), QStringLiteral("pipe.bin"),
                                 QStringLiteral("short.bin")}));

    const LogIndexEntry* valid = findRow(rows, QStringLiteral("0012ABCD_2018-07-03_14-05-09.bin"));
    QVERIFY(valid != nullptr);
    QCOMPARE(valid->startTime, log.programmingTime + 600);
    // The stop time lies one interval past the last reading's start: 12 readings of 300 s add 3600
    // s to the start. With no readings it equals the start.
    QCOMPARE(valid->stopTime, log.programmingTime + 600 + 12 * 300);
    QCOMPARE(valid->deliveryDate, log.deliveryDate);
    QCOMPARE(valid->deliveryCompany, log.deliveryCompany);
    QCOMPARE(valid->receivingCompany, log.receivingCompany);
    QCOMPARE(valid->transportNumber, log.transportNumber);

    verifyNameOnly(findRow(rows, QStringLiteral("short.bin")));
    verifyNameOnly(findRow(rows, QStringLiteral("long.bin")));
    verifyNameOnly(findRow(rows, QStringLiteral("EMPTY.BIN")));
    verifyNameOnly(findRow(rows, QStringLiteral("pipe.bin")));
    if (::geteuid() != 0) // root reads the file anyway
        verifyNameOnly(findRow(rows, QStringLiteral("locked.bin")));
}

void TestLogIndexScan::fillsTimes_data() {
    QTest::addColumn<uint>("programmingTime");
    QTest::addColumn<uint>("startOffset");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("samples");
    QTest::addColumn<uint>("start");
    QTest::addColumn<uint>("stop");

    QTest::newRow("never programmed, no readings") << 0u << 7200u << 300 << 0 << 7200u << 7200u;
    QTest::newRow("one reading") << 1530626709u << 0u << 60 << 1 << 1530626709u << 1530626769u;
    // The largest log, 8772 readings of 1800 s, adds 15789600 s to the start. That product is far
    // beyond 16 bits, so it must not be worked out in the interval's own type.
    QTest::newRow("full log") << 1530626709u << 600u << 1800 << ImageLayout::kMaxSamples << 1530627309u
                              << 1530627309u + 8772u * 1800u;
    // The logger counts in 32 bits: the sums wrap instead of growing past 2^32.
    QTest::newRow("wraps in 32 bits") << 0xFFFFFF00u << 0x200u << 30 << 4 << 0x100u << 0x178u;
}

void TestLogIndexScan::fillsTimes() {
    QFETCH(uint, programmingTime);
    QFETCH(uint, startOffset);
    QFETCH(int, interval);
    QFETCH(int, samples);
    QFETCH(uint, start);
    QFETCH(uint, stop);

    QTemporaryDir dir;
    TestLog log;
    log.programmingTime = programmingTime;
    log.startOffsetSeconds = startOffset;
    log.logIntervalSeconds = static_cast<std::uint16_t>(interval);
    log.samples = samples;
    QVERIFY(writeTestLog(dir.path(), QStringLiteral("a.bin"), log));

    const QList<LogIndexEntry> rows = scanLogFolder(dir.path());
    QCOMPARE(rows.size(), 1);
    // The last row shows the wrap: 0xFFFFFF00 + 0x200 leaves 0x100 as the start once the carry out
    // of 32 bits is dropped. Four readings of 30 s add 120, which is 0x78, and give the stop time
    // 0x178.
    QCOMPARE(rows[0].startTime, start);
    QCOMPARE(rows[0].stopTime, stop);
}

void TestLogIndexScan::fullTextFieldsHaveNoTerminator() {
    QTemporaryDir dir;
    TestLog log;
    log.deliveryCompany = QStringLiteral("ABCDEFGHIJKLMNOPQRST"); // 20 code units: the whole field
    log.receivingCompany = QStringLiteral("X");
    log.transportNumber = QStringLiteral("0123456789"); // 10 code units, directly before the products
    LoggerImage image = makeTestImage(log);
    // Written into the finished image, directly behind the number that fills its field. A reader
    // that looked for a terminator instead of stopping at the field's length would return
    // 0123456789 with a Q after it.
    image.bytes[ImageLayout::kProductBlock] = 'Q'; // the next field must not leak into the number
    QVERIFY(writeBinFile(dir.path() + QStringLiteral("/a.bin"), image));

    const QList<LogIndexEntry> rows = scanLogFolder(dir.path());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].deliveryCompany, log.deliveryCompany);
    QCOMPARE(rows[0].receivingCompany, log.receivingCompany);
    QCOMPARE(rows[0].transportNumber, log.transportNumber);
}

void TestLogIndexScan::missingFolderGivesNoRows() {
    QTemporaryDir dir;
    QVERIFY(scanLogFolder(dir.path() + QStringLiteral("/nothing-here")).isEmpty());
    // The folder itself exists but is empty, which must look the same to the caller as a missing
    // one.
    QVERIFY(scanLogFolder(dir.path()).isEmpty());
}

// A name written in another encoding is listed, and the listed name opens that very file.
void TestLogIndexScan::namesThatAreNotUtf8Open() {
    QTemporaryDir dir;
    TestLog log;
    log.serialNumber = 0x00C0FFEE;
    const LoggerImage image = makeTestImage(log);
    // These bytes are not valid UTF-8, so a plain conversion to QString would lose them and the
    // listed name would no longer lead to the file.
    const QByteArray native = QFile::encodeName(dir.path()) + "/\xce\xc2\xb6\xc8-caf\xe9.bin"; // GBK, Latin-1
    {
        // Created with POSIX calls on the raw bytes, because a QString path would pass through the
        // name conversion that is being tested.
        const int fd = ::open(native.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, image.data(), kImageSize), ssize_t(kImageSize));
        ::close(fd);
    }
    const QList<LogIndexEntry> rows = scanLogFolder(dir.path());
    QCOMPARE(rows.size(), 1);
    // Shows that the scan itself opened the file and decoded it; a row with the name alone would
    // have a start time of 0.
    QCOMPARE(static_cast<std::int64_t>(rows[0].startTime), startTime(decodeLoggerParameters(image)));
    LoggerImage back;
    // Joins the folder and the listed name as a user of the list would. The name must turn back
    // into the same bytes on disk for this read to succeed.
    QCOMPARE(readBinFile(dir.path() + QLatin1Char('/') + rows[0].fileName, back), BinFileRead::Complete);
    QVERIFY(back.bytes == image.bytes);
    QCOMPARE(::unlink(native.constData()), 0); // QTemporaryDir cannot remove such a name
}

QTEST_GUILESS_MAIN(TestLogIndexScan)
#include "TestLogIndexScan.moc"
