#include "report/PdfReport.h"

#include "report/GbkText.h"
#include "report/ReportFile.h"

#include <hpdf.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kChartWidth = kReportChartWidth;
constexpr int kChartHeight = kReportChartHeight;

const char kReadingsHeading[] =
    " Number               Time                               Temperature\xA1\xE6"; // ℃ in GBK

struct PdfErrors {
    bool failed = false;
    unsigned long errorNo = 0;
    unsigned long detailNo = 0;
};

// The library's errors are kept, never printed: the caller says what failed, in words.
void HPDF_STDCALL onPdfError(HPDF_STATUS errorNo, HPDF_STATUS detailNo, void* userData) {
    auto* errors = static_cast<PdfErrors*>(userData);
    if (!errors->failed) {
        errors->failed = true;
        errors->errorNo = errorNo;
        errors->detailNo = detailNo;
    }
}

QString systemReason(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// One report document: the libharu document, its single font and the GBK converter. Drawing stops at
// the first error that the library reports; the caller then frees the document and saves nothing.
class PdfWriter {
public:
    explicit PdfWriter(const ReportInput& input) : m_input(input) {}
    ~PdfWriter() {
        if (m_doc != nullptr)
            HPDF_Free(m_doc);
    }

    bool create() {
        m_doc = HPDF_New(onPdfError, &m_errors);
        if (m_doc == nullptr)
            return false;
        HPDF_SetCompressionMode(m_doc, HPDF_COMP_ALL);
        HPDF_UseCNSFonts(m_doc);
        HPDF_UseCNTFonts(m_doc);
        HPDF_UseCNTEncodings(m_doc);
        HPDF_UseCNSEncodings(m_doc);
        m_font = HPDF_GetFont(m_doc, "SimSun", "GBK-EUC-H");
        return ok();
    }

    bool drawFirstPage(const std::vector<std::uint8_t>& chartPixels);
    bool drawReadingsPages();
    // The whole document, as the library writes it, into `content`.
    bool save(QByteArray& content);

    bool ok() const { return !m_errors.failed; }
    // What went wrong, in words; the library's numbers only where it gives no more.
    QString errorText() const;

private:
    void drawText(HPDF_Page page, double x, double y, const char* text);
    void textOut(HPDF_Page page, double x, double y, const QString& text) {
        drawText(page, x, y, m_gbk.encode(text).constData());
    }
    void setSize(HPDF_Page page, double size) { HPDF_Page_SetFontAndSize(page, m_font, static_cast<HPDF_REAL>(size)); }

    const ReportInput& m_input;
    HPDF_Doc m_doc = nullptr;
    HPDF_Font m_font = nullptr;
    PdfErrors m_errors;
    GbkText m_gbk;
    std::string m_run; // the bytes handed to the library, NUL-terminated
};

// Draws the GBK bytes `text` starting at x on the baseline y as its runs of non-blank characters. A run
// of spaces or tabs is not drawn: the next run starts after it at the width that the font's metrics give
// to everything before it, which is where the glyphs of the whole text would stand. Viewers on Linux
// show SimSun, which is not embedded, in a font that has no glyph for what the font's space stands for
// (U+2002) nor for the tab (CID 0), and would draw a box for every blank. In GBK a trail byte is 0x40 or
// higher, so a byte 0x20 or 0x09 is always a character of its own.
void PdfWriter::drawText(HPDF_Page page, double x, double y, const char* text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const std::size_t length = std::strlen(text);
    std::size_t start = 0;
    while (start < length) {
        while (start < length && blank(text[start]))
            ++start;
        if (start == length)
            break;
        std::size_t end = start;
        while (end < length && !blank(text[end]))
            ++end;
        double offset = 0;
        if (start > 0) {
            m_run.assign(text, start);
            offset = HPDF_Page_TextWidth(page, m_run.c_str());
        }
        m_run.assign(text + start, end - start);
        HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(x + offset), static_cast<HPDF_REAL>(y), m_run.c_str());
        start = end;
    }
}

