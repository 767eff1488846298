/*
 * Converts parameter-page widgets to and from file text. find_widget looks up a widget by object
 * name below a root. number_of and is_ticked read what the widget shows, and text_of formats that
 * through text_of_number according to the field's written form, optionally taking a replaced value
 * instead. apply parses text by the field's read_as form and hands the number or tick to the
 * setter that matches the widget's type.
 */
#include "setup/page_values.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include "setup/value_text.h"

namespace page_values {
namespace {

QWidget* find_widget(const QObject* root, const char* name)
{
    // A null root is treated like a missing widget and gives the same debug message.
    QWidget* w = root ? root->findChild<QWidget*>(QLatin1String(name)) : nullptr;
    if (!w)
        qDebug() << "page_values: no widget named" << name;
    return w;
}

}  // namespace

double number_of(const QWidget* w)
{
    if (auto* d = qobject_cast<const QDoubleSpinBox*>(w))
        return d->value();
    if (auto* s = qobject_cast<const QSpinBox*>(w))
        return s->value();
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentIndex();
    // Check boxes land here too; ticks are read through is_ticked instead.
    return 0.0;
}

bool is_ticked(const QWidget* w)
{
    auto* b = qobject_cast<const QAbstractButton*>(w);
    return b && b->isChecked();
}

namespace {

// A number (a value, an index, 1 or 0 for a tick) as the field writes it.
QString text_of_number(const field& f, double value)
{
    switch (f.out) {
    case written::integer:
    // The cast truncates toward zero, so 2.7 is written as "2".
    case written::index: return value_text::from_int(static_cast<int>(value));
    case written::check_digit: return value != 0.0 ? QStringLiteral("1") : QStringLiteral("0");
    case written::check_word: return value != 0.0 ? QStringLiteral("True") : QStringLiteral("False");
    case written::real:
    // item_text reaches this point only through a replaced value, so it is written as a number.
    case written::item_text: break;
    }
    return value_text::from_double(value);
}

}  // namespace

QString text_of(const QObject* root, const field& f)
{
    const QWidget* w = find_widget(root, f.widget);
    // A missing widget is written as "0" whatever the field's form, including tick and item-text
    // fields.
    if (!w)
        return QStringLiteral("0");
    if (f.out == written::item_text) {
        if (auto* c = qobject_cast<const QComboBox*>(w))
            return c->currentText();
        return {};
    }
    const bool tick = f.out == written::check_digit || f.out == written::check_word;
    return text_of_number(f, tick ? double(is_ticked(w)) : number_of(w));
}

QString text_of(const QObject* root, const field& f, std::span<const replaced_value> instead)
{
    // The first entry whose name matches wins. The widget lookup is skipped, so a replaced value
    // is written even when no such widget exists.
    for (const replaced_value& r : instead)
        if (qstrcmp(r.widget, f.widget) == 0)
            return text_of_number(f, r.value);
    return text_of(root, f);
}

void apply(QObject* root, const field& f, const QString& text)
{
    QWidget* w = find_widget(root, f.widget);
    if (!w)
        return;

    // Each read_as case sets only one of number and on, so a widget of the other kind gets 0 or
    // false; for example, a check_true field applied to a spin box sets it to 0.
    double number = 0.0;
    bool on = false;
    switch (f.in) {
    case read_as::real:
        number = value_text::to_double(text);
        break;
    case read_as::integer:
        number = value_text::to_int(text);
        break;
    case read_as::truncated:
        number = value_text::to_truncated_int(text);
        break;
    case read_as::check_nonzero:
        on = value_text::to_int(text) != 0;
        break;
    case read_as::check_true:
        on = text == QLatin1String("True");
        break;
    case read_as::distribution:
        // Any text other than "Logarithmic", including empty text, gives index 1.
        number = text == QLatin1String("Logarithmic") ? 0 : 1;
        break;
    }

    // The widget's type, not read_as, chooses the setter. A widget of none of these types is left
    // unchanged.
    if (auto* d = qobject_cast<QDoubleSpinBox*>(w))
        d->setValue(number);
    else if (auto* s = qobject_cast<QSpinBox*>(w))
        s->setValue(static_cast<int>(number));
    else if (auto* c = qobject_cast<QComboBox*>(w))
        // An index outside the item list is handed over as it is; the combo
        // box decides what it makes of it.
        c->setCurrentIndex(static_cast<int>(number));
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setChecked(on);
}

}  // namespace page_values
