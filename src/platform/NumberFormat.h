#pragma once

#include <QByteArray>
#include <QString>

// printf's "%<width>.<precision>f" as the C library prints it (exact decimal value, ties to even),
// without its locale: the decimal point is always '.'.
QString formatFixed(double value, int precision, int width = 0);

// The same digits appended to a byte string (no padding).
void appendFixed(QByteArray& out, double value, int precision);

#include <clocale>
#include <locale.h>

// While it lives, this thread's C library formats and reads numbers as the C locale does (the decimal
// mark '.', no grouping), whatever language the user runs in; for libraries that print numbers into
// files with printf. The thread's previous locale is restored at the end.
class CNumericLocale {
public:
    CNumericLocale();
    ~CNumericLocale();
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

    // Whether the C conventions are in force (false only when the system could not provide them).
    bool active() const { return m_previous != nullptr; }

private:
    locale_t m_c = nullptr;
    locale_t m_previous = nullptr;
};
