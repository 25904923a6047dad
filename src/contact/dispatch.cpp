#include "contact/dispatch.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>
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

DistanceRange distanceRange(const Element& e, Point from) {
    const double toStart = vectorLength(e.start - from);
    const double toEnd = vectorLength(e.end - from);
    DistanceRange range{std::min(toStart, toEnd), std::max(toStart, toEnd)};
    if (!isArc(e)) {
        // The nearest point of a segment is the foot of the perpendicular when it falls
        // inside the segment.
        const Point along = e.end - e.start;
        const double lengthSquared = dot(along, along);
        if (lengthSquared > 0) {
            const double t = dot(from - e.start, along) / lengthSquared;
            if (t > 0 && t < 1)
                range.min = std::min(range.min, vectorLength(e.start + t * along - from));
        }
        return range;
    }
    if (e.radius == 0) return range;
    const Point away = e.center - from;
    const double d = vectorLength(away);
    if (d == 0) return {e.radius, e.radius};
    // The circle's nearest point lies towards from, its farthest away from it; each
    // counts where the arc covers it.
    if (directionOnArc(e, -away)) range.min = std::fabs(d - e.radius);
    if (directionOnArc(e, away)) range.max = d + e.radius;
    return range;
}

namespace {

// The range of an element's y coordinates.
DistanceRange yRange(const Element& e) {
    DistanceRange range{std::min(e.start.y, e.end.y), std::max(e.start.y, e.end.y)};
    if (isArc(e) && e.radius > 0) {
        if (directionOnArc(e, {0, -1})) range.min = e.center.y - e.radius;
        if (directionOnArc(e, {0, 1})) range.max = e.center.y + e.radius;
    }
    return range;
}

// The widening of the prefilter, relative to the elements' scale: ten times the 1e-9 of
// the scale within which the contact routines accept a touch.
constexpr double mayTouchSlack = 1e-8;

// The motions of a pair's two parts, first then second: rotating or translating.
enum class PairKind { RotRot, RotTrans, TransRot, TransTrans };

PairKind pairKind(bool firstRotates, bool secondRotates) {
    if (firstRotates) return secondRotates ? PairKind::RotRot : PairKind::RotTrans;
    return secondRotates ? PairKind::TransRot : PairKind::TransTrans;
}

}  // namespace

bool elementsMayTouch(const Element& e1, const Element& e2, bool firstRotates, bool secondRotates,
                      Point pivotOffset) {
    switch (pairKind(firstRotates, secondRotates)) {
        case PairKind::RotRot: {
            // The second element is given about its own pivot, which stands at pivotOffset.
            // Reach annuli [r1.min, r1.max] about the origin and [r2.min, r2.max] about the
            // second pivot, d apart, meet when some r1, r2 satisfy |r1 − r2| ≤ d ≤ r1 + r2.
            const DistanceRange r1 = distanceRange(e1, {0, 0});
            const DistanceRange r2 = distanceRange(e2, {0, 0});
            const double d = vectorLength(pivotOffset);
            const double slack = mayTouchSlack * std::max({r1.max, r2.max, d});
            return d <= r1.max + r2.max + slack && r1.min - r2.max <= d + slack &&
                   r2.min - r1.max <= d + slack;
        }
        case PairKind::RotTrans: {
            // The second element slides along x, keeping its y range; the first sweeps the
            // disc of radius r1.max about the origin.
            const DistanceRange r1 = distanceRange(e1, {0, 0});
            const DistanceRange y2 = yRange(e2);
            const double slack =
                mayTouchSlack * std::max({r1.max, std::fabs(y2.min), std::fabs(y2.max)});
            return y2.min <= r1.max + slack && y2.max >= -r1.max - slack;
        }
        case PairKind::TransRot:
        case PairKind::TransTrans:
            // Nothing is refused without a rotating first part.
            return true;
    }
    return true;
}

