#include "cspace/triangulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kinemap {
namespace {

constexpr double twoPiValue = 6.283185307179586;

double triangleArea(const Triangle& t) {
    return 0.5 * cross(t.b - t.a, t.c - t.a);
}

// Twice the signed area in extended precision, for telling a sliver from a degenerate
// triangle: corners that are a few ulps off a line (as in rounded rotated copies) give a
// true area near 1e-16 that the double cross product can round to zero; eleven more bits
// of mantissa resolve it for the coordinates used here.
long double twiceAreaExtended(const Triangle& t) {
    const long double abx = static_cast<long double>(t.b.x) - t.a.x;
    const long double aby = static_cast<long double>(t.b.y) - t.a.y;
    const long double acx = static_cast<long double>(t.c.x) - t.a.x;
    const long double acy = static_cast<long double>(t.c.y) - t.a.y;
    return abx * acy - aby * acx;
}

// Shoelace area of a closed ring, written independently of the region queries.
double shoelace(const Ring& ring) {
    double sum = 0.0;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const Point p = ring[k];
        const Point q = ring[(k + 1) % ring.size()];
        sum += p.x * q.y - p.y * q.x;
    }
    return 0.5 * sum;
}

double shoelace(const Region& region) {
    double sum = 0.0;
    for (const Ring& ring : region) sum += shoelace(ring);
    return sum;
}

// Even-odd crossing count of a horizontal ray to the right over all rings: inside the
// outer ring and outside every hole.
bool insideRegion(const Region& region, Point p) {
    bool inside = false;
    for (const Ring& ring : region) {
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const Point a = ring[k];
            const Point b = ring[(k + 1) % ring.size()];
            if ((a.y > p.y) != (b.y > p.y)) {
                const double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
                if (x > p.x) inside = !inside;
            }
        }
    }
    return inside;
}

// Strictly inside the triangle, whichever way round its corners run.
bool strictlyInside(const Triangle& t, Point p) {
    const double d1 = cross(t.b - t.a, p - t.a);
    const double d2 = cross(t.c - t.b, p - t.b);
    const double d3 = cross(t.a - t.c, p - t.c);
    return (d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0);
}

bool isInputPoint(const Region& region, Point p) {
    for (const Ring& ring : region) {
        if (std::find(ring.begin(), ring.end(), p) != ring.end()) return true;
    }
    return false;
}

Ring reversed(Ring ring) {
    std::reverse(ring.begin(), ring.end());
    return ring;
}

// Quarter turn counter-clockwise: keeps orientation, swaps horizontal and vertical edges.
Region turned(Region region) {
    for (Ring& ring : region) {
        for (Point& p : ring) p = {-p.y, p.x};
    }
    return region;
}

// Inserts the midpoint of some edges: exactly collinear points on axis-parallel edges.
Region withMidpoints(const Region& region, std::mt19937& rng) {
    Region out;
    std::bernoulli_distribution split(0.4);
    for (const Ring& ring : region) {
        Ring r;
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const Point p = ring[k];
            const Point q = ring[(k + 1) % ring.size()];
            r.push_back(p);
            if (split(rng)) r.push_back(0.5 * (p + q));
        }
        out.push_back(r);
    }
    return out;
}

