// olvix-cli verify REPORT.pdf|REPORT.xls [FILE.bin]: whether a report belongs to a download and whether
// the values its first page shows are the ones the download gives.
//
// The download is FILE.bin when given, else the .bin file a PDF report carries. Two lines on standard
// output: the fingerprint (the SHA-256 the report names against that of the download) and page 1 (the
// first value that differs, or that all are the download's). Exit code 0 when both agree, 1 when either
// differs, 2 when a file cannot be read or is not a report of this program (said on standard error).
// The fields are those the PDF writer draws (ReportFields.h), worked out from the download as the
// report program works them out; the report date the page shows stands for "now", as when it was made.

#include "cli/CliCommands.h"
#include "cli/DecodedDownload.h"
#include "config/ParameterState.h"
#include "logdata/BinFile.h"
#include "logdata/DownloadFingerprint.h"
#include "report/ReportFields.h"
#include "report/ReportFont.h"
#include "report/ReportPdfReader.h"
#include "report/WorkbookReader.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <QTimeZone>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace {

constexpr int kExitDiffers = 1;
// A report larger than this is none of this program's (a report of a full logger is some megabytes).
constexpr qint64 kMaxReportSize = 256 * 1024 * 1024;
// Positions in a PDF are written with a few decimals; texts of one line share their baseline.
constexpr double kPositionTolerance = 0.05;

const QString kFingerprintPrefix = QStringLiteral("Download SHA-256: ");

void say(const QString& text) {
    std::fprintf(stderr, "olvix-cli verify: %s\n", qPrintable(text));
}

// The fingerprint a report names: its keywords, or its subject "Download SHA-256: <hex>"; empty when
// it names none.
QString namedFingerprint(const QString& keywords, const QString& subject) {
    const QString first = keywords.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    if (isSha256Hex(first))
        return first;
    if (subject.startsWith(kFingerprintPrefix) && isSha256Hex(subject.mid(kFingerprintPrefix.size()).trimmed()))
        return subject.mid(kFingerprintPrefix.size()).trimmed();
    return QString();
}

// The time zone the report's keywords name ("tz=<zone>"), when it is one this system knows; empty
// when they name none.
QByteArray namedTimeZone(const QString& keywords) {
    for (const QString& token : keywords.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!token.startsWith(QLatin1String("tz=")))
            continue;
        const QByteArray zone = token.mid(3).toLatin1();
        if (!zone.isEmpty() && QTimeZone(zone).isValid())
            return zone;
    }
    return QByteArray();
}

// A download as olvix-report loads it for a report made at `reportDate`.
struct LoadedDownload {
    LogData log;
    ParameterState state;
    LogSummary summary;
    bool tablesUsable = true;

    ReportInput input(const QDateTime& reportDate) const { return {&log, &summary, &state, reportDate, {}}; }
};

void loadDownload(const LoggerImage& image, const ReferenceTables& refs, const QDateTime& reportDate,
                  LoadedDownload& loaded) {
    LogData& log = loaded.log;
    log.image = image;
    log.parameters = decodeLoggerParameters(log.image);
    log.transport = decodeTransportInfo(log.image);
    auto calibrated = std::make_unique<ResistanceTable>();
    calibrateTable(log.parameters.standardSampleValue, log.parameters.sensorSampleValue, refs, *calibrated);
    checkLimitsFitTable(log.parameters.lowerLimitCode, log.parameters.upperLimitCode, *calibrated);
    loaded.state.ShowParameters(log.image, *calibrated, reportDate.toSecsSinceEpoch());
    unpackSampleArea(log.image, log.codes);
    buildSampleList(log.codes, loaded.state.lowerLimit, loaded.state.upperLimit, *calibrated, log.samples);
    loaded.summary = ComputeLogSummary(log, *calibrated);
    loaded.state.products.DecodeProductList(log.image);
    loaded.tablesUsable = calibrated->usable;
}

// A text as the PDF report draws it: in the report font's characters ("?" for one it cannot draw), in
// pieces between tabs (a tab is a gap), read back joined by one tab.
class DrawnText {
public:
    DrawnText() : m_font(ReportFont::find(nullptr)) {}

    QString operator()(const QString& text) const {
        const QString drawn = m_font.isValid() ? QString::fromUtf8(m_font.encode(text)) : text;
        return drawn.split(QLatin1Char('\t'), Qt::SkipEmptyParts).join(QLatin1Char('\t'));
    }

