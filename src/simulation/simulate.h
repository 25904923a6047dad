#pragma once

#include "model/mechanism.h"
#include "simulation/motion_script.h"
#include "simulation/trace.h"

namespace kinemap {

// Moves the mechanism through its motion script from the initial positions, event by
// event, and fills the empty trace: a record at time 0, then one after every event that
// changes a rate or wraps a part, and at the end of every entry. A rotating part of a
// pair starts at its initial angle turned into [−π, π]. Driven parts move at their
// script rates; a part pushed through a contact gets the rate that keeps its pair's
// configuration on the boundary edge it slides along. Outside its parameter box a
// pair's parts cannot touch: the box sides are no contacts, and a configuration passes
// through them both ways. A push that cannot go on jams: into a convex corner of a free
// region, into a part that cannot give way along its own motion (unless the pusher is
// a driven part, which is then stopped), or into a part whose rate is already decided.
// A jam ends the entry at the time reached, with no further record; later entries still
// run. Leaves every part's position and rate and every pair's simulation state as they
// are at the end.
void simulate(Mechanism& mechanism, const InitialPositions& initial, const MotionScript& script,
              Trace& trace);

}  // namespace kinemap
