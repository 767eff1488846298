#include "app/mainwindow.h"

#include <QCloseEvent>

#include "app/working_state.h"
#include "ui_mainwindow.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    return QMainWindow::nativeEvent(eventType, message, result);
}

void MainWindow::handleWidgetClosed()
{
    setEnabled(true);
    freq_list_open = false;
}

void MainWindow::wizard_closed()
{
    setEnabled(true);
}

void MainWindow::add_size_grips() {}
