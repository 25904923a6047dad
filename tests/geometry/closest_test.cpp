// closestPoints held against dense sampling of both elements, on random pairs of every
// element kind and on hand-made crossing, touching, tangent, concentric, parallel and
// disjoint ones; outwardNormalAt of both orientations.

#include "geometry/closest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "../random_elements.h"
#include "reference_geometry.h"

namespace kinemap {
namespace {

using testing::arcSweep;
using testing::distanceToElement;
using testing::length;

bool isCorner(const Element& e) {
    return isArc(e) && e.radius == 0;
}

// The point of e at the fraction u of its way from start to end (angles from the end
// points by atan2, never from the stored normals).
Point pointAt(const Element& e, double u) {
    if (!isArc(e)) return {(1 - u) * e.start.x + u * e.end.x, (1 - u) * e.start.y + u * e.end.y};
    if (e.radius == 0) return e.center;
    const double a = std::atan2(e.start.y - e.center.y, e.start.x - e.center.x) + u * arcSweep(e);
    return {e.center.x + e.radius * std::cos(a), e.center.y + e.radius * std::sin(a)};
}

// The least distance from a point of a to b: a sampled at 2000 fractions, each
// sample's exact distance from b (testing::distanceToElement), then a zoom, 20 times by
// a factor of 4, around each of the 8 best samples that are nearer than their
// neighbours (one per valley). It is the distance of actual points, so never below the
// true least distance.
double sampledDistanceFrom(const Element& a, const Element& b) {
    constexpr int n = 2000;
    // A full circle's fractions wrap around; every other element's stop at its ends.
    const auto step = [&a](double u) {
        if (isFullCircle(a)) return u - std::floor(u);
        return std::clamp(u, 0.0, 1.0);
    };
    const auto f = [&](double u) { return distanceToElement(pointAt(a, u), b); };
    std::vector<double> d(n + 1);
    for (int i = 0; i <= n; ++i) d[i] = f(double(i) / n);
    std::vector<int> seeds;
    for (int i = 0; i <= n; ++i) {
        const bool belowLeft = i == 0 || d[i] <= d[i - 1];
        const bool belowRight = i == n || d[i] <= d[i + 1];
        if (belowLeft && belowRight) seeds.push_back(i);
    }
    std::sort(seeds.begin(), seeds.end(), [&d](int i, int j) { return d[i] < d[j]; });
    if (seeds.size() > 8) seeds.resize(8);
    double best = d[seeds.front()];
    for (const int seed : seeds) {
        double u = double(seed) / n;
        double width = 2.0 / n;
        for (int round = 0; round < 20; ++round, width /= 4) {
            double bu = u;
            double bd = f(u);
            constexpr int m = 10;
            for (int i = -m; i <= m; ++i) {
                const double uu = step(u + width * i / m);
                const double du = f(uu);
                if (du < bd) {
                    bd = du;
                    bu = uu;
                }
            }
            u = bu;
            best = std::min(best, bd);
        }
    }
    return best;
}

// The least distance of the elements from the sampling of each against the other.
double sampledDistance(const Element& a, const Element& b) {
    return std::min(sampledDistanceFrom(a, b), sampledDistanceFrom(b, a));
}

// What every answer must satisfy: both points on their elements, the distance theirs,
// one common point where it is 0, the end flags true only at an end.
void checkSound(const Element& a, const Element& b, const ElementClosest& r,
                const std::string& what) {
    EXPECT_LE(distanceToElement(r.onA, a), 1e-12) << what;
    EXPECT_LE(distanceToElement(r.onB, b), 1e-12) << what;
    EXPECT_NEAR(r.distance, length(r.onA - r.onB), 1e-15) << what;
    if (r.distance == 0) {
        EXPECT_EQ(r.onA, r.onB) << what;
    }
    const auto endOk = [](const Element& e, Point p, bool atEnd) {
        if (isCorner(e)) return atEnd;
        if (isFullCircle(e)) return !atEnd;
        return atEnd == (p == e.start || p == e.end);
    };
    EXPECT_TRUE(endOk(a, r.onA, r.aAtEnd)) << what;
    EXPECT_TRUE(endOk(b, r.onB, r.bAtEnd)) << what;
}

using testing::ElementRanges;
using testing::kShapes;
using testing::Random;
using testing::randomElement;
using testing::Shape;

// Larger elements, closer together, than the contact tests draw: about half the pairs
// cross.
constexpr ElementRanges closeRanges{1.0, 0.2, 2.0, 0.1, 1.2, 0.2, 6.0, 0.1, 1.2, 0.5};

// Random pairs of every kind combination, placed within a box of their own size so that
// about half of them cross: never farther apart than the sampled least distance, and
// sound.
TEST(ClosestPoints, RandomPairsAgreeWithSampling) {
    Random rng(1912);
    int crossing = 0;
    int apart = 0;
    for (const Shape s1 : kShapes) {
        for (const Shape s2 : kShapes) {
            for (int trial = 0; trial < 30; ++trial) {
                const Element a = randomElement(s1, rng, closeRanges);
                const Element b = randomElement(s2, rng, closeRanges);
                const std::string what = "shapes " + std::to_string(int(s1)) + "/" +
                                         std::to_string(int(s2)) + " trial " +
                                         std::to_string(trial);
                const ElementClosest r = closestPoints(a, b);
                checkSound(a, b, r, what);
                const double sampled = sampledDistance(a, b);
                EXPECT_LE(r.distance, sampled + 1e-12) << what << ": sampled " << sampled;
                // The sampling converges on the least distance: the two agree closely.
                EXPECT_NEAR(r.distance, sampled, 1e-7) << what;
                if (r.distance == 0) ++crossing;
                if (r.distance > 1e-3) ++apart;
            }
        }
    }
    EXPECT_GT(crossing, 100);
    EXPECT_GT(apart, 200);
}

// The same pair swapped gives the same distance and the same points, swapped, wherever
// the elements do not meet (where they meet, the crossing chosen depends on which is a).
TEST(ClosestPoints, SwappingTheElementsSwapsThePoints) {
    Random rng(77);
    for (const Shape s1 : kShapes) {
        for (const Shape s2 : kShapes) {
            for (int trial = 0; trial < 10; ++trial) {
                const Element a = randomElement(s1, rng, closeRanges);
                const Element b = randomElement(s2, rng, closeRanges);
                const ElementClosest ab = closestPoints(a, b);
                const ElementClosest ba = closestPoints(b, a);
                EXPECT_NEAR(ab.distance, ba.distance, 1e-14);
                if (ab.distance < 1e-9) continue;
                EXPECT_LE(length(ab.onA - ba.onB), 1e-9);
                EXPECT_LE(length(ab.onB - ba.onA), 1e-9);
            }
        }
    }
}

Element segment(Point a, Point b) {
    return makeSegment(a, b, true);
}
Element arc(Point s, Point e, Point c, double r) {
    return makeArc(s, e, c, r, true);
}
Element circle(Point c, double r) {
    return makeArc({c.x + r, c.y}, {c.x + r, c.y}, c, r, true);
}
Element corner(Point p) {
    return makeCorner(p, {1, 0}, {0, 1}, true);
}

// Hand-made pairs with known answers: the distance and both points (to 1e-12), and where
// each point lies.
TEST(ClosestPoints, KnownPairs) {
    const double h = std::sqrt(0.75);
    struct Case {
        const char* what;
        Element a;
        Element b;
        double distance;
        Point onA;
        Point onB;
        bool aAtEnd;
        bool bAtEnd;
        bool anyPoints = false;
    };
    const Case cases[] = {
        {"crossing segments",
         segment({-1, 0}, {1, 0}),
         segment({0, -1}, {0, 1}),
         0,
         {0, 0},
         {0, 0},
         false,
         false},
        {"crossing segments off the axes",
         segment({0, 0}, {3, 1}),
         segment({0, 1}, {3, 0}),
         0,
         {1.5, 0.5},
         {1.5, 0.5},
         false,
         false},
        {"an end touching a segment",
         segment({0, 0}, {1, 0}),
         segment({0.5, 0}, {0.5, 1}),
         0,
         {0.5, 0},
         {0.5, 0},
         false,
         true},
        {"ends meeting",
         segment({0, 0}, {1, 0}),
         segment({1, 0}, {1, 1}),
         0,
         {1, 0},
         {1, 0},
         true,
         true},
        {"parallel segments",
         segment({0, 0}, {2, 0}),
         segment({1, 1}, {3, 1}),
         1,
         {2, 0},
         {2, 1},
         true,
         false},
        {"collinear overlapping segments",
         segment({0, 0}, {2, 0}),
         segment({1, 0}, {3, 0}),
         0,
         {2, 0},
         {2, 0},
         true,
         false},
        {"collinear disjoint segments",
         segment({0, 0}, {1, 0}),
         segment({3, 0}, {2, 0}),
         1,
         {1, 0},
         {2, 0},
         true,
         true},
        {"disjoint skew segments",
         segment({0, 0}, {1, 1}),
         segment({3, 0}, {2, 2}),
         std::sqrt(1.8),
         {1, 1},
         {2.2, 1.6},
         true,
         false},
        {"segment tangent to a circle",
         segment({-1, 0}, {1, 0}),
         circle({0, 1}, 1),
         0,
         {0, 0},
         {0, 0},
         false,
         false},
        {"segment over an arc, both interior",
         segment({-2, 2}, {2, 2}),
         arc({1, 0}, {-1, 0}, {0, 0}, 1),
         1,
         {0, 2},
         {0, 1},
         false,
         false},
        {"arc under a segment, swapped",
         arc({1, 0}, {-1, 0}, {0, 0}, 1),
         segment({-2, 2}, {2, 2}),
         1,
         {0, 1},
         {0, 2},
         false,
         false},
        {"segment missing the arc's range",
         segment({-2, -2}, {2, -2}),
         arc({1, 0}, {-1, 0}, {0, 0}, 1),
         2,
         {1, -2},
         {1, 0},
         false,
         true},
        // Two crossings of a segment (a) with a circle: the one nearer the segment's middle
        // (−0.5, −1).
        {"segment through a circle",
         segment({-0.5, -3}, {-0.5, 1}),
         circle({0, 0}, 1),
         0,
         {-0.5, -h},
         {-0.5, -h},
         false,
         false},
        // Three quarters of a circle (a) with its middle at 3π/4: of the two crossings
        // the second along the segment is the nearer.
        {"arc across a segment",
         arc({1, 0}, {0, -1}, {0, 0}, 1),
         segment({-0.5, -3}, {-0.5, 3}),
         0,
         {-0.5, h},
         {-0.5, h},
         false,
         false},
        {"circles crossing",
         circle({0, 0}, 1),
         circle({1, 0}, 1),
         0,
         {0.5, -h},
         {0.5, -h},
         false,
         false},
        {"circles touching outside",
         circle({0, 0}, 1),
         circle({3, 0}, 2),
         0,
         {1, 0},
         {1, 0},
         false,
         false},
        {"circles touching inside",
         circle({0, 0}, 2),
         circle({1, 0}, 1),
         0,
         {2, 0},
         {2, 0},
         false,
         false},
        {"disjoint circles", circle({0, 0}, 1), circle({5, 0}, 1), 3, {1, 0}, {4, 0}, false, false},
        {"circle inside a circle",
         circle({0, 0}, 3),
         circle({1, 0}, 1),
         1,
         {3, 0},
         {2, 0},
         false,
         false},
        {"concentric arcs, ranges overlapping",
         arc({1, 0}, {0, 1}, {0, 0}, 1),
         arc({0, -2}, {2 / std::sqrt(2.0), 2 / std::sqrt(2.0)}, {0, 0}, 2),
         1,
         {},
         {},
         false,
         false,
         true},
        {"concentric arcs, ranges meeting at one direction",
         arc({1, 0}, {0, 1}, {0, 0}, 1),
         arc({0, -2}, {2, 0}, {0, 0}, 2),
         1,
         {1, 0},
         {2, 0},
         true,
         true},
        {"concentric arcs, far ranges",
         arc({1, 0}, {0, 1}, {0, 0}, 1),
         arc({-2, 0}, {0, -2}, {0, 0}, 2),
         std::sqrt(5),
         {1, 0},
         {0, -2},
         true,
         true},
        {"concentric circles",
         circle({0, 0}, 1),
         circle({0, 0}, 2.5),
         1.5,
         {1, 0},
         {2.5, 0},
         false,
         false},
        {"corner on a segment",
         corner({0.5, 0}),
         segment({0, 0}, {1, 0}),
         0,
         {0.5, 0},
         {0.5, 0},
         true,
         false},
        {"corner off a segment's end",
         corner({2, 1}),
         segment({0, 0}, {1, 0}),
         std::sqrt(2),
         {2, 1},
         {1, 0},
         true,
         true},
        {"corner inside a circle",
         corner({0.5, 0}),
         circle({0, 0}, 2),
         1.5,
         {0.5, 0},
         {2, 0},
         true,
         false},
        {"arc against a corner",
         arc({1, 0}, {-1, 0}, {0, 0}, 1),
         corner({0, 3}),
         2,
         {0, 1},
         {0, 3},
         false,
         true},
        {"two corners", corner({0, 0}), corner({3, 4}), 5, {0, 0}, {3, 4}, true, true},
        {"segment of zero length",
         segment({1, 1}, {1, 1}),
         segment({0, 0}, {2, 0}),
         1,
         {1, 1},
         {1, 0},
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ElementClosest r = closestPoints(c.a, c.b);
        checkSound(c.a, c.b, r, c.what);
        EXPECT_NEAR(r.distance, c.distance, 1e-12);
        if (c.distance == 0) {
            EXPECT_EQ(r.distance, 0.0);
        }
        // Concentric arcs are as near all along the overlap of their ranges.
        if (!c.anyPoints) {
            EXPECT_LE(length(r.onA - c.onA), 1e-12) << r.onA.x << " " << r.onA.y;
            EXPECT_LE(length(r.onB - c.onB), 1e-12) << r.onB.x << " " << r.onB.y;
            EXPECT_EQ(r.aAtEnd, c.aAtEnd);
            EXPECT_EQ(r.bAtEnd, c.bAtEnd);
        }
    }
}

// A segment's normal whatever the point; an arc's radial direction, outward when the
// material is inside the circle and inward otherwise; none for a corner.
TEST(OutwardNormalAt, SegmentsArcsAndCorners) {
    const double s = 1 / std::sqrt(2.0);
    struct Case {
        const char* what;
        Element e;
        Point p;
        Point normal;
    };
    const Case cases[] = {
        {"segment, forward", makeSegment({0, 0}, {2, 0}, true), {1, 0}, {0, -1}},
        {"segment, backward", makeSegment({0, 0}, {2, 0}, false), {1, 0}, {0, 1}},
        {"slanted segment at its end", makeSegment({0, 0}, {1, 1}, true), {1, 1}, {s, -s}},
        {"convex arc", makeArc({3, 1}, {1, 3}, {1, 1}, 2, true), {1 + 2 * s, 1 + 2 * s}, {s, s}},
        {"concave arc",
         makeArc({3, 1}, {1, 3}, {1, 1}, 2, false),
         {1 + 2 * s, 1 + 2 * s},
         {-s, -s}},
        {"circle below its centre", makeArc({1, 0}, {1, 0}, {0, 0}, 1, true), {0, -1}, {0, -1}},
        {"inner circle below its centre",
         makeArc({1, 0}, {1, 0}, {0, 0}, 1, false),
         {0, -1},
         {0, 1}},
        {"corner", makeCorner({1, 1}, {1, 0}, {0, 1}, true), {1, 1}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Point n = outwardNormalAt(c.e, c.p);
        EXPECT_NEAR(n.x, c.normal.x, 1e-15);
        EXPECT_NEAR(n.y, c.normal.y, 1e-15);
    }
}

}  // namespace
}  // namespace kinemap
