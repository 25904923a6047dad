#include "contact/rot_trans.h"

#include <algorithm>
#include <cmath>

#include "contact/assembly.h"
#include "contact/blocked_side.h"
#include "geometry/predicates.h"

namespace kinemap {

namespace {

Point turned(Point p, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {c * p.x - s * p.y, s * p.x + c * p.y};
}

// An end of an element: the end point with the outward normal there.
struct ElementEnd {
    Point point;   // the end point
    Point normal;  // the element's unit outward normal there
};

void endsOf(const Element& e, ElementEnd (&ends)[2]) {
    ends[0] = {e.start, e.startNormal};
    ends[1] = {e.end, e.endNormal};
}

// An end of the translating element meets the rotating arc: the arc's centre C, carried
// by the rotation, reaches T = P + ρ·n, the centre position that touches P with the
// normals opposite, at the height of T; the displacement then closes the gap in x.
void translatingEndOnRotatingArc(ElementEnd end, const Element& arc, EventSet& events) {
    const Point c = arc.center;
    const Point t = end.point + signedRadius(arc) * end.normal;
    const Roots roots = solveSinCos(c.x, c.y, -t.y, 0.0, endEventTangency);
    if (!roots.found) return;
    for (const double theta : {roots.t1, roots.t2})
        events.insert({theta, turned(c, theta).x - t.x});
}

// An end of the rotating element meets the translating arc: the point T = P + ρ·n,
// carried by the rotation, reaches the height of the arc's centre.
void rotatingEndOnTranslatingArc(ElementEnd end, const Element& arc, EventSet& events) {
    const Point c = arc.center;
    const Point t = end.point + signedRadius(arc) * end.normal;
    const Roots roots = solveSinCos(t.x, t.y, -c.y, 0.0, endEventTangency);
    if (!roots.found) return;
    for (const double theta : {roots.t1, roots.t2})
        events.insert({theta, turned(t, theta).x - c.x});
}

// An end of the translating element meets the rotating segment: the rotation turns the
// segment's normal m opposite to n, then the displacement puts P on the turned line.
void translatingEndOnRotatingSegment(ElementEnd end, const Element& segment, EventSet& events) {
    const Line line = carrierLine(segment, true);
    const Point m{line.a, line.b};
    const double theta = wrapAngle(directionAngle(-end.normal) - directionAngle(m));
    const Point mt = turned(m, theta);
    // The turned line parallel to the motion: no displacement puts P on it.
    if (mt.x == 0.0) return;
    events.insert({theta, -(dot(mt, end.point) + line.c) / mt.x});
}

// An end of the rotating element meets the translating segment: the rotation turns n
// opposite to the segment's normal m, then the displacement brings the line to the
// turned P.
void rotatingEndOnTranslatingSegment(ElementEnd end, const Element& segment, EventSet& events) {
    const Line line = carrierLine(segment, true);
    const Point m{line.a, line.b};
    const double theta = wrapAngle(directionAngle(m) - directionAngle(-end.normal));
    if (m.x == 0.0) return;
    events.insert({theta, (dot(m, turned(end.point, theta)) + line.c) / m.x});
}

// Whether p lies on the segment s: its projection falls between the ends, included.
bool projectsOnto(Point p, const Element& s) {
    const Point d = s.end - s.start;
    const double t = dot(p - s.start, d);
    return 0.0 <= t && t <= dot(d, d);
}

// The Line of two segments from a to b, with coefficients of the line through them.
void pushSegmentLine(const Element& e1, const Element& e2, Point a, Point b,
                     std::vector<ContactCurve>& out) {
    if (a == b) return;
    ContactCurve curve{&e1, &e2, a, b, {}};
    curve.shape.kind = CurveKind::Line;
    curve.shape.c[0] = b.y - a.y;
    curve.shape.c[1] = a.x - b.x;
    curve.shape.c[2] = -(curve.shape.c[0] * a.x + curve.shape.c[1] * a.y);
    curve.shape.blockedLeft = segmentLineBlockedLeft(e1, e2, a, b, nullptr);
    out.push_back(curve);
}

// The contact of a rotating segment and a translating arc at a pole x0, where the
// turned segment runs along the motion: when the arc's touching point (the point whose
// outward normal is opposite to the segment's) lies on the turned line, it slides along
// the segment, and every displacement between ylo and yhi is a contact: a vertical line
// of the configuration plane. The touching point lies on the line within 1e-12 of the
// elements' size: the pole abscissa is rounded, so exact designs (a corner at the
// height of a turned face) are met only to rounding.
struct PoleContact {
    bool found = false;
    double x = 0;    // the pole
    double ylo = 0;  // displacements over which the touching point lies on the segment
    double yhi = 0;
    double yFoot = 0;  // where the touching point passes the pivot's foot on the line
    // The turned segment's direction (its outward normal turned a quarter
    // counter-clockwise), which tells on which side of the foot turning the segment
    // further raises its line over the touching point.
    Point along;
};

PoleContact poleContact(const Element& segment, const Element& arc, double pole) {
    PoleContact contact;
    const Point normal = turned(segment.startNormal, pole);
    const Point s0 = turned(segment.start, pole);
    const Point s1 = turned(segment.end, pole);
    const Point touch = arc.center - signedRadius(arc) * normal;
    const double size = std::max({1.0, vectorLength(s0), vectorLength(s1), vectorLength(touch)});
    if (std::abs(dot(normal, touch - s0)) > 1e-12 * size) return contact;
    if (!onElement(touch, -normal, arc)) return contact;
    contact.found = true;
    contact.x = pole;
    contact.ylo = std::min(s0.x, s1.x) - touch.x;
    contact.yhi = std::max(s0.x, s1.x) - touch.x;
    contact.yFoot = -touch.x;
    contact.along = {-normal.y, normal.x};
    return contact;
}

// Emits the vertical line of a pole contact, upward, cut where the touching point
// passes the pivot's foot. Turning the segment by dx moves its line over the touching
// point q by dx·(along · q): the arc enters the segment's material on the left (smaller
// x) where along · q > 0.
void pushPoleContact(const Element& e1, const Element& e2, const PoleContact& contact,
                     std::vector<ContactCurve>& out) {
    const auto push = [&](double ya, double yb) {
        if (!(ya < yb)) return;
        const double ym = (ya + yb) / 2;
        const double rate = contact.along.x * (ym - contact.yFoot);
        ContactCurve curve{
            &e1, &e2, {contact.x, ya}, {contact.x, yb}, verticalLine(contact.x, rate > 0.0)};
        out.push_back(curve);
    };
    if (contact.yFoot > contact.ylo && contact.yFoot < contact.yhi) {
        push(contact.ylo, contact.yFoot);
        push(contact.yFoot, contact.yhi);
    } else {
        push(contact.ylo, contact.yhi);
    }
}

}  // namespace

void rotTransArcArc(const Element& e1, const Element& e2, std::vector<ContactCurve>& out) {
    const Point c1 = e1.center;
    const Point c2 = e2.center;
    const double h = std::abs(signedRadius(e1) + signedRadius(e2));
    // Signed radii that cancel (a convex arc against a concave one of its radius) touch
    // only with their centres on one point: isolated configurations, which the curves of
    // the neighbouring elements already bound.
    if (h == 0.0) return;
    const double reach = vectorLength(c1);
    // A centred arc keeps its centre still: the translating centre line passes at a
    // fixed height, too far from it ever to touch.
    if (reach == 0.0 && std::abs(c2.y) >= h) return;

    CurveFunction branches[2];
    for (int i = 0; i < 2; ++i) {
        CurveFunction& f = branches[i];
        f.kind = CurveKind::CircleSweep;
        f.c[0] = -c2.x;
        f.c[1] = reach;
        f.c[2] = std::atan2(c1.y, c1.x);
        f.c[3] = i == 0 ? -1.0 : 1.0;
        f.c[4] = h * h;
        f.c[5] = c2.y;
    }
    // Two convex arcs overlap between the branches: above the lower one.
    branches[0].blockedLeft = e1.forward == e2.forward;
    branches[1].blockedLeft = e1.forward != e2.forward;

    std::vector<double> intervals;
    if (branches[0].c[1] != 0.0) {
        // The root term exists where sin(x + c3) lies between (c6 ∓ √c5) / c2.
        double roots[4];
        int count = 0;
        const double root = std::sqrt(branches[0].c[4]);
        for (const double rhs : {(branches[0].c[5] + root) / branches[0].c[1],
                                 (branches[0].c[5] - root) / branches[0].c[1]}) {
            // sin(t + c3) = rhs, solved exactly as solveSinCos solves 1·sin(t + c3) − rhs = 0.
            const Roots r = solveSinCos(1.0, 0.0, -rhs, branches[0].c[2], 0.0);
            if (!r.found) continue;
            roots[count++] = r.t1;
            roots[count++] = r.t2;
        }
        intervals = collectExistenceIntervals(roots, count, branches[0]);
    }

    EventSet secondEvents;
    EventSet firstEvents;
    ElementEnd ends[2];
    if (e2.startNormal != e2.endNormal) {
        endsOf(e2, ends);
        for (const ElementEnd& end : ends) translatingEndOnRotatingArc(end, e1, secondEvents);
    }
    if (e1.startNormal != e1.endNormal) {
        endsOf(e1, ends);
        for (const ElementEnd& end : ends) rotatingEndOnTranslatingArc(end, e2, firstEvents);
    }
    assembleContactCurves(e1, e2, 2, branches, intervals, secondEvents, firstEvents, nullptr, out);
}

void rotTransArcSegment(const Element& e1, const Element& e2, std::vector<ContactCurve>& out) {
    const Line line = carrierLine(e2, e1.forward);
    const Point n{line.a, line.b};
    const Point c = e1.center;
    const double r = e1.radius;

    CurveFunction branches[2];
    int branchCount = 1;
    const bool vertical = std::abs(n.x) < 1e-14;
    if (vertical) {
        // The segment's line runs along the motion: only the rotation matters, and the
        // contact holds at the two angles where the centre is at distance r from it.
        const double reach = vectorLength(c);
        if (reach == 0.0) return;
        const Roots roots = solveCos((line.c - r) / reach, directionAngle(c) - directionAngle(-n));
        if (!roots.found) return;
        // For a convex arc the distance of its centre from the line grows through r as x
        // passes t1, so the arc overlaps the segment before t1, left of the upward line;
        // t2 mirrors t1.
        branches[0] = verticalLine(roots.t1, true);
        branches[1] = verticalLine(roots.t2, false);
        branchCount = 2;
    } else {
        CurveFunction& f = branches[0];
        f.kind = CurveKind::Cosine;
        f.c[0] = directionAngle(c) - directionAngle(-n);
        f.c[1] = -vectorLength(c) / n.x;
        f.c[2] = (line.c - r) / n.x;
        // A convex arc overlaps where its centre is nearer the line than r: above the
        // curve when n points along +x.
        f.blockedLeft = n.x > 0.0;
    }

    EventSet secondEvents;
    EventSet firstEvents;
    ElementEnd ends[2];
    endsOf(e2, ends);
    for (const ElementEnd& end : ends) translatingEndOnRotatingArc(end, e1, secondEvents);
    if (!vertical) {
        endsOf(e1, ends);
        for (const ElementEnd& end : ends) rotatingEndOnTranslatingSegment(end, e2, firstEvents);
    }
    assembleContactCurves(e1, e2, branchCount, branches, {}, secondEvents, firstEvents, nullptr,
                          out);
}

void rotTransSegmentArc(const Element& e1, const Element& e2, std::vector<ContactCurve>& out) {
    const Line line = carrierLine(e1, e2.forward);
    const Point n{line.a, line.b};
    const Point c = e2.center;
    const double r = e2.radius;

    CurveFunction f;
    f.kind = CurveKind::Quotient;
    f.c[0] = c.y;
    f.c[1] = std::atan2(-n.x, n.y);
    f.c[2] = r - line.c;
    f.c[3] = -c.x;

    EventSet secondEvents;
    EventSet firstEvents;
    ElementEnd ends[2];
    endsOf(e2, ends);
    for (const ElementEnd& end : ends) translatingEndOnRotatingSegment(end, e1, secondEvents);
    endsOf(e1, ends);
    for (const ElementEnd& end : ends) rotatingEndOnTranslatingArc(end, e2, firstEvents);

    // The poles, where the turned segment runs along the motion, cut the branch. Where
    // the arc's touching point lies on the turned line there, the pole is removable: the
    // branch passes through it at y = c4, which is where the pieces on either side end.
    const double poles[2] = {wrapAngle(-f.c[1]), wrapAngle(pi - f.c[1])};
    bool removable[2] = {false, false};
    for (int k = 0; k < 2; ++k) {
        const double pole = poles[k];
        removable[k] = poleContact(e1, e2, pole).found;
        bool present = false;
        for (const Point e : secondEvents) present = present || e.x == pole;
        if (!present) secondEvents.insert({pole, removable[k] ? f.c[3] : 0.0});
    }

    const std::size_t first = out.size();
    assembleContactCurves(e1, e2, 1, &f, {}, secondEvents, firstEvents, nullptr, out);

    // Moving a convex arc along the turned −n pushes it into the segment: the blocked
    // side is above where the turned −n points along +x. It flips at each pole.
    const double against = directionAngle(-n);
    for (std::size_t i = first; i < out.size(); ++i) {
        const double xm = (out[i].start.x + out[i].end.x) / 2;
        out[i].shape.blockedLeft = std::cos(against + xm) > 0.0;
    }

    for (int k = 0; k < 2; ++k)
        if (removable[k]) pushPoleContact(e1, e2, poleContact(e1, e2, poles[k]), out);
}

void rotTransSegmentSegment(const Element& e1, const Element& e2, std::vector<ContactCurve>& out) {
    // Candidates in order: the ends of e2 against the turned e1, then the ends of e1
    // against the moved e2. Each counts when, with both placed there, its end point lies
    // on the other segment.
    EventSet counted;
    ElementEnd ends[2];
    endsOf(e2, ends);
    for (const ElementEnd& end : ends) {
        EventSet one;
        translatingEndOnRotatingSegment(end, e1, one);
        for (const Point event : one) {
            const Element s = rotateElement(e1, event.x, {0.0, 0.0});
            if (projectsOnto(end.point + Point{event.y, 0.0}, s)) counted.insert(event);
        }
    }
    endsOf(e1, ends);
    for (const ElementEnd& end : ends) {
        EventSet one;
        rotatingEndOnTranslatingSegment(end, e2, one);
        for (const Point event : one) {
            const Element s = rotateElement(e2, 0.0, {event.y, 0.0});
            if (projectsOnto(turned(end.point, event.x), s)) counted.insert(event);
        }
    }
    // The segments lie on one line between the two configurations where their common
    // stretch begins and ends; any other count is a touch at isolated configurations.
    if (counted.size() != 2) return;
    const Point a = *counted.begin();
    const Point b = *counted.rbegin();
    if (b.x - a.x > pi / 2) {
        // The two ends were found on either side of the seam of x.
        pushSegmentLine(e1, e2, a, {-pi, a.y}, out);
        pushSegmentLine(e1, e2, {pi, a.y}, b, out);
    } else {
        pushSegmentLine(e1, e2, a, b, out);
    }
}

}  // namespace kinemap
