#pragma once
// The plot settings dialog: edits one plot appearance record and hands it to
// the main window. A top-level window without parent that lives for the whole
// run; closing it only hides it.

#include <QWidget>

#include "styling/plot_info.h"

class plot_settings : public QWidget {
    Q_OBJECT

public:
    explicit plot_settings(QWidget* parent = nullptr);
    ~plot_settings() override;

signals:
    // Emitted when the user applies a setting.
    void plot_settings_signal(plot_info plot_data);

public slots:
    // Loads a record into the dialog.
    void plot_settings_slot(plot_info plot_data, bool state);

private:
    plot_info working_record{plot_info::dialog_defaults};
};
