#pragma once
// Runs the Start button refuses, and why: parameters under which the run
// would measure nothing. The refusal is the text the user reads; empty when
// the run may start.

#include <QString>

#include "instrument/run_frames.h"

// A CV whose start potential and both vertices are one potential: the scan
// has no width, so there is nothing to sweep.
QString cv_refusal(const cv_start_values& v);
// A DPV from a potential to itself.
QString dpv_refusal(const dpv_start_values& v);
// A lock-in run shorter than one interval ends before its first point.
QString lia_refusal(const lia_start_values& v);
// The same for either half of a switch-mode run.
QString switch_refusal(const switch_start_values& v);
// The current-mode lock-in page has no run of its own.
QString lia_current_mode_refusal();
