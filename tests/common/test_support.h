#pragma once
// Helpers shared by the test programs.

#include <QtTest>
#include <cmath>

#include "widgets/dialogs.h"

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

// A message box's answer: the button pressed.
inline dialogs::answer button_answer(QMessageBox::StandardButton button)
{
    dialogs::answer a;
    a.button = button;
    return a;
}

// A file or folder chooser's answer: the path, or a cancel when it is empty.
inline dialogs::answer path_answer(const QString& path)
{
    dialogs::answer a;
    if (!path.isEmpty())
        a.paths = QStringList{path};
    return a;
}

// A colour chooser's answer: the colour, or a cancel when it is invalid.
inline dialogs::answer colour_answer(const QColor& colour)
{
    dialogs::answer a;
    a.color = colour;
    return a;
}

// The widget of that name and type below `root`. A missing one ends the test
// program: a renamed widget would leave the test testing nothing.
template <class T>
T* child(const QObject* root, const char* name)
{
    T* found = root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    if (!found)
        qFatal("no widget %s", name);
    return found;
}

}  // namespace ondv_test
