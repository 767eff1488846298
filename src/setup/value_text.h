#pragma once
// Numbers as they are written to and read from the settings and protocol
// files. Always the C locale, whatever the user's system locale is, so a file
// written on one machine reads the same on every other.

#include <QString>

namespace value_text {

// Six significant digits, the shorter of fixed and exponent notation, no
// trailing zeros: 36000.99 -> "36001", 5000000 -> "5e+06", -0.6 -> "-0.6".
QString from_double(double v);
QString from_int(int v);

// A text that is not a finite number reads as 0.
double to_double(const QString& text);
// Base 10; a text that is not an integer, or lies outside 32 bits, reads as 0.
int to_int(const QString& text);
// The double conversion truncated toward zero ("2.7" -> 2), kept within 32 bits.
int to_truncated_int(const QString& text);

}  // namespace value_text
