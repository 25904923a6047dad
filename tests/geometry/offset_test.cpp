#include "geometry/offset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/predicates.h"
#include "reference_geometry.h"

namespace kinemap {
namespace {

using testing::distanceToLoop;
using testing::loopPolygon;
using testing::polygonContains;
using testing::polygonEdges;
using testing::sampleElement;
using testing::withCorners;

using Loop = std::vector<Element>;

const double halfSqrt2 = std::sqrt(0.5);

bool isCorner(const Element& e) {
    return isArc(e) && e.radius == 0;
}

// The loop rules every cleaned loop must satisfy: consecutive elements meet bit for bit
// in point and normal (a turn of the normal only happens inside a corner), no two
// consecutive elements continue each other, normals are unit, segments keep one normal,
// arcs have their ends on their circle with radial normals, corners are single points.
void expectWellFormed(const Loop& loop, const std::string& name) {
    ASSERT_FALSE(loop.empty()) << name;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const Element& e = loop[i];
        const Element& next = loop[(i + 1) % loop.size()];
        const std::string where = name + " element " + std::to_string(i);
        EXPECT_EQ(exitPoint(e), entryPoint(next)) << where;
        EXPECT_EQ(exitNormal(e), entryNormal(next)) << where;
        if (loop.size() > 1) {
            Element copy = next;
            EXPECT_FALSE(mergeContinuation(e, copy)) << where << " continues the next";
        }
        EXPECT_NEAR(dot(e.startNormal, e.startNormal), 1, 1e-14) << where;
        EXPECT_NEAR(dot(e.endNormal, e.endNormal), 1, 1e-14) << where;
        if (!isArc(e)) {
            EXPECT_EQ(e.startNormal, e.endNormal) << where;
            EXPECT_NE(e.start, e.end) << where;
        } else if (isCorner(e)) {
            EXPECT_EQ(e.start, e.center) << where;
            EXPECT_EQ(e.end, e.center) << where;
            // A corner turns the normal the way its orientation says: left when convex.
            const double turn = cross(entryNormal(e), exitNormal(e));
            EXPECT_TRUE(e.forward ? turn > 0 : turn < 0) << where;
        } else {
            const double sign = e.forward ? 1 : -1;
            for (const auto& [p, n] :
                 {std::pair{e.start, e.startNormal}, std::pair{e.end, e.endNormal}}) {
                EXPECT_NEAR(testing::length(p - e.center), e.radius, 1e-12) << where;
                EXPECT_NEAR(p.x, e.center.x + sign * e.radius * n.x, 1e-12) << where;
                EXPECT_NEAR(p.y, e.center.y + sign * e.radius * n.y, 1e-12) << where;
            }
        }
    }
}

// Every point of the offset loop lies at distance |x| from the source outline, outside
// the source for x > 0 and inside it for x < 0.
void expectAtDistance(const Loop& offset, const Loop& source, double x, const std::string& name) {
    const std::vector<Point> polygon = loopPolygon(source, 256);
    for (std::size_t i = 0; i < offset.size(); ++i) {
        for (const Point p : sampleElement(offset[i], 24)) {
            EXPECT_NEAR(distanceToLoop(p, source), std::fabs(x), 1e-9)
                << name << " element " << i << " at (" << p.x << ", " << p.y << ")";
            EXPECT_EQ(polygonContains(polygon, p), x < 0)
                << name << " element " << i << " at (" << p.x << ", " << p.y << ")";
        }
    }
}

int countKind(const Loop& loop, bool corners, bool arcs) {
    int n = 0;
    for (const Element& e : loop) {
        if (isCorner(e) ? corners : (isArc(e) ? arcs : !corners && !arcs)) ++n;
    }
    return n;
}
int segments(const Loop& loop) {
    return countKind(loop, false, false);
}
int arcs(const Loop& loop) {
    return countKind(loop, false, true);
}
int corners(const Loop& loop) {
    return countKind(loop, true, false);
}

void expectNear(Point actual, Point expected, const std::string& name) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12) << name;
    EXPECT_NEAR(actual.y, expected.y, 1e-12) << name;
}

