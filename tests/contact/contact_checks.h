#pragma once

// Test support: geometric cross-checks of contact curves. The checks place both
// elements at configurations on, near and beside the emitted curves and hold what the
// curves claim (contact, coverage of every contact, the blocked side) against the
// placed geometry, measured independently of the contact routines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "contact/curve.h"
#include "geometry/element.h"
#include "placement.h"

namespace kinemap::testing {

inline bool isCorner(const Element& e) {
    return e.kind == ElementKind::Arc && e.radius == 0;
}

inline double norm(Point v) {
    return std::hypot(v.x, v.y);
}

// Counter-clockwise angle of direction v past the arc's start, in [0, 2π).
inline double angleIntoArc(const Element& arc, Point v) {
    const double a0 = std::atan2(arc.start.y - arc.center.y, arc.start.x - arc.center.x);
    double a = std::atan2(v.y, v.x) - a0;
    while (a < 0) a += 2 * std::numbers::pi;
    while (a >= 2 * std::numbers::pi) a -= 2 * std::numbers::pi;
    return a;
}

// Whether a point of the arc's circle in direction v from the centre lies on the arc, up to
// slack in the angle.
inline bool directionNearArc(const Element& arc, Point v, double slack = 1e-12) {
    if (arc.start == arc.end) return true;
    const double a = angleIntoArc(arc, v);
    const double sweep = arcSweep(arc);
    return a <= sweep + slack || a >= 2 * std::numbers::pi - slack;
}

// Parameter of a point of the element along it, 0 at start and 1 at end (0.5 for a
// corner, which has no extent; the sweep fraction for a full circle).
inline double parameterOf(const Element& e, Point p) {
    if (isCorner(e)) return 0.5;
    if (e.kind == ElementKind::Segment) {
        const Point d = e.end - e.start;
        return dot(p - e.start, d) / dot(d, d);
    }
    double a = angleIntoArc(e, p - e.center);
    const double sweep = arcSweep(e);
    if (a > sweep) a = a - sweep < 2 * std::numbers::pi - a ? sweep : 0.0;
    return a / sweep;
}

// The outward normal at a point of a segment or of an arc of positive radius.
inline Point normalAt(const Element& e, Point p) {
    if (e.kind == ElementKind::Segment) return e.startNormal;
    const Point v = p - e.center;
    const double k = (e.forward ? 1.0 : -1.0) / norm(v);
    return k * v;
}

// The nearest points of two elements.
struct ClosestPair {
    double distance = std::numeric_limits<double>::infinity();
    Point onA;
    Point onB;
};

inline void consider(ClosestPair& best, Point a, Point b) {
    const double d = norm(a - b);
    if (d < best.distance) best = {d, a, b};
}

// Exact nearest points: the ends of each element against the other, the crossings of
// the carriers on both elements, and the interior pairs on the common normal (the foot
// of an arc's centre on a segment's line, the line of two arcs' centres).
inline ClosestPair closestPair(const Element& a, const Element& b) {
    ClosestPair best;
    for (const Point p : {a.start, a.end}) consider(best, p, closestPoint(b, p));
    for (const Point p : {b.start, b.end}) consider(best, closestPoint(a, p), p);
    const bool segA = a.kind == ElementKind::Segment;
    const bool segB = b.kind == ElementKind::Segment;
    auto onSegment = [](const Element& s, Point p) {
        const Point d = s.end - s.start;
        const double t = dot(p - s.start, d);
        return t >= 0 && t <= dot(d, d);
    };
    if (segA && segB) {
        const Point r = a.end - a.start;
        const Point s = b.end - b.start;
        const double g = cross(r, s);
        if (g != 0) {
            const double t = cross(b.start - a.start, s) / g;
            const double u = cross(b.start - a.start, r) / g;
            if (t >= 0 && t <= 1 && u >= 0 && u <= 1) {
                const Point p = a.start + t * r;
                consider(best, p, p);
            }
        }
        return best;
    }
    if (segA != segB) {
        const Element& arc = segA ? b : a;
        const Element& seg = segA ? a : b;
        if (isCorner(arc)) return best;
        const Point n = seg.startNormal;
        const double h = dot(arc.center - seg.start, n);
        const Point foot = arc.center - h * n;
        auto add = [&](Point onArc, Point onSeg) {
            if (segA)
                consider(best, onSeg, onArc);
            else
                consider(best, onArc, onSeg);
        };
        for (const double sign : {1.0, -1.0}) {
            const Point q = arc.center + (sign * arc.radius) * n;
            const Point f = q - dot(q - seg.start, n) * n;
            if (directionNearArc(arc, q - arc.center) && onSegment(seg, f)) add(q, f);
        }
        if (std::abs(h) < arc.radius) {
            const Point t{-n.y, n.x};
            const double w = std::sqrt(arc.radius * arc.radius - h * h);
            for (const double sign : {1.0, -1.0}) {
                const Point p = foot + (sign * w) * t;
                if (directionNearArc(arc, p - arc.center) && onSegment(seg, p)) add(p, p);
            }
        }
        return best;
    }
    if (isCorner(a) || isCorner(b)) return best;
    const Point d = b.center - a.center;
    const double w = norm(d);
    if (w == 0) return best;
    const Point u = (1 / w) * d;
    for (const double sa : {1.0, -1.0}) {
        for (const double sb : {1.0, -1.0}) {
            const Point qa = a.center + (sa * a.radius) * u;
            const Point qb = b.center + (sb * b.radius) * u;
            if (directionNearArc(a, qa - a.center) && directionNearArc(b, qb - b.center))
                consider(best, qa, qb);
        }
    }
    const double k = (w * w + a.radius * a.radius - b.radius * b.radius) / (2 * a.radius * w);
    if (std::abs(k) <= 1) {
        const double s = std::sqrt(1 - k * k);
        const Point perp{-u.y, u.x};
        for (const double sign : {1.0, -1.0}) {
            const Point p = a.center + a.radius * (k * u + (sign * s) * perp);
            if (directionNearArc(a, p - a.center) && directionNearArc(b, p - b.center))
                consider(best, p, p);
        }
    }
    return best;
}

// Whether the direction v lies in the corner's cone, with a margin (positive: strictly
// inside; negative: tolerance outside).
inline bool inCornerCone(const Element& corner, Point v, double margin) {
    const Point from = corner.startNormal;
    const Point to = corner.endNormal;
    const double s1 = cross(from, v);
    const double s2 = cross(v, to);
    if (cross(from, to) > 0) return s1 >= margin && s2 >= margin;
    return s1 >= margin || s2 >= margin;
}

// The touch of two placed elements at their nearest points, as far as the geometry
// says: the distance, whether the normals there are opposite (for a corner: the other
// element's reversed normal in its cone) within the given slack, and whether both
// points are interior (parameter within (margin, 1 − margin); for a corner, the cone
// test with the margin).
struct Touch {
    double distance = 0;
    bool opposite = false;
    bool interior = false;
};

inline Touch touchOf(const Element& a, const Element& b, double normalSlack, double margin) {
    const ClosestPair cp = closestPair(a, b);
    Touch t;
    t.distance = cp.distance;
    if (isCorner(a) || isCorner(b)) {
        const Element& corner = isCorner(a) ? a : b;
        const Element& other = isCorner(a) ? b : a;
        const Point n = normalAt(other, isCorner(a) ? cp.onB : cp.onA);
        const double u = parameterOf(other, isCorner(a) ? cp.onB : cp.onA);
        t.opposite = inCornerCone(corner, -n, -normalSlack);
        t.interior = inCornerCone(corner, -n, margin) &&
                     (other.start == other.end || (u > margin && u < 1 - margin));
        return t;
    }
    t.opposite = dot(normalAt(a, cp.onA), normalAt(b, cp.onB)) < -1 + normalSlack;
    const double ua = parameterOf(a, cp.onA);
    const double ub = parameterOf(b, cp.onB);
    const bool fullA = a.kind == ElementKind::Arc && a.start == a.end;
    const bool fullB = b.kind == ElementKind::Arc && b.start == b.end;
    t.interior =
        (fullA || (ua > margin && ua < 1 - margin)) && (fullB || (ub > margin && ub < 1 - margin));
    return t;
}

// A pair of elements and how configurations place them.
struct PairSetup {
    const Element* first = nullptr;
    const Element* second = nullptr;
    PairKind kind = PairKind::RotTrans;
    Point pivotOffset;
};

inline Element placedFirst(const PairSetup& s, Point q) {
    return placeFirst(*s.first, s.kind, q.x);
}
inline Element placedSecond(const PairSetup& s, Point q) {
    return placeSecond(*s.second, s.kind, q.y, s.pivotOffset);
}

// The configuration at parameter u in [0, 1] along a curve (its stored ends at 0 and 1).
inline Point curvePoint(const ContactCurve& c, double u) {
    if (u <= 0) return c.start;
    if (u >= 1) return c.end;
    if (c.shape.kind == CurveKind::Line || c.start.x == c.end.x)
        return c.start + u * (c.end - c.start);
    const double x = c.start.x + u * (c.end.x - c.start.x);
    bool valid = true;
    return {x, evaluateCurve(c.shape, x, valid)};
}

// The direction of travel at parameter u.
inline Point curveTangent(const ContactCurve& c, double u) {
    if (c.shape.kind == CurveKind::Line || c.start.x == c.end.x) return c.end - c.start;
    const double x = c.start.x + u * (c.end.x - c.start.x);
    const double h = 1e-6 * (c.end.x - c.start.x);
    bool valid = true;
    const double y0 = evaluateCurve(c.shape, x - h, valid);
    const double y1 = evaluateCurve(c.shape, x + h, valid);
    return {2 * h, y1 - y0};
}

// Every configuration sampled along every curve places the elements touching (distance
// below tol) with opposite normals; the curve is oriented as its kind requires.
inline void expectCurvesTouch(const std::vector<ContactCurve>& curves, const PairSetup& s,
                              double tol, int samples = 24) {
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const ContactCurve& c = curves[i];
        SCOPED_TRACE("curve " + std::to_string(i) + " kind " + std::to_string(int(c.shape.kind)) +
                     " from (" + std::to_string(c.start.x) + ", " + std::to_string(c.start.y) +
                     ") to (" + std::to_string(c.end.x) + ", " + std::to_string(c.end.y) + ")");
        EXPECT_EQ(c.firstElement, s.first);
        EXPECT_EQ(c.secondElement, s.second);
        if (c.shape.kind != CurveKind::Line) {
            EXPECT_LE(c.start.x, c.end.x);
        }
        for (int k = 0; k <= samples; ++k) {
            const Point q = curvePoint(c, double(k) / samples);
            const Touch t = touchOf(placedFirst(s, q), placedSecond(s, q), 1e-6, 0.0);
            EXPECT_LT(t.distance, tol) << "at (" << q.x << ", " << q.y << ")";
            EXPECT_TRUE(t.opposite) << "at (" << q.x << ", " << q.y << ")";
        }
    }
}

