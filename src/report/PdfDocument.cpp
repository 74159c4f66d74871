/*
 * Builds a PDF in memory with libharu, around a report font cut down to the characters the text
 * needs. PdfCharacters gathers those characters, FontSubsetFile writes the reduced font, and
 * PdfDocument loads a font from the path it is given. create comes before the drawing, attaching
 * and saving, which work on the document and font it makes. The first failure is kept in m_errors,
 * and errorText turns it into words. Text is measured and drawn at the current m_size, so the size
 * has to be set before a width is asked for.
 */
#include "report/PdfDocument.h"

#include "report/FontSubset.h"
#include "report/ToUnicodeMap.h"

#include <QFile>

#include <hpdf_namedict.h>
#include <hpdf_streams.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

QString pdfSystemReason(int code) {
    // The system's words come in the locale's encoding, not necessarily in UTF-8.
    return QString::fromLocal8Bit(std::strerror(code));
}

// Printable ASCII (0x20 to 0x7E), the degree Celsius sign and the fullwidth colon are in the set
// from the start, without asking the font whether it covers them.
PdfCharacters::PdfCharacters(const ReportFont& font) : m_font(font), m_characters{u'\u2103', u'\uFF1A'} {
    for (char16_t c = 0x20; c < 0x7F; ++c)
        m_characters.insert(c);
}

void PdfCharacters::add(const QString& text) {
    for (const QChar c : text) {
        // The set holds single 16-bit units, so a character that needs a surrogate pair is left
        // out, as is one the font does not cover.
        if (!c.isSurrogate() && m_font.covers(c.unicode()))
            m_characters.insert(c.unicode());
    }
}

