/*
 * Checks how a list of logger downloads is paged, filtered, sorted and turned into row texts, and
 * how a query kind, two time pickers and a text become a query to an archive. The list tests share
 * one fixture, sample(), and compare results by file name alone, which pins both the entries kept
 * and their order. Every call to sample() builds a new list, so a sort in one test cannot leak
 * into another. The input rows sit in the _data slots, and initTestCase() fixes the time zone
 * before any of them is used.
 */
#include "archive/ArchiveHistoryQuery.h"

#include "TestSupport.h"

#include <QTest>

using namespace History;

// Qt Test runs the private slots in the order declared here, not in the order of their
// definitions. A slot runs once for each row that the slot of the same name plus _data adds, so
// the two must be renamed together.
class TestHistoryQuery : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void paging_data();
    void paging();
    void timeQueryKeepsInclusiveUnsignedRange_data();
    void timeQueryKeepsInclusiveUnsignedRange();
    void textQuery_data();
    void textQuery();
    void serialKeyReadsLeadingDigits_data();
    void serialKeyReadsLeadingDigits();
    void sortsByEveryColumn_data();
    void sortsByEveryColumn();
    void equalKeysKeepTheirOrder();
    void archiveQueryOfEachKind_data();
    void archiveQueryOfEachKind();
    void rowTexts();
};

namespace {

// Batch numbers are not among the parameters; they stay empty unless the caller fills them in
// afterwards, as sample() does.
LogIndexEntry entry(const QString& name, std::uint32_t start, std::uint32_t stop, std::uint32_t delivery,
                    const QString& deliveryCompany = QString(), const QString& receivingCompany = QString(),
                    const QString& transportNumber = QString()) {
    LogIndexEntry e;
    e.fileName = name;
    e.startTime = start;
    e.stopTime = stop;
    e.deliveryDate = delivery;
    e.deliveryCompany = deliveryCompany;
    e.receivingCompany = receivingCompany;
    e.transportNumber = transportNumber;
    return e;
}

// Keeps the list order. A name identifies an entry only as long as the names within a fixture are
// distinct.
QStringList names(const QList<LogIndexEntry>& entries) {
    QStringList out;
    for (const LogIndexEntry& e : entries)
        out << e.fileName;
    return out;
}

// Five downloads whose every column orders them differently.
QList<LogIndexEntry> sample() {
    // The values carry the edge cases. The third start and stop times and the fourth delivery date
    // lie above 0x7FFFFFFF, so a signed read would put them before zero. Company names and
    // transport numbers mix upper and lower case, so a case-sensitive compare gives a different
    // order. The last entry has nothing but its name: its times are zero and its texts empty.
    QList<LogIndexEntry> entries = {
        entry(QStringLiteral("00AB1234_2018-06-01_10-00-00.bin"), 300, 900, 50, QStringLiteral("beta"),
              QStringLiteral("Zulu"), QStringLiteral("T-3")),
        entry(QStringLiteral("12345678_2018-06-15_10-00-00.bin"), 100, 1000, 40, QStringLiteral("Alpha"),
              QStringLiteral("yankee"), QStringLiteral("t-1")),
        entry(QStringLiteral("0012ABCD_2018-07-03_14-05-09.bin"), 0x90000000u, 0x90001000u, 30, QStringLiteral("delta"),
              QStringLiteral("X-ray"), QStringLiteral("T-5")),
        entry(QStringLiteral("00000099_2019-01-01_00-00-00.bin"), 200, 800, 0x80000001u, QStringLiteral("Charlie"),
              QStringLiteral("whiskey"), QStringLiteral("T-2")),
        entry(QStringLiteral("short.bin"), 0, 0, 0),
    };
    // The first entry's two batches differ only by a trailing 0, which tells a whole-name match
    // from a prefix match. The third entry holds the same batch in lower case.
    entries[0].batchNumbers = {QStringLiteral("INS-2026-07"), QStringLiteral("INS-2026-070")};
    entries[2].batchNumbers = {QStringLiteral("ins-2026-07")};
    entries[3].batchNumbers = {QStringLiteral("X1")};
    return entries;
}

} // namespace

void TestHistoryQuery::initTestCase() {
    // Row times are formatted in local time, so the expected strings hold only under a fixed zone.
    TestSupport::setTimeZone("UTC");
}

