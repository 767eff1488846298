#pragma once
// The technique class of a run (`run_kind`), of the last data frame received
// (`last_frame_kind`) and of the autosave written at a run's end. Each number
// is the start code of the technique that names the class; a switch-mode
// run counts as amperometry, and potentiometry is of the class that LIA's
// code names. The state variables stay plain ints.

#include "store/technique_codes.h"

namespace run_kinds {
enum kind : int {
    none = 0,                              // no run yet, or no data frame yet
    eis = technique_code::eis,
    cv = technique_code::cv,
    dpv = technique_code::dpv,
    ampero = technique_code::ampero,       // amperometry, and switch mode as a run
    potentio = technique_code::lia,        // potentiometry and LIA
    switch_mode = technique_code::switch_mode,  // autosave only: both halves of a switch-mode run
};
}  // namespace run_kinds
