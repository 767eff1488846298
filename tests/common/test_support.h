#pragma once
// Helpers shared by the test programs.

#include <QtTest>
#include <cmath>

namespace ondv_test {

// Relative comparison of doubles for values the program computes in floating
// point (rel is relative to the larger magnitude; exact zeros compare by abs).
inline bool fuzzy_equal(double a, double b, double rel = 1e-9, double abs_tol = 1e-12)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    const double diff = std::fabs(a - b);
    return diff <= abs_tol || diff <= rel * std::max(std::fabs(a), std::fabs(b));
}

}  // namespace ondv_test

#define ONDV_COMPARE_FUZZY(actual, expected, rel)                                          \
    do {                                                                                   \
        const double ondv_a = (actual), ondv_e = (expected);                               \
        if (!ondv_test::fuzzy_equal(ondv_a, ondv_e, (rel)))                                \
            QFAIL(qPrintable(QString("%1 = %2, expected %3")                               \
                                 .arg(#actual).arg(ondv_a, 0, 'g', 17).arg(ondv_e, 0, 'g', 17))); \
    } while (0)
