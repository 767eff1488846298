#pragma once

class QMainWindow;
class Ui_MainWindow;

// Builds the main window's form on `window`. The form's generated code runs
// to thousands of lines; it is compiled here once, in the library, and code
// that builds the form outside the window calls this instead of setupUi.
void build_main_form(Ui_MainWindow& form, QMainWindow* window);
