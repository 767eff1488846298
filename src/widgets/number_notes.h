#pragma once
// Number boxes that say what became of the value the user typed or had.
//
// A Qt spin box drops every key that would make a number outside its range:
// "1.5" typed into a box that stops at 0.6 leaves whatever the other keys
// make ("." and "5": 0.5), and "99999999999" in a box up to 5000000 leaves
// 999999. With keyboard tracking each fragment is a value too, so the page's
// rules act on the "-0" of "-0.8" and move other boxes for it. A watched box
// instead keeps what is typed until it is committed (Enter, or leaving the
// field); then it takes the nearest value it can hold, the page's rules act
// once, and every box whose value is not what the user typed or had says
// why: in its tool-tip, shown at once beside it, and through `noted` (the
// window's results line).
//
// Only the user's own actions are explained: values that loaders (files,
// the wizard) set run the same rules without a word.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAbstractButton;
class QAbstractSpinBox;

class number_notes : public QObject {
    Q_OBJECT
public:
    // The page's reason why a box's value is held where it is (a rule that
    // bounds it by another box, or that sets it from others), or empty when
    // only the box's own range holds it.
    using rule_reason = std::function<QString(const QAbstractSpinBox* box)>;

    number_notes(QObject* parent, rule_reason reason);

    // A number box the user edits and the rules may move. Its range now is
    // taken as its own; narrower ranges later are the rules'.
    void watch(QAbstractSpinBox* box);
    // A box whose click runs a rule (a check box that ties two values).
    void watch_cause(QAbstractButton* button);

    // The caption a box stands beside in its page (the label in the same
    // row of its grid), without a closing colon; the object name if none.
    static QString caption_of(const QAbstractSpinBox* box);

signals:
    void noted(const QString& note);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct box_state {
        double own_minimum = 0.0;
        double own_maximum = 0.0;
        QString own_tool_tip;
        double before = 0.0;  // its value when the user's action began
    };
    // What the user committed in the box they typed into.
    struct typed_value {
        QPointer<QAbstractSpinBox> box;
        QString text;
        double value = 0.0;
    };

    void begin_action();
    void commit_typed_text(QAbstractSpinBox* box);
    void explain();
    QString reason_for(const QAbstractSpinBox* box, double wanted) const;
    void show_note(QAbstractSpinBox* box, const QString& note);

    rule_reason reason_;
    QHash<QAbstractSpinBox*, box_state> boxes_;
    bool acting_ = false;  // a user's action is being handled
    QList<QObject*> causes_;  // what the user changed directly in this action
    typed_value typed_;
};
