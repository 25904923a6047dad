#pragma once

#include <string>

#include "model/mechanism.h"
#include "simulation/motion_script.h"
#include "simulation/trace.h"

namespace kinemap {

// Everything the program owns for one run: the model with its analysed pairs, the
// script, the initial positions, the view box and the trace, all from one file.
struct Session {
    // The file as the user named it, first on every message about it.
    std::string fileName;
    // The parts and the analysed pairs, with the diagnostics of reading and simulating.
    Mechanism mechanism;
    MotionScript script;
    // One position per part, in part order (radians or distance along the direction).
    InitialPositions initial{};
    // The parts window's first box, in the plane's units.
    ViewBox view;
    // What the simulation recorded; empty until it has run.
    Trace trace;
};

}  // namespace kinemap
