#include "geometry/element.h"

#include <cmath>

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

Element makeArcWithNormals(Point start, Point end, Point center, double radius,
                           Point startNormal, Point endNormal, bool forward) {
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
    return makeArcWithNormals(point, point, point, 0.0, startNormal, endNormal, forward);
}

static Point unit(Point v) {
    const double length = std::sqrt(v.x * v.x + v.y * v.y);
    return {v.x / length, v.y / length};
}

void deriveNormals(Element& e) {
    if (e.kind == ElementKind::Segment) {
        const Point d = e.end - e.start;
        // Right-hand normal of the direction of travel.
        const Point n = e.forward ? Point{d.y, -d.x} : Point{-d.y, d.x};
        e.startNormal = unit(n);
        e.endNormal = e.startNormal;
        return;
    }
    if (e.forward) {
        e.startNormal = unit(e.start - e.center);
        e.endNormal = unit(e.end - e.center);
    } else {
        e.startNormal = unit(e.center - e.start);
        e.endNormal = unit(e.center - e.end);
    }
}

static Point rotate(Point p, double c, double s) { return {c * p.x - s * p.y, s * p.x + c * p.y}; }

Element transformElement(const Element& e, double c, double s, Point t) {
    Element r = e;
    r.start = rotate(e.start, c, s) + t;
    r.end = rotate(e.end, c, s) + t;
    r.center = e.kind == ElementKind::Arc ? rotate(e.center, c, s) + t : Point{};
    r.startNormal = unit(rotate(e.startNormal, c, s));
    r.endNormal = unit(rotate(e.endNormal, c, s));
    return r;
}

Element rotateElement(const Element& e, double angle, Point t) {
    return transformElement(e, std::cos(angle), std::sin(angle), t);
}

Point pointWithNormal(const Element& e, Point n) {
    if (n == e.startNormal) return e.start;
    if (n == e.endNormal) return e.end;
    const double rho = e.forward ? e.radius : -e.radius;
    return e.center + rho * n;
}

Line carrierLine(const Element& segment, bool outward) {
    const bool u = outward ? segment.forward : !segment.forward;
    const Point s = segment.start;
    const Point t = segment.end;
    const double dx = t.x - s.x;
    const double dy = t.y - s.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    Line line;
    if (u) {
        line.a = (t.y - s.y) / length;
        line.b = (s.x - t.x) / length;
    } else {
        line.a = (s.y - t.y) / length;
        line.b = (t.x - s.x) / length;
    }
    line.c = -(line.a * s.x + line.b * s.y);
    return line;
}

}  // namespace kinemap
