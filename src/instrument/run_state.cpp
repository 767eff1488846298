#include "instrument/run_state.h"

run_session session;

void reset_run_state() { session = run_session{}; }
