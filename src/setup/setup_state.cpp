#include "setup/setup_state.h"

#include <QDir>

bool freq_list_open = false;
QString protocols_dir = QDir::homePath();  // the home folder is the first start folder
double previous_cell_value = 0.0;

void reset_setup_state()
{
    freq_list_open = false;
    protocols_dir = QDir::homePath();
    previous_cell_value = 0.0;
}
