#include "contact/rot_rot.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "contact/assembly.h"
#include "geometry/predicates.h"

namespace kinemap {

namespace {

// The length of v, without overflow for any finite v.
// The unit outward normal of a segment from its end points and forward.
Point segmentNormal(const Element& segment) {
    const Line line = carrierLine(segment, true);
    return {line.a, line.b};
}

// Up to two end events: configurations (first part's angle, second part's angle).
struct EndEvents {
    int count = 0;
    Point events[2];
};

// The two parts of one end event: the element X whose end (point, normal) meets the
// other element Y, each with its pivot in the first part's frame. xIsFirst tells
// whether X belongs to the first part, which fixes the order of the event's angles.
struct EndMeeting {
    Point point;   // the end of X, relative to X's pivot
    Point normal;  // X's outward normal there
    Point pivotX;
    Point pivotY;
    bool xIsFirst;
};

Point eventOf(const EndMeeting& m, double angleX, double angleY) {
    return m.xIsFirst ? Point{angleX, angleY} : Point{angleY, angleX};
}

// The configurations at which the end of X touches the arc Y: Y's centre must sit at
// T = P + ρY·n in X's frame. T, carried by X's rotation, runs on the circle about X's
// pivot of radius |T|; Y's centre, carried by Y's rotation, on the circle about Y's
// pivot of radius |Y.center|. The circles are intersected tolerantly (a tangency gives
// one event); the larger one is passed first so that a circle of radius 0 (T or Y's
// centre on its pivot) never divides the intersection by its radius.
EndEvents arcEndEvents(const EndMeeting& m, const Element& arcY) {
    EndEvents result;
    const Point t = m.point + signedRadius(arcY) * m.normal;
    const double radiusT = vectorLength(t);
    const double radiusC = vectorLength(arcY.center);
    const PointPair hits = radiusT > radiusC
                               ? intersectCircles(true, m.pivotX, radiusT, m.pivotY, radiusC)
                               : intersectCircles(true, m.pivotY, radiusC, m.pivotX, radiusT);
    if (!hits.found) return result;
    for (const Point q : {hits.first, hits.second}) {
        const double angleX = wrapAngle(directionAngle(q - m.pivotX) - directionAngle(t));
        const double angleY = wrapAngle(directionAngle(q - m.pivotY) - directionAngle(arcY.center));
        result.events[result.count++] = eventOf(m, angleX, angleY);
    }
    return result;
}

// The configurations at which the end of X touches the segment Y: the normals must be
// opposite, which fixes X's angle = Y's angle + δ, and X's end must then lie on Y's
// line. Parts on one pivot have no isolated solution (the condition does not depend on
// the angle) and give none.
EndEvents segmentEndEvents(const EndMeeting& m, const Element& segmentY) {
    EndEvents result;
    const Point normalY = segmentNormal(segmentY);
    const double delta = directionAngle(normalY) - directionAngle(-m.normal);
    const Point d = m.pivotX - m.pivotY;
    const double c = dot(normalY, rotateByAngle(m.point, delta)) - dot(normalY, segmentY.start);
    const Roots roots = solveSinCos(d.y, d.x, c, directionAngle(normalY), endEventTangency);
    if (!roots.found) return result;
    for (const double t : {roots.t1, roots.t2})
        result.events[result.count++] = eventOf(m, wrapAngle(t + delta), t);
    return result;
}

void insertAll(const EndEvents& found, EventSet& events) {
    for (int i = 0; i < found.count; ++i) events.insert(found.events[i]);
}

// The ends of X (start with startNormal, end with endNormal) against Y, inserted into
// events; arcY selects arcEndEvents, otherwise segmentEndEvents. An arc whose two
// normals are equal (a full circle) has no ends: its nominal start would only cut its
// curves, and a single cut on a vertical-line branch leaves no range to keep.
void endEventsOf(const Element& x, Point pivotX, const Element& y, Point pivotY, bool xIsFirst,
                 EventSet& events) {
    if (isArc(x) && x.startNormal == x.endNormal) return;
    const EndMeeting ends[2] = {{x.start, x.startNormal, pivotX, pivotY, xIsFirst},
                                {x.end, x.endNormal, pivotX, pivotY, xIsFirst}};
    for (const EndMeeting& m : ends)
        insertAll(isArc(y) ? arcEndEvents(m, y) : segmentEndEvents(m, y), events);
}

// The end events of both elements (e2's first), then the assembly of the two branches.
void assembleWithEndEvents(const Element& e1, const Element& e2, const CurveFunction* branches,
                           const std::vector<double>& intervals, Point d,
                           std::vector<ContactCurve>& out) {
    const Point origin{0, 0};
    EventSet secondEvents;
    EventSet firstEvents;
    endEventsOf(e2, d, e1, origin, false, secondEvents);
    endEventsOf(e1, origin, e2, d, true, firstEvents);
    assembleContactCurves(e1, e2, 2, branches, intervals, secondEvents, firstEvents, &d, out);
}

// Appends the candidate abscissas of a successful solve.
void appendRoots(const Roots& roots, double* out, int& count) {
    if (!roots.found) return;
    out[count++] = roots.t1;
    out[count++] = roots.t2;
}

// How far the material behind segment b (the side opposite its outward normal)
// contains part of segment a: the largest depth behind b's line of the part of a that
// projects onto b; 0 when none does.
double depthBehind(const Element& a, const Element& b) {
    const Point db = b.end - b.start;
    const double lengthSquared = dot(db, db);
    const Point nb = segmentNormal(b);
    // a(s) = a.start + s·(a.end − a.start); its projection parameter onto b and its
    // signed height over b's line are both linear in s.
    const double u0 = dot(a.start - b.start, db) / lengthSquared;
    const double u1 = dot(a.end - b.start, db) / lengthSquared;
    double s0 = 0;
    double s1 = 1;
    if (u0 == u1) {
        if (u0 < 0 || u0 > 1) return 0;
    } else {
        // The s where u = 0 and u = 1, ordered.
        double sa = (0 - u0) / (u1 - u0);
        double sb = (1 - u0) / (u1 - u0);
        if (sa > sb) std::swap(sa, sb);
        s0 = std::max(s0, sa);
        s1 = std::min(s1, sb);
        if (s0 > s1) return 0;
    }
    const double h0 = dot(nb, a.start - b.start);
    const double h1 = dot(nb, a.end - b.start);
    const double lowest = std::min(h0 + s0 * (h1 - h0), h0 + s1 * (h1 - h0));
    return lowest < 0 ? -lowest : 0;
}

double overlapDepth(const Element& a, const Element& b) {
    return std::max(depthBehind(a, b), depthBehind(b, a));
}

double pointSegmentDistance(Point p, const Element& s) {
    const Point d = s.end - s.start;
    const double u = std::clamp(dot(p - s.start, d) / dot(d, d), 0.0, 1.0);
    return vectorLength(p - (s.start + u * d));
}

// The gap between two segments that do not cross (crossing segments are caught by
// their overlap depth instead).
double segmentGap(const Element& a, const Element& b) {
    return std::min({pointSegmentDistance(a.start, b), pointSegmentDistance(a.end, b),
                     pointSegmentDistance(b.start, a), pointSegmentDistance(b.end, a)});
}

struct SegmentPair {
    const Element& e1;
    const Element& e2;
    Point pivotOffset;
    // Lengths of the placed pair are measured against this: the pivot distance plus the
    // largest distance of an end point from its pivot.
    double scale;
};

struct Placed {
    Element first;
    Element second;
};

Placed placeAt(const SegmentPair& pair, Point c) {
    return {rotateElement(pair.e1, c.x, {0, 0}), rotateElement(pair.e2, c.y, pair.pivotOffset)};
}

// Emits the Line start → end when it is a contact curve of the pair: at its midpoint the
// segments touch (gap and overlap depth within 1e-9 of the scale, well above the
// rounding of placed coordinates), and a step of 1e-6 to one side makes them overlap by
// more than 1e-9 of the scale (a step of 1e-6 rad tilts or shifts them by about 1e-6 of
// the scale). The overlapping side is the blocked one; when both sides overlap the
// line lies inside blocked configurations and is marked blocked on its left. A line
// free on both sides bounds nothing and is dropped, as is a line of zero length (it
// has no sides).
void emitIfContact(const SegmentPair& pair, Point start, Point end,
                   std::vector<ContactCurve>& out) {
    if (start == end) return;
    const double tolerance = 1e-9 * pair.scale;
    const Point middle{(start.x + end.x) / 2, (start.y + end.y) / 2};
    const Placed atMiddle = placeAt(pair, middle);
    if (segmentGap(atMiddle.first, atMiddle.second) > tolerance) return;
    if (overlapDepth(atMiddle.first, atMiddle.second) > tolerance) return;

    const Point direction = end - start;
    const double length = vectorLength(direction);
    const double step = 1e-6;
    const Point left{-direction.y / length * step, direction.x / length * step};
    const Placed toLeft = placeAt(pair, middle + left);
    const Placed toRight = placeAt(pair, middle - left);
    const bool leftOverlaps = overlapDepth(toLeft.first, toLeft.second) > tolerance;
    const bool rightOverlaps = overlapDepth(toRight.first, toRight.second) > tolerance;
    if (!leftOverlaps && !rightOverlaps) return;

    ContactCurve curve;
    curve.firstElement = &pair.e1;
    curve.secondElement = &pair.e2;
    curve.start = start;
    curve.end = end;
    curve.shape.kind = CurveKind::Line;
    // The line through both ends, c1·x + c2·y + c3 = 0 (c2 = 0 for a vertical line).
    curve.shape.c[0] = start.y - end.y;
    curve.shape.c[1] = end.x - start.x;
    curve.shape.c[2] = -(curve.shape.c[0] * start.x + curve.shape.c[1] * start.y);
    curve.shape.blockedLeft = leftOverlaps;
    out.push_back(curve);
}

double segmentScale(const Element& e1, const Element& e2, Point pivotOffset) {
    return vectorLength(pivotOffset) + std::max({vectorLength(e1.start), vectorLength(e1.end),
                                                 vectorLength(e2.start), vectorLength(e2.end)});
}

// Parts on one pivot: with the normals opposite, x = y + δ, the relative position is the
// same along the whole line, which runs through both seams. It is cut into the two
// pieces inside [−π, π]², with their seam ends exactly on ±π.
void coaxialSegmentContact(const SegmentPair& pair, std::vector<ContactCurve>& out) {
    const double delta =
        wrapAngle(directionAngle(segmentNormal(pair.e2)) - directionAngle(-segmentNormal(pair.e1)));
    if (delta >= 0) {
        // y = x − δ: from the bottom seam up to the right seam, then from the left seam
        // up to the top seam.
        emitIfContact(pair, {-pi + delta, -pi}, {pi, pi - delta}, out);
        emitIfContact(pair, {-pi, pi - delta}, {-pi + delta, pi}, out);
    } else {
        const double e = -delta;
        emitIfContact(pair, {-pi, -pi + e}, {pi - e, pi}, out);
        emitIfContact(pair, {pi - e, -pi}, {pi, -pi + e}, out);
    }
}

// Whether the end point of a placed segment lies over the other placed segment.
bool projectsOnto(Point p, const Element& s) {
    const Point d = s.end - s.start;
    const double t = dot(p - s.start, d);
    return t >= 0 && t <= dot(d, d);
}

// A contact that holds at one angle of one part for every angle of the other: an
// element's centre sits on the other part's pivot (at the fixed angle), and what is left
// of the contact condition does not change as the other part turns about that pivot.
// The curve is then a vertical line x = at (the first part holds, fixed is the first
// part) or a horizontal line y = at of the configuration plane, over the angles t of
// the turning part at which the contact lies on the held part's element. On the turning
// part's element the touching point is the same for every t, so it lies on it for all t
// or for none.
struct PinnedContact {
    bool vertical = true;  // the first part holds (x = at), else the second (y = at)
    double at = 0;         // the held angle
    // The held element's outward normal at the contact when the turning part is at
    // t = 0; at t it is turned by t.
    Point normalAtZero;
    // The rate of the contact gap across the line (by the held angle) at t is
    // rateSign · (Rot(t)·rateAxis) · perp(D); it changes sign where Rot(t)·rateAxis is
    // parallel to D.
    Point rateAxis;
    double rateSign = 1;
};

// Tolerance of the pinned conditions, relative to the size of the pair: the held angle
// is computed and rounded, so a centre designed to sit on a pivot is met only to
// rounding.
constexpr double pinnedTolerance = 1e-12;

// Emits the lines of a pinned contact: the held element (e1 for a vertical line, e2 for
// a horizontal one) must have Rot(t)·normalAtZero within its turned normal cone. Each
// piece runs with increasing t inside [−π, π], cut at the seam and where the rate of the
// gap across it changes sign; the gap is negative (blocked) on the side into which the
// rate points against: left of an upward line where the rate by x is positive, left of a
// rightward line where the rate by y is negative.
void emitPinnedContact(const Element& e1, const Element& e2, Point d, const PinnedContact& pin,
                       std::vector<ContactCurve>& out) {
    const Element& held = pin.vertical ? e1 : e2;
    const double offset = directionAngle(pin.normalAtZero);
    double from = -pi;
    double sweep = twoPi;
    if (held.startNormal != held.endNormal) {
        from = wrapAngle(pin.at + directionAngle(held.startNormal) - offset);
        sweep = directionAngle(held.endNormal) - directionAngle(held.startNormal);
        if (sweep <= 0) sweep += twoPi;
    }
    // Cuts as offsets from `from` within (0, sweep): the seam and the rate's zeros.
    double cuts[4];
    int count = 0;
    const auto addCut = [&](double t) {
        double o = wrapAngle(t - from);
        if (o <= 0) o += twoPi;
        if (o < sweep) cuts[count++] = o;
    };
    addCut(pi);
    const double zero = directionAngle(d) - directionAngle(pin.rateAxis);
    addCut(zero);
    addCut(zero + pi);
    cuts[count++] = sweep;
    // At most four entries: an insertion sort (std::sort here trips a false
    // array-bounds warning of GCC 12 at -O3).
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && cuts[j] < cuts[j - 1]; --j) std::swap(cuts[j], cuts[j - 1]);
    double previous = 0;
    for (int i = 0; i < count; ++i) {
        const double length = cuts[i] - previous;
        double start = wrapAngle(from + previous);
        previous = cuts[i];
        if (!(length > 0)) continue;
        if (start == pi) start = -pi;
        const double end = std::min(pi, start + length);
        const double middle = (start + end) / 2;
        const Point perp{-d.y, d.x};
        const double rate = pin.rateSign * dot(rotateByAngle(pin.rateAxis, middle), perp);
        ContactCurve curve;
        curve.firstElement = &e1;
        curve.secondElement = &e2;
        if (pin.vertical) {
            curve.start = {pin.at, start};
            curve.end = {pin.at, end};
            curve.shape = verticalLine(pin.at, rate > 0);
        } else {
            curve.start = {start, pin.at};
            curve.end = {end, pin.at};
            curve.shape.kind = CurveKind::Line;
            curve.shape.c[1] = 1;
            curve.shape.c[2] = -pin.at;
            curve.shape.blockedLeft = rate < 0;
        }
        out.push_back(curve);
    }
}

// The held angle at which `centre`, turned about its own part's pivot, sits on the
// other pivot at `target` (relative to that part's pivot), if it does to the tolerance.
struct HeldAngle {
    bool found = false;
    double angle = 0;
};
HeldAngle angleOnto(Point centre, Point target, double size) {
    HeldAngle held;
    if (std::fabs(vectorLength(centre) - vectorLength(target)) > pinnedTolerance * size)
        return held;
    if (vectorLength(target) == 0) return held;
    const double angle = wrapAngle(directionAngle(target) - directionAngle(centre));
    if (vectorLength(rotateByAngle(centre, angle) - target) > pinnedTolerance * size) return held;
    held.found = true;
    held.angle = angle;
    return held;
}

// Whether a unit direction lies in an arc's normal cone (every direction for a full
// circle).
bool inCone(Point v, const Element& arc) {
    return normalInCone(v, arc.startNormal, arc.endNormal);
}

// Whether the foot of the origin on a segment's line lies on the segment.
bool footOnSegment(const Element& segment) {
    const Point m = segmentNormal(segment);
    const Point foot = dot(m, segment.start) * m;
    const Point along = segment.end - segment.start;
    const double t = dot(foot - segment.start, along);
    return t >= 0 && t <= dot(along, along);
}

double pairSize(const Element& e1, const Element& e2, Point d) {
    return 1 + vectorLength(d) +
           std::max({vectorLength(e1.start), vectorLength(e1.end), vectorLength(e1.center),
                     vectorLength(e2.start), vectorLength(e2.end), vectorLength(e2.center)});
}

// The pinned contacts of two arcs: the first centre on the second pivot with the second
// centre at |S| from it (vertical), or the second centre on the first pivot with the
// first centre at |S| from it (horizontal).
void pinnedArcArc(const Element& e1, const Element& e2, Point d, double s,
                  std::vector<ContactCurve>& out) {
    const double size = pairSize(e1, e2, d);
    const double sign = s > 0 ? 1.0 : -1.0;
    const Point c1 = e1.center;
    const Point c2 = e2.center;
    const double l1 = vectorLength(c1);
    const double l2 = vectorLength(c2);
    const HeldAngle x0 = angleOnto(c1, d, size);
    if (x0.found && l2 > 0 && std::fabs(l2 - std::fabs(s)) <= pinnedTolerance * size) {
        const Point u2 = (1 / l2) * c2;
        if (inCone(-sign * u2, e2))
            emitPinnedContact(e1, e2, d, {true, x0.angle, sign * u2, u2, -sign}, out);
    }
    const HeldAngle y0 = angleOnto(c2, -d, size);
    if (y0.found && l1 > 0 && std::fabs(l1 - std::fabs(s)) <= pinnedTolerance * size) {
        const Point u1 = (1 / l1) * c1;
        if (inCone(-sign * u1, e1))
            emitPinnedContact(e1, e2, d, {false, y0.angle, sign * u1, u1, sign}, out);
    }
}

// The pinned contact of a first arc and a second segment: the arc's centre on the
// second pivot, with the segment's line at the arc's signed radius from that pivot.
void pinnedArcSegment(const Element& e1, const Element& e2, Point d,
                      std::vector<ContactCurve>& out) {
    const double size = pairSize(e1, e2, d);
    const Point m = segmentNormal(e2);
    const HeldAngle x0 = angleOnto(e1.center, d, size);
    if (!x0.found || std::fabs(dot(m, e2.start) + signedRadius(e1)) > pinnedTolerance * size)
        return;
    if (footOnSegment(e2)) emitPinnedContact(e1, e2, d, {true, x0.angle, -m, m, 1}, out);
}

// The pinned contact of a first segment and a second arc: the arc's centre on the first
// pivot, with the segment's line at the arc's signed radius from that pivot.
void pinnedSegmentArc(const Element& e1, const Element& e2, Point d,
                      std::vector<ContactCurve>& out) {
    const double size = pairSize(e1, e2, d);
    const Point n = segmentNormal(e1);
    const HeldAngle y0 = angleOnto(e2.center, -d, size);
    if (!y0.found || std::fabs(dot(n, e1.start) + signedRadius(e2)) > pinnedTolerance * size)
        return;
    if (footOnSegment(e1)) emitPinnedContact(e1, e2, d, {false, y0.angle, -n, n, -1}, out);
}

}  // namespace

