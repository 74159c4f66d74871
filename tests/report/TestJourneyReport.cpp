// The journey PDF read back with poppler's tools: a journey of many legs flows over pages with every leg
// and the footer on each page; texts in any characters reach the page, the document information and
// the attachments' descriptions; the names the downloads are attached under; the list of legs the
// document records read back; and the journeys that cannot be written say why and leave no file.

#include "ReportFixture.h"
#include "TestSupport.h"
#include "logdata/DownloadFingerprint.h"
#include "report/JourneyReport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A leg of `readings` readings one minute apart from `start`, 5.0 degrees but for one of 9.0 when
// `warm`, with a download of its own made of `fill`.
JourneyLeg leg(const QString& source, std::int64_t start, int readings, char fill, bool warm = false) {
    JourneyLeg l;
    l.source = source;
    l.serial = QStringLiteral("00A0%1").arg(static_cast<int>(static_cast<unsigned char>(fill)), 4, 10, QLatin1Char('0'));
    l.deliveryCompany = QStringLiteral("Northwind Pharma");
    l.receivingCompany = QStringLiteral("St. Marien Klinik");
    l.productName = QStringLiteral("Insulin glargine");
    l.download = QByteArray(16384, fill);
    l.sha256 = sha256Hex(l.download);
    l.lowerLimit = 2;
    l.upperLimit = 8;
    l.intervalSeconds = 60;
    for (int i = 0; i < readings; ++i) {
        const bool hot = warm && i == readings / 2;
        l.readings.push_back({start + std::int64_t(i) * 60, hot ? 9.0 : 5.0, hot ? 1 : 0});
    }
    return l;
}

int pageCount(const QString& pdf) {
    const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {pdf}));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

class TestJourneyReport : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const Journey& journey, const QString& name, QString* error = nullptr) {
        JourneyReportInput input;
        input.journey = &journey;
        input.reportDate = QDateTime(QDate(2025, 3, 1), QTime(10, 0, 0), Qt::UTC);
        input.trailHead = QString(64, QLatin1Char('c'));
        const QString path = m_dir.filePath(name);
        return WriteJourneyPdf(path, input, error) ? path : QString();
    }

