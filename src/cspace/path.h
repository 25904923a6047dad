#pragma once

#include <vector>

#include "cspace/pair.h"
#include "cspace/regions.h"

namespace kinemap {

// Plans a path from start to goal through the free region of the pair that contains
// start: the straight segment to goal, detoured along the region's boundary wherever it
// leaves the region, then shortened by straight cuts inside the region. Appends the
// shortened path (start first) to path whenever a free region contains start, also when
// the goal is not reached; appends nothing when none does. True when the path reaches
// goal.
bool planPath(const Pair& pair, Point start, Point goal, std::vector<Point>& path);

// The first region of the pair's free regions, in order, that contains p
// (regionContains); nullptr when the pair has no free space or no region contains p.
const Region* regionAtPoint(const Pair& pair, Point p);

// Appends to points the unshortened path from start towards goal in region: start; for
// every crossing where the segment start → goal leaves the region and the next one
// where it comes back, both crossing points with the ring's vertices between them on
// the side with fewer vertices; after an odd number of crossings the last one; and goal
// when the region contains it. True when goal was appended. Stops with false, right
// after the leaving point, when the segment comes back through a different ring than
// it left by (the boundary walk cannot join them).
bool rawPath(const Region& region, Point start, Point goal, std::vector<Point>& points);

// Appends to path a shortened copy of points: its first point, then repeatedly the
// farthest later point that a straight segment inside the region reaches from the last
// appended one (segmentInside with tolerance 1e-14), or the next point when none
// beyond it does, until the last point. Nothing for an empty points.
void shortenPath(const std::vector<Point>& points, const Region& region, std::vector<Point>& path);

}  // namespace kinemap
