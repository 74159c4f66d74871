#include "cli/JsonObject.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

void appendNumber(QByteArray& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

} // namespace

QByteArray jsonText(const QString& text) {
    // Qt writes a value only within an array or an object: the array's brackets are taken off.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray jsonNumber(double value) {
    QByteArray out;
    appendNumber(out, value);
    return out;
}

JsonObject::JsonObject(QByteArray& out) : m_out(out) {
    m_out += '{';
}

void JsonObject::name(const char* name) {
    // Member names are the program's own ASCII words: nothing to escape.
    if (!m_first)
        m_out += ',';
    m_first = false;
    m_out += '"';
    m_out += name;
    m_out += "\":";
}

JsonObject& JsonObject::text(const char* name, const QString& value) {
    this->name(name);
    // Printable ASCII without a quote or backslash is its own JSON string (a fingerprint, a time, most
    // names); every other text goes through Qt.
    const char16_t* units = reinterpret_cast<const char16_t*>(value.utf16());
    const auto plain = [](char16_t u) { return u >= 0x20 && u < 0x7F && u != '"' && u != '\\'; };
    if (std::all_of(units, units + value.size(), plain)) {
        m_out += '"';
        m_out += value.toLatin1();
        m_out += '"';
        return *this;
    }
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    m_out.append(array.constData() + 1, array.size() - 2);
    return *this;
}

JsonObject& JsonObject::integer(const char* name, long long value) {
    this->name(name);
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr - buffer);
    return *this;
}

JsonObject& JsonObject::number(const char* name, double value) {
    this->name(name);
    appendNumber(m_out, value);
    return *this;
}

JsonObject& JsonObject::fixed(const char* name, double value, int decimals) {
    this->name(name);
    if (!std::isfinite(value)) {
        m_out += "null";
        return *this;
    }
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    m_out.append(buffer, result.ptr - buffer);
    return *this;
}

JsonObject& JsonObject::flag(const char* name, bool value) {
    this->name(name);
    m_out += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::null(const char* name) {
    this->name(name);
    m_out += "null";
    return *this;
}

QByteArray& JsonObject::member(const char* name) {
    this->name(name);
    return m_out;
}
