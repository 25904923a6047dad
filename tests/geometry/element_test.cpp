/*
 * Builds segments, arcs, circles and corners from literal coordinates and checks the normals,
 * transformed copies, touching points and carrier lines derived from them, then the vector helpers
 * on extreme values. Results that need no rounding are compared with EXPECT_EQ; those that pass
 * through sines, cosines or square roots mostly go through a 1e-15 tolerance. The last test joins
 * the two themes, giving elements huge or zero-length offsets and expecting unit or zero normals.
 */
#include "geometry/element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace kinemap {
namespace {

constexpr double halfSqrt2 = 0.70710678118654757;

// The tolerance is absolute, a few rounding steps for coordinates near 1, so it suits only small
// expected values. A quarter turn needs it because the cosine of the double nearest π/2 is about
// 6e-17, not 0.
void expectNear(Point actual, Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-15);
    EXPECT_NEAR(actual.y, expected.y, 1e-15);
}

TEST(Element, SegmentNormalIsOnTheRightOfTravel) {
    const Element forward = makeSegment({0, 0}, {1, 0}, true);
    EXPECT_EQ(forward.startNormal, (Point{0, -1}));
    EXPECT_EQ(forward.endNormal, (Point{0, -1}));
    EXPECT_EQ(forward.center, (Point{0, 0}));
    EXPECT_EQ(forward.radius, 0.0);
    // The flag leaves the stored start at (0, 0) and end at (1, 0); only the direction of travel
    // flips. Travel is then (−1, 0), whose right-hand side is (0, 1).
    const Element backward = makeSegment({0, 0}, {1, 0}, false);
    EXPECT_EQ(backward.startNormal, (Point{0, 1}));
    EXPECT_EQ(backward.endNormal, (Point{0, 1}));
    // Travelled end → start, the normal is still on the right of travel.
    EXPECT_EQ(entryPoint(backward), (Point{1, 0}));
    EXPECT_EQ(exitNormal(backward), (Point{0, 1}));
}

TEST(Element, ArcNormalsFollowForward) {
    const Element convex = makeArc({1, 0}, {0, 1}, {0, 0}, 1, true);
    EXPECT_EQ(convex.startNormal, (Point{1, 0}));
    EXPECT_EQ(convex.endNormal, (Point{0, 1}));
    // Each normal is the unit offset from the centre, negated when forward is false: (1, 0)
    // becomes (−1, 0).
    const Element concave = makeArc({1, 0}, {0, 1}, {0, 0}, 1, false);
    EXPECT_EQ(concave.startNormal, (Point{-1, 0}));
    EXPECT_EQ(concave.endNormal, (Point{0, -1}));
    // The geometry is the same counter-clockwise quarter either way.
    EXPECT_EQ(concave.start, convex.start);
    EXPECT_EQ(concave.end, convex.end);
}

TEST(Element, RotationTurnsPointsCentreAndNormals) {
    const Element quarter = makeArc({1, 0}, {0, 1}, {0, 0}, 1, true);
    const Element turned = rotateElement(quarter, std::numbers::pi / 2, {0, 0});
    expectNear(turned.start, {0, 1});
    expectNear(turned.end, {-1, 0});
    expectNear(turned.startNormal, {0, 1});
    expectNear(turned.endNormal, {-1, 0});
    EXPECT_EQ(turned.radius, 1.0);
    EXPECT_TRUE(turned.forward);

    // A full circle is an arc whose start and end coincide, so rotation must carry both to
    // identical doubles or the circle would stop being recognised as one.
    const Element circle = makeArc({2, 1}, {2, 1}, {1, 1}, 1, true);
    ASSERT_TRUE(isFullCircle(circle));
    const Element moved = rotateElement(circle, 0.7, {3, -2});
    EXPECT_TRUE(isFullCircle(moved));
    // The turn is about the origin and the shift comes after it: centre (1, 1) goes to (cos − sin,
    // sin + cos), then moves by (3, −2).
    expectNear(moved.center,
               {std::cos(0.7) - std::sin(0.7) + 3, std::sin(0.7) + std::cos(0.7) - 2});
}

