#pragma once

#include "report/ChartDrawing.h"
#include "report/InMemoryFile.h"
#include "report/ReportFont.h"

#include <QByteArray>
#include <QString>

#include <hpdf.h>

#include <set>
#include <string>
#include <vector>

// The pieces every PDF document of this program is made of, written with libharu: the report font
// embedded with the glyphs the document uses and mapped back to its characters, text drawn at a size
// or fitted into its room, a line centred at the foot of a page, the document information, attached
// files made in memory, and a chart drawn as paths and text. Drawing stops at the first error the
// library reports; the caller then frees the document and saves nothing.

// The characters a document can draw: ASCII (labels, numbers, times, and "?" for a character the font
// lacks), "℃", the full-width colon, and those of the texts added that the report font has a glyph for.
class PdfCharacters {
public:
    explicit PdfCharacters(const ReportFont& font);
    void add(const QString& text);
    std::vector<char16_t> sorted() const { return {m_characters.begin(), m_characters.end()}; }

private:
    const ReportFont& m_font;
    std::set<char16_t> m_characters;
};

// The report font cut down to a document's characters, as a file in memory: the library loads fonts from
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

// The fingerprint line at the foot of every page: its size and baseline. Its letters and digits stand
// on the baseline and reach about 4.4 points above it; the font's box (0.3 of the size below the
// baseline) stays inside the page.
constexpr double kPdfFooterSize = 6;
constexpr double kPdfFooterBaseline = 2;

class PdfDocument {
public:
    // `fontFile`: the report font cut down to the document's characters (FontSubsetFile).
    // `characters`: those the font file holds, all the document can show.
    PdfDocument(const ReportFont& font, const QString& fontFile, const std::vector<char16_t>& characters);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Makes the document and loads the font. False when the library reports an error (errorText), or
    // when it could not even make the document (ok() still true: no memory).
    bool create();

    HPDF_Doc doc() const { return m_doc; }
    bool ok() const { return !m_errors.failed; }
    // What went wrong, in words; the library's numbers only where it gives no more. `attached` names the
    // files attached ("the download and its readings"), for a failure while attaching them.
    QString errorText(const QString& attached) const;

    // The text as the document hands it to the library (ReportFont::encode).
    QByteArray encode(const QString& text) const { return m_face.encode(text); }

    void setSize(HPDF_Page page, double size) {
        m_size = size;
        HPDF_Page_SetFontAndSize(page, m_font, static_cast<HPDF_REAL>(size));
    }
    double size() const { return m_size; }
    // The width of UTF-8 `text` at the current size. A tab is as wide as the font size: the width of two
    // spaces, as wide as a Chinese character.
    double textWidth(HPDF_Page page, const QByteArray& text);
    // Draws UTF-8 `text` starting at x on the baseline y. The font has no glyph for the tab: a tab is a
    // gap of its width, and the text after it is drawn where it would stand.
    void drawText(HPDF_Page page, double x, double y, const QByteArray& text);
    // Draws `text` from x so that it ends by `right`: at the current size when it fits, else in the size
    // that makes it fit, and below kSmallestSize narrowed to fit. The size is the current one again
    // afterwards.
    void drawFitted(HPDF_Page page, double x, double y, const QByteArray& text, double right);
    // `line` centred at the foot of the page in a text object of its own, in black.
    void drawFooter(HPDF_Page page, const QByteArray& line);
    // The chart's drawing scaled into the box from (left, bottom), `width` x `height` points.
    void drawChart(HPDF_Page page, const ChartDrawing& chart, double left, double bottom, double width, double height);

    // A standard entry of the document information: ASCII text.
    bool setInfo(HPDF_InfoType type, const QString& ascii);
    // An entry of the document information under `key`, a text in any characters. Needs the
    // information to exist: set a standard entry first.
    bool addInfo(const char* key, const QString& value);
    // Attaches the file that `path` opens, as the embedded file `name` (ASCII), with `description`
    // (any characters) when it is not empty.
    bool attach(const QString& path, const QByteArray& name, const QString& description = QString());
    // The whole document, as the library writes it, into `content`.
    bool save(QByteArray& content);

    // A value is shrunk down to this size to fit its room; what still does not fit is narrowed.
    static constexpr double kSmallestSize = 4;

private:
    struct Errors {
        bool failed = false;
        unsigned long errorNo = 0;
        unsigned long detailNo = 0;
        bool loadingFont = false;  // the font is being loaded
        bool inFont = false;       // the error came while the font was loaded
        bool attaching = false;    // a file is being attached
        bool inAttachment = false; // the error came while a file was attached
    };
    static void HPDF_STDCALL onError(HPDF_STATUS errorNo, HPDF_STATUS detailNo, void* userData);
    // A text object for the document: a string when it is ASCII, else UTF-16BE with its byte order mark.
    void* textObject(const QString& value);
    // The library gives the font the character map of its encoding, a map of character ranges that a
    // character map for readers must not hold: readers warn about it. The font's map is rewritten to
    // map each of the document's characters to itself.
    bool writeCharacterMap();
    void failWith(unsigned long errorNo, bool inFont = false);

    const ReportFont& m_face;
    const QString m_fontFile;
    const std::vector<char16_t>& m_characters;
    HPDF_Doc m_doc = nullptr;
    HPDF_Font m_font = nullptr;
    double m_size = 0;
    double m_scaling = 1; // the horizontal scaling of the text, 1 = none
    Errors m_errors;
    std::string m_run; // the bytes handed to the library, NUL-terminated
};

// The system's words for an errno value.
QString pdfSystemReason(int code);
