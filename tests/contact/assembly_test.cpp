#include "contact/assembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "contact/rot_trans.h"
#include "geometry/predicates.h"

namespace kinemap {
namespace {

constexpr double kPi = std::numbers::pi;

Point polar(Point centre, double radius, double angle) {
    return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

Element arcBetween(Point centre, double radius, double a0, double a1, bool forward) {
    return makeArc(polar(centre, radius, a0), polar(centre, radius, a1), centre, radius, forward);
}

Element fullCircle(Point centre, double radius, bool forward = true) {
    const Point p = polar(centre, radius, 0);
    return makeArc(p, p, centre, radius, forward);
}

CurveFunction curve(CurveKind kind, std::initializer_list<double> c) {
    CurveFunction f;
    f.kind = kind;
    int i = 0;
    for (const double v : c) f.c[i++] = v;
    return f;
}

TEST(CollectExistenceIntervals, Cases) {
    // Circle: valid for x within [c4 − c3, c4 + c3]. CircleSweep with c2 = 1, c5 = 1/4:
    // valid where |sin x| ≤ 1/2, that is around 0 and around ±π.
    const CurveFunction aroundZero = curve(CurveKind::Circle, {0, 1, 1, 0});
    const CurveFunction aroundPi = curve(CurveKind::Circle, {0, 1, 1, kPi});
    const CurveFunction twoLobes = curve(CurveKind::CircleSweep, {0, 1, 0, -1, 0.25, 0});
    struct Case {
        const char* what;
        std::vector<double> roots;
        const CurveFunction* f;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"no roots", {}, &aroundZero, {}},
        {"one root", {0.5}, &aroundZero, {}},
        {"equal roots", {0.5, 0.5}, &aroundZero, {}},
        {"one interval, roots unsorted", {1, -1}, &aroundZero, {-1, 1}},
        {"interval through the seam", {kPi - 1, 1 - kPi}, &aroundPi, {kPi - 1, 1 - kPi}},
        {"two intervals",
         {kPi / 6, -kPi / 6, 5 * kPi / 6, -5 * kPi / 6},
         &twoLobes,
         {-kPi / 6, kPi / 6, 5 * kPi / 6, -5 * kPi / 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> roots = c.roots;
        const std::vector<double> got =
            collectExistenceIntervals(roots.data(), int(roots.size()), *c.f);
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-15);
        EXPECT_TRUE(std::is_sorted(roots.begin(), roots.end()));
    }
}

// Both elements at configuration (0, 0) of a rotating/translating pair, so that the
// configuration places them as given.
TEST(ContactInside, TouchingPointOfEachPair) {
    struct Case {
        const char* what;
        Element e1;
        Element e2;
        bool onFirst;
        bool onSecond;
    };
    const Case cases[] = {
        // Convex circles touching at (1.5, 0): e1's normal there is (1, 0).
        {"convex arcs facing", arcBetween({1, 0}, 0.5, -0.5, 0.5, true),
         arcBetween({2, 0}, 0.5, 2.6, 3.6, true), true, true},
        {"convex arcs, first turned away", arcBetween({1, 0}, 0.5, 2.6, 3.6, true),
         arcBetween({2, 0}, 0.5, 2.6, 3.6, true), false, true},
        // A convex circle inside a concave one whose signed radii sum to exactly −1: they
        // touch at (0.5, 0), where e1's normal is (−1, 0) and e2's (1, 0).
        {"convex inside concave, sum −1", arcBetween({1, 0}, 0.5, 2.6, 3.6, true),
         arcBetween({2, 0}, 1.5, 2.6, 3.6, false), true, true},
        {"convex inside concave, wrong side", arcBetween({1, 0}, 0.5, -0.5, 0.5, true),
         arcBetween({2, 0}, 1.5, -0.5, 0.5, false), false, false},
        {"concentric, radii cancelling", fullCircle({1, 0}, 0.5, true),
         fullCircle({1, 0}, 0.5, false), true, true},
        {"concentric, radii not cancelling", arcBetween({1, 0}, 0.5, 0, 1, true),
         arcBetween({1, 0}, 0.7, 0, 1, false), false, false},
        // Arc above a segment whose outward normal is (0, 1): the touching point (0, 0).
        {"arc on segment", arcBetween({0, 0.5}, 0.5, -2, -1, true),
         makeSegment({-1, 0}, {1, 0}, false), true, true},
        {"arc on segment, beyond its end", arcBetween({0, 0.5}, 0.5, -2, -1, true),
         makeSegment({3, 0}, {1, 0}, true), true, false},
        {"segment under a corner", makeSegment({-1, 0}, {1, 0}, false),
         makeCorner({0, 0}, {-0.6, -0.8}, {0.6, -0.8}, true), true, true},
        {"segment beside a corner's cone", makeSegment({-1, 0}, {1, 0}, false),
         makeCorner({0, 0}, {0.6, -0.8}, {1, 0}, true), true, false},
        // A concave arc (material outside the circle) meets the segment at the side of
        // the circle that faces along the segment's normal.
        {"concave arc and segment", arcBetween({0, 0}, 1, -0.3, 0.3, false),
         makeSegment({1, -0.2}, {1, 0.2}, true), true, true},
        {"two segments", makeSegment({0, 0}, {1, 0}, true), makeSegment({1, 0}, {0, 0}, true),
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(contactInside(c.e1, 0, 0, 0, nullptr, c.e2), c.onFirst);
        EXPECT_EQ(contactInside(c.e1, 1, 0, 0, nullptr, c.e2), c.onSecond);
    }
    // With a pivot offset the second element is given in its own pivot's frame and
    // turns about that pivot: a quarter turn brings the segment from below the pivot
    // (2, 0) to its right, facing the arc at (3, 0).
    const Element arc = arcBetween({3.5, 0}, 0.5, 2.6, 3.6, true);
    const Element segment = makeSegment({0.5, -1}, {-0.5, -1}, false);  // normal (0, −1)
    const Point pivot{2, 0};
    EXPECT_TRUE(contactInside(arc, 1, 0, kPi / 2, &pivot, segment));
    EXPECT_FALSE(contactInside(arc, 1, 0, 0, &pivot, segment));
}

// Two full circles of a rotating/translating pair: the cam's centre turns on a circle
// of radius 1/2 about the pivot, the roller's centre slides along y = 0.
struct SweepPair {
    Element cam = fullCircle({0.5, 0}, 0.5);
    Element roller = fullCircle({3, 0}, 1);
    CurveFunction branches[2];
    SweepPair() {
        for (int i = 0; i < 2; ++i)
            branches[i] = curve(CurveKind::CircleSweep, {-3, 0.5, 0, i == 0 ? -1.0 : 1.0, 2.25, 0});
        branches[0].blockedLeft = true;
    }
    Point onLower(double x) const {
        bool valid = true;
        return {x, evaluateCurve(branches[0], x, valid)};
    }
};

TEST(AssembleContactCurves, NoEventsGiveTheWholePeriodicBranch) {
    const SweepPair p;
    std::vector<ContactCurve> out;
    assembleContactCurves(p.cam, p.roller, 2, p.branches, {}, {}, {}, nullptr, out);
    ASSERT_EQ(out.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(out[i].start.x, -kPi);
        EXPECT_EQ(out[i].end.x, kPi);
        EXPECT_EQ(out[i].shape.c[3], p.branches[i].c[3]);
        EXPECT_EQ(out[i].shape.blockedLeft, p.branches[i].blockedLeft);
        EXPECT_EQ(out[i].firstElement, &p.cam);
        EXPECT_EQ(out[i].secondElement, &p.roller);
    }
    // A roller arc whose normals never face the cam has no end events either, and its
    // middle test fails: nothing.
    const Element away = arcBetween({3, 0}, 1, 1.4, 1.75, true);
    out.clear();
    rotTransArcArc(p.cam, away, out);
    EXPECT_TRUE(out.empty());
}

// Events of the second element at chosen abscissas on branch 0; both elements are full
// circles, so every range passes its middle test and only the seam rules shape the
// pieces.
TEST(AssembleContactCurves, SeamRulesOfPeriodicRanges) {
    const SweepPair p;
    struct Case {
        const char* what;
        std::vector<double> events;
        std::vector<std::pair<double, double>> pieces;  // on branch 0, by start
    };
    const Case cases[] = {
        {"events at both seams and inside", {-kPi, 1, kPi}, {{-kPi, 1}, {1, kPi}}},
        {"a range ending at π, the next starting there", {-2, kPi}, {{-kPi, -2}, {-2, kPi}}},
        {"a range ending at −π", {-kPi, 2}, {{-kPi, 2}, {2, kPi}}},
        {"a range through the seam", {-1, 2}, {{-kPi, -1}, {-1, 2}, {2, kPi}}},
        {"the range from π to −π is empty", {-kPi, kPi}, {{-kPi, kPi}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventSet events;
        for (const double x : c.events) events.insert(p.onLower(x));
        std::vector<ContactCurve> out;
        assembleContactCurves(p.cam, p.roller, 2, p.branches, {}, events, {}, nullptr, out);
        std::vector<std::pair<double, double>> lower;
        int upper = 0;
        for (const ContactCurve& curve : out) {
            EXPECT_LT(curve.start.x, curve.end.x);
            if (curve.shape.c[3] < 0)
                lower.push_back({curve.start.x, curve.end.x});
            else
                ++upper;
        }
        std::sort(lower.begin(), lower.end());
        EXPECT_EQ(lower, c.pieces);
        EXPECT_EQ(upper, 1);  // no events there: the whole branch
    }
}

// The cam's centre (0, −1) turned by x is at height −cos x; the roller's centre sits at
// height 1.2, so the circles (radii 0.3) can touch only while cos x ≤ −0.6: one
// existence interval through the seam.
TEST(AssembleContactCurves, ClosedLoopThroughTheSeam) {
    const Element cam = fullCircle({0, -1}, 0.3);
    const Element roller = fullCircle({0, 1.2}, 0.3);
    const double lo = kPi - std::acos(0.6);
    std::vector<ContactCurve> out;
    rotTransArcArc(cam, roller, out);
    // Whole loop: lower and upper branch, each cut at the seam.
    ASSERT_EQ(out.size(), 4u);
    double width = 0;
    for (const ContactCurve& c : out) {
        EXPECT_LT(c.start.x, c.end.x);
        EXPECT_GE(c.start.x, -kPi);
        EXPECT_LE(c.end.x, kPi);
        EXPECT_TRUE(c.start.x == -kPi || std::abs(c.start.x - lo) < 1e-12);
        EXPECT_TRUE(c.end.x == kPi || std::abs(c.end.x + lo) < 1e-12);
        width += c.end.x - c.start.x;
    }
    EXPECT_NEAR(width, 4 * (kPi - lo), 1e-12);

    // With events of both elements on both branches (all ranges pass for full
    // circles), the pieces still tile the loop once.
    const CurveFunction* lower = nullptr;
    const CurveFunction* upper = nullptr;
    for (const ContactCurve& c : out) (c.shape.c[3] < 0 ? lower : upper) = &c.shape;
    ASSERT_TRUE(lower && upper);
    const CurveFunction branches[2] = {*upper, *lower};  // unordered on purpose
    auto at = [](const CurveFunction& f, double x) {
        bool valid = true;
        return Point{x, evaluateCurve(f, x, valid)};
    };
    const EventSet firstEvents = {at(*lower, 2.6), at(*upper, -2.9)};
    const EventSet secondEvents = {at(*lower, -2.7), at(*upper, 2.8), at(*upper, 3.0)};
    const std::vector<double> interval = {lo, -lo};
    out.clear();
    assembleContactCurves(cam, roller, 2, branches, interval, secondEvents, firstEvents, nullptr,
                          out);
    double widths[2] = {0, 0};
    for (const ContactCurve& c : out) {
        EXPECT_LT(c.start.x, c.end.x);
        widths[c.shape.c[3] < 0 ? 0 : 1] += c.end.x - c.start.x;
    }
    EXPECT_NEAR(widths[0], 2 * (kPi - lo), 1e-12);
    EXPECT_NEAR(widths[1], 2 * (kPi - lo), 1e-12);
}

TEST(BranchMidpoint, HalfwayBetweenTheBranches) {
    const CurveFunction branches[2] = {curve(CurveKind::Cosine, {0, 1, 0}),
                                       curve(CurveKind::Cosine, {0, 1, 2})};
    const Point m = branchMidpoint(0, branches);
    EXPECT_EQ(m.x, 0);
    EXPECT_EQ(m.y, 2);
}

}  // namespace
}  // namespace kinemap
