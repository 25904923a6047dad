#pragma once

#include <vector>

#include "cspace/pair.h"
#include "geometry/element.h"
#include "model/part.h"

// The relative view of a pair: its first part at every configuration of a path, seen
// from its second part held still. Without the window system, so that the tests place
// exactly what the parts window draws.

namespace kinemap {

// a · b: the placement that applies b first, then a (a point p of b's frame goes to
// a(b(p))).
Placement composePlacements(const Placement& a, const Placement& b);

// The placement that undoes p: composePlacements(inversePlacement(p), p) is the identity
// up to rounding.
Placement inversePlacement(const Placement& p);

// Where the relative view draws the pair's parts along a path of configurations.
struct RelativePlacements {
    // The second part, held at P2(s), s the first path point's y (0 for an empty path),
    // where the mechanism has it at that configuration.
    Placement second;
    // One per path point p: the first part at P2(s) · P2(p.y)⁻¹ · P1(p.x), so that
    // the first part stands against the held second part exactly as it stands against
    // it at configuration p. Exactly P1(p.x) for a point whose y is s, as the first is.
    std::vector<Placement> first;
};

// The relative placements of the pair's parts (pair.first with P1 = placePart of it,
// pair.second with P2) along path, for every motion type of either part, any pivot and
// any slide direction.
RelativePlacements relativePlacements(const Pair& pair, const std::vector<Point>& path);

}  // namespace kinemap
