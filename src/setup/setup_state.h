#pragma once
// The setup's working state: protocol files and the frequency-list editor.
// Like the rest of the working state it lives at file scope for the whole run
// and is initialised before the application object exists;
// reset_setup_state() puts it back (app/working_state.h gathers every
// folder's part).

#include <QString>

extern bool freq_list_open;             // a frequency-list editor is open
extern QString protocols_dir;           // start folder of the protocol-file dialogs

// The value of the frequency-list cell last opened for a hand edit; a
// rejected edit gets it back. One for the whole program: only one editor is
// ever open.
extern double previous_cell_value;

void reset_setup_state();