    // Whether the report's text is the expected one. Without the report font installed, which characters
    // it lacks is not known: a "?" in the report then stands for any character outside ASCII.
    bool same(const QString& read, const QString& expected) const {
        if (m_font.isValid() || read.size() != expected.size())
            return read == expected;
        for (qsizetype i = 0; i < read.size(); ++i) {
            if (read[i] != expected[i] && !(read[i] == QLatin1Char('?') && expected[i].unicode() > 0x7E))
                return false;
        }
        return true;
    }

private:
    ReportFont m_font;
};

// A field of page 1 whose value is not the one the download gives.
struct Difference {
    QString name;
    QString read;
    QString expected;
};

// The texts drawn on the baseline y from x up to (not including) `before`, in the order drawn.
QStringList runsAt(const ReportPdfReader& pdf, double y, double x, double before) {
    QStringList texts;
    for (const PdfTextRun& run : pdf.firstPageText()) {
        if (std::fabs(run.y - y) < kPositionTolerance && run.x > x - kPositionTolerance &&
            run.x < before - kPositionTolerance)
            texts.append(run.text);
    }
    return texts;
}

// What the field's room on page 1 shows after its label; the whole room when the label is not there.
QString pdfFieldText(const ReportPdfReader& pdf, const DrawnText& drawn, const std::vector<ReportField>& fields,
                     std::size_t i, double y) {
    const double before = i + 1 < fields.size() ? fields[i + 1].x : std::numeric_limits<double>::infinity();
    const QStringList texts = runsAt(pdf, y, fields[i].x, before);
    const QStringList label = drawn(fields[i].label).split(QLatin1Char('\t'), Qt::SkipEmptyParts);
    if (texts.mid(0, label.size()) != label)
        return texts.join(QLatin1Char('\t'));
    return texts.mid(label.size()).join(QLatin1Char('\t'));
}

