#include "contact/trans_trans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "contact_helpers.h"
#include "geometry/predicates.h"

namespace kinemap {
namespace {

using testing::PairKind;
using testing::PairSetup;

constexpr double halfSqrt2 = 0.70710678118654757;

// The routine for the pair's element kinds; two segments give nothing.
std::vector<ContactCurve> curvesOf(const Element& e1, const Element& e2) {
    std::vector<ContactCurve> out;
    if (isArc(e1) && isArc(e2))
        transTransArcArc(e1, e2, out);
    else if (isArc(e1))
        transTransArcSegment(e1, e2, out);
    else if (isArc(e2))
        transTransSegmentArc(e1, e2, out);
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

TEST(TransTransCurves, ConvexCircleAboveHorizontalSegment) {
    // Segment with normal (0, 1): the top face of a block of the second part.
    const Element face = makeSegment({1.5, 0.5}, {-2, 0.5}, true);
    ASSERT_EQ(face.startNormal, (Point{0, 1}));
    const Element circle = fullCircle({0.25, 3}, 1, true);
    const std::vector<ContactCurve> curves = curvesOf(circle, face);
    ASSERT_EQ(curves.size(), 1u);
    const ContactCurve& c = curves[0];
    // The lowest point (0.25, 2) meets the face at height 2 − 0.5, for x from the left
    // face end to the right one, both relative to that point.
    EXPECT_EQ(c.shape.kind, CurveKind::Line);
    EXPECT_DOUBLE_EQ(c.start.x, -2.25);
    EXPECT_DOUBLE_EQ(c.end.x, 1.25);
    EXPECT_DOUBLE_EQ(c.start.y, 1.5);
    EXPECT_DOUBLE_EQ(c.end.y, 1.5);
    // Raising the segment (larger y) drives it into the circle.
    EXPECT_TRUE(c.shape.blockedLeft);
    EXPECT_EQ(c.firstElement, &circle);
    EXPECT_EQ(c.secondElement, &face);
}

TEST(TransTransCurves, NothingWhereNoPointFacesTheOther) {
    const Element upFace = makeSegment({1, 0}, {-1, 0}, true);    // normal (0, 1)
    const Element downFace = makeSegment({-1, 0}, {1, 0}, true);  // normal (0, −1)
    const Element upperHalf = arcBetween({0, 2}, 1, 0, pi, true);
    const Element lowerHalf = arcBetween({0, 2}, 1, pi, 2 * pi, true);
    struct Case {
        std::string name;
        Element first;
        Element second;
    };
    const Case cases[] = {
        {"upper half above an upward face", upperHalf, upFace},
        {"lower half against a downward face", lowerHalf, downFace},
        {"upward face against an upper half", upFace, upperHalf},
        {"two convex upper halves", upperHalf, arcBetween({0, -2}, 1, 0.1, pi - 0.1, true)},
    };
    for (const Case& k : cases) EXPECT_TRUE(curvesOf(k.first, k.second).empty()) << k.name;
    EXPECT_EQ(curvesOf(lowerHalf, upFace).size(), 1u);
}

TEST(TransTransCurves, TwoFullCirclesGiveBothHalvesOfOneCircle) {
    const Element a = fullCircle({1, 2}, 0.5, true);
    const Element b = fullCircle({-1, 0.5}, 0.75, true);
    const std::vector<ContactCurve> curves = curvesOf(a, b);
    ASSERT_EQ(curves.size(), 2u);
    int upper = 0;
    for (const ContactCurve& c : curves) {
        EXPECT_EQ(c.shape.kind, CurveKind::Circle);
        EXPECT_EQ(c.shape.c[0], 1.5);   // centre y: 2 − 0.5
        EXPECT_EQ(c.shape.c[3], -2.0);  // centre x: −1 − 1
        EXPECT_EQ(c.shape.c[2], 1.25);  // r1 + r2
        EXPECT_NEAR(c.start.x, -3.25, 1e-15);
        EXPECT_NEAR(c.end.x, -0.75, 1e-15);
        EXPECT_NEAR(c.start.y, 1.5, 1e-15);
        EXPECT_NEAR(c.end.y, 1.5, 1e-15);
        if (c.shape.c[1] > 0) ++upper;
        // Convex against convex: blocked inside the circle, which lies below the upper
        // half and above the lower one.
        EXPECT_EQ(c.shape.blockedLeft, c.shape.c[1] < 0);
    }
    EXPECT_EQ(upper, 1);
}

TEST(TransTransCurves, CornerGivesLineAgainstSegmentAndCircleAgainstArc) {
    const Element corner = makeCorner({0.5, 1}, {0, -1}, {1, 0}, true);  // a bottom-right vertex
    const Element face = makeSegment({2, -1}, {-2, -1}, true);           // normal (0, 1)
    const std::vector<ContactCurve> line = curvesOf(corner, face);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].shape.kind, CurveKind::Line);
    EXPECT_EQ(line[0].start, (Point{-2.5, 2}));
    EXPECT_EQ(line[0].end, (Point{1.5, 2}));
    EXPECT_TRUE(line[0].shape.blockedLeft);