void rotRotArcArc(const Element& e1, const Element& e2, Point pivotOffset,
                  std::vector<ContactCurve>& out) {
    const Point d = pivotOffset;
    const Point c1 = e1.center;
    const Point c2 = e2.center;
    const Point origin{0, 0};
    if (c1 == origin && c2 == origin) return;
    const double s = signedRadius(e1) + signedRadius(e2);
    // Signed radii that cancel (a convex arc against a concave one of its radius) touch
    // only with their centres on one point: isolated configurations, which the curves of
    // the neighbouring elements already bound.
    if (s == 0.0) return;
    const double dd = dot(d, d);
    const double c1c1 = dot(c1, c1);
    const double c2c2 = dot(c2, c2);

    CurveFunction branches[2];
    bool vertical = false;
    if (c2 == origin) {
        // The second centre stays at the second pivot: the contact depends on x only.
        const Roots roots =
            solveSinCos(cross(c1, d), dot(c1, d), -0.5 * (dd + c2c2 + c1c1 - s * s), 0, 0);
        if (!roots.found) return;
        branches[0] = verticalLine(roots.t1, e1.forward != e2.forward);
        branches[1] = verticalLine(roots.t2, e1.forward == e2.forward);
        vertical = true;
    } else {
        for (int i = 0; i < 2; ++i) {
            CurveFunction& f = branches[i];
            f.kind = CurveKind::AngleArcArc;
            f.c[0] = dot(c1, c2);
            f.c[1] = c1.y * c2.x - c1.x * c2.y;
            f.c[2] = cross(d, c2);
            f.c[3] = -dot(c2, d);
            f.c[4] = cross(c1, d);
            f.c[5] = dot(d, c1);
            f.c[6] = -0.5 * (dd + c2c2 + c1c1 - s * s);
            f.c[7] = i;
            const double root = vectorLength(c2) * s;
            f.c[8] = 0.5 * (s * s + c2c2 - dd - c1c1) + root;
            f.c[9] = 0.5 * (s * s + c2c2 - dd - c1c1) - root;
        }
        branches[0].blockedLeft = e1.forward == e2.forward;
        branches[1].blockedLeft = e1.forward != e2.forward;
    }

    std::vector<double> intervals;
    if (!vertical) {
        // The branches exist where the first centre's distance from the second pivot
        // lies within |C2| ± S; a tangency counts (tolerance 1e-10).
        double roots[4];
        int count = 0;
        const CurveFunction& f = branches[0];
        appendRoots(solveSinCos(f.c[4], f.c[5], f.c[8], 0, 1e-10), roots, count);
        appendRoots(solveSinCos(f.c[4], f.c[5], f.c[9], 0, 1e-10), roots, count);
        intervals = collectExistenceIntervals(roots, count, f);
    }

    assembleWithEndEvents(e1, e2, branches, intervals, d, out);
    pinnedArcArc(e1, e2, d, s, out);
}

