#include "geometry/predicates.h"

#include <cmath>

namespace kinemap {

namespace {

// Error-free transformations of two doubles: a + b = hi + lo and a · b = hi + lo exactly
// (Knuth's two-sum; the product error from one fused multiply-add, which is exact unless
// the product underflows).
struct TwoTerm {
    double hi;
    double lo;
};

TwoTerm twoSum(double a, double b) {
    const double s = a + b;
    const double bVirtual = s - a;
    const double aVirtual = s - bVirtual;
    return {s, (a - aVirtual) + (b - bVirtual)};
}

TwoTerm twoProduct(double a, double b) {
    const double p = a * b;
    return {p, std::fma(a, b, -p)};
}

}  // namespace

int orientation(Point o, Point a, Point b) {
    const double adx = a.x - o.x;
    const double ady = a.y - o.y;
    const double bdx = b.x - o.x;
    const double bdy = b.y - o.y;
    const double left = adx * bdy;
    const double right = ady * bdx;
    const double det = left - right;
    // Each product carries at most three roundings from exact differences and the
    // subtraction one more: 4·2⁻⁵³ of the magnitudes bounds the error with room to spare.
    const double bound = 4.0 * 0x1p-53 * (std::fabs(left) + std::fabs(right));
    if (det > bound) return 1;
    if (-det > bound) return -1;

    // Exact: every difference is a two-term sum, the cross product sixteen exact
    // products, summed into a nonoverlapping expansion in increasing magnitude whose
    // largest nonzero component carries the sign of the whole.
    const TwoTerm dax = twoSum(a.x, -o.x);
    const TwoTerm day = twoSum(a.y, -o.y);
    const TwoTerm dbx = twoSum(b.x, -o.x);
    const TwoTerm dby = twoSum(b.y, -o.y);
    const double ax[2] = {dax.hi, dax.lo};
    const double ay[2] = {day.hi, day.lo};
    const double bx[2] = {dbx.hi, dbx.lo};
    const double by[2] = {dby.hi, dby.lo};
    double expansion[16];
    int length = 0;
    auto grow = [&](double term) {
        // Adding one term to an expansion of m components gives m + 1 components.
        for (int k = 0; k < length; ++k) {
            const TwoTerm t = twoSum(term, expansion[k]);
            expansion[k] = t.lo;
            term = t.hi;
        }
        expansion[length++] = term;
    };
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            const TwoTerm plus = twoProduct(ax[i], by[j]);
            const TwoTerm minus = twoProduct(ay[i], bx[j]);
            grow(plus.lo);
            grow(plus.hi);
            grow(-minus.lo);
            grow(-minus.hi);
        }
    }
    for (int k = length - 1; k >= 0; --k) {
        if (expansion[k] > 0) return 1;
        if (expansion[k] < 0) return -1;
    }
    return 0;
}

double directionAngle(Point v) {
    return (v.x == 0 && v.y == 0) ? 0.0 : std::atan2(v.y, v.x);
}

double wrapAngle(double v) {
    // Truncation toward zero, kept in a double so that huge angles cannot overflow an
    // integer; for every angle an int could hold the result is the same.
    const double k = std::trunc(v / twoPi);
    double w = v - k * twoPi;
    if (w > pi) {
        w -= twoPi;
    } else if (w < -pi) {
        w += twoPi;
    }
    return w;
}

bool inAngleRange(double v, double lo, double hi) {
    if (lo <= hi) return lo <= v && v <= hi;
    return v >= lo || v <= hi;
}

bool precedesIn(double a, double b, double lo, double hi) {
    if (hi > lo) return b > a;
    // The interval wraps through ±π: its middle gap lies around m, values above m come
    // first (lo … π), values below m after the wrap (−π … hi).
    const double m = (lo + hi) / 2;
    if (a < m && b > m) return false;
    if (a > m && b < m) return true;
    return b > a;
}

bool normalInCone(Point v, Point from, Point to) {
    if (!hasDirection(v) || !hasDirection(from) || !hasDirection(to)) return false;
    const double s1 = cross(from, v);
    const double s2 = cross(v, to);
    // Less than a half turn: v must be counter-clockwise of from and clockwise of to.
    if (cross(from, to) > 0) return s1 >= 0 && s2 >= 0;
    // A half turn or more (from = to is the whole circle): only the directions strictly
    // clockwise of from and strictly counter-clockwise of to are outside.
    return s1 >= 0 || s2 >= 0;
}

