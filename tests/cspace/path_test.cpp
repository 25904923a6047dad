// Paths through free space: the boundary walk on hand-made regions whose answer is
// known, and on example pairs against placing the parts along the planned path.

#include "cspace/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../examples.h"
#include "cspace/zones.h"
#include "pipeline/driver.h"
#include "placement_check.h"

namespace kinemap {
namespace {

double pathLength(const std::vector<Point>& path) {
    double length = 0;
    for (std::size_t i = 1; i < path.size(); ++i) length += testing::length(path[i] - path[i - 1]);
    return length;
}

void expectNear(Point a, Point b, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, 1e-12) << what;
    EXPECT_NEAR(a.y, b.y, 1e-12) << what;
}

// Every point of path is a point of raw, in the same order.
bool isSubsequence(const std::vector<Point>& path, const std::vector<Point>& raw) {
    std::size_t k = 0;
    for (const Point p : raw)
        if (k < path.size() && p == path[k]) ++k;
    return k == path.size();
}

// A pair whose only free region is the square [0, 10]² with an optional hole, made by
// hand: planPath reads nothing but the free regions.
Pair handMadePair(const std::vector<Ring>& rings) {
    Pair pair;
    pair.box = {0, 10, 0, 10};
    pair.freeRegions.emplace();
    pair.freeRegions->regions.push_back(rings);
    return pair;
}

const Ring outer = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
// A convex hole with one vertex below the line y = 4.9 between its crossings and three
// above it, travelled clockwise.
const Ring hole = {{4, 5}, {4.5, 6}, {5, 6.2}, {5.5, 6}, {6, 5}, {5, 4}};

TEST(PlanPath, ConvexRegionGivesTheStraightSegment) {
    const Pair pair = handMadePair({outer});
    std::vector<Point> path;
    EXPECT_TRUE(planPath(pair, {1, 2}, {8, 9}, path));
    EXPECT_EQ(path, (std::vector<Point>{{1, 2}, {8, 9}}));
}

TEST(PlanPath, AroundAHoleByItsShorterSide) {
    const Pair pair = handMadePair({outer, hole});
    const Region& region = pair.freeRegions->regions[0];
    const Point start{1, 4.9};
    const Point goal{9, 4.9};
    std::vector<Point> raw;
    ASSERT_TRUE(rawPath(region, start, goal, raw));
    // Out through the edge (4, 5)–(5, 4), round the single vertex below the line, back
    // in through the edge (5, 4)–(6, 5): the three vertices above are the longer way.
    ASSERT_EQ(raw.size(), 5u);
    expectNear(raw[0], start, "start");
    expectNear(raw[1], {4.1, 4.9}, "leaving point");
    expectNear(raw[2], {5, 4}, "hole vertex");
    expectNear(raw[3], {5.9, 4.9}, "entering point");
    expectNear(raw[4], goal, "goal");

    std::vector<Point> path;
    ASSERT_TRUE(planPath(pair, start, goal, path));
    EXPECT_EQ(path.front(), start);
    EXPECT_EQ(path.back(), goal);
    EXPECT_TRUE(isSubsequence(path, raw));
    EXPECT_LT(path.size(), raw.size());
    EXPECT_LE(pathLength(path), pathLength(raw));
    for (std::size_t i = 1; i < path.size(); ++i)
        EXPECT_TRUE(segmentInside(region, path[i - 1], path[i], 1e-14)) << "leg " << i;

    // The other way round walks the same side backwards.
    raw.clear();
    ASSERT_TRUE(rawPath(region, goal, start, raw));
    ASSERT_EQ(raw.size(), 5u);
    expectNear(raw[2], {5, 4}, "hole vertex, backwards");
}

TEST(PlanPath, GoalOutsideTheStartRegion) {
    const Pair pair = handMadePair({outer, hole});
    const Point start{1, 4.9};
    struct Case {
        const char* what;
        Point goal;
        Point lastCrossing;
    };
    const Case cases[] = {
        // Past the box: round the hole, then out through the right side.
        {"beyond the box", {12, 4.9}, {10, 4.9}},
        // Inside the hole: one crossing, where the segment enters it.
        {"inside the hole", {4.8, 4.9}, {4.1, 4.9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Point> path;
        EXPECT_FALSE(planPath(pair, start, c.goal, path));
        ASSERT_GE(path.size(), 2u);
        EXPECT_EQ(path.front(), start);
        expectNear(path.back(), c.lastCrossing, "last crossing");
    }
    // No free region holds the start: nothing is appended.
    std::vector<Point> path = {{-1, -1}};
    EXPECT_FALSE(planPath(pair, {5, 5}, {1, 1}, path));
    EXPECT_EQ(path, (std::vector<Point>{{-1, -1}}));
    Pair without;
    EXPECT_FALSE(planPath(without, {1, 1}, {2, 2}, path));
    EXPECT_EQ(regionAtPoint(without, {1, 1}), nullptr);
    EXPECT_EQ(path.size(), 1u);
}

TEST(ShortenPath, FarthestReachablePointWins) {
    const Region region = {outer, hole};
    std::vector<Point> path;
    shortenPath({}, region, path);
    EXPECT_TRUE(path.empty());
    shortenPath({{1, 1}}, region, path);
    EXPECT_EQ(path, (std::vector<Point>{{1, 1}}));
    path.clear();
    // The middle point (5, 5.5) lies in the hole: (1, 1) → (9, 1) passes below it.
    shortenPath({{1, 1}, {5, 5.5}, {9, 1}}, region, path);
    EXPECT_EQ(path, (std::vector<Point>{{1, 1}, {9, 1}}));
    path.clear();
    // From (3, 5) the point (7, 5) lies behind the hole, but the later (3, 9) is in
    // sight: every later point is tried, and the farthest one in sight wins.
    shortenPath({{3, 5}, {3, 8}, {7, 5}, {3, 9}}, region, path);
    EXPECT_EQ(path, (std::vector<Point>{{3, 5}, {3, 9}}));
    path.clear();
    // (1, 5.5) → (9, 5.5) crosses the hole; consecutive points are joined even so.
    shortenPath({{1, 5.5}, {9, 5.5}}, region, path);
    EXPECT_EQ(path, (std::vector<Point>{{1, 5.5}, {9, 5.5}}));
}

// Example pairs: a planned path whose legs stay in the start's region, and along which
// the parts, shrunk by twice the curve tolerance (the boundary polylines stand for the
// contact curves within that tolerance, and shortened legs may cut a curved boundary
// by that much), never overlap.
TEST(PlanPath, AlongExamplePairsThePartsStayApart) {
    struct Case {
        const char* file;
        Point start;
        Point goal;
    };
    const Case cases[] = {
        // The follower above the cam, past the hump of its lift curve.
        {"eccentric-cam.mech", {0.2, 1.2}, {3.0, 1.2}},
        // The pin in the yoke's slot: a thin band around y = cos x.
        {"holed-part.mech", {-2.5, std::cos(-2.5)}, {-0.3, std::cos(-0.3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Session session;
        ASSERT_TRUE(loadMechanismFile(testing::examplePath(c.file), session).ok);
        const Pair& pair = session.mechanism.pairs.front();
        const Region* region = regionAtPoint(pair, c.start);
        ASSERT_NE(region, nullptr);
        ASSERT_EQ(regionAtPoint(pair, c.goal), region);
        // The straight segment leaves the region: the walk is needed.
        ASSERT_FALSE(segmentInside(*region, c.start, c.goal, 1e-14));
        std::vector<Point> path;
        ASSERT_TRUE(planPath(pair, c.start, c.goal, path));
        EXPECT_EQ(path.front(), c.start);
        EXPECT_EQ(path.back(), c.goal);
        EXPECT_GT(path.size(), 2u);

        const double clearance = 2 * pair.curveTolerance;
        const std::unique_ptr<Part> first = offsetCopy(-clearance, *pair.first);
        const std::unique_ptr<Part> second = offsetCopy(-clearance, *pair.second);
        for (std::size_t i = 1; i < path.size(); ++i) {
            EXPECT_TRUE(segmentInside(*region, path[i - 1], path[i], 1e-14)) << "leg " << i;
            for (int s = 0; s <= 10; ++s) {
                const double t = s / 10.0;
                const Point q = (1 - t) * path[i - 1] + t * path[i];
                EXPECT_FALSE(testing::partsOverlap(*first, *second, q))
                    << "overlap at (" << q.x << ", " << q.y << ") on leg " << i;
            }
        }
    }
}

}  // namespace
}  // namespace kinemap
