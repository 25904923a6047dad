#pragma once

#include <vector>

#include "arrangement/planar_map.h"

namespace kinemap {

// The vertex assembly pass: walks the abscissae of all vertices left to right, splits
// edges that pass through a vertex (T-junctions), splits vertical edges where other
// edges cross or touch them, joins near-coincident origins of one geometric vertex by
// very short vertical edges, and writes arrangement.sorted (every non-zero-length
// half-edge, grouped by origin in rotation order) with each half-edge's index.
// Precondition: the sweep and the edge levels have run; edges is ordered by
// nondecreasing origin x. No point is snapped or merged by distance.
//
// Beyond the cuts across vertical edges made before vertices are shared, the cuts are
// made again after sharing (which moves origins and makes short vertical edges of its
// own), for every vertical edge and with the levels of all vertices lying on it, and
// the sharing rules run again for what they cut, until nothing more is cut.
void assembleVertices(Arrangement& arrangement);

// assembleVertices, telling whether no vertical edge is left at any of the abscissae in
// watched (ascending): false when one is.
bool assembleVerticesWatching(Arrangement& arrangement, const std::vector<double>& watched);

// Cuts the edge of h at p: a new pair a (h's origin → p, h's free side, level and index)
// and b (its twin, from p) is appended to edges, and h now starts at p. When p lies right
// of h's old origin, a takes h's place in sorted. Returns whichever of a and b runs
// left-to-right (upward for a vertical cut).
HalfEdge* splitEdge(Arrangement& arrangement, HalfEdge& h, Point p);

}  // namespace kinemap