// The geometric checks a correct triangulation of a simple region with holes passes:
// every triangle has nonzero area and corners taken from the input, the areas add up to the
// region's, every centroid lies in the region, and random points of the bounding box are
// covered by exactly one triangle inside the region and by none outside.
void expectExactCover(const Region& region, const std::vector<Triangle>& triangles,
                      std::mt19937& rng, const std::string& name) {
    SCOPED_TRACE(name);
    const double area = shoelace(region);
    ASSERT_GT(area, 0.0);
    double sum = 0.0;
    for (const Triangle& t : triangles) {
        EXPECT_NE(twiceAreaExtended(t), 0.0L);
        sum += std::abs(triangleArea(t));
        EXPECT_TRUE(isInputPoint(region, t.a) && isInputPoint(region, t.b) &&
                    isInputPoint(region, t.c));
        const Point centroid{(t.a.x + t.b.x + t.c.x) / 3, (t.a.y + t.b.y + t.c.y) / 3};
        EXPECT_TRUE(insideRegion(region, centroid))
            << "centroid (" << centroid.x << ", " << centroid.y << ")";
    }
    EXPECT_NEAR(sum, area, 1e-9 * area);

    Point lo = region[0][0];
    Point hi = lo;
    for (const Point& p : region[0]) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    std::uniform_real_distribution<double> ux(lo.x, hi.x);
    std::uniform_real_distribution<double> uy(lo.y, hi.y);
    int failures = 0;
    for (int s = 0; s < 400 && failures < 3; ++s) {
        const Point p{ux(rng), uy(rng)};
        int covering = 0;
        for (const Triangle& t : triangles) covering += strictlyInside(t, p) ? 1 : 0;
        const int expected = insideRegion(region, p) ? 1 : 0;
        if (covering != expected) {
            ++failures;
            ADD_FAILURE() << "(" << p.x << ", " << p.y << ") covered " << covering
                          << " times, expected " << expected;
        }
    }
}

std::vector<Triangle> triangulate(const Region& region) {
    std::vector<Triangle> triangles;
    triangulateRegion(region, triangles);
    return triangles;
}

void expectSameCorners(const Triangle& t, std::vector<Point> corners) {
    for (const Point& p : {t.a, t.b, t.c}) {
        const auto it = std::find(corners.begin(), corners.end(), p);
        ASSERT_NE(it, corners.end()) << "(" << p.x << ", " << p.y << ")";
        corners.erase(it);
    }
}

TEST(TriangulateRegion, UnitSquareGivesTheTwoTrianglesInScanOrder) {
    const std::vector<Triangle> t = triangulate({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].a, (Point{0, 0}));
    EXPECT_EQ(t[0].b, (Point{1, 1}));
    EXPECT_EQ(t[0].c, (Point{0, 1}));
    EXPECT_EQ(t[1].a, (Point{1, 0}));
    EXPECT_EQ(t[1].b, (Point{0, 0}));
    EXPECT_EQ(t[1].c, (Point{1, 1}));
}

TEST(TriangulateRegion, ThreePointRingIsOneTriangleFromAnyStart) {
    const Ring ring{{0, 0}, {1, 0}, {0.25, 1}};
    for (int start = 0; start < 3; ++start) {
        Ring r;
        for (int k = 0; k < 3; ++k) r.push_back(ring[(start + k) % 3]);
        for (const bool closingCopy : {false, true}) {
            SCOPED_TRACE(std::to_string(start) + (closingCopy ? " closed" : " open"));
            Ring input = r;
            if (closingCopy) input.push_back(r[0]);
            const std::vector<Triangle> t = triangulate({input});
            ASSERT_EQ(t.size(), 1u);
            expectSameCorners(t[0], ring);
        }
    }
    // Walked from its first vertex, which is its top, the corners come out as the scan
    // closes them: bottom, then the vertex above it, then the top.
    const std::vector<Triangle> t = triangulate({{{0.25, 1}, {0, 0}, {1, 0}}});
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].a, (Point{1, 0}));
    EXPECT_EQ(t[0].b, (Point{0, 0}));
    EXPECT_EQ(t[0].c, (Point{0.25, 1}));
}

TEST(TriangulateRegion, PointsCloserThanAMicronCollapse) {
    // Squared distance 2.5e-13 ≤ 1e-12 from the previous kept point: dropped, so the
    // square keeps four vertices and the triangle three.
    const std::vector<Triangle> square =
        triangulate({{{0, 0}, {5e-7, 0}, {1, 0}, {1, 1}, {1, 1 + 3e-7}, {0, 1}}});
    ASSERT_EQ(square.size(), 2u);
    EXPECT_EQ(square[1].a, (Point{1, 0}));
    const std::vector<Triangle> triangle =
        triangulate({{{0, 0}, {1, 0}, {1 + 4e-7, 3e-7}, {0, 1}, {0, 0}}});
    ASSERT_EQ(triangle.size(), 1u);
    expectSameCorners(triangle[0], {{0, 0}, {1, 0}, {0, 1}});
    // 2e-6 apart is two vertices: the sliver between them gets its own triangle.
    EXPECT_EQ(triangulate({{{0, 0}, {2e-6, 0}, {1, 0}, {1, 1}, {0, 1}}}).size(), 3u);
}