// Smallest distance from configuration q to one curve, in grid cells (hx, hy).
inline double cellsToCurve(const ContactCurve& c, Point q, double hx, double hy) {
    double best = std::numeric_limits<double>::infinity();
    const int n = 400;
    Point prev = curvePoint(c, 0);
    for (int k = 1; k <= n; ++k) {
        const Point next = curvePoint(c, double(k) / n);
        // Distance to the chord prev → next in the scaled metric.
        const Point a{(prev.x - q.x) / hx, (prev.y - q.y) / hy};
        const Point b{(next.x - q.x) / hx, (next.y - q.y) / hy};
        const Point d = b - a;
        const double len2 = dot(d, d);
        const double t = len2 > 0 ? std::clamp(-dot(a, d) / len2, 0.0, 1.0) : 0.0;
        best = std::min(best, norm(a + t * d));
        prev = next;
    }
    return best;
}

// Smallest distance from configuration q to the curves, in grid cells (hx, hy); x is
// an angle, so q is also taken one turn to either side.
inline double cellsToCurves(const std::vector<ContactCurve>& curves, Point q, double hx,
                            double hy) {
    double best = std::numeric_limits<double>::infinity();
    for (const double turn : {-2 * std::numbers::pi, 0.0, 2 * std::numbers::pi})
        for (const ContactCurve& c : curves)
            best = std::min(best, cellsToCurve(c, {q.x + turn, q.y}, hx, hy));
    return best;
}

