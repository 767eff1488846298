#pragma once
// The impedance-fit window: a top-level window that deletes itself when
// closed. The main window only keeps guarded pointers to its instances.

#include <QWidget>

class eis_fit : public QWidget {
    Q_OBJECT

public:
    explicit eis_fit(QWidget* parent = nullptr);
    ~eis_fit() override;

public slots:
    // Takes the row of an EIS experiment in eis_records.
    void receiveExperiment(int row);

private:
    int fit_selected_row = -1;
};
