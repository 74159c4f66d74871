// The report readers of "olvix-cli verify": a fuzzed file read for what it says of itself (through
// libqpdf or libzip) and compared with an untouched report of the same kind. Properties: a file that is
// refused says why; one that is read is of the kind its first bytes give, reads the same again and
// carries no file beyond the bounds; the comparison names a difference exactly when the bytes differ.

#include "FuzzInput.h"
#include "reportcheck/ReportEvidence.h"

#include <QFile>

namespace {
QByteArray g_pdf;
QByteArray g_workbook;

QByteArray seed(const char* name) {
    QFile file(QStringLiteral(OLVIX_FUZZ_CORPUS "/report_readers/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "fuzz_report_readers: the seed %s is needed\n", name);
        std::abort();
    }
    return file.readAll();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_pdf = seed("report.pdf");
    g_workbook = seed("report.xls");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const QByteArray file = in.rest();

    ReportEvidence evidence;
    QString error;
    if (!readReportEvidence(file, evidence, &error)) {
        FUZZ_CHECK(!error.isEmpty());
    } else {
        FUZZ_CHECK(file.startsWith(evidence.kind == ReportKind::Pdf ? "%PDF-" : "PK"));
        FUZZ_CHECK(evidence.attachments.size() <= 16);
        for (const ReportAttachment& a : evidence.attachments)
            FUZZ_CHECK(a.content.size() <= 16 * 1024 * 1024);
        ReportEvidence again;
        FUZZ_CHECK(readReportEvidence(file, again, &error));
        FUZZ_CHECK(again.properties == evidence.properties && again.attachments.size() == evidence.attachments.size());
    }
    for (const QByteArray* made : {&g_pdf, &g_workbook}) {
        const ReportKind kind = made == &g_pdf ? ReportKind::Pdf : ReportKind::Workbook;
        FUZZ_CHECK(reportDifference(file, *made, kind).isEmpty() == (file == *made));
    }
    return 0;
}