private slots:
    void initTestCase() {
        TestSupport::setTimeZone("UTC");
        QVERIFY(m_dir.isValid());
    }

    // 100 legs take several pages: every leg's row and its fingerprint are on one of them, each exactly
    // once, every page ends in the journey's fingerprint, and every download is attached.
    void manyLegsFlowOverPages() {
        std::vector<JourneyLeg> legs;
        for (int i = 0; i < 100; ++i)
            legs.push_back(leg(QStringLiteral("/data/leg%1.bin").arg(i, 3, 10, QLatin1Char('0')),
                               1740000000 + std::int64_t(i) * 3000, 60, static_cast<char>(i), i == 42));
        const Journey journey = buildJourney(QStringLiteral("B-100"), legs, 3600);
        QString error;
        const QString path = write(journey, QStringLiteral("many.pdf"), &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        const int pages = pageCount(path);
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        const QString footer = journeyFingerprintLine(journeyFingerprint(journey));
        QString all;
        for (int p = 1; p <= pages; ++p) {
            const QString text = plainText(path, p, p);
            QVERIFY2(text.contains(footer), qPrintable(QStringLiteral("page %1: %2").arg(p).arg(text)));
            all += text;
        }
        for (const JourneyLeg& l : journey.legs) {
            QCOMPARE(all.count(l.sha256), 1);
            QVERIFY(all.contains(QFileInfo(l.source).fileName()));
        }
        QVERIFY(all.contains(QStringLiteral("leg /data/leg042.bin: FAIL")));
        const QString listed = QString::fromUtf8(runTool(QStringLiteral("pdfdetach"), {QStringLiteral("-list"), path}));
        QVERIFY2(listed.startsWith(QStringLiteral("100 embedded files")), qPrintable(listed));
    }

    // A batch, product, company and file name beyond ASCII: drawn in the report font, kept in the
    // document information, and the source named in full in its attachment's description.
    void textsInAnyCharacters() {
        JourneyLeg l = leg(QStringLiteral(u"/data/\u00E9t\u00E9 \u6279.bin"), 1740000000, 30, 'x');
        l.productName = QStringLiteral(u"\u80F0\u5C9B\u7D20");
        const Journey journey = buildJourney(QStringLiteral(u"\u6279\u6B21-7"), {l}, 3600);
        QString error;
        const QString path = write(journey, QStringLiteral("characters.pdf"), &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        const QString text = plainText(path);
        QVERIFY2(text.contains(QStringLiteral(u"Journey of batch \u6279\u6B21-7")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral(u"Product: \u80F0\u5C9B\u7D20")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral(u"\u00E9t\u00E9 \u6279.bin")), qPrintable(text));
        const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {path}));
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral(u"Subject:\\s+Journey of batch \u6279\u6B21-7\n"))),
                 qPrintable(info));
        const QString listed = QString::fromUtf8(runTool(QStringLiteral("pdfdetach"), {QStringLiteral("-list"), path}));
        QVERIFY2(listed.contains(QStringLiteral("1: _t_ _.bin")), qPrintable(listed));
    }

    void attachmentNames_data() {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("names");
        const QString key(64, QLatin1Char('e'));
        QTest::newRow("file and archive") << QStringList{QStringLiteral("/d/Data/a.bin"), QStringLiteral("archive:") + key}
                                          << QStringList{QStringLiteral("a.bin"), key + QStringLiteral(".bin")};
        QTest::newRow("no .bin ending") << QStringList{QStringLiteral("/d/trip.BIN"), QStringLiteral("/d/trip")}
                                        << QStringList{QStringLiteral("trip.BIN"), QStringLiteral("trip.bin")};
        QTest::newRow("same name in two folders")
            << QStringList{QStringLiteral("/a/x.bin"), QStringLiteral("/b/x.bin"), QStringLiteral("/c/x.bin")}
            << QStringList{QStringLiteral("x.bin"), QStringLiteral("x-2.bin"), QStringLiteral("x-3.bin")};
        QTest::newRow("beyond ASCII, then the same name")
            << QStringList{QStringLiteral(u"/a/\u00E9.bin"), QStringLiteral("/b/_.bin")}
            << QStringList{QStringLiteral("_.bin"), QStringLiteral("_-2.bin")};
    }

    void attachmentNames() {
        QFETCH(QStringList, sources);
        QFETCH(QStringList, names);
        QCOMPARE(journeyAttachmentNames(sources), names);
    }

    // The legs the document records read back as written, sources with spaces, percent signs and
    // characters beyond ASCII included; a list of another form is refused.
    void legsRecordReadsBack() {
        const Journey journey = buildJourney(
            QStringLiteral("B"),
            {leg(QStringLiteral(u"/d/a b%20\u00E9.bin"), 1740000000, 5, 'a'),
             leg(QStringLiteral("archive:") + sha256Hex(QByteArray(16384, 'b')), 1740001000, 5, 'b')},
            3600);
        std::vector<JourneyLegRecord> legs;
        QVERIFY(parseJourneyLegsRecord(journeyLegsRecord(journey), legs));
        QCOMPARE(legs.size(), std::size_t{2});
        for (std::size_t i = 0; i < legs.size(); ++i) {
            QCOMPARE(legs[i].sha256, journey.legs[i].sha256);
            QCOMPARE(legs[i].source, journey.legs[i].source);
        }
        const QString hash = journey.legs[0].sha256;
        for (const QString& bad : {hash, hash.toUpper() + QStringLiteral(" a.bin"), QStringLiteral("abc a.bin")})
            QVERIFY2(!parseJourneyLegsRecord(bad, legs), qPrintable(bad));
    }

    // A journey that cannot be written says why in words and leaves no file behind.
    void refusedJourneysSayWhy_data() {
        QTest::addColumn<int>("legs");
        QTest::addColumn<int>("maxGapSeconds");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("said");
        QTest::newRow("too many legs") << 501 << 3600 << QString() << QStringLiteral("501 legs");
        QTest::newRow("gap not in minutes") << 1 << 90 << QString() << QStringLiteral("not a whole number of minutes");
        QTest::newRow("missing folder") << 1 << 3600 << QStringLiteral("missing/") << QStringLiteral("missing");
    }

    void refusedJourneysSayWhy() {
        QFETCH(int, legs);
        QFETCH(int, maxGapSeconds);
        QFETCH(QString, folder);
        QFETCH(QString, said);
        std::vector<JourneyLeg> list;
        for (int i = 0; i < legs; ++i)
            list.push_back(leg(QStringLiteral("/d/%1.bin").arg(i), 1740000000 + std::int64_t(i) * 600, 2, 'q'));
        const Journey journey = buildJourney(QStringLiteral("B"), list, maxGapSeconds);
        const QString name = folder + QStringLiteral("refused.pdf");
        QString error;
        QVERIFY(write(journey, name, &error).isEmpty());
        QVERIFY2(error.startsWith(m_dir.filePath(name) + QStringLiteral(": ")) && error.contains(said),
                 qPrintable(error));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(name)));
    }
};

OLVIX_TEST_MAIN(TestJourneyReport)
#include "TestJourneyReport.moc"
