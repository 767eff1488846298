#include "instrument/run_state.h"

#include <memory>

run_session session;

void reset_run_state()
{
    // A new session in the place of the old: its sweep position refers into
    // its own link, which no assignment could carry over.
    std::destroy_at(&session);
    std::construct_at(&session);
}
