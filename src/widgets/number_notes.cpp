#include "widgets/number_notes.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QValidator>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The parts of the two kinds of number box the notes need: `read` takes
// either kind; 0 for a box of neither.
template <typename Read>
double read_number_box(const QAbstractSpinBox* box, Read read)
{
    if (const auto* d = qobject_cast<const QDoubleSpinBox*>(box))
        return read(*d);
    if (const auto* i = qobject_cast<const QSpinBox*>(box))
        return read(*i);
    return 0.0;
}

double value_of(const QAbstractSpinBox* box)
{
    return read_number_box(box, [](const auto& b) { return double(b.value()); });
}

double minimum_of(const QAbstractSpinBox* box)
{
    return read_number_box(box, [](const auto& b) { return double(b.minimum()); });
}

double maximum_of(const QAbstractSpinBox* box)
{
    return read_number_box(box, [](const auto& b) { return double(b.maximum()); });
}

int decimals_of(const QAbstractSpinBox* box)
{
    const auto* d = qobject_cast<const QDoubleSpinBox*>(box);
    return d ? d->decimals() : 0;
}

// A value as the box would show it.
QString shown(const QAbstractSpinBox* box, double v)
{
    if (const auto* d = qobject_cast<const QDoubleSpinBox*>(box))
        return d->textFromValue(v);
    return QString::number(qRound64(v));
}

// A value rounded as the box holds it.
double held(const QAbstractSpinBox* box, double v)
{
    const double scale = std::pow(10.0, decimals_of(box));
    return std::round(v * scale) / scale;
}

bool same_held(const QAbstractSpinBox* box, double a, double b)
{
    const double scale = std::pow(10.0, decimals_of(box));
    return std::llround(a * scale) == std::llround(b * scale);
}

void set_value(QAbstractSpinBox* box, double v)
{
    if (auto* d = qobject_cast<QDoubleSpinBox*>(box))
        d->setValue(v);
    else if (auto* i = qobject_cast<QSpinBox*>(box))
        i->setValue(int(qRound64(v)));
}

QLineEdit* edit_of(const QAbstractSpinBox* box) { return box->findChild<QLineEdit*>(); }

// The typed text without the box's prefix and suffix.
QString bare_text(const QAbstractSpinBox* box, QString text)
{
    QString prefix, suffix;
    if (const auto* d = qobject_cast<const QDoubleSpinBox*>(box)) {
        prefix = d->prefix();
        suffix = d->suffix();
    } else if (const auto* i = qobject_cast<const QSpinBox*>(box)) {
        prefix = i->prefix();
        suffix = i->suffix();
    }
    if (!prefix.isEmpty() && text.startsWith(prefix))
        text.remove(0, prefix.size());
    if (!suffix.isEmpty() && text.endsWith(suffix))
        text.chop(suffix.size());
    return text.trimmed();
}

// Lets a number the box would refuse key by key (out of its range, or with
// more decimals than it shows) stand in the field while it is typed; the
// commit then makes it a value the box holds. Anything that is no number
// on its way is still refused.
class typing_validator : public QValidator {
public:
    typing_validator(QAbstractSpinBox* box, const QValidator* original)
        : QValidator(box), box_(box), original_(original)
    {
    }

    State validate(QString& input, int& pos) const override
    {
        const State state = original_ ? original_->validate(input, pos) : box_->validate(input, pos);
        if (state != Invalid)
            return state;
        const QString decimal = box_->locale().decimalPoint();
        const QRegularExpression number(QStringLiteral("^[+-]?\\d*(%1\\d*)?$")
                                            .arg(QRegularExpression::escape(decimal)));
        const QString bare = bare_text(box_, input);
        if (bare.size() <= 24 && number.match(bare).hasMatch())
            return Intermediate;
        return Invalid;
    }

    void fixup(QString& input) const override
    {
        if (original_)
            original_->fixup(input);
    }

private:
    QAbstractSpinBox* box_;
    const QValidator* original_;
};

bool is_commit_key(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Events by which the user changes a box or a check box: each begins an
// action whose consequences are explained once it has been handled.
bool is_user_action(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::FocusOut:
        return true;
    default:
        return false;
    }
}

// Whether an event on a watched widget itself (not on a box's text) changes
// its value: a check box's click or key, a box's arrows, wheel or arrow keys.
bool changes_value(const QObject* target, const QEvent* event)
{
    const QEvent::Type type = event->type();
    if (qobject_cast<const QAbstractButton*>(target))
        return type == QEvent::MouseButtonRelease || type == QEvent::KeyRelease;
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::Wheel)
        return true;
    if (type != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
}

}  // namespace

number_notes::number_notes(QObject* parent, rule_reason reason) : QObject(parent), reason_(std::move(reason)) {}

void number_notes::watch(QAbstractSpinBox* box)
{
    if (!box || boxes_.contains(box))
        return;
    box_state state;
    state.own_minimum = minimum_of(box);
    state.own_maximum = maximum_of(box);
    state.own_tool_tip = box->toolTip();
    state.before = value_of(box);
    boxes_.insert(box, state);
    // The rules act on the value the user meant, not on each keystroke.
    box->setKeyboardTracking(false);
    if (QLineEdit* edit = edit_of(box)) {
        edit->setValidator(new typing_validator(box, edit->validator()));
        edit->installEventFilter(this);
    }
    box->installEventFilter(this);
    connect(box, &QObject::destroyed, this, [this, box] { boxes_.remove(box); });
}

void number_notes::watch_cause(QAbstractButton* button)
{
    if (button)
        button->installEventFilter(this);
}

