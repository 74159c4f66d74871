#include "report/PdfReport.h"

#include "analysis/ReadingsCsv.h"
#include "logdata/BinFile.h"
#include "logdata/DownloadFingerprint.h"
#include "platform/NumberFormat.h"
#include "report/ChartDrawing.h"
#include "report/FontSubset.h"
#include "report/InMemoryFile.h"
#include "report/ReportFields.h"
#include "report/ReportFile.h"
#include "report/ReportFont.h"
#include "report/ToUnicodeMap.h"

#include <QFile>

#include <hpdf.h>
#include <hpdf_namedict.h>
#include <hpdf_streams.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

namespace {

constexpr int kChartWidth = kReportChartWidth;
constexpr int kChartHeight = kReportChartHeight;

const char kReadingsHeading[] = " Number               Time                               Temperature\u2103";

// Nothing is drawn closer to the page's right edge than the chart picture's margin.
constexpr double kRightMargin = 20;
// A value that would run into the label after it ends this part of its font size before that label.
constexpr double kValueGap = 0.3;
// A value is shrunk down to this size to fit its room; what still does not fit is narrowed.
constexpr double kSmallestValueSize = 4;
// The two-line product headings: their lines are 5 points apart. At this size the ascenders of the
// second line ("Batch Number", "validity") stay below the first line's baseline with a white gap.
constexpr double kTwoLineHeadingSize = 5.5;
// The fingerprint line at the foot of every page: its size and baseline. Its letters and digits stand
// on the baseline and reach about 4.4 points above it, well below the lowest reading row (baseline 11);
// the font's box (0.3 of the size below the baseline) stays inside the page.
constexpr double kFooterSize = 6;
constexpr double kFooterBaseline = 2;

struct PdfErrors {
    bool failed = false;
    unsigned long errorNo = 0;
    unsigned long detailNo = 0;
    bool loadingFont = false;  // the font is being loaded
    bool inFont = false;       // the error came while the font was loaded
    bool attaching = false;    // a file is being attached
    bool inAttachment = false; // the error came while a file was attached
};

// The library's errors are kept, never printed: the caller says what failed, in words.
void HPDF_STDCALL onPdfError(HPDF_STATUS errorNo, HPDF_STATUS detailNo, void* userData) {
    auto* errors = static_cast<PdfErrors*>(userData);
    if (!errors->failed) {
        errors->failed = true;
        errors->errorNo = errorNo;
        errors->detailNo = detailNo;
        errors->inFont = errors->loadingFont;
        errors->inAttachment = errors->attaching;
    }
}

QString systemReason(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// One report document: the libharu document and its single font, the report font embedded with the
// glyphs the document uses, its texts in UTF-8 (so the document maps every glyph back to its
// character). Drawing stops at the first error that the library reports; the caller then frees the
// document and saves nothing.
class PdfWriter {
public:
    // `fontFile`: the report font cut down to the characters of this report (FontSubset.h).
    // `characters`: those the font file holds, all the document can show.
    PdfWriter(const ReportInput& input, const ReportFont& font, const QString& fontFile,
              const std::vector<char16_t>& characters)
        : m_input(input), m_face(font), m_fontFile(fontFile), m_characters(characters),
          m_sha256(downloadSha256(input.log->image)) {}
    ~PdfWriter() {
        if (m_doc != nullptr)
            HPDF_Free(m_doc);
    }

    bool create() {
        m_doc = HPDF_New(onPdfError, &m_errors);
        if (m_doc == nullptr)
            return false;
        HPDF_SetCompressionMode(m_doc, HPDF_COMP_ALL);
        HPDF_UseUTFEncodings(m_doc);
        m_errors.loadingFont = true;
        const char* name = HPDF_LoadTTFontFromFile(m_doc, QFile::encodeName(m_fontFile).constData(), HPDF_TRUE);
        if (name != nullptr && ok())
            m_font = HPDF_GetFont(m_doc, name, "UTF-8");
        m_errors.loadingFont = false;
        return ok() && m_font != nullptr && writeCharacterMap();
    }

    // The download's fingerprint in the document information: Subject "Download SHA-256: <hex>",
    // Keywords "<hex> tz=<zone>" (reportKeywords).
    bool setDocumentInformation();
    // Attaches the file that `path` opens to the document, as the embedded file `name`.
    bool attach(const QString& path, const QByteArray& name);
    // `chart`: the chart drawn as paths and text when given, else `chartPixels` as a picture.
    bool drawFirstPage(const std::vector<std::uint8_t>& chartPixels, const ChartDrawing* chart);
    bool drawReadingsPages();
    // The whole document, as the library writes it, into `content`.
    bool save(QByteArray& content);

    bool ok() const { return !m_errors.failed; }
    // What went wrong, in words; the library's numbers only where it gives no more.
    QString errorText() const;

private:
    void setSize(HPDF_Page page, double size) {
        m_size = size;
        HPDF_Page_SetFontAndSize(page, m_font, static_cast<HPDF_REAL>(size));
    }
    double textWidth(HPDF_Page page, const QByteArray& text);
    void drawText(HPDF_Page page, double x, double y, const QByteArray& text);
    void drawFitted(HPDF_Page page, double x, double y, const QByteArray& text, double right);
    void drawLine(HPDF_Page page, double y, const std::vector<ReportField>& fields, double pageWidth);
    void drawFooter(HPDF_Page page);
    // The chart's drawing scaled into the box from (left, bottom), `width` x `height` points.
    void drawChart(HPDF_Page page, const ChartDrawing& chart, double left, double bottom, double width, double height);

    const ReportInput& m_input;
    const ReportFont& m_face;
    // The library gives the font the character map of its encoding, a map of character ranges that a
    // character map for readers must not hold: readers warn about it. The font's map is rewritten to
    // map each of the document's characters to itself.
    bool writeCharacterMap();

    const QString m_fontFile;
    const std::vector<char16_t>& m_characters;
    const QString m_sha256; // the download's fingerprint
    HPDF_Doc m_doc = nullptr;
    HPDF_Font m_font = nullptr;
    double m_size = 0;
    double m_scaling = 1; // the horizontal scaling of the text, 1 = none
    PdfErrors m_errors;
    std::string m_run; // the bytes handed to the library, NUL-terminated
};

bool PdfWriter::writeCharacterMap() {
    auto* map = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(m_font, "ToUnicode", HPDF_OCLASS_DICT));
    if (map == nullptr || map->stream == nullptr) {
        if (ok()) {
            m_errors.failed = true;
            m_errors.errorNo = HPDF_INVALID_OBJECT;
            m_errors.inFont = true;
        }
        return false;
    }
    const QByteArray content = toUnicodeMap(m_characters);
    HPDF_MemStream_FreeData(map->stream);
    // The entries that describe the encoding's map, not this one.
    for (const char* key : {"Type", "CMapName", "CIDSystemInfo", "WMode", "UseCMap"}) {
        for (HPDF_UINT i = 0; i < map->list->count; ++i) {
            const auto* element = static_cast<HPDF_DictElement>(HPDF_List_ItemAt(map->list, i));
            if (element != nullptr && std::strcmp(element->key, key) == 0) {
                HPDF_Dict_RemoveElement(map, key);
                break;
            }
        }
    }
    HPDF_Stream_Write(map->stream, reinterpret_cast<const HPDF_BYTE*>(content.constData()),
                      static_cast<HPDF_UINT>(content.size()));
    return ok();
}

// Calls run(bytes, tabFollows) for each stretch of UTF-8 `text` between tabs, in order; `bytes` is the
// stretch NUL-terminated in `buffer`, or null for an empty one.
template <typename Run> static void forEachRun(const QByteArray& text, std::string& buffer, Run run) {
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf('\t', start);
        if (end < 0)
            end = text.size();
        const char* bytes = nullptr;
        if (end > start) {
            buffer.assign(text.constData() + start, static_cast<std::size_t>(end - start));
            bytes = buffer.c_str();
        }
        run(bytes, end < text.size());
        start = end + 1;
    }
}

