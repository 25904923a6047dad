#pragma once

// Internal to the contact subsystem: the closed-loop stage of assembleContactCurves.

#include <vector>

#include "contact/curve.h"
#include "geometry/element.h"

namespace kinemap {

// Where along a range its membership is tested, as fractions of the range from its
// start: whether the contact lies on an element is decided by the majority of three
// tests. An end event that is a tangency (the contact point touches an element end and
// turns back) is not an event, yet at that configuration the contact sits exactly on the
// end, where the test may go either way; designed mechanisms put such grazes at the
// middle of a range (at x = 0, or halfway between symmetric events), so one test there
// decides by rounding. No two grazes fall on two of these fractions but by design.
inline constexpr double rangeTestFractions[3] = {0.5, 0.3090169943749474, 0.8090169943749475};

// The end events of one element that lie on one existence interval, split by branch;
// each list is ordered along the interval (ascending x, starting just after lo for an
// interval that wraps) and holds no two equal points next to each other.
struct BranchEvents {
    std::vector<Point> onBranch[2];  // indexed by branch: 0 first, 1 second
};

// Emits the parts of the closed curve formed by branches[0] and branches[1] over the
// existence interval (lo, hi) (wrapping through ±π when lo > hi) where the contact
// point lies on both elements. secondEvents and firstEvents are the events of e2 and
// e1 on this interval; pivotOffset as for assembleContactCurves. Every piece runs with
// increasing x within [−π, π]; pieces on a wrapping interval are cut at the seam.
void assembleClosedLoop(const Element& e1, const Element& e2, const CurveFunction* branches,
                        double lo, double hi, const BranchEvents& secondEvents,
                        const BranchEvents& firstEvents, const Point* pivotOffset,
                        std::vector<ContactCurve>& out);

}  // namespace kinemap
