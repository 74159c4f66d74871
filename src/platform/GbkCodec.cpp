/*
 * Both directions run through one iconv loop, with UTF-8 as the form on the QString side; one bad
 * byte or character makes the whole conversion return nothing, so half a text is never passed on.
 */
#include "platform/GbkCodec.h"

#include <cerrno>
#include <iconv.h>

namespace {

std::optional<QByteArray> convert(const char* to, const char* from, const QByteArray& input) {
    const iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray output;
    // Four GBK bytes holding two Chinese characters become six bytes of UTF-8, well inside the 24
    // reserved for them here.
    output.resize(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.constData());
    std::size_t inLeft = static_cast<std::size_t>(input.size());
    char* out = output.data();
    std::size_t outLeft = static_cast<std::size_t>(output.size());
    bool ok = true;
    while (inLeft > 0) {
        if (::iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1))
            continue;
        if (errno == E2BIG) {
            // resize may move the buffer, so the write position is kept as an offset. iconv has
            // already moved in past what it converted.
            const qsizetype used = out - output.data();
            output.resize(output.size() * 2);
            out = output.data() + used;
            outLeft = static_cast<std::size_t>(output.size() - used);
            continue;
        }
        ok = false; // EILSEQ or EINVAL: not valid in the source encoding, or no code in the target
        break;
    }
    ::iconv_close(cd);
    if (!ok)
        return std::nullopt;
    output.resize(out - output.data());
    return output;
}

} // namespace

std::optional<QString> decodeGbk(const QByteArray& bytes) {
    const std::optional<QByteArray> utf8 = convert("UTF-8", "GBK", bytes);
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(*utf8);
}

std::optional<QByteArray> encodeGbk(const QString& text) {
    return convert("GBK", "UTF-8", text.toUtf8());
}
