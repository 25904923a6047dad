#include "reference_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace kinemap {
namespace {

using testing::bulgedEdge;
using testing::loopIsSimple;
using testing::loopPolygon;

// Whether segments ab and cd cross properly (each strictly separates the other's ends).
// Their boxes must overlap too, so that rounding never makes two pieces of one line,
// apart along it, cross.
bool segmentsCross(Point a, Point b, Point c, Point d) {
    if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
        std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y))
        return false;
    const double d1 = cross(b - a, c - a);
    const double d2 = cross(b - a, d - a);
    const double d3 = cross(d - c, a - c);
    const double d4 = cross(d - c, b - c);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// Whether two edges of the closed polygon that share no vertex cross.
bool polygonCrossesItself(const std::vector<Point>& polygon) {
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;
            if (segmentsCross(polygon[i], polygon[i + 1], polygon[j], polygon[(j + 1) % n]))
                return true;
        }
    return false;
}

double signedArea(const std::vector<Point>& polygon) {
    double area = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i)
        area += cross(polygon[i], polygon[(i + 1) % polygon.size()]);
    return area / 2;
}

// The counter-clockwise square of side 2 at the origin, edge k bulged by bulges[k]
// half-chords (0 for a segment).
std::vector<Element> bulgedSquare(const std::vector<double>& bulges) {
    const std::vector<Point> corners{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    std::vector<Element> edges;
    for (std::size_t k = 0; k < 4; ++k) {
        const Point p = corners[k];
        const Point q = corners[(k + 1) % 4];
        edges.push_back(bulges[k] == 0 ? makeSegment(p, q, true) : bulgedEdge(p, q, bulges[k]));
    }
    return edges;
}

// Hand-made loops with their answer, held against the sampled polygon where the loop
// crosses itself (rather than touching, which sampling does not see).
TEST(ReferenceGeometry, LoopIsSimpleOnHandMadeLoops) {
    struct Case {
        const char* name;
        std::vector<Element> edges;
        bool simple;
        // The sampled polygon crosses itself as well.
        bool sampledCrossing;
    };
    const std::vector<Case> cases{
        {"square", bulgedSquare({0, 0, 0, 0}), true, false},
        {"every edge bulged out to a semicircle", bulgedSquare({1, 1, 1, 1}), true, false},
        // Each dent leaves its vertex 2·atan(0.3) ≈ 33° inside the edge: 67° of the 90°.
        {"shallow dents at one vertex", bulgedSquare({0, -0.3, -0.3, 0}), true, false},
        // 2·atan(0.6) ≈ 62° each, 124° in all: the dents fold over each other.
        {"deep dents at one vertex", bulgedSquare({0, -0.6, -0.6, 0}), false, true},
        // Semicircular dents on opposite edges meet at the square's centre.
        {"opposite dents touching", bulgedSquare({0, -1, 0, -1}), false, false},
        {"dent through the opposite edge",
         {makeSegment({0, 0}, {2, 0}, true), makeSegment({2, 0}, {2, 0.2}, true),
          bulgedEdge({2, 0.2}, {0, 0.2}, -0.5), makeSegment({0, 0.2}, {0, 0}, true)},
         false,
         true},
        {"bow tie",
         {makeSegment({0, 0}, {2, 2}, true), makeSegment({2, 2}, {2, 0}, true),
          makeSegment({2, 0}, {0, 3}, true), makeSegment({0, 3}, {0, 0}, true)},
         false,
         true},
        {"vertex touching another edge",
         testing::polygonEdges({{0, 0}, {2, 0}, {2, 2}, {1, 0}, {0, 2}}), false, false},
        {"edge turning back along the one before",
         {makeSegment({0, 0}, {2, 0}, true), makeSegment({2, 0}, {1, 0}, true),
          makeSegment({1, 0}, {1, 2}, true), makeSegment({1, 2}, {0, 0}, true)},
         false,
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loopIsSimple(c.edges), c.simple) << c.name;
        EXPECT_EQ(polygonCrossesItself(loopPolygon(c.edges, 256)), c.sampledCrossing) << c.name;
    }
}

// The loops randomLoop draws, with the shapes the tests ask for and a few deeper, are
// simple and counter-clockwise by their sampled polygons.
TEST(ReferenceGeometry, RandomLoopsAreSimple) {
    struct Shape {
        int fewestVertices;
        int vertexChoices;
        double maxBulge;
        double spread;
    };
    const std::vector<Shape> shapes{{3, 9, 0.8, 0.6}, {3, 7, 0.8, 0.3}, {5, 6, 0.6, 1.0},
                                    {6, 4, 0.3, 0.3}, {5, 2, 0.5, 0.4}, {3, 10, 1.0, 1.0}};
    std::mt19937_64 random(17);
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        const Shape& shape = shapes[s];
        for (int draw = 0; draw < 150; ++draw) {
            const int vertexCount = shape.fewestVertices + draw % shape.vertexChoices;
            const std::vector<Point> polygon = loopPolygon(
                testing::randomLoop(random, vertexCount, shape.maxBulge, shape.spread), 64);
            EXPECT_FALSE(polygonCrossesItself(polygon)) << "shape " << s << " draw " << draw;
            EXPECT_GT(signedArea(polygon), 0) << "shape " << s << " draw " << draw;
        }
    }
}

}  // namespace
}  // namespace kinemap
