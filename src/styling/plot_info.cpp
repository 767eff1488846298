#include "styling/plot_info.h"

void register_plot_info_type()
{
    qRegisterMetaType<plot_info>("plot_info");
}

void apply_font_style(QFont& font, int style_index)
{
    font.setItalic(style_index % 2 != 0);
    font.setWeight(style_index >= 2 ? QFont::Bold : QFont::Normal);
}

namespace {
// Registered as soon as the library is loaded, so even a connection made
// before the main window exists finds the type by name.
[[maybe_unused]] const int plot_info_registration = (register_plot_info_type(), 0);
}  // namespace
