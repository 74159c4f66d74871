#include "report/PdfReport.h"

#include "analysis/ReadingsCsv.h"
#include "logdata/BinFile.h"
#include "logdata/DownloadFingerprint.h"
#include "platform/NumberFormat.h"
#include "report/ChartDrawing.h"
#include "report/InMemoryFile.h"
#include "report/PdfDocument.h"
#include "report/ReportFields.h"
#include "report/ReportFile.h"
#include "report/ReportFont.h"

#include <hpdf.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr int kChartWidth = kReportChartWidth;
constexpr int kChartHeight = kReportChartHeight;

const char kReadingsHeading[] = " Number               Time                               Temperature\u2103";

// Nothing is drawn closer to the page's right edge than the chart picture's margin.
constexpr double kRightMargin = 20;
// A value that would run into the label after it ends this part of its font size before that label.
constexpr double kValueGap = 0.3;
// The two-line product headings: their lines are 5 points apart. At this size the ascenders of the
// second line ("Batch Number", "validity") stay below the first line's baseline with a white gap.
constexpr double kTwoLineHeadingSize = 5.5;
// The fingerprint line at the foot of every page (kPdfFooterSize, kPdfFooterBaseline) stays well below
// the lowest reading row (baseline 11).

// One download report: its document (PdfDocument.h), the download's fingerprint and what the report
// records of how it was made.
class PdfWriter {
public:
    // `fontFile`: the report font cut down to the characters of this report (FontSubsetFile).
    // `characters`: those the font file holds, all the document can show.
    PdfWriter(const ReportInput& input, const ReportFont& font, const QString& fontFile,
              const std::vector<char16_t>& characters)
        : m_input(input), m_face(font), m_pdf(font, fontFile, characters), m_sha256(downloadSha256(input.log->image)) {}

    bool create() { return m_pdf.create(); }
    // The download's fingerprint in the document information: Subject "Download SHA-256: <hex>",
    // Keywords "<hex> tz=<zone>" (reportKeywords).
    bool setDocumentInformation();
    // Attaches the file that `path` opens to the document, as the embedded file `name`.
    bool attach(const QString& path, const QByteArray& name) { return m_pdf.attach(path, name); }
    // `chart`: the chart drawn as paths and text when given, else `chartPixels` as a picture.
    bool drawFirstPage(const std::vector<std::uint8_t>& chartPixels, const ChartDrawing* chart);
    bool drawReadingsPages();
    bool save(QByteArray& content) { return m_pdf.save(content); }

    bool ok() const { return m_pdf.ok(); }
    // What went wrong, in words.
    QString errorText() const { return m_pdf.errorText(QStringLiteral("the download and its readings")); }

private:
    void setSize(HPDF_Page page, double size) { m_pdf.setSize(page, size); }
    double textWidth(HPDF_Page page, const QByteArray& text) { return m_pdf.textWidth(page, text); }
    void drawText(HPDF_Page page, double x, double y, const QByteArray& text) { m_pdf.drawText(page, x, y, text); }
    void drawLine(HPDF_Page page, double y, const std::vector<ReportField>& fields, double pageWidth);
    void drawFooter(HPDF_Page page);

    const ReportInput& m_input;
    const ReportFont& m_face;
    PdfDocument m_pdf;
    const QString m_sha256; // the download's fingerprint
};

// One line of labels at their places, each value after its label and within its room: up to the next
// label on the line, the last one up to the page's right margin.
void PdfWriter::drawLine(HPDF_Page page, double y, const std::vector<ReportField>& fields, double pageWidth) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const ReportField& field = fields[i];
        const QByteArray label = m_face.encode(field.label);
        drawText(page, field.x, y, label);
        const double right =
            i + 1 < fields.size() ? fields[i + 1].x - kValueGap * m_pdf.size() : pageWidth - kRightMargin;
        m_pdf.drawFitted(page, field.x + textWidth(page, label), y, m_face.encode(field.value), right);
    }
}

bool PdfWriter::setDocumentInformation() {
    if (!m_pdf.setInfo(HPDF_INFO_SUBJECT, fingerprintLine(m_sha256)) ||
        !m_pdf.setInfo(HPDF_INFO_KEYWORDS, reportKeywords(m_sha256)) ||
        !m_pdf.setInfo(HPDF_INFO_CREATOR, reportMaker()))
        return false;
    // What the report was made with beyond the download, under this program's own keys.
    if (!m_pdf.addInfo(kReportDateKey, reportDateStamp(m_input.reportDate)))
        return false;
    return m_input.trailHead.isEmpty() || m_pdf.addInfo(kReportTrailHeadKey, m_input.trailHead);
}

