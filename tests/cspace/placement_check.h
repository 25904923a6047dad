#pragma once

// Placing the two parts of a pair in the plane at a configuration and testing whether
// they overlap, independently of the configuration-space machinery: the library's
// direct placement (cspace/placement.h), which places every element by the parts' own
// frame rules and tests the outlines element against element.

#include "../geometry/reference_geometry.h"
#include "cspace/pair.h"
#include "cspace/placement.h"
#include "model/part.h"

namespace kinemap::testing {

// Whether first at x and second at y overlap, over every two bodies whose depth
// intervals overlap.
inline bool partsOverlap(const Part& first, const Part& second, Point c) {
    return partsOverlapAt(first, second, c);
}

// The same for the pair's parts.
inline bool partsOverlap(const Pair& pair, Point c) {
    return partsOverlapAt(pair, c);
}

}  // namespace kinemap::testing
