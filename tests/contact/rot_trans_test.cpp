#include "contact/rot_trans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "contact/blocked_side.h"
#include "contact_helpers.h"

namespace kinemap {
namespace {

using testing::PairKind;
using testing::scan::PairSetup;

constexpr double kPi = std::numbers::pi;

using testing::scan::arcBetween;
using testing::scan::direction;
using testing::scan::fullCircle;
using testing::scan::polar;

using Routine = void (*)(const Element&, const Element&, std::vector<ContactCurve>&);

// A rotating cam element (turned by x about the origin) and a translating follower
// element (moved by (y, 0)), with the displacements over which contacts are sought.
struct CamFollower {
    const char* what;
    Routine routine;
    Element cam;
    Element follower;
    double yLo;
    double yHi;
};

// Roller, flat faces and corners of a follower to the right of the cam (normals facing
// −x), and cam lobes, flats and corners facing them.
const Element lobe = arcBetween({0.4, 0.2}, 1.0, -1.0, 2.6, true);
const Element roller = arcBetween({2.8, 0.3}, 0.5, 1.9, 4.4, true);
const Element face = makeSegment({2.3, 1.2}, {2.0, -1.0}, true);
const Element camCorner = makeCorner({1.2, 0.3}, direction(-0.4), direction(0.9), true);
const Element followerCorner = makeCorner({2.5, 0}, direction(2.4), direction(3.9), true);
const Element flat = makeSegment({1.0, -0.8}, {1.0, 0.8}, true);  // normal (1, 0)

const CamFollower cases[] = {
    {"lobe against roller", rotTransArcArc, lobe, roller, -6, 2},
    // Circles of radius 0.3 touching only while the cam's centre is high: a closed loop
    // through the seam of x, cut by the roller's ends.
    {"disc against a roller under it", rotTransArcArc, fullCircle({0, -1}, 0.3),
     arcBetween({0, 1.2}, 0.3, -2.5, -0.64, true), -2, 2},
    // The same loop with the cam's lobe partial too (facing up when turned half round):
    // events of both elements.
    {"lobe against a roller under it", rotTransArcArc, arcBetween({0, -1}, 0.3, -2.8, -0.3, true),
     arcBetween({0, 1.2}, 0.3, -2.5, -0.64, true), -2, 2},
    // A convex lobe inside a hollow (concave arc, material outside its circle).
    {"lobe inside a hollow", rotTransArcArc, arcBetween({0.4, 0.2}, 0.5, 1.5, 4.8, true),
     arcBetween({2.5, 0.2}, 2.2, 2.2, 4.1, false), -4, 2},
    {"cam corner against roller", rotTransArcArc, camCorner, roller, -6, 2},
    {"lobe against follower corner", rotTransArcArc, lobe, followerCorner, -6, 2},
    {"lobe against a face", rotTransArcSegment, arcBetween({0.4, 0.2}, 1.0, -1.5, 1.5, true), face,
     -6, 2},
    // A face on the far side of the cam, facing +x: blocked above the curve.
    {"lobe against a face facing +x", rotTransArcSegment,
     arcBetween({0.4, 0.2}, 1.0, 1.6, 4.7, true), makeSegment({-2.0, -1.0}, {-2.3, 1.2}, true), -2,
     6},
    // A face along the motion: vertical lines, of which only one faces the lobe.
    {"lobe under a face along the motion", rotTransArcSegment,
     arcBetween({1.0, 0}, 0.8, 0.5, 2.6, true), makeSegment({-1, 1.5}, {1, 1.5}, true), -3, 3},
    {"cam corner against a face", rotTransArcSegment, camCorner, face, -6, 2},
    {"flat against roller", rotTransSegmentArc, flat, roller, -6, 2},
    {"flat against follower corner", rotTransSegmentArc, flat, followerCorner, -6, 2},
    // The flat face touches the roller on both sides of the poles of the branch.
    {"long flat against a full roller", rotTransSegmentArc,
     makeSegment({0.5, -2.0}, {0.5, 2.0}, true), fullCircle({2.8, 0.3}, 0.5), -6, 3},
};

double reachOf(const Element& e) {
    return std::max(testing::scan::norm(e.start), testing::scan::norm(e.end)) +
           (isArc(e) ? e.radius + testing::scan::norm(e.center) : 0.0);
}

// For every cam/follower pair: the curves touch, they cover every interior contact of a
// dense grid, and they are blocked on the side where the materials overlap.
TEST(RotTrans, CurvesAgreeWithThePlacedElements) {
    for (const CamFollower& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ContactCurve> curves;
        c.routine(c.cam, c.follower, curves);
        EXPECT_FALSE(curves.empty());
        const PairSetup setup{&c.cam, &c.follower, PairKind::RotTrans, {}};
        testing::scan::expectCurvesTouch(curves, setup, 3e-7);
        const int nx = 361;
        const int ny = 241;
        const double hx = 2 * kPi / (nx - 1);
        const double hy = (c.yHi - c.yLo) / (ny - 1);
        const double touchTol = 0.25 * (std::min(reachOf(c.cam), 3.0) * hx + hy);
        const int touching =
            testing::scan::expectCoverage(curves, setup, -kPi, kPi, c.yLo, c.yHi, nx, ny, touchTol);
        EXPECT_GT(touching, 10);
        EXPECT_GT(testing::scan::expectBlockedSide(curves, setup), 0);
    }
}

TEST(RotTrans, CentredDiscTooFarBelowTheFollower) {
    // A disc centred on the pivot keeps its height: a roller whose centre line passes at
    // least the sum of the radii away never touches it.
    std::vector<ContactCurve> curves;
    rotTransArcArc(fullCircle({0, 0}, 1), fullCircle({3, 1.5}, 0.5), curves);
    EXPECT_TRUE(curves.empty());
    // Nearer, the contact heights are constant: y = −C2.x ∓ √(h² − C2.y²).
    rotTransArcArc(fullCircle({0, 0}, 1), fullCircle({3, 1.2}, 0.5), curves);
    ASSERT_EQ(curves.size(), 2u);
    const double root = std::sqrt(1.5 * 1.5 - 1.2 * 1.2);
    for (const ContactCurve& curve : curves) {
        EXPECT_EQ(curve.start.x, -kPi);
        EXPECT_EQ(curve.end.x, kPi);
        bool valid = true;
        const double y = evaluateCurve(curve.shape, 0.7, valid);
        EXPECT_TRUE(std::abs(y - (-3 - root)) < 1e-12 || std::abs(y - (-3 + root)) < 1e-12);
    }
}

TEST(RotTrans, LobeUnderAFaceAlongTheMotionGivesOneVerticalLine) {
    const Element arc = arcBetween({1.0, 0}, 0.8, 0.5, 2.6, true);
    const Element top = makeSegment({-1, 1.5}, {1, 1.5}, true);
    std::vector<ContactCurve> curves;
    rotTransArcSegment(arc, top, curves);
    // The centre (cos x, sin x) is 0.8 below the face where sin x = 0.7; the lobe faces
    // up only at the first of the two angles. The face's ends bound the displacement.
    ASSERT_EQ(curves.size(), 1u);
    const ContactCurve& c = curves[0];
    EXPECT_EQ(c.shape.kind, CurveKind::Line);
    EXPECT_NEAR(c.start.x, std::asin(0.7), 1e-12);
    EXPECT_NEAR(c.end.x, std::asin(0.7), 1e-12);
    EXPECT_NEAR(c.start.y, std::cos(std::asin(0.7)) - 1, 1e-12);
    EXPECT_NEAR(c.end.y, std::cos(std::asin(0.7)) + 1, 1e-12);
    // A face higher than the lobe ever reaches gives nothing.
    curves.clear();
    rotTransArcSegment(arc, makeSegment({-1, 2.5}, {1, 2.5}, true), curves);
    EXPECT_TRUE(curves.empty());
}

TEST(RotTrans, SegmentAgainstArcIsCutAtThePoles) {
    const Element longFlat = makeSegment({0.5, -2.0}, {0.5, 2.0}, true);
    std::vector<ContactCurve> curves;
    rotTransSegmentArc(longFlat, fullCircle({2.8, 0.3}, 0.5), curves);
    // The flat's line runs along the motion at x = ±π/2: no piece spans a pole, and the
    // blocked side flips from one side of a pole to the other.
    ASSERT_GE(curves.size(), 2u);
    bool sides[2] = {false, false};
    for (const ContactCurve& c : curves) {
        for (const double pole : {-kPi / 2, kPi / 2})
            EXPECT_FALSE(c.start.x < pole && pole < c.end.x);
        sides[c.shape.blockedLeft ? 1 : 0] = true;
    }
    EXPECT_TRUE(sides[0] && sides[1]);
}

// Two segments touch along a stretch only when flush; with the follower's face slanted
// to the motion that happens at one configuration, where the cam's flat lies on the
// face: the flat's two ends give the events, equal up to rounding, and the Line between
// them is that configuration. (Turning the cam either way from there tilts the flat into
// the face, so there is no free side to check.)
TEST(RotTrans, SegmentsTouchWhereFlush) {
    const Element slanted = makeSegment({1.8, 1.2}, {2.0, -1.0}, true);
    std::vector<ContactCurve> curves;
    rotTransSegmentSegment(flat, slanted, curves);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_LT(testing::scan::norm(curves[0].end - curves[0].start), 1e-12);
    const PairSetup setup{&flat, &slanted, PairKind::RotTrans, {}};
    testing::scan::expectCurvesTouch(curves, setup, 3e-7);
    for (const ContactCurve& c : curves) {
        EXPECT_EQ(c.shape.kind, CurveKind::Line);
        // The flat's normal (1, 0) turned by x is opposite to the face's normal.
        EXPECT_NEAR(std::cos(c.start.x), -slanted.startNormal.x, 1e-12);
    }
    // A face parallel to the turned flat but beside it, sharing no stretch with it:
    // no end lies on the other segment, and nothing is emitted.
    curves.clear();
    rotTransSegmentSegment(makeSegment({1.0, -0.8}, {1.0, 0.8}, true),
                           makeSegment({2.3, 3.2}, {2.0, 1.0}, true), curves);
    EXPECT_TRUE(curves.empty());
}

// The blocked side of a Line of two segments, decided at the curve's middle, against
// steps off it: a flat of the cam flush against a face of the follower along the
// motion, at the angle π/2 where the flat's line is the face's line.
TEST(SegmentLineBlockedLeft, AgreesWithStepsOffTheCurve) {
    const Element camFlat = makeSegment({1.0, 0.2}, {1.0, 0.9}, true);        // normal (1, 0)
    const Element followerFace = makeSegment({-2.0, 1.0}, {2.0, 1.0}, true);  // normal (0, −1)
    const PairSetup setup{&camFlat, &followerFace, PairKind::RotTrans, {}};
    // The flat turned by π/2 spans x from −0.9 to −0.2 on the line y = 1, and the face
    // covers all of it for y from −2.2 to 1.1. Turning the cam on moves the flat down,
    // away from the face: the blocked side is the smaller x, left of upward travel.
    for (const bool upward : {true, false}) {
        SCOPED_TRACE(upward);
        const Point a{kPi / 2, upward ? -1.0 : 1.5};
        const Point b{kPi / 2, upward ? 1.5 : -1.0};
        ContactCurve c{&camFlat, &followerFace, a, b, {}};
        c.shape.kind = CurveKind::Line;
        c.shape.blockedLeft = segmentLineBlockedLeft(camFlat, followerFace, a, b, nullptr);
        EXPECT_EQ(c.shape.blockedLeft, upward);
        EXPECT_GT(testing::scan::expectBlockedSide({c}, setup, 1e-5, -1), 0);
    }
    // Two rotating parts with the same pivot: turning the second with the first keeps the
    // contact, so the curve runs along x = y + const and the blocked side is the one
    // where the first part turns on into the second.
    const Point samePivot{0, 0};
    const Element secondFace = makeSegment({0.4, 1.0}, {-0.6, 1.0}, false);  // normal (0, −1)
    const PairSetup rotRot{&camFlat, &secondFace, PairKind::RotRot, samePivot};
    const Point a{kPi / 2 - 0.2, -0.2};
    const Point b{kPi / 2 + 0.2, 0.2};
    ContactCurve c{&camFlat, &secondFace, a, b, {}};
    c.shape.kind = CurveKind::Line;
    c.shape.blockedLeft = segmentLineBlockedLeft(camFlat, secondFace, a, b, &samePivot);
    EXPECT_TRUE(c.shape.blockedLeft);
    EXPECT_GT(testing::scan::expectBlockedSide({c}, rotRot, 1e-5, -1), 0);
}

}  // namespace
}  // namespace kinemap