// The fingerprint line, centred at the foot of the page, and the trail's head after it.
void PdfWriter::drawFooter(HPDF_Page page) {
    QByteArray line = fingerprintLine(m_sha256).toLatin1();
    if (!m_input.trailHead.isEmpty())
        line += "    " + trailHeadLine(m_input.trailHead).toLatin1();
    m_pdf.drawFooter(page, line);
}

bool PdfWriter::drawFirstPage(const std::vector<std::uint8_t>& chartPixels, const ChartDrawing* chart) {
    HPDF_Page page = HPDF_AddPage(m_pdf.doc());
    const double width = HPDF_Page_GetWidth(page);
    const double height = HPDF_Page_GetHeight(page);
    if (!ok())
        return false;
    drawFooter(page);

    // The title, centred, in a text object of its own.
    const QByteArray title("Temperature information");
    setSize(page, 24);
    HPDF_Page_BeginText(page);
    drawText(page, (width - textWidth(page, title)) / 2, height - 50, title);
    HPDF_Page_EndText(page);

    // The fields: the header, the device settings, the summary and the products' rows.
    HPDF_Page_BeginText(page);
    const int y0 = static_cast<int>(height - 70);
    for (const ReportFieldLine& line : firstPageFields(m_input, width)) {
        setSize(page, line.size);
        drawLine(page, y0 - line.below, line.fields, width);
    }
    setSize(page, 14);
    drawText(page, 50, y0 - 90, "Device Information:");
    drawText(page, 50, y0 - 165, "Logging Summary:");

    // The product table's headings (two of them on two lines, in a smaller size so the lines do not
    // touch).
    const auto textOut = [this](HPDF_Page target, double x, double y, const QString& text) {
        drawText(target, x, y, m_face.encode(text));
    };
    setSize(page, 7);
    const int y1 = y0 - kProductHeadingsBelow;
    for (int c : {0, 1, 2})
        textOut(page, kProductColumns[c], y1, QLatin1String(kProductHeadings[c]));
    setSize(page, kTwoLineHeadingSize);
    textOut(page, 340, y1, QStringLiteral("Product"));
    textOut(page, 340, y1 - 5, QStringLiteral("Batch Number"));
    textOut(page, 390, y1, QStringLiteral("Period of"));
    textOut(page, 390, y1 - 5, QStringLiteral("validity"));
    setSize(page, 7);
    for (int c : {5, 6, 7})
        textOut(page, kProductColumns[c], y1, QLatin1String(kProductHeadings[c]));
    if (!ok())
        return false;

    if (chart != nullptr) {
        setSize(page, 28);
        drawText(page, 50, 400, "Data Chart");
        HPDF_Page_EndText(page);
        if (!ok())
            return false;
        m_pdf.drawChart(page, *chart, 20, 50, width - 40, 340);
        return ok();
    }
    // The chart: blue-green-red becomes red-green-blue in a copy, so the chart page's pixels stay as
    // they are and two reports in a row show the same colours.
    constexpr std::size_t kBytes = std::size_t{kChartWidth} * kChartHeight * 3;
    std::vector<HPDF_BYTE> rgb(kBytes, 0xFF);
    const std::size_t available = std::min(kBytes, chartPixels.size() / 3 * 3);
    for (std::size_t i = 0; i < available; i += 3) {
        rgb[i] = chartPixels[i + 2];
        rgb[i + 1] = chartPixels[i + 1];
        rgb[i + 2] = chartPixels[i];
    }
    HPDF_Image image = HPDF_LoadRawImageFromMem(m_pdf.doc(), rgb.data(), kChartWidth, kChartHeight, HPDF_CS_DEVICE_RGB, 8);
    setSize(page, 28);
    drawText(page, 50, 400, "Data Chart");
    HPDF_Page_EndText(page);
    if (!ok())
        return false;
    HPDF_Page_DrawImage(page, image, 20, 50, static_cast<HPDF_REAL>(width - 40), 340);
    return ok();
}

// "%4d                %s                %.1f": the number, the time and the temperature, one decimal
// with a point in every language. The font is monospaced: a time that carries its offset from UTC
// (a local time that occurs twice) takes that room from the gap after it, so the temperatures stay
// in their column.
QByteArray readingLine(int number, const QString& time, double temperature) {
    constexpr qsizetype kPlainTime = 19; // "yyyy-MM-dd HH:mm:ss"
    constexpr qsizetype kGap = 16;
    QByteArray line = QByteArray::number(number).rightJustified(4, ' ');
    line += QByteArray(16, ' ');
    line += time.toLatin1();
    line += QByteArray(std::max<qsizetype>(2, kGap - std::max<qsizetype>(0, time.size() - kPlainTime)), ' ');
    appendFixed(line, temperature, 1);
    return line;
}

