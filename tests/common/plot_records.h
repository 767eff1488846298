#pragma once
// Plot-settings records for the tests of the dialog and of its file.

#include <QFont>

#include "styling/plot_info.h"

namespace ondv_test {

// The dialog's defaults with every field changed, neighbouring fields to
// different values, so a field taken from the wrong widget or line shows.
// The three fonts are the legend's, the x title's and the y title's.
plot_info distinct_plot_record(const QFont& legend_font, const QFont& x_title_font, const QFont& y_title_font);

}  // namespace ondv_test