bool onElement(Point p, Point n, const Element& element) {
    if (isArc(element)) {
        // Full circle, or a corner with a single normal: every contact lies on it.
        if (element.startNormal == element.endNormal) return true;
        return normalInCone(n, element.startNormal, element.endNormal);
    }
    const Point d = element.end - element.start;
    const double t = dot(p - element.start, d);
    return 0 <= t && t <= dot(d, d);
}

Roots solveSinCos(double a, double b, double c, double d, double tol) {
    Roots roots;
    if (a == 0 && b == 0) return roots;
    // a·sin(t + d) + b·cos(t + d) = r·sin(t + d + φ), so sin(t + base) = u.
    const double r = vectorLength({a, b});
    const double phi = std::atan2(b, a);
    const double u = -c / r;
    const double base = phi + d;
    double alpha = 0;
    if (u >= 1) {
        // At or past the tangency sin = 1: the double root t + base = π/2.
        alpha = pi / 2;
        roots.found = u < 1 + tol;
    } else if (u <= -1) {
        alpha = -pi / 2;
        roots.found = u > -1 - tol;
    } else {
        alpha = std::asin(u);
        roots.found = true;
    }
    roots.t1 = wrapAngle(alpha - base);
    roots.t2 = wrapAngle(pi - alpha - base);
    return roots;
}

Roots solveCos(double a, double b) {
    Roots roots;
    if (std::fabs(a) >= 1) return roots;
    const double s = std::acos(a);
    roots.found = true;
    roots.t1 = wrapAngle(s - b);
    roots.t2 = wrapAngle(-s - b);
    return roots;
}

PointHit intersectLines(Line l1, Line l2) {
    PointHit hit;
    const double g = l1.a * l2.b - l1.b * l2.a;
    // Only exactly parallel lines are refused; nearly parallel ones give a far point.
    if (g == 0) return hit;
    hit.found = true;
    hit.point = {(l1.b * l2.c - l2.b * l1.c) / g, (l2.a * l1.c - l1.a * l2.c) / g};
    return hit;
}

PointPair intersectLineCircle(Point center, double radius, Line line) {
    PointPair pair;
    const double k = 1 / vectorLength({line.a, line.b});
    const double a = line.a * k;
    const double b = line.b * k;
    const double c = line.c * k;
    // Signed distance of the centre from the line; a tangent line (radius = |u|) and a
    // radius-0 circle (a corner) meet nothing.
    const double u = a * center.x + b * center.y + c;
    if (radius <= std::fabs(u)) return pair;
    const double h = std::sqrt(radius * radius - u * u);
    const Point foot{center.x - a * u, center.y - b * u};
    pair.found = true;
    pair.first = {foot.x - b * h, foot.y + a * h};
    pair.second = {foot.x + b * h, foot.y - a * h};
    return pair;
}

PointPair intersectCircles(bool tolerant, Point c1, double r1, Point c2, double r2) {
    PointPair pair;
    // The tolerance is on squared distances: a gap or overlap of up to 1e-12 counts as a
    // tangency, whose touching point is returned twice.
    const double eps = tolerant ? 1e-12 : 0.0;
    const double dx = c2.x - c1.x;
    const double dy = c2.y - c1.y;
    const double d2 = dx * dx + dy * dy;
    // Concentric circles are either disjoint or identical; neither has a point to give,
    // and the construction below would divide by the zero distance.
    if (d2 == 0) return pair;
    if (d2 < (r1 - r2) * (r1 - r2) - eps) return pair;
    if (d2 > (r1 + r2) * (r1 + r2) + eps) return pair;
    pair.found = true;
    // A first circle of radius 0 (a corner) that passed the tests above lies on the second
    // circle; it is its own touching point (the construction would divide by r1 = 0).
    if (r1 == 0) {
        pair.first = c1;
        pair.second = c1;
        return pair;
    }
    const double w = std::sqrt(d2);
    const Point u{dx / w, dy / w};
    // κ is the cosine of the angle at c1 between c1 → c2 and c1 → the points.
    const double kappa = (w * w + r1 * r1 - r2 * r2) / (2 * r1 * w);
    const double q = 1 - kappa * kappa;
    const double sigma = q < 0 ? 0.0 : std::sqrt(q);
    pair.first = {c1.x + r1 * (kappa * u.x - sigma * u.y), c1.y + r1 * (kappa * u.y + sigma * u.x)};
    pair.second = {c1.x + r1 * (kappa * u.x + sigma * u.y),
                   c1.y + r1 * (kappa * u.y - sigma * u.x)};
    return pair;
}

