// Direct placement of two parts: the box sweep gives exactly the answers of testing
// every element pair, the part-level overlap agrees with an independent sampled-polygon
// test away from contact, and clearance and penetration hold against textbook values.

#include "cspace/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "../examples.h"
#include "../geometry/reference_geometry.h"
#include "cspace/free_space.h"
#include "geometry/predicates.h"
#include "pipeline/driver.h"
#include "placement_check.h"

namespace kinemap {
namespace {

using testing::ConfigurationSampler;
using testing::loopPolygon;
using testing::makeSampler;
using testing::polygonContains;
using testing::sampleConfiguration;

Loop loopOf(std::vector<Element> elements) {
    return Loop{std::move(elements)};
}

// The counter-clockwise square [x0, x1] × [y0, y1]; reversed (clockwise) for a hole.
Loop square(double x0, double y0, double x1, double y1, bool hole = false) {
    std::vector<Point> corners = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    if (hole) corners = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    return loopOf(testing::withCorners(testing::polygonEdges(corners)));
}

// A full circle with the material inside (or outside, for a hole).
Loop circle(Point c, double r, bool hole = false) {
    return loopOf({makeArc({c.x + r, c.y}, {c.x + r, c.y}, c, r, !hole)});
}

Part rotatingPart(Point pivot, std::vector<Loop> loops) {
    Part part;
    part.name = "rotating";
    part.rotating = true;
    part.refPoint = pivot;
    part.bodies.push_back(Body{0, 1, std::move(loops)});
    return part;
}

Part translatingPart(Point direction, std::vector<Loop> loops) {
    Part part;
    part.name = "translating";
    part.direction = direction;
    part.bodies.push_back(Body{0, 1, std::move(loops)});
    return part;
}

Pair pairOf(Part& first, Part& second) {
    Pair pair;
    pair.first = &first;
    pair.second = &second;
    return pair;
}

// Both routes for one placement of two loops of working-frame parts.
void expectSameAnswers(const Part& p, const Part& q, const Loop& a, bool aIsOuter, const Loop& b,
                       bool bIsOuter, Point c, int& overlaps) {
    const bool slow = loopsOverlapAt(p, q, a, aIsOuter, b, bIsOuter, c);
    const bool fast = workingLoopsOverlapAt(p, q, a, aIsOuter, b, bIsOuter, c);
    ASSERT_EQ(fast, slow) << "at (" << c.x << ", " << c.y << ")";
    const PlacedLoop pa = placeWorkingLoop(p, q, a, true, c);
    const PlacedLoop pb = placeWorkingLoop(p, q, b, false, c);
    ASSERT_EQ(placedLoopsIntersect(pa, pb), loopsIntersect(pa.loop, pb.loop))
        << "at (" << c.x << ", " << c.y << ")";
    overlaps += slow;
}

Session loadExample(const std::string& name) {
    testing::LoadedFile loaded = testing::loadFile(testing::examplePath(name));
    EXPECT_TRUE(loaded.status.ok) << loaded.status.message;
    return std::move(loaded.session);
}

class ExamplePlacement : public ::testing::TestWithParam<std::string> {};

// Every admissible loop pair of every pair, at random configurations of the box and at
// configurations next to free-region vertices, where the loops touch or nearly do.
TEST_P(ExamplePlacement, SweepMatchesEveryElementPair) {
    const Session session = loadExample(GetParam());
    std::mt19937_64 random(7);
    for (const Pair& pair : session.mechanism.pairs) {
        const Part& p = pair.firstAligned ? *pair.firstAligned : *pair.first;
        const Part& q = pair.secondAligned ? *pair.secondAligned : *pair.second;
        std::vector<Point> vertices;
        if (pair.freeRegions)
            for (const Region& region : pair.freeRegions->regions)
                for (const Ring& ring : region)
                    vertices.insert(vertices.end(), ring.begin(), ring.end());
        std::uniform_real_distribution<double> ux(pair.box.xmin, pair.box.xmax);
        std::uniform_real_distribution<double> uy(pair.box.ymin, pair.box.ymax);
        std::uniform_real_distribution<double> jitter(-1e-3, 1e-3);
        int overlaps = 0;
        int tried = 0;
        for (const Body& g : p.bodies) {
            for (const Body& h : q.bodies) {
                if (!(h.depthHigh > g.depthLow && h.depthLow < g.depthHigh)) continue;
                for (std::size_t i = 0; i < g.loops.size(); ++i) {
                    for (std::size_t j = 0; j < h.loops.size(); ++j) {
                        if (i != 0 && j != 0) continue;
                        for (int k = 0; k < 120; ++k) {
                            Point c{ux(random), uy(random)};
                            if (k % 2 == 1 && !vertices.empty()) {
                                const Point v = vertices[random() % vertices.size()];
                                c = {v.x + (k % 4 == 1 ? 0.0 : jitter(random)),
                                     v.y + (k % 4 == 1 ? 0.0 : jitter(random))};
                            }
                            expectSameAnswers(p, q, g.loops[i], i == 0, h.loops[j], j == 0, c,
                                              overlaps);
                            ++tried;
                        }
                    }
                }
            }
        }
        EXPECT_GT(overlaps, 0);
        EXPECT_LT(overlaps, tried);
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExamplePlacement,
                         ::testing::ValuesIn(testing::bundledExamples()), testing::exampleTestName);

// Random star loops with bulging and hollow arcs and corners, turned about two pivots
// close enough that they often cross, touch or nest.
TEST(Placement, SweepMatchesEveryElementPairOnRandomLoops) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> angle(-std::numbers::pi, std::numbers::pi);
    std::uniform_real_distribution<double> offset(0.0, 3.0);
    int overlaps = 0;
    for (int trial = 0; trial < 300; ++trial) {
        Part p =
            rotatingPart({0, 0}, {loopOf(testing::randomLoop(random, 3 + trial % 9, 0.8, 0.6))});
        Part q = rotatingPart({offset(random), 0},
                              {loopOf(testing::randomLoop(random, 3 + trial % 7, 0.8, 0.3))});
        const bool aIsOuter = trial % 3 != 1;
        const bool bIsOuter = trial % 3 != 2;
        for (int k = 0; k < 10; ++k)
            expectSameAnswers(p, q, p.bodies[0].loops[0], aIsOuter, q.bodies[0].loops[0], bIsOuter,
                              {angle(random), angle(random)}, overlaps);
    }
    EXPECT_GT(overlaps, 100);
    EXPECT_LT(overlaps, 2900);
}

// Hand-made placements of squares and circles: apart, crossing, touching, nested, in a
// hole and across a hole. The second loop belongs to a part turned about (dx, 0).
TEST(Placement, HandMadeCases) {
    struct Case {
        const char* name;
        Loop a;
        bool aIsOuter;
        Loop b;
        bool bIsOuter;
        double dx;
        bool overlap;
    };
    const std::vector<Case> cases = {
        {"apart", square(0, 0, 1, 1), true, square(0, 0, 1, 1), true, 2.5, false},
        {"crossing", square(0, 0, 1, 1), true, square(0, 0, 1, 1), true, 0.5, true},
        {"corner on edge", square(0, 0, 1, 1), true, square(0, 0.2, 1, 0.7), true, 1.0, true},
        {"a inside b", square(0.4, 0.4, 0.6, 0.6), true, square(-1, -1, 2, 2), true, 0.0, true},
        {"b inside a", square(-1, -1, 2, 2), true, square(0.4, 0.4, 0.6, 0.6), true, 0.0, true},
        {"circle inside circle", circle({0, 0}, 0.5), true, circle({0, 0}, 2), true, 0.5, true},
        {"circles apart", circle({0, 0}, 1), true, circle({0, 0}, 1), true, 2.5, false},
        {"circles tangent", circle({0, 0}, 1), true, circle({0, 0}, 1), true, 2.0, true},
        {"in the hole", square(0, 0, 1, 1), true, square(-1, -1, 2, 2, true), false, 0.0, false},
        {"across the hole", square(0, 0, 1, 1), true, square(-1, -1, 2, 2, true), false, 1.5, true},
        {"outside the hole", square(0, 0, 1, 1), true, square(-1, -1, 2, 2, true), false, 5.0,
         true},
        {"circle in circular hole", circle({0, 0}, 3, true), false, circle({0, 0}, 1), true, 1.0,
         false},
        {"circle across circular hole", circle({0, 0}, 3, true), false, circle({0, 0}, 1), true,
         2.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Part p = rotatingPart({0, 0}, {c.a});
        Part q = rotatingPart({c.dx, 0}, {c.b});
        int overlaps = 0;
        expectSameAnswers(p, q, c.a, c.aIsOuter, c.b, c.bIsOuter, {0, 0}, overlaps);
        EXPECT_EQ(overlaps == 1, c.overlap);
    }
}

// An independent material test on finely sampled polygons: inside the outer loop and
// in no hole.
bool sampledMaterialContains(const PlacedBody& body, Point p) {
    if (body.loops.empty() || !polygonContains(loopPolygon(body.loops[0].loop.elements, 64), p))
        return false;
    for (std::size_t i = 1; i < body.loops.size(); ++i)
        if (polygonContains(loopPolygon(body.loops[i].loop.elements, 64), p)) return false;
    return true;
}

// Outlines crossing, or a point of one body's outline inside the other's material.
bool sampledPartsOverlap(const PlacedPair& placed) {
    for (const PlacedBody& g : placed.first) {
        for (const PlacedBody& h : placed.second) {
            if (!(h.depthHigh > g.depthLow && h.depthLow < g.depthHigh)) continue;
            for (const PlacedLoop& a : g.loops)
                for (const PlacedLoop& b : h.loops)
                    for (const Element& ea : a.loop.elements)
                        for (const Element& eb : b.loop.elements)
                            if (elementsIntersect(ea, eb)) return true;
            for (const PlacedLoop& a : g.loops)
                if (!a.loop.elements.empty() &&
                    sampledMaterialContains(h, a.loop.elements[0].start))
                    return true;
            for (const PlacedLoop& b : h.loops)
                if (!b.loop.elements.empty() &&
                    sampledMaterialContains(g, b.loop.elements[0].start))
                    return true;
        }
    }
    return false;
}

// The original parts placed in the plane, against the sampled test, wherever the
// clearance or the penetration shows the placement well away from touching; and the
// measures agree with the answer: a free placement has no penetration, a blocked one
// whose boundaries cross has no clearance.
TEST_P(ExamplePlacement, PartsOverlapAgreesWithSampledPolygons) {
    const Session session = loadExample(GetParam());
    std::mt19937_64 random(5);
    for (const Pair& pair : session.mechanism.pairs) {
        const ConfigurationSampler sampler = makeSampler(pair.box, std::nullopt, 0);
        int free = 0;
        int blocked = 0;
        for (int k = 0; k < 150; ++k) {
            const Point c = sampleConfiguration(sampler, random, k);
            const PlacedPair placed = placePairParts(pair, c);
            const bool overlap = placedPartsOverlap(placed);
            EXPECT_EQ(partsOverlapAt(pair, c), overlap);
            if (overlap) {
                const double depth = placedPartsPenetration(placed, 0.01);
                EXPECT_GE(depth, 0.0);
                if (depth < 0.01) continue;
                ++blocked;
            } else {
                EXPECT_EQ(placedPartsPenetration(placed, 0.01), 0.0);
                if (!(placedPartsClearance(placed, 0.01) >= 0.01)) continue;
                ++free;
            }
            EXPECT_EQ(sampledPartsOverlap(placed), overlap) << "at (" << c.x << ", " << c.y << ")";
        }
        EXPECT_GT(free, 0);
        EXPECT_GT(blocked, 0);
    }
}

// Exact values: a disc turning about its centre against a smaller disc sliding along x,
// a disc on a pivot against a plate sliding along y, and a square turning above a plate.
TEST(Placement, ClearanceAndPenetrationOfTextbookShapes) {
    const double sqrt2 = std::numbers::sqrt2;
    Part bigDisc = rotatingPart({0, 0}, {circle({0, 0}, 1)});
    Part smallDisc = translatingPart({1, 0}, {circle({0, 0}, 0.5)});
    Part raisedDisc = rotatingPart({0, 2}, {circle({0, 0}, 1)});
    Part plate = translatingPart({0, 1}, {square(-5, -1, 5, 0)});
    Part turningSquare = rotatingPart({0, 0}, {square(-1, -1, 1, 1)});
    Part lowPlate = translatingPart({0, 1}, {square(-5, -3, 5, -1.2)});
    Pair discs = pairOf(bigDisc, smallDisc);
    Pair discOnPlate = pairOf(raisedDisc, plate);
    Pair squareOnPlate = pairOf(turningSquare, lowPlate);
    // The lowest point of the turned square.
    const auto lowest = [sqrt2](double angle) {
        const double phi = std::fmod(angle, std::numbers::pi / 2);
        return -sqrt2 * std::cos(phi - std::numbers::pi / 4);
    };
    struct Case {
        const char* name;
        const Pair* pair;
        Point configuration;
        double clearance;    // of a free placement; -1 for a blocked one
        double penetration;  // the deepest point of the overlap; 0 for a free placement
        double freedBy;      // a change of the translating part's parameter that frees them
    };
    const std::vector<Case> cases = {
        {"discs apart", &discs, {0.3, 2.0}, 0.5, 0, 0},
        {"discs apart on the left", &discs, {1.0, -1.75}, 0.25, 0, 0},
        {"discs overlapping", &discs, {0.0, 1.3}, -1, 0.1, 0.2},
        {"discs deeply overlapping", &discs, {0.0, 0.9}, -1, 0.3, 0.6},
        {"disc above the plate", &discOnPlate, {0.7, 0.6}, 0.4, 0, 0},
        {"disc in the plate", &discOnPlate, {0.7, 1.2}, -1, 0.1, 0.2},
        {"square upright", &squareOnPlate, {0.0, 0.0}, 0.2, 0, 0},
        {"square turned", &squareOnPlate, {0.15, 0.0}, 1.2 + lowest(0.15), 0, 0},
        {"square on its corner",
         &squareOnPlate,
         {std::numbers::pi / 4, 0.0},
         -1,
         (sqrt2 - 1.2) * (sqrt2 - 1),
         sqrt2 - 1.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlacedPair placed = placePairParts(*c.pair, c.configuration);
        EXPECT_EQ(placedPartsOverlap(placed), c.clearance < 0);
        const double depth = placedPartsPenetration(placed, INFINITY);
        if (c.clearance >= 0) {
            EXPECT_NEAR(placedPartsClearance(placed, INFINITY), c.clearance, 1e-12);
            // Capped at the limit, and the same below it.
            EXPECT_EQ(placedPartsClearance(placed, c.clearance / 2), c.clearance / 2);
            EXPECT_NEAR(placedPartsClearance(placed, 2 * c.clearance), c.clearance, 1e-12);
            EXPECT_EQ(depth, 0.0);
            EXPECT_EQ(placedBlockedDistance(placed, INFINITY), 0.0);
            // The nearest elements move as fast as their parts allow.
            EXPECT_NEAR(placedFreeDistance(placed, INFINITY), c.clearance / pairSpeed(*c.pair),
                        1e-12);
        } else {
            // Never farther than a configuration known to be free.
            const double blocked = placedBlockedDistance(placed, INFINITY);
            EXPECT_GT(blocked, 0.0);
            EXPECT_LE(blocked, c.freedBy);
            EXPECT_EQ(placedPartsClearance(placed, INFINITY), 0.0);
            EXPECT_EQ(placedFreeDistance(placed, INFINITY), 0.0);
            // A lower bound, and not a poor one.
            EXPECT_LE(depth, c.penetration * (1 + 1e-12));
            EXPECT_GE(depth, 0.5 * c.penetration);
            // The search stops at the limit once a point that deep is found.
            EXPECT_GE(placedPartsPenetration(placed, depth / 4), depth / 4);
        }
    }
    EXPECT_DOUBLE_EQ(pairSpeed(squareOnPlate), sqrt2 + 1);
    EXPECT_DOUBLE_EQ(pairSpeed(discs), 1 + 1);
}

// A square turning above a plate, with a far arm in another layer: the arm makes the part
// fast but never meets the plate, so the distances in the configuration plane come from
// the square's own speed, while the coarse bound divides by the arm's reach.
TEST(Placement, DistancesInTheConfigurationPlaneUseTheMeetingElements) {
    Part turning = rotatingPart({0, 0}, {square(-1, -1, 1, 1)});
    turning.bodies.push_back(Body{5, 6, {square(9, -0.5, 10, 0.5)}});
    Part plate = translatingPart({0, 1}, {square(-5, -3, 5, -1.2)});
    Pair pair = pairOf(turning, plate);
    const double speed = std::numbers::sqrt2 + 1;
    EXPECT_GT(pairSpeed(pair), 11);

    const PlacedPair apart = placePairParts(pair, {0, 0});
    EXPECT_FALSE(placedPartsOverlap(apart));
    EXPECT_NEAR(placedFreeDistance(apart, INFINITY), 0.2 / speed, 1e-12);
    EXPECT_EQ(placedFreeDistance(apart, 0.01), 0.01);
    EXPECT_GT(placedFreeDistance(apart, INFINITY),
              placedPartsClearance(apart, INFINITY) / pairSpeed(pair));

    // The plate pushed 0.5 up, 0.3 into the square: the deepest point of the overlap is 0.15
    // inside both, and its speed is at least the plate's 1 and at most √2.
    const PlacedPair pushed = placePairParts(pair, {0, 0.5});
    ASSERT_TRUE(placedPartsOverlap(pushed));
    const double blocked = placedBlockedDistance(pushed, INFINITY);
    EXPECT_LE(blocked, 0.15 * (1 + 1e-12));
    EXPECT_GE(blocked, 0.5 * 0.15 / std::numbers::sqrt2);
    EXPECT_GT(blocked, placedPartsPenetration(pushed, INFINITY) / pairSpeed(pair));
}

// Clearance by the exact element distances against dense sampling with refinement, for
// random loops that are apart.
TEST(Placement, ClearanceMatchesSampledDistances) {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> angle(-std::numbers::pi, std::numbers::pi);
    int measured = 0;
    for (int trial = 0; trial < 60; ++trial) {
        Part p =
            rotatingPart({0, 0}, {loopOf(testing::randomLoop(random, 3 + trial % 6, 0.8, 0.5))});
        Part q = rotatingPart({2.6, 0.2},
                              {loopOf(testing::randomLoop(random, 3 + trial % 5, 0.8, 0.3))});
        Pair pair = pairOf(p, q);
        const PlacedPair placed = placePairParts(pair, {angle(random), angle(random)});
        if (placedPartsOverlap(placed)) continue;
        double sampled = INFINITY;
        for (const Element& a : placed.first[0].loops[0].loop.elements) {
            for (const Point s : testing::sampleElement(a, 400))
                for (const Element& b : placed.second[0].loops[0].loop.elements)
                    sampled = std::min(sampled, testing::distanceToElement(s, b));
        }
        const double exact = placedPartsClearance(placed, INFINITY);
        EXPECT_LE(exact, sampled + 1e-12);
        EXPECT_GE(exact, sampled - 1e-4);
        ++measured;
    }
    EXPECT_GT(measured, 20);
}

}  // namespace
}  // namespace kinemap
