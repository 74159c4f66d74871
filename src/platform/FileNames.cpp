#include "platform/FileNames.h"

#include <QStringDecoder>

namespace {

constexpr char16_t kEscapeBase = 0xDC00; // U+DC80..U+DCFF stand for the bytes 0x80..0xFF

// Length of the valid UTF-8 sequence at bytes[i], or 0 when it is not one (overlong forms,
// surrogates and values above U+10FFFF are not valid).
int validSequenceLength(const QByteArray& bytes, qsizetype i) {
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes.at(k)); };
    const unsigned char b0 = at(i);
    if (b0 < 0x80)
        return 1;
    int length = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    const unsigned char b1 = at(i + 1);
    if (b1 < lo || b1 > hi)
        return 0;
    for (int k = 2; k < length; ++k) {
        if ((at(i + k) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// True when the code unit at i stands for a raw byte: a low surrogate of that range on its own (the
// low half of a real surrogate pair can fall in the same range).
bool isEscapeAt(const QString& name, qsizetype i) {
    const char16_t c = name.at(i).unicode();
    return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF && !(i > 0 && name.at(i - 1).isHighSurrogate());
}

} // namespace

QString utf8KeepingBom(const char* data, qsizetype size) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(data, size));
}

bool isValidUtf8(const QByteArray& bytes) {
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = validSequenceLength(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

QString decodeFileName(const QByteArray& bytes) {
    if (isValidUtf8(bytes))
        return utf8KeepingBom(bytes.constData(), bytes.size());
    QString name;
    name.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const int length = validSequenceLength(bytes, i);
        if (length == 0) {
            name.append(QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes.at(i)))));
            ++i;
        } else {
            name.append(utf8KeepingBom(bytes.constData() + i, length));
            i += length;
        }
    }
    return name;
}

QByteArray encodeFileName(const QString& name) {
    bool escaped = false;
    for (qsizetype i = 0; i < name.size() && !escaped; ++i)
        escaped = isEscapeAt(name, i);
    if (!escaped)
        return name.toUtf8();
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype i = 0;
    while (i < name.size()) {
        if (isEscapeAt(name, i)) {
            bytes.append(static_cast<char>(name.at(i).unicode() - kEscapeBase));
            ++i;
            continue;
        }
        // A run of ordinary text up to the next escaped byte.
        qsizetype end = i + 1;
        while (end < name.size()) {
            if (isEscapeAt(name, end))
                break;
            ++end;
        }
        bytes.append(name.mid(i, end - i).toUtf8());
        i = end;
    }
    return bytes;
}
