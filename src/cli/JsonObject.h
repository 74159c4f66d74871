#pragma once

#include <QByteArray>
#include <QString>

// One JSON object of olvix-cli's output, appended to a text, its members in the order they are added:
// readers rely on that order ("sha256" first in each dump object, "file" then "sha256" in analyze
// --json), and Qt's JSON objects keep their members in the order of their names, so the members are
// joined here.
//
// Texts are written by Qt's JSON writer (QJsonDocument, the library the audit trail reads and writes
// with): UTF-8 with its escapes, and a lone surrogate (from the texts of a damaged logger's memory) kept
// as a \u escape, so no text of the logger is lost. The JSON libraries that keep members in order
// (nlohmann-json, RapidJSON) hold texts as UTF-8 and cannot write a lone surrogate. Numbers are
// std::to_chars's shortest text that reads back as the same double, or a fixed number of decimals; NaN
// and infinities are null.
class JsonObject {
public:
    // Starts the object at the end of `out`.
    explicit JsonObject(QByteArray& out);

    JsonObject& text(const char* name, const QString& value);
    JsonObject& integer(const char* name, long long value);
    JsonObject& number(const char* name, double value);
    // The double rounded to `decimals` places (exact decimal value, ties to even).
    JsonObject& fixed(const char* name, double value, int decimals);
    JsonObject& flag(const char* name, bool value);
    JsonObject& null(const char* name);

    // Starts a member whose value the caller appends to the text next: an object or an array.
    QByteArray& member(const char* name);

    // Ends the object.
    void finish() { m_out += '}'; }

private:
    void name(const char* name);

    QByteArray& m_out;
    bool m_first = true;
};

// A text as a JSON string, written by Qt's JSON writer.
QByteArray jsonText(const QString& text);
// The shortest round-trip text of a double, or "null".
QByteArray jsonNumber(double value);
