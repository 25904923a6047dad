#include "cspace/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace kinemap {
namespace {

// Independent references, written without the walk of the code under test: a winding
// number by a horizontal ray (the code casts vertical rays), brute-force distances
// and ray-segment intersections over every segment.

double isLeft(Point a, Point b, Point p) {
    return (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
}

int windingNumber(const Ring& ring, Point p) {
    int wn = 0;
    const std::size_t n = ring.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Point a = ring[k];
        const Point b = ring[(k + 1) % n];
        if (a.y <= p.y) {
            if (b.y > p.y && isLeft(a, b, p) > 0) {
                ++wn;
            }
        } else if (b.y <= p.y && isLeft(a, b, p) < 0) {
            --wn;
        }
    }
    return wn;
}

bool onBoundary(const Region& region, Point p) {
    for (const Ring& ring : region) {
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const Point a = ring[k];
            const Point b = ring[(k + 1) % ring.size()];
            if (isLeft(a, b, p) == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
                std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y)) {
                return true;
            }
        }
    }
    return false;
}

// Bounded: inside the outer ring (+1) and in no hole (−1 each). Unbounded: in no hole.
bool referenceInside(const Region& region, Point p) {
    if (region.empty()) {
        return true;
    }
    int sum = 0;
    for (const Ring& ring : region) {
        sum += windingNumber(ring, p);
    }
    return region[0].empty() ? sum == 0 : sum == 1;
}

double referenceSquaredDistance(Point a, Point b, Point p) {
    const Point d = b - a;
    const double e = dot(d, d);
    const double s = e == 0 ? 0.0 : std::clamp(dot(p - a, d) / e, 0.0, 1.0);
    const Point q{a.x + s * d.x, a.y + s * d.y};
    return dot(p - q, p - q);
}

struct ReferenceNearest {
    double squaredDistance = std::numeric_limits<double>::infinity();
    int ring = -1;
    int segment = -1;
};

ReferenceNearest referenceNearest(const Region& region, Point p) {
    ReferenceNearest best;
    for (std::size_t r = 0; r < region.size(); ++r) {
        const Ring& ring = region[r];
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const double d = referenceSquaredDistance(ring[k], ring[(k + 1) % ring.size()], p);
            if (d < best.squaredDistance) {
                best = {d, static_cast<int>(r), static_cast<int>(k)};
            }
        }
    }
    return best;
}

// The smallest t > minT at which origin + t·direction meets a segment, by solving the
// 2 × 2 system; also the segment's parameter s there.
struct ReferenceCrossing {
    double t = std::numeric_limits<double>::infinity();
    double s = 0.0;
    int ring = -1;
    int segment = -1;
};

ReferenceCrossing referenceFirstCrossing(const Region& region, Point origin, Point direction,
                                         double minT) {
    ReferenceCrossing best;
    for (std::size_t r = 0; r < region.size(); ++r) {
        const Ring& ring = region[r];
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const Point a = ring[k];
            const Point e = ring[(k + 1) % ring.size()] - a;
            const double det = cross(direction, e);
            if (det == 0) {
                continue;
            }
            const Point w = a - origin;
            const double t = cross(w, e) / det;
            const double s = cross(w, direction) / det;
            if (t > minT && s >= 0 && s <= 1 && t < best.t) {
                best = {t, s, static_cast<int>(r), static_cast<int>(k)};
            }
        }
    }
    return best;
}

Ring reversed(Ring ring) {
    std::reverse(ring.begin(), ring.end());
    return ring;
}

// The ring starting at its point `shift`, optionally ending with a copy of its first
// point as sampled outlines do.
Ring rotated(const Ring& ring, std::size_t shift, bool closingCopy) {
    Ring out;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        out.push_back(ring[(k + shift) % ring.size()]);
    }
    if (closingCopy && !out.empty()) {
        out.push_back(out.front());
    }
    return out;
}

Region rotatedRegion(const Region& region, std::size_t shift, bool closingCopy) {
    Region out;
    for (const Ring& ring : region) {
        out.push_back(ring.empty() ? Ring{} : rotated(ring, shift % ring.size(), closingCopy));
    }
    return out;
}

std::size_t largestRing(const Region& region) {
    std::size_t n = 0;
    for (const Ring& ring : region) {
        n = std::max(n, ring.size());
    }
    return n;
}

const Ring unitSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
const Ring closedUnitSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};

Ring square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A counter-clockwise comb: flat bottom, right side, then teeth along the top with
// vertical flanks (whose neighbours lie on opposite sides of a vertical line) and
// pointed apexes; its left and right sides are vertical edges whose neighbours lie on
// the same side.
const Ring comb{{0, 0}, {12, 0}, {12, 5}, {11, 6}, {10, 5}, {10, 7}, {9, 7}, {9, 5}, {8, 5}, {7, 7},
                {6, 5}, {5, 5},  {5, 6},  {4, 6},  {4, 5},  {3, 5},  {2, 7}, {1, 5}, {0, 5}};