bool pointOnElement(Point p, const Element& element) {
    if (!isArc(element)) {
        const Point d = element.end - element.start;
        const double t = dot(p - element.start, d);
        return 0 <= t && t <= dot(d, d);
    }
    if (element.radius > 0 && element.start == element.end) return true;
    // The radial direction at p taken the way the element's normals point, tested
    // against the normal cone. For a corner p − centre is zero and has no direction,
    // which no cone contains.
    const Point v = element.forward ? p - element.center : element.center - p;
    return normalInCone(unitVector(v), element.startNormal, element.endNormal);
}

namespace {

bool pairOnBoth(const PointPair& points, const Element& a, const Element& b) {
    if (!points.found) return false;
    return (pointOnElement(points.first, a) && pointOnElement(points.first, b)) ||
           (pointOnElement(points.second, a) && pointOnElement(points.second, b));
}

bool arcMeetsSegment(const Element& arc, const Element& segment) {
    // A degenerate segment has no carrier line.
    if (segment.start == segment.end) return false;
    const PointPair points =
        intersectLineCircle(arc.center, arc.radius, carrierLine(segment, true));
    return pairOnBoth(points, arc, segment);
}

}  // namespace

bool elementsIntersect(const Element& a, const Element& b) {
    if (isArc(a) && isArc(b)) {
        return pairOnBoth(intersectCircles(false, a.center, a.radius, b.center, b.radius), a, b);
    }
    if (isArc(a)) return arcMeetsSegment(a, b);
    if (isArc(b)) return arcMeetsSegment(b, a);
    if (a.start == a.end || b.start == b.end) return false;
    const PointHit hit = intersectLines(carrierLine(a, true), carrierLine(b, true));
    return hit.found && pointOnElement(hit.point, a) && pointOnElement(hit.point, b);
}

bool crossesRayUp(const Element& element, Point p) {
    if (!isArc(element)) {
        const double x0 = element.start.x;
        const double x1 = element.end.x;
        if (!((x0 < p.x && p.x < x1) || (x1 < p.x && p.x < x0))) return false;
        const double t = (p.x - x0) / (x1 - x0);
        return p.y < (1 - t) * element.start.y + t * element.end.y;
    }
    const Point c = element.center;
    const double r = element.radius;
    // Outside the circle's vertical strip, or above its top, the ray misses it. A corner
    // (r = 0) has an empty strip.
    if (!(c.x - r < p.x && p.x < c.x + r && p.y < c.y + r)) return false;
    const Point d = p - c;
    if (dot(d, d) < r * r) {
        // Strictly inside: the ray leaves through the upper half, at the angle φ ∈ (0, π)
        // with c.x + r·cos φ = p.x. The arc runs counter-clockwise from angle m to t.
        const Point ns = element.forward ? element.startNormal : -element.startNormal;
        const Point ne = element.forward ? element.endNormal : -element.endNormal;
        const double m = std::atan2(ns.y, ns.x);
        const double t = std::atan2(ne.y, ne.x);
        if (t == m) return true;
        if (m < 0) {
            // t < m: the arc wraps through the whole upper half; t > 0: it covers (0, t].
            return t < m || (t > 0 && p.x > element.end.x);
        }
        if (t > m) return element.end.x < p.x && p.x < element.start.x;
        if (t < 0) return p.x < element.start.x;
        // 0 ≤ t < m: the upper half is covered on (0, t] and [m, π).
        return p.x < element.start.x || p.x > element.end.x;
    }
    // On or outside the circle and above its centre: the ray is past the circle.
    if (p.y >= c.y) return false;
    // Below the circle the ray meets it twice; the arc holds an odd number of those
    // points exactly when its ends lie on different sides of the line x = p.x.
    const double x0 = element.start.x;
    const double x1 = element.end.x;
    return (x0 < p.x && p.x < x1) || (x1 < p.x && p.x < x0);
}

}  // namespace kinemap
