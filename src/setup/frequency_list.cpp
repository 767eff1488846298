#include "setup/frequency_list.h"

#include <QCloseEvent>

frequency_list::frequency_list(QWidget* parent) : QWidget(parent) {}

frequency_list::~frequency_list() = default;

void frequency_list::closeEvent(QCloseEvent* event)
{
    emit widgetClosed();
    event->accept();
}
