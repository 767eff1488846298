#pragma once
// The instrument's session (instrument/run_session.h) for the whole program:
// the port, the link and the run in progress. Like the rest of the working
// state it lives at file scope and is initialised before the application
// object exists; reset_run_state() puts it back (app/working_state.h
// gathers every folder's part).

#include "instrument/run_session.h"

inline constexpr int run_timer_ms = 1000;   // the run timer counts whole seconds
inline constexpr int redraw_timer_ms = 100; // the plots follow a run ten times a second
inline constexpr int timer_made_ms = 50;    // both timers' period until a run starts them

extern run_session session;

void reset_run_state();
