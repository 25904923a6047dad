#pragma once

#include <vector>

#include "contact/curve.h"
#include "geometry/element.h"

namespace kinemap {

// Contact curves of an element e1 of a rotating first part and an element e2 of a
// rotating second part: x turns e1 about the origin, y turns e2 about pivotOffset (the
// second pivot relative to the first); e2 is given relative to its own pivot. Angles of
// the emitted curves lie in [−π, π]. Curves are appended to out.
//
// The arc routines build the branch functions, their existence intervals and the end
// events (configurations at which an end of one element meets the other) and hand them
// to assembleContactCurves.
void rotRotArcArc(const Element& e1, const Element& e2, Point pivotOffset,
                  std::vector<ContactCurve>& out);
void rotRotArcSegment(const Element& e1, const Element& e2, Point pivotOffset,
                      std::vector<ContactCurve>& out);
void rotRotSegmentArc(const Element& e1, const Element& e2, Point pivotOffset,
                      std::vector<ContactCurve>& out);

// Two segments touch only while they lie on one line facing each other. The routine
// joins the configurations at which an end of one segment sits on the other by Line
// curves and keeps a Line only when, at its midpoint, the segments touch without
// overlapping and a small step to one side of it makes their materials overlap; that
// side is its blocked side. Parts on one pivot (pivotOffset exactly (0, 0)) keep their
// relative position along every line x − y = const, so a contact there fills the whole
// line, which is emitted in the pieces the seams ±π cut it into.
void rotRotSegmentSegment(const Element& e1, const Element& e2, Point pivotOffset,
                          std::vector<ContactCurve>& out);

}  // namespace kinemap