void TestHistoryQuery::paging_data() {
    // A page holds 25 entries and pages are numbered from 1. The range counts entries from 0 and
    // leaves out its end: page 2 of 50 entries runs from 25 up to, but not including, 50.
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("end");

    // A page outside 1 to the page count gives the empty range 0 to 0 and is not moved to the
    // nearest page. An empty list has no pages, so even page 1 is out of range.
    QTest::newRow("empty, page 0") << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("empty, page 1") << 0 << 0 << 1 << 0 << 0;
    QTest::newRow("one") << 1 << 1 << 1 << 0 << 1;
    QTest::newRow("25") << 25 << 1 << 1 << 0 << 25;
    QTest::newRow("50, page 2") << 50 << 2 << 2 << 25 << 50;
    QTest::newRow("51, page 3") << 51 << 3 << 3 << 50 << 51;
    QTest::newRow("past the end") << 51 << 3 << 4 << 0 << 0;
    QTest::newRow("negative page") << 51 << 3 << -1 << 0 << 0;
}

void TestHistoryQuery::paging() {
    QFETCH(int, entries);
    QFETCH(int, pages);
    QFETCH(int, page);
    QFETCH(int, first);
    QFETCH(int, end);
    QCOMPARE(pageCountFor(entries), pages);
    const PageRange range = pageRange(page, entries);
    QCOMPARE(range.first, first);
    QCOMPARE(range.end, end);
}

void TestHistoryQuery::timeQueryKeepsInclusiveUnsignedRange_data() {
    QTest::addColumn<int>("kind");
    // Qt Test checks the type of each value against its column, so the rows need int() around the
    // enum values and qint64() around the bounds. The bounds are 64 bits wide because 0xFFFFFFFF
    // does not fit a signed 32-bit integer.
    QTest::addColumn<qint64>("t0");
    QTest::addColumn<qint64>("t1");
    QTest::addColumn<QStringList>("expected");

    const QString a = QStringLiteral("00AB1234_2018-06-01_10-00-00.bin");
    const QString b = QStringLiteral("12345678_2018-06-15_10-00-00.bin");
    const QString c = QStringLiteral("0012ABCD_2018-07-03_14-05-09.bin");
    const QString d = QStringLiteral("00000099_2019-01-01_00-00-00.bin");
    const QString s = QStringLiteral("short.bin");
    // With both bounds at 300 the entry that starts at 300 is still found, so both ends belong to
    // the range.
    QTest::newRow("start: both bounds on one entry")
        << int(QueryStartTime) << qint64(300) << qint64(300) << QStringList{a};
    QTest::newRow("start: bounds on two entries")
        << int(QueryStartTime) << qint64(100) << qint64(200) << QStringList{b, d};
    // Reversed bounds are not swapped: 299 to 300 would find the first entry, 300 to 299 finds
    // nothing.
    QTest::newRow("start after end") << int(QueryStartTime) << qint64(300) << qint64(299) << QStringList();
    // 0x90000000 falls within these bounds only as an unsigned number; as a signed 32-bit one it
    // would be negative and drop out.
    QTest::newRow("start: after 2038 as unsigned")
        << int(QueryStartTime) << qint64(0x80000000ll) << qint64(0xFFFFFFFFll) << QStringList{c};
    QTest::newRow("stop") << int(QueryStopTime) << qint64(800) << qint64(900) << QStringList{a, d};
    // Zero is treated as a date like any other, so short.bin is kept together with the entry at
    // 30, while the one at 40 is left out.
    QTest::newRow("delivery: zero date") << int(QueryDeliveryDate) << qint64(0) << qint64(30) << QStringList{c, s};
    QTest::newRow("delivery: high half") << int(QueryDeliveryDate) << qint64(0x80000001ll) << qint64(0x80000001ll)
                                         << QStringList{d};
}

void TestHistoryQuery::timeQueryKeepsInclusiveUnsignedRange() {
    QFETCH(int, kind);
    QFETCH(qint64, t0);
    QFETCH(qint64, t1);
    QFETCH(QStringList, expected);
    // The text occurs in no entry, so a time query that also filtered by text would fail every row
    // that expects a result.
    QCOMPARE(names(queryLogIndex(sample(), kind, t0, t1, QStringLiteral("ignored"))), expected);
}