bool PdfWriter::save(QByteArray& content) {
    if (HPDF_SaveToStream(m_doc) != HPDF_OK || !ok())
        return false;
    const HPDF_UINT32 size = HPDF_GetStreamSize(m_doc);
    content = QByteArray(static_cast<qsizetype>(size), Qt::Uninitialized);
    HPDF_ResetStream(m_doc);
    HPDF_UINT32 read = size;
    if (size == 0 || HPDF_ReadFromStream(m_doc, reinterpret_cast<HPDF_BYTE*>(content.data()), &read) != HPDF_OK ||
        read != size) {
        if (!m_errors.failed) {
            m_errors.failed = true;
            m_errors.errorNo = HPDF_STREAM_EOF;
        }
        return false;
    }
    return ok();
}

QString PdfWriter::errorText() const {
    switch (m_errors.errorNo) {
    case HPDF_FAILD_TO_ALLOC_MEM:
        return systemReason(ENOMEM);
    case HPDF_FILE_IO_ERROR:
    case HPDF_FILE_OPEN_ERROR:
        if (m_errors.detailNo > 0)
            return systemReason(static_cast<int>(m_errors.detailNo));
        break;
    case HPDF_ZLIB_ERROR:
        return QStringLiteral("the PDF document could not be compressed");
    default:
        break;
    }
    return QStringLiteral("the PDF document could not be made (library error 0x%1, detail %2)")
        .arg(QString::asprintf("%04lX", m_errors.errorNo))
        .arg(m_errors.detailNo);
}

bool PdfWriter::drawFirstPage(const std::vector<std::uint8_t>& chartPixels) {
    const ParameterState& state = *m_input.state;
    const LoggerParameters& p = m_input.log->parameters;
    const LogSummary& summary = *m_input.summary;
    const ReportSettings settings = reportSettings(p);
    const ReportTemperatures temperatures = reportTemperatures(state, summary);

    HPDF_Page page = HPDF_AddPage(m_doc);
    const double width = HPDF_Page_GetWidth(page);
    const double height = HPDF_Page_GetHeight(page);
    if (!ok())
        return false;

    // The title, centred, in a text object of its own.
    const char title[] = "Temperature information";
    setSize(page, 24);
    const double titleWidth = HPDF_Page_TextWidth(page, title);
    HPDF_Page_BeginText(page);
    drawText(page, (width - titleWidth) / 2, height - 50, title);
    HPDF_Page_EndText(page);

    HPDF_Page_BeginText(page);
    setSize(page, 10);
    const int y0 = static_cast<int>(height - 70);
    textOut(page, width - 240, y0, QStringLiteral("Report Date:") + reportDateText(m_input.reportDate));

    textOut(page, 50, y0 - 15, QStringLiteral("Receiving Company:\t\t") + state.receivingCompany);
    textOut(page, 310, y0 - 15, QStringLiteral("Delivery Company:\t\t") + state.deliveryCompany);
    textOut(page, 50, y0 - 30, QStringLiteral("Transport Company:\t\t") + state.transportCompany);
    textOut(page, 310, y0 - 30, QStringLiteral("Date Of Delivery:\t\t") + state.deliveryDateText);
    textOut(page, 50, y0 - 45, QStringLiteral("Transport Number:\t\t") + state.transportNumber);

    setSize(page, 14);
    textOut(page, 50, y0 - 90, QStringLiteral("Device Information:"));
    setSize(page, 10);
    textOut(page, 50, y0 - 110, QStringLiteral("Device S/N:\t\t") + state.serialNumberText);
    textOut(page, 350, y0 - 110, QStringLiteral(u"Shutdown Mode\uFF1A\t\tManual Button"));
    textOut(page, 50, y0 - 125, QStringLiteral("Upper Limit Alarm:\t\t") + temperatures.upperLimit);
    textOut(page, 200, y0 - 125, QStringLiteral("Start Delay:\t\t%1min").arg(settings.startDelayMinutes));
    textOut(page, 350, y0 - 125,
            QStringLiteral("Log Interval:\t\t%1%2")
                .arg(settings.logIntervalValue)
                .arg(settings.logIntervalInSeconds ? QStringLiteral("sec") : QStringLiteral("min")));
    textOut(page, 50, y0 - 140, QStringLiteral("Lower Limit Alarm:\t\t") + temperatures.lowerLimit);
    textOut(page, 200, y0 - 140, QStringLiteral("Alarm Delay:\t\t%1min").arg(settings.alarmDelayMinutes));
    textOut(page, 350, y0 - 140, QStringLiteral("Log Cycle:\t\t%1day").arg(settings.logCycleDays));

    setSize(page, 14);
    textOut(page, 50, y0 - 165, QStringLiteral("Logging Summary:"));
    setSize(page, 10);
    textOut(page, 50, y0 - 185, QStringLiteral("Highest Temperature:\t\t") + temperatures.highest);
    textOut(page, 200, y0 - 185, QStringLiteral("Average Temperature:\t\t") + temperatures.average);
    textOut(page, 350, y0 - 185, QStringLiteral("Start Time:\t\t") + formatLocalTime(summary.startTime));
    textOut(page, 50, y0 - 200, QStringLiteral("Lowest Temperature:\t\t") + temperatures.lowest);
    textOut(page, 200, y0 - 200, QStringLiteral("Data Points:\t\t\t%1").arg(summary.dataPoints));
    textOut(page, 350, y0 - 200, QStringLiteral("Stop Time:\t\t") + formatLocalTime(summary.stopTime));

    // The product table: two-line headings, one row per product.
    setSize(page, 7);
    const int y1 = y0 - 230;
    textOut(page, 60, y1, QStringLiteral("Number"));
    textOut(page, 140, y1, QStringLiteral("Product Name"));
    textOut(page, 240, y1, QStringLiteral("Specification Model"));
    textOut(page, 340, y1, QStringLiteral("Product"));
    textOut(page, 340, y1 - 5, QStringLiteral("Batch Number"));
    textOut(page, 390, y1, QStringLiteral("Period of"));
    textOut(page, 390, y1 - 5, QStringLiteral("validity"));
    textOut(page, 435, y1, QStringLiteral("unit"));
    textOut(page, 460, y1, QStringLiteral("Quantity"));
    textOut(page, 495, y1, QStringLiteral("Shipment Number"));
    int row = 0;
    for (const ProductInfo& product : state.products.entries()) {
        const int y = y1 - 15 - 10 * row++;
        textOut(page, 60, y, product.number);
        textOut(page, 140, y, product.productName);
        textOut(page, 240, y, product.specificationModel);
        textOut(page, 340, y, product.batchNumber);
        textOut(page, 390, y, validUntilText(product.validUntil));
        textOut(page, 435, y, product.unit);
        textOut(page, 460, y, QString::number(product.quantity));
        textOut(page, 495, y, product.shipmentNumber);
    }
    if (!ok())
        return false;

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
    HPDF_Image image = HPDF_LoadRawImageFromMem(m_doc, rgb.data(), kChartWidth, kChartHeight, HPDF_CS_DEVICE_RGB, 8);
    setSize(page, 28);
    textOut(page, 50, 400, QStringLiteral("Data Chart"));
    HPDF_Page_EndText(page);
    if (!ok())
        return false;
    HPDF_Page_DrawImage(page, image, 20, 50, static_cast<HPDF_REAL>(width - 40), 340);
    return ok();
}

