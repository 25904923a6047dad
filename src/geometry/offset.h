#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "geometry/element.h"

namespace kinemap {

// Outline offset: every element of a closed loop moves along its outward normals by a
// signed distance (positive grows the material, negative shrinks it), neighbours are
// made to meet again, and the loop is tidied so that it satisfies the loop rules again:
// the exit point of every element equals the entry point of the next, bit for bit; the
// exit normal of every element equals the entry normal of the next, with a corner
// element wherever the normal turns; and no two consecutive elements continue each
// other.
//
// Loops are passed as their element sequences in loop order (the `elements` of a Loop),
// so that the kernel does not depend on the mechanism model. All functions are pure;
// the inputs passed by const reference are never changed.

// The offset loop of `loop` at signed distance x: offsetElement of every element, the
// neighbours joined by joinElements (last with first, then in loop order) and the result
// tidied by cleanLoop.
//
// An arc that the offset would shrink to radius 0 or less (a convex arc shrunk by at
// least its radius, or a concave one grown by at least its radius) disappears like an
// inverted corner, and its neighbours are joined at the intersection of their carriers
// nearest to where the arc's middle would have moved (centre + signed new radius times
// the middle normal), because the neighbours' ends may have passed each other and the
// midpoint of the gap does not tell the two intersections apart. A loop whose elements
// all disappear (a circle shrunk past its radius) gives an empty loop.
//
// The offset is local: distances large enough to make distant parts of the outline
// cross are not detected, and the result then crosses itself.
std::vector<Element> offsetLoop(double x, const std::vector<Element>& loop);

// The loop with a convex corner element at every junction where the outline turns left
// (material side) by a cross product of at least 1e-10 between the exit normal of one
// element and the entry normal of the next, and at every reversal (a zero-width spike).
// Such a vertex can touch another part at a single point, which only a corner's contact
// curves describe. Right turns (concave vertices) get nothing: another part reaches them
// only by touching their two elements. Junction points that differ by rounding (less
// than junctionSnapDistance apart) are made equal, the entry point of the next element
// winning. When corners is given it receives the positions in the result of the corners
// added, ascending: the corner at position k follows the loop's element k − c − 1 (c the
// corners before it) and precedes the one after that (element 0 after the last).
std::vector<Element> addConvexCorners(const std::vector<Element>& loop,
                                      std::vector<std::size_t>* corners = nullptr);

// The distance below which two junction points near q are one point written with
// rounding: 1e-9, relative to |q| where |q| > 1 (chains placed by turned copies rarely
// meet bit for bit, and the rounding grows with the coordinates).
double junctionSnapDistance(Point q);

// The first junction of a loop that does not close: the exit point of element `first`
// and the entry point of the next (`second`, 0 after the last) further apart than
// junctionSnapDistance. Such a loop has no inside.
struct LoopGap {
    bool found = false;
    std::size_t first = 0;
    std::size_t second = 0;
    // The exit point of first and the distance to the entry point of second.
    Point point;
    double distance = 0;
};
LoopGap findLoopGap(const std::vector<Element>& loop);

// The signed area a loop of segments and arcs encloses, each element travelled as its
// forward flag says: positive when the loop runs counter-clockwise, so that the material
// on the left of the travel (inside) is what its outward normals, on the right, leave
// behind. An arc contributes its chord's term and its circular segment, a full circle
// ±π·r²; corners contribute nothing. Independent of the order of the elements.
double loopArea(const std::vector<Element>& loop);

// Where a loop crosses itself: two of its elements meet at a point other than the
// junction of two neighbours. A loop that crosses itself bounds no material: the sides
// its elements give locally disagree with any rule that tells inside from outside.
struct LoopCrossing {
    bool found = false;
    // The check gave up before it was complete: more element pairs had overlapping boxes
    // than the limit allows (found is then false, and nothing is known).
    bool undecided = false;
    // Positions of the two elements in the loop, first < second.
    std::size_t first = 0;
    std::size_t second = 0;
    Point point;
};

// The default limit of box comparisons of findSelfCrossing: about a few seconds of work,
// and far above any real outline (a gear of 10 000 elements needs a few million).
inline constexpr std::size_t maxCrossingTests = 400'000'000;

// A self-crossing of a loop of segments and arcs (no corners): the first one met by a
// sweep over the elements' boxes by their left edges (the same one on every run).
// Neighbours meet at their junction; a meeting point within 1e-6 (relative to the
// coordinates) of it is that junction written with rounding (tangent neighbours meet
// that imprecisely), not a crossing. Exactly parallel segments on one line, and tangent
// elements, do not count: only points where both carriers really meet are found. The
// sweep compares the boxes of elements whose x ranges overlap, so many long elements
// side by side (spokes, a spiral) cost up to n squared: past maxTests comparisons the
// result is undecided.
LoopCrossing findSelfCrossing(const std::vector<Element>& loop,
                              std::size_t maxTests = maxCrossingTests);

// The element moved by x along its outward normals, end points start + x·startNormal and
// end + x·endNormal, normals and forward unchanged. An arc changes its radius by +x
// (forward) or −x (concave); nothing when that radius would be 0 or less. A corner
// becomes a rounded corner of radius |x| about its point when it opens (x ≥ 0 on a convex
// corner, x < 0 on a concave one) and gives nothing otherwise.
std::optional<Element> offsetElement(double x, const Element& e);

// Makes prev's exit point and next's entry point coincide: unchanged when they already
// do bit for bit, otherwise both become carrierIntersection(prev, next, their midpoint).
// The normals of an arc among the two are derived again from its new ends. prev and
// next may be the same element (a one-element loop).
void joinElements(Element& prev, Element& next);

// The intersection of the carriers of prev and next (a segment's line, an arc's full
// circle) nearest to `near` (squared distance; the earlier candidate on a tie); `near`
// itself when the carriers do not meet (parallel lines, a tangent or missing line,
// separate, nested or concentric circles).
Point carrierIntersection(const Element& prev, const Element& next, Point near);

// When a continues b (same kind and forward, and for arcs the same centre and radius,
// compared exactly) and touches it end to start with the same normal there, b is extended
// over a and the result is true; otherwise b is unchanged and the result is false. a
// after b (a.start == b.end) is tried before a before b (a.end == b.start).
bool mergeContinuation(const Element& a, Element& b);

// Settles the junction from prev to next: prev's exit point becomes next's entry point
// (exact copy); when the normals there turn (|exitNormal(prev) × entryNormal(next)| ≥
// 1e-10) a corner spanning the turn is appended to out, convex (forward) for a left turn
// and concave for a right turn; a smaller turn is removed by copying one normal onto the
// other (prev's exit normal when prev is an arc, next's entry normal when prev is a
// segment). A reversal (normals opposite, cross product below the threshold) is a turn of
// a half circle and gets a convex corner, the tip of a zero-width spike. prev may be an
// element of out: it is changed before anything is appended.
void closeJunction(Element& prev, Element& next, std::vector<Element>& out);

// The loop of `elements` tidied: consecutive continuations merged, the junctions settled
// by closeJunction (with corners where the normal turns), and the loop closed from its
// last element back to its first. A loop that merges into its first element (one
// element, or a circle split into arcs) becomes that element closed on itself; for an
// arc that is a full circle. An empty loop stays empty.
std::vector<Element> cleanLoop(std::vector<Element> elements);

}  // namespace kinemap
