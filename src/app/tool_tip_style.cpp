#include "app/tool_tip_style.h"

#include <QWidget>

namespace {

// Dark text on the pale yellow of a plain tip, with a thin frame. The
// "background" shorthand also clears a background image.
const QString tool_tip_rule = QStringLiteral(
    "QToolTip { color: black; background: rgb(255, 255, 220); border: 1px solid rgb(118, 118, 118); "
    "border-radius: 0px; padding: 1px; }");

// Whether a style sheet of the widget or of a parent in its window reaches
// what the widget shows.
bool under_a_sheet(const QWidget* w)
{
    for (; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (!w->styleSheet().isEmpty())
            return true;
    return false;
}

}  // namespace

QString with_plain_tool_tips(const QString& sheet)
{
    if (sheet.contains(tool_tip_rule))
        return sheet;
    if (sheet.trimmed().isEmpty())
        return tool_tip_rule;
    const bool has_selectors = sheet.contains(QLatin1Char('{'));
    return (has_selectors ? sheet : QStringLiteral("* { ") + sheet + QStringLiteral(" }")) + QLatin1Char('\n')
           + tool_tip_rule;
}

void keep_tool_tips_plain(QWidget* root)
{
    if (!root)
        return;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    // Only the widgets with a tip: a sheet set on a container would restyle
    // everything inside it.
    for (QWidget* w : widgets) {
        if (w->toolTip().isEmpty() || !under_a_sheet(w))
            continue;
        const QString sheet = with_plain_tool_tips(w->styleSheet());
        if (sheet != w->styleSheet())
            w->setStyleSheet(sheet);
    }
}
