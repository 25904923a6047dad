#pragma once

// Test support for contact curves, in two sets:
// - kinemap::testing: geometric probes of two placed elements (whether they touch with
//   opposite normals, how deep their materials overlap) and of emitted contact curves
//   (points along them, distance of a configuration from them), and the property check
//   of one element pair built on them;
// - kinemap::testing::scan: cross-checks that place both elements at configurations on,
//   near and beside the emitted curves and hold what the curves claim (contact, coverage
//   of every contact, the blocked side) against the placed geometry, sampled on a grid.
// The two sets measure differently (an analytic touch against sampled closest points), so
// their records of the same name (ClosestPair, Touch, PairSetup) differ and are kept
// apart by their namespaces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "contact/curve.h"
#include "geometry/element.h"
#include "geometry/predicates.h"
#include "placement.h"

namespace kinemap::testing {

inline double norm(Point v) {
    return std::hypot(v.x, v.y);
}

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
    const auto height = [&](double t) {
        return heightOver(b, localPoint(a, around, reach, t), reach);
    };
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
    double distance = 0;    // gap between the elements (0 when they cross)
    double overlap = 0;     // depth of their local material overlap
    bool opposite = false;  // normals opposite at the nearest points
    bool interior = false;  // both nearest points away from the elements' ends
};

inline Touch touchOf(const Element& a, const Element& b) {
    const ClosestPair c = closestPair(a, b);
    Touch t;
    t.distance = c.distance;
    t.overlap = overlapAround(a, b, c);
    t.opposite = oppositeNormals(a, c.onFirst, b, c.onSecond);
    const bool aCorner = isArc(a) && a.radius == 0;
    const bool bCorner = isArc(b) && b.radius == 0;
    t.interior =
        (aCorner || awayFromEnds(a, c.onFirst)) && (bCorner || awayFromEnds(b, c.onSecond));
    return t;
}

// A pair of elements of two parts and how a configuration places them.
struct PairSetup {
    Element first;
    Element second;
    PairKind kind;
    Point pivotOffset;
};

inline Element placedFirst(const PairSetup& s, Point c) {
    return placeFirst(s.first, s.kind, c.x);
}
inline Element placedSecond(const PairSetup& s, Point c) {
    return placeSecond(s.second, s.kind, c.y, s.pivotOffset);
}

inline Touch touchAt(const PairSetup& s, Point c) {
    return touchOf(placedFirst(s, c), placedSecond(s, c));
}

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
    const Point d = c.shape.kind == CurveKind::Line ? c.end - c.start
                                                    : curvePoint(c, std::min(1.0, u + du)) -
                                                          curvePoint(c, std::max(0.0, u - du));
    return (1 / norm(d)) * Point{-d.y, d.x};
}