void rotRotArcSegment(const Element& e1, const Element& e2, Point pivotOffset,
                      std::vector<ContactCurve>& out) {
    const Point d = pivotOffset;
    const Line line = carrierLine(e2, e1.forward);
    const Point n{line.a, line.b};
    const Point c = e1.center;
    const double r = e1.radius;

    CurveFunction branches[2];
    for (int i = 0; i < 2; ++i) {
        CurveFunction& f = branches[i];
        f.kind = CurveKind::AngleArcSegment;
        f.c[0] = dot(c, n);
        f.c[1] = c.y * n.x - c.x * n.y;
        f.c[2] = cross(d, n);
        f.c[3] = -dot(n, d);
        f.c[4] = 0;
        f.c[5] = 0;
        f.c[6] = -r - dot(n, e2.start);
        f.c[7] = i;
        f.blockedLeft = i == 1;
    }

    const CurveFunction& f = branches[0];
    double roots[2];
    int count = 0;
    appendRoots(solveSinCos(f.c[0] * f.c[2] - f.c[1] * f.c[3], f.c[0] * f.c[3] + f.c[1] * f.c[2],
                            0.5 * (f.c[0] * f.c[0] + f.c[1] * f.c[1] + f.c[2] * f.c[2] +
                                   f.c[3] * f.c[3] - f.c[6] * f.c[6]),
                            0, 0),
                roots, count);
    const std::vector<double> intervals = collectExistenceIntervals(roots, count, f);

    assembleWithEndEvents(e1, e2, branches, intervals, d, out);
    pinnedArcSegment(e1, e2, d, out);
}

