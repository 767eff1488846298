#pragma once
// Tool-tips are styled by the style sheets of the widget they are shown for
// and of its parents, and a sheet written without selectors applies to
// everything it styles, tool-tips included: an icon button's background image
// then fills its tip, and a button's white text makes its tip a blank box. A
// rule for QToolTip in the widget's own sheet wins over all of them, so every
// widget with a tip under a style sheet gets one that draws the tip with
// plain tool-tip colours.

#include <QString>

class QWidget;

// The sheet with the tool-tip rule added; a sheet of bare declarations is
// first put under the universal selector, as Qt reads it anyway. An empty
// sheet becomes the rule alone.
QString with_plain_tool_tips(const QString& sheet);

// Adds the rule to the own sheet of every widget of root's window (root
// included) that has a tool-tip and is styled by a sheet, its own or a
// parent's. A widget given its first tip later needs the call again.
void keep_tool_tips_plain(QWidget* root);
