#include "contact/rot_rot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "contact_helpers.h"
#include "geometry/predicates.h"

namespace kinemap {
namespace {

using testing::PairKind;
using testing::PairSetup;

// The routine for the pair's element kinds.
std::vector<ContactCurve> curvesOf(const Element& e1, const Element& e2, Point pivotOffset) {
    std::vector<ContactCurve> out;
    if (isArc(e1) && isArc(e2))
        rotRotArcArc(e1, e2, pivotOffset, out);
    else if (isArc(e1))
        rotRotArcSegment(e1, e2, pivotOffset, out);
    else if (isArc(e2))
        rotRotSegmentArc(e1, e2, pivotOffset, out);
    else
        rotRotSegmentSegment(e1, e2, pivotOffset, out);
    return out;
}

Element fullCircle(Point center, double radius, bool forward) {
    const Point p{center.x + radius, center.y};
    return makeArc(p, p, center, radius, forward);
}

Element arcBetween(Point center, double radius, double from, double to, bool forward) {
    return makeArc({center.x + radius * std::cos(from), center.y + radius * std::sin(from)},
                   {center.x + radius * std::cos(to), center.y + radius * std::sin(to)}, center,
                   radius, forward);
}

Point polar(double r, double angle) {
    return {r * std::cos(angle), r * std::sin(angle)};
}

TEST(RotRotCurves, ArcsCentredOnTheirPivots) {
    const Element centredFirst = fullCircle({0, 0}, 1, true);
    const Element centredSecond = fullCircle({0, 0}, 1, true);
    const Element offCentre = fullCircle({1, 0}, 0.5, true);
    struct Case {
        std::string name;
        Element first;
        Element second;
        Point pivotOffset;
        std::vector<double> lineXs;  // abscissas of the expected vertical lines
    };
    const double x0 = std::acos(0.6875);  // |(2, 0) − Rot(x)·(1, 0)| = 1.5
    const Case cases[] = {
        {"both centred", centredFirst, centredSecond, {1.5, 0}, {}},
        {"second centred, reachable", offCentre, centredSecond, {2, 0}, {-x0, x0}},
        {"second centred, out of reach", offCentre, centredSecond, {3, 0}, {}},
    };
    for (const Case& k : cases) {
        const std::vector<ContactCurve> curves = curvesOf(k.first, k.second, k.pivotOffset);
        ASSERT_EQ(curves.size(), k.lineXs.size()) << k.name;
        std::vector<double> xs;
        for (const ContactCurve& c : curves) {
            EXPECT_EQ(c.shape.kind, CurveKind::Line) << k.name;
            EXPECT_EQ(c.start.x, c.end.x) << k.name;
            // A full circle has no ends: the line runs over the whole range of y.
            EXPECT_EQ(std::fabs(c.end.y - c.start.y), 2 * pi) << k.name;
            xs.push_back(c.start.x);
        }
        std::sort(xs.begin(), xs.end());
        for (std::size_t i = 0; i < xs.size(); ++i)
            EXPECT_NEAR(xs[i], k.lineXs[i], 1e-12) << k.name;
    }
}

// Radial stop faces of two parts on one pivot: the first part's face along +x with its
// material on the clockwise side, the second's along the angle 0.5 with its material on
// the counter-clockwise side.
struct StopFaces {
    Element first = makeSegment({1, 0}, {3, 0}, false);                    // normal (0, 1)
    Element second = makeSegment(polar(1.5, 0.5), polar(2.5, 0.5), true);  // normal clockwise
};

TEST(RotRotCurves, SegmentsOnOnePivotTouchAlongASlopeOneLine) {
    const StopFaces faces;
    const std::vector<ContactCurve> curves = curvesOf(faces.first, faces.second, {0, 0});
    // The faces lie on one line whenever x = y + 0.5; the line y = x − 0.5 is cut by
    // the seam y = −π into two pieces.
    ASSERT_EQ(curves.size(), 2u);
    double covered = 0;
    for (const ContactCurve& c : curves) {
        EXPECT_EQ(c.shape.kind, CurveKind::Line);
        EXPECT_NEAR(c.end.y - c.start.y, c.end.x - c.start.x, 1e-12);
        EXPECT_NEAR(wrapAngle(c.start.x - c.start.y), 0.5, 1e-12);
        EXPECT_LT(c.start.x, c.end.x);
        // Turning the first part further counter-clockwise (larger x, below the line)
        // drives its face into the second part.
        EXPECT_FALSE(c.shape.blockedLeft);
        covered += c.end.x - c.start.x;
    }
    EXPECT_NEAR(covered, 2 * pi, 1e-12);
}

TEST(RotRotCurves, SegmentsOnOnePivotThatNeverShareALineGiveNothing) {
    const StopFaces faces;
    // Shifted off the ray through the pivot, the second face is never on the first's line.
    const Element offset = makeSegment({1.5, 0.2}, {2.5, 0.2}, true);
    // On the same line but not overlapping.
    const Element beyond = makeSegment(polar(3.5, 0.5), polar(4.5, 0.5), true);
    EXPECT_TRUE(curvesOf(faces.first, offset, {0, 0}).empty());
    EXPECT_TRUE(curvesOf(faces.first, beyond, {0, 0}).empty());
}

// Gear-tooth-like elements: a tooth of the first part (pivot at the origin) pointing
// along +x, a tooth of the second part (pivot at kPivot) pointing along −x.
const Point kPivot{3.9, 0.1};

std::vector<Element> firstTooth() {
    return {
        arcBetween({2, 0}, 0.3, -pi / 2, pi / 2, true),  // rounded tip
        makeSegment({2, 0.3}, {1.2, 0.45}, true),        // upper flank
        makeSegment({1.2, -0.45}, {2, -0.3}, true),      // lower flank
        arcBetween({0, 0}, 2.35, -0.12, 0.12, true),     // addendum, centred on the pivot
        arcBetween({1.9, 0.8}, 0.5, pi + 0.3, 2 * pi - 0.3, false),  // root fillet
        makeCorner({2.1, -0.5}, {0, -1}, {1, 0}, true),              // a sharp vertex
    };
}

std::vector<Element> secondTooth() {
    return {
        arcBetween({-2, 0}, 0.25, pi / 2, 3 * pi / 2, true),   // rounded tip
        makeSegment({-2, -0.25}, {-1.2, -0.45}, true),         // lower flank
        makeSegment({-1.2, 0.45}, {-2, 0.25}, true),           // upper flank
        arcBetween({0, 0}, 2.2, pi - 0.12, pi + 0.12, true),   // addendum, centred
        arcBetween({-1.9, -0.8}, 0.55, 0.3, pi - 0.3, false),  // root fillet
        makeCorner({-2.1, 0.5}, {-1, 0}, {0, 1}, true),        // a sharp vertex
        fullCircle({0, 0}, 3.0, true),                         // hub, centred
    };
}

std::string pairName(int i, int j) {
    return "first " + std::to_string(i) + ", second " + std::to_string(j);
}

// Every emitted curve is a contact: along it the placed elements touch with opposite
// normals, and a small step to its blocked side makes their materials overlap while a
// step to the other side does not. Each curve runs with increasing x unless it is a
// Line, and stays within [−π, π]².
void expectContactCurves(const PairSetup& setup, const std::vector<ContactCurve>& curves,
                         const std::string& name) {
    // Two segments touch flat on flat: apart at the contact, and blocked on one side of
    // the line or, when a turn about a point of their common stretch moves them, on
    // both; such a line is marked blocked on its left.
    const bool bothSegments = !isArc(setup.first) && !isArc(setup.second);
    const bool separable = bothSegments || testing::separableContact(setup.first, setup.second);
    for (const ContactCurve& c : curves) {
        EXPECT_EQ(c.firstElement, &setup.first) << name;
        EXPECT_EQ(c.secondElement, &setup.second) << name;
        if (c.shape.kind != CurveKind::Line) {
            EXPECT_LT(c.start.x, c.end.x) << name;
        }
        for (const Point p : {c.start, c.end}) {
            EXPECT_LE(std::fabs(p.x), pi) << name;
            EXPECT_LE(std::fabs(p.y), pi) << name;
        }
        // A curve of rounding length (joining end events of one configuration) is
        // probed at its middle only.
        const int samples = testing::norm(c.end - c.start) < 1e-9 ? 0 : 20;
        for (int k = 0; k <= samples; ++k) {
            const double u = samples == 0 ? 0.5 : 0.02 + 0.96 * k / samples;
            if (testing::crossesSeamNear(c, u)) continue;
            const Point p = testing::curvePoint(c, u);
            const testing::Touch t = testing::touchAt(setup, p);
            EXPECT_LT(t.distance, 1e-7) << name << " at u " << u;
            EXPECT_TRUE(t.opposite) << name << " at u " << u;
            if (!separable) continue;
            EXPECT_LT(t.overlap, 1e-9) << name << " at u " << u;

            const double h = 1e-5;
            const Point left = testing::curveLeft(c, u);
            const double leftDepth = testing::touchAt(setup, p + h * left).overlap;
            const double rightDepth = testing::touchAt(setup, p - h * left).overlap;
            const double blockedDepth = c.shape.blockedLeft ? leftDepth : rightDepth;
            const double freeDepth = c.shape.blockedLeft ? rightDepth : leftDepth;
            EXPECT_GT(blockedDepth, 1e-9) << name << " at u " << u;
            if (bothSegments && freeDepth >= 1e-11)
                EXPECT_TRUE(c.shape.blockedLeft) << name << " blocked on both sides, at u " << u;
            else
                EXPECT_LT(freeDepth, 1e-11) << name << " at u " << u;
        }
    }
}

TEST(RotRotCurves, MeshingTeethCurvesAreContactsWithTheirBlockedSide) {
    const std::vector<Element> firsts = firstTooth();
    const std::vector<Element> seconds = secondTooth();
    int curveCount = 0;
    for (std::size_t i = 0; i < firsts.size(); ++i) {
        for (std::size_t j = 0; j < seconds.size(); ++j) {
            const PairSetup setup{firsts[i], seconds[j], PairKind::RotRot, kPivot};
            if (setup.first.radius == 0 && setup.second.radius == 0 && isArc(setup.first) &&
                isArc(setup.second))
                continue;
            const std::vector<ContactCurve> curves = curvesOf(setup.first, setup.second, kPivot);
            curveCount += int(curves.size());
            expectContactCurves(setup, curves, pairName(int(i), int(j)));
        }
    }
    EXPECT_GT(curveCount, 30);
}

TEST(RotRotCurves, SegmentLinesAreContactsWithTheirBlockedSide) {
    const StopFaces faces;
    struct Case {
        std::string name;
        Element first;
        Element second;
        Point pivotOffset;
    };
    const Case cases[] = {
        {"stop faces on one pivot", faces.first, faces.second, {0, 0}},
        {"stop faces reversed", faces.second, faces.first, {0, 0}},
        // Facing across the pivot's foot: turning either way tilts one into the other.
        {"parallel faces on one pivot",
         makeSegment({-1, 1}, {1, 1}, false),
         makeSegment({-1, 1}, {1, 1}, true),
         {0, 0}},
        // Different pivots: the faces lie on one line only at isolated configurations,
        // and joining their end events must not invent a contact between them.
        {"stop faces, pivots apart", faces.first, faces.second, {0.4, 0.1}},
        {"long parallel faces, pivots apart",
         makeSegment({-5, 1}, {5, 1}, false),
         makeSegment({-5, -1}, {5, -1}, true),
         {3, 0}},
    };
    for (const Case& k : cases) {
        const PairSetup setup{k.first, k.second, PairKind::RotRot, k.pivotOffset};
        const std::vector<ContactCurve> curves = curvesOf(setup.first, setup.second, k.pivotOffset);
        expectContactCurves(setup, curves, k.name);
    }

    // A seeded family of facing segments on pivots a little apart, where end events of
    // nearly coinciding configurations and of distinct ones are joined.
    std::uint64_t state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) / double(1ull << 53);
    };
    int curveCount = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const Point pivotOffset{0.05 + 0.6 * next(), 0.6 * next() - 0.3};
        const double a1 = 0.3 * next();
        const double a2 = 0.3 * next();
        const Element first = makeSegment(polar(0.5 + next(), a1), polar(2 + next(), a1), false);
        const Element second = makeSegment(polar(0.5 + next(), a2), polar(2 + next(), a2), true);
        const PairSetup setup{first, second, PairKind::RotRot, pivotOffset};
        const std::vector<ContactCurve> curves = curvesOf(setup.first, setup.second, pivotOffset);
        curveCount += int(curves.size());
        expectContactCurves(setup, curves, "trial " + std::to_string(trial));
    }
    EXPECT_GT(curveCount, 0);
}