QString number_notes::caption_of(const QAbstractSpinBox* box)
{
    QString caption;
    if (const QWidget* parent = box->parentWidget())
        if (auto* grid = qobject_cast<QGridLayout*>(parent->layout())) {
            const int index = grid->indexOf(box);
            int row = 0, column = 0, rows = 0, columns = 0;
            if (index >= 0) {
                grid->getItemPosition(index, &row, &column, &rows, &columns);
                for (int c = 0; c < column && caption.isEmpty(); ++c)
                    if (QLayoutItem* item = grid->itemAtPosition(row, c))
                        if (const auto* label = qobject_cast<const QLabel*>(item->widget()))
                            caption = QTextDocumentFragment::fromHtml(label->text()).toPlainText().simplified();
            }
        }
    if (caption.endsWith(QLatin1Char(':')))
        caption.chop(1);
    return caption.isEmpty() ? box->objectName() : caption;
}

bool number_notes::eventFilter(QObject* watched, QEvent* event)
{
    if (!is_user_action(event))
        return false;
    // Presses on a box's text reach its line edit; those on its arrows, its
    // wheel and its arrow keys reach the box and step its value.
    const bool on_text = qobject_cast<QLineEdit*>(watched) != nullptr;
    QObject* target = on_text ? watched->parent() : watched;
    begin_action();
    auto* box = qobject_cast<QAbstractSpinBox*>(target);
    if (box && boxes_.contains(box) && (is_commit_key(event) || event->type() == QEvent::FocusOut))
        commit_typed_text(box);
    else if (!on_text && changes_value(target, event) && !causes_.contains(target))
        causes_.append(target);
    return false;
}

void number_notes::begin_action()
{
    if (acting_)
        return;
    acting_ = true;
    causes_.clear();
    typed_ = {};
    for (auto it = boxes_.begin(); it != boxes_.end(); ++it)
        it->before = value_of(it.key());
    // Explained once the event and every rule it set off have been handled.
    QMetaObject::invokeMethod(this, &number_notes::explain, Qt::QueuedConnection);
}

void number_notes::commit_typed_text(QAbstractSpinBox* box)
{
    const QLineEdit* edit = edit_of(box);
    // Only what the user typed since the box last showed its value.
    if (!edit || !edit->isModified() || typed_.box == box)
        return;
    const QString text = bare_text(box, edit->text());
    bool ok = false;
    const double typed = box->locale().toDouble(text, &ok);
    if (!ok || !std::isfinite(typed))
        return;
    typed_ = {box, text, typed};
    QString whole = edit->text();
    int pos = 0;
    if (box->validate(whole, pos) == QValidator::Acceptable)
        return;  // the box takes it as it is
    // The nearest value the box holds: within its range, to its decimals.
    const double lowest = minimum_of(box), highest = maximum_of(box);
    set_value(box, std::clamp(held(box, std::clamp(typed, lowest, highest)), lowest, highest));
}

void number_notes::explain()
{
    acting_ = false;
    const typed_value typed = std::exchange(typed_, {});
    QStringList notes;
    for (auto it = boxes_.begin(); it != boxes_.end(); ++it) {
        QAbstractSpinBox* box = it.key();
        const double now = value_of(box);
        QString note;
        if (typed.box == box) {
            // Typed digits beyond the box's decimals count: 0.0556 is not 0.056.
            if (std::abs(now - typed.value) > 1e-9 * std::max(1.0, std::abs(typed.value)))
                note = QStringLiteral("%1: %2 is used instead of %3. %4")
                           .arg(caption_of(box), shown(box, now), typed.text, reason_for(box, typed.value));
            else
                box->setToolTip(it->own_tool_tip);  // the user's value stands: an earlier note no longer holds
        } else if (causes_.contains(box)) {
            box->setToolTip(it->own_tool_tip);
        } else if (!same_held(box, now, it->before)) {
            note = QStringLiteral("%1: now %2 (was %3). %4")
                       .arg(caption_of(box), shown(box, now), shown(box, it->before), reason_for(box, now));
        }
        if (!note.isEmpty()) {
            note = note.trimmed();
            show_note(box, note);
            notes.append(note);
        }
    }
    if (!notes.isEmpty())
        emit noted(notes.join(QLatin1Char(' ')));
}

QString number_notes::reason_for(const QAbstractSpinBox* box, double wanted) const
{
    const box_state& state = boxes_.value(const_cast<QAbstractSpinBox*>(box));
    const double now = value_of(box);
    const double lowest = minimum_of(box), highest = maximum_of(box);
    const bool below = wanted < lowest && same_held(box, now, lowest);
    const bool above = wanted > highest && same_held(box, now, highest);
    // Held at the box's own end: its range says it all.
    if ((below && same_held(box, lowest, state.own_minimum)) || (above && same_held(box, highest, state.own_maximum)))
        return QStringLiteral("The field takes %1 to %2.").arg(shown(box, state.own_minimum), shown(box, state.own_maximum));
    const QString rule = reason_ ? reason_(box) : QString();
    if (!rule.isEmpty())
        return rule;
    if (below)
        return QStringLiteral("The lowest value it takes now is %1.").arg(shown(box, lowest));
    if (above)
        return QStringLiteral("The highest value it takes now is %1.").arg(shown(box, highest));
    if (std::abs(wanted - held(box, wanted)) > 1e-9 * std::max(1.0, std::abs(wanted)))
        return decimals_of(box) > 0 ? QStringLiteral("The field keeps %1 decimals.").arg(decimals_of(box))
                                    : QStringLiteral("The field takes whole numbers.");
    return {};
}

void number_notes::show_note(QAbstractSpinBox* box, const QString& note)
{
    box->setToolTip(note);
    // Beside the box, not below it, where it would cover the next field
    // and take the click meant for it.
    if (box->isVisible())
        QToolTip::showText(box->mapToGlobal(QPoint(box->width() + 4, 0)), note, box);
}
