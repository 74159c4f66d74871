#pragma once

#include <QByteArray>
#include <QString>

// Converts texts to GBK (code page 936), the encoding of the PDF report's font. One converter serves
// many texts. A character that GBK cannot hold becomes "?"; the rest of the text is kept, so a text is
// never cut off. ASCII passes through unchanged.
class GbkText {
public:
    GbkText();
    ~GbkText();
    GbkText(const GbkText&) = delete;
    GbkText& operator=(const GbkText&) = delete;

    QByteArray encode(const QString& text);

private:
    void* m_converter; // iconv_t
};