// The width of UTF-8 `text` at the current size. A tab is as wide as the font size: the width of two
// spaces, as wide as a Chinese character.
double PdfWriter::textWidth(HPDF_Page page, const QByteArray& text) {
    double width = 0;
    forEachRun(text, m_run, [&](const char* bytes, bool tabFollows) {
        if (bytes != nullptr)
            width += HPDF_Page_TextWidth(page, bytes);
        if (tabFollows)
            width += m_size;
    });
    return width;
}

// Draws UTF-8 `text` starting at x on the baseline y. The font has no glyph for the tab: a tab is a gap
// of its width, and the text after it is drawn where it would stand.
void PdfWriter::drawText(HPDF_Page page, double x, double y, const QByteArray& text) {
    double offset = 0;
    forEachRun(text, m_run, [&](const char* bytes, bool tabFollows) {
        if (bytes != nullptr)
            HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(x + offset), static_cast<HPDF_REAL>(y), bytes);
        if (tabFollows)
            offset += ((bytes != nullptr ? HPDF_Page_TextWidth(page, bytes) : 0) + m_size) * m_scaling;
    });
}

// Draws `text` from x so that it ends by `right`: at the current size when it fits, else in the size
// that makes it fit, and below kSmallestValueSize narrowed to fit. The size is the current one again
// afterwards.
void PdfWriter::drawFitted(HPDF_Page page, double x, double y, const QByteArray& text, double right) {
    const double room = std::max(right - x, 1.0);
    const double size = m_size;
    const double width = textWidth(page, text);
    if (width <= room || width <= 0) {
        drawText(page, x, y, text);
        return;
    }
    const double fitted = size * room / width;
    if (fitted >= kSmallestValueSize) {
        setSize(page, fitted);
        drawText(page, x, y, text);
    } else {
        setSize(page, kSmallestValueSize);
        m_scaling = room / textWidth(page, text);
        HPDF_Page_SetHorizontalScalling(page, static_cast<HPDF_REAL>(m_scaling * 100));
        drawText(page, x, y, text);
        m_scaling = 1;
        HPDF_Page_SetHorizontalScalling(page, 100);
    }
    setSize(page, size);
}

