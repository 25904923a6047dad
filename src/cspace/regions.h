#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "geometry/element.h"

namespace kinemap {

// A closed polyline of the configuration plane: the last point joins the first.
// Segment k runs from point k to point k + 1 (the last to point 0) and is named by the
// index of its start point. Rings sampled from face outlines end with a copy of their
// first point, so their closing segment has length 0.
using Ring = std::vector<Point>;

// Ring 0 is the outer boundary, the others are holes; the region lies on the left of
// every ring segment (outer counter-clockwise, holes clockwise). An empty ring 0 makes
// the region unbounded: its other rings are holes in the whole plane.
using Region = std::vector<Ring>;

// Regions that do not overlap.
struct RegionList {
    std::vector<Region> regions;
};

// A region list that may be absent; consumers treat an absent list like an empty one.
using OptionalRegionList = std::optional<RegionList>;

// One crossing of a ray with a region boundary.
struct RayHit {
    // The crossing is origin + t × direction.
    double t = 0.0;
    Point point;
    // The ray passes from the region's side of the segment to the outside.
    bool leaving = false;
    // Index of the crossed segment within its ring, and of the ring within the region.
    std::int32_t segment = 0;
    std::int32_t ring = 0;
};

struct Triangle {
    Point a;
    Point b;
    Point c;
};

}  // namespace kinemap
