#pragma once
// Work a window can do once it is on the screen. Its first paint and the
// flush to the screen come first, then the work, in the same event loop
// turn: what the work costs no longer holds up the picture.

#include <QWidget>

#include <functional>

// Runs work once, after the first paint of window (any widget of it). A
// window that is never painted (never shown, or closed before) never runs
// it; work goes with the window.
void after_first_paint(QWidget* window, std::function<void()> work);