// One line of labels at their places, each value after its label and within its room: up to the next
// label on the line, the last one up to the page's right margin.
void PdfWriter::drawLine(HPDF_Page page, double y, const std::vector<ReportField>& fields, double pageWidth) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const ReportField& field = fields[i];
        const QByteArray label = m_face.encode(field.label);
        drawText(page, field.x, y, label);
        const double right = i + 1 < fields.size() ? fields[i + 1].x - kValueGap * m_size : pageWidth - kRightMargin;
        drawFitted(page, field.x + textWidth(page, label), y, m_face.encode(field.value), right);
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
    // Memory or a file the library read: the system's words; anything else: `otherwise`.
    const auto reason = [this](const QString& otherwise) {
        if (m_errors.errorNo == HPDF_FAILD_TO_ALLOC_MEM)
            return systemReason(ENOMEM);
        if ((m_errors.errorNo == HPDF_FILE_OPEN_ERROR || m_errors.errorNo == HPDF_FILE_IO_ERROR) &&
            m_errors.detailNo > 0)
            return systemReason(static_cast<int>(m_errors.detailNo));
        return otherwise;
    };
    if (m_errors.inAttachment)
        return QStringLiteral("the download and its readings cannot be attached to the report: ") +
               reason(QStringLiteral("the PDF library did not take them (error 0x%1, detail %2)")
                          .arg(QString::asprintf("%04lX", m_errors.errorNo))
                          .arg(m_errors.detailNo));
    if (m_errors.inFont) {
        const QString why = reason(QStringLiteral("it is not a TrueType font the PDF library can embed"));
        return QStringLiteral("the report font \"%1\" (%2) cannot be embedded: %3")
            .arg(QString::fromLatin1(ReportFont::kFamily), QFile::decodeName(m_face.file()), why);
    }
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

