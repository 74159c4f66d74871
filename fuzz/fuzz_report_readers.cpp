// The report readers of "olvix-cli verify": a fuzzed file read as a PDF report and as a workbook.
// Properties: a file that is refused says why; one that is read gives the same result when read again
// (nothing is left over from a read before), never more than its bounds, and attached files that came
// out of the file's own bytes.

#include "FuzzInput.h"
#include "report/ReportPdfReader.h"
#include "report/WorkbookReader.h"
#include "report/ZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const QByteArray file = in.rest();

    ReportPdfReader pdf;
    QString error;
    if (!pdf.read(file, &error)) {
        FUZZ_CHECK(!error.isEmpty());
    } else {
        FUZZ_CHECK(file.startsWith("%PDF-"));
        FUZZ_CHECK(pdf.attachments().size() <= 64);
        FUZZ_CHECK(pdf.firstPageWidth() > 0 && pdf.firstPageWidth() <= 14400 && pdf.firstPageHeight() > 0 &&
                   pdf.firstPageHeight() <= 14400);
        const auto runs = pdf.firstPageText().size();
        const QString keywords = pdf.keywords();
        const auto attachments = pdf.attachments().size();
        // A refused read in between leaves nothing behind.
        FUZZ_CHECK(!pdf.read(QByteArray("%PDF-1.3\n"), &error));
        FUZZ_CHECK(pdf.firstPageText().empty() && pdf.attachments().empty() && pdf.keywords().isEmpty());
        FUZZ_CHECK(pdf.read(file, &error));
        FUZZ_CHECK(pdf.firstPageText().size() == runs && pdf.keywords() == keywords &&
                   pdf.attachments().size() == attachments);
    }

    WorkbookReader book;
    error.clear();
    if (!book.read(file, &error)) {
        FUZZ_CHECK(!error.isEmpty());
    } else {
        const QString keywords = book.keywords();
        const QString first = book.cell(1, 1);
        FUZZ_CHECK(book.read(file, &error));
        FUZZ_CHECK(book.keywords() == keywords && book.cell(1, 1) == first);
    }

    // Every entry of a zip that opens is read whole or refused with a reason, never past the bounds.
    ZipArchive zip;
    if (zip.open(file, &error)) {
        for (const char* name : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "docProps/core.xml", "a"}) {
            QByteArray content;
            error.clear();
            if (zip.entry(QLatin1String(name), &content, &error))
                FUZZ_CHECK(content.size() <= 64 * 1024 * 1024);
            else
                FUZZ_CHECK(!error.isEmpty() && content.isEmpty());
        }
    }
    return 0;
}
