/*
 * Elements are built as plain values by filling in their fields, with normals either derived from
 * the geometry or stored as given. Moving one carries its normals along by rotation instead of
 * deriving them again, and later lookups compare those stored values exactly. The remaining
 * functions answer queries about angles, carrier lines and points, and change nothing.
 */
#include "geometry/element.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/predicates.h"

namespace kinemap {

Element makeSegment(Point start, Point end, bool forward) {
    Element e;
    e.kind = ElementKind::Segment;
    e.forward = forward;
    e.start = start;
    e.end = end;
    deriveNormals(e);
    return e;
}

Element makeArc(Point start, Point end, Point center, double radius, bool forward) {
    Element e;
    e.kind = ElementKind::Arc;
    e.forward = forward;
    e.start = start;
    e.end = end;
    e.center = center;
    e.radius = radius;
    deriveNormals(e);
    return e;
}

Element makeSegmentWithNormals(Point start, Point end, Point startNormal, Point endNormal,
                               bool forward) {
    Element e;
    e.kind = ElementKind::Segment;
    e.forward = forward;
    e.start = start;
    e.end = end;
    e.startNormal = startNormal;
    e.endNormal = endNormal;
    return e;
}

Element makeArcWithNormals(Point start, Point end, Point center, double radius, Point startNormal,
                           Point endNormal, bool forward) {
    Element e;
    e.kind = ElementKind::Arc;
    e.forward = forward;
    e.start = start;
    e.end = end;
    e.center = center;
    e.radius = radius;
    e.startNormal = startNormal;
    e.endNormal = endNormal;
    return e;
}

Element makeCorner(Point point, Point startNormal, Point endNormal, bool forward) {
    // Deriving would give (0, 0) here, since both ends lie on the centre, so the normals must come
    // from the caller.
    return makeArcWithNormals(point, point, point, 0.0, startNormal, endNormal, forward);
}

void deriveNormals(Element& e) {
    if (e.kind == ElementKind::Segment) {
        const Point d = e.end - e.start;
        // Right-hand normal of the direction of travel.
        const Point n = e.forward ? Point{d.y, -d.x} : Point{-d.y, d.x};
        e.startNormal = unitVector(n);
        // Copied, so both normals are equal bit for bit.
        e.endNormal = e.startNormal;
        return;
    }
    if (e.forward) {
        e.startNormal = unitVector(e.start - e.center);
        e.endNormal = unitVector(e.end - e.center);
    } else {
        e.startNormal = unitVector(e.center - e.start);
        e.endNormal = unitVector(e.center - e.end);
    }
}

Element transformElement(const Element& e, double c, double s, Point t) {
    Element r = e;
    r.start = rotateBy(e.start, c, s) + t;
    r.end = rotateBy(e.end, c, s) + t;
    // A segment's centre stays (0, 0); translating it would put t there.
    r.center = e.kind == ElementKind::Arc ? rotateBy(e.center, c, s) + t : Point{};
    // Renormalising stops rounding in c and s from building up over repeated moves. Equal inputs
    // give equal results, so exact equality of the two normals survives.
    r.startNormal = unitVector(rotateBy(e.startNormal, c, s));
    r.endNormal = unitVector(rotateBy(e.endNormal, c, s));
    return r;
}

Element rotateElement(const Element& e, double angle, Point t) {
    return transformElement(e, std::cos(angle), std::sin(angle), t);
}

Point pointWithNormal(const Element& e, Point n) {
    if (n == e.startNormal) return e.start;
    if (n == e.endNormal) return e.end;
    // A segment has no centre or radius to use here, so its n must be a stored normal.
    const double rho = e.forward ? e.radius : -e.radius;
    return e.center + rho * n;
}

Line carrierLine(const Element& segment, bool outward) {
    const bool u = outward ? segment.forward : !segment.forward;
    const Point s = segment.start;
    const Point t = segment.end;
    const double length = vectorLength(t - s);
    Line line;
    // Also catches a NaN length, before the divisions below.
    if (!(length > 0)) return line;
    if (u) {
        line.a = (t.y - s.y) / length;
        line.b = (s.x - t.x) / length;
    } else {
        line.a = (s.y - t.y) / length;
        line.b = (t.x - s.x) / length;
    }
    // Puts start on the line: forward from (0, 1) to (2, 1), outward, gives a = 0, b = -1, c = 1.
    line.c = -(line.a * s.x + line.b * s.y);
    return line;
}

double ccwAngle(Point u, Point v) {
    double a = std::atan2(cross(u, v), dot(u, v));
    // atan2 gives a negative angle for clockwise turns: from (1, 0) to (0, -1) it is -π/2, which
    // becomes 3π/2.
    if (a < 0) a += twoPi;
    return a;
}

bool directionOnArc(const Element& arc, Point d) {
    // Without this the limit below would be 0 and only the start direction would pass.
    if (arc.start == arc.end) return true;
    const Point s = arc.start - arc.center;
    return ccwAngle(s, d) <= ccwAngle(s, arc.end - arc.center);
}

}  // namespace kinemap