bool PdfWriter::setDocumentInformation() {
    HPDF_SetInfoAttr(m_doc, HPDF_INFO_SUBJECT, fingerprintLine(m_sha256).toLatin1().constData());
    HPDF_SetInfoAttr(m_doc, HPDF_INFO_KEYWORDS, reportKeywords(m_sha256).toLatin1().constData());
    HPDF_SetInfoAttr(m_doc, HPDF_INFO_CREATOR, reportMaker().toLatin1().constData());
    if (!ok() || m_doc->info == nullptr)
        return false;
    // What the report was made with beyond the download, under this program's own keys.
    const auto add = [this](const char* key, const QString& value) {
        const QByteArray text = value.toLatin1();
        HPDF_String string = HPDF_String_New(m_doc->mmgr, text.constData(), nullptr);
        return string != nullptr && HPDF_Dict_Add(m_doc->info, key, string) == HPDF_OK;
    };
    if (!add(kReportDateKey, reportDateStamp(m_input.reportDate)))
        return false;
    if (!m_input.trailHead.isEmpty() && !add(kReportTrailHeadKey, m_input.trailHead))
        return false;
    return ok();
}

// The library names an attachment after the file it read it from, in the attachment's file
// description (/F) and as its key in the document's list of embedded files; both are strings that
// libharu 2.3 lets change in place, and both become `name`. The library also types the file
// description /F, where readers look for /Filespec.
static bool nameAttachment(HPDF_Doc doc, HPDF_EmbeddedFile embedded, const QByteArray& file, const QByteArray& name) {
    auto* entryName = static_cast<HPDF_String>(HPDF_Dict_GetItem(embedded, "F", HPDF_OCLASS_STRING));
    if (entryName == nullptr || HPDF_String_SetValue(entryName, name.constData()) != HPDF_OK ||
        HPDF_Dict_AddName(embedded, "Type", "Filespec") != HPDF_OK)
        return false;
    HPDF_NameDict names = HPDF_Catalog_GetNames(doc->catalog);
    HPDF_NameTree tree = names != nullptr ? HPDF_NameDict_GetNameTree(names, HPDF_NAME_EMBEDDED_FILES) : nullptr;
    auto* items =
        tree != nullptr ? static_cast<HPDF_Array>(HPDF_Dict_GetItem(tree, "Names", HPDF_OCLASS_ARRAY)) : nullptr;
    if (items == nullptr)
        return false;
    for (HPDF_UINT i = 0; i + 1 < HPDF_Array_Items(items); i += 2) {
        auto* key = static_cast<HPDF_String>(HPDF_Array_GetItem(items, i, HPDF_OCLASS_STRING));
        if (key != nullptr && key->len == static_cast<HPDF_UINT>(file.size()) &&
            std::memcmp(key->value, file.constData(), key->len) == 0)
            return HPDF_String_SetValue(key, name.constData()) == HPDF_OK;
    }
    return false;
}

bool PdfWriter::attach(const QString& path, const QByteArray& name) {
    m_errors.attaching = true;
    const QByteArray file = QFile::encodeName(path);
    HPDF_EmbeddedFile embedded = HPDF_AttachFile(m_doc, file.constData());
    // A file the library cannot open ends the call without the error handler: its error is fetched.
    if ((embedded == nullptr || !nameAttachment(m_doc, embedded, file, name)) && ok()) {
        m_errors.failed = true;
        m_errors.errorNo = HPDF_GetError(m_doc);
        m_errors.detailNo = HPDF_GetErrorDetail(m_doc);
        m_errors.inAttachment = true;
    }
    m_errors.attaching = false;
    return ok();
}