// The grid of configurations over [x0, x1] × [y0, y1] with nx × ny nodes: every node at
// which the placed elements almost touch lies within nearCells grid cells of some
// curve. Almost touching: apart by less than touchTol (not crossing, so that the
// nearest points are a true pair on a common normal), with opposite normals there and
// both nearest points interior. Returns the number of such nodes, so that callers can
// insist the check saw contacts.
inline int expectCoverage(const std::vector<ContactCurve>& curves, const PairSetup& s, double x0,
                          double x1, double y0, double y1, int nx, int ny, double touchTol,
                          double nearCells = 4) {
    const double hx = (x1 - x0) / (nx - 1);
    const double hy = (y1 - y0) / (ny - 1);
    int touching = 0;
    int missed = 0;
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < ny; ++j) {
            const Point q{x0 + i * hx, y0 + j * hy};
            const Touch t = touchOf(placedFirst(s, q), placedSecond(s, q), 1e-6, 0.03);
            if (t.distance == 0 || t.distance >= touchTol || !t.opposite || !t.interior) continue;
            ++touching;
            const double cells = cellsToCurves(curves, q, hx, hy);
            if (cells > nearCells) {
                if (++missed <= 5)
                    ADD_FAILURE() << "contact at (" << q.x << ", " << q.y << ") is " << cells
                                  << " cells from every curve";
            }
        }
    }
    EXPECT_EQ(missed, 0);
    return touching;
}