    const Element bump = arcBetween({0, -2}, 0.8, 0, pi, true);
    const std::vector<ContactCurve> arcs = curvesOf(corner, bump);
    ASSERT_FALSE(arcs.empty());
    for (const ContactCurve& c : arcs) {
        EXPECT_EQ(c.shape.kind, CurveKind::Circle);
        EXPECT_EQ(c.shape.c[2], 0.8);
    }
}

TEST(TransTransCurves, ConeSplitAtTheAxis) {
    struct Case {
        std::string name;
        Element arc;
        std::vector<ConePiece> expected;
    };
    const Point right{1, 0};
    const Point left{-1, 0};
    const Point up{0, 1};
    const Point down{0, -1};
    const Case cases[] = {
        {"full circle", fullCircle({0, 0}, 1, true), {{right, left}, {left, right}}},
        {"quarter inside the upper half", makeArc({1, 0}, {0, 1}, {0, 0}, 1, true), {{right, up}}},
        {"through (1, 0)", makeArc({0, -1}, {0, 1}, {0, 0}, 1, true), {{down, right}, {right, up}}},
        {"concave quarter from (−1, 0)", makeArc({1, 0}, {0, 1}, {0, 0}, 1, false), {{left, down}}},
        {"concave, through (1, 0)",
         makeArc({-halfSqrt2, halfSqrt2}, {-halfSqrt2, -halfSqrt2}, {0, 0}, 1, false),
         {{{halfSqrt2, -halfSqrt2}, right}, {right, {halfSqrt2, halfSqrt2}}}},
        {"three pieces",
         makeArc({halfSqrt2, -halfSqrt2}, {-halfSqrt2, -halfSqrt2}, {0, 0}, 1, true),
         {{{halfSqrt2, -halfSqrt2}, right}, {right, left}, {left, {-halfSqrt2, -halfSqrt2}}}},
        // A start 1e200 away: its normal is still (1, 0), not an overflowed (0, 0) that
        // every cone holds.
        {"start at 1e200",
         makeArc({1e200, 0.7}, {-0.3, 0.4}, {-0.3, 0.7}, 0.3, true),
         {{right, left}, {left, down}}},
        {"start on the centre", makeArc({-0.3, 0.7}, {-0.3, 0.4}, {-0.3, 0.7}, 0.3, true), {}},
        {"normals (0, 0)", makeArcWithNormals({1, 0}, {0, 1}, {0, 0}, 1, {0, 0}, {0, 0}, true), {}},
        {"NaN normals",
         makeArcWithNormals({1, 0}, {0, 1}, {0, 0}, 1, {std::nan(""), 0}, {0, std::nan("")}, true),
         {}},
    };
    for (const Case& k : cases) {
        const ConePieces pieces = splitConeAtAxis(k.arc);
        ASSERT_EQ(pieces.count, int(k.expected.size())) << k.name;
        for (int i = 0; i < pieces.count; ++i) {
            EXPECT_NEAR(pieces.pieces[i].from.x, k.expected[i].from.x, 1e-15) << k.name << i;
            EXPECT_NEAR(pieces.pieces[i].from.y, k.expected[i].from.y, 1e-15) << k.name << i;
            EXPECT_NEAR(pieces.pieces[i].to.x, k.expected[i].to.x, 1e-15) << k.name << i;
            EXPECT_NEAR(pieces.pieces[i].to.y, k.expected[i].to.y, 1e-15) << k.name << i;
        }
    }
}

// An arc whose start lies 1e200 from its centre, against an arc and a segment of
// ordinary size: the curves are those of its true normal cone, with finite ends. With
// normals that overflowed to (0, 0) the cone split wrote four pieces into its three
// slots.
TEST(TransTransCurves, HugeArcGivesTheCurvesOfItsCone) {
    const Element huge = makeArc({1e200, 0.7}, {-0.3, 0.4}, {-0.3, 0.7}, 0.3, true);
    const Element roller = makeArc({1, 0}, {1, 0}, {0, 0}, 1, true);
    const Element floor = makeSegment({-2, 0}, {2, 0}, true);  // normal (0, −1)
    std::vector<ContactCurve> curves;
    transTransArcArc(huge, roller, curves);
    ASSERT_FALSE(curves.empty());
    for (const ContactCurve& c : curves) {
        EXPECT_TRUE(std::isfinite(c.start.x) && std::isfinite(c.start.y));
        EXPECT_TRUE(std::isfinite(c.end.x) && std::isfinite(c.end.y));
        EXPECT_EQ(c.shape.c[2], 1.3);
    }
    curves.clear();
    // The arc's top (−0.3, 1), with normal (0, 1), slides along the floor.
    transTransArcSegment(huge, floor, curves);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_NEAR(curves[0].start.x, -1.7, 1e-15);
    EXPECT_NEAR(curves[0].start.y, 1, 1e-15);
    EXPECT_NEAR(curves[0].end.x, 2.3, 1e-15);
    EXPECT_NEAR(curves[0].end.y, 1, 1e-15);
}

TEST(TransTransCurves, CommonNormalRange) {
    const Point right{1, 0};
    const Point left{-1, 0};
    const Point up{0, 1};
    const Point down{0, -1};
    // e1's lower half turn faces every upper direction of e2.
    NormalRange r = commonNormalRange({left, right}, {right, left});
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.from, right);
    EXPECT_EQ(r.to, left);
    // Opposite of e1's quarter (down, right) is (up, left), cut by e2's quarter (right, up).
    r = commonNormalRange({down, right}, {right, up});
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.from, up);
    EXPECT_EQ(r.to, up);
    // Pieces in different half-planes never share a range.
    EXPECT_FALSE(commonNormalRange({right, left}, {right, left}).found);
    // e2's piece strictly inside the negated piece of e1.
    r = commonNormalRange({{-halfSqrt2, -halfSqrt2}, {halfSqrt2, -halfSqrt2}},
                          {{0.6, 0.8}, {-0.6, 0.8}});
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.from, (Point{0.6, 0.8}));
    EXPECT_EQ(r.to, (Point{-0.6, 0.8}));
}