void TestHistoryQuery::textQuery_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    const QString a = QStringLiteral("00AB1234_2018-06-01_10-00-00.bin");
    const QString b = QStringLiteral("12345678_2018-06-15_10-00-00.bin");
    const QString c = QStringLiteral("0012ABCD_2018-07-03_14-05-09.bin");
    const QString d = QStringLiteral("00000099_2019-01-01_00-00-00.bin");
    const QString s = QStringLiteral("short.bin");
    // The text may stand anywhere and in any case: ab12 is found inside 00AB1234 but not in
    // 0012ABCD.
    QTest::newRow("serial in lower case") << int(QueryDeviceSerial) << QStringLiteral("ab12") << QStringList{a};
    // The search covers the whole file name, not just the eight characters of the serial, so part
    // of a date selects the two June downloads.
    QTest::newRow("date part of the name") << int(QueryDeviceSerial) << QStringLiteral("2018-06") << QStringList{a, b};
    QTest::newRow("empty text keeps all") << int(QueryDeviceSerial) << QString() << QStringList{a, b, c, d, s};
    QTest::newRow("delivery company, any case") << int(QueryDeliveryCompany) << QStringLiteral("ALP") << QStringList{b};
    QTest::newRow("receiving company") << int(QueryReceivingCompany) << QStringLiteral("ray") << QStringList{c};
    // short.bin has no transport number, so even this short text leaves it out.
    QTest::newRow("transport number") << int(QueryTransportNumber) << QStringLiteral("t-") << QStringList{a, b, c, d};
    QTest::newRow("no match") << int(QueryTransportNumber) << QStringLiteral("T-9") << QStringList();
    // A batch is named whole: a batch that only starts with the text is another batch.
    QTest::newRow("batch in any case, trimmed") << int(QueryBatchNumber) << QStringLiteral(" Ins-2026-07 ")
                                                << QStringList{a, c};
    QTest::newRow("batch is not a part of one") << int(QueryBatchNumber) << QStringLiteral("INS-2026") << QStringList();
    QTest::newRow("batch, empty text keeps all") << int(QueryBatchNumber) << QString() << QStringList{a, b, c, d, s};
}

void TestHistoryQuery::textQuery() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    // The bounds 1 and 0 form a range that no time can satisfy, so the rows with results pass only
    // if text queries leave the bounds alone.
    const QList<LogIndexEntry> result = queryLogIndex(sample(), kind, 1, 0, text);
    QCOMPARE(names(result), expected);
    // first() needs a list that is not empty. Searching in lower case must not change how the
    // serial is shown: ab12 still yields 00AB1234.
    if (!result.isEmpty() && kind == QueryDeviceSerial)
        QCOMPARE(serialText(result.first()), result.first().fileName.left(8)); // shown as stored
}

void TestHistoryQuery::serialKeyReadsLeadingDigits_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<long>("key");
    // The key is the number at the front of the name, taken from at most eight characters and
    // ending at the first that is not a digit. A name that starts with a letter gets 0, the same
    // key as a serial of zeros.
    QTest::newRow("all digits") << QStringLiteral("12345678_2018.bin") << 12345678L;
    QTest::newRow("stops at a letter") << QStringLiteral("0012ABCD_2018.bin") << 12L;
    QTest::newRow("letter first") << QStringLiteral("ABCD0000_2018.bin") << 0L;
    QTest::newRow("only eight characters") << QStringLiteral("1234567890.bin") << 12345678L;
    // Leading blanks are skipped and a minus sign counts, so a key can be negative.
    QTest::newRow("blanks and sign") << QStringLiteral("  -12x.bin") << -12L;
    // A name with fewer than eight characters is read as far as it goes; here the dot ends the
    // number.
    QTest::newRow("short name") << QStringLiteral("7.bin") << 7L;
}

void TestHistoryQuery::serialKeyReadsLeadingDigits() {
    QFETCH(QString, name);
    QFETCH(long, key);
    QCOMPARE(serialSortKey(name), key);
}

