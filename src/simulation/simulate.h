#pragma once

#include "model/mechanism.h"
#include "simulation/motion_script.h"
#include "simulation/trace.h"

namespace kinemap {

// Moves the mechanism through its motion script from the initial positions, event by
// event, and fills the empty trace: a record at time 0, then one after every event and
// at the end of every entry. Driven parts move at their script rates; a part pushed
// through a contact gets the rate that keeps its pair's configuration on the boundary
// edge it slides along. Leaves every part's position and rate and every pair's
// simulation state as they are at the end.
void simulate(Mechanism& mechanism, const InitialPositions& initial, const MotionScript& script,
              Trace& trace);

}  // namespace kinemap
