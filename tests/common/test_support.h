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

#include "app/dialogs.h"

namespace ondv_test {

// Answers every modal dialog from a script and records what was asked; the
// real dialogs come back when it goes out of scope.
class dialog_script {
public:
    dialog_script()
    {
        dialogs::set_responder([this](const dialogs::request& r) {
            asked.append(r);
            return answers.isEmpty() ? dialogs::answer{} : answers.takeFirst();
        });
    }
    ~dialog_script() { dialogs::set_responder({}); }
    dialog_script(const dialog_script&) = delete;
    dialog_script& operator=(const dialog_script&) = delete;

    QList<dialogs::answer> answers;  // given in order; an empty answer once they run out
    QList<dialogs::request> asked;
};

}  // namespace ondv_test
