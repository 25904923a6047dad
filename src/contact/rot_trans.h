#pragma once

#include <vector>

#include "contact/curve.h"
#include "geometry/element.h"

namespace kinemap {

// Contact curves of an element e1 of a rotating first part and an element e2 of a
// translating second part, both given in the first part's pivot frame: x turns e1
// about the origin, y moves e2 by (y, 0). Curves are appended to out.
void rotTransArcArc(const Element& e1, const Element& e2, std::vector<ContactCurve>& out);
void rotTransArcSegment(const Element& e1, const Element& e2, std::vector<ContactCurve>& out);
void rotTransSegmentArc(const Element& e1, const Element& e2, std::vector<ContactCurve>& out);
void rotTransSegmentSegment(const Element& e1, const Element& e2, std::vector<ContactCurve>& out);

}  // namespace kinemap
