#include "styling/plot_settings.h"

plot_settings::plot_settings(QWidget* parent) : QWidget(parent)
{
    register_plot_info_type();
}

plot_settings::~plot_settings() = default;

void plot_settings::plot_settings_slot(plot_info plot_data, bool state)
{
    Q_UNUSED(state);
    working_record = plot_data;
}
