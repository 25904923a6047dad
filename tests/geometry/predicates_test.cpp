#include "geometry/predicates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "reference_geometry.h"

namespace kinemap {
namespace {

using testing::distanceToElement;
using testing::loopPolygon;
using testing::polygonContains;
using testing::sampleElement;

const double halfSqrt2 = std::sqrt(0.5);

// The exact orientation against cases whose sign rounding hides: products near 2¹⁰⁴
// that round to the same double, and differences that are not representable.
TEST(Orientation, ExactWhereRoundedProductsTie) {
    const double big = 0x1p52;
    const struct {
        Point o, a, b;
        int sign;
    } cases[] = {
        {{0, 0}, {1, 0}, {0, 1}, 1},
        {{0, 0}, {0, 1}, {1, 0}, -1},
        {{0, 0}, {1, 1}, {2, 2}, 0},
        {{0.5, 0.5}, {12, 12}, {24, 24}, 0},
        // (2⁵² + 1)(2⁵² − 1) − 2⁵²·2⁵² = −1, while both products round to 2¹⁰⁴.
        {{0, 0}, {big + 1, big}, {big, big - 1}, -1},
        {{0, 0}, {big, big - 1}, {big + 1, big}, 1},
        // Seen from (0.5, 0.5) the differences are not doubles (2⁵² + 0.5): still −1.
        {{0.5, 0.5}, {big + 1, big}, {big, big - 1}, -1},
        // Coordinates differing in their last bits only.
        {{1, 1}, {std::nextafter(1.0, 2.0), std::nextafter(1.0, 2.0)}, {2, 2}, 0},
        {{1, 1}, {std::nextafter(1.0, 2.0), 1}, {2, 2}, 1},
        {{1, 1}, {2, 2}, {std::nextafter(1.0, 2.0), 1}, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orientation(c.o, c.a, c.b), c.sign)
            << c.o.x << "," << c.o.y << " " << c.a.x << "," << c.a.y << " " << c.b.x << ","
            << c.b.y;
    }
}

// GCC's 128-bit integers, outside ISO C++.
__extension__ typedef __int128 Wide;

// Integer points near one line, where 128-bit integers give the exact sign.
TEST(Orientation, AgreesWithIntegerArithmeticNearCollinear) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::int64_t> coordinate(-(std::int64_t{1} << 50),
                                                           std::int64_t{1} << 50);
    std::uniform_int_distribution<std::int64_t> nudge(-2, 2);
    for (int i = 0; i < 20000; ++i) {
        const std::int64_t ox = coordinate(random), oy = coordinate(random);
        const std::int64_t dx = coordinate(random) / 4, dy = coordinate(random) / 4;
        // b close to o + 2 (a − o): collinear give or take a nudge.
        const std::int64_t ax = ox + dx, ay = oy + dy;
        const std::int64_t bx = ox + 2 * dx + nudge(random), by = oy + 2 * dy + nudge(random);
        const Wide cross =
            static_cast<Wide>(ax - ox) * (by - oy) - static_cast<Wide>(ay - oy) * (bx - ox);
        const int expected = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        const auto d = [](std::int64_t v) { return static_cast<double>(v); };
        ASSERT_EQ(orientation({d(ox), d(oy)}, {d(ax), d(ay)}, {d(bx), d(by)}), expected) << i;
    }
}

TEST(WrapAngle, ReducesIntoClosedHalfTurns) {
    struct Case {
        double v;
        double expected;
    };
    const Case cases[] = {
        {0, 0},
        {pi, pi},
        {-pi, -pi},
        {3 * pi / 2, -pi / 2},
        {-3 * pi / 2, pi / 2},
        {-7, -7 + twoPi},
        {7, 7 - twoPi},
        {1 + 3 * twoPi, 1 + 3 * twoPi - 3 * twoPi},
        {-1 - 5 * twoPi, -1 - 5 * twoPi + 5 * twoPi},
    };
    for (const Case& c : cases) EXPECT_EQ(wrapAngle(c.v), c.expected) << c.v;
    // Huge angles must not overflow the truncation; the result stays in range.
    const double w = wrapAngle(1e30);
    EXPECT_LE(std::fabs(w), pi);
}

TEST(InAngleRange, PlainAndWrappingIntervalsIncludeTheirEnds) {
    struct Case {
        double v, lo, hi;
        bool expected;
    };
    const Case cases[] = {
        {0, -1, 1, true},  {-1, -1, 1, true},    {1, -1, 1, true}, {1.5, -1, 1, false},
        {3, 2, -2, true},  {0, 2, -2, false},    {2, 2, -2, true}, {-2, 2, -2, true},
        {-3, 2, -2, true}, {-1.9, 2, -2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inAngleRange(c.v, c.lo, c.hi), c.expected)
            << c.v << " in " << c.lo << ", " << c.hi;
    }
}

TEST(PrecedesIn, FollowsTheIntervalThroughTheWrap) {
    struct Case {
        double a, b, lo, hi;
        bool expected;
    };
    const Case cases[] = {
        {0, 0.5, -1, 1, true},
        {0.5, 0, -1, 1, false},
        // (2, −2) runs 2 … π, −π … −2: 3 comes before −3.
        {3, -3, 2, -2, true},
        {-3, 3, 2, -2, false},
        {2.5, 3, 2, -2, true},
        {3, 2.5, 2, -2, false},
        {-3, -2.5, 2, -2, true},
        {-2.5, -3, 2, -2, false},
        // Equal bounds wrap too (the whole turn starting at lo).
        {1.5, -1.5, 1, 1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(precedesIn(c.a, c.b, c.lo, c.hi), c.expected)
            << c.a << " before " << c.b << " in " << c.lo << ", " << c.hi;
    }
}

TEST(NormalInCone, CountsBothBoundsAndReadsLargeConesAsUnions) {
    struct Case {
        Point v, from, to;
        bool expected;
    };
    const Point diag{halfSqrt2, halfSqrt2};
    const Case cases[] = {
        // Quarter turn.
        {{1, 0}, {1, 0}, {0, 1}, true},
        {diag, {1, 0}, {0, 1}, true},
        {{0, 1}, {1, 0}, {0, 1}, true},
        {{-1, 0}, {1, 0}, {0, 1}, false},
        {{halfSqrt2, -halfSqrt2}, {1, 0}, {0, 1}, false},
        // Equal bounds: the whole circle.
        {{-1, 0}, {0, 1}, {0, 1}, true},
        {{0, -1}, {0, 1}, {0, 1}, true},
        {{0.6, -0.8}, {0, 1}, {0, 1}, true},
        // Half turn through (0, 1).
        {{0, 1}, {1, 0}, {-1, 0}, true},
        {{-1, 0}, {1, 0}, {-1, 0}, true},
        {{0, -1}, {1, 0}, {-1, 0}, false},
        // Three quarters from (0, 1) round to (1, 0).
        {{-1, 0}, {0, 1}, {1, 0}, true},
        {{0, -1}, {0, 1}, {1, 0}, true},
        {diag, {0, 1}, {1, 0}, false},
        // No direction: an undefined normal lies in no cone, an undefined cone holds
        // nothing (not even as "equal bounds").
        {{0, 0}, {1, 0}, {0, 1}, false},
        {{0, 0}, {0, 1}, {0, 1}, false},
        {{1, 0}, {0, 0}, {0, 0}, false},
        {diag, {0, 0}, {0, 1}, false},
        {{std::nan(""), 0}, {0, 1}, {0, 1}, false},
        {{0, 1}, {1, 0}, {std::nan(""), 1}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalInCone(c.v, c.from, c.to), c.expected)
            << "(" << c.v.x << ", " << c.v.y << ") in (" << c.from.x << ", " << c.from.y << ") → ("
            << c.to.x << ", " << c.to.y << ")";
    }
}

TEST(OnElement, ArcsTestTheNormalAndSegmentsTheFoot) {
    const Element quarter = makeArc({1, 0}, {0, 1}, {0, 0}, 1, true);
    EXPECT_TRUE(onElement({}, {halfSqrt2, halfSqrt2}, quarter));
    EXPECT_TRUE(onElement({}, {0, 1}, quarter));
    EXPECT_FALSE(onElement({}, {-halfSqrt2, halfSqrt2}, quarter));
    const Element circle = makeArc({2, 0}, {2, 0}, {1, 0}, 1, false);
    EXPECT_TRUE(onElement({}, {0.6, -0.8}, circle));
    // A corner whose two normals are equal covers every direction.
    EXPECT_TRUE(onElement({}, {-1, 0}, makeCorner({1, 1}, {0, 1}, {0, 1}, true)));
    EXPECT_FALSE(onElement({}, {-1, 0}, makeCorner({1, 1}, {1, 0}, {0, 1}, true)));

    // Segment from (1, 1) to (3, 1): the foot of p must lie between the ends; n is unused.
    const Element segment = makeSegment({1, 1}, {3, 1}, false);
    EXPECT_TRUE(onElement({1, 5}, {1, 0}, segment));
    EXPECT_TRUE(onElement({3, -2}, {1, 0}, segment));
    EXPECT_TRUE(onElement({2, 1}, {0, 1}, segment));
    EXPECT_FALSE(onElement({0.999, 1}, {0, 1}, segment));
    EXPECT_FALSE(onElement({3.001, 1}, {0, 1}, segment));
}

TEST(SolveSinCos, RootsComeInOrderAndTangencyNeedsTolerance) {
    struct Case {
        double a, b, c, d, tol;
        bool found;
        double t1, t2;
    };
    const Case cases[] = {
        // sin t = 0.5.
        {1, 0, -0.5, 0, 0, true, pi / 6, 5 * pi / 6},
        // sin t = −0.5: the second root wraps to −5π/6.
        {1, 0, 0.5, 0, 0, true, -pi / 6, -5 * pi / 6},
        // cos t = 0.5 written as b·cos t: φ = π/2, so the roots are −π/3 then π/3.
        {0, 2, -1, 0, 0, true, -pi / 3, pi / 3},
        // sin(t + 1) = 0.5: both roots shift by −1.
        {1, 0, -0.5, 1, 0, true, pi / 6 - 1, 5 * pi / 6 - 1},
        // Tangency sin t = 1: no root without tolerance, yet both roots are written.
        {1, 0, -1, 0, 0, false, pi / 2, pi / 2},
        {1, 0, -1, 0, 1e-10, true, pi / 2, pi / 2},
        {1, 0, 1, 0, 0, false, -pi / 2, -pi / 2},
        {1, 0, 1, 0, 1e-10, true, -pi / 2, -pi / 2},
        // Just past the tangency: inside the tolerance, and beyond it.
        {1, 0, -(1 + 1e-12), 0, 1e-10, true, pi / 2, pi / 2},
        {1, 0, -1.5, 0, 1e-10, false, pi / 2, pi / 2},
        // Coefficients whose squares overflow: sin t = 0.5 scaled by 1e200.
        {1e200, 0, -0.5e200, 0, 0, true, pi / 6, 5 * pi / 6},
        {0, 2e300, -1e300, 0, 0, true, -pi / 3, pi / 3},
        // No sine or cosine term at all: nothing found, both roots 0.
        {0, 0, 0.3, 0.2, 1e-10, false, 0, 0},
        {0, 0, 0, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        const Roots roots = solveSinCos(c.a, c.b, c.c, c.d, c.tol);
        EXPECT_EQ(roots.found, c.found) << c.a << " " << c.b << " " << c.c << " " << c.d;
        EXPECT_NEAR(roots.t1, c.t1, 1e-15) << c.a << " " << c.b << " " << c.c << " " << c.d;
        EXPECT_NEAR(roots.t2, c.t2, 1e-15) << c.a << " " << c.b << " " << c.c << " " << c.d;
    }
    // The tangency roots are exactly π/2: later steps compare them with other exact values.
    const Roots tangent = solveSinCos(1, 0, -1, 0, 0);
    EXPECT_EQ(tangent.t1, pi / 2);
    EXPECT_EQ(tangent.t2, pi / 2);
}

TEST(SolveSinCos, FoundRootsSatisfyTheEquation) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> coefficient(-3, 3);
    int solved = 0;
    for (int i = 0; i < 500; ++i) {
        const double a = coefficient(random), b = coefficient(random);
        const double c = coefficient(random), d = coefficient(random);
        const Roots roots = solveSinCos(a, b, c, d, 0);
        EXPECT_EQ(roots.found, std::fabs(c) < std::sqrt(a * a + b * b));
        if (!roots.found) continue;
        ++solved;
        for (const double t : {roots.t1, roots.t2}) {
            EXPECT_LE(std::fabs(t), pi);
            EXPECT_NEAR(a * std::sin(t + d) + b * std::cos(t + d) + c, 0, 1e-12);
        }
    }
    EXPECT_GT(solved, 100);
}

TEST(SolveCos, RootsOfCosineAndFailureAtOne) {
    const Roots half = solveCos(0.5, 0);
    ASSERT_TRUE(half.found);
    EXPECT_NEAR(half.t1, pi / 3, 1e-15);
    EXPECT_NEAR(half.t2, -pi / 3, 1e-15);
    // cos(t + 3) = 0: the roots π/2 − 3 and −π/2 − 3, the second wrapped.
    const Roots shifted = solveCos(0, 3);
    ASSERT_TRUE(shifted.found);
    EXPECT_NEAR(shifted.t1, pi / 2 - 3, 1e-15);
    EXPECT_NEAR(shifted.t2, -pi / 2 - 3 + twoPi, 1e-15);
    for (const double a : {1.0, -1.0, 1.5}) {
        const Roots none = solveCos(a, 0.4);
        EXPECT_FALSE(none.found) << a;
        EXPECT_EQ(none.t1, 0);
        EXPECT_EQ(none.t2, 0);
    }
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> value(-0.999, 0.999), shift(-10, 10);
    for (int i = 0; i < 200; ++i) {
        const double a = value(random), b = shift(random);
        const Roots roots = solveCos(a, b);
        ASSERT_TRUE(roots.found);
        EXPECT_NEAR(std::cos(roots.t1 + b), a, 1e-12);
        EXPECT_NEAR(std::cos(roots.t2 + b), a, 1e-12);
    }
}

TEST(IntersectLines, MeetsCrossingLinesAndRefusesParallelOnes) {
    const PointHit hit = intersectLines({1, 0, -1}, {0, 1, -2});
    ASSERT_TRUE(hit.found);
    EXPECT_EQ(hit.point, (Point{1, 2}));
    EXPECT_FALSE(intersectLines({1, 0, -1}, {1, 0, 3}).found);
    EXPECT_FALSE(intersectLines({halfSqrt2, halfSqrt2, 0}, {-halfSqrt2, -halfSqrt2, 1}).found);
    // The point lies on both lines for general ones.
    const Line l1{0.6, 0.8, -2};
    const Line l2{-0.28, 0.96, 0.5};
    const PointHit general = intersectLines(l1, l2);
    ASSERT_TRUE(general.found);
    EXPECT_NEAR(l1.a * general.point.x + l1.b * general.point.y + l1.c, 0, 1e-15);
    EXPECT_NEAR(l2.a * general.point.x + l2.b * general.point.y + l2.c, 0, 1e-15);
}

TEST(IntersectLineCircle, TangentMissesAndPointsComeInLineOrder) {
    EXPECT_FALSE(intersectLineCircle({0, 0}, 1, {0, 1, -1}).found);
    EXPECT_FALSE(intersectLineCircle({0, 0}, 1, {0, 1, -2}).found);
    // A corner's circle of radius 0 meets no line, even one through it.
    EXPECT_FALSE(intersectLineCircle({0, 0}, 0, {0, 1, 0}).found);

    struct Case {
        Line line;
        Point first, second;
    };
    const double h = std::sqrt(0.75);
    const Case cases[] = {
        {{0, 1, -0.5}, {-h, 0.5}, {h, 0.5}},
        // Unnormalised coefficients give the same points.
        {{0, 2, -1}, {-h, 0.5}, {h, 0.5}},
        // The opposite orientation of the line swaps them.
        {{0, -1, 0.5}, {h, 0.5}, {-h, 0.5}},
        {{1, 0, -0.5}, {0.5, h}, {0.5, -h}},
    };
    for (const Case& c : cases) {
        const PointPair pair = intersectLineCircle({0, 0}, 1, c.line);
        ASSERT_TRUE(pair.found);
        EXPECT_NEAR(pair.first.x, c.first.x, 1e-15);
        EXPECT_NEAR(pair.first.y, c.first.y, 1e-15);
        EXPECT_NEAR(pair.second.x, c.second.x, 1e-15);
        EXPECT_NEAR(pair.second.y, c.second.y, 1e-15);
    }
}

TEST(IntersectCircles, TangencyToleranceAndLeftPointFirst) {
    for (const bool tolerant : {false, true}) {
        const PointPair touching = intersectCircles(tolerant, {0, 0}, 1, {2, 0}, 1);
        ASSERT_TRUE(touching.found) << tolerant;
        EXPECT_EQ(touching.first, (Point{1, 0}));
        EXPECT_EQ(touching.second, (Point{1, 0}));
        EXPECT_FALSE(intersectCircles(tolerant, {0, 0}, 1, {2 + 1e-6, 0}, 1).found) << tolerant;
        // Internal tangency.
        const PointPair inner = intersectCircles(tolerant, {0, 0}, 2, {1, 0}, 1);
        ASSERT_TRUE(inner.found) << tolerant;
        EXPECT_EQ(inner.first, (Point{2, 0}));
        // Nested, apart and concentric circles.
        EXPECT_FALSE(intersectCircles(tolerant, {0, 0}, 3, {1, 0}, 1).found);
        EXPECT_FALSE(intersectCircles(tolerant, {0, 0}, 1, {0, 5}, 1).found);
        EXPECT_FALSE(intersectCircles(tolerant, {1, 1}, 1, {1, 1}, 1).found);
        EXPECT_FALSE(intersectCircles(tolerant, {1, 1}, 1, {1, 1}, 2).found);
    }
    // A gap of 1e-14 is outside exact tangency but within the squared tolerance 1e-12.
    EXPECT_FALSE(intersectCircles(false, {0, 0}, 1, {2 + 1e-14, 0}, 1).found);
    const PointPair near = intersectCircles(true, {0, 0}, 1, {2 + 1e-14, 0}, 1);
    ASSERT_TRUE(near.found);
    EXPECT_EQ(near.first, near.second);
    EXPECT_NEAR(near.first.x, 1, 1e-14);

    // The first point lies left of c1 → c2.
    const double h = std::sqrt(0.75);
    const PointPair up = intersectCircles(false, {0, 0}, 1, {1, 0}, 1);
    ASSERT_TRUE(up.found);
    EXPECT_NEAR(up.first.x, 0.5, 1e-15);
    EXPECT_NEAR(up.first.y, h, 1e-15);
    EXPECT_NEAR(up.second.y, -h, 1e-15);
    const PointPair down = intersectCircles(false, {1, 0}, 1, {0, 0}, 1);
    EXPECT_NEAR(down.first.y, -h, 1e-15);
    EXPECT_NEAR(down.second.y, h, 1e-15);

    // A corner (radius 0) lying on the other circle is its own touching point.
    const PointPair corner = intersectCircles(false, {3, 4}, 0, {0, 0}, 5);
    ASSERT_TRUE(corner.found);
    EXPECT_EQ(corner.first, (Point{3, 4}));
    EXPECT_EQ(corner.second, (Point{3, 4}));
    EXPECT_FALSE(intersectCircles(false, {3, 4.5}, 0, {0, 0}, 5).found);
}

TEST(PointOnElement, SegmentsArcsCirclesAndConcaveArcs) {
    const Element segment = makeSegment({0, 0}, {2, 0}, true);
    EXPECT_TRUE(pointOnElement({0, 0}, segment));
    EXPECT_TRUE(pointOnElement({2, 0}, segment));
    EXPECT_FALSE(pointOnElement({-0.1, 0}, segment));
    EXPECT_FALSE(pointOnElement({2.1, 0}, segment));
    EXPECT_TRUE(pointOnElement({-1, 0}, makeArc({1, 0}, {1, 0}, {0, 0}, 1, true)));
    // A corner has no radial direction at its vertex and contains nothing.
    EXPECT_FALSE(pointOnElement({1, 1}, makeCorner({1, 1}, {0, -1}, {1, 0}, true)));
    for (const bool forward : {true, false}) {
        // The first-quadrant quarter circle, traversed either way.
        const Element quarter = makeArc({1, 0}, {0, 1}, {0, 0}, 1, forward);
        EXPECT_TRUE(pointOnElement({halfSqrt2, halfSqrt2}, quarter)) << forward;
        EXPECT_TRUE(pointOnElement({1, 0}, quarter)) << forward;
        EXPECT_TRUE(pointOnElement({0, 1}, quarter)) << forward;
        EXPECT_FALSE(pointOnElement({-halfSqrt2, halfSqrt2}, quarter)) << forward;
        EXPECT_FALSE(pointOnElement({halfSqrt2, -halfSqrt2}, quarter)) << forward;
    }
}

TEST(ElementsIntersect, HandPickedContacts) {
    const Element a = makeSegment({0, 0}, {2, 2}, true);
    EXPECT_TRUE(elementsIntersect(a, makeSegment({0, 2}, {2, 0}, false)));
    EXPECT_FALSE(elementsIntersect(a, makeSegment({0, 2}, {0.9, 1.1}, true)));
    // Collinear overlapping segments are parallel: no crossing point is reported.
    EXPECT_FALSE(elementsIntersect(a, makeSegment({1, 1}, {3, 3}, true)));
    // Touching at an end point counts.
    EXPECT_TRUE(
        elementsIntersect(makeSegment({0, 0}, {2, 0}, true), makeSegment({2, 0}, {2, 3}, true)));

    const Element upper = makeArc({1, 0}, {-1, 0}, {0, 0}, 1, true);
    EXPECT_TRUE(elementsIntersect(upper, makeSegment({0, 0}, {0, 3}, true)));
    EXPECT_TRUE(elementsIntersect(makeSegment({0, 0}, {0, 3}, true), upper));
    EXPECT_FALSE(elementsIntersect(upper, makeSegment({0, 0}, {0, -3}, true)));
    // A tangent segment is a miss.
    EXPECT_FALSE(elementsIntersect(upper, makeSegment({-2, 1}, {2, 1}, true)));
    const Element lower = makeArc({-1, 0}, {1, 0}, {0, 0}, 1, false);
    // The circle about (0, 1.5) meets the unit circle twice, both times on its upper half.
    const Element high = makeArc({1, 1.5}, {1, 1.5}, {0, 1.5}, 1, true);
    EXPECT_TRUE(elementsIntersect(upper, high));
    EXPECT_FALSE(elementsIntersect(lower, high));
    EXPECT_FALSE(elementsIntersect(high, lower));
    // Two arcs touching exactly count (no tolerance needed for exact tangency).
    EXPECT_TRUE(elementsIntersect(upper, makeArc({1, 2}, {1, 2}, {0, 2}, 1, true)));
    EXPECT_FALSE(elementsIntersect(lower, makeArc({1, 2}, {1, 2}, {0, 2}, 1, true)));
    // The same circle reports no intersection point.
    EXPECT_FALSE(elementsIntersect(upper, lower));
}

// A random segment or arc (sometimes a full circle) in the square [−2, 2]².
Element randomElement(std::mt19937_64& random, bool arc) {
    std::uniform_real_distribution<double> coordinate(-2, 2), unit(0, 1);
    const bool forward = unit(random) < 0.5;
    if (!arc)
        return makeSegment({coordinate(random), coordinate(random)},
                           {coordinate(random), coordinate(random)}, forward);
    const Point c{coordinate(random) / 2, coordinate(random) / 2};
    const double r = 0.3 + 1.2 * unit(random);
    const double a0 = (2 * unit(random) - 1) * pi;
    const double sweep = unit(random) < 0.1 ? twoPi : 0.2 + (twoPi - 0.4) * unit(random);
    const Point start{c.x + r * std::cos(a0), c.y + r * std::sin(a0)};
    const Point end = sweep == twoPi
                          ? start
                          : Point{c.x + r * std::cos(a0 + sweep), c.y + r * std::sin(a0 + sweep)};
    return makeArc(start, end, c, r, forward);
}

// The element moved by `out` along its normal side and with its ends extended by
// `longer` (both may be negative), built from end points and centre only.
Element perturbed(const Element& e, double out, double longer) {
    if (e.kind == ElementKind::Segment) {
        const Point d = e.end - e.start;
        const double l = testing::length(d);
        const Point u{d.x / l, d.y / l};
        const Point n{u.y, -u.x};
        return makeSegment(e.start + out * n - longer * u, e.end + out * n + longer * u, e.forward);
    }
    const double r = e.radius + out;
    const double a0 = std::atan2(e.start.y - e.center.y, e.start.x - e.center.x);
    if (e.start == e.end) {
        const Point s{e.center.x + r * std::cos(a0), e.center.y + r * std::sin(a0)};
        return makeArc(s, s, e.center, r, e.forward);
    }
    const double sweep = testing::arcSweep(e);
    const double b0 = a0 - longer / e.radius;
    const double b1 = a0 + sweep + longer / e.radius;
    return makeArc({e.center.x + r * std::cos(b0), e.center.y + r * std::sin(b0)},
                   {e.center.x + r * std::cos(b1), e.center.y + r * std::sin(b1)}, e.center, r,
                   e.forward);
}

bool chordsCross(Point p, Point q, Point r, Point s) {
    const double d1 = cross(q - p, r - p), d2 = cross(q - p, s - p);
    const double d3 = cross(s - r, p - r), d4 = cross(s - r, q - r);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

// Whether the densely sampled polylines of the two elements cross.
bool sampledIntersect(const Element& a, const Element& b) {
    // 64 chords: the sagitta of the finest arcs (radius 0.3) stays below 4e-4, well
    // inside the δ = 0.01 by which decided cases must be stable.
    const std::vector<Point> pa = sampleElement(a, 64);
    const std::vector<Point> pb = sampleElement(b, 64);
    for (std::size_t i = 0; i + 1 < pa.size(); ++i) {
        for (std::size_t j = 0; j + 1 < pb.size(); ++j) {
            if (chordsCross(pa[i], pa[i + 1], pb[j], pb[j + 1])) return true;
        }
    }
    return false;
}

TEST(ElementsIntersect, AgreesWithSampledPolylinesOnRandomPairs) {
    std::mt19937_64 random(2024);
    const double delta = 0.01;
    int checked = 0, hits = 0;
    for (int i = 0; i < 600; ++i) {
        const Element a = randomElement(random, i % 3 != 2);
        const Element b = randomElement(random, i % 3 != 0);
        // Only cases whose sampled answer survives moving either element by δ sideways
        // or along its length are decided: near-tangencies and contacts near an end are
        // left out, because the samples cannot settle them.
        const bool expected = sampledIntersect(a, b);
        bool stable = true;
        for (const double out : {-delta, delta}) {
            stable = stable && sampledIntersect(perturbed(a, out, 0), b) == expected &&
                     sampledIntersect(a, perturbed(b, out, 0)) == expected &&
                     sampledIntersect(perturbed(a, 0, out), b) == expected &&
                     sampledIntersect(a, perturbed(b, 0, out)) == expected;
        }
        if (!stable) continue;
        ++checked;
        hits += expected;
        EXPECT_EQ(elementsIntersect(a, b), expected) << "case " << i;
    }
    EXPECT_GT(checked, 450);
    EXPECT_GT(hits, 100);
    EXPECT_GT(checked - hits, 100);
}

// Crossings of the upward ray from p with the sampled element, counted mod 2.
bool sampledCrossesUp(const Element& e, Point p) {
    const std::vector<Point> points = sampleElement(e, 2048);
    bool odd = false;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Point a = points[i], b = points[i + 1];
        if ((a.x <= p.x) == (b.x <= p.x)) continue;
        if (a.y + (p.x - a.x) * (b.y - a.y) / (b.x - a.x) > p.y) odd = !odd;
    }
    return odd;
}

TEST(CrossesRayUp, HandPickedArcBranches) {
    struct Case {
        Element arc;
        Point p;
        bool expected;
    };
    const Element upper = makeArc({1, 0}, {-1, 0}, {0, 0}, 1, true);
    const Element lower = makeArc({-1, 0}, {1, 0}, {0, 0}, 1, false);
    // Counter-clockwise from −45° to 225°: wraps over the whole upper half.
    const Element wide =
        makeArc({halfSqrt2, -halfSqrt2}, {-halfSqrt2, -halfSqrt2}, {0, 0}, 1, true);
    // From 135° round through the bottom to 45°.
    const Element reflex =
        makeArc({-halfSqrt2, halfSqrt2}, {halfSqrt2, halfSqrt2}, {0, 0}, 1, true);
    const Element circle = makeArc({1, 0}, {1, 0}, {0, 0}, 1, true);
    const Case cases[] = {
        {upper, {0.3, 0.2}, true},
        {upper, {0.3, -0.2}, true},
        {upper, {0.3, -3}, true},
        {upper, {0.3, 2}, false},
        {upper, {1.5, -3}, false},
        {lower, {0.3, 0.2}, false},
        {lower, {0.3, -3}, true},
        {lower, {0.3, -0.99}, true},
        {wide, {0.9, 0}, true},
        {wide, {0, -3}, true},
        {wide, {0.9, -3}, false},
        {reflex, {0, 0.5}, false},
        {reflex, {0.8, 0.1}, true},
        {reflex, {-0.8, 0.1}, true},
        {reflex, {0, -3}, true},
        {circle, {0.2, 0.3}, true},
        {circle, {0.2, -3}, false},
        {circle, {0.2, 3}, false},
        // A corner is never crossed.
        {makeCorner({0, 1}, {1, 0}, {0, 1}, true), {0, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crossesRayUp(c.arc, c.p), c.expected) << c.p.x << ", " << c.p.y;
    }
    const Element segment = makeSegment({0, 0}, {2, 2}, true);
    EXPECT_TRUE(crossesRayUp(segment, {1, 0.5}));
    EXPECT_FALSE(crossesRayUp(segment, {1, 1.5}));
    EXPECT_FALSE(crossesRayUp(segment, {1, 1}));
    EXPECT_FALSE(crossesRayUp(segment, {2.5, 0}));
    EXPECT_FALSE(crossesRayUp(makeSegment({1, 0}, {1, 3}, true), {1, -1}));
}

TEST(CrossesRayUp, AgreesWithSampledElementsForRandomPoints) {
    std::mt19937_64 random(99);
    std::uniform_real_distribution<double> coordinate(-2.5, 2.5);
    const double delta = 0.005;
    int checked = 0, crossings = 0;
    for (int i = 0; i < 400; ++i) {
        const Element e = randomElement(random, i % 4 != 0);
        for (int k = 0; k < 10; ++k) {
            const Point p{coordinate(random), coordinate(random)};
            // Keep away from the element and from the vertical lines through its ends and
            // its circle's leftmost and rightmost points, where samples cannot decide.
            if (distanceToElement(p, e) < delta) continue;
            if (std::fabs(p.x - e.start.x) < delta || std::fabs(p.x - e.end.x) < delta) continue;
            if (e.kind == ElementKind::Arc && (std::fabs(p.x - e.center.x - e.radius) < delta ||
                                               std::fabs(p.x - e.center.x + e.radius) < delta)) {
                continue;
            }
            ++checked;
            const bool expected = sampledCrossesUp(e, p);
            crossings += expected;
            EXPECT_EQ(crossesRayUp(e, p), expected) << "element " << i << " point " << k;
        }
    }
    EXPECT_GT(checked, 3000);
    EXPECT_GT(crossings, 300);
}

TEST(CrossesRayUp, ParityOverLoopsMatchesSampledPolygon) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> coordinate(-2.5, 2.5);
    int checked = 0, inside = 0;
    for (int l = 0; l < 30; ++l) {
        const std::vector<Element> loop = testing::randomLoop(random, 5 + l % 6, 0.6, 1.0);
        const std::vector<Point> polygon = loopPolygon(loop, 512);
        for (int k = 0; k < 100; ++k) {
            const Point p{coordinate(random), coordinate(random)};
            if (testing::distanceToLoop(p, loop) < 0.005) continue;
            bool parity = false;
            for (const Element& e : loop) parity = parity != crossesRayUp(e, p);
            ++checked;
            inside += parity;
            EXPECT_EQ(parity, polygonContains(polygon, p)) << "loop " << l << " point " << k;
        }
    }
    EXPECT_GT(checked, 2500);
    EXPECT_GT(inside, 500);
}

}  // namespace
}  // namespace kinemap
