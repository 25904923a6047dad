#pragma once

#include "model/mechanism.h"
#include "simulation/trace.h"

namespace kinemap {

// Gives every pair its trace path: one vertex (first part's position, second part's
// position, 0) per trace record, cut into pieces wherever a rotating part jumps
// between +π and −π, so that no drawn line crosses the whole configuration plane.
void buildTracePaths(Mechanism& mechanism, const Trace& trace);

}  // namespace kinemap
