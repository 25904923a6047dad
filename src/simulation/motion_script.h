#pragma once

#include <array>
#include <vector>

#include "model/mechanism.h"
#include "model/reader.h"
#include "model/tokens.h"

namespace kinemap {

// One part driven at a constant rate during a script entry.
struct Drive {
    // The driven part: its number in the mechanism's parts.
    int part = 0;
    // Radians per time unit (rotating part) or length units per time unit
    // (translating part); the sign gives the sense.
    double rate = 0.0;
};

// A stretch of the script during which the listed parts move at constant rates.
struct ScriptEntry {
    // Time units; an entry of zero or negative duration is skipped.
    double duration = 0.0;
    // In file order; when a part is listed twice the later rate stands.
    std::vector<Drive> drives;
};

// The motion script, entries in file order.
struct MotionScript {
    std::vector<ScriptEntry> entries;
};

// The starting position of every part, in part order: radians (rotating) or distance
// along the direction from the projected reference point (translating).
using InitialPositions = std::array<double, maxParts>;

// The initial viewing box of the parts window, in the plane's units.
struct ViewBox {
    double xmin = 0.0;
    double xmax = 0.0;
    double ymin = 0.0;
    double ymax = 0.0;
};

// Reads sections 8 to 10 (motion script, initial positions, viewing section) from the
// reader's stream, positioned right after the last pair record. Anything after the
// viewing section's seventh real is not read.
ReadStatus readScriptAndView(TokenReader& reader, const Mechanism& mechanism,
                             MotionScript& script, InitialPositions& initial, ViewBox& view);

}  // namespace kinemap
