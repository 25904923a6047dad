#pragma once

#include <string>

#include "model/mechanism.h"
#include "simulation/motion_script.h"
#include "simulation/trace.h"

namespace kinemap {

// Everything the program owns for one run: the model with its analysed pairs, the
// script, the initial positions, the view box and the trace, all from one file.
struct Session {
    std::string fileName;
    Mechanism mechanism;
    MotionScript script;
    InitialPositions initial{};
    ViewBox view;
    Trace trace;
};

}  // namespace kinemap
