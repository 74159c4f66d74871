#pragma once

#include <QString>

// Reading numbers from edit fields and writing them back, as the pages' data exchange does it.

// The standard messages for a field that does not parse.
inline const char kEnterAnInteger[] = "Enter an integer.";
inline const char kEnterANumber[] = "Enter a number.";

// A decimal integer with an optional sign, blanks allowed before and after. A value beyond the int range
// is held at the range's end. False, leaving `value` alone, for anything else (also an empty field).
bool parseIntegerField(const QString& text, int& value);

// A decimal number (with optional exponent), blanks allowed before and after; it must be finite. False,
// leaving `value` alone, for anything else.
bool parseNumberField(const QString& text, double& value);

// A number with up to 15 significant digits and no needless zeros: 70 -> "70", 2.5 -> "2.5".
QString formatNumberField(double value);