TEST(Element, TranslatedSegmentKeepsNormalAndZeroCentre) {
    const Element s = makeSegment({0, 0}, {0, 2}, true);
    // The factors 1 and 0 leave directions unturned, so every result is exact. A segment's centre
    // is a placeholder and must not pick up the shift.
    const Element t = transformElement(s, 1, 0, {5, 7});
    EXPECT_EQ(t.start, (Point{5, 7}));
    EXPECT_EQ(t.end, (Point{5, 9}));
    EXPECT_EQ(t.center, (Point{0, 0}));
    EXPECT_EQ(t.startNormal, s.startNormal);
}

TEST(Element, CornerKeepsItsGivenNormalsThroughTransforms) {
    // With radius 0 no normal can be derived from the centre, so the given ones must be turned
    // along with the point. Here (1, 1) turns to (−1, 1) and shifts to (0, 1), while the normals
    // turn without shifting.
    const Element corner = makeCorner({1, 1}, {1, 0}, {0, 1}, true);
    EXPECT_EQ(corner.kind, ElementKind::Arc);
    EXPECT_EQ(corner.radius, 0.0);
    const Element turned = rotateElement(corner, std::numbers::pi / 2, {1, 0});
    EXPECT_EQ(turned.start, turned.end);
    EXPECT_EQ(turned.start, turned.center);
    expectNear(turned.start, {0, 1});
    expectNear(turned.startNormal, {0, 1});
    expectNear(turned.endNormal, {-1, 0});
}

TEST(Element, PointWithNormal) {
    const Element quarter = makeArc({1, 0}, {0, 1}, {0, 0}, 1, true);
    expectNear(pointWithNormal(quarter, {halfSqrt2, halfSqrt2}), {halfSqrt2, halfSqrt2});
    // A stored normal returns the stored end point bit for bit.
    const Element placed = rotateElement(quarter, 0.3, {0.1, 0.2});
    EXPECT_EQ(pointWithNormal(placed, placed.endNormal), placed.end);
    EXPECT_EQ(pointWithNormal(placed, placed.startNormal), placed.start);
    // A concave arc touches where its inward-pointing normal is given.
    const Element concave = makeArc({1, 0}, {0, 1}, {0, 0}, 1, false);
    expectNear(pointWithNormal(concave, {-halfSqrt2, -halfSqrt2}), {halfSqrt2, halfSqrt2});
}

TEST(Element, CarrierLine) {
    const Element s = makeSegment({0, 1}, {2, 1}, true);  // normal (0, −1)
    // The normal supplies a and b, and c is minus its dot product with a point of the segment:
    // −(0·0 + −1·1) = 1. Passing false negates all three, which is the same line facing the other
    // way.
    const Line out = carrierLine(s, true);
    EXPECT_EQ(out.a, 0.0);
    EXPECT_EQ(out.b, -1.0);
    EXPECT_EQ(out.c, 1.0);
    const Line in = carrierLine(s, false);
    EXPECT_EQ(in.b, 1.0);
    EXPECT_EQ(in.c, -1.0);
    // Points of the segment satisfy the equation.
    EXPECT_EQ(in.a * 1.5 + in.b * 1 + in.c, 0.0);
}