Loop unitSquare() {
    return polygonEdges({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
}

// An L: the unit square's three neighbours (0…2 × 0…1 and 0…1 × 1…2), one reflex vertex
// at (1, 1).
Loop lShape() {
    return withCorners(polygonEdges({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}));
}

// The rectangle 0…4 × 0…2 with a half-disc notch of radius 0.5 about (2, 2) cut into its
// top side, sharp (convex) corners everywhere.
Loop notched() {
    return withCorners({
        makeSegment({0, 0}, {4, 0}, true),
        makeSegment({4, 0}, {4, 2}, true),
        makeSegment({4, 2}, {2.5, 2}, true),
        makeArc({1.5, 2}, {2.5, 2}, {2, 2}, 0.5, false),
        makeSegment({1.5, 2}, {0, 2}, true),
        makeSegment({0, 2}, {0, 0}, true),
    });
}

// The same outline starting just after the notch, which is then the loop's last element.
Loop notchedEndingInTheNotch() {
    Loop loop = notched();
    const auto notch =
        std::find_if(loop.begin(), loop.end(), [](const Element& e) { return e.radius == 0.5; });
    std::rotate(loop.begin(), notch + 1, loop.end());
    return loop;
}

// The unit square with its corners rounded to radius 0.25, tangent everywhere.
Loop roundedSquare() {
    return {
        makeSegment({0.25, 0}, {0.75, 0}, true),
        makeArc({0.75, 0}, {1, 0.25}, {0.75, 0.25}, 0.25, true),
        makeSegment({1, 0.25}, {1, 0.75}, true),
        makeArc({1, 0.75}, {0.75, 1}, {0.75, 0.75}, 0.25, true),
        makeSegment({0.75, 1}, {0.25, 1}, true),
        makeArc({0.25, 1}, {0, 0.75}, {0.25, 0.75}, 0.25, true),
        makeSegment({0, 0.75}, {0, 0.25}, true),
        makeArc({0, 0.25}, {0.25, 0}, {0.25, 0.25}, 0.25, true),
    };
}

TEST(OffsetElement, MovesAlongTheNormalsAndOpensOrDropsCorners) {
    const Element segment = makeSegment({0, 0}, {2, 0}, true);
    const std::optional<Element> moved = offsetElement(0.5, segment);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->start, (Point{0, -0.5}));
    EXPECT_EQ(moved->end, (Point{2, -0.5}));
    EXPECT_EQ(moved->startNormal, segment.startNormal);

    struct ArcCase {
        bool forward;
        double x;
        double radius;  // 0: nothing
    };
    const ArcCase arcCases[] = {
        {true, 0.5, 1.5},  {true, -0.5, 0.5},  {true, -1, 0}, {true, -2, 0},
        {false, 0.5, 0.5}, {false, -0.5, 1.5}, {false, 1, 0}, {false, 3, 0},
    };
    for (const ArcCase& c : arcCases) {
        const Element arc = makeArc({1, 0}, {0, 1}, {0, 0}, 1, c.forward);
        const std::optional<Element> o = offsetElement(c.x, arc);
        const std::string name =
            "arc forward " + std::to_string(c.forward) + " x " + std::to_string(c.x);
        if (c.radius == 0) {
            EXPECT_FALSE(o) << name;
            continue;
        }
        ASSERT_TRUE(o) << name;
        EXPECT_EQ(o->radius, c.radius) << name;
        EXPECT_EQ(o->center, arc.center) << name;
        EXPECT_EQ(o->startNormal, arc.startNormal) << name;
        EXPECT_EQ(o->start, arc.start + c.x * arc.startNormal) << name;
        expectNear(o->end, {0, c.radius}, name);
    }

    struct CornerCase {
        bool forward;
        double x;
        bool kept;
    };
    const CornerCase cornerCases[] = {
        {true, 0.25, true},   {true, 0, true},   {true, -0.25, false},
        {false, -0.25, true}, {false, 0, false}, {false, 0.25, false},
    };
    for (const CornerCase& c : cornerCases) {
        const Element corner = c.forward ? makeCorner({1, 1}, {0, -1}, {1, 0}, true)
                                         : makeCorner({1, 1}, {1, 0}, {0, -1}, false);
        const std::optional<Element> o = offsetElement(c.x, corner);
        const std::string name =
            "corner forward " + std::to_string(c.forward) + " x " + std::to_string(c.x);
        ASSERT_EQ(bool(o), c.kept) << name;
        if (!o) continue;
        EXPECT_EQ(o->radius, std::fabs(c.x)) << name;
        EXPECT_EQ(o->center, (Point{1, 1})) << name;
        EXPECT_EQ(o->forward, c.forward) << name;
        EXPECT_EQ(o->startNormal, corner.startNormal) << name;
        EXPECT_EQ(o->endNormal, corner.endNormal) << name;
        EXPECT_EQ(o->start, (Point{1, 1}) + c.x * corner.startNormal) << name;
    }
}

TEST(CarrierIntersection, PicksTheCandidateNearestTheHint) {
    const Element bottom = makeSegment({0, 0}, {1, 0}, true);
    const Element right = makeSegment({2, -1}, {2, 1}, true);
    EXPECT_EQ(carrierIntersection(bottom, right, {5, 5}), (Point{2, 0}));
    // Parallel carriers: the hint itself.
    EXPECT_EQ(carrierIntersection(bottom, makeSegment({3, 1}, {4, 1}, true), {7, 8}),
              (Point{7, 8}));

    const Element circle = makeArc({1, 0}, {1, 0}, {0, 0}, 1, true);
    const Element horizontal = makeSegment({-3, 0.5}, {3, 0.5}, true);
    const double h = std::sqrt(0.75);
    for (const bool arcFirst : {true, false}) {
        const Element& prev = arcFirst ? circle : horizontal;
        const Element& next = arcFirst ? horizontal : circle;
        expectNear(carrierIntersection(prev, next, {2, 0}), {h, 0.5}, "right");
        expectNear(carrierIntersection(prev, next, {-2, 0}), {-h, 0.5}, "left");
        // Equidistant: the earlier point of intersectLineCircle wins.
        const PointPair pair =
            intersectLineCircle(circle.center, circle.radius, carrierLine(horizontal, true));
        EXPECT_EQ(carrierIntersection(prev, next, {0, 0.5}), pair.first);
        // A tangent line is a miss.
        EXPECT_EQ(
            carrierIntersection(arcFirst ? circle : makeSegment({-3, 1}, {3, 1}, true),
                                arcFirst ? makeSegment({-3, 1}, {3, 1}, true) : circle, {9, 9}),
            (Point{9, 9}));
    }

    const Element other = makeArc({2, 0}, {2, 0}, {1, 0}, 1, true);
    expectNear(carrierIntersection(circle, other, {0.5, 2}), {0.5, h}, "upper");
    expectNear(carrierIntersection(circle, other, {0.5, -2}), {0.5, -h}, "lower");
    // prev's circle first: the left of (0,0) → (1,0) is up.
    EXPECT_EQ(carrierIntersection(circle, other, {0.5, 0}),
              intersectCircles(false, circle.center, 1, other.center, 1).first);
    EXPECT_EQ(carrierIntersection(circle, makeArc({6, 0}, {6, 0}, {5, 0}, 1, true), {1, 2}),
              (Point{1, 2}));
}

TEST(JoinElements, MeetsAtTheCarrierIntersectionAndRederivesArcNormals) {
    // Already touching: nothing changes, bit for bit.
    Element a = makeSegment({0, 0}, {1, 0}, true);
    Element b = makeSegment({1, 0}, {1, 1}, true);
    const Element a0 = a, b0 = b;
    joinElements(a, b);
    EXPECT_EQ(a.end, a0.end);
    EXPECT_EQ(b.start, b0.start);

    // A gap between two segments closes at their lines' crossing; normals stay.
    Element low = makeSegment({0, 0}, {0.8, 0}, true);
    Element up = makeSegment({1, 0.3}, {1, 1}, true);
    joinElements(low, up);
    EXPECT_EQ(low.end, (Point{1, 0}));
    EXPECT_EQ(up.start, (Point{1, 0}));
    EXPECT_EQ(low.startNormal, (Point{0, -1}));

    // A concave arc (travelled end → start) meeting a segment: its exit point is its
    // start; the normals follow the moved end.
    Element arc = makeArc({0, 1}, {1, 0}, {0, 0}, 1, false);
    Element segment = makeSegment({0.2, 0.5}, {-2, 0.5}, true);
    joinElements(arc, segment);
    const double h = std::sqrt(0.75);
    expectNear(arc.start, {h, 0.5}, "arc exit");
    EXPECT_EQ(segment.start, arc.start);
    EXPECT_EQ(arc.end, (Point{1, 0}));
    expectNear(arc.startNormal, {-h, -0.5}, "arc exit normal");
    EXPECT_EQ(arc.endNormal, (Point{-1, 0}));
}

TEST(MergeContinuation, ExtendsOnlyExactContinuations) {
    const Element first = makeSegment({0, 0}, {1, 0}, true);
    const Element second = makeSegment({1, 0}, {3, 0}, true);
    Element b = first;
    ASSERT_TRUE(mergeContinuation(second, b));
    EXPECT_EQ(b.start, (Point{0, 0}));
    EXPECT_EQ(b.end, (Point{3, 0}));
    b = second;
    ASSERT_TRUE(mergeContinuation(first, b));
    EXPECT_EQ(b.start, (Point{0, 0}));
    EXPECT_EQ(b.end, (Point{3, 0}));

    struct Case {
        Element a;
        const char* why;
    };
    const Case refused[] = {
        {makeSegment({1, 0}, {3, 0}, false), "other forward"},
        {makeSegment({1, 0}, {3, 1e-9}, true), "other normal"},
        {makeSegment({1.5, 0}, {3, 0}, true), "gap"},
        {makeArc({1, 0}, {3, 0}, {2, 0}, 1, true), "other kind"},
    };
    for (const Case& c : refused) {
        Element unchanged = first;
        EXPECT_FALSE(mergeContinuation(c.a, unchanged)) << c.why;
        EXPECT_EQ(unchanged.start, first.start) << c.why;
        EXPECT_EQ(unchanged.end, first.end) << c.why;
    }

    const Element q1 = makeArc({1, 0}, {0, 1}, {0, 0}, 1, true);
    const Element q2 = makeArc({0, 1}, {-1, 0}, {0, 0}, 1, true);
    Element arc = q1;
    ASSERT_TRUE(mergeContinuation(q2, arc));
    EXPECT_EQ(arc.end, (Point{-1, 0}));
    EXPECT_EQ(arc.endNormal, (Point{-1, 0}));
    // Touching with the same normal, but on another circle.
    const Element smaller = makeArc({0, 1}, {-0.5, 0.5}, {0, 0.5}, 0.5, true);
    ASSERT_EQ(smaller.startNormal, q1.endNormal);
    arc = q1;
    EXPECT_FALSE(mergeContinuation(smaller, arc));
    EXPECT_EQ(arc.end, q1.end);
}

TEST(CloseJunction, CornersForTurnsAndExactNormalsOtherwise) {
    std::vector<Element> out;
    // Left turn (convex): a forward corner from the exit normal to the entry normal.
    Element prev = makeSegment({0, 0}, {1, 0}, true);
    Element next = makeSegment({1, 0}, {1, 1}, true);
    closeJunction(prev, next, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].forward);
    EXPECT_EQ(out[0].start, (Point{1, 0}));
    EXPECT_EQ(out[0].startNormal, (Point{0, -1}));
    EXPECT_EQ(out[0].endNormal, (Point{1, 0}));

    // Right turn (concave): a backward corner, still entered with the exit normal.
    out.clear();
    prev = makeSegment({0, 0}, {1, 0}, true);
    next = makeSegment({1, 0}, {1, -1}, true);
    closeJunction(prev, next, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(out[0].forward);
    EXPECT_EQ(entryNormal(out[0]), exitNormal(prev));
    EXPECT_EQ(exitNormal(out[0]), entryNormal(next));

    // prev's exit point is moved onto next's entry point exactly.
    out.clear();
    prev = makeSegment({0, 0}, {1, 1e-17}, true);
    next = makeSegment({1, 0}, {1, 1}, true);
    closeJunction(prev, next, out);
    EXPECT_EQ(prev.end, (Point{1, 0}));

    // A turn below 1e-10: no corner; the normals are made equal. A segment gives its
    // normal to next, an arc takes next's.
    out.clear();
    prev = makeSegment({0, 0}, {1, 0}, true);
    next = makeSegmentWithNormals({1, 0}, {2, 0}, {1e-11, -1}, {1e-11, -1}, true);
    closeJunction(prev, next, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(next.startNormal, prev.endNormal);
    Element arc = makeArc({0, -1}, {1e-12, -1}, {0, 0}, 1, true);
    next = makeSegment({1e-12, -1}, {1, -1}, true);
    closeJunction(arc, next, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(arc.endNormal, next.startNormal);
    EXPECT_EQ(next.startNormal, (Point{0, -1}));

    // A reversal (a zero-width spike) is a half-turn convex corner.
    out.clear();
    prev = makeSegment({0, 0}, {1, 0}, true);
    next = makeSegment({1, 0}, {0, 0}, true);
    closeJunction(prev, next, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].forward);
    EXPECT_EQ(out[0].startNormal, (Point{0, -1}));
    EXPECT_EQ(out[0].endNormal, (Point{0, 1}));
    EXPECT_TRUE(normalInCone({1, 0}, out[0].startNormal, out[0].endNormal));
}

TEST(CleanLoop, MergesContinuationsAndInsertsCorners) {
    // The unit square with its bottom side split in two, starting mid-side: the pieces
    // merge across the closing junction, and corners appear at the four vertices.
    const Loop split = {
        makeSegment({0.5, 0}, {1, 0}, true), makeSegment({1, 0}, {1, 1}, true),
        makeSegment({1, 1}, {0, 1}, true),   makeSegment({0, 1}, {0, 0}, true),
        makeSegment({0, 0}, {0.5, 0}, true),
    };
    const Loop clean = cleanLoop(split);
    expectWellFormed(clean, "split square");
    ASSERT_EQ(clean.size(), 8u);
    EXPECT_EQ(segments(clean), 4);
    EXPECT_EQ(corners(clean), 4);
    EXPECT_EQ(clean[0].start, (Point{0, 0}));
    EXPECT_EQ(clean[0].end, (Point{1, 0}));

    // Collinear pieces in the middle of the loop merge forward.
    const Loop middle = cleanLoop(polygonEdges({{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}}));
    expectWellFormed(middle, "collinear");
    EXPECT_EQ(middle.size(), 8u);

    // A circle in four quarters, either way round, becomes one full circle.
    for (const bool forward : {true, false}) {
        Loop quarters = {
            makeArc({1, 0}, {0, 1}, {0, 0}, 1, forward),
            makeArc({0, 1}, {-1, 0}, {0, 0}, 1, forward),
            makeArc({-1, 0}, {0, -1}, {0, 0}, 1, forward),
            makeArc({0, -1}, {1, 0}, {0, 0}, 1, forward),
        };
        if (!forward) std::reverse(quarters.begin(), quarters.end());
        const Loop circle = cleanLoop(quarters);
        ASSERT_EQ(circle.size(), 1u) << forward;
        EXPECT_TRUE(isFullCircle(circle[0])) << forward;
        expectWellFormed(circle, "quarters");
        // Two halves take the n = 2 path to the same answer.
        const Loop halves = cleanLoop({makeArc({1, 0}, {-1, 0}, {0, 0}, 1, forward),
                                       makeArc({-1, 0}, {1, 0}, {0, 0}, 1, forward)});
        ASSERT_EQ(halves.size(), 1u);
        EXPECT_TRUE(isFullCircle(halves[0]));
    }
    EXPECT_TRUE(cleanLoop({}).empty());
}

TEST(OffsetLoop, SquareWithCornersGrowsRoundAndShrinksSharp) {
    const Loop square = withCorners(unitSquare());
    expectWellFormed(square, "square");

    const Loop grown = offsetLoop(0.25, square);
    expectWellFormed(grown, "grown square");
    expectAtDistance(grown, square, 0.25, "grown square");
    ASSERT_EQ(grown.size(), 8u);
    const Point vertices[] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        const Element& side = grown[2 * i];
        const Element& round = grown[2 * i + 1];
        ASSERT_FALSE(isArc(side));
        ASSERT_TRUE(isArc(round));
        EXPECT_EQ(round.radius, 0.25);
        EXPECT_EQ(round.center, vertices[i]);
        // The moved ends are used as they are: no intersection was computed.
        EXPECT_EQ(side.start, square[2 * i].start + 0.25 * side.startNormal);
        EXPECT_EQ(side.end, square[2 * i].end + 0.25 * side.startNormal);
    }

    const Loop shrunk = offsetLoop(-0.25, square);
    expectWellFormed(shrunk, "shrunk square");
    expectAtDistance(shrunk, square, -0.25, "shrunk square");
    ASSERT_EQ(shrunk.size(), 8u);
    EXPECT_EQ(segments(shrunk), 4);
    EXPECT_EQ(corners(shrunk), 4);
    expectNear(shrunk[1].center, {0.75, 0.25}, "corner");
    expectNear(shrunk[5].center, {0.25, 0.75}, "corner");
}

TEST(OffsetLoop, PlainPolygonsGetMitredCorners) {
    // Without corners in the source, the moved sides meet where their lines cross.
    for (const double x : {0.25, -0.25}) {
        const Loop result = offsetLoop(x, unitSquare());
        expectWellFormed(result, "mitred square");
        ASSERT_EQ(result.size(), 8u);
        EXPECT_EQ(corners(result), 4);
        const double lo = -x, hi = 1 + x;
        expectNear(result[1].center, {hi, lo}, "mitre");
        expectNear(result[3].center, {hi, hi}, "mitre");
        expectNear(result[5].center, {lo, hi}, "mitre");
        expectNear(result[7].center, {lo, lo}, "mitre");
        EXPECT_EQ(result[0].startNormal, (Point{0, -1}));
    }
}

TEST(OffsetLoop, CirclesChangeRadiusAndVanishPastTheCentre) {
    struct Case {
        bool forward;  // false: a hole, material outside the circle
        double x;
        double radius;  // 0: the loop vanishes
    };
    const Case cases[] = {
        {true, 0.5, 1.5},  {true, -0.5, 0.5},  {true, -1, 0}, {true, -1.5, 0},
        {false, 0.5, 0.5}, {false, -0.5, 1.5}, {false, 1, 0}, {false, 1.5, 0},
    };
    for (const Case& c : cases) {
        const Loop circle = {makeArc({2, 2}, {2, 2}, {1, 2}, 1, c.forward)};
        const Loop result = offsetLoop(c.x, circle);
        const std::string name =
            "circle forward " + std::to_string(c.forward) + " x " + std::to_string(c.x);
        if (c.radius == 0) {
            EXPECT_TRUE(result.empty()) << name;
            continue;
        }
        ASSERT_EQ(result.size(), 1u) << name;
        EXPECT_TRUE(isFullCircle(result[0])) << name;
        EXPECT_EQ(result[0].radius, c.radius) << name;
        EXPECT_EQ(result[0].center, (Point{1, 2})) << name;
        expectWellFormed(result, name);
    }
    // A circle made of arcs offsets to one full circle.
    const Loop quarters = {
        makeArc({1, 0}, {0, 1}, {0, 0}, 1, true),
        makeArc({0, 1}, {-1, 0}, {0, 0}, 1, true),
        makeArc({-1, 0}, {0, -1}, {0, 0}, 1, true),
        makeArc({0, -1}, {1, 0}, {0, 0}, 1, true),
    };
    const Loop grown = offsetLoop(0.5, quarters);
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_TRUE(isFullCircle(grown[0]));
    EXPECT_EQ(grown[0].radius, 1.5);
}

TEST(OffsetLoop, ConcaveOutlinesOutAndIn) {
    struct Case {
        const char* name;
        Loop source;
        double x;
        int segments, arcs, corners;
    };
    const Case cases[] = {
        // Growing an L rounds its five convex corners; the reflex one stays sharp.
        {"L out", lShape(), 0.2, 6, 5, 1},
        // Shrinking it sharpens the convex ones and rounds the reflex one.
        {"L in", lShape(), -0.2, 6, 1, 5},
        // The notch narrows; its lips and the rectangle's corners round.
        {"notch out", notched(), 0.2, 5, 7, 0},
        // Grown past its radius, the notch vanishes: the lips' rounds meet above it.
        {"notch filled", notched(), 0.7, 5, 6, 1},
        // The same with the notch last: its gap lies across the loop's closing junction.
        {"notch filled across the closing", notchedEndingInTheNotch(), 0.7, 5, 6, 1},
        {"notch in", notched(), -0.2, 5, 1, 6},
        // Shrinking rounded corners by more than their radius sharpens them.
        {"rounded in", roundedSquare(), -0.4, 4, 0, 4},
        {"rounded in to the centres", roundedSquare(), -0.25, 4, 0, 4},
        {"rounded out", roundedSquare(), 0.25, 4, 4, 0},
    };
    for (const Case& c : cases) {
        expectWellFormed(c.source, std::string(c.name) + " source");
        const Loop result = offsetLoop(c.x, c.source);
        expectWellFormed(result, c.name);
        expectAtDistance(result, c.source, c.x, c.name);
        EXPECT_EQ(segments(result), c.segments) << c.name;
        EXPECT_EQ(arcs(result), c.arcs) << c.name;
        EXPECT_EQ(corners(result), c.corners) << c.name;
    }

    // A zero offset gives the source back, concave corners rebuilt by the cleanup.
    for (const Loop& source : {lShape(), notched(), roundedSquare()}) {
        const Loop same = offsetLoop(0, source);
        ASSERT_EQ(same.size(), source.size());
        for (std::size_t i = 0; i < same.size(); ++i) {
            EXPECT_EQ(same[i].kind, source[i].kind) << i;
            EXPECT_EQ(same[i].forward, source[i].forward) << i;
            EXPECT_EQ(same[i].start, source[i].start) << i;
            EXPECT_EQ(same[i].end, source[i].end) << i;
            EXPECT_EQ(same[i].center, source[i].center) << i;
            EXPECT_EQ(same[i].radius, source[i].radius) << i;
            EXPECT_EQ(same[i].startNormal, source[i].startNormal) << i;
            EXPECT_EQ(same[i].endNormal, source[i].endNormal) << i;
        }
    }

    const Loop filled = offsetLoop(0.7, notched());
    for (const Element& e : filled) {
        if (isCorner(e)) expectNear(e.center, {2, 2 + std::sqrt(0.24)}, "filled notch");
    }
    const Loop inner = offsetLoop(-0.25, roundedSquare());
    EXPECT_EQ(inner[0].start, (Point{0.25, 0.25}));
    EXPECT_EQ(inner[0].end, (Point{0.75, 0.25}));
}

TEST(OffsetLoop, RandomOutlinesStayClosedAtTheOffsetDistance) {
    std::mt19937_64 random(31);
    for (int l = 0; l < 24; ++l) {
        const Loop source = testing::randomLoop(random, 6 + l % 4, 0.3, 0.3);
        const std::string name = "loop " + std::to_string(l);
        expectWellFormed(source, name + " source");
        for (const double x : {0.03, -0.03}) {
            const Loop result = offsetLoop(x, source);
            expectWellFormed(result, name + " x " + std::to_string(x));
            expectAtDistance(result, source, x, name + " x " + std::to_string(x));
        }
    }
}

// Spokes side by side overlap in x with many others, so the sweep compares many boxes:
// past its limit the check says it does not know rather than run on, and within the
// limit it finds that the zigzag does not cross itself.
TEST(FindSelfCrossing, GivesUpPastItsLimitOfComparisons) {
    const double pi = std::acos(-1.0);
    const int spokes = 100;
    std::vector<Point> points;
    for (int k = 0; k < spokes; ++k) {
        const double r = k % 2 == 0 ? 2.0 : 1.0;
        for (const double a : {2 * pi * k / spokes, 2 * pi * (k + 0.5) / spokes})
            points.push_back({r * std::cos(a), r * std::sin(a)});
    }
    std::vector<Element> loop;
    for (std::size_t i = 0; i < points.size(); ++i)
        loop.push_back(makeSegment(points[i], points[(i + 1) % points.size()], true));
    const LoopCrossing whole = findSelfCrossing(loop);
    EXPECT_FALSE(whole.found);
    EXPECT_FALSE(whole.undecided);
    const LoopCrossing cut = findSelfCrossing(loop, 100);
    EXPECT_FALSE(cut.found);
    EXPECT_TRUE(cut.undecided);
    // A crossing met before the limit is still found.
    std::swap(loop[10], loop[60]);
    const LoopCrossing crossed = findSelfCrossing(loop, 1'000'000);
    EXPECT_TRUE(crossed.found);
}

// The signed area of a loop, against the polygon of dense samples of it: positive
// counter-clockwise, the same for the loop run the other way but negated, and exact for an
// arc of huge radius whose circular segment is tiny beside its radius squared.
TEST(LoopArea, SignedByTheRunAndExactForHugeRadii) {
    const auto reversed = [](Loop loop) {
        std::reverse(loop.begin(), loop.end());
        for (Element& e : loop) e.forward = !e.forward;
        return loop;
    };
    const auto polygonArea = [](const std::vector<Point>& p) {
        double twice = 0;
        for (std::size_t i = 0; i < p.size(); ++i) twice += cross(p[i], p[(i + 1) % p.size()]);
        return 0.5 * twice;
    };
    // A half disc of radius 1 over the x axis, a disc with material outside (a hole's
    // run), and a lens of two arcs.
    const Loop halfDisc = {makeSegment({-1, 0}, {1, 0}, true),
                           makeArc({1, 0}, {-1, 0}, {0, 0}, 1, true)};
    const Loop circle = {makeArc({2, 0}, {2, 0}, {0, 0}, 2, false)};
    const Loop lens = {makeArc({0, -1}, {0, 1}, {-1, 0}, std::sqrt(2.0), true),
                       makeArc({0, 1}, {0, -1}, {1, 0}, std::sqrt(2.0), true)};
    for (const Loop* loop : {&halfDisc, &circle, &lens}) {
        const double sampled = polygonArea(loopPolygon(*loop, 4000));
        EXPECT_NEAR(loopArea(*loop), sampled, 1e-5 * std::fabs(sampled));
        EXPECT_DOUBLE_EQ(loopArea(reversed(*loop)), -loopArea(*loop));
    }
    EXPECT_NEAR(loopArea(halfDisc), std::acos(-1.0) / 2, 1e-15);
    // A 2 × 1 rectangle whose top bulges by its sagitta on a circle of radius 1e9: the
    // segment adds (2/3)·chord·sagitta, about 3.3e-10.
    const double r = 1e9;
    const double sagitta = 1.0 / (r + std::sqrt(r * r - 1.0));  // r − √(r² − 1), no cancelling
    const Loop bulged = {makeSegment({-1, 0}, {1, 0}, true), makeSegment({1, 0}, {1, 1}, true),
                         makeArc({1, 1}, {-1, 1}, {0, 1 - r + sagitta}, r, true),
                         makeSegment({-1, 1}, {-1, 0}, true)};
    EXPECT_NEAR(loopArea(bulged), 2.0 + 4.0 / 3.0 * sagitta, 1e-12);
}

}  // namespace
}  // namespace kinemap
