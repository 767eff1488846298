/*
 * Gives the relay its checkbox's object name and re-emits that box's stateChanged as
 * checkStateChanged.
 */
#include "widgets/check_state_relay.h"

check_state_relay::check_state_relay(const QString& box_name, QObject* parent) : QObject(parent)
{
    setObjectName(box_name);
}

void check_state_relay::follow(QCheckBox* box)
{
    // Each call adds a connection, so following one box twice emits twice per change.
    connect(box, &QCheckBox::stateChanged, this,
            [this](int state) { emit checkStateChanged(static_cast<Qt::CheckState>(state)); });
}
