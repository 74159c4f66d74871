#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Writes JSON as a stream: values go into a buffer that is handed to the output file whenever it grows
// past a few hundred kilobytes and at the end of each top-level value, so no tree of the document is
// ever built. Commas between members and elements are placed by the writer. Texts are written as
// UTF-8; a lone surrogate is kept as a \u escape. Numbers that JSON cannot hold (NaN, infinities) are
// written as null.
class JsonWriter {
public:
    explicit JsonWriter(std::FILE* out);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The name of the next member of the current object: plain ASCII, written as it is.
    void key(const char* name);

    void value(const QString& text);
    void value(const char* text);
    void value(bool flag);
    void value(long long number);
    void value(long number) { value(static_cast<long long>(number)); }
    void value(int number) { value(static_cast<long long>(number)); }
    void value(unsigned number) { value(static_cast<long long>(number)); }
    // Shortest text that reads back as the same double.
    void value(double number);
    // The double rounded to `decimals` places (exact decimal value, ties to even).
    void valueFixed(double number, int decimals);
    void null();
    // Pre-formatted JSON, written as it is (for numbers formatted once and used many times).
    void raw(const QByteArray& json);
    void raw(const char* json, std::size_t size);

    // Ends the current top-level value with a line break and hands everything to the output.
    void endLine();

    // False once a write to the output has failed.
    bool ok() const { return m_ok; }

    // The shortest round-trip text of a double, or "null".
    static QByteArray number(double value);

private:
    void separate();
    void flush();

    std::FILE* m_out;
    std::string m_buffer;
    // One entry per open object or array: whether it already holds a value.
    std::vector<unsigned char> m_hasValue;
    bool m_afterKey = false;
    bool m_ok = true;
};
