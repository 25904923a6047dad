#include "geometry/element.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace kinemap {
namespace {

constexpr double halfSqrt2 = 0.70710678118654757;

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

    const Element circle = makeArc({2, 1}, {2, 1}, {1, 1}, 1, true);
    ASSERT_TRUE(isFullCircle(circle));
    const Element moved = rotateElement(circle, 0.7, {3, -2});
    EXPECT_TRUE(isFullCircle(moved));
    expectNear(moved.center, {std::cos(0.7) - std::sin(0.7) + 3, std::sin(0.7) + std::cos(0.7) - 2});
}

TEST(Element, TranslatedSegmentKeepsNormalAndZeroCentre) {
    const Element s = makeSegment({0, 0}, {0, 2}, true);
    const Element t = transformElement(s, 1, 0, {5, 7});
    EXPECT_EQ(t.start, (Point{5, 7}));
    EXPECT_EQ(t.end, (Point{5, 9}));
    EXPECT_EQ(t.center, (Point{0, 0}));
    EXPECT_EQ(t.startNormal, s.startNormal);
}

TEST(Element, CornerKeepsItsGivenNormalsThroughTransforms) {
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

}  // namespace
}  // namespace kinemap
