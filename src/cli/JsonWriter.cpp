#include "cli/JsonWriter.h"

#include <charconv>
#include <cmath>

namespace {

constexpr int kFlushSize = 256 * 1024;

void appendEscape(std::string& out, char16_t unit) {
    static const char hex[] = "0123456789abcdef";
    const char escape[6] = {
        '\\', 'u', hex[(unit >> 12) & 0xF], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF], hex[unit & 0xF]};
    out.append(escape, sizeof escape);
}

void appendString(std::string& out, const QString& text) {
    out += '"';
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const int size = static_cast<int>(text.size());
    for (int i = 0; i < size; ++i) {
        const char16_t u = units[i];
        if (u < 0x80) {
            switch (u) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20)
                    appendEscape(out, u);
                else
                    out += static_cast<char>(u);
            }
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u > 0xDFFF) {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0xDC00 && i + 1 < size && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            ++i;
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            appendEscape(out, u); // a surrogate without its partner has no UTF-8 form
        }
    }
    out += '"';
}

} // namespace

JsonWriter::JsonWriter(std::FILE* out) : m_out(out) {
    m_buffer.reserve(2 * kFlushSize);
}

QByteArray JsonWriter::number(double value) {
    if (!std::isfinite(value))
        return QByteArrayLiteral("null");
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, static_cast<int>(result.ptr - buffer));
}

void JsonWriter::separate() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_hasValue.empty()) {
        if (m_hasValue.back())
            m_buffer += ',';
        m_hasValue.back() = true;
    }
}

void JsonWriter::beginObject() {
    separate();
    m_buffer += '{';
    m_hasValue.push_back(false);
}

void JsonWriter::endObject() {
    m_buffer += '}';
    m_hasValue.pop_back();
    if (m_buffer.size() > std::size_t(kFlushSize))
        flush();
}

void JsonWriter::beginArray() {
    separate();
    m_buffer += '[';
    m_hasValue.push_back(false);
}

void JsonWriter::endArray() {
    m_buffer += ']';
    m_hasValue.pop_back();
    if (m_buffer.size() > std::size_t(kFlushSize))
        flush();
}

void JsonWriter::key(const char* name) {
    separate();
    // Member names are the program's own ASCII words: nothing to escape.
    m_buffer += '"';
    m_buffer += name;
    m_buffer += "\":";
    m_afterKey = true;
}

void JsonWriter::value(const QString& text) {
    separate();
    appendString(m_buffer, text);
}

void JsonWriter::value(const char* text) {
    value(QString::fromUtf8(text));
}

void JsonWriter::value(bool flag) {
    separate();
    m_buffer += flag ? "true" : "false";
}

void JsonWriter::value(long long number) {
    separate();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    m_buffer.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

void JsonWriter::value(double number) {
    separate();
    if (!std::isfinite(number)) {
        m_buffer += "null";
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    m_buffer.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

void JsonWriter::valueFixed(double number, int decimals) {
    separate();
    if (!std::isfinite(number)) {
        m_buffer += "null";
        return;
    }
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, decimals);
    m_buffer.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

void JsonWriter::null() {
    separate();
    m_buffer += "null";
}

void JsonWriter::raw(const QByteArray& json) {
    raw(json.constData(), static_cast<std::size_t>(json.size()));
}

void JsonWriter::raw(const char* json, std::size_t size) {
    separate();
    m_buffer.append(json, size);
}

void JsonWriter::endLine() {
    m_buffer += '\n';
    flush();
}

void JsonWriter::flush() {
    if (m_buffer.empty())
        return;
    if (m_ok && std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_out) != m_buffer.size())
        m_ok = false;
    m_buffer.clear(); // keeps the allocation for the next value
}
