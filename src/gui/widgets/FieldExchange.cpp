/*
 * Converts between edit field text and numbers. Both parsers strip spaces and tabs, then write the
 * result only once the whole text has been accepted, so a failed parse keeps the caller's old
 * value. Integers are held at the int limits, while numbers that are not finite are refused.
 */
#include "gui/widgets/FieldExchange.h"

#include <QLocale>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

QString stripBlanks(const QString& text) {
    int begin = 0;
    int end = static_cast<int>(text.size());
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

bool parseIntegerField(const QString& text, int& value) {
    const QString digits = stripBlanks(text);
    int i = 0;
    bool negative = false;
    if (i < digits.size() && (digits.at(i) == QLatin1Char('+') || digits.at(i) == QLatin1Char('-'))) {
        negative = digits.at(i) == QLatin1Char('-');
        ++i;
    }
    // Catches an empty field and a lone sign.
    if (i == digits.size())
        return false;
    long long magnitude = 0;
    for (; i < digits.size(); ++i) {
        const QChar c = digits.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        // Capping at 2^40 keeps any count of digits from overflowing, yet stays beyond the int
        // range: 99999999999999 is capped here and ends as 2147483647. The loop still runs on, so
        // a letter further along fails the parse.
        magnitude = std::min<long long>(magnitude * 10 + (c.unicode() - '0'), 1LL << 40);
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    value = static_cast<int>(std::clamp<long long>(signedValue, INT_MIN, INT_MAX));
    return true;
}

bool parseNumberField(const QString& text, double& value) {
    const QString number = stripBlanks(text);
    if (number.isEmpty())
        return false;
    bool ok = false;
    QLocale c = QLocale::c();
    // Without this "1,234" would be read as 1234.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    const double parsed = c.toDouble(number, &ok);
    if (!ok || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

QString formatNumberField(double value) {
    return QString::number(value, 'g', 15);
}