// Two blocks with rounded and notched outlines: the first part (moved along x) and the
// second (moved along y).
std::vector<Element> firstPartElements() {
    return {
        fullCircle({0, 2}, 0.6, true),                  // a round pin
        arcBetween({1, 1}, 0.5, -pi / 2, 0, true),      // a rounded corner
        arcBetween({-1, 1.5}, 0.7, pi, 2 * pi, false),  // a notch (material outside)
        makeCorner({2, 0.5}, {0, -1}, {1, 0}, true),    // a square vertex
        makeSegment({-0.6, 1}, {0.8, 0.85}, false),     // a slanted top face
        arcBetween({0.5, 3}, 1.5, -2.5, -0.6, true),    // a broad bottom arc
    };
}

std::vector<Element> secondPartElements() {
    return {
        makeSegment({3, -1}, {-3, -1}, true),                        // a top face, normal (0, 1)
        makeSegment({2, -2}, {-1, -0.5}, true),                      // a slanted top face
        arcBetween({0.5, -2}, 0.8, 0, pi, true),                     // a bump
        arcBetween({-1, -1}, 1.2, 0.2, pi - 0.2, false),             // the roof of a cavity
        makeCorner({1, -1}, {0, 1}, {-halfSqrt2, halfSqrt2}, true),  // a vertex
        fullCircle({-0.5, -1.5}, 0.4, true),                         // a pin
    };
}

std::string pairName(int i, int j) {
    return "first " + std::to_string(i) + ", second " + std::to_string(j);
}

