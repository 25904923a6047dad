#pragma once

#include <cstdint>
#include <vector>

#include "contact/curve.h"
#include "geometry/element.h"
#include "model/part.h"

namespace kinemap {

// Whether two elements can give a contact curve at all: not when either is a segment of
// zero length or has a normal without a direction (see hasDirection), nor when both are
// corners (arcs of radius 0).
bool canTouch(const Element& e1, const Element& e2);

// The range of distances from a point to the points of an element, as computed (each
// end may be off by a few units in the last place; callers widen it).
struct DistanceRange {
    double min = 0;
    double max = 0;
};
DistanceRange distanceRange(const Element& e, Point from);

// A cheap test that never refuses an element pair with a contact curve: false only when
// the elements cannot touch at any configuration of the parts' motions. Of two rotating
// parts, the elements' reach annuli about their pivots must meet (each element is given
// about its own pivot at the origin; the second pivot stands at pivotOffset); of a rotating and a
// translating part (moving along +x), the strip the second element sweeps must reach the first
// element's reach circle. Two translating parts moving along +x and +y bring any two elements
// together, so that case is always true. The test is widened by 1e-9 of the elements' scale.
bool elementsMayTouch(const Element& e1, const Element& e2, bool firstRotates, bool secondRotates,
                      Point pivotOffset);

// The contact curves of one element pair, by the two parts' motions and the element
// kinds. pivotOffset (second pivot − first pivot) is read only when both parts rotate.
void elementContactCurves(const Element& e1, const Element& e2, bool firstRotates,
                          bool secondRotates, Point pivotOffset, std::vector<ContactCurve>& out);

// What loopContactCurves looked at, for measurement and tests.
struct LoopCurveCounts {
    std::size_t elementPairs = 0;  // element pairs of the two loops
    std::size_t refused = 0;       // of them, refused by elementsMayTouch
};

// The contact curves of every element of firstLoop (first part, outer loop of the
// iteration) with every element of secondLoop, appended to out in that order; pairs
// that elementsMayTouch refuses are skipped. The rows of firstLoop are computed on the
// cores TBB allows and concatenated in the serial order, so the result does not depend
// on the thread count. Throws WorkLimitExceeded ("the loops have more than N contact
// curves") when out would hold more than curveLimit curves; the work stops soon after
// the count is passed. counts, when not null, is added to.
void loopContactCurves(const Loop& firstLoop, const Loop& secondLoop, bool firstRotates,
                       bool secondRotates, Point pivotOffset, std::vector<ContactCurve>& out,
                       std::size_t curveLimit = SIZE_MAX, LoopCurveCounts* counts = nullptr);

}  // namespace kinemap