// Reads the whole font, cuts it down to `characters` and stores the result in m_file. An empty
// subset counts as a failure, and `reason` then says why.
bool FontSubsetFile::write(const ReportFont& font, const std::vector<char16_t>& characters, QString* errorText) {
    const QString family = QString::fromLatin1(ReportFont::kFamily);
    const QString fontPath = QFile::decodeName(font.file());
    QFile file(fontPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *errorText = QStringLiteral("the report font \"%1\" cannot be read from %2: %3")
                         .arg(family, fontPath, file.errorString());
        return false;
    }
    // The mapped bytes are used without a copy, so `file` must outlive `content`. When mapping
    // fails, the font is read into memory instead.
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

PdfDocument::PdfDocument(const ReportFont& font, const QString& fontFile, const std::vector<char16_t>& characters)
    : m_face(font), m_fontFile(fontFile), m_characters(characters) {}

PdfDocument::~PdfDocument() {
    // The document is null until create has run, and stays null when the library could not make
    // one.
    if (m_doc != nullptr)
        HPDF_Free(m_doc);
}

// The library's errors are kept, never printed: the caller says what failed, in words.
void HPDF_STDCALL PdfDocument::onError(HPDF_STATUS errorNo, HPDF_STATUS detailNo, void* userData) {
    auto* errors = static_cast<Errors*>(userData);
    // Only the first error is kept, since later ones may merely follow from it. The two flags note
    // what was under way at that moment, because errorText chooses its sentence by them.
    if (!errors->failed) {
        errors->failed = true;
        errors->errorNo = errorNo;
        errors->detailNo = detailNo;
        errors->inFont = errors->loadingFont;
        errors->inAttachment = errors->attaching;
    }
}

// For failures found by this class itself, which the library's error handler does not hear of. An
// error already kept stays.
void PdfDocument::failWith(unsigned long errorNo, bool inFont) {
    if (m_errors.failed)
        return;
    m_errors.failed = true;
    m_errors.errorNo = errorNo;
    m_errors.inFont = inFont;
}

bool PdfDocument::create() {
    m_doc = HPDF_New(onError, &m_errors);
    if (m_doc == nullptr)
        return false;
    HPDF_SetCompressionMode(m_doc, HPDF_COMP_ALL);
    // The UTF-8 encoding has to be enabled before HPDF_GetFont can ask for it by name.
    HPDF_UseUTFEncodings(m_doc);
    // While this is set, an error the handler receives is put down to the font; it is cleared
    // below on success and failure alike.
    m_errors.loadingFont = true;
    const char* name = HPDF_LoadTTFontFromFile(m_doc, QFile::encodeName(m_fontFile).constData(), HPDF_TRUE);
    if (name != nullptr && ok())
        m_font = HPDF_GetFont(m_doc, name, "UTF-8");
    m_errors.loadingFont = false;
    return ok() && m_font != nullptr && writeCharacterMap();
}

// Replaces the content of the font's ToUnicode map, by which readers turn glyphs back into text
// for copying and searching, with one made from m_characters. Needs m_font, so create calls it
// last.
bool PdfDocument::writeCharacterMap() {
    auto* map = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(m_font, "ToUnicode", HPDF_OCLASS_DICT));
    if (map == nullptr || map->stream == nullptr) {
        failWith(HPDF_INVALID_OBJECT, true);
        return false;
    }
    const QByteArray content = toUnicodeMap(m_characters);
    // The old map is dropped first; otherwise the new one would be appended to it.
    HPDF_MemStream_FreeData(map->stream);
    // The entries that describe the encoding's map, not this one.
    for (const char* key : {"Type", "CMapName", "CIDSystemInfo", "WMode", "UseCMap"}) {
        for (HPDF_UINT i = 0; i < map->list->count; ++i) {
            const auto* element = static_cast<HPDF_DictElement>(HPDF_List_ItemAt(map->list, i));
            if (element != nullptr && std::strcmp(element->key, key) == 0) {
                HPDF_Dict_RemoveElement(map, key);
                // The removal changes the list being walked, so the scan stops at the match. A key
                // that is absent is passed over.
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
    // "a", two tabs and "b" give three calls: ("a", true), (null, true) and ("b", false). An empty
    // text still gives one call, (null, false), and a text that ends in a tab gives a last empty
    // stretch.
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf('\t', start);
        if (end < 0)
            end = text.size();
        const char* bytes = nullptr;
        if (end > start) {
            // The buffer is reused for each stretch, so `bytes` holds only until the next one.
            buffer.assign(text.constData() + start, static_cast<std::size_t>(end - start));
            bytes = buffer.c_str();
        }
        run(bytes, end < text.size());
        start = end + 1;
    }
}

// A tab counts as a gap as wide as the font size: at size 10, "a", a tab and "b" are as wide as
// both letters plus 10. Horizontal scaling is not included; drawText and drawFitted apply it
// themselves.
double PdfDocument::textWidth(HPDF_Page page, const QByteArray& text) {
    double width = 0;
    forEachRun(text, m_run, [&](const char* bytes, bool tabFollows) {
        if (bytes != nullptr)
            width += HPDF_Page_TextWidth(page, bytes);
        if (tabFollows)
            width += m_size;
    });
    return width;
}

void PdfDocument::drawText(HPDF_Page page, double x, double y, const QByteArray& text) {
    double offset = 0;
    forEachRun(text, m_run, [&](const char* bytes, bool tabFollows) {
        if (bytes != nullptr)
            HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(x + offset), static_cast<HPDF_REAL>(y), bytes);
        // The gap and the stretch before it shrink with m_scaling, so that the next stretch starts
        // where the scaled text really ends.
        if (tabFollows)
            offset += ((bytes != nullptr ? HPDF_Page_TextWidth(page, bytes) : 0) + m_size) * m_scaling;
    });
}

// Keeps the text left of `right`, first by a smaller size and, where that would fall below
// kSmallestSize, by squeezing the letters too. The page's size and scaling are put back
// afterwards.
void PdfDocument::drawFitted(HPDF_Page page, double x, double y, const QByteArray& text, double right) {
    // At least 1, so that a start at or beyond `right` still gives a positive size and scaling.
    const double room = std::max(right - x, 1.0);
    const double size = m_size;
    const double width = textWidth(page, text);
    if (width <= room || width <= 0) {
        drawText(page, x, y, text);
        return;
    }
    // Width grows in step with size: a text 125 wide at size 10, with room for 100, fits at size
    // 8.
    const double fitted = size * room / width;
    if (fitted >= kSmallestSize) {
        setSize(page, fitted);
        drawText(page, x, y, text);
    } else {
        setSize(page, kSmallestSize);
        // Measured again at the smallest size: a width of 200 in a room of 100 gives 0.5, which
        // the library takes as 50 percent.
        m_scaling = room / textWidth(page, text);
        HPDF_Page_SetHorizontalScalling(page, static_cast<HPDF_REAL>(m_scaling * 100));
        drawText(page, x, y, text);
        m_scaling = 1;
        HPDF_Page_SetHorizontalScalling(page, 100);
    }
    setSize(page, size);
}

void PdfDocument::drawFooter(HPDF_Page page, const QByteArray& line) {
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
    HPDF_Page_BeginText(page);
    setSize(page, kPdfFooterSize);
    drawText(page, (HPDF_Page_GetWidth(page) - textWidth(page, line)) / 2, kPdfFooterBaseline, line);
    HPDF_Page_EndText(page);
}

// Maps the picture's pixels, counted downwards from its top, to the page's points, counted
// upwards. A picture of 800 by 400 in a box of 400 by 200 at left 50 and bottom 100 has both
// scales 0.5 and its top at 300, so pixel (100, 40) lands on (100, 280).
void PdfDocument::drawChart(HPDF_Page page, const ChartDrawing& chart, double left, double bottom, double width,
                            double height) {
    // An empty picture draws nothing, and the divisions below never meet a zero.
    if (chart.width <= 0 || chart.height <= 0)
        return;
    const double sx = width / chart.width;
    const double sy = height / chart.height;
    const double top = bottom + height;
    const auto colour = [](std::uint32_t rgb, int shift) {
        // Takes one byte of 0xRRGGBB and brings it to 0 to 1: 0xFF8000 gives 1, about 0.5 and 0.
        return static_cast<HPDF_REAL>((rgb >> shift) & 0xFF) / 255;
    };
    const auto real = [](double v) { return static_cast<HPDF_REAL>(v); };
    // Nothing leaves the picture's box.
    HPDF_Page_GSave(page);
    HPDF_Page_Rectangle(page, real(left), real(bottom), real(width), real(height));
    HPDF_Page_Clip(page);
    // The clip takes effect once the path is ended, here without painting the box itself.
    HPDF_Page_EndPath(page);
    for (const ChartDrawing::Step& step : chart.steps) {
        switch (step.kind) {
        case ChartDrawing::Step::Kind::Fill:
            HPDF_Page_SetRGBFill(page, colour(step.rgb, 16), colour(step.rgb, 8), colour(step.rgb, 0));
            // A PDF rectangle starts at its lower left corner, which is the bottom edge in the
            // picture.
            HPDF_Page_Rectangle(page, real(left + step.rect.left() * sx), real(top - step.rect.bottom() * sy),
                                real(step.rect.width() * sx), real(step.rect.height() * sy));
            HPDF_Page_Fill(page);
            break;
        case ChartDrawing::Step::Kind::Lines: {
            // Drawn in the picture's pixels (y downwards), through the middle of the pixels a line covers.
            HPDF_Page_GSave(page);
            // The negative height scale turns the y axis over. Line widths and dashes are then in
            // picture pixels too. The state saved above must come back before the next step, which
            // reckons in page points.
            HPDF_Page_Concat(page, real(sx), 0, 0, real(-sy), real(left), real(top));
            HPDF_Page_SetRGBStroke(page, colour(step.rgb, 16), colour(step.rgb, 8), colour(step.rgb, 0));
            HPDF_Page_SetLineWidth(page, real(step.width));
            HPDF_Page_SetLineCap(page, HPDF_BUTT_END);
            // The pattern array holds eight lengths; a longer list is not applied. Each length is
            // rounded and kept within 1 to 1000, so none becomes zero.
            if (!step.dashes.empty() && step.dashes.size() <= 8) {
                HPDF_UINT16 pattern[8];
                for (std::size_t i = 0; i < step.dashes.size(); ++i)
                    pattern[i] = static_cast<HPDF_UINT16>(std::clamp(std::lround(step.dashes[i]), 1L, 1000L));
                HPDF_Page_SetDash(page, pattern, static_cast<HPDF_UINT>(step.dashes.size()), 0);
            }
            // An odd width is centred on a pixel's middle: a line of width 1 at y 10 is drawn at
            // 10.5 and covers 10 to 11. An even width stays on the pixel edge.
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
            // With a width scale of 0.5 and a height scale of 0.4, letters of 20 pixels get size 8
            // and a scaling of 125 percent. The scaling is set back to 100 below, since it would
            // otherwise carry over to later text.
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
        // Leaves the loop rather than the function, so that the saved state is still restored and
        // the clip does not outlast the chart.
        if (!ok())
            break;
    }
    HPDF_Page_GRestore(page);
}

// For ASCII values only, as the name of the parameter says; addInfo takes other characters too.
bool PdfDocument::setInfo(HPDF_InfoType type, const QString& ascii) {
    HPDF_SetInfoAttr(m_doc, type, ascii.toLatin1().constData());
    return ok();
}

// Makes a string object in the document's own memory, or null on failure, for the caller to put
// into a dictionary. Plain printable ASCII stays a literal string; a line break or any other
// character leads to the second form.
void* PdfDocument::textObject(const QString& value) {
    bool ascii = true;
    for (const QChar c : value)
        ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7F;
    if (ascii)
        return HPDF_String_New(m_doc->mmgr, value.toLatin1().constData(), nullptr);
    // A hex string of UTF-16BE after its byte order mark: a text in any characters, NULs included.
    QByteArray utf16("\xFE\xFF", 2);
    for (const QChar c : value) {
        // The high byte goes first: U+00E9 becomes 00 E9 after the mark FE FF. A surrogate pair
        // passes through as its two units.
        utf16 += static_cast<char>(c.unicode() >> 8);
        utf16 += static_cast<char>(c.unicode() & 0xFF);
    }
    return HPDF_Binary_New(m_doc->mmgr, reinterpret_cast<HPDF_BYTE*>(utf16.data()),
                           static_cast<HPDF_UINT>(utf16.size()));
}

bool PdfDocument::addInfo(const char* key, const QString& value) {
    if (!ok())
        return false;
    // The entry goes straight into the library's information dictionary, so its absence has to be
    // turned into an error here.
    if (m_doc->info == nullptr) {
        failWith(HPDF_INVALID_OBJECT);
        return false;
    }
    void* text = textObject(value);
    return text != nullptr && HPDF_Dict_Add(m_doc->info, key, text) == HPDF_OK && ok();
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
    // The array alternates between a key and its file, hence the step of two.
    for (HPDF_UINT i = 0; i + 1 < HPDF_Array_Items(items); i += 2) {
        auto* key = static_cast<HPDF_String>(HPDF_Array_GetItem(items, i, HPDF_OCLASS_STRING));
        // The key is still the path just attached, so it is found by its exact bytes before it is
        // renamed.
        if (key != nullptr && key->len == static_cast<HPDF_UINT>(file.size()) &&
            std::memcmp(key->value, file.constData(), key->len) == 0)
            return HPDF_String_SetValue(key, name.constData()) == HPDF_OK;
    }
    return false;
}

// Attaches the file at `path` under `name`, with a description unless that is empty. The attaching
// mark covers the whole call, so that any error in it is reported as the attachment's.
bool PdfDocument::attach(const QString& path, const QByteArray& name, const QString& description) {
    m_errors.attaching = true;
    const QByteArray file = QFile::encodeName(path);
    HPDF_EmbeddedFile embedded = HPDF_AttachFile(m_doc, file.constData());
    bool described = true;
    if (embedded != nullptr && !description.isEmpty()) {
        void* text = textObject(description);
        described = text != nullptr && HPDF_Dict_Add(embedded, "Desc", text) == HPDF_OK;
    }
    // A file the library cannot open ends the call without the error handler: its error is fetched.
    if ((embedded == nullptr || !described || !nameAttachment(m_doc, embedded, file, name)) && ok()) {
        // Set directly because failWith stores neither the detail number nor the attachment mark,
        // and errorText uses both.
        m_errors.failed = true;
        m_errors.errorNo = HPDF_GetError(m_doc);
        m_errors.detailNo = HPDF_GetErrorDetail(m_doc);
        m_errors.inAttachment = true;
    }
    m_errors.attaching = false;
    return ok();
}

// Has the library write the document to its own stream, then copies it out whole. On failure
// `content` may already have been replaced, so only a true result makes it usable.
bool PdfDocument::save(QByteArray& content) {
    if (HPDF_SaveToStream(m_doc) != HPDF_OK || !ok())
        return false;
    const HPDF_UINT32 size = HPDF_GetStreamSize(m_doc);
    content = QByteArray(static_cast<qsizetype>(size), Qt::Uninitialized);
    // Reading has to begin at the start of the stream.
    HPDF_ResetStream(m_doc);
    // Goes in as the room available and comes back as the bytes read; a smaller count is treated
    // as a failure.
    HPDF_UINT32 read = size;
    if (size == 0 || HPDF_ReadFromStream(m_doc, reinterpret_cast<HPDF_BYTE*>(content.data()), &read) != HPDF_OK ||
        read != size) {
        failWith(HPDF_STREAM_EOF);
        return false;
    }
    return ok();
}

// Looks at the attachment mark first, then the font's, then the error number alone. `attached` is
// the caller's wording for what was being attached and is used only in the first case.
QString PdfDocument::errorText(const QString& attached) const {
    // Memory or a file the library read: the system's words; anything else: `otherwise`.
    const auto reason = [this](const QString& otherwise) {
        if (m_errors.errorNo == HPDF_FAILD_TO_ALLOC_MEM)
            return pdfSystemReason(ENOMEM);
        if ((m_errors.errorNo == HPDF_FILE_OPEN_ERROR || m_errors.errorNo == HPDF_FILE_IO_ERROR) &&
            m_errors.detailNo > 0)
            return pdfSystemReason(static_cast<int>(m_errors.detailNo));
        return otherwise;
    };
    if (m_errors.inAttachment)
        return QStringLiteral("%1 cannot be attached to the report: ").arg(attached) +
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
        return pdfSystemReason(ENOMEM);
    case HPDF_FILE_IO_ERROR:
    case HPDF_FILE_OPEN_ERROR:
        // A detail of zero carries no system error, so the general sentence with the library's
        // numbers is used instead.
        if (m_errors.detailNo > 0)
            return pdfSystemReason(static_cast<int>(m_errors.detailNo));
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
