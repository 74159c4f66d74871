/*
 * Finds the report's font face through fontconfig and turns texts into bytes that this face can
 * draw. find asks for the family as TrueType, rejects a substitute, and copies the file name, face
 * index and character set out of the match. encode then checks every character except the tab
 * against that set through covers. A failed search gives a default ReportFont, whose empty file
 * name makes it invalid.
 */
#include "report/ReportFont.h"

#include <fontconfig/fontconfig.h>

#include <QFile>

namespace {

// fontconfig's own objects, released however the search ends.
struct ConfigDeleter {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using ConfigPtr = std::unique_ptr<FcConfig, ConfigDeleter>;
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

QString family() {
    return QString::fromLatin1(ReportFont::kFamily);
}

// Whether one of the family names of `match` is the report's family: fontconfig answers every search
// with its best face, which is another family when the report's is not installed.
bool isReportFamily(FcPattern* match) {
    // A face can carry several family names, for example one per language, so they are tried in
    // turn until the index runs past the last. The name belongs to the pattern and must not be
    // freed.
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (QString::fromUtf8(reinterpret_cast<const char*>(name)).compare(family(), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Writes one to three bytes, so the caller must keep out surrogates and characters above 0xFFFF.
// U+2103 becomes E2 84 83.
void appendUtf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out.append(static_cast<char>(c));
    } else if (c < 0x800) {
        out.append(static_cast<char>(0xC0 | (c >> 6)));
        out.append(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.append(static_cast<char>(0xE0 | (c >> 12)));
        out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

ReportFont ReportFont::find(QString* errorText) {
    const auto fail = [errorText](const QString& reason) {
        if (errorText != nullptr)
            *errorText = reason;
        return ReportFont();
    };
    const QString missing =
        QStringLiteral("the report font \"%1\" is not installed (Debian package fonts-wqy-zenhei)").arg(family());

    // A configuration of its own for each search, so a font installed while the program runs is found.
    const ConfigPtr config(FcInitLoadConfigAndFonts());
    if (!config)
        return fail(QStringLiteral("the fonts cannot be searched: the fontconfig configuration cannot be loaded"));
    const PatternPtr pattern(FcPatternCreate());
    if (!pattern)
        return fail(missing);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(kFamily));
    FcPatternAddString(pattern.get(), FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
    // fontconfig expects both substitutions, the configuration's rules and then the defaults,
    // before FcFontMatch is called on a pattern.
    FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const PatternPtr match(FcFontMatch(config.get(), pattern.get(), &result));
    if (!match || !isReportFamily(match.get()))
        return fail(missing);

    // The strings and the character set read below belong to the match and vanish with it, hence
    // the copies made for the font.
    FcChar8* format = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    FcCharSet* charset = nullptr;
    if (FcPatternGetString(match.get(), FC_FONTFORMAT, 0, &format) != FcResultMatch ||
        qstrcmp(reinterpret_cast<const char*>(format), "TrueType") != 0 ||
        FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &charset) != FcResultMatch)
        return fail(missing);
    // The result is not tested: without an index in the pattern the 0 set above stays.
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);

    ReportFont font;
    font.m_file = QByteArray(reinterpret_cast<const char*>(file));
    if (!QFile::exists(QFile::decodeName(font.m_file))) {
        return fail(QStringLiteral("the report font \"%1\" cannot be read: %2 does not exist")
                        .arg(family(), QFile::decodeName(font.m_file)));
    }
    font.m_index = index;
    // FcCharSetCopy takes a reference of its own, so the set outlives the match. Copies of the
    // ReportFont share it, and the last one releases it.
    font.m_charset.reset(FcCharSetCopy(charset), FcCharSetDestroy);
    return font;
}

bool ReportFont::covers(char32_t c) const {
    // Without a character set, as in an invalid font, no character is covered.
    return m_charset && FcCharSetHasChar(m_charset.get(), c);
}

QByteArray ReportFont::encode(const QString& text) const {
    QByteArray out;
    // A UTF-16 unit yields at most three bytes, so the buffer does not have to grow.
    out.reserve(text.size() * 3);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text.at(i).unicode();
        // Joining the pair first makes it one character, so it gives one "?" and not two.
        if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        // The tab has to be handled before the control test, which would turn it into "?".
        if (c == U'\t') {
            out.append('\t');
            continue;
        }
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        if (control || c > 0xFFFF || QChar::isSurrogate(c) || !covers(c))
            out.append('?');
        else
            appendUtf8(out, c);
    }
    return out;
}
