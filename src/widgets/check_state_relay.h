#pragma once
// Before Qt 6.7 QCheckBox has no checkStateChanged signal, yet the main
// window's demo-mode slot is named for it, so binding the form's slots by
// name would find nothing to connect and say so. This relay carries the
// box's object name and that signal, so binding by name connects the slot
// to it; the box's stateChanged drives it.

#include <QCheckBox>
#include <QObject>

class check_state_relay : public QObject {
    Q_OBJECT
public:
    // Takes the name of the box it will stand for; it must exist before the
    // form binds its slots, and follow the box once the form has built it.
    check_state_relay(const QString& box_name, QObject* parent);
    void follow(QCheckBox* box);

signals:
    void checkStateChanged(Qt::CheckState state);
};
