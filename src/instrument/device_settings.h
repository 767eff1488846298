#pragma once
// The device window: the identity of the connected instrument and the start
// of a firmware upload. The main window opens a new one at every press of its
// device button and runs the upload itself when this window hands it a file.

#include <QFrame>
#include <QPointer>
#include <QStringList>
#include <cstdint>

#include "instrument/update_window.h"

class QCloseEvent;

namespace Ui {
class device_settings;
}

class device_settings : public QFrame {
    Q_OBJECT

public:
    explicit device_settings(QWidget* parent = nullptr);
    ~device_settings() override;

    // The progress window of this window's last confirmed upload, if any.
    update_window* progress() const { return progress_window; }

signals:
    void device_settings_closed();
    void update_file_path(QString path);
    void send_count2(uint64_t count);

public slots:
    void get_device_info(QStringList device_info);
    void get_count(uint64_t count);

private slots:
    void closeEvent(QCloseEvent* event) override;
    void on_update_button_clicked();

private:
    Ui::device_settings* ui;
    QPointer<update_window> progress_window;  // not owned
};
