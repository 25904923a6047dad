#pragma once

#include <array>
#include <vector>

#include "model/mechanism.h"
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

// Most entries of a motion script.
inline constexpr int maxScriptEntries = 100'000;
// Most drives of one script entry, and of the whole script.
inline constexpr int maxEntryDrives = 1'000;
inline constexpr long long maxScriptDrives = 1'000'000;
// Largest magnitude of a duration, a rate, a translating part's initial position and a
// coordinate of the view box: products of a rate and a time, and their sums over a whole
// script, stay far from overflow.
inline constexpr double maxScriptMagnitude = 1e12;
// Largest magnitude of a rotating part's initial angle, in radians: at 1e6 a double still
// resolves 1.2e-10 rad.
inline constexpr double maxStartAngle = 1e6;

// Reads sections 8 to 10 (motion script, initial positions, viewing section) from the
// reader's stream, positioned right after the last pair record. Anything after the
// viewing section's seventh real is not read. A negative entry or drive count means
// none. Refused with the located one-line message: counts above the bounds above,
// durations, rates, initial positions and view coordinates beyond their magnitudes, and
// a view box that is empty or inverted (xmin not below xmax, or ymin not below ymax).
ReadStatus readScriptAndView(TokenReader& reader, const Mechanism& mechanism, MotionScript& script,
                             InitialPositions& initial, ViewBox& view);

}  // namespace kinemap
