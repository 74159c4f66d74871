#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct _FcCharSet;

// The face that the PDF report draws every text in, found through fontconfig: "WenQuanYi Zen Hei Mono"
// of the package fonts-wqy-zenhei. Its Latin letters are exactly half as wide as its Chinese characters,
// as in the face the report page was laid out for, so every text keeps its place and every letter its
// even spacing; it holds the Chinese of GBK, "℃" and the full-width colon. The report embeds the glyphs
// it uses, so a reader needs no font of its own.
class ReportFont {
public:
    static constexpr char kFamily[] = "WenQuanYi Zen Hei Mono";

    // The installed face. When fontconfig finds no TrueType face of that family (it would offer another
    // one instead), the result is not valid and `errorText` says so in words.
    static ReportFont find(QString* errorText);

    bool isValid() const { return !m_file.isEmpty(); }
    // The font file (in the file system's encoding) and the face's index in it.
    const QByteArray& file() const { return m_file; }
    int index() const { return m_index; }

    // Whether the face has a glyph for the character.
    bool covers(char32_t c) const;

    // The text as the report hands it to the document: UTF-8, a tab kept (the report draws it as a
    // gap), and "?" for every character the face cannot draw: control characters, characters beyond
    // the 16-bit range of the document's character codes, lone surrogates and characters without a
    // glyph. The rest of the text is kept, so a text is never cut off.
    QByteArray encode(const QString& text) const;

private:
    QByteArray m_file;
    int m_index = 0;
    std::shared_ptr<_FcCharSet> m_charset;
};
