#pragma once

#include <vector>

#include "contact/curve.h"
#include "geometry/element.h"

namespace kinemap {

// Contact curves of an element e1 of a first part moved by (x, 0) and an element e2 of
// a second part moved by (0, y), both given in one frame. The touching points are fixed
// on each element, so every curve is a straight Line (arc against segment) or a Circle
// (arc against arc), emitted directly from its lexicographically smaller end to the
// larger one. Two segments give none (no routine is called for them). Curves are
// appended to out; nothing else is allocated.
void transTransArcSegment(const Element& e1, const Element& e2, std::vector<ContactCurve>& out);
void transTransSegmentArc(const Element& e1, const Element& e2, std::vector<ContactCurve>& out);
void transTransArcArc(const Element& e1, const Element& e2, std::vector<ContactCurve>& out);

// One counter-clockwise range of directions, from `from` to `to`, both included.
struct ConePiece {
    Point from;
    Point to;
};

// An arc's normal cone cut at the directions (1, 0) and (−1, 0): at most three pieces
// (a full circle gives exactly two), each within the closed upper or the closed lower
// half-plane of directions.
struct ConePieces {
    int count = 0;
    ConePiece pieces[3];
};

// Splits the normal cone of an arc (corners included) at the x axis. An arc whose two
// normals are equal (a full circle, or a corner with one normal) gives the two half
// turns ((1, 0), (−1, 0)) and ((−1, 0), (1, 0)). A direction that equals a bound of a
// piece does not split it. An arc with a normal that has no direction (see
// hasDirection) gives no piece; so would normals for which the split did not fit.
ConePieces splitConeAtAxis(const Element& arc);

// The directions d of e2's piece whose opposite −d lies in e1's piece, as a
// counter-clockwise range from `from` to `to`, or none (found false). Both pieces come
// from splitConeAtAxis; pieces in different half-planes have no common range. The range
// may be a single direction (from == to).
struct NormalRange {
    bool found = false;
    Point from;
    Point to;
};
NormalRange commonNormalRange(ConePiece first, ConePiece second);

}  // namespace kinemap