// Conversely, every proper contact found by scanning the configuration torus (a sign
// change of the signed gap whose touching points have opposite normals and lie away
// from the elements' ends) lies on an emitted curve.
TEST(RotRotCurves, ScannedContactsLieOnCurves) {
    const std::vector<Element> firsts = firstTooth();
    const std::vector<Element> seconds = secondTooth();
    // Tip on tip, tip on flank, flank on tip, concave fillet against a tip (both ways
    // round), corner on flank, addendum (centred) on tip, tip on centred addendum, flank
    // on the centred hub (vertical lines without end events).
    const int pairs[][2] = {{0, 0}, {0, 1}, {1, 0}, {4, 0}, {0, 4}, {5, 2}, {3, 0}, {0, 3}, {1, 6}};
    for (const auto& ij : pairs) {
        const PairSetup setup{firsts[ij[0]], seconds[ij[1]], PairKind::RotRot, kPivot};
        const std::string name = pairName(ij[0], ij[1]);
        const std::vector<ContactCurve> curves = curvesOf(setup.first, setup.second, kPivot);
        int contactCount = 0;
        const auto check = [&](Point contact) {
            ++contactCount;
            EXPECT_LT(testing::distanceToCurves(curves, contact, true, true), 1e-4)
                << name << " contact at " << contact.x << ", " << contact.y;
        };
        // Dense lines over the box of the curves, coarse ones over the whole torus.
        Point lo{pi, pi};
        Point hi{-pi, -pi};
        for (const ContactCurve& c : curves) {
            for (int k = 0; k <= 8; ++k) {
                const Point p = testing::curvePoint(c, k / 8.0);
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
            }
        }
        for (int axis = 0; axis < 2; ++axis) {
            const double fixedLo = std::max(-pi, (axis == 0 ? lo.y : lo.x) - 0.1);
            const double fixedHi = std::min(pi, (axis == 0 ? hi.y : hi.x) + 0.1);
            for (int line = 0; line <= 8; ++line)
                testing::scanProperContacts(setup, axis, fixedLo + (fixedHi - fixedLo) * line / 8,
                                            -pi, pi, 100, check);
            for (int line = 0; line < 8; ++line)
                testing::scanProperContacts(setup, axis, -pi + 2 * pi * (line + 0.37) / 8, -pi, pi,
                                            100, check);
        }
        EXPECT_GE(contactCount, 3) << name;
    }
}

}  // namespace
}  // namespace kinemap
