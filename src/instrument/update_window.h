#pragma once
// The progress window of a firmware upload: a bar of the answered chunks in
// percent, the completion notice, and a Cancel button.

#include <QDialog>
#include <cstdint>

namespace Ui {
class update_window;
}

// The bar's percentage for a count of answered chunks, computed in single
// precision and kept to its low 8 bits as the bar has always shown it.
int firmware_percent(std::uint64_t count);

// Set when the user confirms Cancel in a progress window; the upload checks
// it between chunks and stops there. The upload clears it when it starts.
bool firmware_cancel_requested();
void clear_firmware_cancel_request();

class update_window : public QDialog {
    Q_OBJECT

public:
    explicit update_window(QWidget* parent = nullptr);
    ~update_window() override;

public slots:
    void get_bar_val(uint64_t count);

private slots:
    void on_pushButton_clicked();

private:
    Ui::update_window* ui;
};
