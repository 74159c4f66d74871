// The PDF report reader: the document information, the files the PDF library attaches and the first
// page's texts at their places, compressed or not; documents that lie about their structure refused in
// words.

#include "TestSupport.h"
#include "report/ReportPdfReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <hpdf.h>

namespace {

// Looked for twice: alone as the keywords, and behind a label in the subject, which is also drawn
// on the page.
const char kHex[] = "7155147b473783196a21d9e67304b749a11a01915304aebef5a95767917ebaef";

// Does nothing and returns, so a library error reaches the test as a null pointer or a status. The
// calling convention has to match the library's callback type.
void HPDF_STDCALL ignoreError(HPDF_STATUS, HPDF_STATUS, void*) {}

// A document of the objects given (object n is objects[n - 1]) with its cross-reference table; the
// catalog is object 1.
QByteArray documentOf(const QList<QByteArray>& objects) {
    // Nine bytes with the line end, so object 1 starts at offset 9. The row "an offset past the
    // end" searches for that number.
    QByteArray pdf = "%PDF-1.3\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so the offset points at the object's number, as the
        // table needs.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Entry 0 is the head of the free list and stands for no object, so the table and /Size count
    // one more than the objects: six objects give "0 7".
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f\r\n";
    // An entry takes exactly 20 bytes: ten digits, " 00000 n" and a line end of two bytes. Readers
    // may reach entry n by multiplying, so a one-byte line end would shift the entries after it.
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n\r\n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A stream object of `content`, its dictionary holding `entries` and the length.
QByteArray streamOf(const QByteArray& content, const QByteArray& entries = {}) {
    // The length counts the content alone, without the line end before "endstream".
    return "<< /Length " + QByteArray::number(content.size()) + " " + entries + " >>\nstream\n" + content +
           "\nendstream";
}

} // namespace

// QtTest runs each private slot as a test and calls the slot of the same name with "_data" first,
// once, to fill the table of rows. The test then runs anew for each row and fetches its columns by
// name.
class TestReportPdfReader : public QObject {
    Q_OBJECT

private slots:
    void readsWhatThePdfLibraryWrites_data() {
        QTest::addColumn<bool>("compressed");
        QTest::newRow("uncompressed") << false;
        QTest::newRow("compressed") << true;
    }
    // Writes a real report with the library, saves it and reads the bytes back, so the reader is
    // held against a document this test did not lay out by hand.
    void readsWhatThePdfLibraryWrites() {
        QFETCH(bool, compressed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QByteArray download(16384, '\0');
        // Since 7 is odd, i * 7 cut to a byte goes through all 256 values in every 256 bytes. The
        // attachment so holds zeros, line ends and bytes above 127, which a reader treating it as
        // text would spoil.
        for (int i = 0; i < download.size(); ++i)
            download[i] = static_cast<char>(i * 7);
        const QByteArray csv = "Number,Time,Temperature\n1,2026-12-12 16:57:00,5.0\n";
        const QString bin = dir.filePath(QStringLiteral("00B77C2A_20261212165700.bin"));
        const QString csvPath = dir.filePath(QStringLiteral("00B77C2A_20261212165700.csv"));
        // Both pairs deduce to QString and QByteArray, as the braced list needs one type. Each
        // QFile closes at the end of its round, so the contents are on disk before the library
        // reads them.
        for (const auto& [path, content] : {std::pair{bin, download}, std::pair{csvPath, csv}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        }

        HPDF_Doc doc = HPDF_New(ignoreError, nullptr);
        QVERIFY(doc != nullptr);
        // Set before the page is added, because the library gives a new page its compression at
        // that point.
        HPDF_SetCompressionMode(doc, compressed ? HPDF_COMP_ALL : HPDF_COMP_NONE);
        const QByteArray subject = QByteArray("Download SHA-256: ") + kHex;
        HPDF_SetInfoAttr(doc, HPDF_INFO_SUBJECT, subject.constData());
        HPDF_SetInfoAttr(doc, HPDF_INFO_KEYWORDS, kHex);
        HPDF_Page page = HPDF_AddPage(doc);
        HPDF_Page_SetFontAndSize(page, HPDF_GetFont(doc, "Helvetica", nullptr), 10);
        HPDF_Page_BeginText(page);
        HPDF_Page_TextOut(page, 50, 657, "Device S/N:");
        HPDF_Page_TextOut(page, 125, 657, "00B77C2A");
        HPDF_Page_SetFontAndSize(page, HPDF_GetFont(doc, "Helvetica", nullptr), 6);
        HPDF_Page_TextOut(page, 20, 10.5f, subject.constData());
        HPDF_Page_EndText(page);
        QVERIFY(HPDF_AttachFile(doc, QFile::encodeName(bin).constData()) != nullptr);
        QVERIFY(HPDF_AttachFile(doc, QFile::encodeName(csvPath).constData()) != nullptr);
        const QString pdfPath = dir.filePath(QStringLiteral("report.pdf"));
        // QCOMPARE takes two values of one type, hence the conversion of the constant. The
        // document is freed only after it has been saved.
        QCOMPARE(HPDF_SaveToFile(doc, QFile::encodeName(pdfPath).constData()), HPDF_STATUS(HPDF_OK));
        HPDF_Free(doc);
        QFile file(pdfPath);
        QVERIFY(file.open(QIODevice::ReadOnly));

        ReportPdfReader reader;
        QString error;
        QVERIFY2(reader.read(file.readAll(), &error), qPrintable(error));
        QCOMPARE(reader.keywords(), QString::fromLatin1(kHex));
        QCOMPARE(reader.subject(), QString::fromLatin1(subject));
        QCOMPARE(reader.attachments().size(), std::size_t{2});
        // The order of the attachments is left open. Names are compared by their ending, because
        // the library was given full paths and may keep the folder in the name.
        for (const PdfAttachment& attachment : reader.attachments()) {
            const bool isBin = attachment.name.endsWith(QLatin1String("00B77C2A_20261212165700.bin"));
            QVERIFY2(isBin || attachment.name.endsWith(QLatin1String("00B77C2A_20261212165700.csv")),
                     qPrintable(attachment.name));
            QCOMPARE(attachment.content, isBin ? download : csv);
        }
        // The test sets no page size, so this is the library's default height, in points.
        QCOMPARE(reader.firstPageHeight(), 841.0);
        const std::vector<PdfTextRun>& runs = reader.firstPageText();
        // Checked before the loop, which uses the same index for the three expected runs.
        QCOMPARE(runs.size(), std::size_t{3});
        const PdfTextRun expected[] = {{50, 657, QStringLiteral("Device S/N:")},
                                       {125, 657, QStringLiteral("00B77C2A")},
                                       {20, 10.5, QString::fromLatin1(subject)}};
        for (std::size_t i = 0; i < runs.size(); ++i) {
            QCOMPARE(runs[i].text, expected[i].text);
            // The places pass through the library's floats and decimal text, so they are compared
            // within 0.01 of a point.
            QVERIFY(qAbs(runs[i].x - expected[i].x) < 0.01 && qAbs(runs[i].y - expected[i].y) < 0.01);
        }
    }

    // A font with a character map of its own: single codes and ranges of codes, a text moved by its
    // line's start.
    void mapsCodesThroughTheFontsCharacterMap() {
        // The references count on the order of the list: page 3 names contents 4 and font 5, and
        // the font names map 6. Identity-H takes two bytes for a code, so <00010002> is the codes
        // 1 and 2.
        const QByteArray document = documentOf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /MediaBox [0 0 595 841] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
             streamOf("BT /F1 10 Tf 20 30 Td <00010002> Tj 5 -2.5 Td <0003> Tj ET"),
             "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode 6 0 R >>",
             streamOf("1 beginbfchar <0001> <0041> endbfchar 1 beginbfrange <0002> <0003> <2103> endbfrange")});
        ReportPdfReader reader;
        QString error;
        QVERIFY2(reader.read(document, &error), qPrintable(error));
        const std::vector<PdfTextRun>& runs = reader.firstPageText();
        QCOMPARE(runs.size(), std::size_t{2});
        // Code 1 is mapped singly to U+0041. The range gives code 2 its first character, U+2103,
        // and code 3 the next one, U+2104.
        QCOMPARE(runs[0].text, QStringLiteral(u"A\u2103"));
        QCOMPARE(runs[1].text, QStringLiteral(u"\u2104"));
        // Td moves from the start of the line, not from the end of the text shown: 20 + 5 = 25 and
        // 30 - 2.5 = 27.5.
        QCOMPARE(runs[1].x, 25.0);
        QCOMPARE(runs[1].y, 27.5);
    }

