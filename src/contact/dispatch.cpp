#include "contact/dispatch.h"

#include <string>

#include "contact/rot_rot.h"
#include "contact/rot_trans.h"
#include "contact/trans_trans.h"
#include "geometry/work_limit.h"

namespace kinemap {

bool canTouch(const Element& e1, const Element& e2) {
    const bool pointSegment1 = !isArc(e1) && e1.start == e1.end;
    const bool pointSegment2 = !isArc(e2) && e2.start == e2.end;
    if (pointSegment1 || pointSegment2) return false;
    // An element with an undefined normal (an arc end on its centre) has no contact
    // direction there; the elements beside it bound the configurations it could touch.
    for (const Element* e : {&e1, &e2})
        if (!hasDirection(e->startNormal) || !hasDirection(e->endNormal)) return false;
    // Two corners meet only at isolated configurations, which the curves of the
    // elements beside them already bound.
    return !(isArc(e1) && isArc(e2) && e1.radius == 0.0 && e2.radius == 0.0);
}

void elementContactCurves(const Element& e1, const Element& e2, bool firstRotates,
                          bool secondRotates, Point pivotOffset, std::vector<ContactCurve>& out) {
    if (!canTouch(e1, e2)) return;
    const bool arc1 = isArc(e1);
    const bool arc2 = isArc(e2);
    if (!firstRotates) {
        // The caller puts a rotating part first, so the second part translates too.
        if (arc1 && arc2)
            transTransArcArc(e1, e2, out);
        else if (arc1)
            transTransArcSegment(e1, e2, out);
        else if (arc2)
            transTransSegmentArc(e1, e2, out);
        return;
    }
    if (secondRotates) {
        if (arc1 && arc2)
            rotRotArcArc(e1, e2, pivotOffset, out);
        else if (arc1)
            rotRotArcSegment(e1, e2, pivotOffset, out);
        else if (arc2)
            rotRotSegmentArc(e1, e2, pivotOffset, out);
        else
            rotRotSegmentSegment(e1, e2, pivotOffset, out);
        return;
    }
    if (arc1 && arc2)
        rotTransArcArc(e1, e2, out);
    else if (arc1)
        rotTransArcSegment(e1, e2, out);
    else if (arc2)
        rotTransSegmentArc(e1, e2, out);
    else
        rotTransSegmentSegment(e1, e2, out);
}

void loopContactCurves(const Loop& firstLoop, const Loop& secondLoop, bool firstRotates,
                       bool secondRotates, Point pivotOffset, std::vector<ContactCurve>& out,
                       std::size_t curveLimit) {
    for (const Element& e1 : firstLoop.elements) {
        for (const Element& e2 : secondLoop.elements) {
            elementContactCurves(e1, e2, firstRotates, secondRotates, pivotOffset, out);
            if (out.size() > curveLimit) {
                throw WorkLimitExceeded{"the loops have more than " + std::to_string(curveLimit) +
                                            " contact curves",
                                        false};
            }
        }
    }
}

}  // namespace kinemap