void rotRotSegmentArc(const Element& e1, const Element& e2, Point pivotOffset,
                      std::vector<ContactCurve>& out) {
    const Point d = pivotOffset;
    const Line line = carrierLine(e1, e2.forward);
    const Point n{line.a, line.b};
    const Point c = e2.center;
    const double r = e2.radius;
    const Point origin{0, 0};

    CurveFunction branches[2];
    std::vector<double> intervals;
    const bool vertical = c == origin;
    if (vertical) {
        // The arc's centre stays at the second pivot: the contact depends on x only.
        const Roots roots = solveSinCos(cross(n, d), dot(d, n), -r - dot(n, e1.start), 0, 0);
        if (!roots.found) return;
        branches[0] = verticalLine(roots.t1, true);
        branches[1] = verticalLine(roots.t2, false);
    } else {
        for (int i = 0; i < 2; ++i) {
            CurveFunction& f = branches[i];
            f.kind = CurveKind::AngleSegmentArc;
            f.c[0] = dot(c, n);
            f.c[1] = cross(c, n);
            f.c[2] = 0;
            f.c[3] = 0;
            f.c[4] = cross(n, d);
            f.c[5] = dot(d, n);
            f.c[6] = -r - dot(n, e1.start);
            f.c[7] = i == 0 ? 1 : 0;
            f.blockedLeft = i == 0;
        }
        const CurveFunction& f = branches[0];
        const double h = vectorLength({f.c[0], f.c[1]});
        double roots[4];
        int count = 0;
        appendRoots(solveSinCos(f.c[4], f.c[5], f.c[6] + h, 0, 0), roots, count);
        appendRoots(solveSinCos(f.c[4], f.c[5], f.c[6] - h, 0, 0), roots, count);
        intervals = collectExistenceIntervals(roots, count, f);
    }

    EventSet secondEvents;
    EventSet firstEvents;
    endEventsOf(e2, d, e1, origin, false, secondEvents);
    if (!vertical) endEventsOf(e1, origin, e2, d, true, firstEvents);
    assembleContactCurves(e1, e2, 2, branches, intervals, secondEvents, firstEvents, &d, out);
    pinnedSegmentArc(e1, e2, d, out);
}

