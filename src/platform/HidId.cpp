/*
 * Turns HID_ID text into three numbers and back; parsing is strict and yields either all three
 * fields or nothing.
 */
#include "platform/HidId.h"

#include <QStringList>

namespace {

std::optional<std::uint32_t> parseHexField(const QString& field) {
    if (field.isEmpty() || field.size() > 8)
        return std::nullopt;
    for (const QChar c : field) {
        // toUInt skips surrounding blanks and would accept " 3", so every character is checked
        // first.
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return std::nullopt;
    }
    bool ok = false;
    const std::uint32_t value = field.toUInt(&ok, 16);
    return ok ? std::optional<std::uint32_t>(value) : std::nullopt;
}

} // namespace

std::optional<HidId> parseHidId(const QString& text) {
    // Empty parts are kept: "0003::0413" splits into three fields and fails on the empty middle
    // one.
    const QStringList fields = text.trimmed().split(QLatin1Char(':'));
    if (fields.size() != 3)
        return std::nullopt;
    const auto bus = parseHexField(fields[0]);
    const auto vendor = parseHexField(fields[1]);
    const auto product = parseHexField(fields[2]);
    if (!bus || !vendor || !product)
        return std::nullopt;
    return HidId{*bus, *vendor, *product};
}

// The widths are minimums filled up with zeros: vendor 0xfe6 becomes 00000FE6.
QString formatHidId(const HidId& id) {
    return QStringLiteral("%1:%2:%3")
        .arg(id.bus, 4, 16, QLatin1Char('0'))
        .arg(id.vendor, 8, 16, QLatin1Char('0'))
        .arg(id.product, 8, 16, QLatin1Char('0'))
        .toUpper();
}
