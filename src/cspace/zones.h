#pragma once

#include <memory>

#include "cspace/pair.h"
#include "model/part.h"

namespace kinemap {

// A copy of part whose loops are offset by the signed distance d (positive grows the
// material, negative shrinks it; see offsetLoop): same name, colour, motion, refPoint
// and direction, one body per body with the same depth interval. The copy's other
// fields (outlines, drawables, simulation state) start empty.
//
// Loops that vanish under the offset are left out: those whose elements all disappear
// (a circle shrunk past its radius) and those the offset turns inside out, seen by the
// orientation of their outline reversing (a polygon shrunk past its inner radius, a
// hole grown shut). A body whose outer loop vanishes has no material left and is left
// out with its holes; a vanished hole leaves its body without it. A copy can therefore
// have fewer bodies or loops than the part. An offset that makes only a piece of a loop
// cross itself (a narrow neck of a larger outline) is not detected and kept as it is.
std::unique_ptr<Part> offsetCopy(double d, const Part& part);

// Replaces the pair's contact zones for width w (a length in the parts' units): the
// configurations of the pair's box in which the two parts overlap once both are grown
// by w and do not once both are shrunk by w. Computed from the free spaces of the grown
// and the shrunk parts in the pair's working frame (two full free-space builds,
// restricted to the pair's box), so it takes about twice as long as the pair's own
// analysis. The shrunk parts' free space covers only their own, smaller parameter box;
// it is extended to the pair's box (outside their box the shrunk parts cannot meet),
// so that zones are not cut off where the grown parts overlap beyond it. Releases the previous
// zones, zone triangles and zone drawables first; then fills zones, zoneTriangles (region after
// region) and zoneDrawables (one per zone region, at z = 0).
//
// zones is absent when the shrunk parts have no free space or the grown ones give no
// blocked space (for instance no two bodies with overlapping depth intervals). A width
// that is not positive (or not a number) gives an empty, present list: no
// configuration is closer than a non-positive distance to touching while apart by it.
void computeContactZones(Pair& pair, double w);

}  // namespace kinemap
