#pragma once

// Direct placement of two parts at a configuration: the loops are moved to where the
// configuration puts them and tested element against element, without contact curves.
//
// Element pairs are tested exactly (elementsIntersect) only when their bounding boxes
// overlap. The boxes are found by a sweep over element boxes sorted by their left
// edge, so a test costs O((n + m) log(n + m)) plus the box-overlapping pairs instead of
// O(n·m). The boxes are padded (see elementBox) so that every element pair that
// elementsIntersect reports as meeting is among the box-overlapping ones: the fast
// tests give exactly the answers of loopsIntersect and loopsOverlapAt.

#include <cstdint>
#include <vector>

#include "cspace/pair.h"
#include "model/part.h"

namespace kinemap {

// An axis-aligned box of the plane. A box with xmin > xmax holds nothing.
struct ElementBox {
    double xmin = 1e300;
    double xmax = -1e300;
    double ymin = 1e300;
    double ymax = -1e300;
};

// The box of the points that elementsIntersect can report on the element, padded on
// every side by 1e-9 × (1 + the largest coordinate magnitude of the box + the radius):
// a segment's end points; an arc's points whose radial direction lies in its normal
// cone (its end points, the points at its end normals and the extreme points of the
// circle that the cone holds); the whole circle for a full circle; the vertex for a
// corner. The padding covers the rounding of computed intersection points, which lie
// within a few ulps of both carriers where they lie on both elements.
ElementBox elementBox(const Element& e);

// A loop placed at one configuration, prepared for repeated overlap tests.
struct PlacedLoop {
    // The placed elements, in loop order.
    Loop loop;
    // boxes[k] = elementBox(loop.elements[k]).
    std::vector<ElementBox> boxes;
    // Element indices by increasing boxes[k].xmin; of equal xmin the smaller index first.
    std::vector<std::int32_t> byLeft;
    // The union of all boxes; holds nothing for an empty loop.
    ElementBox bounds;
};

// Prepares an already placed loop: computes the element boxes, their order and their
// union. O(n log n).
PlacedLoop preparePlacedLoop(Loop placed);

// Whether an element of a shares a point with an element of b: the same answer as
// loopsIntersect(a.loop, b.loop), from the box-overlapping element pairs only.
bool placedLoopsIntersect(const PlacedLoop& a, const PlacedLoop& b);

// Whether two placed loops overlap, with the roles of loopsOverlapAt: their elements
// meet; or, when they do not, for two outer loops one loop's first start point lies
// inside the other; for an outer loop and a hole the outer loop's first start point is
// not inside the hole (the outer loop must lie in the hole). A hole with a hole is
// never asked for. An empty loop overlaps nothing. The same answer as loopsOverlapAt
// for loops placed as it places them.
bool placedLoopsOverlap(const PlacedLoop& a, bool aIsOuter, const PlacedLoop& b, bool bIsOuter);

// How the configuration places a loop of the pair's working-frame parts p (x axis) and
// q (y axis): rotation (c, s) about the origin, then translation by t. ofFirst selects
// p's placement (turned by x, or moved by (x, 0)) or q's (turned by y and moved to
// q.refPoint − p.refPoint, or moved by (y, 0) next to a rotating p, or by (0, y)).
struct LoopTransform {
    double c = 1.0;
    double s = 0.0;
    Point t;
};
LoopTransform workingTransform(const Part& p, const Part& q, bool ofFirst, Point configuration);

// A loop of the pair's working-frame parts p (x axis) and q (y axis) placed at the
// configuration exactly as loopsOverlapAt places it: ofFirst selects p's placement
// (turned by x about the origin, or moved by (x, 0)) or q's (turned by y and moved to
// q.refPoint − p.refPoint, or moved by (y, 0) next to a rotating p, or by (0, y)).
PlacedLoop placeWorkingLoop(const Part& p, const Part& q, const Loop& loop, bool ofFirst,
                            Point configuration);

// loopsOverlapAt by the box sweep: places both loops with placeWorkingLoop and tests
// them with placedLoopsOverlap. Gives the same answer as loopsOverlapAt.
bool workingLoopsOverlapAt(const Part& p, const Part& q, const Loop& loopA, bool aIsOuter,
                           const Loop& loopB, bool bIsOuter, Point configuration);

// One body of an original part placed in the plane.
struct PlacedBody {
    double depthLow = 0.0;
    double depthHigh = 0.0;
    // loops[0] the outer boundary, the others holes, as in Body.
    std::vector<PlacedLoop> loops;
};

// The two original parts of a pair (pair.first, pair.second, not the working-frame
// copies) placed in the plane at one configuration by their own frame rules: a rotating
// part turned by its parameter about its origin and moved to refPoint, a translating
// part moved to refPoint + parameter · direction.
struct PlacedPair {
    // How a part moves, for the speed of its points.
    struct Motion {
        bool rotating = false;
        // The pivot of a rotating part.
        Point pivot;
        // partSpeed of the part.
        double speed = 0.0;
    };
    // The bodies of first and of second, in their parts' order.
    std::vector<PlacedBody> first;
    std::vector<PlacedBody> second;
    // How first and second move.
    Motion firstMotion;
    Motion secondMotion;
};

// Places first at configuration.x and second at configuration.y.
PlacedPair placeParts(const Part& first, const Part& second, Point configuration);

// placeParts(*pair.first, *pair.second, configuration).
PlacedPair placePairParts(const Pair& pair, Point configuration);

// Whether the placed parts overlap: some body of first and some body of second whose
// depth intervals overlap strictly (touching intervals do not) have material in common.
// Two bodies' materials (inside the outer loop, outside the holes) meet when any loop of
// one meets any loop of the other (holes included), or, when no loops meet, a point of
// some loop of one lies inside the other's material. A configuration where the parts
// only touch may give either answer.
bool placedPartsOverlap(const PlacedPair& placed);

// placedPartsOverlap of the pair's original parts placed at the configuration.
bool partsOverlapAt(const Pair& pair, Point configuration);

// placedPartsOverlap of first at configuration.x and second at configuration.y.
bool partsOverlapAt(const Part& first, const Part& second, Point configuration);

// The clearance of the placed parts, capped at limit: the smallest distance between a
// boundary element of a body of first and one of a body of second, over the bodies whose
// depth intervals overlap, from the exact closest distances of segment and arc pairs (0
// for elements that meet). When the clearance exceeds limit, limit is returned; with an
// infinite limit every element pair is measured. No depth-overlapping bodies give limit.
// Meaningful for a placement that does not overlap: for an overlapping one it is the
// distance between the boundaries, not a measure of freedom.
double placedPartsClearance(const PlacedPair& placed, double limit);

// A lower bound of how far the configuration lies from every configuration where the
// parts touch or overlap, in configuration units and in the larger of the two coordinate
// changes, capped at limit: the smallest distance(e, f) / (v(e) + v(f)) over the boundary
// elements e of first and f of second in depth-overlapping bodies, with v the most a point
// of the element moves per unit parameter change (for a rotating part its farthest
// point's distance from the pivot, an arc's whole circle counted; partSpeed for a
// translating one). Sound because two elements can only meet once the parameters have
// moved by distance / (v(e) + v(f)); never below placedPartsClearance / pairSpeed. 0
// when elements meet; limit without depth-overlapping bodies. Meaningful for a
// placement that does not overlap.
double placedFreeDistance(const PlacedPair& placed, double limit);

// A lower bound of how deep the placed parts overlap: the largest d found such that a
// candidate point lies inside the material of a body of first and of a depth-overlapping
// body of second, at distance at least d from the boundaries of both (exact distances
// to every element of the two bodies). The candidates, per such body pair, are the
// points of an 8 × 8 grid over the common box of the two bodies, and for every sample of
// a boundary element of one body that lies inside the other's material, at spacing at
// most limit / 2 (16 to 256 samples per element), the point moved into the element's own
// body along its inward normal by half the sample's distance to the other body's
// boundary. The search stops as soon as a candidate reaches limit. 0 when no candidate
// lies in both materials (always for a placement that does not overlap). Never more than
// the true depth (up to rounding); thin overlaps may be found shallower than they are.
double placedPartsPenetration(const PlacedPair& placed, double limit);

// A lower bound of how far the configuration lies from every configuration where the
// parts are apart, in configuration units and in the larger of the two coordinate
// changes: the largest min(d1(p) / v1(p), d2(p) / v2(p)) over the candidate points p of
// placedPartsPenetration, where di(p) is p's distance from the boundary of part i's body
// and vi(p) the speed of p with part i (partSpeed for a translating part, |p − pivot| for
// a rotating one). Sound because a change δ of part i's parameter moves its material near
// p by at most δ · vi(p), so p stays in both materials while δ · vi(p) < di(p) for both.
// A point at a rotating part's pivot is not moved by it (its term is infinite). Boundary
// samples are spaced by limit · (the smaller partSpeed) / 2; the search stops once limit
// is reached. 0 when the parts do not overlap.
double placedBlockedDistance(const PlacedPair& placed, double limit);

// The most a point of the part moves per unit change of its parameter: maxReach (the
// largest distance of its geometry from its pivot) for a rotating part, the length of its
// direction (1 up to rounding) for a translating one.
double partSpeed(const Part& part);

// How far a point of the pair's parts moves relative to the other part, at most, per unit
// change of the configuration in either coordinate: partSpeed(first) + partSpeed(second).
// A clearance c therefore keeps every configuration within c / pairSpeed free.
double pairSpeed(const Pair& pair);

// How many configuration-space tolerances apart a placement must be from touching to
// count as clearly free or clearly blocked: with tolerance tol, a placedFreeDistance or
// placedBlockedDistance greater than nearContactFactor · tol. 4 leaves the polylines that
// stand for contact curves (within tol of them) at least 3 tol away.
inline constexpr double nearContactFactor = 4.0;

}  // namespace kinemap