// Whether the curve jumps across the seam y = ±π between parameters u − du and u + du
// (its y changes by more than π there).
inline bool crossesSeamNear(const ContactCurve& c, double u, double du = 1e-3) {
    return std::fabs(curvePoint(c, std::min(1.0, u + du)).y -
                     curvePoint(c, std::max(0.0, u - du)).y) > 3.14;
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
                if (onHalf && x >= c.start.x && x <= c.end.x)
                    best = std::min(best, std::fabs(len - r));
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

// ---------------------------------------------------------------------------------
// Property check of one element pair: soundness, blocked side and completeness of the
// emitted curves, measured with the analytic touch of the two placed elements.

namespace kinemap::testing {

// How two placed elements touch along their common normal, if they can: the points of
// each with opposite outward normals (for a corner: its vertex and the foot on the other
// element's carrier), the signed gap between them along first's outward normal
// (positive apart, negative when the touching point of one lies in the other's
// material), and how far inside the elements' extents the two points lie (length along
// a segment or an arc, angle inside a corner's cone; negative outside). Two segments,
// two corners, concentric arcs and arcs whose signed radii cancel have no such pair
// (valid false).
struct LocalTouch {
    bool valid = false;
    double gap = 0;
    double margin = 0;
    Point onFirst;
    Point onSecond;
};

inline bool isCornerElement(const Element& e) {
    return isArc(e) && e.radius == 0;
}

// Signed distance of p's projection from the nearer end of a segment (negative beyond).
inline double segmentMargin(const Element& s, Point p) {
    const Point d = s.end - s.start;
    const double length = norm(d);
    const double t = dot(p - s.start, d) / length;
    return std::min(t, length - t);
}

// Signed arc length of p's direction from the nearer end of an arc (negative outside);
// +∞ for a full circle.
inline double arcMargin(const Element& arc, Point p) {
    if (arc.start == arc.end) return std::numeric_limits<double>::infinity();
    const double sweep = arcSweep(arc);
    const double a0 = std::atan2(arc.start.y - arc.center.y, arc.start.x - arc.center.x);
    double a = std::atan2(p.y - arc.center.y, p.x - arc.center.x) - a0;
    while (a < 0) a += 2 * std::numbers::pi;
    while (a >= 2 * std::numbers::pi) a -= 2 * std::numbers::pi;
    if (a <= sweep) return arc.radius * std::min(a, sweep - a);
    return -arc.radius * std::min(a - sweep, 2 * std::numbers::pi - a);
}

// Signed angle of direction v from the nearer bound of a corner's cone (negative
// outside); a corner with one normal has a cone of that single direction.
inline double coneMargin(const Element& corner, Point v) {
    const double a0 = std::atan2(corner.startNormal.y, corner.startNormal.x);
    double sweep = std::atan2(corner.endNormal.y, corner.endNormal.x) - a0;
    while (sweep < 0) sweep += 2 * std::numbers::pi;
    double a = std::atan2(v.y, v.x) - a0;
    while (a < 0) a += 2 * std::numbers::pi;
    while (a >= 2 * std::numbers::pi) a -= 2 * std::numbers::pi;
    if (a <= sweep) return std::min(a, sweep - a);
    return -std::min(a - sweep, 2 * std::numbers::pi - a);
}

inline double elementMargin(const Element& e, Point p) {
    return isArc(e) ? arcMargin(e, p) : segmentMargin(e, p);
}

// A corner's vertex against a smooth element: the foot on the carrier and the gap in
// the smooth element's outward direction.
inline LocalTouch cornerTouch(const Element& corner, const Element& other) {
    LocalTouch t;
    const Point v = corner.start;
    Point foot;
    Point normal;
    if (!isArc(other)) {
        normal = other.startNormal;
        t.gap = dot(normal, v - other.start);
        foot = v - t.gap * normal;
    } else {
        const Point w = v - other.center;
        const double length = norm(w);
        if (length == 0) return t;
        const Point u = (1 / length) * w;
        foot = other.center + other.radius * u;
        normal = other.forward ? u : -u;
        t.gap = other.forward ? length - other.radius : other.radius - length;
    }
    t.valid = true;
    t.margin = std::min(elementMargin(other, foot), coneMargin(corner, -normal));
    t.onFirst = v;
    t.onSecond = foot;
    return t;
}

inline LocalTouch localTouch(const Element& a, const Element& b) {
    LocalTouch t;
    const bool cornerA = isCornerElement(a);
    const bool cornerB = isCornerElement(b);
    if (cornerA && cornerB) return t;
    if (cornerA) return cornerTouch(a, b);
    if (cornerB) {
        t = cornerTouch(b, a);
        std::swap(t.onFirst, t.onSecond);
        return t;
    }
    const bool arcA = isArc(a);
    const bool arcB = isArc(b);
    if (!arcA && !arcB) return t;
    if (arcA && arcB) {
        const Point d = b.center - a.center;
        const double length = norm(d);
        const double sum = signedRadius(a) + signedRadius(b);
        if (length == 0 || sum == 0) return t;
        const double sign = sum > 0 ? 1.0 : -1.0;
        const Point u = (sign / length) * d;
        t.onFirst = a.center + signedRadius(a) * u;
        t.onSecond = b.center - signedRadius(b) * u;
        t.gap = sign * length - sum;
    } else if (!arcA) {
        const Point n = a.startNormal;
        t.onSecond = b.center - signedRadius(b) * n;
        t.gap = dot(n, t.onSecond - a.start);
        t.onFirst = t.onSecond - t.gap * n;
    } else {
        const Point n = b.startNormal;
        t.onFirst = a.center - signedRadius(a) * n;
        t.gap = dot(n, t.onFirst - b.start);
        t.onSecond = t.onFirst - t.gap * n;
    }
    t.valid = true;
    t.margin = std::min(elementMargin(a, t.onFirst), elementMargin(b, t.onSecond));
    return t;
}

// Whether two placed elements cross (share a point) within reach of `around`: carriers
// intersected, each point kept when it lies on both elements. Corners never cross.
inline bool crossNear(const Element& a, const Element& b, Point around, double reach) {
    if (isCornerElement(a) || isCornerElement(b)) return false;
    const auto keep = [&](Point p) {
        return norm(p - around) <= reach && elementMargin(a, p) >= 0 && elementMargin(b, p) >= 0;
    };
    if (isArc(a) && isArc(b)) {
        const PointPair hits = intersectCircles(false, a.center, a.radius, b.center, b.radius);
        return hits.found && (keep(hits.first) || keep(hits.second));
    }
    if (isArc(a) || isArc(b)) {
        const Element& arc = isArc(a) ? a : b;
        const Element& segment = isArc(a) ? b : a;
        const PointPair hits =
            intersectLineCircle(arc.center, arc.radius, carrierLine(segment, true));
        return hits.found && (keep(hits.first) || keep(hits.second));
    }
    const PointHit hit = intersectLines(carrierLine(a, true), carrierLine(b, true));
    return hit.found && keep(hit.point);
}

// Two segments: whether an end of one lies behind the other's line (by more than 0,
// less than reach) within its extent, or the two cross.
inline bool segmentsOverlap(const Element& a, const Element& b, double reach) {
    const auto endBehind = [reach](const Element& s, const Element& t) {
        for (const Point p : {s.start, s.end}) {
            const double h = dot(t.startNormal, p - t.start);
            if (h < 0 && h > -reach && segmentMargin(t, p) >= 0) return true;
        }
        return false;
    };
    if (endBehind(a, b) || endBehind(b, a)) return true;
    const PointHit hit = intersectLines(carrierLine(a, true), carrierLine(b, true));
    return hit.found && segmentMargin(a, hit.point) > 0 && segmentMargin(b, hit.point) > 0;
}

// Whether the materials of two placed elements overlap near their touching point: the
// gap along the common normal is negative, or the elements cross near it.
inline bool materialsOverlap(const Element& a, const Element& b, double reach) {
    if (!isArc(a) && !isArc(b)) return segmentsOverlap(a, b, reach);
    const LocalTouch t = localTouch(a, b);
    if (!t.valid) return false;
    if (t.gap < 0 && t.margin >= 0) return true;
    return crossNear(a, b, t.onFirst, reach);
}

// How two placed segments sit relative to a flush contact: the largest of the normals'
// deviation from opposite, the distances of each one's ends from the other's line
// where they project onto it, and how far their projections miss each other.
inline double segmentFlushError(const Element& a, const Element& b) {
    double error = norm(a.startNormal + b.startNormal);
    double overlap = -std::numeric_limits<double>::infinity();
    for (const Element* s : {&a, &b}) {
        const Element& t = s == &a ? b : a;
        for (const Point p : {s->start, s->end}) {
            const double m = segmentMargin(t, p);
            overlap = std::max(overlap, m);
            if (m >= 0) error = std::max(error, std::fabs(dot(t.startNormal, p - t.start)));
        }
    }
    return std::max(error, -overlap);
}

// The configuration box of a pair in which every contact lies: x and y in [−π, π] for
// angles, and for a displacement the range over which the two elements' bounding
// extents overlap, widened by 0.1.
struct ConfigBox {
    double x0, x1, y0, y1;
};

inline double farthestFrom(const Element& e, Point p) {
    if (isArc(e)) return norm(e.center - p) + e.radius;
    return std::max(norm(e.start - p), norm(e.end - p));
}

// A closed range of one coordinate.
struct Span {
    double lo, hi;
};

inline Span extentAlong(const Element& e, bool alongX) {
    if (isArc(e)) {
        const double c = alongX ? e.center.x : e.center.y;
        return {c - e.radius, c + e.radius};
    }
    const double a = alongX ? e.start.x : e.start.y;
    const double b = alongX ? e.end.x : e.end.y;
    return {std::min(a, b), std::max(a, b)};
}

inline ConfigBox configBox(const PairSetup& s) {
    const double pi = std::numbers::pi;
    switch (s.kind) {
        case PairKind::RotRot:
            return {-pi, pi, -pi, pi};
        case PairKind::RotTrans: {
            const double reach = farthestFrom(s.first, {0, 0});
            const Span e = extentAlong(s.second, true);
            return {-pi, pi, -reach - e.hi - 0.1, reach - e.lo + 0.1};
        }
        case PairKind::TransTrans: {
            const Span ax = extentAlong(s.first, true);
            const Span bx = extentAlong(s.second, true);
            const Span ay = extentAlong(s.first, false);
            const Span by = extentAlong(s.second, false);
            return {bx.lo - ax.hi - 0.1, bx.hi - ax.lo + 0.1, ay.lo - by.hi - 0.1,
                    ay.hi - by.lo + 0.1};
        }
    }
    return {};
}

// Distance of configuration p from one curve: the nearest of 512 samples along it,
// refined by golden-section search over the curve parameter next to it, and next to
// both ends (a curve from −π to π has its two ends at one configuration across the seam,
// and the nearer sample may be the end on the wrong side); differences reduced into
// [−π, π] in the periodic coordinates.
inline double distanceToCurve(const ContactCurve& c, Point p, bool periodicX, bool periodicY) {
    const auto at = [&](double u) {
        return norm(configDelta(curvePoint(c, u), p, periodicX, periodicY));
    };
    const int n = 512;
    double best = std::numeric_limits<double>::infinity();
    int bestIndex = 0;
    for (int i = 0; i <= n; ++i) {
        const double d = at(double(i) / n);
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    const auto refine = [&](int index) {
        double lo = std::max(0, index - 1) / double(n);
        double hi = std::min(n, index + 1) / double(n);
        const double g = 0.6180339887498949;
        for (int k = 0; k < 80; ++k) {
            const double m1 = hi - g * (hi - lo);
            const double m2 = lo + g * (hi - lo);
            if (at(m1) < at(m2))
                hi = m2;
            else
                lo = m1;
        }
        return at((lo + hi) / 2);
    };
    return std::min({best, refine(bestIndex), refine(0), refine(n)});
}

// What the property check found for one element pair.
struct PropertyReport {
    int curves = 0;
    int points = 0;                     // curve points checked for contact
    int badPoints = 0;                  // of them, not a contact of the two elements
    int sides = 0;                      // curve points whose blocked side was checked
    int wrongSides = 0;                 // of them, with the overlap on the side said to be free
    int insideBlocked = 0;              // of them, with overlap on both sides (the curve lies in
                                        // blocked space)
    int pinched = 0;                    // of them, free on both sides: where the blocked set
                                        // narrows to the curve itself (two branches touching)
    int contacts = 0;                   // contacts found by scanning the configuration box
    int missed = 0;                     // of them, farther than the tolerance from every curve
    std::vector<std::string> messages;  // the first few faults, for the failure message
};

struct PropertyOptions {
    double pointTolerance = 1e-7;  // largest gap (or flush error) at a curve point
    double endSlack = 1e-7;        // how far outside an element a curve point may touch
    double sideStep = 1e-6;        // step off a curve, in configuration units
    double sideMargin = 1e-3;      // sides checked only this far inside both elements
    double coverTolerance = 1e-6;  // largest distance of a scanned contact from a curve
    double coverMargin = 1e-4;     // contacts checked only this far inside both elements
    int scanLines = 97;            // scan lines in each direction
    int scanSteps = 400;           // samples along each scan line
    int curveSamples = 33;         // points checked along each curve
};

inline void note(PropertyReport& r, const std::string& message) {
    if (r.messages.size() < 6) r.messages.push_back(message);
}

inline std::string pointText(Point p) {
    char text[64];
    std::snprintf(text, sizeof text, "(%.9g, %.9g)", p.x, p.y);
    return text;
}

inline PropertyReport checkContactProperties(const PairSetup& s,
                                             const std::vector<ContactCurve>& curves,
                                             const PropertyOptions& o = {}) {
    PropertyReport r;
    r.curves = int(curves.size());
    const bool periodicX = s.kind != PairKind::TransTrans;
    const bool periodicY = s.kind == PairKind::RotRot;
    const bool segments = !isArc(s.first) && !isArc(s.second);
    const double reach = 0.05;
    // Soundness and side.
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const ContactCurve& c = curves[i];
        const std::string name = "curve " + std::to_string(i) + " kind " +
                                 std::to_string(int(c.shape.kind)) + " " + pointText(c.start) +
                                 " → " + pointText(c.end);
        int bad = 0;
        for (int k = 0; k < o.curveSamples; ++k) {
            const double u = double(k) / (o.curveSamples - 1);
            const Point q = curvePoint(c, u);
            const Element a = placedFirst(s, q);
            const Element b = placedSecond(s, q);
            ++r.points;
            bool ok;
            if (segments) {
                ok = segmentFlushError(a, b) < o.pointTolerance;
            } else {
                const LocalTouch t = localTouch(a, b);
                ok = t.valid && std::fabs(t.gap) < o.pointTolerance && t.margin > -o.endSlack;
            }
            if (!ok) {
                ++r.badPoints;
                if (++bad == 1) note(r, name + ": no contact at " + pointText(q));
            }
        }
        // A curve of rounding length (an event a few units in the last place from a
        // seam, or from where two branches meet) has no direction to take sides by.
        if (norm(c.end - c.start) < 1e-6) continue;
        for (const double u : {0.02, 0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9, 0.98}) {
            const Point q = curvePoint(c, u);
            if (!segments) {
                const LocalTouch t = localTouch(placedFirst(s, q), placedSecond(s, q));
                if (!t.valid || t.margin < o.sideMargin || std::fabs(t.gap) > o.pointTolerance)
                    continue;
            } else if (segmentFlushError(placedFirst(s, q), placedSecond(s, q)) >
                       o.pointTolerance) {
                continue;
            }
            // Where the curve runs through the seam of y it has no direction to take
            // sides by either.
            if (periodicY && crossesSeamNear(c, u, 1e-6)) continue;
            const Point left = curveLeft(c, u);
            const Point ql = q + o.sideStep * left;
            const Point qr = q - o.sideStep * left;
            const bool overlapLeft =
                materialsOverlap(placedFirst(s, ql), placedSecond(s, ql), reach);
            const bool overlapRight =
                materialsOverlap(placedFirst(s, qr), placedSecond(s, qr), reach);
            ++r.sides;
            if (overlapLeft && overlapRight) {
                ++r.insideBlocked;
            } else if (!overlapLeft && !overlapRight) {
                ++r.pinched;
            } else if (overlapLeft != c.shape.blockedLeft || overlapRight == c.shape.blockedLeft) {
                ++r.wrongSides;
                note(r, name + ": blocked " + (c.shape.blockedLeft ? "left" : "right") +
                            " but overlap " + (overlapLeft ? "left" : "right") + " at " +
                            pointText(q));
            }
        }
    }
    // Completeness: sign changes of the gap along scan lines in both directions.
    if (segments || !separableContact(s.first, s.second)) return r;
    const ConfigBox box = configBox(s);
    const auto gapAt = [&](Point q) { return localTouch(placedFirst(s, q), placedSecond(s, q)); };
    for (int axis = 0; axis < 2; ++axis) {
        for (int line = 0; line < o.scanLines; ++line) {
            // Lines off the box's rational fractions, so that no line runs along a seam.
            const double f = (line + 0.5 + 0.123 * std::sin(line * 1.7)) / o.scanLines;
            const double fixed =
                axis == 0 ? box.y0 + f * (box.y1 - box.y0) : box.x0 + f * (box.x1 - box.x0);
            const double lo = axis == 0 ? box.x0 : box.y0;
            const double hi = axis == 0 ? box.x1 : box.y1;
            const auto at = [&](double t) { return axis == 0 ? Point{t, fixed} : Point{fixed, t}; };
            double prevT = lo;
            LocalTouch prev = gapAt(at(lo));
            for (int step = 1; step <= o.scanSteps; ++step) {
                const double t = lo + (hi - lo) * step / o.scanSteps;
                const LocalTouch cur = gapAt(at(t));
                if (prev.valid && cur.valid && prev.margin > 0 && cur.margin > 0 &&
                    (prev.gap > 0) != (cur.gap > 0)) {
                    double a = prevT;
                    double b = t;
                    const bool aPositive = prev.gap > 0;
                    bool lost = false;
                    LocalTouch mid;
                    for (int k = 0; k < 60 && !lost; ++k) {
                        const double m = (a + b) / 2;
                        mid = gapAt(at(m));
                        if (!mid.valid)
                            lost = true;
                        else if ((mid.gap > 0) == aPositive)
                            a = m;
                        else
                            b = m;
                    }
                    const Point contact = at((a + b) / 2);
                    const LocalTouch touch = gapAt(contact);
                    if (!lost && touch.valid && touch.margin > o.coverMargin) {
                        ++r.contacts;
                        double best = std::numeric_limits<double>::infinity();
                        for (const ContactCurve& c : curves)
                            best =
                                std::min(best, distanceToCurve(c, contact, periodicX, periodicY));
                        if (best > o.coverTolerance) {
                            ++r.missed;
                            note(r, "contact at " + pointText(contact) + " is " +
                                        std::to_string(best) + " from every curve");
                        }
                    }
                }
                prevT = t;
                prev = cur;
            }
        }
    }
    return r;
}

}  // namespace kinemap::testing

// ---------------------------------------------------------------------------------
// Grid cross-checks of emitted curves against the placed elements.

namespace kinemap::testing::scan {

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

}  // namespace kinemap::testing::scan