bool PdfWriter::drawReadingsPages() {
    const LoggerParameters& p = m_input.log->parameters;
    const auto startPage = [this](bool first, int& y) {
        HPDF_Page page = HPDF_AddPage(m_doc);
        y = static_cast<int>(HPDF_Page_GetHeight(page) - 20);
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
    char line[128];
    for (const TemperatureSample& sample : m_input.log->samples) {
        if (!ok())
            return false;
        if (y < 1) {
            HPDF_Page_EndText(page);
            page = startPage(false, y);
        }
        const int i = sample.index;
        std::snprintf(line, sizeof line, "%4d                %s                %.1f", i + 1,
                      readingTimeText(p, i).toLatin1().constData(), sample.temperature);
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

} // namespace

bool WritePdfReport(const QString& path, const ReportInput& input, const std::vector<std::uint8_t>& chartPixels,
                    QString* errorText) {
    const auto fail = [errorText, &path](const QString& reason) {
        if (errorText != nullptr)
            *errorText = reportErrorText(path, reason);
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no file name"));
    QByteArray content;
    {
        PdfWriter writer(input);
        if (!writer.create()) {
            return fail(writer.ok() ? QStringLiteral("cannot create the PDF document: ") + systemReason(ENOMEM)
                                    : writer.errorText());
        }
        if (!writer.drawFirstPage(chartPixels) || !writer.drawReadingsPages() || !writer.save(content))
            return fail(writer.errorText());
    }
    return saveReportFile(path, content, errorText);
}
