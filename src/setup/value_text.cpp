#include "setup/value_text.h"

#include <cmath>
#include <limits>

namespace value_text {

QString from_double(double v)
{
    // QString::number never uses the system locale.
    return QString::number(v, 'g', 6);
}

QString from_int(int v) { return QString::number(v); }

double to_double(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);  // C locale
    return ok && std::isfinite(v) ? v : 0.0;
}

int to_int(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

int to_truncated_int(const QString& text)
{
    const double v = std::trunc(to_double(text));
    // A cast of a double outside the int range is undefined; such values are
    // clamped by every box that takes them anyway.
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

}  // namespace value_text
