/*
 * Prints doubles through std::to_chars, which ignores locales, and, for code that does use printf,
 * switches the calling thread's numeric locale for the lifetime of an object.
 */
#include "platform/NumberFormat.h"

#include <charconv>
#include <cmath>

void appendFixed(QByteArray& out, double value, int precision) {
    if (std::isnan(value)) {
        out.append("nan");
        return;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? "-inf" : "inf");
        return;
    }
    // The largest double has 309 digits before the point; with sign and point, up to 89 decimals
    // fit for any value.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    if (result.ec == std::errc())
        out.append(buffer, static_cast<int>(result.ptr - buffer));
    else
        out.append("nan");
}

QString formatFixed(double value, int precision, int width) {
    QByteArray digits;
    appendFixed(digits, value, precision);
    QString text = QString::fromLatin1(digits);
    if (text.size() < width)
        text.prepend(QString(width - text.size(), QLatin1Char(' ')));
    return text;
}

CNumericLocale::CNumericLocale() {
    // A copy of the thread's current locale with the C numeric conventions.
    locale_t current = uselocale(nullptr);
    locale_t base = current == LC_GLOBAL_LOCALE ? duplocale(LC_GLOBAL_LOCALE) : duplocale(current);
    if (base == nullptr)
        return;
    m_c = newlocale(LC_NUMERIC_MASK, "C", base);
    // newlocale takes over base when it succeeds, so base is freed here only on failure.
    if (m_c == nullptr) {
        freelocale(base);
        return;
    }
    m_previous = uselocale(m_c);
    if (m_previous == nullptr) {
        freelocale(m_c);
        m_c = nullptr;
    }
}

// Must run on the constructing thread, as uselocale acts per thread. The previous locale goes back
// first because a locale in use must not be freed.
CNumericLocale::~CNumericLocale() {
    if (m_previous != nullptr)
        uselocale(m_previous);
    if (m_c != nullptr)
        freelocale(m_c);
}