void TestHistoryQuery::sortsByEveryColumn_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("ascending");

    const QString a = QStringLiteral("00AB1234_2018-06-01_10-00-00.bin");
    const QString b = QStringLiteral("12345678_2018-06-15_10-00-00.bin");
    const QString c = QStringLiteral("0012ABCD_2018-07-03_14-05-09.bin");
    const QString d = QStringLiteral("00000099_2019-01-01_00-00-00.bin");
    const QString s = QStringLiteral("short.bin");
    // Keys 0, 12345678, 12, 99, 0: a and s tie.
    QTest::newRow("Device S/N") << 1 << QStringList{a, s, c, d, b};
    // Read as signed, 0x90000000 would come first instead of last.
    QTest::newRow("Start Time, unsigned") << 2 << QStringList{s, b, d, a, c};
    QTest::newRow("Stop Time") << 3 << QStringList{s, d, a, b, c};
    // Without regard to case the order is Alpha, beta, Charlie, delta; a compare by character code
    // would put Charlie before beta. The empty company comes first.
    QTest::newRow("Delivery Company, any case") << 4 << QStringList{s, b, a, d, c};
    QTest::newRow("Date Of Delivery, unsigned") << 5 << QStringList{s, c, b, a, d};
    QTest::newRow("Receiving Company") << 6 << QStringList{s, d, c, b, a};
    QTest::newRow("Transport Number") << 7 << QStringList{s, b, d, a, c};
}

void TestHistoryQuery::sortsByEveryColumn() {
    QFETCH(int, column);
    QFETCH(QStringList, ascending);

    QList<LogIndexEntry> entries = sample();
    sortLogIndex(entries, column, false);
    QCOMPARE(names(entries), ascending);

    // Descending from a fresh list: the reverse, except that ties keep their scan order.
    entries = sample();
    sortLogIndex(entries, column, true);
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    // Column 1 has the only tie in the fixture, and a plain reversal would put s before a. The
    // expected order is b, d, c, a, s, with a and s still as they stood before sorting.
    if (column == 1)
        descending = QStringList{ascending[4], ascending[3], ascending[2], ascending[0], ascending[1]};
    QCOMPARE(names(entries), descending);
}

// Ties must keep their order in both directions. Forty companies that differ only in case compare
// as equal, and company A, which sorts before them, is added last. An unstable sort may leave a
// short list of ties alone by chance; forty give it room to disturb them.
void TestHistoryQuery::equalKeysKeepTheirOrder() {
    QList<LogIndexEntry> entries;
    for (int i = 0; i < 40; ++i)
        entries << entry(QStringLiteral("%1.bin").arg(i), 0, 0, 0,
                         i % 2 ? QStringLiteral("Same Co") : QStringLiteral("same co"));
    entries << entry(QStringLiteral("first.bin"), 0, 0, 0, QStringLiteral("A"));
    // The forty tied names in the order they were added, without first.bin at index 40.
    const QStringList before = names(entries).mid(0, 40);

    for (bool descending : {false, true}) {
        QList<LogIndexEntry> sorted = entries;
        sortLogIndex(sorted, 4, descending);
        const QStringList got = names(sorted);
        // Ascending puts first.bin at 0 and the ties at 1 to 40; descending leaves the ties at 0
        // to 39 and first.bin at 40.
        QCOMPARE(got.mid(descending ? 0 : 1, 40), before);
        QCOMPARE(got.at(descending ? 40 : 0), QStringLiteral("first.bin"));
    }
    QList<LogIndexEntry> unsorted = entries;
    sortLogIndex(unsorted, 0, true); // "Number" sorts nothing
    QCOMPARE(names(unsorted), names(entries));
}

void TestHistoryQuery::rowTexts() {
    // The stop time is the largest unsigned 32-bit value; read as signed it would be -1, one
    // second before 1970. The delivery value is midnight UTC of the start day.
    LogIndexEntry e = entry(QStringLiteral("0012ABCD_2018-07-03_14-05-09.bin"), 1530626709u, 0xFFFFFFFFu, 1530576000u);
    QCOMPARE(serialText(e), QStringLiteral("0012ABCD"));
    QCOMPARE(formatRowTime(e.startTime), QStringLiteral("2018-07-03_14:05:09"));
    QCOMPARE(formatRowTime(e.stopTime), QStringLiteral("2106-02-07_06:28:15")); // unsigned, never 1969
    QCOMPARE(formatRowDate(e.deliveryDate), QStringLiteral("2018-07-03"));
    // The same seconds now read eight hours later, so the zone in force at the time of the call
    // decides, not one remembered from an earlier call.
    TestSupport::setTimeZone("Asia/Shanghai");
    QCOMPARE(formatRowTime(e.startTime), QStringLiteral("2018-07-03_22:05:09"));
    TestSupport::setTimeZone("UTC");
}

