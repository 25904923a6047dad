#pragma once

#include <cstdint>
#include <vector>

#include "contact/curve.h"
#include "geometry/element.h"
#include "model/mechanism.h"

namespace kinemap {

// Whether two elements can give a contact curve at all: not when either is a segment of
// zero length or has a normal without a direction (see hasDirection), nor when both are
// corners (arcs of radius 0).
bool canTouch(const Element& e1, const Element& e2);

// The contact curves of one element pair, by the two parts' motions and the element
// kinds. pivotOffset (second pivot − first pivot) is read only when both parts rotate.
void elementContactCurves(const Element& e1, const Element& e2, bool firstRotates,
                          bool secondRotates, Point pivotOffset, std::vector<ContactCurve>& out);

// The contact curves of every element of firstLoop (first part, outer loop of the
// iteration) with every element of secondLoop, appended to out in that order. Throws
// WorkLimitExceeded ("the loops have more than N contact curves") as soon as out holds
// more than curveLimit curves.
void loopContactCurves(const Loop& firstLoop, const Loop& secondLoop, bool firstRotates,
                       bool secondRotates, Point pivotOffset, std::vector<ContactCurve>& out,
                       std::size_t curveLimit = SIZE_MAX);

}  // namespace kinemap