// Every emitted curve is a contact: along it the placed elements touch with opposite
// normals, and a small step to its blocked side makes their materials overlap while a
// step to the other side does not.
TEST(TransTransCurves, CurvesAreContactsWithTheirBlockedSide) {
    const std::vector<Element> firsts = firstPartElements();
    const std::vector<Element> seconds = secondPartElements();
    int curveCount = 0;
    for (std::size_t i = 0; i < firsts.size(); ++i) {
        for (std::size_t j = 0; j < seconds.size(); ++j) {
            const PairSetup setup{firsts[i], seconds[j], PairKind::TransTrans, {}};
            const std::string name = pairName(int(i), int(j));
            if (!isArc(setup.first) && !isArc(setup.second)) continue;
            if (isArc(setup.first) && isArc(setup.second) && setup.first.radius == 0 &&
                setup.second.radius == 0)
                continue;
            // Where the signed curvatures sum to 0 or less (a flat or a concave arc against
            // a concave arc that is not larger) the materials overlap all around the
            // contact: such curves lie inside blocked configurations and only their
            // touching is checked.
            const bool separable = testing::separableContact(setup.first, setup.second);
            const std::vector<ContactCurve> curves = curvesOf(setup.first, setup.second);
            for (const ContactCurve& c : curves) {
                ++curveCount;
                EXPECT_TRUE(c.start.x < c.end.x || (c.start.x == c.end.x && c.start.y < c.end.y))
                    << name;
                for (int k = 0; k <= 20; ++k) {
                    const double u = 0.02 + 0.96 * k / 20;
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
                    EXPECT_GT(blockedDepth, 1e-7) << name << " at u " << u;
                    EXPECT_LT(freeDepth, 1e-10) << name << " at u " << u;
                }
            }
        }
    }
    EXPECT_GT(curveCount, 15);
}

// Conversely, every proper contact found by scanning the configuration plane (a sign
// change of the signed gap whose touching points have opposite normals and lie away
// from the elements' ends) lies on an emitted curve. Coarse lines cover the whole
// plane where the parts can meet; dense ones cover the neighbourhood of the curves.
TEST(TransTransCurves, ScannedContactsLieOnCurves) {
    const std::vector<Element> firsts = firstPartElements();
    const std::vector<Element> seconds = secondPartElements();
    // Arc on segment, segment on arc, convex on convex, convex in concave (both ways
    // round), corner on segment, corner on arc, arc on corner.
    const int pairs[][2] = {{0, 0}, {4, 5}, {0, 2}, {0, 3}, {2, 5}, {3, 0}, {3, 2}, {5, 4}};
    for (const auto& ij : pairs) {
        const PairSetup setup{firsts[ij[0]], seconds[ij[1]], PairKind::TransTrans, {}};
        const std::string name = pairName(ij[0], ij[1]);
        const std::vector<ContactCurve> curves = curvesOf(setup.first, setup.second);
        ASSERT_FALSE(curves.empty()) << name;
        Point lo = curves[0].start;
        Point hi = curves[0].start;
        for (const ContactCurve& c : curves) {
            for (const Point p : {c.start, c.end, testing::curvePoint(c, 0.5)}) {
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
            }
        }
        const auto check = [&](Point contact) {
            EXPECT_LT(testing::distanceToCurves(curves, contact, false, false), 1e-6)
                << name << " contact at " << contact.x << ", " << contact.y;
        };
        int contactCount = 0;
        for (int axis = 0; axis < 2; ++axis) {
            const double fixedLo = (axis == 0 ? lo.y : lo.x) - 0.5;
            const double fixedHi = (axis == 0 ? hi.y : hi.x) + 0.5;
            const double tLo = (axis == 0 ? lo.x : lo.y) - 1;
            const double tHi = (axis == 0 ? hi.x : hi.y) + 1;
            for (int line = 0; line <= 8; ++line)
                contactCount += testing::scanProperContacts(
                    setup, axis, fixedLo + (fixedHi - fixedLo) * line / 8, tLo, tHi, 60, check);
            for (int line = 0; line <= 8; ++line)
                testing::scanProperContacts(setup, axis, -5 + 10.0 * line / 8 + 0.013, -6, 6, 100,
                                            check);
        }
        EXPECT_GE(contactCount, 4) << name;
    }
}

}  // namespace
}  // namespace kinemap
