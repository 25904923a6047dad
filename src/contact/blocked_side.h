#pragma once

#include "geometry/element.h"

namespace kinemap {

// The blocked side of a straight (Line) contact curve of two segments, from start to
// end: whether the configurations just left of the direction of travel make the
// segments' materials overlap. e1 belongs to the first part (turned by x about the
// origin), e2 to the second (turned by y about *pivotOffset, or moved by (y, 0) when
// pivotOffset is null). The decision is taken at the middle of the curve, where the
// two placed segments lie on one line with opposite normals: the gap between them
// (e2's material points against e1's outward normal) is linear along their common
// stretch to first order in the configuration step, and the side on which the gap at
// the middle of the stretch shrinks is the blocked one. When the segments do not share
// a stretch there (a curve of rounding length), the middle of the gap between their
// nearest ends stands in for it. Degenerate: a zero-length e1 or curve gives false.
bool segmentLineBlockedLeft(const Element& e1, const Element& e2, Point start, Point end,
                            const Point* pivotOffset);

}  // namespace kinemap