    // Each row breaks one thing and names a part of the message expected for it, so a refusal for
    // another reason fails the row.
    void refusesWhatIsNoReport_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("reason");
        // Shared by the rows that get as far as the contents: the page has to be object 3 and its
        // stream object 4.
        const QByteArray pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        const QByteArray page = "<< /Type /Page /MediaBox [0 0 595 841] /Contents 4 0 R >>";
        QTest::newRow("empty") << QByteArray() << "does not start as a PDF document";
        QTest::newRow("no table") << QByteArray("%PDF-1.4\n1 0 obj\n<<>>\nendobj\n") << "no cross-reference table";
        QTest::newRow("no page") << documentOf({"<< /Type /Catalog >>"}) << "has no page";
        // Object 2 lists itself as its own child, so a walk down the tree ends only by a limit on
        // its depth.
        QTest::newRow("pages in a circle")
            << documentOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R] >>"})
            << "nested too deeply";
        QTest::newRow("an object that is itself")
            << documentOf({"<< /Type /Catalog /Pages 2 0 R >>", "2 0 R"}) << "circle";
        QTest::newRow("nesting without end")
            << documentOf({"<< /Type /Catalog /Pages " + QByteArray(100, '[') + QByteArray(100, ']') + " >>"})
            << "nested too deeply";
        QTest::newRow("a length past the end") << documentOf({"<< /Type /Catalog /Pages 2 0 R >>", pages, page,
                                                              "<< /Length 99999 >>\nstream\nBT ET\nendstream"})
                                               << "length lies outside the file";
        QTest::newRow("another compression")
            << documentOf({"<< /Type /Catalog /Pages 2 0 R >>", pages, page,
                           "<< /Length 5 /Filter /LZWDecode >>\nstream\nBT ET\nendstream"})
            << "compressed in a way";
        // Zlib data names its method in the low four bits of the first byte, where deflate is 8.
        // The "B" here is 0x42 and gives 2.
        QTest::newRow("damaged compressed data")
            << documentOf({"<< /Type /Catalog /Pages 2 0 R >>", pages, page,
                           "<< /Length 5 /Filter /FlateDecode >>\nstream\nBT ET\nendstream"})
            << "compressed stream is damaged";
        // The stream and its length of 22 are in order, but the page has no resources in which /F1
        // could be found.
        QTest::newRow("a font it does not have")
            << documentOf({"<< /Type /Catalog /Pages 2 0 R >>", pages, page,
                           "<< /Length 22 >>\nstream\nBT /F1 10 Tf (a) Tj ET\nendstream"})
            << "font it does not have";
        QTest::newRow("a string without end") << documentOf({"<< /Type /Catalog /Pages 2 0 R >>", pages, page,
                                                             "<< /Length 10 >>\nstream\nBT (abc Tj\nendstream"})
                                              << "ends inside a string";
        // The replacement is as long as the entry for object 1, so the rest of the table and the
        // startxref offset stay right. The number also exceeds 32 bits, so an offset cut to that
        // size would be wrong as well.
        QByteArray lying = documentOf({"<< /Type /Catalog /Pages 2 0 R >>", pages});
        lying.replace("0000000009 00000 n", "9999999999 00000 n");
        QTest::newRow("an offset past the end") << lying << "outside the file";
    }
    void refusesWhatIsNoReport() {
        QFETCH(QByteArray, document);
        QFETCH(QString, reason);
        ReportPdfReader reader;
        QString error;
        QVERIFY(!reader.read(document, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
    }
};

OLVIX_TEST_MAIN(TestReportPdfReader)
#include "TestReportPdfReader.moc"