void rotRotSegmentSegment(const Element& e1, const Element& e2, Point pivotOffset,
                          std::vector<ContactCurve>& out) {
    const SegmentPair pair{e1, e2, pivotOffset, segmentScale(e1, e2, pivotOffset)};
    const Point origin{0, 0};
    if (pivotOffset == origin) {
        coaxialSegmentContact(pair, out);
        return;
    }

    // Candidates in this order: the start and the end of e2 against e1, then the start
    // and the end of e1 against e2. One counts only when, placed at it, the end point
    // lies over the other segment.
    Point events[8];
    int count = 0;
    const EndMeeting meetings[4] = {{e2.start, e2.startNormal, pivotOffset, origin, false},
                                    {e2.end, e2.endNormal, pivotOffset, origin, false},
                                    {e1.start, e1.startNormal, origin, pivotOffset, true},
                                    {e1.end, e1.endNormal, origin, pivotOffset, true}};
    for (int k = 0; k < 4; ++k) {
        const EndEvents found = segmentEndEvents(meetings[k], k < 2 ? e1 : e2);
        for (int i = 0; i < found.count; ++i) {
            const Placed placed = placeAt(pair, found.events[i]);
            const bool counts =
                k < 2 ? projectsOnto(k == 0 ? placed.second.start : placed.second.end, placed.first)
                      : projectsOnto(k == 2 ? placed.first.start : placed.first.end, placed.second);
            if (counts) events[count++] = found.events[i];
        }
    }
    // At most eight entries: an insertion sort (std::sort here trips a false
    // array-bounds warning of GCC 12 at -O3).
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && ConfigurationLess{}(events[j], events[j - 1]); --j)
            std::swap(events[j], events[j - 1]);

    for (int i = 0; i + 1 < count; ++i) {
        const Point a = events[i];
        const Point b = events[i + 1];
        if (a == b) continue;
        if (b.x - a.x > pi / 2) {
            // The link runs through the seam of x.
            emitIfContact(pair, a, {-pi, a.y}, out);
            emitIfContact(pair, {pi, a.y}, b, out);
        } else if (std::fabs(b.y - a.y) > pi / 2) {
            const double v = a.y > 0 ? pi : -pi;
            emitIfContact(pair, a, {a.x, v}, out);
            emitIfContact(pair, {a.x, -v}, b, out);
        } else {
            emitIfContact(pair, a, b, out);
        }
    }
}

}  // namespace kinemap