bool PdfWriter::drawReadingsPages() {
    const LoggerParameters& p = m_input.log->parameters;
    const auto startPage = [this](bool first, int& y) {
        HPDF_Page page = HPDF_AddPage(m_pdf.doc());
        y = static_cast<int>(HPDF_Page_GetHeight(page) - 20);
        drawFooter(page);
        HPDF_Page_BeginText(page);
        setSize(page, 12);
        if (!first)
            HPDF_Page_SetRGBFill(page, 0.5f, 0.5f, 0.0f);
        drawText(page, 40, y, kReadingsHeading);
        y -= 15;
        return page;
    };

    int y = 0;
    HPDF_Page page = startPage(true, y);
    QByteArray line;
    for (const TemperatureSample& sample : m_input.log->samples) {
        if (!ok())
            return false;
        if (y < 1) {
            HPDF_Page_EndText(page);
            page = startPage(false, y);
        }
        const int i = sample.index;
        line = readingLine(i + 1, readingTimeText(p, i), sample.temperature);
        if (sample.alarmState == 1 || sample.alarmState == -1)
            HPDF_Page_SetRGBFill(page, 1, 0, 0);
        else
            HPDF_Page_SetRGBFill(page, 0, 0, 0);
        drawText(page, 40, y, line);
        y -= 15;
    }
    HPDF_Page_EndText(page);
    return ok();
}

// Every character the report can draw: those of every document (PdfCharacters) and those of the texts
// from the log and the user.
std::vector<char16_t> reportCharacters(const ReportInput& input, const ReportFont& font) {
    PdfCharacters characters(font);
    const ParameterState& state = *input.state;
    for (const QString* text : {&state.receivingCompany, &state.deliveryCompany, &state.transportCompany,
                                &state.transportNumber, &state.deliveryDateText, &state.serialNumberText})
        characters.add(*text);
    for (const ProductInfo& product : state.products.entries()) {
        for (const QString* text : {&product.number, &product.productName, &product.specificationModel,
                                    &product.batchNumber, &product.unit, &product.shipmentNumber})
            characters.add(*text);
    }
    return characters.sorted();
}

} // namespace

bool WritePdfReport(const QString& path, const ReportInput& input, const std::vector<std::uint8_t>& chartPixels,
                    QString* errorText, const ChartDrawing* chart) {
    const auto fail = [errorText, &path](const QString& reason) {
        if (errorText != nullptr)
            *errorText = reportErrorText(path, reason);
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no file name"));
    QString fontError;
    const ReportFont font = ReportFont::find(&fontError);
    if (!font.isValid())
        return fail(fontError);
    FontSubsetFile fontFile;
    const std::vector<char16_t> characters = reportCharacters(input, font);
    if (!fontFile.write(font, characters, &fontError))
        return fail(fontError);
    // The report carries its evidence: the download's 16384 bytes and its readings as the CSV export
    // writes them, attached under the download's file name. The library reads them from files, and
    // only when it writes the document.
    const LogData& log = *input.log;
    const QByteArray base = binFileName(serialNumberText(log.parameters.serialNumber), startTime(log.parameters))
                                .chopped(4) // ".bin"
                                .toUtf8();
    InMemoryFile download;
    InMemoryFile readings;
    QString reason;
    if (!download.write("olvix-report-download",
                        QByteArray(reinterpret_cast<const char*>(log.image.data()), kImageSize), &reason) ||
        !readings.write("olvix-report-readings", readingsCsv(log.samples, log.parameters), &reason))
        return fail(QStringLiteral("the download and its readings cannot be prepared in memory: ") + reason);
    QByteArray content;
    {
        PdfWriter writer(input, font, fontFile.path(), characters);
        if (!writer.create()) {
            return fail(writer.ok() ? QStringLiteral("cannot create the PDF document: ") + pdfSystemReason(ENOMEM)
                                    : writer.errorText());
        }
        if (!writer.setDocumentInformation() || !writer.attach(download.path(), base + ".bin") ||
            !writer.attach(readings.path(), base + ".csv"))
            return fail(writer.errorText());
        if (!writer.drawFirstPage(chartPixels, chart) || !writer.drawReadingsPages() || !writer.save(content))
            return fail(writer.errorText());
    }
    return saveReportFile(path, content, errorText);
}
