#pragma once

// Independent references for the engineering answers of a pair: the parts placed
// directly at a configuration (cspace/placement.h), exact point-to-element distances
// (tests/geometry/reference_geometry.h), and the contact condition of two named
// elements written from their carriers (a circle or a line, moved by each part's own
// rule) and differentiated implicitly, never from the contact curves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "../geometry/reference_geometry.h"
#include "cspace/placement.h"
#include "measures/measures.h"
#include "pipeline/driver.h"

namespace kinemap::testing {

inline std::string measureFixture(const std::string& name) {
    return std::string(KINEMAP_SOURCE_DIR) + "/tests/fixtures/measures/" + name;
}

inline std::string sourcePath(const std::string& relative) {
    return std::string(KINEMAP_SOURCE_DIR) + "/" + relative;
}

// A file read, analysed, simulated and measured along its trace. Held by pointer: the
// pairs point into the session's parts.
struct MeasuredRun {
    Session session;
    ReadStatus status;
    std::vector<PairMeasures> measures;
    const Mechanism& mechanism() const { return session.mechanism; }
    const Pair& pair(std::size_t k) const { return session.mechanism.pairs[k]; }
};

inline std::unique_ptr<MeasuredRun> measureFile(const std::string& path, double step) {
    auto run = std::make_unique<MeasuredRun>();
    ::testing::internal::CaptureStdout();
    run->status = loadMechanismFile(path, run->session);
    ::testing::internal::GetCapturedStdout();
    if (!run->status.ok) return run;
    runSimulation(run->session);
    MeasureOptions options;
    options.step = step;
    run->measures = measureTrace(run->session.mechanism, run->session.trace, options);
    return run;
}

inline Point perp(Point v) {
    return {-v.y, v.x};
}
inline Point unit(Point v) {
    return (1.0 / length(v)) * v;
}

// The element ref of one of the pair's original parts, or null when it names none.
inline const Element* localElement(const Part& part, ElementRef ref) {
    if (ref.body < 0 || ref.body >= std::int32_t(part.bodies.size())) return nullptr;
    const Body& body = part.bodies[std::size_t(ref.body)];
    if (ref.loop < 0 || ref.loop >= std::int32_t(body.loops.size())) return nullptr;
    const Loop& loop = body.loops[std::size_t(ref.loop)];
    if (ref.element < 0 || ref.element >= std::int32_t(loop.elements.size())) return nullptr;
    return &loop.elements[std::size_t(ref.element)];
}

inline bool isCorner(const Element& e) {
    return isArc(e) && e.radius == 0;
}

// The element ref placed in the plane by placeParts at the configuration.
inline Element placedElement(const std::vector<PlacedBody>& bodies, ElementRef ref) {
    return bodies[std::size_t(ref.body)]
        .loops[std::size_t(ref.loop)]
        .loop.elements[std::size_t(ref.element)];
}

// The distance between two placed elements: each sampled at 400 steps and measured
// exactly against the other. An upper bound; two elements that touch tangentially are
// found within (step / 2)² / (2 · radius) of touching, under 1e-6 for the fixtures.
inline double elementDistance(const Element& a, const Element& b) {
    double best = INFINITY;
    for (Point p : sampleElement(a, 400)) best = std::min(best, distanceToElement(p, b));
    for (Point p : sampleElement(b, 400)) best = std::min(best, distanceToElement(p, a));
    return best;
}

// How a placed point or direction of a part moves with the part's parameter: value, first
// and second derivative.
struct Jet {
    Point v;
    Point d1;
    Point d2;
};

inline Jet pointJet(const Part& part, Point placed) {
    if (part.rotating) {
        const Point r = placed - part.refPoint;
        return {placed, perp(r), -r};
    }
    return {placed, part.direction, {0, 0}};
}

inline Jet directionJet(const Part& part, Point n) {
    if (part.rotating) return {n, perp(n), -n};
    return {n, {0, 0}, {0, 0}};
}

// The velocity of a point of the part per unit parameter change.
inline Point pointVelocity(const Part& part, Point p) {
    return pointJet(part, p).d1;
}

// The contact of two named elements through their carriers: a circle (an arc's circle, or
// a corner as a circle of radius 0) or a line (a segment's). F(x, y) = 0 where the
// carriers touch, with the branch (external or internal circles, the side of a line)
// fixed where the elements stand; its partial derivatives give dy/dx and d²y/dx² of the
// contact curve by implicit differentiation; normal and point are those of the carriers
// at the configuration (the common normal, out of the first element into the second, and
// the foot of the first's circle on it, or of a circle on a line).
struct CarrierContact {
    bool valid = false;
    // Two lines: no isolated contact to differentiate.
    bool twoLines = false;
    double f = 0;
    double fx = 0;
    double fy = 0;
    double fxx = 0;
    double fxy = 0;
    double fyy = 0;
    Point normal;
    Point point;
    double ratio() const { return -fx / fy; }
    double d2ydx2() const {
        const double r = ratio();
        return -(fxx + 2 * fxy * r + fyy * r * r) / fy;
    }
};

// The branch constant of the contact condition, chosen where the elements stand.
struct CarrierBranch {
    double constant = 0;
    // For two circles with the second the larger one around the first (internal
    // contact): the contact point lies on the far side of the first circle.
    bool insideSecond = false;
};

inline CarrierContact carrierContact(const Pair& pair, ElementRef a, ElementRef b, Point c,
                                     std::optional<CarrierBranch>* branch = nullptr) {
    CarrierContact k;
    const Part& p = *pair.first;
    const Part& q = *pair.second;
    const PlacedPair placed = placePairParts(pair, c);
    const Element e1 = placedElement(placed.first, a);
    const Element e2 = placedElement(placed.second, b);
    const bool line1 = e1.kind == ElementKind::Segment;
    const bool line2 = e2.kind == ElementKind::Segment;
    if (line1 && line2) {
        k.twoLines = true;
        return k;
    }
    CarrierBranch chosen;
    if (!line1 && !line2) {
        const Jet c1 = pointJet(p, e1.center);
        const Jet c2 = pointJet(q, e2.center);
        const Point u = c1.v - c2.v;
        const double d = length(u);
        const double outer = e1.radius + e2.radius;
        const double inner = std::fabs(e1.radius - e2.radius);
        if (branch && *branch) {
            chosen = **branch;
        } else {
            chosen.constant = std::fabs(d - outer) <= std::fabs(d - inner) ? outer : inner;
            chosen.insideSecond = chosen.constant != outer && e2.radius > e1.radius;
        }
        const double l = chosen.constant;
        k.f = dot(u, u) - l * l;
        k.fx = 2 * dot(u, c1.d1);
        k.fy = -2 * dot(u, c2.d1);
        k.fxx = 2 * (dot(c1.d1, c1.d1) + dot(u, c1.d2));
        k.fyy = 2 * (dot(c2.d1, c2.d1) - dot(u, c2.d2));
        k.fxy = -2 * dot(c1.d1, c2.d1);
        const Point toSecond = unit(c2.v - c1.v);
        k.point = c1.v + ((chosen.insideSecond ? -1.0 : 1.0) * e1.radius) * toSecond;
        if (!isCorner(e1)) {
            k.normal = e1.forward ? unit(k.point - c1.v) : unit(c1.v - k.point);
        } else {
            k.normal = e2.forward ? unit(c2.v - k.point) : unit(k.point - c2.v);
        }
    } else if (!line1) {
        // A circle of the first part against a line of the second.
        const Jet c1 = pointJet(p, e1.center);
        const Jet q2 = pointJet(q, e2.start);
        const Jet n2 = directionJet(q, e2.startNormal);
        const Point w = c1.v - q2.v;
        const double s = dot(n2.v, w);
        chosen.constant =
            branch && *branch ? (*branch)->constant : (s < 0 ? -e1.radius : e1.radius);
        k.f = s - chosen.constant;
        k.fx = dot(n2.v, c1.d1);
        k.fxx = dot(n2.v, c1.d2);
        k.fy = dot(n2.d1, w) - dot(n2.v, q2.d1);
        k.fyy = dot(n2.d2, w) - 2 * dot(n2.d1, q2.d1) - dot(n2.v, q2.d2);
        k.fxy = dot(n2.d1, c1.d1);
        k.point = c1.v - s * n2.v;
        k.normal = -n2.v;
    } else {
        // A line of the first part against a circle of the second.
        const Jet q1 = pointJet(p, e1.start);
        const Jet n1 = directionJet(p, e1.startNormal);
        const Jet c2 = pointJet(q, e2.center);
        const Point w = c2.v - q1.v;
        const double s = dot(n1.v, w);
        chosen.constant =
            branch && *branch ? (*branch)->constant : (s < 0 ? -e2.radius : e2.radius);
        k.f = s - chosen.constant;
        k.fx = dot(n1.d1, w) - dot(n1.v, q1.d1);
        k.fxx = dot(n1.d2, w) - 2 * dot(n1.d1, q1.d1) - dot(n1.v, q1.d2);
        k.fy = dot(n1.v, c2.d1);
        k.fyy = dot(n1.v, c2.d2);
        k.fxy = dot(n1.d1, c2.d1);
        k.point = c2.v - s * n1.v;
        k.normal = n1.v;
    }
    if (branch) *branch = chosen;
    k.valid = std::isfinite(k.f) && std::isfinite(k.fy);
    return k;
}

// The y at which the carriers of the named elements touch with x held, by Newton's method
// from the configuration; the branch is the one where they stand.
inline std::optional<double> touchingY(const Pair& pair, ElementRef a, ElementRef b, Point c) {
    std::optional<CarrierBranch> branch;
    double y = c.y;
    for (int i = 0; i < 60; ++i) {
        const CarrierContact k = carrierContact(pair, a, b, {c.x, y}, &branch);
        if (!k.valid || k.twoLines || k.fy == 0) return std::nullopt;
        const double step = k.f / k.fy;
        y -= step;
        if (std::fabs(step) <= 1e-15 * (1 + std::fabs(y))) return y;
    }
    return y;
}

// The angle in [0, π/2] between a normal and a velocity.
inline double angleBetweenLines(Point n, Point v) {
    return std::acos(std::min(1.0, std::fabs(dot(unit(n), unit(v)))));
}

// What the reference found for one contact readout.
struct ContactReference {
    // The y where the named elements touch at the readout's x; the readout's y if none.
    double touchingY = 0;
    std::optional<double> ratio;
    std::optional<double> d2ydx2;
    std::optional<double> pressureAngle;
};

// Checks a contact readout at configuration c against direct placement and the carriers
// of its named elements:
//  - the refs name elements of the pair's two parts;
//  - placed at c, the named elements are no farther apart than near (the configuration
//    lies within the curve tolerance of their contact curve) and no farther than the
//    parts' clearance plus near (no other element pair is clearly closer);
//  - their carriers touch within slack (vertically) of c;
//  - dy/dx and d²y/dx² are those of the touching carriers at c.x, to 1e-9 scaled by the
//    size of the derivative;
//  - the normal is the carriers' common normal where they touch at c.x, and the point is
//    their point of contact there;
//  - the pressure angle is the angle between that normal and the velocity of the
//    second part's point there.
inline ContactReference checkContact(const Pair& pair, const ContactReadout& r, Point c,
                                     double slack) {
    ContactReference ref;
    ref.touchingY = c.y;
    const Element* a = localElement(*pair.first, r.first);
    const Element* b = localElement(*pair.second, r.second);
    EXPECT_TRUE(a && b) << "element refs " << r.first.body << "/" << r.first.loop << "/"
                        << r.first.element << " and " << r.second.body << "/" << r.second.loop
                        << "/" << r.second.element;
    if (!a || !b) return ref;
    const double near = nearContactFactor * pair.curveTolerance * pairSpeed(pair);
    const PlacedPair placed = placePairParts(pair, c);
    const Element e1 = placedElement(placed.first, r.first);
    const Element e2 = placedElement(placed.second, r.second);
    const double named = elementDistance(e1, e2);
    EXPECT_LE(named, near) << "the named elements are not touching";
    EXPECT_LE(named, placedPartsClearance(placed, INFINITY) + near)
        << "another element pair is clearly closer";
    const CarrierContact k = carrierContact(pair, r.first, r.second, c);
    if (k.twoLines) return ref;
    if (!k.valid) {
        ADD_FAILURE() << "carriers without a contact condition";
        return ref;
    }
    const std::optional<double> y = touchingY(pair, r.first, r.second, c);
    if (!y) {
        ADD_FAILURE() << "the carriers do not touch near the configuration";
        return ref;
    }
    ref.touchingY = *y;
    const CarrierContact at = carrierContact(pair, r.first, r.second, {c.x, *y});
    const double expectedRatio = at.ratio();
    EXPECT_NEAR(*y, c.y,
                slack * std::sqrt(1 + expectedRatio * expectedRatio) + contactTolerance(pair))
        << "the named elements' contact curve is not at the configuration";
    if (std::fabs(expectedRatio) < 1e6) {
        ref.ratio = expectedRatio;
        ref.d2ydx2 = at.d2ydx2();
        const double scale = 1 + std::fabs(expectedRatio);
        EXPECT_TRUE(r.ratio.has_value())
            << "no ratio where the contact curve has slope " << expectedRatio;
        if (r.ratio) {
            EXPECT_NEAR(*r.ratio, expectedRatio, 1e-9 * scale);
        }
        EXPECT_TRUE(r.d2ydx2.has_value());
        if (r.d2ydx2) {
            EXPECT_NEAR(*r.d2ydx2, *ref.d2ydx2,
                        1e-9 * scale * scale + 1e-9 * std::fabs(*ref.d2ydx2));
        }
    }
    // Normal, point and pressure angle are those of the contact on the curve at the
    // configuration's x, where the carriers touch exactly.
    EXPECT_NEAR(length(r.normal), 1.0, 1e-12);
    EXPECT_LE(length(r.normal - at.normal), 1e-9)
        << "normal (" << r.normal.x << ", " << r.normal.y << "), common normal where the "
        << "elements touch (" << at.normal.x << ", " << at.normal.y << ")";
    const PlacedPair touching = placePairParts(pair, {c.x, *y});
    const double size = 1 + length(at.point);
    EXPECT_LE(distanceToElement(r.point, placedElement(touching.first, r.first)), 1e-9 * size);
    EXPECT_LE(distanceToElement(r.point, placedElement(touching.second, r.second)), 1e-9 * size);
    // Along the common tangent a tangency point is found only to about the square root of
    // the rounding (two carriers that touch cross or miss by an ulp).
    EXPECT_LE(length(r.point - at.point), 1e-7 * size);
    const Point v = pointVelocity(*pair.second, at.point);
    if (length(v) > 0) {
        ref.pressureAngle = angleBetweenLines(at.normal, v);
        // A turning second part's point moves across its radius: the point's freedom along
        // the tangent turns its velocity by up to that much over the lever.
        const double lever = length(at.point - pair.second->refPoint);
        const double allowed = 1e-9 + (pair.second->rotating ? 1e-7 * size / lever : 0.0);
        EXPECT_TRUE(r.pressureAngle.has_value());
        if (r.pressureAngle) {
            EXPECT_NEAR(*r.pressureAngle, *ref.pressureAngle, allowed);
        }
    }
    return ref;
}

// A readout on a vertex between two curves names in contact the curve on the side of
// larger x, in otherSide the one on the side of smaller x: delta to the right, on the
// contact's own curve, the parts do not overlap (that curve is the boundary there), and
// delta to the left, on the other side's curve, neither (placement finds no depth at
// all; the swapped names give depths of 1e-4 and more at the fixtures' vertices, also
// where two curves meet tangentially, as a flank passing from a corner to the segment
// it ends).
inline void checkSides(const Pair& pair, const Readout& r, double delta) {
    const Point c = r.configuration;
    const double allowed = 1e-9;
    auto depth = [&](Point at) { return placedPartsPenetration(placePairParts(pair, at), 1.0); };
    const std::optional<double> right =
        touchingY(pair, r.contact->first, r.contact->second, {c.x + delta, c.y});
    const std::optional<double> left =
        touchingY(pair, r.otherSide->first, r.otherSide->second, {c.x - delta, c.y});
    ASSERT_TRUE(right && left);
    EXPECT_LE(depth({c.x + delta, *right}), allowed)
        << "right of the vertex the contact's curve lies inside blocked space";
    EXPECT_LE(depth({c.x - delta, *left}), allowed)
        << "left of the vertex the other side's curve lies inside blocked space";
}

// The configuration with one coordinate replaced: axis 1 the second part's, 0 the first's.
inline Point withCoordinate(Point c, int axis, double value) {
    return axis == 1 ? Point{c.x, value} : Point{value, c.y};
}

// Where the free stretch of one coordinate through the free configuration `from` ends in
// the direction sense, by direct placement: stepping by step until the parts overlap
// (within reach), then bisecting to 1e-12. None when they do not overlap within reach.
inline std::optional<double> placementEnd(const Pair& pair, Point from, int axis, double sense,
                                          double step, double reach) {
    const double v = axis == 1 ? from.y : from.x;
    auto overlaps = [&](double d) {
        return partsOverlapAt(pair, withCoordinate(from, axis, v + sense * d));
    };
    double free = 0;
    double blocked = -1;
    for (double d = step; d < reach + step; d += step) {
        const double at = std::min(d, reach);
        if (overlaps(at)) {
            blocked = at;
            break;
        }
        free = at;
    }
    if (blocked < 0) return std::nullopt;
    while (blocked - free > 1e-12) {
        const double mid = 0.5 * (free + blocked);
        (overlaps(mid) ? blocked : free) = mid;
    }
    return v + sense * free;
}

// Checks a play interval of one coordinate (axis 1 the second part's, 0 the first's)
// through c against direct placement:
//  - the configuration lies in it;
//  - no point of it is clearly blocked (17 samples from end to end, or 32 round a full
//    turn): nearer than nearContactFactor curve tolerances to free in the configuration
//    plane, as the polylines that bound the regions lie within one tolerance of the
//    curves (a dwell on a polyline vertex may sit a tolerance into a curve's peak);
//  - each closed end is where placement finds the parts meet, stepping out from a free
//    point of the interval: within twice the curve tolerance across the boundary, that
//    is within 2 · tolerance · √(1 + s²) along the axis, s the boundary's slope against
//    the other axis there, itself found by placement with the other coordinate moved by
//    ±5 tolerances (the larger one-sided slope). Where nothing meets beyond an end, the
//    boundary only touches the line there (the parts must touch at the end).
// An open end lies on the box side. Where the parts touch all along the line (a face
// sliding on a face), only the samples are judged.
inline void checkPlayByPlacement(const Pair& pair, Point c, const PlayInterval& play, int axis) {
    const double tol = pair.curveTolerance;
    const double clearly = nearContactFactor * tol;
    const double near = nearContactFactor * tol * pairSpeed(pair);
    const double v = axis == 1 ? c.y : c.x;
    EXPECT_LE(play.lo, v + 1e-9);
    EXPECT_GE(play.hi, v - 1e-9);
    const double lo = play.full ? v - std::numbers::pi : play.lo;
    const double hi = play.full ? v + std::numbers::pi : play.hi;
    const int samples = play.full ? 32 : 16;
    for (int k = 0; k <= samples; ++k) {
        const double t = lo + (hi - lo) * k / samples;
        const PlacedPair placed = placePairParts(pair, withCoordinate(c, axis, t));
        EXPECT_LE(placedBlockedDistance(placed, 2 * clearly), clearly)
            << "clearly blocked inside the play [" << play.lo << ", " << play.hi << "] at " << t;
    }
    if (play.full) return;
    for (int side = 0; side < 2; ++side) {
        if (!(side == 0 ? play.openBelow : play.openAbove)) continue;
        const double boxEnd = axis == 1 ? (side == 0 ? pair.box.ymin : pair.box.ymax)
                                        : (side == 0 ? pair.box.xmin : pair.box.xmax);
        EXPECT_EQ(side == 0 ? play.lo : play.hi, boxEnd) << "an open end off the box side";
    }
    const double width = hi - lo;
    std::optional<Point> start;
    for (double f : {0.5, 0.3, 0.7, 0.1, 0.9}) {
        const Point p = withCoordinate(c, axis, lo + f * width);
        if (!partsOverlapAt(pair, p)) {
            start = p;
            break;
        }
    }
    if (!start) return;
    const double step = std::max(width / 32, tol);
    const double reach = 1.5 * width + 50 * tol;
    const int other = 1 - axis;
    const double h = 5 * tol;
    for (int side = 0; side < 2; ++side) {
        if (side == 0 ? play.openBelow : play.openAbove) continue;
        const double sense = side == 0 ? -1.0 : 1.0;
        const double end = side == 0 ? play.lo : play.hi;
        const double from = axis == 1 ? start->y : start->x;
        const std::optional<double> met =
            placementEnd(pair, *start, axis, sense, step, std::fabs(end - from) + reach);
        if (!met) {
            EXPECT_LE(
                placedPartsClearance(placePairParts(pair, withCoordinate(c, axis, end)), near),
                near)
                << "nothing meets past the end " << end << " of the play [" << play.lo << ", "
                << play.hi << "], and the parts do not touch there";
            continue;
        }
        double slope = 0;
        bool sloped = false;
        for (double dh : {-h, h}) {
            Point moved = *start;
            (other == 1 ? moved.y : moved.x) += dh;
            if (partsOverlapAt(pair, moved)) continue;
            const std::optional<double> there =
                placementEnd(pair, moved, axis, sense, step, std::fabs(end - from) + reach);
            if (!there) continue;
            slope = std::max(slope, std::fabs(*there - *met) / h);
            sloped = true;
        }
        if (!sloped) continue;
        EXPECT_NEAR(end, *met, 2 * tol * std::sqrt(1 + slope * slope) + 1e-9)
            << (side == 0 ? "lower" : "upper") << " end of the play [" << play.lo << ", " << play.hi
            << "], boundary slope " << slope;
    }
}

// The free interval of one coordinate through the free configuration c by direct
// placement: stepping out each way until the parts overlap, then bisecting to 1e-13. An
// end not met within reach is left at c ± reach.
struct PlacementPlay {
    double lo = 0;
    double hi = 0;
};

inline PlacementPlay placementPlay(const Pair& pair, Point c, int axis, double step, double reach) {
    const double v = axis == 1 ? c.y : c.x;
    double ends[2];
    for (int side = 0; side < 2; ++side) {
        const double sense = side == 0 ? -1.0 : 1.0;
        double free = 0;
        double blocked = -1;
        for (double d = step; d <= reach; d += step) {
            if (partsOverlapAt(pair, withCoordinate(c, axis, v + sense * d))) {
                blocked = d;
                break;
            }
            free = d;
        }
        if (blocked < 0) {
            ends[side] = v + sense * reach;
            continue;
        }
        while (blocked - free > 1e-13) {
            const double mid = 0.5 * (free + blocked);
            (partsOverlapAt(pair, withCoordinate(c, axis, v + sense * mid)) ? blocked : free) = mid;
        }
        ends[side] = v + sense * free;
    }
    return {ends[0], ends[1]};
}

// The configuration of readout k of a run's pair, for messages.
inline std::string describe(const Readout& r) {
    return "time " + std::to_string(r.time) + ", configuration (" +
           std::to_string(r.configuration.x) + ", " + std::to_string(r.configuration.y) + ")";
}

inline bool sameElements(const ContactReadout& a, const ContactReadout& b) {
    auto same = [](ElementRef u, ElementRef v) {
        return u.body == v.body && u.loop == v.loop && u.element == v.element;
    };
    return same(a.first, b.first) && same(a.second, b.second);
}

}  // namespace kinemap::testing