// Lengths and unit vectors hold for components far beyond where their squares
// overflow or underflow, and match the plain formula bit for bit in between.
TEST(VectorLength, ScalesWhereTheSquaresLeaveTheDoubles) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Point v;
        double length;
        Point unit;
    };
    const Case cases[] = {
        {"3-4-5", {3, -4}, 5, {0.6, -0.8}},
        {"squares overflow", {3e200, 4e200}, 5e200, {0.6, 0.8}},
        {"one huge component", {-1e300, 1}, 1e300, {-1, 1e-300}},
        {"largest doubles", {1.7e308, 1.7e308}, inf, {halfSqrt2, halfSqrt2}},
        {"squares underflow", {3e-200, -4e-200}, 5e-200, {0.6, -0.8}},
        {"subnormal", {5e-324, 0}, 5e-324, {1, 0}},
        {"zero", {0, -0.0}, 0, {0, 0}},
        {"infinite component", {inf, 1}, inf, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An infinite expected length takes its own branch because infinity minus infinity is NaN,
        // which no tolerance accepts.
        if (std::isinf(c.length)) {
            // 1.7e308·√2 is past the largest double; the direction is still there.
            EXPECT_TRUE(std::isinf(vectorLength(c.v)));
        } else {
            // The tolerance is relative, so for the zero and subnormal cases it rounds to 0 and
            // demands an exact match.
            EXPECT_NEAR(vectorLength(c.v), c.length, 1e-15 * c.length);
        }
        const Point u = unitVector(c.v);
        EXPECT_NEAR(u.x, c.unit.x, 1e-15);
        EXPECT_NEAR(u.y, c.unit.y, 1e-15);
    }
    EXPECT_TRUE(std::isnan(vectorLength({nan, 1})));
    EXPECT_EQ(unitVector({nan, 1}), (Point{0, 0}));
    EXPECT_FALSE(hasDirection({0, 0}));
    EXPECT_FALSE(hasDirection({nan, 0}));
    EXPECT_TRUE(hasDirection({0, 1e-320}));
    // Ordinary vectors: exactly √(x² + y²).
    for (const Point v :
         {Point{0.1, 0.7}, Point{-123.456, 1e-3}, Point{1e100, -3e99}, Point{2e-150, 1e-150}}) {
        // The squares of these components stay within the normal doubles, the smallest being
        // 1e-300, so equality is exact: a scaled computation could differ in the last bit.
        EXPECT_EQ(vectorLength(v), std::sqrt(v.x * v.x + v.y * v.y));
    }
}

// Elements 1e200 from the origin keep unit normals and carrier lines; elements without
// a direction get the normal (0, 0) rather than NaN or an overflowed zero.
TEST(Element, HugeAndDegenerateElementsHaveDefinedNormals) {
    // Travel is (−2e200, 0), whose squared length would overflow, yet its right-hand side must
    // still come out as exactly (0, 1).
    const Element far = makeSegment({1e200, 1e200}, {-1e200, 1e200}, true);
    EXPECT_EQ(far.startNormal, (Point{0, 1}));
    const Line line = carrierLine(far, true);
    EXPECT_EQ(line.a, 0.0);
    EXPECT_EQ(line.b, 1.0);
    EXPECT_EQ(line.c, -1e200);
    // The start lies 1e200 from the centre although the radius is 0.3, so the normal (1, 0) can
    // only come from normalising the offset, not from dividing it by the radius.
    const Element wideArc = makeArc({1e200, 0.7}, {-0.3, 0.4}, {-0.3, 0.7}, 0.3, true);
    EXPECT_EQ(wideArc.startNormal, (Point{1, 0}));
    EXPECT_NEAR(wideArc.endNormal.y, -1, 1e-15);
    const Element turned = rotateElement(wideArc, std::numbers::pi / 2, {1e200, 0});
    expectNear(turned.startNormal, {0, 1});

    const Element point = makeSegment({2, 3}, {2, 3}, true);
    EXPECT_EQ(point.startNormal, (Point{0, 0}));
    EXPECT_EQ(point.endNormal, (Point{0, 0}));
    // With a zero normal c is 0 as well, even though the point is at (2, 3).
    const Line none = carrierLine(point, true);
    EXPECT_EQ(none.a, 0.0);
    EXPECT_EQ(none.b, 0.0);
    EXPECT_EQ(none.c, 0.0);
    // Each end gets its own normal: the start sits on the centre and has no direction, while the
    // end's offset (1, 0) is negated because forward is false.
    const Element onCentre = makeArc({1, 1}, {2, 1}, {1, 1}, 0, false);
    EXPECT_EQ(onCentre.startNormal, (Point{0, 0}));
    EXPECT_EQ(onCentre.endNormal, (Point{-1, 0}));
    EXPECT_EQ(rotateElement(onCentre, 1.0, {5, 5}).startNormal, (Point{0, 0}));
}

}  // namespace
}  // namespace kinemap
