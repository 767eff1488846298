#pragma once
// The technique class of a run (`run_kind`), of the last data frame received
// (`last_frame_kind`) and of the autosave written at a run's end. Each number
// is the command code of the technique that names the class; a switch-mode
// run counts as amperometry and potentiometry as LIA. The state variables
// stay plain ints.

namespace run_kinds {
enum kind : int {
    none = 0,         // no run yet, or no data frame yet
    eis = 10,
    cv = 20,
    dpv = 30,
    ampero = 40,      // amperometry, and switch mode as a run
    potentio = 50,    // potentiometry and LIA
    switch_mode = 70, // autosave only: both halves of a switch-mode run
};
}  // namespace run_kinds
