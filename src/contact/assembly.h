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
// both elements into oriented contact curves, appended to out. pivotOffset is the
// second pivot relative to the first for two rotating parts, and null for a rotating
// and a translating part.
void assembleContactCurves(const Element& e1, const Element& e2, int branchCount,
                           const CurveFunction* branches,
                           const std::vector<double>& existenceIntervals,
                           const EventSet& secondElementEvents,
                           const EventSet& firstElementEvents, const Point* pivotOffset,
                           std::vector<ContactCurve>& out);

}  // namespace kinemap
