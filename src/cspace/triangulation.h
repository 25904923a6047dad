#pragma once

#include <vector>

#include "cspace/regions.h"

namespace kinemap {

// Appends the triangles of a region to triangles, by a top-to-bottom sweep that cuts the
// region into y-monotone pieces and a stack scan of each piece.
//
// Precondition for a correct cover: ring 0 counter-clockwise, holes clockwise and
// inside it, no ring crossing or touching itself or another. Input cleaning: a ring of
// fewer than 3 points is ignored; within a ring a point whose squared distance to the
// previous kept point is at most 1e-12 is dropped, as are trailing copies of the ring's
// first point (a closing copy) and points with a non-finite coordinate; a ring left with
// fewer than 3 points after that is ignored too. A region whose ring 0 is ignored
// (empty: unbounded; or degenerate) has no finite cover and gives no triangles.
//
// Corners are emitted in the order the stack scan produces them, so a triangle may run
// either way round; nothing reorders them.
//
// Degenerate rings: a ring that passes twice through one point with the region on one
// side there (a hole attached to the outer boundary, holes joined at a corner: the
// forms walks around a face produce) is covered exactly. Lobes of the region meeting
// at a point, zero-width bridges, and distinct rings that touch, share edges or cross
// are not; they never make the operation fail or loop, and every triangle it then
// emits still has its corners among the input points.
void triangulateRegion(const Region& region, std::vector<Triangle>& triangles);

}  // namespace kinemap
