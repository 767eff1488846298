#pragma once
// Numbers of the experiment files as text, written straight into a byte
// buffer. The characters are exactly those a QTextStream writes by default,
// which is how the files have always been written: C locale, six significant
// digits in the layout of the C format %g (0.5, 1000, 1e+06, 1.23457e-05),
// with two differences from %g that Qt has: a value exactly halfway between
// two six-digit texts rounds away from zero (100000.5 -> "100001", where %g
// gives "100000"), and zero is written without a sign ("0" for -0.0). Not a
// number is "nan" whatever its sign, infinities "inf" and "-inf".

#include <QByteArray>
#include <QList>

namespace number_text {

// The longest text write_double makes ("-1.23457e-308").
inline constexpr int max_double_length = 13;
// The longest text write_integer makes ("-9223372036854775808").
inline constexpr int max_integer_length = 20;

// Writes the text of `value` at `out`, which has room for
// max_double_length characters; returns the end of the text.
char* write_double(char* out, double value);

// Writes a decimal integer at `out` (room for max_integer_length); returns
// the end of the text.
char* write_integer(char* out, long long value);

// The text of one value, for tests and small uses.
QByteArray from_double(double value);

// Appends the rows "k,x,y\n" for k = 1 .. min(size of x, size of y).
void append_rows(QByteArray& out, const QList<double>& x, const QList<double>& y);

// Appends the rows "a,b,...\n" of equally long columns taken side by side, up
// to the length of the shortest column.
void append_columns(QByteArray& out, const QList<const QList<double>*>& columns);

}  // namespace number_text
