// The engineering answers of cams and a Scotch yoke against their textbook forms: a round
// eccentric cam (eccentricity e, radius R, centre at angle φ) lifts a flat-faced
// translating follower to e·sin(θ + φ) + R with dy/dθ = e·cos(θ + φ), d²y/dθ² =
// −e·sin(θ + φ) and a pressure angle of 0; an offset knife edge on the line x = ε rests on
// it at e·sin θ + √(R² − (ε − e·cos θ)²) with tan φ = |y' − ε| / y; a crank pin of radius
// 0.2 at distance 1 in a slot 0.5 wide holds the yoke at cos θ ± 0.05; two discs at two
// depths hold a frame between them.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "measure_checks.h"

namespace kinemap::testing {
namespace {

constexpr double pi = std::numbers::pi;

struct FlatCamCase {
    const char* name;
    std::string path;
    double e;
    double phase;
    double radius;
    // Height of the follower's flat face above its frame origin.
    double face;
};

void PrintTo(const FlatCamCase& c, std::ostream* os) {
    *os << c.name;
}

class FlatFacedFollower : public ::testing::TestWithParam<FlatCamCase> {};

// Every in-contact readout: the lift to the curve tolerance, the derivatives to 1e-9, the
// normal straight up out of the disc, the point above the disc's centre, the touching
// elements the disc and the follower's flat face, and the play of the cam with the
// follower held (the cam turns freely while its lift stays below the follower: a width
// of π + 2·asin((y + face − R) / e)).
TEST_P(FlatFacedFollower, LiftRatioCurvatureAndPressureAngle) {
    const FlatCamCase& c = GetParam();
    const auto run = measureFile(c.path, 0.01);
    ASSERT_TRUE(run->status.ok) << run->status.message;
    const Pair& pair = run->pair(0);
    const double tol = pair.curveTolerance;
    std::size_t inContact = 0;
    std::size_t playsChecked = 0;
    for (const Readout& r : run->measures[0].records) {
        if (!r.contact) continue;
        ++inContact;
        SCOPED_TRACE(describe(r));
        const ContactReadout& k = *r.contact;
        const double u = r.configuration.x + c.phase;
        const double lift = c.e * std::sin(u) + c.radius - c.face;
        EXPECT_NEAR(r.configuration.y, lift,
                    tol * std::sqrt(1 + c.e * c.e) + contactTolerance(pair));
        ASSERT_TRUE(k.ratio && k.d2ydx2 && k.pressureAngle);
        EXPECT_NEAR(*k.ratio, c.e * std::cos(u), 1e-9);
        EXPECT_NEAR(*k.d2ydx2, -c.e * std::sin(u), 1e-9);
        EXPECT_NEAR(*k.pressureAngle, 0.0, 1e-9);
        EXPECT_NEAR(k.normal.x, 0.0, 1e-9);
        EXPECT_NEAR(k.normal.y, 1.0, 1e-9);
        // The point where the disc touches the face at this x: above the disc's centre, to
        // the square root of the rounding along the face.
        EXPECT_NEAR(k.point.x, c.e * std::cos(u), 1e-7);
        EXPECT_NEAR(k.point.y, lift + c.face, 1e-9);
        const Element* disc = localElement(*pair.first, k.first);
        const Element* face = localElement(*pair.second, k.second);
        ASSERT_TRUE(disc && face);
        EXPECT_TRUE(isFullCircle(*disc));
        EXPECT_EQ(face->kind, ElementKind::Segment);
        EXPECT_EQ(face->start.y, c.face);
        EXPECT_EQ(face->end.y, c.face);
        const double s = (r.configuration.y + c.face - c.radius) / c.e;
        if (r.playFirst && !r.playFirst->full && std::fabs(s) < 0.9) {
            const double width = pi + 2 * std::asin(s);
            EXPECT_NEAR(playWidth(*r.playFirst), width,
                        4 * tol / (c.e * std::sqrt(1 - s * s)) + 2 * tol);
            ++playsChecked;
        }
        ASSERT_TRUE(r.playSecond);
        EXPECT_NEAR(r.playSecond->lo, lift, 2 * tol);
        EXPECT_TRUE(r.playSecond->openAbove);
    }
    EXPECT_GT(inContact, 200u);
    EXPECT_GT(playsChecked, 100u);
}

INSTANTIATE_TEST_SUITE_P(
    Cams, FlatFacedFollower,
    ::testing::Values(FlatCamCase{"eccentric", sourcePath("examples/eccentric-cam.mech"), 0.4, 0.0,
                                  1.0, 0.0},
                      FlatCamCase{"phased", measureFixture("cam-flat.mech"), 0.3, 0.7, 0.9, 0.15}),
    [](const ::testing::TestParamInfo<FlatCamCase>& p) { return std::string(p.param.name); });

struct KnifeCase {
    const char* name;
    std::string path;
    double e;
    double radius;
    // The knife edge's line of slide x = offset.
    double offset;
};

void PrintTo(const KnifeCase& c, std::ostream* os) {
    *os << c.name;
}

class OffsetKnifeEdge : public ::testing::TestWithParam<KnifeCase> {};

// Every in-contact readout of an offset knife edge on the eccentric disc: lift, ratio and
// second derivative from the closed form; the pressure angle, at the readout's x, both
// from the textbook formula tan φ = |y' − ε| / y and from the geometry (the disc's radial
// direction through the knife's tip against the slide direction), to 1e-9; the touching
// elements are the disc and the knife's tip corner.
TEST_P(OffsetKnifeEdge, LiftRatioAndPressureAngle) {
    const KnifeCase& c = GetParam();
    const auto run = measureFile(c.path, 0.01);
    ASSERT_TRUE(run->status.ok) << run->status.message;
    const Pair& pair = run->pair(0);
    const double tol = pair.curveTolerance;
    std::size_t inContact = 0;
    double largest = 0;
    for (const Readout& r : run->measures[0].records) {
        if (!r.contact) continue;
        ++inContact;
        SCOPED_TRACE(describe(r));
        const ContactReadout& k = *r.contact;
        const double t = r.configuration.x;
        const double u = c.offset - c.e * std::cos(t);
        const double du = c.e * std::sin(t);
        const double ddu = c.e * std::cos(t);
        const double w = std::sqrt(c.radius * c.radius - u * u);
        const double dw = -u * du / w;
        const double ddw = -(du * du + u * ddu) / w - (u * du) * (u * du) / (w * w * w);
        const double lift = c.e * std::sin(t) + w;
        const double ratio = c.e * std::cos(t) + dw;
        const double d2 = -c.e * std::sin(t) + ddw;
        EXPECT_NEAR(r.configuration.y, lift,
                    tol * std::sqrt(1 + ratio * ratio) + contactTolerance(pair));
        ASSERT_TRUE(k.ratio && k.d2ydx2 && k.pressureAngle);
        EXPECT_NEAR(*k.ratio, ratio, 1e-9 * (1 + std::fabs(ratio)));
        EXPECT_NEAR(*k.d2ydx2, d2, 1e-9 * (1 + std::fabs(d2)));
        const double textbook = std::atan(std::fabs(ratio - c.offset) / lift);
        EXPECT_NEAR(*k.pressureAngle, textbook, 1e-9);
        const Point tip{c.offset, lift};
        const Point centre{c.e * std::cos(t), c.e * std::sin(t)};
        const Point radial = unit(tip - centre);
        EXPECT_NEAR(*k.pressureAngle, std::acos(radial.y), 1e-9);
        EXPECT_LE(length(k.normal - radial), 1e-9);
        EXPECT_LE(length(k.point - tip), 1e-9);
        const Element* disc = localElement(*pair.first, k.first);
        const Element* knife = localElement(*pair.second, k.second);
        ASSERT_TRUE(disc && knife);
        EXPECT_TRUE(isFullCircle(*disc));
        EXPECT_TRUE(isCorner(*knife));
        EXPECT_EQ(knife->start, (Point{c.offset, 0}));
        largest = std::max(largest, *k.pressureAngle);
    }
    EXPECT_GT(inContact, 200u);
    // The offset tilts the contact normal well away from the slide.
    EXPECT_GT(largest, 0.2);
}

INSTANTIATE_TEST_SUITE_P(
    Cams, OffsetKnifeEdge,
    ::testing::Values(KnifeCase{"plus", measureFixture("cam-knife-plus.mech"), 0.4, 1.0, 0.25},
                      KnifeCase{"minus", measureFixture("cam-knife-minus.mech"), 0.4, 1.0, -0.3}),
    [](const ::testing::TestParamInfo<KnifeCase>& p) { return std::string(p.param.name); });

// The Scotch yoke of examples/holed-part.mech: the yoke's play along its slide is the
// slot's clearance 0.5 − 0.4 = 0.1 at every readout, around cos θ; in contact the pin
// bears on a straight side, so y = cos θ ± 0.05, dy/dθ = −sin θ, d²y/dθ² = −cos θ and
// the normal lies along the slide (pressure angle 0); the crank's play with the yoke held
// is the arc of angles whose pin centre cos θ stays within y ± 0.05.
TEST(ScotchYoke, PlayIsTheSlotClearance) {
    const auto run = measureFile(sourcePath("examples/holed-part.mech"), 0.01);
    ASSERT_TRUE(run->status.ok) << run->status.message;
    const Pair& pair = run->pair(0);
    const double tol = pair.curveTolerance;
    const double clearance = 0.5 - 0.4;
    std::size_t inContact = 0;
    std::size_t cranksChecked = 0;
    const PairMeasures& m = run->measures[0];
    for (const Readout& r : m.records) {
        SCOPED_TRACE(describe(r));
        const double t = r.configuration.x;
        const double y = r.configuration.y;
        ASSERT_TRUE(r.playSecond);
        EXPECT_FALSE(r.playSecond->openBelow || r.playSecond->openAbove);
        EXPECT_NEAR(playWidth(*r.playSecond), clearance, 3 * tol);
        EXPECT_NEAR(r.playSecond->lo, std::cos(t) - clearance / 2, 2 * tol);
        EXPECT_NEAR(r.playSecond->hi, std::cos(t) + clearance / 2, 2 * tol);
        const double s1 = y - clearance / 2;
        const double s2 = y + clearance / 2;
        if (r.playFirst && std::max(std::fabs(s1), std::fabs(s2)) < 0.95) {
            const double width = std::acos(s1) - std::acos(s2);
            EXPECT_NEAR(playWidth(*r.playFirst), width, 8 * tol);
            ++cranksChecked;
        }
        if (!r.contact) continue;
        ++inContact;
        const ContactReadout& k = *r.contact;
        EXPECT_NEAR(std::fabs(y - std::cos(t)), clearance / 2, 2 * tol);
        ASSERT_TRUE(k.ratio && k.d2ydx2 && k.pressureAngle);
        EXPECT_NEAR(*k.ratio, -std::sin(t), 1e-9);
        EXPECT_NEAR(*k.d2ydx2, -std::cos(t), 1e-9);
        EXPECT_NEAR(*k.pressureAngle, 0.0, 1e-9);
        EXPECT_NEAR(std::fabs(k.normal.x), 1.0, 1e-9);
        const Element* side = localElement(*pair.second, k.second);
        ASSERT_TRUE(side);
        EXPECT_EQ(side->kind, ElementKind::Segment);
        EXPECT_EQ(r.contact->first.body, 0) << "the arm at depth [1, 2] meets nothing";
    }
    EXPECT_GT(inContact, 500u);
    EXPECT_GT(cranksChecked, 200u);
    EXPECT_NEAR(m.summary.playSecond.min, clearance, 3 * tol);
    EXPECT_NEAR(m.summary.playSecond.max, clearance, 3 * tol);
    ASSERT_TRUE(m.summary.maxPressureAngle);
    EXPECT_NEAR(*m.summary.maxPressureAngle, 0.0, 1e-9);
}

// The double cam of examples/two-layers.mech: the disc of radius 1 centred (0.4, 0) holds
// the frame's upper plate at y ≥ 0.4·sin θ + 1, the disc of radius 0.7 centred (0.3, 0.1)
// holds its lower plate, 1.86 lower, at y ≤ 0.3·sin θ + 0.1·cos θ − 0.7 + 1.86; the
// frame's play is 0.16 + 0.1·(cos θ − sin θ), from 0.16 − 0.1·√2 to 0.16 + 0.1·√2 over a
// turn. In contact with either disc the ratio and second derivative are those of its
// centre's height, and the pressure angle is 0.
TEST(DoubleCam, PlayBetweenTheDiscs) {
    const auto run = measureFile(sourcePath("examples/two-layers.mech"), 0.01);
    ASSERT_TRUE(run->status.ok) << run->status.message;
    const Pair& pair = run->pair(0);
    const double tol = pair.curveTolerance;
    const PairMeasures& m = run->measures[0];
    std::size_t inContact[2] = {0, 0};
    for (const Readout& r : m.records) {
        SCOPED_TRACE(describe(r));
        const double t = r.configuration.x;
        const double below = 0.4 * std::sin(t) + 1;
        const double above = 0.3 * std::sin(t) + 0.1 * std::cos(t) - 0.7 + 1.86;
        ASSERT_TRUE(r.playSecond);
        EXPECT_FALSE(r.playSecond->openBelow || r.playSecond->openAbove);
        EXPECT_NEAR(r.playSecond->lo, below, 2 * tol);
        EXPECT_NEAR(r.playSecond->hi, above, 2 * tol);
        EXPECT_NEAR(playWidth(*r.playSecond), 0.16 + 0.1 * (std::cos(t) - std::sin(t)), 3 * tol);
        if (!r.contact) continue;
        const ContactReadout& k = *r.contact;
        ASSERT_EQ(k.first.body, k.second.body) << "a disc meets only the plate at its depth";
        ASSERT_TRUE(k.first.body == 0 || k.first.body == 1);
        ++inContact[k.first.body];
        ASSERT_TRUE(k.ratio && k.d2ydx2 && k.pressureAngle);
        if (k.first.body == 0) {
            EXPECT_NEAR(r.configuration.y, below, 1.1 * tol);
            EXPECT_NEAR(*k.ratio, 0.4 * std::cos(t), 1e-9);
            EXPECT_NEAR(*k.d2ydx2, -0.4 * std::sin(t), 1e-9);
        } else {
            EXPECT_NEAR(r.configuration.y, above, 1.1 * tol);
            EXPECT_NEAR(*k.ratio, 0.3 * std::cos(t) - 0.1 * std::sin(t), 1e-9);
            EXPECT_NEAR(*k.d2ydx2, -0.3 * std::sin(t) - 0.1 * std::cos(t), 1e-9);
        }
        EXPECT_NEAR(*k.pressureAngle, 0.0, 1e-9);
    }
    EXPECT_GT(inContact[0], 100u);
    EXPECT_GT(inContact[1], 100u);
    EXPECT_NEAR(m.summary.playSecond.min, 0.16 - 0.1 * std::sqrt(2.0), 3 * tol);
    EXPECT_NEAR(m.summary.playSecond.max, 0.16 + 0.1 * std::sqrt(2.0), 3 * tol);
}

}  // namespace
}  // namespace kinemap::testing
