#pragma once

// Test support: elements placed at a configuration of a pair, and distances between
// placed elements, so that tests can check contact curves against the geometry they
// claim to describe.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "geometry/element.h"

namespace kinemap::testing {

// How the configuration (x, y) places the two elements of a pair.
enum class PairKind {
    RotRot,      // first turned by x about the origin, second by y about pivotOffset
    RotTrans,    // first turned by x about the origin, second moved by (y, 0)
    TransTrans,  // first moved by (x, 0), second by (0, y)
};

inline Element placeFirst(const Element& e, PairKind kind, double x) {
    if (kind == PairKind::TransTrans) return transformElement(e, 1, 0, {x, 0});
    return rotateElement(e, x, {0, 0});
}

inline Element placeSecond(const Element& e, PairKind kind, double y, Point pivotOffset = {}) {
    switch (kind) {
        case PairKind::RotRot:
            return rotateElement(e, y, pivotOffset);
        case PairKind::RotTrans:
            return transformElement(e, 1, 0, {y, 0});
        case PairKind::TransTrans:
            return transformElement(e, 1, 0, {0, y});
    }
    return e;
}

// Counter-clockwise sweep of an arc from start to end, in (0, 2π]; a full circle is 2π.
inline double arcSweep(const Element& arc) {
    const double a0 = std::atan2(arc.start.y - arc.center.y, arc.start.x - arc.center.x);
    const double a1 = std::atan2(arc.end.y - arc.center.y, arc.end.x - arc.center.x);
    double sweep = a1 - a0;
    while (sweep <= 0) sweep += 2 * std::numbers::pi;
    if (arc.start == arc.end) sweep = 2 * std::numbers::pi;
    return sweep;
}

// The point at parameter u in [0, 1] along the element (from start to end; for an arc
// counter-clockwise about its centre).
inline Point pointAt(const Element& e, double u) {
    if (e.kind == ElementKind::Segment || e.radius == 0)
        return {e.start.x + u * (e.end.x - e.start.x), e.start.y + u * (e.end.y - e.start.y)};
    const double a0 = std::atan2(e.start.y - e.center.y, e.start.x - e.center.x);
    const double a = a0 + u * arcSweep(e);
    return {e.center.x + e.radius * std::cos(a), e.center.y + e.radius * std::sin(a)};
}

// The point of the element nearest to p.
inline Point closestPoint(const Element& e, Point p) {
    if (e.kind == ElementKind::Segment) {
        const Point d = e.end - e.start;
        const double len2 = dot(d, d);
        double u = len2 > 0 ? dot(p - e.start, d) / len2 : 0.0;
        u = std::clamp(u, 0.0, 1.0);
        return e.start + u * d;
    }
    if (e.radius == 0) return e.start;
    const Point v = p - e.center;
    const double len = std::hypot(v.x, v.y);
    if (len > 0) {
        const double a0 = std::atan2(e.start.y - e.center.y, e.start.x - e.center.x);
        double a = std::atan2(v.y, v.x) - a0;
        while (a < 0) a += 2 * std::numbers::pi;
        while (a >= 2 * std::numbers::pi) a -= 2 * std::numbers::pi;
        if (a <= arcSweep(e)) return e.center + (e.radius / len) * v;
    }
    const double ds = std::hypot(p.x - e.start.x, p.y - e.start.y);
    const double de = std::hypot(p.x - e.end.x, p.y - e.end.y);
    return ds <= de ? e.start : e.end;
}

inline double distanceTo(const Element& e, Point p) {
    const Point q = closestPoint(e, p);
    return std::hypot(p.x - q.x, p.y - q.y);
}

// Smallest distance between two elements: dense samples of a against the exact nearest
// point of b, refined around the best sample by golden-section search.
inline double elementDistance(const Element& a, const Element& b, int samples = 2000) {
    double best = std::numeric_limits<double>::infinity();
    int bestIndex = 0;
    for (int i = 0; i <= samples; ++i) {
        const double d = distanceTo(b, pointAt(a, double(i) / samples));
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    double lo = std::max(0.0, double(bestIndex - 1) / samples);
    double hi = std::min(1.0, double(bestIndex + 1) / samples);
    const double g = 0.6180339887498949;
    for (int k = 0; k < 60; ++k) {
        const double m1 = hi - g * (hi - lo);
        const double m2 = lo + g * (hi - lo);
        if (distanceTo(b, pointAt(a, m1)) < distanceTo(b, pointAt(a, m2)))
            hi = m2;
        else
            lo = m1;
    }
    return std::min(best, distanceTo(b, pointAt(a, (lo + hi) / 2)));
}

}  // namespace kinemap::testing
