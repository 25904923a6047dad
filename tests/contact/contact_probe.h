#pragma once

// Test support: geometric probes of two placed elements (whether they touch with
// opposite normals, how deep their materials overlap) and of emitted contact curves
// (points along them, distance of a configuration from them), so that contact curves
// can be held against the geometry they claim to describe.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "contact/curve.h"
#include "geometry/element.h"
#include "geometry/predicates.h"
#include "placement.h"

namespace kinemap::testing {

inline double norm(Point v) { return std::hypot(v.x, v.y); }

// The outward normal of element e at its point q (for a corner: undefined, (0, 0)).
inline Point outwardNormalAt(const Element& e, Point q) {
    if (e.kind == ElementKind::Segment) return e.startNormal;
    if (e.radius == 0) return {0, 0};
    const Point v = q - e.center;
    const double k = (e.forward ? 1.0 : -1.0) / norm(v);
    return k * v;
}

// Whether q, a point of e, lies away from e's two ends (by more than 1e-7). A full circle
// has no ends; a corner is a single point, never interior.
inline bool awayFromEnds(const Element& e, Point q) {
    if (isArc(e) && e.radius > 0 && e.start == e.end) return true;
    return norm(q - e.start) > 1e-7 && norm(q - e.end) > 1e-7;
}

struct ClosestPair {
    Point onFirst;
    Point onSecond;
    double distance = std::numeric_limits<double>::infinity();
};

// The nearest points of a and b: samples of a against the exact nearest point of b,
// refined around the best sample by golden-section search.
inline ClosestPair closestPair(const Element& a, const Element& b, int samples = 100) {
    const auto at = [&](double u) {
        const Point p = pointAt(a, u);
        const Point q = closestPoint(b, p);
        return ClosestPair{p, q, norm(p - q)};
    };
    ClosestPair best;
    int bestIndex = 0;
    for (int i = 0; i <= samples; ++i) {
        const ClosestPair c = at(double(i) / samples);
        if (c.distance < best.distance) {
            best = c;
            bestIndex = i;
        }
    }
    double lo = std::max(0.0, double(bestIndex - 1) / samples);
    double hi = std::min(1.0, double(bestIndex + 1) / samples);
    const double g = 0.6180339887498949;
    for (int k = 0; k < 50; ++k) {
        const double m1 = hi - g * (hi - lo);
        const double m2 = lo + g * (hi - lo);
        if (at(m1).distance < at(m2).distance)
            hi = m2;
        else
            lo = m1;
    }
    const ClosestPair refined = at((lo + hi) / 2);
    return refined.distance < best.distance ? refined : best;
}

// The point of e at signed arc length t·reach from the point of e nearest to `around`
// (t in [−1, 1]), clamped to e's ends; a corner is its single point.
inline Point localPoint(const Element& e, Point around, double reach, double t) {
    if (e.kind == ElementKind::Segment) {
        const Point d = e.end - e.start;
        const double length = norm(d);
        const double s = std::clamp(dot(around - e.start, d) / length + t * reach, 0.0, length);
        return e.start + (s / length) * d;
    }
    if (e.radius == 0) return e.start;
    const double sweep = arcSweep(e);
    const double a0 = std::atan2(e.start.y - e.center.y, e.start.x - e.center.x);
    double a = std::atan2(around.y - e.center.y, around.x - e.center.x) - a0;
    while (a < 0) a += 2 * std::numbers::pi;
    while (a >= 2 * std::numbers::pi) a -= 2 * std::numbers::pi;
    // Outside the arc: start from the nearer end.
    if (a > sweep) a = (a - sweep < 2 * std::numbers::pi - a) ? sweep : 0.0;
    a += t * reach / e.radius;
    const bool full = e.start == e.end;
    if (!full) a = std::clamp(a, 0.0, sweep);
    return {e.center.x + e.radius * std::cos(a0 + a), e.center.y + e.radius * std::sin(a0 + a)};
}

// The signed height of p over b's surface at b's point q nearest to p (negative: p lies
// in b's material), or +∞ when q is one of b's ends or farther than reach from p.
inline double heightOver(const Element& b, Point p, double reach) {
    const Point q = closestPoint(b, p);
    if (!awayFromEnds(b, q) || norm(p - q) > reach) return std::numeric_limits<double>::infinity();
    return dot(p - q, outwardNormalAt(b, q));
}

// How deep the points of a within reach of `around` lie in the material behind b: the
// lowest height over b among 101 samples, refined by golden-section search around the
// lowest sample; 0 when no point lies behind b. A corner as b contributes nothing.
inline double depthInto(const Element& a, const Element& b, Point around, double reach) {
    const auto height = [&](double t) { return heightOver(b, localPoint(a, around, reach, t), reach); };
    const int samples = 100;
    double lowest = std::numeric_limits<double>::infinity();
    int lowestIndex = 0;
    for (int i = 0; i <= samples; ++i) {
        const double h = height(-1 + 2.0 * i / samples);
        if (h < lowest) {
            lowest = h;
            lowestIndex = i;
        }
    }
    if (lowest == std::numeric_limits<double>::infinity()) return 0;
    double lo = -1 + 2.0 * std::max(0, lowestIndex - 1) / samples;
    double hi = -1 + 2.0 * std::min(samples, lowestIndex + 1) / samples;
    const double g = 0.6180339887498949;
    for (int k = 0; k < 50; ++k) {
        const double m1 = hi - g * (hi - lo);
        const double m2 = lo + g * (hi - lo);
        if (height(m1) < height(m2))
            hi = m2;
        else
            lo = m1;
    }
    lowest = std::min(lowest, height((lo + hi) / 2));
    return lowest < 0 ? -lowest : 0;
}

// How deep the materials of two placed elements overlap near their nearest points
// (within reach of them); 0: not at all. Overlaps elsewhere along the elements are not
// seen.
inline double overlapAround(const Element& a, const Element& b, const ClosestPair& c,
                            double reach = 0.05) {
    return std::max(depthInto(a, b, c.onFirst, reach), depthInto(b, a, c.onSecond, reach));
}
inline double overlapDepth(const Element& a, const Element& b, double reach = 0.05) {
    return overlapAround(a, b, closestPair(a, b), reach);
}

// Whether direction v lies in the normal cone of a corner, within 1e-6 of its bounds.
inline bool inCornerCone(const Element& corner, Point v) {
    return normalInCone(v, corner.startNormal, corner.endNormal) ||
           norm(v - corner.startNormal) < 1e-6 || norm(v - corner.endNormal) < 1e-6;
}

// Whether the normals of a at pa and of b at pb are opposite (within 1e-4); a corner
// accepts any opposite direction of its cone.
inline bool oppositeNormals(const Element& a, Point pa, const Element& b, Point pb) {
    const bool aCorner = isArc(a) && a.radius == 0;
    const bool bCorner = isArc(b) && b.radius == 0;
    if (aCorner && bCorner) return false;
    if (aCorner) return inCornerCone(a, -outwardNormalAt(b, pb));
    if (bCorner) return inCornerCone(b, -outwardNormalAt(a, pa));
    return norm(outwardNormalAt(a, pa) + outwardNormalAt(b, pb)) < 1e-4;
}

// The signed curvature of an element's outline: 0 for a segment, +∞ for a corner, 1/ρ
// for an arc (positive when convex).
inline double signedCurvature(const Element& e) {
    if (!isArc(e)) return 0;
    if (e.radius == 0) return std::numeric_limits<double>::infinity();
    return (e.forward ? 1.0 : -1.0) / e.radius;
}

// Whether two elements touching with opposite normals are apart around the touching
// point: their signed curvatures sum to more than 0. Otherwise (a segment or a concave
// arc against a concave arc of no larger radius) their materials overlap on both sides
// of it.
inline bool separableContact(const Element& a, const Element& b) {
    return signedCurvature(a) + signedCurvature(b) > 0;
}

// The outcome of placing a pair at one configuration.
struct Touch {
    double distance = 0;   // gap between the elements (0 when they cross)
    double overlap = 0;    // depth of their local material overlap
    bool opposite = false; // normals opposite at the nearest points
    bool interior = false; // both nearest points away from the elements' ends
};

inline Touch touchOf(const Element& a, const Element& b) {
    const ClosestPair c = closestPair(a, b);
    Touch t;
    t.distance = c.distance;
    t.overlap = overlapAround(a, b, c);
    t.opposite = oppositeNormals(a, c.onFirst, b, c.onSecond);
    const bool aCorner = isArc(a) && a.radius == 0;
    const bool bCorner = isArc(b) && b.radius == 0;
    t.interior = (aCorner || awayFromEnds(a, c.onFirst)) && (bCorner || awayFromEnds(b, c.onSecond));
    return t;
}

// A pair of elements of two parts and how a configuration places them.
struct PairSetup {
    Element first;
    Element second;
    PairKind kind;
    Point pivotOffset;
};

inline Element placedFirst(const PairSetup& s, Point c) { return placeFirst(s.first, s.kind, c.x); }
inline Element placedSecond(const PairSetup& s, Point c) {
    return placeSecond(s.second, s.kind, c.y, s.pivotOffset);
}

inline Touch touchAt(const PairSetup& s, Point c) { return touchOf(placedFirst(s, c), placedSecond(s, c)); }

// A disk containing the element: its circle for an arc, the disk over its diameter for
// a segment.
struct Disk {
    Point center;
    double radius = 0;
};
inline Disk boundingDisk(const Element& e) {
    if (isArc(e)) return {e.center, e.radius};
    return {0.5 * (e.start + e.end), 0.5 * norm(e.end - e.start)};
}

// Positive gap when apart, minus the overlap depth when the materials overlap, so that
// a proper contact is a sign change. Elements whose bounding disks are more than 0.1
// apart only report that (positive) disk gap.
inline double signedGap(const PairSetup& s, Point c) {
    const Element a = placedFirst(s, c);
    const Element b = placedSecond(s, c);
    const Disk da = boundingDisk(a);
    const Disk db = boundingDisk(b);
    const double diskGap = norm(da.center - db.center) - da.radius - db.radius;
    if (diskGap > 0.1) return diskGap;
    const ClosestPair nearest = closestPair(a, b);
    const double depth = overlapAround(a, b, nearest);
    return depth > 0 ? -depth : nearest.distance;
}

// Walks the configurations along one scan line (axis 0: y = fixed, t = x; axis 1:
// x = fixed, t = y) from lo to hi in the given number of steps; at every sign change
// of the signed gap bisects to the contact and, when the elements there touch with
// opposite normals at points away from their ends (a proper contact of this pair),
// calls onContact with it. Returns the number of proper contacts.
template <class OnContact>
int scanProperContacts(const PairSetup& s, int axis, double fixed, double lo, double hi, int steps,
                       OnContact onContact) {
    const auto at = [&](double t) { return axis == 0 ? Point{t, fixed} : Point{fixed, t}; };
    int count = 0;
    double prevT = lo;
    double prevGap = signedGap(s, at(lo));
    for (int step = 1; step <= steps; ++step) {
        const double t = lo + (hi - lo) * step / steps;
        const double gap = signedGap(s, at(t));
        if ((prevGap > 0) != (gap > 0)) {
            double a = prevT;
            double b = t;
            const bool aFree = prevGap > 0;
            for (int k = 0; k < 30; ++k) {
                const double mid = (a + b) / 2;
                if ((signedGap(s, at(mid)) > 0) == aFree)
                    a = mid;
                else
                    b = mid;
            }
            const Point contact = at(aFree ? a : b);
            const Touch touch = touchAt(s, contact);
            if (touch.distance < 1e-7 && touch.opposite && touch.interior) {
                ++count;
                onContact(contact);
            }
        }
        prevT = t;
        prevGap = gap;
    }
    return count;
}

// The point of a curve at parameter u in [0, 1]: along the segment start → end for a
// Line, otherwise at x = start.x + u·(end.x − start.x) on its shape.
inline Point curvePoint(const ContactCurve& c, double u) {
    if (c.shape.kind == CurveKind::Line)
        return {c.start.x + u * (c.end.x - c.start.x), c.start.y + u * (c.end.y - c.start.y)};
    // The stored ends, where a branch may end at its existence limit.
    if (u == 0) return c.start;
    if (u == 1) return c.end;
    const double x = c.start.x + u * (c.end.x - c.start.x);
    if (c.shape.kind == CurveKind::Circle) {
        const double r = c.shape.c[2];
        const double dx = c.shape.c[3] - x;
        return {x, c.shape.c[0] + c.shape.c[1] * std::sqrt(std::max(0.0, r * r - dx * dx))};
    }
    bool valid = true;
    return {x, evaluateCurve(c.shape, x, valid)};
}

// The unit left normal of the direction of travel at parameter u.
inline Point curveLeft(const ContactCurve& c, double u) {
    const double du = 1e-6;
    // A Line has one direction, however short it is.
    const Point d = c.shape.kind == CurveKind::Line
                        ? c.end - c.start
                        : curvePoint(c, std::min(1.0, u + du)) - curvePoint(c, std::max(0.0, u - du));
    return (1 / norm(d)) * Point{-d.y, d.x};
}

// Whether the curve jumps across the seam y = ±π between parameters u − du and u + du
// (its y changes by more than π there).
inline bool crossesSeamNear(const ContactCurve& c, double u, double du = 1e-3) {
    return std::fabs(curvePoint(c, std::min(1.0, u + du)).y - curvePoint(c, std::max(0.0, u - du)).y) > 3.14;
}

// Difference of two configurations, each coordinate reduced into [−π, π] where it is
// an angle.
inline Point configDelta(Point a, Point b, bool periodicX, bool periodicY) {
    Point d = a - b;
    if (periodicX) d.x = wrapAngle(d.x);
    if (periodicY) d.y = wrapAngle(d.y);
    return d;
}

// Distance of configuration p from the curves: exact for Line and (non-periodic) Circle
// curves, otherwise to the curve taken as a polyline of 2000 steps. Differences are reduced
// into [−π, π] in the periodic coordinates.
inline double distanceToCurves(const std::vector<ContactCurve>& curves, Point p, bool periodicX,
                               bool periodicY) {
    // Distance from the origin to the step a → b.
    const auto stepDistance = [](Point a, Point b) {
        const Point d = b - a;
        const double len2 = dot(d, d);
        const double u = len2 > 0 ? std::clamp(-dot(a, d) / len2, 0.0, 1.0) : 0.0;
        return norm(a + u * d);
    };
    double best = std::numeric_limits<double>::infinity();
    for (const ContactCurve& c : curves) {
        const Point a = configDelta(c.start, p, periodicX, periodicY);
        if (c.shape.kind == CurveKind::Line) {
            // In 64 steps, each wrapped on its own: a line may run across the whole period.
            const Point step = (1.0 / 64) * (c.end - c.start);
            for (int i = 0; i < 64; ++i) {
                const Point from = configDelta(c.start + double(i) * step, p, periodicX, periodicY);
                best = std::min(best, stepDistance(from, from + step));
            }
            continue;
        }
        if (c.shape.kind == CurveKind::Circle) {
            // Nearest point of the half circle: the radial projection when it lies on the
            // curve, otherwise one of the curve's ends.
            const Point centre = configDelta({c.shape.c[3], c.shape.c[0]}, p, periodicX, periodicY);
            const double r = c.shape.c[2];
            const Point v = -centre;
            const double len = norm(v);
            best = std::min({best, norm(a), norm(a + (c.end - c.start))});
            if (len > 0) {
                const Point q = centre + (r / len) * v;
                const double x = q.x + p.x;
                const bool onHalf = (q.y - centre.y) * c.shape.c[1] >= 0;
                if (onHalf && x >= c.start.x && x <= c.end.x) best = std::min(best, std::fabs(len - r));
            }
            continue;
        }
        Point prev = curvePoint(c, 0);
        for (int i = 1; i <= 2000; ++i) {
            const Point next = curvePoint(c, i / 2000.0);
            const Point from = configDelta(prev, p, periodicX, periodicY);
            best = std::min(best, stepDistance(from, from + (next - prev)));
            prev = next;
        }
    }
    return best;
}

}  // namespace kinemap::testing