void elementContactCurves(const Element& e1, const Element& e2, bool firstRotates,
                          bool secondRotates, Point pivotOffset, std::vector<ContactCurve>& out) {
    if (!canTouch(e1, e2)) return;
    const bool arc1 = isArc(e1);
    const bool arc2 = isArc(e2);
    switch (pairKind(firstRotates, secondRotates)) {
        case PairKind::RotRot:
            if (arc1 && arc2)
                rotRotArcArc(e1, e2, pivotOffset, out);
            else if (arc1)
                rotRotArcSegment(e1, e2, pivotOffset, out);
            else if (arc2)
                rotRotSegmentArc(e1, e2, pivotOffset, out);
            else
                rotRotSegmentSegment(e1, e2, pivotOffset, out);
            return;
        case PairKind::RotTrans:
            if (arc1 && arc2)
                rotTransArcArc(e1, e2, out);
            else if (arc1)
                rotTransArcSegment(e1, e2, out);
            else if (arc2)
                rotTransSegmentArc(e1, e2, out);
            else
                rotTransSegmentSegment(e1, e2, out);
            return;
        case PairKind::TransRot:
            // The caller puts a rotating part first, so the second part translates too.
        case PairKind::TransTrans:
            // Two segments give no curve (see contact/trans_trans.h).
            if (arc1 && arc2)
                transTransArcArc(e1, e2, out);
            else if (arc1)
                transTransArcSegment(e1, e2, out);
            else if (arc2)
                transTransSegmentArc(e1, e2, out);
            return;
    }
}

void loopContactCurves(const Loop& firstLoop, const Loop& secondLoop, bool firstRotates,
                       bool secondRotates, Point pivotOffset, std::vector<ContactCurve>& out,
                       std::size_t curveLimit, LoopCurveCounts* counts) {
    const std::vector<Element>& rows = firstLoop.elements;
    const std::vector<Element>& columns = secondLoop.elements;
    const std::size_t before = out.size();
    // Curves of each row (one element of the first loop against the whole second loop),
    // joined in row order at the end; passed is set once the curves made so far exceed
    // the limit, and every row not yet started is then left out.
    std::vector<std::vector<ContactCurve>> rowCurves(rows.size());
    std::atomic<std::size_t> made{before};
    std::atomic<std::size_t> refused{0};
    // As the serial loop, which checks after every element pair: out holding more than
    // the limit already counts once there is a pair to check after.
    std::atomic<bool> passed{before > curveLimit && !rows.empty() && !columns.empty()};
    const auto computeRows = [&](const tbb::blocked_range<std::size_t>& range) {
        std::size_t refusedHere = 0;
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
            if (passed.load(std::memory_order_relaxed)) break;
            std::vector<ContactCurve>& curves = rowCurves[i];
            for (const Element& e2 : columns) {
                if (!elementsMayTouch(rows[i], e2, firstRotates, secondRotates, pivotOffset)) {
                    ++refusedHere;
                    continue;
                }
                const std::size_t had = curves.size();
                elementContactCurves(rows[i], e2, firstRotates, secondRotates, pivotOffset, curves);
                if (curves.size() != had &&
                    made.fetch_add(curves.size() - had) + (curves.size() - had) > curveLimit) {
                    passed = true;
                    break;
                }
            }
        }
        refused += refusedHere;
    };
    // About a thousand element pairs a task: enough to outweigh the scheduling.
    const std::size_t grain =
        std::max<std::size_t>(1, 1024 / std::max<std::size_t>(1, columns.size()));
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows.size(), grain), computeRows);
    // Whether the limit is passed depends only on the total, never on the order in which
    // the rows ran, so every thread count throws alike.
    if (passed)
        throw WorkLimitExceeded{
            "the loops have more than " + std::to_string(curveLimit) + " contact curves", false};
    if (counts) {
        counts->elementPairs += rows.size() * columns.size();
        counts->refused += refused;
    }
    out.reserve(made);
    for (std::vector<ContactCurve>& curves : rowCurves)
        out.insert(out.end(), curves.begin(), curves.end());
}

}  // namespace kinemap