void TestHistoryQuery::archiveQueryOfEachKind_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("t1"); // the end picker; the start picker is at 2018-07-03 14:05:09 UTC
    // False for kinds the archive is not queried by. archiveQuery() is called for them all the
    // same and must return the pickers' range with the text fields empty.
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("pickersRange"); // else the last twelve months

    // same is the start picker's own value, so rows that use it have both pickers on one instant.
    const qint64 end = 4294967295LL, same = 1530626709;
    QTest::newRow("start time") << int(QueryStartTime) << QStringLiteral("x") << end << true << QString() << QString()
                                << QString() << true;
    QTest::newRow("stop time is not asked")
        << int(QueryStopTime) << QString() << end << false << QString() << QString() << QString() << true;
    QTest::newRow("delivery date is not asked")
        << int(QueryDeliveryDate) << QString() << end << false << QString() << QString() << QString() << true;
    // A text query with both pickers equal falls back to the last twelve months. Blanks around the
    // serial are dropped and its letters raised to upper case.
    QTest::newRow("serial, upper-cased") << int(QueryDeviceSerial) << QStringLiteral(" 0012abcd ") << same << true
                                         << QStringLiteral("0012ABCD") << QString() << QString() << false;
    QTest::newRow("serial from a file name")
        << int(QueryDeviceSerial) << QStringLiteral("0012ABCD_2018-07-03.bin") << same << true
        << QStringLiteral("0012ABCD") << QString() << QString() << false;
    QTest::newRow("empty serial: any") << int(QueryDeviceSerial) << QString() << same << true << QString() << QString()
                                       << QString() << false;
    // Delivery and receiving company fill the same field of the query, and unlike a serial the
    // text keeps its case.
    QTest::newRow("delivery company") << int(QueryDeliveryCompany) << QStringLiteral("Alp") << same << true << QString()
                                      << QStringLiteral("Alp") << QString() << false;
    QTest::newRow("receiving company") << int(QueryReceivingCompany) << QStringLiteral("ray ") << same << true
                                       << QString() << QStringLiteral("ray") << QString() << false;
    QTest::newRow("transport number") << int(QueryTransportNumber) << QStringLiteral("T-9") << same << true << QString()
                                      << QString() << QStringLiteral("T-9") << false;
    QTest::newRow("company within the pickers' range")
        << int(QueryDeliveryCompany) << QStringLiteral("Alp") << end << true << QString() << QStringLiteral("Alp")
        << QString() << true;
    // For a start time query, equal pickers mean that single second and not the twelve-month
    // default.
    QTest::newRow("start time, pickers equal")
        << int(QueryStartTime) << QString() << same << true << QString() << QString() << QString() << true;
}

void TestHistoryQuery::archiveQueryOfEachKind() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(qint64, t1);
    QFETCH(bool, asked);
    QFETCH(QString, serial);
    QFETCH(QString, company);
    QFETCH(QString, transport);
    QFETCH(bool, pickersRange);
    QCOMPARE(archiveQueryKind(kind), asked);
    // The current time is passed in, so the default range can be checked exactly: twelve months
    // before 2026-03-31 10:00 is 2025-03-31 10:00.
    const QDateTime now(QDate(2026, 3, 31), QTime(10, 0), Qt::UTC);
    const ArchiveQuery query = archiveQuery(kind, 1530626709, t1, text, now);
    QCOMPARE(query.serial, serial);
    QCOMPARE(query.company, company);
    QCOMPARE(query.transport, transport);
    if (pickersRange) {
        // The logger's unsigned seconds as instants, both ends inclusive.
        QCOMPARE(query.from, QDateTime(QDate(2018, 7, 3), QTime(14, 5, 9), Qt::UTC));
        QCOMPARE(query.to.toSecsSinceEpoch(), t1);
        QVERIFY(!archiveDefaultRange(query));
    } else {
        QCOMPARE(query.from, QDateTime(QDate(2025, 3, 31), QTime(10, 0), Qt::UTC));
        // The default range sets only its start; the end stays an invalid QDateTime.
        QVERIFY(!query.to.isValid());
        QVERIFY(archiveDefaultRange(query));
    }
    QCOMPARE(query.limit, 0);
    QVERIFY(!query.before.isValid());
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestHistoryQuery)
#include "TestHistoryQuery.moc"