// The fingerprint line, centred at the foot of the page in a text object of its own, in black.
void PdfWriter::drawFooter(HPDF_Page page) {
    QByteArray line = fingerprintLine(m_sha256).toLatin1();
    if (!m_input.trailHead.isEmpty())
        line += "    " + trailHeadLine(m_input.trailHead).toLatin1();
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
    HPDF_Page_BeginText(page);
    setSize(page, kFooterSize);
    drawText(page, (HPDF_Page_GetWidth(page) - textWidth(page, line)) / 2, kFooterBaseline, line);
    HPDF_Page_EndText(page);
}

void PdfWriter::drawChart(HPDF_Page page, const ChartDrawing& chart, double left, double bottom, double width,
                          double height) {
    if (chart.width <= 0 || chart.height <= 0)
        return;
    const double sx = width / chart.width;
    const double sy = height / chart.height;
    const double top = bottom + height;
    const auto colour = [](std::uint32_t rgb, int shift) {
        return static_cast<HPDF_REAL>((rgb >> shift) & 0xFF) / 255;
    };
    const auto real = [](double v) { return static_cast<HPDF_REAL>(v); };
    // Nothing leaves the picture's box.
    HPDF_Page_GSave(page);
    HPDF_Page_Rectangle(page, real(left), real(bottom), real(width), real(height));
    HPDF_Page_Clip(page);
    HPDF_Page_EndPath(page);
    for (const ChartDrawing::Step& step : chart.steps) {
        switch (step.kind) {
        case ChartDrawing::Step::Kind::Fill:
            HPDF_Page_SetRGBFill(page, colour(step.rgb, 16), colour(step.rgb, 8), colour(step.rgb, 0));
            HPDF_Page_Rectangle(page, real(left + step.rect.left() * sx), real(top - step.rect.bottom() * sy),
                                real(step.rect.width() * sx), real(step.rect.height() * sy));
            HPDF_Page_Fill(page);
            break;
        case ChartDrawing::Step::Kind::Lines: {
            // Drawn in the picture's pixels (y downwards), through the middle of the pixels a line covers.
            HPDF_Page_GSave(page);
            HPDF_Page_Concat(page, real(sx), 0, 0, real(-sy), real(left), real(top));
            HPDF_Page_SetRGBStroke(page, colour(step.rgb, 16), colour(step.rgb, 8), colour(step.rgb, 0));
            HPDF_Page_SetLineWidth(page, real(step.width));
            HPDF_Page_SetLineCap(page, HPDF_BUTT_END);
            if (!step.dashes.empty() && step.dashes.size() <= 8) {
                HPDF_UINT16 pattern[8];
                for (std::size_t i = 0; i < step.dashes.size(); ++i)
                    pattern[i] = static_cast<HPDF_UINT16>(std::clamp(std::lround(step.dashes[i]), 1L, 1000L));
                HPDF_Page_SetDash(page, pattern, static_cast<HPDF_UINT>(step.dashes.size()), 0);
            }
            const double middle = std::lround(step.width) % 2 == 1 ? 0.5 : 0.0;
            for (const QLineF& line : step.lines) {
                HPDF_Page_MoveTo(page, real(line.x1() + middle), real(line.y1() + middle));
                HPDF_Page_LineTo(page, real(line.x2() + middle), real(line.y2() + middle));
            }
            HPDF_Page_Stroke(page);
            HPDF_Page_GRestore(page);
            break;
        }
        case ChartDrawing::Step::Kind::Text: {
            // The picture is stretched to its box: its letters are as high as its height scale gives and
            // as wide as its width scale gives.
            HPDF_Page_BeginText(page);
            setSize(page, step.pixelSize * sy);
            HPDF_Page_SetHorizontalScalling(page, real(100 * sx / sy));
            HPDF_Page_SetRGBFill(page, colour(step.rgb, 16), colour(step.rgb, 8), colour(step.rgb, 0));
            const QByteArray text = m_face.encode(step.text);
            HPDF_Page_TextOut(page, real(left + step.baseline.x() * sx), real(top - step.baseline.y() * sy),
                              text.constData());
            HPDF_Page_SetHorizontalScalling(page, 100);
            HPDF_Page_EndText(page);
            break;
        }
        }
        if (!ok())
            break;
    }
    HPDF_Page_GRestore(page);
}

