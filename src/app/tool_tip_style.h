#pragma once
// Tool-tips are styled by the style sheet of the widget they are shown for,
// and a sheet written without selectors applies to everything it styles,
// tool-tips included: an icon button's background image then fills its tip,
// and a button's white text makes its tip a blank box. A rule for QToolTip in
// the same sheet is more specific and wins, so every sheet of a window gets
// one that draws tips with plain tool-tip colours.

#include <QString>

class QWidget;

// The sheet with the tool-tip rule added; a sheet of bare declarations is
// first put under the universal selector, as Qt reads it anyway. An empty
// sheet stays empty (it does not style tips).
QString with_plain_tool_tips(const QString& sheet);

// Adds the rule to the sheet of root and of every widget below it that has
// one.
void keep_tool_tips_plain(QWidget* root);