// Clockwise holes inside the comb's base: a diamond (its left and right corners are
// extremes in x), a rectangle whose right side lies straight below the flank x = 9, and
// a triangle whose vertical side is its extreme, straight below the flank x = 10.
const Ring diamondHole{{3.5, 3}, {4.5, 2}, {3.5, 1}, {2.5, 2}};
const Ring rectangleHole{{6, 1}, {6, 3}, {9, 3}, {9, 1}};
const Ring triangleHole{{10, 1}, {10, 3}, {11, 2}};
const Region holedComb{comb, diamondHole, rectangleHole, triangleHole};

Ring regularPolygon(Point centre, double radius, int corners, double phase) {
    Ring ring;
    for (int k = 0; k < corners; ++k) {
        const double a = phase + 2 * std::numbers::pi * k / corners;
        ring.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
    }
    return ring;
}

Ring star(Point centre, double outer, double inner, int tips) {
    Ring ring;
    for (int k = 0; k < 2 * tips; ++k) {
        const double a = std::numbers::pi * k / tips;
        const double r = k % 2 == 0 ? outer : inner;
        ring.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }
    return ring;
}

TEST(Regions, AreaIsSignedAndSumsOverRings) {
    struct Case {
        const char* name;
        Region region;
        double area;
    };
    const std::vector<Case> cases{
        {"closed square", {closedUnitSquare}, 1.0},
        {"square without closing copy", {unitSquare}, 1.0},
        {"clockwise square", {reversed(unitSquare)}, -1.0},
        {"triangle", {{{0, 0}, {2, 0}, {1, 2}}}, 2.0},
        {"square with hole", {square(0, 0, 4, 4), reversed(square(1, 1, 2, 3))}, 14.0},
        {"comb with holes", holedComb, 68.0 - 2 - 6 - 1},
        {"empty ring", {{}}, 0.0},
        {"one point", {{{3, 4}}}, 0.0},
        {"no rings", {}, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(regionArea(c.region), c.area) << c.name;
    }
}

TEST(Regions, CrossingOnSegment) {
    struct Case {
        const char* name;
        Point direction, a, b, origin;
        // Parallel segments report only that they are rejected.
        bool parallel;
        bool accepted;
        double t;
        Point point;
        bool leaving;
    };
    const std::vector<Case> cases{
        {"parallel", {1, 0}, {0, 1}, {2, 1}, {0, 0}, true, false, 0, {}, false},
        {"zero direction", {0, 0}, {0, 1}, {2, 3}, {0, 0}, true, false, 0, {}, false},
        {"leaving ahead", {0, 1}, {2, 1}, {0, 1}, {1, 0}, false, true, 1, {1, 1}, true},
        {"entering ahead", {0, 1}, {0, 1}, {2, 1}, {1, 0}, false, true, 1, {1, 1}, false},
        {"behind the origin", {0, -1}, {2, 1}, {0, 1}, {1, 0}, false, false, -1, {1, 1}, false},
        {"t along the larger coordinate",
         {-2, 1},
         {0, 0},
         {0, 4},
         {4, 0},
         false,
         true,
         2,
         {0, 2},
         false},
        {"entering at the origin", {1, 1}, {0, 1}, {0, 0}, {0, 0}, false, false, 0, {0, 0}, false},
        {"leaving at the origin", {-1, 1}, {0, 1}, {0, 0}, {0, 0}, false, true, 0, {0, 0}, true},
    };
    for (const Case& c : cases) {
        const SegmentCrossing s = crossingOnSegment(c.direction, c.a, c.b, c.origin);
        EXPECT_EQ(s.accepted, c.accepted) << c.name;
        if (!c.parallel) {
            EXPECT_DOUBLE_EQ(s.t, c.t) << c.name;
            EXPECT_EQ(s.point, c.point) << c.name;
            EXPECT_EQ(s.leaving, c.leaving) << c.name;
        }
    }
    // The segment end at the origin is copied, not recomputed from the line.
    const Point b{0.1, 0.7};
    const SegmentCrossing at = crossingOnSegment({-0.3, 0.9}, {1.3, -0.2}, b, b);
    EXPECT_EQ(at.point, b);
}

// The square with and without its closing copy: both take (0, 1) as the corner before
// p0 and cast the diagonal.
TEST(Regions, SquareInteriorPointFollowsItsRay) {
    struct Case {
        const char* name;
        Ring ring;
        Point direction;
        std::int32_t exitSegment;
        double exitT;
        Point interior;
    };
    const std::vector<Case> cases{
        {"closed",
         closedUnitSquare,
         {std::sqrt(0.5), std::sqrt(0.5)},
         1,
         std::sqrt(2.0),
         {0.5, 0.5}},
        {"open", unitSquare, {std::sqrt(0.5), std::sqrt(0.5)}, 1, std::sqrt(2.0), {0.5, 0.5}},
    };
    for (const Case& c : cases) {
        const Region region{c.ring};
        const Point d = insideDirection(region);
        EXPECT_NEAR(d.x, c.direction.x, 1e-15) << c.name;
        EXPECT_NEAR(d.y, c.direction.y, 1e-15) << c.name;
        // The crossings at p0 itself are entering at t = 0 and rejected.
        const std::vector<RayHit> hits = rayHits(region, region[0][0], d);
        ASSERT_EQ(hits.size(), 1u) << c.name;
        EXPECT_TRUE(hits[0].leaving) << c.name;
        EXPECT_EQ(hits[0].segment, c.exitSegment) << c.name;
        EXPECT_NEAR(hits[0].t, c.exitT, 1e-15) << c.name;
        const Point p = interiorPoint(region);
        EXPECT_NEAR(p.x, c.interior.x, 1e-15) << c.name;
        EXPECT_NEAR(p.y, c.interior.y, 1e-15) << c.name;
    }
    // The diagonal meets the far corner exactly: one vertex on the line.
    EXPECT_EQ(rayHits({closedUnitSquare}, {0, 0}, insideDirection({closedUnitSquare}))[0].point,
              (Point{1, 1}));
}

// Upward rays through vertices and along vertical edges, from every ring start, with
// and without the closing copy, so that runs of on-line vertices also wrap round the
// ring's start.
TEST(Regions, UpwardRaysThroughVerticesAndVerticalEdges) {
    const Ring step{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    struct Case {
        const char* name;
        Region region;
        Point p;
        std::size_t hits;
        bool inside;
    };
    const std::vector<Case> cases{
        {"triangle apex", {{{0, 0}, {2, 0}, {1, 2}}}, {1, 1}, 1, true},
        {"below the triangle", {{{0, 0}, {2, 0}, {1, 2}}}, {1, -1}, 2, false},
        {"vertical edge, neighbours opposite", {step}, {1, 0.5}, 1, true},
        {"vertical edge, neighbours opposite, from below", {step}, {1, -0.5}, 2, false},
        {"vertical edge, neighbours same side", {step}, {2, -0.5}, 0, false},
        {"left side, neighbours same side", {step}, {0, -3}, 0, false},
        {"hole edge, neighbours same side",
         {square(0, 0, 4, 4), reversed(square(1, 1, 2, 2))},
         {1, 0.5},
         1,
         true},
        {"inside a hole", {square(0, 0, 4, 4), reversed(square(1, 1, 3, 3))}, {2, 2}, 2, false},
        {"unbounded, outside the hole", {{}, reversed(square(1, 1, 3, 3))}, {2, 0}, 2, true},
        {"unbounded, beside the hole", {{}, reversed(square(1, 1, 3, 3))}, {5, 2}, 0, true},
        {"unbounded, inside the hole", {{}, reversed(square(1, 1, 3, 3))}, {2, 2}, 1, false},
        {"no rings", {}, {7, -7}, 0, true},
    };
    for (const Case& c : cases) {
        for (bool closingCopy : {false, true}) {
            for (std::size_t shift = 0; shift < std::max<std::size_t>(largestRing(c.region), 1);
                 ++shift) {
                const Region region = rotatedRegion(c.region, shift, closingCopy);
                EXPECT_EQ(rayHits(region, c.p, {0, 1}).size(), c.hits)
                    << c.name << " shift " << shift << " closed " << closingCopy;
                EXPECT_EQ(regionContains(region, c.p), c.inside)
                    << c.name << " shift " << shift << " closed " << closingCopy;
            }
        }
    }
}

TEST(Regions, RayHitsAreSortedWithLeavingFirst) {
    // The apex counts once, at its own vertex, as the segment that reaches it.
    const std::vector<RayHit> apex = rayHits({{{0, 0}, {2, 0}, {1, 2}}}, {1, 1}, {0, 1});
    ASSERT_EQ(apex.size(), 1u);
    EXPECT_EQ(apex[0].t, 1.0);
    EXPECT_EQ(apex[0].point, (Point{1, 2}));
    EXPECT_EQ(apex[0].segment, 1);
    EXPECT_TRUE(apex[0].leaving);

    // From a hole outwards: the hole's ring first, then ring 0.
    const std::vector<RayHit> fromHole =
        rayHits({square(0, 0, 4, 4), reversed(square(1, 1, 3, 3))}, {2, 2}, {0, 1});
    ASSERT_EQ(fromHole.size(), 2u);
    EXPECT_EQ(fromHole[0].ring, 1);
    EXPECT_FALSE(fromHole[0].leaving);
    EXPECT_EQ(fromHole[1].ring, 0);
    EXPECT_TRUE(fromHole[1].leaving);

    // Two rings sharing the edge x = 1: leaving one and entering the other at equal t,
    // whichever ring comes first.
    const Ring left = square(0, 0, 1, 1);
    const Ring right = square(1, 0, 2, 1);
    for (const Region& region : {Region{left, right}, Region{right, left}}) {
        const std::vector<RayHit> hits = rayHits(region, {0.5, 0.5}, {1, 0});
        ASSERT_EQ(hits.size(), 3u);
        EXPECT_EQ(hits[0].t, 0.5);
        EXPECT_EQ(hits[1].t, 0.5);
        EXPECT_TRUE(hits[0].leaving);
        EXPECT_FALSE(hits[1].leaving);
        EXPECT_EQ(hits[2].t, 1.5);
    }
}

TEST(Regions, ContainmentAgreesWithWindingNumber) {
    struct Case {
        const char* name;
        Region region;
    };
    const std::vector<Case> cases{
        {"comb", {comb}},
        {"comb with holes", holedComb},
        {"plane without the comb", {{}, reversed(comb)}},
        {"plane without the holes", {{}, diamondHole, rectangleHole, triangleHole}},
    };
    // Every vertex abscissa, so that many points lie straight below (and above)
    // vertices and vertical edges; other points on a grid of 1/64. Coordinates are
    // small dyadic numbers, so the reference's products are exact and boundary points
    // are recognised and left out.
    std::vector<double> vertexXs;
    for (const Ring& ring : holedComb) {
        for (const Point& q : ring) {
            vertexXs.push_back(q.x);
        }
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> gridX(-64, 13 * 64);
    std::uniform_int_distribution<int> gridY(-64, 8 * 64);
    std::uniform_int_distribution<std::size_t> pickVertex(0, vertexXs.size() - 1);
    std::uniform_int_distribution<int> coin(0, 1);
    std::vector<Point> points;
    while (points.size() < 400) {
        const double x = coin(random) == 0 ? vertexXs[pickVertex(random)] : gridX(random) / 64.0;
        const Point p{x, gridY(random) / 64.0};
        if (!onBoundary(holedComb, p)) {
            points.push_back(p);
        }
    }
    for (const Case& c : cases) {
        std::size_t insideCount = 0;
        std::size_t total = 0;
        for (bool closingCopy : {false, true}) {
            for (std::size_t shift = 0; shift < largestRing(c.region); shift += 2) {
                const Region region = rotatedRegion(c.region, shift, closingCopy);
                for (const Point& p : points) {
                    const bool expected = referenceInside(region, p);
                    insideCount += expected ? 1 : 0;
                    ++total;
                    ASSERT_EQ(regionContains(region, p), expected)
                        << c.name << " at (" << p.x << ", " << p.y << ") shift " << shift
                        << " closed " << closingCopy;
                }
            }
        }
        // Both answers occur, so the comparison is not vacuous.
        EXPECT_GT(insideCount, 0u) << c.name;
        EXPECT_LT(insideCount, total) << c.name;
    }
}

TEST(Regions, InsideDirectionAtSpecialCorners) {
    struct Case {
        const char* name;
        Ring ring;
        Point direction;
    };
    const double h = std::sqrt(0.5);
    const std::vector<Case> cases{
        // The L shape's first corner is reflex: the bisector is turned round.
        {"reflex corner", {{1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 1}, {1, 1}}, {-h, -h}},
        // p0 in the middle of a straight edge: the quarter turn of the first edge.
        {"straight corner", {{1, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}, {1, 0}}, {0, 1}},
        {"repeated first point", {{0, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {h, h}},
        {"repeated closing copies", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {0, 0}}, {h, h}},
        {"two points", {{0, 0}, {3, 4}}, {0.6, 0.8}},
        {"all points equal", {{2, 2}, {2, 2}, {2, 2}}, {0, 0}},
        {"one point", {{2, 2}}, {0, 0}},
    };
    for (const Case& c : cases) {
        const Point d = insideDirection({c.ring});
        EXPECT_NEAR(d.x, c.direction.x, 1e-15) << c.name;
        EXPECT_NEAR(d.y, c.direction.y, 1e-15) << c.name;
    }
    EXPECT_EQ(insideDirection({}), (Point{0, 0}));
}

TEST(Regions, InteriorPointCases) {
    struct Case {
        const char* name;
        Region region;
        Point expected;
    };
    const std::vector<Case> cases{
        {"no rings", {}, {0, 0}},
        {"empty outer ring", {{}}, {0, 0}},
        {"unbounded with holes",
         {{}, reversed(square(1, 1, 3, 3)), reversed(square(-5, 0, -4, 9))},
         {4, 3}},
        {"one point", {{{2, 3}}}, {2, 3}},
        {"two points", {{{2, 3}, {4, 7}}}, {3, 5}},
        {"all points equal", {{{2, 3}, {2, 3}, {2, 3}}}, {2, 3}},
        // Straight up from the middle of the bottom edge, the hole splits the ray into
        // two inside stretches of length 1: the first wins.
        {"equal stretches",
         {{{2, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {2, 0}}, reversed(square(1, 1, 3, 3))},
         {2, 0.5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(interiorPoint(c.region), c.expected) << c.name;
    }
    const Region unbounded{{}, reversed(square(1, 1, 3, 3))};
    EXPECT_TRUE(regionContains(unbounded, interiorPoint(unbounded)));
}

// Rings of face vertices have no closing copy: the corner before p0 is their last
// point. Taking the second-to-last one instead ran the ray along the triangle's first
// edge, and made the box-side corner of the second ring (as the set operations give
// it) look reflex, so that the ray left the region at once; either way the interior
// point was p0, on the boundary. Taking a last point that closes the ring within
// rounding leaves the ray almost no stretch inside, with the same result.
TEST(Regions, VertexRingsTakeTheLastPointAsTheCornerBeforeP0) {
    const std::vector<Ring> rings{
        {{0, 0}, {2, 0}, {1, 2}},
        {{0, 1}, {1, 1.5}, {3, 1.2}, {3, 2}, {0, 2}},
    };
    for (const Ring& open : rings) {
        // Sampled outlines end with a copy of p0, or with a point a rounding away from it
        // where merging near points dropped the copy.
        const Point p0 = open.front();
        Ring closed = open;
        closed.push_back(p0);
        Ring nearlyClosed = open;
        nearlyClosed.push_back({p0.x, std::nextafter(p0.y, 10.0)});
        const Point d = insideDirection({open});
        EXPECT_EQ(d, insideDirection({closed}));
        EXPECT_EQ(d, insideDirection({nearlyClosed}));
        for (const Region& region : {Region{open}, Region{closed}, Region{nearlyClosed}}) {
            const Point p = interiorPoint(region);
            EXPECT_TRUE(regionContains(region, p)) << p.x << ", " << p.y;
            EXPECT_GT(std::sqrt(nearestBoundary(region, p).squaredDistance), 0.1)
                << p.x << ", " << p.y;
        }
    }
}

// From every start vertex of closed rings (and of open convex ones), the interior
// point is inside by the reference and clear of the boundary.
TEST(Regions, InteriorPointLiesStrictlyInside) {
    struct Case {
        std::string name;
        Region region;
        bool closingCopy;
    };
    std::vector<Case> cases;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int corners = 3; corners <= 12; ++corners) {
        const Ring polygon = regularPolygon({unit(random) * 10 - 5, unit(random) * 10 - 5},
                                            0.5 + unit(random) * 3, corners, unit(random) * 6);
        cases.push_back({"convex " + std::to_string(corners), {polygon}, true});
        if (corners >= 4) {
            cases.push_back({"open convex " + std::to_string(corners), {polygon}, false});
        }
    }
    for (int tips = 3; tips <= 8; ++tips) {
        cases.push_back({"star " + std::to_string(tips), {star({1, -2}, 3, 0.8, tips)}, true});
    }
    cases.push_back({"comb", {comb}, true});
    cases.push_back({"comb with holes", holedComb, true});
    cases.push_back({"star with hole",
                     {star({0, 0}, 4, 2, 5), reversed(regularPolygon({0, 0}, 1, 9, 0.1))},
                     true});
    for (const Case& c : cases) {
        for (std::size_t shift = 0; shift < c.region[0].size(); ++shift) {
            Region region = c.region;
            region[0] = rotated(c.region[0], shift, c.closingCopy);
            const Point p = interiorPoint(region);
            EXPECT_TRUE(referenceInside(region, p)) << c.name << " shift " << shift;
            EXPECT_GT(referenceNearest(region, p).squaredDistance, 1e-6)
                << c.name << " shift " << shift;
        }
    }
}

// The deep point's clearance is a true distance to the boundary, it beats the plain
// interior point, and it finds the wide part of a face whose first vertex sits at the
// tip of a long thin spike.
TEST(Regions, DeepInteriorPointIsClearOfTheBoundaryByItsClearance) {
    struct Case {
        std::string name;
        Region region;
        double atLeast;  // a clearance the search must reach
    };
    // A 4 × 4 square with a spike 6 long and 0.02 wide, the ring starting at its tip.
    const Ring spiked = {{10, 2.01}, {4, 2.01}, {4, 4},     {0, 4},    {0, 0},
                         {4, 0},     {4, 1.99}, {10, 1.99}, {10, 2.01}};
    const std::vector<Case> cases = {
        {"square", {regularPolygon({1, 2}, 2, 4, 0.3)}, 1.3},
        {"spiked square", {spiked}, 1.9},
        {"star with hole",
         {star({0, 0}, 4, 2, 5), reversed(regularPolygon({0, 0}, 1, 9, 0.1))},
         0.4},
        {"comb with holes", holedComb, 0.05},
        {"sliver", {{{0, 0}, {5, 0.001}, {10, 0}, {5, 0.003}, {0, 0}}}, 0.0009},
    };
    for (const Case& c : cases) {
        const DeepPoint deep = deepInteriorPoint(c.region);
        EXPECT_TRUE(referenceInside(c.region, deep.point)) << c.name;
        EXPECT_NEAR(deep.clearance * deep.clearance,
                    referenceNearest(c.region, deep.point).squaredDistance,
                    1e-12 * (1 + deep.clearance * deep.clearance))
            << c.name;
        EXPECT_GE(deep.clearance, c.atLeast) << c.name;
        // Stopping early still gives a point at least that far inside.
        const DeepPoint early = deepInteriorPoint(c.region, c.atLeast / 2);
        EXPECT_GE(early.clearance, c.atLeast / 2) << c.name;
        EXPECT_TRUE(referenceInside(c.region, early.point)) << c.name;
    }
}

TEST(Regions, NearestPointOfSegmentAndRing) {
    struct SegmentCase {
        const char* name;
        Point a, b, p;
        double squaredDistance;
        Point point;
    };
    const std::vector<SegmentCase> segmentCases{
        {"foot inside", {0, 0}, {4, 0}, {1, 2}, 4, {1, 0}},
        {"beyond b", {0, 0}, {4, 0}, {6, 1}, 5, {4, 0}},
        {"before a", {0, 0}, {4, 0}, {-1, -1}, 2, {0, 0}},
        {"zero length", {1, 1}, {1, 1}, {4, 5}, 25, {1, 1}},
    };
    for (const SegmentCase& c : segmentCases) {
        const SegmentNearest s = segmentNearestPoint(c.a, c.b, c.p);
        EXPECT_EQ(s.squaredDistance, c.squaredDistance) << c.name;
        EXPECT_EQ(s.point, c.point) << c.name;
    }

    struct RingCase {
        const char* name;
        Ring ring;
        Point p;
        double squaredDistance;
        std::int32_t segment;
        Point point;
    };
    const std::vector<RingCase> ringCases{
        {"one point", {{1, 1}}, {4, 5}, 25, 0, {1, 1}},
        {"empty", {}, {4, 5}, noBoundaryDistance, -1, {0, 0}},
        // Nearest to p0: the closing segment is tried first and keeps the tie.
        {"open square corner", square(0, 0, 2, 2), {-1, -1}, 2, 3, {0, 0}},
        {"closed square corner", rotated(square(0, 0, 2, 2), 0, true), {-1, -1}, 2, 4, {0, 0}},
        {"open square edge", square(0, 0, 2, 2), {1, 3}, 1, 2, {1, 2}},
    };
    for (const RingCase& c : ringCases) {
        const RingNearest r = ringNearestPoint(c.ring, c.p);
        EXPECT_EQ(r.squaredDistance, c.squaredDistance) << c.name;
        EXPECT_EQ(r.segment, c.segment) << c.name;
        EXPECT_EQ(r.point, c.point) << c.name;
    }
}

TEST(Regions, NearestBoundaryAgreesWithBruteForce) {
    const BoundaryNearest none = nearestBoundary({{}}, {1, 2});
    EXPECT_EQ(none.squaredDistance, noBoundaryDistance);
    EXPECT_EQ(none.ring, -1);
    EXPECT_EQ(none.segment, -1);
    const BoundaryNearest inHole = nearestBoundary({{}, reversed(square(0, 0, 4, 4))}, {1, 2});
    EXPECT_EQ(inHole.squaredDistance, 1.0);
    EXPECT_EQ(inHole.ring, 1);

    std::mt19937 random(3);
    std::uniform_real_distribution<double> x(-2.0, 14.0);
    std::uniform_real_distribution<double> y(-2.0, 9.0);
    for (bool closingCopy : {false, true}) {
        const Region region = rotatedRegion(holedComb, 5, closingCopy);
        for (int k = 0; k < 2000; ++k) {
            const Point p{x(random), y(random)};
            const BoundaryNearest got = nearestBoundary(region, p);
            const ReferenceNearest want = referenceNearest(region, p);
            ASSERT_NEAR(got.squaredDistance, want.squaredDistance,
                        1e-12 * (1 + want.squaredDistance))
                << "(" << p.x << ", " << p.y << ")";
            // The reported segment attains the reported distance at the reported point.
            const Ring& ring = region[static_cast<std::size_t>(got.ring)];
            const std::size_t s = static_cast<std::size_t>(got.segment);
            const SegmentNearest own = segmentNearestPoint(ring[s], ring[(s + 1) % ring.size()], p);
            EXPECT_EQ(own.squaredDistance, got.squaredDistance);
            EXPECT_EQ(own.point, got.point);
            EXPECT_NEAR(dot(p - got.point, p - got.point), got.squaredDistance,
                        1e-12 * (1 + want.squaredDistance));
        }
    }
}

TEST(Regions, FirstBoundaryHitCases) {
    const Region box{rotated(square(0, 0, 4, 4), 0, true), reversed(square(2, 1, 3, 3))};
    struct Case {
        const char* name;
        Point origin, direction;
        std::int32_t ring, segment;
        bool found;
        double t;
        std::int32_t hitRing, hitSegment;
    };
    const std::vector<Case> cases{
        // A hair below the bottom edge, moving in through it: that entry is passed over.
        {"hair outside the given segment", {1, -1e-12}, {0, 1}, 0, 0, true, 4 + 1e-12, 0, 2},
        {"hair outside another segment", {1, -1e-12}, {0, 1}, 0, 1, false, 0, 0, 1},
        {"from inside", {1, 0.5}, {1, 0}, -1, -1, true, 3, 0, 1},
        {"into the hole", {1, 2}, {2, 0}, -1, -1, true, 0.5, 1, 3},
        {"out at once from the boundary", {1, 0}, {0, -1}, 0, 0, true, 0, 0, 0},
        {"missing the region", {-1, -1}, {-1, 0}, 0, 3, false, 0, 0, 3},
        {"from outside", {-1, 2}, {1, 0}, -1, -1, false, 0, -1, -1},
    };
    for (const Case& c : cases) {
        const BoundaryHit h = firstBoundaryHit(box, c.origin, c.direction, c.ring, c.segment);
        EXPECT_EQ(h.found, c.found) << c.name;
        EXPECT_EQ(h.t, c.t) << c.name;
        EXPECT_EQ(h.ring, c.hitRing) << c.name;
        EXPECT_EQ(h.segment, c.hitSegment) << c.name;
        if (h.found) {
            const Point along = c.origin + h.t * c.direction;
            EXPECT_NEAR(h.point.x, along.x, 1e-15) << c.name;
            EXPECT_NEAR(h.point.y, along.y, 1e-15) << c.name;
        }
    }
}

TEST(Regions, FirstBoundaryHitAgreesWithBruteForce) {
    const Region region = rotatedRegion(holedComb, 3, true);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> x(-1.0, 13.0);
    std::uniform_real_distribution<double> y(-1.0, 8.0);
    std::uniform_real_distribution<double> angle(0.0, 2 * std::numbers::pi);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int foundCount = 0;
    for (int k = 0; k < 3000; ++k) {
        const Point origin{x(random), y(random)};
        const double a = angle(random);
        const double speed = 0.1 + 3 * unit(random);
        const Point direction{speed * std::cos(a), speed * std::sin(a)};
        if (referenceNearest(region, origin).squaredDistance < 1e-12) {
            continue;
        }
        const bool inside = referenceInside(region, origin);
        const ReferenceCrossing want = referenceFirstCrossing(region, origin, direction, 0.0);
        const BoundaryHit got = firstBoundaryHit(region, origin, direction, -1, -1);
        // The region is bounded: a ray from inside always leaves it; from outside, the
        // first crossing enters.
        ASSERT_EQ(got.found, inside) << "(" << origin.x << ", " << origin.y << ")";
        if (!got.found) {
            continue;
        }
        ++foundCount;
        EXPECT_NEAR(got.t, want.t, 1e-9 * (1 + want.t));
        if (want.s > 1e-9 && want.s < 1 - 1e-9) {
            EXPECT_EQ(got.ring, want.ring);
            EXPECT_EQ(got.segment, want.segment);
        }
    }
    EXPECT_GT(foundCount, 500);

    // Starting a hair outside a boundary segment and moving in, as the simulation does
    // after sliding: the entry through that segment is passed over.
    int slides = 0;
    for (int k = 0; k < 3000; ++k) {
        const std::size_t r =
            static_cast<std::size_t>(unit(random) * static_cast<double>(region.size()));
        const Ring& ring = region[r];
        const std::size_t s =
            static_cast<std::size_t>(unit(random) * static_cast<double>(ring.size() - 1));
        const Point p = ring[s];
        const Point e = ring[s + 1] - p;
        const double along = 0.05 + 0.9 * unit(random);
        // The region is on the left of e; its inward normal is e turned counter-clockwise.
        const Point inward{-e.y, e.x};
        const Point origin = p + along * e - 1e-9 * inward;
        const double a = angle(random);
        const Point direction{std::cos(a), std::sin(a)};
        if (dot(direction, inward) < 0.1 * std::sqrt(dot(inward, inward))) {
            continue;
        }
        const BoundaryHit got = firstBoundaryHit(
            region, origin, direction, static_cast<std::int32_t>(r), static_cast<std::int32_t>(s));
        const ReferenceCrossing want = referenceFirstCrossing(region, origin, direction, 1e-6);
        ASSERT_TRUE(got.found);
        ++slides;
        EXPECT_NEAR(got.t, want.t, 1e-8 * (1 + want.t));
        if (want.s > 1e-9 && want.s < 1 - 1e-9) {
            EXPECT_EQ(got.ring, want.ring);
            EXPECT_EQ(got.segment, want.segment);
        }
    }
    EXPECT_GT(slides, 500);
}

TEST(Regions, SegmentHitsAndSegmentInside) {
    const Region box{square(0, 0, 4, 4)};
    const std::vector<RayHit> through = segmentHits({-1, 2}, {3, 2}, box);
    ASSERT_EQ(through.size(), 1u);
    EXPECT_FALSE(through[0].leaving);
    EXPECT_EQ(through[0].t, 0.25);
    // The exit at t = 1.25 lies beyond the segment's end.
    EXPECT_EQ(rayHits(box, {-1, 2}, {4, 0}).size(), 2u);

    // A U whose arms are the squares [0,1]×[0,3] and [2,3]×[0,3] joined below y = 1.
    const Region u{{{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}};
    const Region holed{square(0, 0, 4, 4), reversed(square(2, 1, 3, 3))};
    const double tol = 1e-9;
    struct Case {
        const char* name;
        Region region;
        Point a, b;
        bool inside;
    };
    const std::vector<Case> cases{
        {"inside, no crossings", box, {1, 1}, {3, 3}, true},
        {"a hair outside at both ends", box, {-1e-12, 2}, {4 + 1e-12, 2}, true},
        {"ends on the boundary", box, {1, 2}, {4, 2}, true},
        {"starts on the boundary going out", box, {0, 2}, {-1, 2}, false},
        {"leaves half way", box, {1, 1}, {5, 1}, false},
        {"enters a quarter way", box, {-1, 2}, {3, 2}, false},
        {"enters a hair before its end", box, {-4, 2}, {1e-12, 2}, false},
        {"leaves a hair before its end", box, {1, 2}, {4 + 1e-6, 2}, false},
        // Beyond b the ray leaves and re-enters the U: only crossings before b count.
        {"ray re-enters beyond the end", u, {0.2, 2}, {0.8, 2}, true},
        {"across the gap of the U", u, {0.5, 2}, {2.5, 2}, false},
        {"through a hole", holed, {1, 2}, {3.5, 2}, false},
        {"beside a hole", holed, {1, 0.5}, {3.5, 0.5}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(segmentInside(c.region, c.a, c.b, tol), c.inside) << c.name;
    }
}

TEST(Regions, ValidateRegions) {
    struct Case {
        const char* name;
        RegionList list;
        const char* fault;  // part of the message, or nullptr when valid
    };
    const std::vector<Case> cases{
        {"disjoint, with holes and closing copies",
         {{holedComb, {rotated(square(20, 0, 21, 1), 0, true)}, {square(3.3, 1.8, 3.7, 2.2)}}},
         nullptr},
        {"region inside the hole of an unbounded one",
         {{{{}, reversed(square(0, 0, 4, 4))}, {square(1, 1, 2, 2)}}},
         nullptr},
        {"empty list", {}, nullptr},
        {"clockwise outer ring", {{{reversed(unitSquare)}}}, "not counter-clockwise"},
        {"counter-clockwise hole",
         {{{square(0, 0, 4, 4), square(1, 1, 2, 2)}}},
         "hole is not clockwise"},
        {"two points", {{{{{0, 0}, {1, 0}}}}}, "fewer than three distinct points"},
        {"repeated points",
         {{{{{0, 0}, {1, 0}, {1, 0}, {0, 0}}}}},
         "fewer than three distinct points"},
        {"empty hole", {{{unitSquare, {}}}}, "fewer than three distinct points"},
        {"not finite", {{{{{0, 0}, {1, 0}, {1, std::nan("")}}}}}, "not finite"},
        {"overlapping squares",
         {{{square(0, 0, 2, 2)}, {square(0.5, 0.5, 3, 3)}}},
         "contains the interior point"},
        {"unbounded region and one outside its hole",
         {{{{}, reversed(square(0, 0, 4, 4))}, {square(5, 5, 6, 6)}}},
         "contains the interior point"},
    };
    for (const Case& c : cases) {
        const RegionValidation v = validateRegions(c.list);
        EXPECT_EQ(v.ok, c.fault == nullptr) << c.name << ": " << v.message;
        if (c.fault != nullptr) {
            EXPECT_NE(v.message.find(c.fault), std::string::npos) << c.name << ": " << v.message;
        } else {
            EXPECT_TRUE(v.message.empty()) << c.name;
        }
    }
}

// With KINEMAP_VALIDATE a faulty list stops the program with the validator's message on
// one line; a valid one, and any list in other builds, passes through.
TEST(Regions, CheckRegionsAbortsOnAFaultInValidatedBuilds) {
    const RegionList overlapping{{{square(0, 0, 2, 2)}, {square(0.5, 0.5, 3, 3)}}};
    checkRegions({{{square(0, 0, 1, 1)}}}, "a test");
#ifdef KINEMAP_VALIDATE
    EXPECT_DEATH(checkRegions(overlapping, "a test"),
                 "^kinemap: check failed in a test: region 1 contains the interior point "
                 "[^\n]* of region 0\n$");
#else
    checkRegions(overlapping, "a test");
#endif
}

}  // namespace
}  // namespace kinemap