QDateTime parseReportDate(const QString& text) {
    return QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The report date page 1 shows, or now when it shows none that can be read.
QDateTime pdfReportDate(const ReportPdfReader& pdf, const DrawnText& drawn, const LoadedDownload& probe) {
    const double width = pdf.firstPageWidth();
    const int y0 = static_cast<int>(pdf.firstPageHeight() - 70);
    for (const ReportFieldLine& line : firstPageFields(probe.input(QDateTime::currentDateTime()), width)) {
        for (std::size_t i = 0; i < line.fields.size(); ++i) {
            if (!line.fields[i].fromDownload) {
                const QDateTime date = parseReportDate(pdfFieldText(pdf, drawn, line.fields, i, y0 - line.below));
                if (date.isValid())
                    return date;
            }
        }
    }
    return QDateTime::currentDateTime();
}

// Whether page 1 is that of a report of this program: some field's label stands at its place.
bool pdfHasLabels(const ReportPdfReader& pdf, const DrawnText& drawn, const LoadedDownload& d) {
    const int y0 = static_cast<int>(pdf.firstPageHeight() - 70);
    for (const ReportFieldLine& line : firstPageFields(d.input(QDateTime::currentDateTime()), pdf.firstPageWidth())) {
        for (const ReportField& field : line.fields) {
            const QStringList texts = runsAt(pdf, y0 - line.below, field.x, field.x + 1);
            if (!field.label.isEmpty() && !texts.isEmpty() && texts.first() == drawn(field.label))
                return true;
        }
    }
    return false;
}

// Whether a temperature is left unchecked: the reference tables cannot be trusted, so the download
// gives none.
bool unchecked(const LoadedDownload& d, const QString& expected) {
    return !d.tablesUsable && expected == kUnknownValueText;
}

// The first field of page 1 that does not show what the download gives, if any.
std::optional<Difference> checkPdf(const ReportPdfReader& pdf, const DrawnText& drawn, const LoadedDownload& d,
                                   const QDateTime& date) {
    const int y0 = static_cast<int>(pdf.firstPageHeight() - 70);
    for (const ReportFieldLine& line : firstPageFields(d.input(date), pdf.firstPageWidth())) {
        for (std::size_t i = 0; i < line.fields.size(); ++i) {
            const ReportField& field = line.fields[i];
            if (!field.fromDownload)
                continue;
            const QString expected = drawn(field.value);
            const QString read = pdfFieldText(pdf, drawn, line.fields, i, y0 - line.below);
            if (!unchecked(d, expected) && !drawn.same(read, expected))
                return Difference{field.name, read, expected};
        }
    }
    return std::nullopt;
}

// Where the workbook puts each field of page 1, by the field's name (row, column as on the sheet).
struct CellPlace {
    const char* name;
    int row;
    int column;
};

const CellPlace kCellPlaces[] = {
    {"Delivery Company", 4, 2},     {"Receiving Company", 4, 6},    {"Transport Company", 5, 2},
    {"Date Of Delivery", 5, 6},     {"Transport Number", 6, 2},     {"Device S/N", 9, 2},
    {"Upper Limit Alarm", 10, 2},   {"Start Delay", 10, 4},         {"Log Interval", 10, 8},
    {"Lower Limit Alarm", 11, 2},   {"Alarm Delay", 11, 4},         {"Log Cycle", 11, 8},
    {"Highest Temperature", 13, 2}, {"Average Temperature", 13, 4}, {"Start Time", 13, 8},
    {"Lowest Temperature", 14, 2},  {"Data Points", 14, 4},         {"Stop Time", 14, 8},
};
constexpr int kFirstProductRow = 20;
// Labels of the workbook's header (with the full-width colon after them).
const CellPlace kWorkbookLabels[] = {{"Delivery Company", 4, 1}, {"Transport Company", 5, 1}, {"Device S/N", 9, 1}};
// "Report Date：2026-01-02 03:04:05" in H3.
constexpr int kReportDateRow = 3;
constexpr int kReportDateColumn = 8;

// Whether the sheet is that of a report of this program: one of its labels stands in its cell.
bool workbookHasLabels(const WorkbookReader& book) {
    for (const CellPlace& label : kWorkbookLabels) {
        if (book.cell(label.row, label.column) == QLatin1String(label.name) + QChar(0xFF1A))
            return true;
    }
    return false;
}

QDateTime workbookReportDate(const WorkbookReader& book) {
    const QString text = book.cell(kReportDateRow, kReportDateColumn);
    const qsizetype colon = text.indexOf(QChar(0xFF1A));
    const QDateTime date = parseReportDate(text.mid(colon + 1));
    return date.isValid() ? date : QDateTime::currentDateTime();
}

// A date cell holds its day number; the report's text of it is yyyy-MM-dd.
QString workbookText(const QString& cell, const QString& expected) {
    const QDate date = QDate::fromString(expected, QStringLiteral("yyyy-MM-dd"));
    bool number = false;
    const int days = cell.toInt(&number);
    if (date.isValid() && date.year() >= 1900 && number)
        return QDate(1899, 12, 30).addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    return cell;
}

std::optional<Difference> checkWorkbook(const WorkbookReader& book, const LoadedDownload& d, const QDateTime& date) {
    int productRow = kFirstProductRow;
    for (const ReportFieldLine& line : firstPageFields(d.input(date), 0)) {
        const bool product = !line.fields.empty() && line.fields.front().label.isEmpty();
        for (std::size_t i = 0; i < line.fields.size(); ++i) {
            const ReportField& field = line.fields[i];
            if (!field.fromDownload)
                continue;
            int row = product ? productRow : 0;
            int column = product ? static_cast<int>(i) + 1 : 0;
            for (const CellPlace& place : kCellPlaces) {
                if (!product && field.name == QLatin1String(place.name)) {
                    row = place.row;
                    column = place.column;
                }
            }
            if (row == 0)
                continue; // a field the workbook does not show
            const QString read = workbookText(book.cell(row, column), field.value);
            if (!unchecked(d, field.value) && read != field.value)
                return Difference{field.name, read, field.value};
        }
        if (product)
            ++productRow;
    }
    return std::nullopt;
}

bool readReport(const QString& path, QByteArray* content) {
    if (!isExistingRegularFile(path))
        return false;
    const QFileInfo info(path);
    if (info.size() > kMaxReportSize) {
        reportFileError(path, "not a report of this program: it is too large");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reportFileError(path, qPrintable(QStringLiteral("cannot be read: ") + file.errorString()));
        return false;
    }
    *content = file.read(kMaxReportSize + 1);
    if (file.error() != QFileDevice::NoError) {
        reportFileError(path, qPrintable(QStringLiteral("cannot be read: ") + file.errorString()));
        return false;
    }
    return true;
}

} // namespace

