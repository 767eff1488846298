#pragma once
// The EIS frequency-list editor: a top-level tool window. Its only link to the
// main window is widgetClosed(), which re-enables the main window.

#include <QWidget>

class QCloseEvent;

class frequency_list : public QWidget {
    Q_OBJECT

public:
    explicit frequency_list(QWidget* parent = nullptr);
    ~frequency_list() override;

signals:
    void widgetClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
};