// Signed distance of q to the carrier of a (segment line or arc circle), positive on
// the outward side.
inline double signedToCarrier(const Element& a, Point q) {
    if (a.kind == ElementKind::Segment) return dot(a.startNormal, q - a.start);
    return (norm(q - a.center) - a.radius) * (a.forward ? 1.0 : -1.0);
}

// Whether q lies in front of or behind a (within its extent along the carrier).
inline bool withinExtent(const Element& a, Point q) {
    if (a.kind == ElementKind::Segment) {
        const Point d = a.end - a.start;
        const double t = dot(q - a.start, d);
        return t >= 0 && t <= dot(d, d);
    }
    return directionNearArc(a, q - a.center, 0);
}

// How deep b's material reaches into a's local material: the least signed distance of
// b's points within a's extent to a's carrier, against a's outward normal (negative:
// the materials overlap; positive: the gap). A corner has no carrier, so for a corner a
// the roles swap. +∞ when no point of b lies within a's extent.
inline double penetration(const Element& a, const Element& b) {
    if (isCorner(a)) return penetration(b, a);
    if (isCorner(b)) {
        return withinExtent(a, b.start) ? signedToCarrier(a, b.start)
                                        : std::numeric_limits<double>::infinity();
    }
    const int n = 1000;
    double best = std::numeric_limits<double>::infinity();
    int bestIndex = -1;
    auto value = [&](double u) {
        const Point q = pointAt(b, u);
        return withinExtent(a, q) ? signedToCarrier(a, q) : std::numeric_limits<double>::infinity();
    };
    for (int k = 0; k <= n; ++k) {
        const double v = value(double(k) / n);
        if (v < best) {
            best = v;
            bestIndex = k;
        }
    }
    if (bestIndex < 0) return best;
    double lo = std::max(0.0, double(bestIndex - 1) / n);
    double hi = std::min(1.0, double(bestIndex + 1) / n);
    const double g = 0.6180339887498949;
    for (int k = 0; k < 80; ++k) {
        const double m1 = hi - g * (hi - lo);
        const double m2 = lo + g * (hi - lo);
        if (value(m1) < value(m2))
            hi = m2;
        else
            lo = m1;
    }
    return std::min(best, value((lo + hi) / 2));
}

// Just off each curve (step `step` along the unit left normal of the direction of
// travel, in configuration units), the placed elements' materials overlap on the
// blocked side and not on the other. Samples whose contact lies within `margin` of an
// element end are skipped; a negative margin checks every sample (for two segments,
// whose nearest points at a flush contact are ends). Returns the number of samples
// checked.
inline int expectBlockedSide(const std::vector<ContactCurve>& curves, const PairSetup& s,
                             double step = 1e-5, double margin = 0.03) {
    int checked = 0;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const ContactCurve& c = curves[i];
        SCOPED_TRACE("curve " + std::to_string(i) + " kind " + std::to_string(int(c.shape.kind)));
        for (const double u : {0.3, 0.5, 0.7}) {
            const Point q = curvePoint(c, u);
            if (margin >= 0) {
                const Touch t = touchOf(placedFirst(s, q), placedSecond(s, q), 1e-6, margin);
                if (!t.interior) continue;
            }
            const Point tangent = curveTangent(c, u);
            const double len = norm(tangent);
            if (len == 0) continue;
            const Point left{-tangent.y / len, tangent.x / len};
            const Point ql = q + step * left;
            const Point qr = q - step * left;
            const double penLeft = penetration(placedFirst(s, ql), placedSecond(s, ql));
            const double penRight = penetration(placedFirst(s, qr), placedSecond(s, qr));
            ++checked;
            if (c.shape.blockedLeft) {
                EXPECT_LT(penLeft, 0.0) << "left of (" << q.x << ", " << q.y << ") is free";
                EXPECT_GT(penRight, 0.0) << "right of (" << q.x << ", " << q.y << ") overlaps";
            } else {
                EXPECT_GT(penLeft, 0.0) << "left of (" << q.x << ", " << q.y << ") overlaps";
                EXPECT_LT(penRight, 0.0) << "right of (" << q.x << ", " << q.y << ") is free";
            }
        }
    }
    return checked;
}

// Element shapes for the fixtures: the point at an angle on a circle, a unit direction,
// the counter-clockwise arc between two angles, and a full circle.
inline Point polar(Point centre, double radius, double angle) {
    return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}
inline Point direction(double angle) {
    return {std::cos(angle), std::sin(angle)};
}
inline Element arcBetween(Point centre, double radius, double a0, double a1, bool forward) {
    return makeArc(polar(centre, radius, a0), polar(centre, radius, a1), centre, radius, forward);
}
inline Element fullCircle(Point centre, double radius) {
    const Point p = polar(centre, radius, 0);
    return makeArc(p, p, centre, radius, true);
}

}  // namespace kinemap::testing