TEST(TriangulateRegion, TooFewPointsGiveNothing) {
    // A hole that, taken on its own, the scan would fill.
    const Ring hole = reversed({{1, 0}, {2, 1}, {1, 2}, {0, 1}});
    const struct {
        const char* name;
        Region region;
    } cases[] = {
        {"no rings", {}},
        {"empty ring", {{}}},
        {"one point", {{{0, 0}}}},
        {"two points", {{{0, 0}, {1, 0}}}},
        {"rings of two points", {{{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}}},
        {"closing copy leaves two", {{{0, 0}, {1, 0}, {0, 0}}}},
        {"near copies leave one", {{{0, 0}, {1e-7, 0}, {0, 1e-7}, {0, 0}}}},
        {"unbounded region", {{}, hole}},
        {"degenerate outer ring", {{{0, 0}, {1, 1}}, hole}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(triangulate(c.region).empty());
    }
}

TEST(TriangulateRegion, AppendsAfterExistingTriangles) {
    std::vector<Triangle> triangles(1);
    triangulateRegion({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, triangles);
    ASSERT_EQ(triangles.size(), 3u);
    EXPECT_EQ(triangles[0].a, (Point{0, 0}));
    EXPECT_EQ(triangles[1].b, (Point{1, 1}));
}

// Shapes whose horizontal edges lie at the height of other vertices, which the sweep
// must order without an abscissa for them.
TEST(TriangulateRegion, HorizontalEdgesAtSharedHeights) {
    const struct {
        const char* name;
        Region region;
    } cases[] = {
        {"staircase",
         {{{0, 0}, {4, 0}, {4, 1}, {3, 1}, {3, 2}, {2, 2}, {2, 3}, {1, 3}, {1, 4}, {0, 4}}}},
        {"descending staircase",
         {{{0, 0}, {4, 0}, {4, 4}, {3, 4}, {3, 3}, {2, 3}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}}},
        {"comb with teeth up and down",
         {{{0, 0}, {1, 0}, {1, -2}, {2, -2}, {2, 0}, {3, 0}, {3, -2}, {4, -2}, {4, 0}, {5, 0},
           {5, 2}, {4, 2}, {4, 4},  {3, 4},  {3, 2}, {2, 2}, {2, 4},  {1, 4},  {1, 2}, {0, 2}}}},
        {"castle",
         {{{0, 0},
           {5, 0},
           {5, 2},
           {4, 2},
           {4, 1},
           {3, 1},
           {3, 2},
           {2, 2},
           {2, 1},
           {1, 1},
           {1, 2},
           {0, 2}}}},
        {"upside-down castle",
         {{{0, 0},
           {1, 0},
           {1, 1},
           {2, 1},
           {2, 0},
           {3, 0},
           {3, 1},
           {4, 1},
           {4, 0},
           {5, 0},
           {5, 2},
           {0, 2}}}},
        {"H",
         {{{0, 0},
           {1, 0},
           {1, 1},
           {2, 1},
           {2, 0},
           {3, 0},
           {3, 3},
           {2, 3},
           {2, 2},
           {1, 2},
           {1, 3},
           {0, 3}}}},
        {"rectangle with holes sharing heights",
         {{{0, 0}, {10, 0}, {10, 4}, {0, 4}},
          reversed({{1, 1}, {2, 1}, {2, 2}, {1, 2}}),
          reversed({{3, 1}, {4, 1}, {4, 3}, {3, 3}}),
          reversed({{5, 2}, {6, 2}, {6, 3}, {5, 3}}),
          reversed({{7, 1}, {9, 1}, {9, 3}, {7, 3}})}},
        {"holes in a comb's spine at tooth heights",
         {{{0, 0},
           {1, 0},
           {1, -2},
           {2, -2},
           {2, 0},
           {5, 0},
           {5, 3},
           {4, 3},
           {4, 5},
           {3, 5},
           {3, 3},
           {0, 3}},
          reversed({{0.5, 1}, {1.5, 1}, {1.5, 2}, {0.5, 2}}),
          reversed({{2.5, 0.5}, {3.5, 0.5}, {3.5, 2}, {2.5, 2}})}},
        {"hole with a horizontal edge level with a notch",
         {{{0, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 4}, {0, 4}},
          reversed({{0.5, 1}, {1.5, 1}, {1.5, 3}, {0.5, 3}})}},
        {"collinear runs",
         {{{0, 0},
           {1, 0},
           {2, 0},
           {3, 0},
           {3, 1},
           {3, 2},
           {2, 2},
           {2, 1},
           {1, 1},
           {1, 2},
           {0, 2},
           {0, 1}}}},
    };
    std::mt19937 rng(7);
    for (const auto& c : cases) {
        expectExactCover(c.region, triangulate(c.region), rng, c.name);
        const Region t = turned(c.region);
        expectExactCover(t, triangulate(t), rng, std::string(c.name) + " turned");
    }
}

// A star-shaped outer ring with random radii and up to three small star-shaped holes
// well inside it and apart from each other.
Region randomStarRegion(std::mt19937& rng) {
    std::uniform_int_distribution<int> outerCount(6, 40);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double scale = std::pow(10.0, 4 * unit(rng) - 2);
    const Point center{10 * unit(rng) - 5, 10 * unit(rng) - 5};
    auto star = [&](int count, double rmin, double rmax, Point c) {
        Ring ring;
        for (int k = 0; k < count; ++k) {
            // Angle gaps stay below a quarter turn and radii above rmin, so the ring
            // holds the disc of radius 0.7·rmin about c.
            const double theta = twoPiValue * (k + 0.25 * (unit(rng) - 0.5)) / count;
            const double r = rmin + (rmax - rmin) * unit(rng);
            ring.push_back({c.x + r * std::cos(theta), c.y + r * std::sin(theta)});
        }
        return ring;
    };
    Region region{star(outerCount(rng), 0.6 * scale, scale, center)};
    const int holes = std::uniform_int_distribution<int>(0, 3)(rng);
    const double phase = twoPiValue * unit(rng);
    for (int h = 0; h < holes; ++h) {
        const double a = phase + twoPiValue * h / 3;
        const Point c{center.x + 0.2 * scale * std::cos(a), center.y + 0.2 * scale * std::sin(a)};
        region.push_back(reversed(
            star(std::uniform_int_distribution<int>(3, 8)(rng), 0.04 * scale, 0.08 * scale, c)));
    }
    return region;
}

TEST(TriangulateRegion, RandomStarRegionsWithHolesAreCoveredExactly) {
    std::mt19937 rng(20240611);
    for (int trial = 0; trial < 200; ++trial) {
        const Region region = randomStarRegion(rng);
        expectExactCover(region, triangulate(region), rng, "star " + std::to_string(trial));
        if (HasFailure()) return;
    }
}

// An x-monotone polygon of unit columns with random integer bottoms and tops (overlapping
// neighbours), and unit-high square holes at integer heights in some columns: many
// vertices and horizontal edges share heights.
Region randomColumnRegion(std::mt19937& rng) {
    const int width = std::uniform_int_distribution<int>(1, 12)(rng);
    std::uniform_int_distribution<int> height(0, 8);
    std::vector<int> bottom(width);
    std::vector<int> top(width);
    for (int i = 0; i < width; ++i) {
        do {
            bottom[i] = height(rng);
            top[i] = height(rng);
        } while (top[i] <= bottom[i] ||
                 (i > 0 && std::max(bottom[i], bottom[i - 1]) >= std::min(top[i], top[i - 1])));
    }
    Ring outer;
    for (int i = 0; i < width; ++i) {
        outer.push_back({double(i), double(bottom[i])});
        outer.push_back({double(i + 1), double(bottom[i])});
    }
    for (int i = width - 1; i >= 0; --i) {
        outer.push_back({double(i + 1), double(top[i])});
        outer.push_back({double(i), double(top[i])});
    }
    Region region{outer};
    std::bernoulli_distribution addHole(0.5);
    for (int i = 0; i < width; ++i) {
        if (top[i] - bottom[i] < 3 || !addHole(rng)) continue;
        const int y = std::uniform_int_distribution<int>(bottom[i] + 1, top[i] - 2)(rng);
        region.push_back(reversed({{i + 0.25, double(y)},
                                   {i + 0.75, double(y)},
                                   {i + 0.75, double(y + 1)},
                                   {i + 0.25, double(y + 1)}}));
    }
    return region;
}

TEST(TriangulateRegion, RandomColumnRegionsWithSharedHeightsAreCoveredExactly) {
    std::mt19937 rng(99);
    for (int trial = 0; trial < 300; ++trial) {
        Region region = randomColumnRegion(rng);
        // Repeated column heights give exact duplicate points (cleaned) and collinear
        // ones; midpoints add more collinear points; a quarter turn makes the columns
        // rows, with the horizontal edges now between them.
        if (trial % 2 == 1) region = withMidpoints(region, rng);
        if (trial % 3 == 2) region = turned(region);
        expectExactCover(region, triangulate(region), rng, "columns " + std::to_string(trial));
        if (HasFailure()) return;
    }
}

Ring startingAt(const Ring& ring, std::size_t k) {
    Ring out;
    for (std::size_t i = 0; i < ring.size(); ++i) out.push_back(ring[(k + i) % ring.size()]);
    return out;
}

// A ring may pass twice through one point with the region on one side there: a hole
// attached to the outer boundary or two holes joined at a corner, as walks around a face
// produce them. Every start point is tried, the ring's first point included.
TEST(TriangulateRegion, PinchedRingsWithTheRegionOnOneSideAreCoveredExactly) {
    const Ring square{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    const struct {
        const char* name;
        Ring ring;
        bool isHole;
    } cases[] = {
        {"hole at an outer corner",
         {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {0.5, 1}, {1, 0.5}},
         false},
        {"hole at the bottom",
         {{0, 0}, {2, 0}, {1.5, 1}, {2.5, 1}, {2, 0}, {4, 0}, {4, 4}, {0, 4}},
         false},
        {"hole at the top",
         {{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2.5, 3}, {1.5, 3}, {2, 4}, {0, 4}},
         false},
        {"hole at the left",
         {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 2}, {1, 2.5}, {1, 1.5}, {0, 2}},
         false},
        {"square hole at a corner",
         {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {1, 2}, {2, 2}, {2, 1}},
         false},
        {"notch touching the top",
         {{0, 0}, {4, 0}, {4, 4}, {2, 4}, {3, 2}, {1, 2}, {2, 4}, {0, 4}},
         false},
        {"three holes at one point",
         {{0, 0},
          {4, 0},
          {4, 4},
          {0, 4},
          {0, 2},
          {1, 3},
          {1, 2.5},
          {0, 2},
          {1.2, 2.2},
          {1.2, 1.8},
          {0, 2},
          {1, 1.5},
          {1, 1}},
         false},
        {"holes joined at a corner",
         reversed({{1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}, {2, 3}, {2, 2}, {1, 2}}), true},
        {"holes joined at a corner the other way",
         reversed({{2, 1}, {3, 1}, {3, 2}, {2, 2}, {2, 3}, {1, 3}, {1, 2}, {2, 2}}), true},
        {"holes joined side by side",
         reversed({{1, 1}, {2, 1.5}, {3, 1}, {3, 2}, {2, 1.5}, {1, 2}}), true},
        {"holes joined one above the other",
         reversed({{1, 1}, {2, 1}, {1.5, 2}, {2, 3}, {1, 3}, {1.5, 2}}), true},
    };
    std::mt19937 rng(11);
    for (const auto& c : cases) {
        for (std::size_t k = 0; k < c.ring.size(); ++k) {
            const Ring ring = startingAt(c.ring, k);
            const Region region = c.isHole ? Region{square, ring} : Region{ring};
            const std::string name = std::string(c.name) + " from " + std::to_string(k);
            expectExactCover(region, triangulate(region), rng, name);
            const Region t = turned(region);
            expectExactCover(t, triangulate(t), rng, name + " turned");
        }
    }
}

// Directions leaving one vertex that differ by less than atan2 resolves near a half turn
// (about 4e-16 rad) must still be told apart, or pieces merge and most of the area is
// lost. In this ring the sweep joins (−1.6, B) to (1.5, 1) and to (3, B): with
// B = 1 − 2⁻⁵², the two diagonals differ by 7e-17 rad.
TEST(TriangulateRegion, DiagonalsAFewUlpsApartKeepTheirPiecesApart) {
    const double b = 0.9999999999999998;
    ASSERT_EQ(b, 1 - 0x1p-52);
    const Ring notched{{3, -1.5}, {3, b}, {1.6, 1.05}, {1.5, 1}, {-1.5, 1.05}, {-1.6, b}, {-3, 1}};
    std::mt19937 rng(3);
    expectExactCover({notched}, triangulate({notched}), rng, "notched ring");
}

Region mirrored(Region region) {
    for (Ring& ring : region) {
        for (Point& p : ring) p = {-p.x, p.y};
        std::reverse(ring.begin(), ring.end());
    }
    return region;
}

Region rotated(Region region, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (Ring& ring : region) {
        for (Point& p : ring) p = {c * p.x - s * p.y, s * p.x + c * p.y};
    }
    return region;
}

// One with k ulp steps of 1 (k < 0 below it), so heights differ by exactly that many.
double ulpsFromOne(int k) {
    double y = 1.0;
    for (int i = 0; i < std::abs(k); ++i) y = std::nextafter(y, k < 0 ? 0.0 : 2.0);
    return y;
}

// Variants of the notched ring: the left and right low points and the shoulders each a
// few ulps off 1, so that the diagonals leaving a low point differ by a few ulps on either
// side of each other and of the horizontal (where the half-planes of the direction order
// meet); the same shape as a hole; every start point, mirrored, turned by quarter turns
// (exact) and by other angles (rounded, so the near-collinear directions land at fresh
// sub-ulp angles).
TEST(TriangulateRegion, NearCollinearDiagonalVariantsAreCoveredExactly) {
    auto notched = [](double left, double right, double shoulder) {
        return Ring{{3, -1.5},    {3, right},   {1.6, 1.05},   {1.5, shoulder},
                    {-1.5, 1.05}, {-1.6, left}, {-3, shoulder}};
    };
    std::vector<std::pair<std::string, Region>> base;
    for (const int left : {-2, -1, 0, 1}) {
        for (const int right : {-2, -1, 0, 1}) {
            for (const int shoulder : {-1, 0, 1, 3}) {
                const std::string name = "ulps " + std::to_string(left) + " " +
                                         std::to_string(right) + " " + std::to_string(shoulder);
                const Ring ring =
                    notched(ulpsFromOne(left), ulpsFromOne(right), ulpsFromOne(shoulder));
                base.push_back({name, {ring}});
                base.push_back(
                    {name + " hole", {{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}, reversed(ring)}});
            }
        }
    }
    std::mt19937 rng(17);
    for (const auto& [name, region] : base) {
        std::vector<std::pair<std::string, Region>> variants;
        for (std::size_t k = 0; k < region.back().size(); ++k) {
            Region r = region;
            r.back() = startingAt(r.back(), k);
            variants.push_back({name + " from " + std::to_string(k), r});
        }
        variants.push_back({name + " mirrored", mirrored(region)});
        Region t = region;
        for (int q = 1; q < 4; ++q) {
            t = turned(t);
            variants.push_back({name + " turned " + std::to_string(q), t});
            variants.push_back({name + " mirrored turned " + std::to_string(q), mirrored(t)});
        }
        for (const char* angle : {"1e-17", "1e-15", "0.3", "2"}) {
            variants.push_back({name + " rotated " + angle, rotated(region, std::stod(angle))});
        }
        for (const auto& [variant, r] : variants) {
            expectExactCover(r, triangulate(r), rng, variant);
        }
        if (HasFailure()) return;
    }
}

// Rings that cross or touch are outside the method; the operation must still end, and
// emit only triangles with corners from the input.
TEST(TriangulateRegion, CrossingAndTouchingRingsEndWithInputCorners) {
    const Ring square{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    std::vector<std::pair<std::string, Region>> cases = {
        {"bow-tie", {{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}},
        {"lobes meeting at a point", {{{0, 0}, {2, 1}, {4, 0}, {4, 2}, {2, 1}, {0, 2}}}},
        {"figure eight", {{{0, 0}, {1, 1}, {2, 0}, {2, 2}, {1, 1}, {0, 2}}}},
        {"keyhole bridge",
         {{{0, 0},
           {4, 0},
           {4, 4},
           {2, 4},
           {2, 3},
           {1, 3},
           {1, 1},
           {3, 1},
           {3, 3},
           {2, 3},
           {2, 4},
           {0, 4}}}},
        {"hole touching the outer ring", {square, reversed({{0, 1}, {1, 1}, {1, 2}, {0, 2}})}},
        {"holes touching at a corner",
         {square, reversed({{1, 1}, {2, 1}, {2, 2}, {1, 2}}),
          reversed({{2, 2}, {3, 2}, {3, 3}, {2, 3}})}},
        {"holes sharing an edge",
         {square, reversed({{1, 1}, {2, 1}, {2, 2}, {1, 2}}),
          reversed({{2, 1}, {3, 1}, {3, 2}, {2, 2}})}},
        {"hole crossing the outer ring", {square, reversed({{3, 1}, {5, 1}, {5, 2}, {3, 2}})}},
        {"same ring twice", {square, square}},
        {"hole the wrong way round", {square, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}}},
        {"clockwise outer ring", {reversed(square)}},
        {"spike", {{{0, 0}, {2, 0}, {2, 1}, {3, 1}, {2, 1}, {2, 2}, {0, 2}}}},
        {"all collinear", {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}}},
        {"repeated point", {{{0, 0}, {1, 0}, {1, 1}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}}},
        {"non-finite point", {{{0, 0}, {1, 0}, {NAN, 0.5}, {1, 1}, {INFINITY, 1}, {0, 1}}}},
    };
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> coordinate(0, 4);
    for (int k = 0; k < 200; ++k) {
        // Rings of random grid points: crossings, touchings and shared heights galore.
        Region region;
        const int rings = std::uniform_int_distribution<int>(1, 3)(rng);
        for (int r = 0; r < rings; ++r) {
            Ring ring(std::uniform_int_distribution<int>(3, 9)(rng));
            for (Point& p : ring) p = {double(coordinate(rng)), double(coordinate(rng))};
            region.push_back(ring);
        }
        cases.push_back({"random grid rings " + std::to_string(k), region});
    }
    for (const auto& [name, region] : cases) {
        SCOPED_TRACE(name);
        std::size_t points = 0;
        for (const Ring& ring : region) points += ring.size();
        const std::vector<Triangle> t = triangulate(region);
        // Each piece of m vertices gives at most m − 2 triangles, and the pieces share
        // out at most the ring edges plus both sides of every diagonal.
        EXPECT_LE(t.size(), 4 * points);
        for (const Triangle& tri : t) {
            EXPECT_TRUE(isInputPoint(region, tri.a) && isInputPoint(region, tri.b) &&
                        isInputPoint(region, tri.c));
        }
    }
}

}  // namespace
}  // namespace kinemap