bool PdfWriter::drawFirstPage(const std::vector<std::uint8_t>& chartPixels, const ChartDrawing* chart) {
    HPDF_Page page = HPDF_AddPage(m_doc);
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
        drawChart(page, *chart, 20, 50, width - 40, 340);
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
    HPDF_Image image = HPDF_LoadRawImageFromMem(m_doc, rgb.data(), kChartWidth, kChartHeight, HPDF_CS_DEVICE_RGB, 8);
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
        HPDF_Page page = HPDF_AddPage(m_doc);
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

// Every character the report can draw: ASCII (the labels, numbers and times, and "?" for a character
// the font lacks), "℃", the full-width colon, and those of the texts from the log and the user.
std::vector<char16_t> reportCharacters(const ReportInput& input, const ReportFont& font) {
    std::set<char16_t> characters{u'\u2103', u'\uFF1A'};
    for (char16_t c = 0x20; c < 0x7F; ++c)
        characters.insert(c);
    const auto add = [&](const QString& text) {
        for (const QChar c : text) {
            if (!c.isSurrogate() && font.covers(c.unicode()))
                characters.insert(c.unicode());
        }
    };
    const ParameterState& state = *input.state;
    for (const QString* text : {&state.receivingCompany, &state.deliveryCompany, &state.transportCompany,
                                &state.transportNumber, &state.deliveryDateText, &state.serialNumberText})
        add(*text);
    for (const ProductInfo& product : state.products.entries()) {
        for (const QString* text : {&product.number, &product.productName, &product.specificationModel,
                                    &product.batchNumber, &product.unit, &product.shipmentNumber})
            add(*text);
    }
    return {characters.begin(), characters.end()};
}

// The report font cut down to a report's characters, as a file in memory: the library loads fonts from
// files only. The file goes with the object and never touches a disk, so nothing is left behind.
class FontSubsetFile {
public:
    FontSubsetFile() = default;
    FontSubsetFile(const FontSubsetFile&) = delete;
    FontSubsetFile& operator=(const FontSubsetFile&) = delete;

    bool write(const ReportFont& font, const std::vector<char16_t>& characters, QString* errorText);
    // A name of the file for the library.
    QString path() const { return m_file.path(); }

private:
    InMemoryFile m_file;
};

bool FontSubsetFile::write(const ReportFont& font, const std::vector<char16_t>& characters, QString* errorText) {
    const QString family = QString::fromLatin1(ReportFont::kFamily);
    const QString fontPath = QFile::decodeName(font.file());
    QFile file(fontPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *errorText = QStringLiteral("the report font \"%1\" cannot be read from %2: %3")
                         .arg(family, fontPath, file.errorString());
        return false;
    }
    const uchar* mapped = file.map(0, file.size());
    const QByteArray content = mapped != nullptr
                                   ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), file.size())
                                   : file.readAll();
    QString reason;
    const QByteArray subset = subsetTrueTypeFont(content, font.index(), characters, &reason);
    if (subset.isEmpty()) {
        *errorText = QStringLiteral("the report font \"%1\" in %2 cannot be used: %3").arg(family, fontPath, reason);
        return false;
    }
    if (!m_file.write("olvix-report-font", subset, &reason)) {
        *errorText = QStringLiteral("the report font cannot be prepared in memory: ") + reason;
        return false;
    }
    return true;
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
            return fail(writer.ok() ? QStringLiteral("cannot create the PDF document: ") + systemReason(ENOMEM)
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
