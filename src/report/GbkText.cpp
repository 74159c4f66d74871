#include "report/GbkText.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

// Length of the UTF-8 sequence that starts with `lead`; an invalid lead byte counts as one.
int utf8Length(unsigned char lead) {
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

bool isAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

GbkText::GbkText() : m_converter(iconv_open("GBK", "UTF-8")) {}

GbkText::~GbkText() {
    if (m_converter != reinterpret_cast<void*>(-1))
        iconv_close(static_cast<iconv_t>(m_converter));
}

QByteArray GbkText::encode(const QString& text) {
    if (isAscii(text))
        return text.toLatin1();
    // A lone surrogate comes out of toUtf8() as U+FFFD, which GBK does not hold either: "?".
    QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size() * 2);
    if (m_converter == reinterpret_cast<void*>(-1)) {
        for (int i = 0; i < in.size(); i += utf8Length(static_cast<unsigned char>(in[i])))
            out.append(static_cast<unsigned char>(in[i]) < 0x80 ? in[i] : '?');
        return out;
    }
    auto cd = static_cast<iconv_t>(m_converter);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = in.data();
    std::size_t srcLeft = static_cast<std::size_t>(in.size());
    char buffer[512];
    while (srcLeft > 0) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<int>(dst - buffer));
        if (rc != static_cast<std::size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: the character at `src` has no GBK form (or is not valid UTF-8).
        const std::size_t skip = std::min<std::size_t>(utf8Length(static_cast<unsigned char>(*src)), srcLeft);
        src += skip;
        srcLeft -= skip;
        out.append('?');
    }
    return out;
}
