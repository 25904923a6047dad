#pragma once

#include <set>
#include <vector>

#include "contact/curve.h"
#include "geometry/element.h"

namespace kinemap {

// Configurations ordered by x, then y.
struct ConfigurationLess {
    bool operator()(Point a, Point b) const { return a.x < b.x || (a.x == b.x && a.y < b.y); }
};

// Relative tolerance with which the equation of an end event counts a near tangency as
// its double root. At a tangency the contact point reaches the element's end only
// there: usually a graze (the contact point turns back, and the extra event only cuts a
// range in two that test alike), but where the branches meet at that abscissa it is
// where the contact leaves the element, and dropping it would leave a branch whose
// membership changes with no event to mark the change.
inline constexpr double endEventTangency = 1e-12;

// The end events of one element: configurations at which the contact point sits
// exactly at an end of that element, ordered by (x, y), without duplicates.
using EventSet = std::set<Point, ConfigurationLess>;

// The abscissa intervals (lo, hi), taken in pairs, over which the branches exist,
// from the candidate roots (sorted in place) and the first branch's validity between
// neighbouring roots. An interval with lo > hi wraps through ±π. Empty: the branches
// exist for every x.
std::vector<double> collectExistenceIntervals(double* roots, int count,
                                              const CurveFunction& firstBranch);

// Turns one or two branch functions, their existence intervals and the end events of
// both elements into oriented contact curves, appended to out: exactly the parts of the
// branches where the contact point lies on both elements, single-valued in x and
// running with increasing x (vertical lines upward). pivotOffset is the second pivot
// relative to the first for two rotating parts, and null for a rotating and a
// translating part. With existence intervals branchCount must be 2.
void assembleContactCurves(const Element& e1, const Element& e2, int branchCount,
                           const CurveFunction* branches,
                           const std::vector<double>& existenceIntervals,
                           const EventSet& secondElementEvents, const EventSet& firstElementEvents,
                           const Point* pivotOffset, std::vector<ContactCurve>& out);

// A stretch of a branch (periodic case) or of a closed loop of two branches, from start
// to end. Periodic case: both flags say whether the range lies on branch 0. Closed
// loop: startOnFirst (endOnFirst) says whether start (end) lies on the lower branch;
// the range runs left to right on the lower branch and right to left on the upper one.
struct ContactRange {
    Point start;               // first configuration, in the range's direction
    Point end;                 // last configuration
    bool startOnFirst = true;  // start on branch 0 (periodic) or on the lower branch
    bool endOnFirst = true;    // end on branch 0 (periodic) or on the lower branch
};

// Whether, with e1 turned by x about the origin and e2 placed by y (turned about
// *pivotOffset, or moved by (y, 0) when pivotOffset is null), the point where the two
// elements touch lies on e1 (which = 0) or on e2 (which = 1). The configuration is
// assumed to be on a contact curve of the two elements. Two segments give false.
// Degenerate cases: two arcs whose centres coincide touch everywhere when their signed
// radii cancel (true) and nowhere otherwise (false).
bool contactInside(const Element& e1, int which, double x, double y, const Point* pivotOffset,
                   const Element& e2);

// The configuration halfway between two branches at x: (x, (f0(x) + f1(x)) / 2) for a
// displacement y (CircleSweep branches), the middle of the shorter way round the circle
// for an angle y (so that branches at π and −π meet at ±π); the validity of the
// evaluations not looked at. Where the branches of a closed loop meet, this is their
// common point.
Point branchMidpoint(double x, const CurveFunction* branches);

}  // namespace kinemap
