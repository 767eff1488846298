#include "fitting/eis_fit.h"

eis_fit::eis_fit(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

eis_fit::~eis_fit() = default;

void eis_fit::receiveExperiment(int row)
{
    fit_selected_row = row;
}
