#pragma once

#include <QByteArray>
#include <QString>

// printf's "%<width>.<precision>f" as the C library prints it (exact decimal value, ties to even),
// without its locale: the decimal point is always '.'.
QString formatFixed(double value, int precision, int width = 0);

// The same digits appended to a byte string (no padding).
void appendFixed(QByteArray& out, double value, int precision);