int runVerify(const QStringList& args, const ReferenceTables& refs) {
    if (args.isEmpty() || args.size() > 2)
        return usage();
    const QString& reportPath = args.at(0);
    QByteArray content;
    if (!readReport(reportPath, &content))
        return kExitFile;

    const bool isPdf = content.startsWith("%PDF-");
    const bool isWorkbook = content.startsWith("PK");
    ReportPdfReader pdf;
    WorkbookReader book;
    QString why = QStringLiteral("it is neither a PDF document nor a workbook");
    const bool read = isPdf ? pdf.read(content, &why) : isWorkbook && book.read(content, &why);
    if (!read) {
        reportFileError(reportPath, qPrintable(QStringLiteral("not a report of this program: ") + why));
        return kExitFile;
    }
    const QString named =
        isPdf ? namedFingerprint(pdf.keywords(), pdf.subject()) : namedFingerprint(book.keywords(), book.subject());

    // The download: FILE.bin, or the one the PDF carries.
    auto download = std::make_unique<DecodedDownload>();
    bool attached = false;
    if (args.size() == 2) {
        if (!readDownload(args.at(1), ImageSize::Exactly, *download))
            return kExitFile;
    } else if (!isPdf) {
        say(QStringLiteral("a workbook carries no download: give FILE.bin"));
        return kExitFile;
    } else {
        const PdfAttachment* bin = nullptr;
        for (const PdfAttachment& a : pdf.attachments()) {
            if (a.name.endsWith(QLatin1String(".bin")))
                bin = &a;
        }
        if (bin == nullptr) {
            say(QStringLiteral("%1 carries no download: give FILE.bin").arg(reportPath));
            return kExitFile;
        }
        if (bin->content.size() != kImageSize) {
            reportFileError(reportPath, qPrintable(QStringLiteral("its attached download %1 is %2 bytes, not %3")
                                                       .arg(bin->name)
                                                       .arg(bin->content.size())
                                                       .arg(kImageSize)));
            return kExitFile;
        }
        std::memcpy(download->log.image.bytes.data(), bin->content.constData(), kImageSize);
        attached = true;
    }

    const QString actual = downloadSha256(download->log.image);
    const bool fingerprintMatches = named == actual;
    QString fingerprintLine;
    if (fingerprintMatches) {
        fingerprintLine = QStringLiteral("fingerprint: matches ") + actual;
    } else {
        fingerprintLine =
            QStringLiteral("fingerprint: differs: the report names %1, %2 %3")
                .arg(named.isEmpty() ? QStringLiteral("none") : named,
                     attached ? QStringLiteral("its attached download is") : QStringLiteral("the download is"), actual);
    }

    auto loaded = std::make_unique<LoadedDownload>();
    loadDownload(download->log.image, refs, QDateTime::currentDateTime(), *loaded);
    const DrawnText drawn;
    if (isPdf ? !pdfHasLabels(pdf, drawn, *loaded) : !workbookHasLabels(book)) {
        reportFileError(reportPath, isPdf ? "not a report of this program: its first page shows none of its labels"
                                          : "not a report of this program: its sheet shows none of its labels");
        return kExitFile;
    }
    // The page's times are local times of the zone the report was made in: they are worked out in that
    // zone, wherever the check runs.
    if (const QByteArray zone = namedTimeZone(isPdf ? pdf.keywords() : book.keywords()); !zone.isEmpty()) {
        qputenv("TZ", zone);
        tzset();
    }
    const QDateTime reportDate = isPdf ? pdfReportDate(pdf, drawn, *loaded) : workbookReportDate(book);
    loadDownload(download->log.image, refs, reportDate, *loaded);
    const std::optional<Difference> difference =
        isPdf ? checkPdf(pdf, drawn, *loaded, reportDate) : checkWorkbook(book, *loaded, reportDate);
    const QString pageLine = difference ? QStringLiteral("page 1: %1 reads \"%2\", the download gives \"%3\"")
                                              .arg(difference->name, difference->read, difference->expected)
                                        : QStringLiteral("page 1: the values are the download's");

    const bool written = std::printf("%s\n%s\n", qPrintable(fingerprintLine), qPrintable(pageLine)) >= 0;
    return finishOutput(written, fingerprintMatches && !difference ? 0 : kExitDiffers);
}
