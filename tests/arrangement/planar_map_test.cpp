#include "arrangement/planar_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "arrangement/face_walks.h"
#include "arrangement/sweep.h"
#include "fixtures.h"

namespace kinemap {
namespace {

using testing::arcPiece;
using testing::boundedFaceArea;
using testing::buildChecked;
using testing::facesContaining;
using testing::segmentPiece;

TEST(BuildArrangement, EmptyAndSingleBox) {
    PieceList none;
    const auto empty = buildChecked(none);
    EXPECT_EQ(empty.arrangement->faces.size(), 1u);
    EXPECT_EQ(empty.arrangement->vertexCount, 0);
    EXPECT_EQ(empty.arrangement->componentCount, 0);

    PieceList pieces;
    addBoxPieces(false, pieces, {-1, 2, -3, 4});
    const auto built = buildChecked(pieces);
    const Arrangement& a = *built.arrangement;
    EXPECT_EQ(a.vertexCount, 4);
    EXPECT_EQ(a.sorted.size(), 8u);
    ASSERT_EQ(a.faces.size(), 2u);
    EXPECT_EQ(a.componentCount, 1);
    EXPECT_FALSE(a.faces[0].free);
    EXPECT_TRUE(a.faces[1].free);
    EXPECT_EQ(a.faces[1].xmin, -1);
    EXPECT_EQ(a.faces[1].xmax, 2);
    EXPECT_EQ(a.faces[1].ymin, -3);
    EXPECT_EQ(a.faces[1].ymax, 4);
    Region region;
    faceVertexPolygons(a.faces[1], region);
    ASSERT_EQ(region.size(), 1u);
    EXPECT_EQ(region[0].size(), 4u) << "no closing copy";
    EXPECT_EQ(regionArea(region), 21);
}

TEST(BuildArrangement, ChainInsideTheBoxIsAHole) {
    PieceList pieces;
    addBoxPieces(false, pieces, {-1, 1, -1, 1});
    // A counter-clockwise square whose inside is blocked.
    const Point corners[] = {{-0.5, -0.25}, {0.5, -0.25}, {0.5, 0.25}, {-0.5, 0.25}};
    for (int i = 0; i < 4; ++i) {
        pieces.push_back(segmentPiece(corners[i], corners[(i + 1) % 4], false));
    }
    const auto built = buildChecked(pieces);
    const Arrangement& a = *built.arrangement;
    EXPECT_EQ(a.componentCount, 2);
    ASSERT_EQ(a.faces.size(), 3u);
    const Face& around = a.faces[1];
    ASSERT_EQ(around.boundaries.size(), 2u) << "box boundary, then the square as a hole";
    EXPECT_TRUE(around.free);
    EXPECT_FALSE(a.faces[2].free);
    Region region;
    faceOutline(around, region, 0.01, 1e-14);
    ASSERT_EQ(region.size(), 2u);
    EXPECT_EQ(region[0].front(), region[0].back()) << "sampled rings close with a copy";
    EXPECT_DOUBLE_EQ(regionArea(region), 4 - 0.5);
    EXPECT_EQ(facesContaining(a, {0, 0}), std::vector<std::size_t>{2});
    EXPECT_EQ(facesContaining(a, {0.75, 0}), std::vector<std::size_t>{1});

    propagateDepth(const_cast<Arrangement&>(a), const_cast<Face&>(around), 0);
    EXPECT_EQ(a.faces[2].depth, 1) << "across the square's edges, free side left behind";
    EXPECT_EQ(a.faces[0].depth, 3 + 9) << "the unbounded face is never entered";
}

TEST(BuildArrangement, HoleInsideTheBulgeOfAnArc) {
    // A disk bounded by two half-circles has only two vertices, both on its horizontal
    // diameter; a square lying above that diameter inside the disk must still become a
    // hole of the disk's face.
    PieceList pieces;
    addBoxPieces(false, pieces, {-2, 2, -2, 2});
    pieces.push_back(arcPiece({0, 0}, 1, true, -1, 1, true));
    pieces.push_back(arcPiece({0, 0}, 1, false, -1, 1, true));
    const Point corners[] = {{-0.2, 0.3}, {0.2, 0.3}, {0.2, 0.6}, {-0.2, 0.6}};
    for (int i = 0; i < 4; ++i) {
        pieces.push_back(segmentPiece(corners[i], corners[(i + 1) % 4]));
    }
    const auto built = buildChecked(pieces);
    const Arrangement& a = *built.arrangement;
    EXPECT_EQ(a.componentCount, 3);
    const std::vector<std::size_t> disk = facesContaining(a, {0, -0.5});
    ASSERT_EQ(disk.size(), 1u);
    EXPECT_EQ(a.faces[disk[0]].boundaries.size(), 2u);
    EXPECT_EQ(facesContaining(a, {0, 0.8}), disk) << "in the bulge above the square";
    EXPECT_EQ(a.faces[0].boundaries.size(), 1u) << "only the box is a hole of the plane";
}

TEST(FaceContains, RaysThroughVertices) {
    struct Case {
        const char* name;
        std::vector<Point> polygon;  // counter-clockwise
        Point p;
        bool inside;
    };
    const Case cases[] = {
        // The ray from below meets both the bottom and the top vertex of the diamond,
        // where the boundary continues to the other side: two crossings.
        {"below a diamond", {{0, -1}, {1, 0}, {0, 1}, {-1, 0}}, {0, -0.5}, true},
        {"inside a diamond, under its top", {{0, -1}, {1, 0}, {0, 1}, {-1, 0}}, {0, 0}, true},
        {"under the tip where the boundary turns back",
         {{-1, -1}, {0, 0}, {-1, 1}},
         {0, -0.5},
         false},
        {"inside the triangle", {{-1, -1}, {0, 0}, {-1, 1}}, {-0.5, 0}, true},
        {"above the triangle", {{-1, -1}, {0, 0}, {-1, 1}}, {-0.5, 0.75}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PieceList pieces;
        const std::size_t n = c.polygon.size();
        for (std::size_t i = 0; i < n; ++i) {
            pieces.push_back(segmentPiece(c.polygon[i], c.polygon[(i + 1) % n]));
        }
        const auto built = buildChecked(pieces);
        ASSERT_EQ(built.arrangement->faces.size(), 2u);
        EXPECT_EQ(faceContains(built.arrangement->faces[1], c.p), c.inside);
    }
}

// Label the levels with the textbook recursive post-order walk, for comparison.
void labelRecursive(Arrangement& a, HalfEdge& h, std::int32_t& counter) {
    if (h.level > 0) {
        return;
    }
    for (std::int32_t k = belowList(a, h).head; k >= 0; k = a.links[k].next) {
        labelRecursive(a, linkedEdge(a, a.links[k]), counter);
    }
    h.level = counter;
    h.twin->level = counter;
    ++counter;
}

// Random segments and arcs inside the box [−1, 1]², either in general position or on a
// coarse lattice (shared end points, collinear overlaps, tangencies, vertical pieces).
PieceList randomPieces(std::mt19937_64& rng, int count, bool lattice) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto coord = [&](double limit) {
        if (lattice) {
            return std::round((2 * unit(rng) - 1) * limit * 4) / 4;
        }
        return (2 * unit(rng) - 1) * limit;
    };
    PieceList pieces;
    for (int i = 0; i < count; ++i) {
        const bool side = unit(rng) < 0.5;
        if (unit(rng) < 0.6) {
            const Point a{coord(0.95), coord(0.95)};
            const Point b{coord(0.95), coord(0.95)};
            if (a != b) {
                pieces.push_back(segmentPiece(a, b, side));
            }
            continue;
        }
        const Point c{coord(0.5), coord(0.5)};
        const double r = lattice ? 0.25 * (1 + (unit(rng) < 0.5)) : 0.1 + 0.35 * unit(rng);
        double x0 = c.x - r;
        double x1 = c.x + r;
        if (!lattice && unit(rng) < 0.5) {
            x0 = c.x - r + 2 * r * unit(rng);
            x1 = x0 + (c.x + r - x0) * unit(rng);
        }
        if (x0 < x1) {
            pieces.push_back(arcPiece(c, r, unit(rng) < 0.5, x0, x1, side));
        }
    }
    return pieces;
}

TEST(BuildArrangement, LevelsMatchTheRecursiveWalk) {
    std::mt19937_64 rng(11);
    for (int trial = 0; trial < 20; ++trial) {
        PieceList pieces = randomPieces(rng, 40, trial % 2 == 1);
        addBoxPieces(false, pieces, {-1, 1, -1, 1});
        normalizeSteepPieces(pieces);
        Arrangement a;
        sweepPieces(a, pieces);
        labelEdgeLevels(a);
        std::vector<std::int32_t> levels;
        for (HalfEdge& h : a.edges) {
            levels.push_back(h.level);
            h.level = 0;
        }
        std::int32_t counter = 1;
        for (HalfEdge& h : a.edges) {
            if (h.twin->origin.x > h.origin.x && !h.hasAbove) {
                labelRecursive(a, h, counter);
            }
        }
        for (std::size_t i = 0; i < levels.size(); ++i) {
            ASSERT_EQ(levels[i], a.edges[i].level) << "trial " << trial << " edge " << i;
        }
    }
}

// Links name half-edges by id, so ids must be positions; the neighbour records serve the
// levels only and are gone once the arrangement is built; the half-edge bound holds.
TEST(BuildArrangement, EdgeIdsNeighbourRecordsAndTheHalfEdgeBound) {
    auto make = [] {
        std::mt19937_64 rng(5);
        PieceList pieces = randomPieces(rng, 30, false);
        addBoxPieces(false, pieces, {-1, 1, -1, 1});
        return pieces;
    };
    PieceList pieces = make();
    const std::unique_ptr<Arrangement> a = buildArrangement(pieces);
    for (std::size_t i = 0; i < a->edges.size(); ++i) {
        ASSERT_EQ(a->edges[i].id, static_cast<std::int32_t>(i));
    }
    EXPECT_TRUE(a->links.empty() && a->belowLists.empty());
    EXPECT_TRUE(validateArrangement(*a).valid);

    WorkLimits limits;
    limits.halfEdges = a->edges.size() / 2;
    PieceList again = make();
    try {
        buildArrangement(again, limits);
        ADD_FAILURE() << "the half-edge bound was not enforced";
    } catch (const WorkLimitExceeded& e) {
        EXPECT_NE(e.message.find("half-edges"), std::string::npos) << e.message;
    }
}

TEST(BuildArrangement, DeepStackOfEdges) {
    // Every segment lies directly above the previous one: one chain of below records
    // as long as the input, walked without recursion.
    const int n = 50000;
    PieceList pieces;
    for (int i = 0; i < n; ++i) {
        pieces.push_back(segmentPiece({0, i * 1.0}, {1, i * 1.0}));
    }
    Arrangement a;
    sweepPieces(a, pieces);
    labelEdgeLevels(a);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(pieces[i]->openEdge->level, i + 1) << "numbered bottom to top";
    }
}

TEST(BuildArrangement, RandomPiecesInABox) {
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> coord(-1.0, 1.0);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        PieceList pieces = randomPieces(rng, 30, trial % 2 == 1);
        addBoxPieces(false, pieces, {-1, 1, -1, 1});
        const auto built = buildChecked(pieces);
        const Arrangement& a = *built.arrangement;
        EXPECT_NEAR(boundedFaceArea(a, 1e-3, {-1, 1, -1, 1}), 4.0, 1e-8);
        for (int i = 0; i < 100; ++i) {
            const Point p{coord(rng), coord(rng)};
            ASSERT_EQ(facesContaining(a, p).size(), 1u) << p.x << " " << p.y;
        }
    }
}

TEST(ValidateArrangement, ReportsBrokenLinks) {
    PieceList pieces;
    addBoxPieces(false, pieces, {0, 1, 0, 1});
    const auto built = buildChecked(pieces);
    Arrangement& a = *built.arrangement;
    HalfEdge* h = a.sorted[0];
    HalfEdge* saved = h->twin->next;
    h->twin->next = h->twin;
    EXPECT_FALSE(validateArrangement(a).valid);
    h->twin->next = saved;
    h->index = 5;
    EXPECT_FALSE(validateArrangement(a).valid);
    h->index = 0;
    EXPECT_TRUE(validateArrangement(a).valid);
    // With KINEMAP_VALIDATE the check stops the program on one line naming the fault.
    checkArrangement(a, "a test");
#ifdef KINEMAP_VALIDATE
    h->index = 5;
    EXPECT_DEATH(checkArrangement(a, "a test"),
                 "^kinemap: check failed in a test: sorted\\[0\\]: index does not match its "
                 "position\n$");
    h->index = 0;
#endif
}

// Blocked disks and blocked half-planes below lines, as contact curves. At most three
// disks, and a floor only with at most two, so that no pocket enclosed by blocked disks is
// covered by another blocked set without touching it: then the face containing a point
// is free exactly when the point is outside every disk and above every floor, and the
// depth difference between two faces is the difference of the numbers of blocked sets
// containing their points.
struct Disk {
    Point c;
    double r;
};
struct Floor {
    double y0;  // at xmin
    double y1;  // at xmax
};

void addDiskCurves(std::vector<ContactCurve>& curves, const Disk& d) {
    ContactCurve upper;
    upper.start = {d.c.x - d.r, d.c.y};
    upper.end = {d.c.x + d.r, d.c.y};
    upper.shape.kind = CurveKind::Circle;
    upper.shape.c[0] = d.c.y;
    upper.shape.c[1] = 1;
    upper.shape.c[2] = d.r;
    upper.shape.c[3] = d.c.x;
    // Travelled left to right, the inside lies on the right (below) of the upper half…
    upper.shape.blockedLeft = false;
    ContactCurve lower = upper;
    lower.shape.c[1] = -1;
    // …and on the left (above) of the lower half.
    lower.shape.blockedLeft = true;
    curves.push_back(upper);
    curves.push_back(lower);
}

TEST(BuildArrangement, FreeFlagsAndDepthsOfDisksAndFloors) {
    const ParamBox box{-2, 2, -1.5, 1.5};
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::vector<Disk> disks;
        std::vector<Floor> floors;
        std::vector<ContactCurve> curves;
        const int diskCount = 1 + trial % 3;
        for (int i = 0; i < diskCount; ++i) {
            // Some disks reach over the box sides.
            const Disk d{{-2.2 + 4.4 * unit(rng), -1.2 + 2.4 * unit(rng)}, 0.2 + 0.8 * unit(rng)};
            disks.push_back(d);
            addDiskCurves(curves, d);
        }
        if (diskCount <= 2 && trial % 2 == 0) {
            const Floor f{-1.4 + 1.5 * unit(rng), -1.4 + 1.5 * unit(rng)};
            floors.push_back(f);
            ContactCurve line;
            line.shape.kind = CurveKind::Line;
            line.start = {box.xmin, f.y0};
            line.end = {box.xmax, f.y1};
            line.shape.blockedLeft = false;  // blocked below
            curves.push_back(line);
        }
        auto blockedBy = [&](Point p) {
            int count = 0;
            for (const Disk& d : disks) {
                count += std::hypot(p.x - d.c.x, p.y - d.c.y) < d.r;
            }
            for (const Floor& f : floors) {
                const double u = (p.x - box.xmin) / (box.xmax - box.xmin);
                count += p.y < (1 - u) * f.y0 + u * f.y1;
            }
            return count;
        };
        PieceList pieces;
        makeCurvePieces(false, box, 1e-3, pieces, curves);
        const auto built = buildChecked(pieces);
        Arrangement& a = *built.arrangement;
        EXPECT_NEAR(boundedFaceArea(a, 1e-4, box), 4 * 3, 1e-8);
        auto randomPoint = [&] {
            return Point{box.xmin + (box.xmax - box.xmin) * unit(rng),
                         box.ymin + (box.ymax - box.ymin) * unit(rng)};
        };
        const Point p0 = randomPoint();
        const std::vector<std::size_t> start = facesContaining(a, p0);
        ASSERT_EQ(start.size(), 1u);
        propagateDepth(a, a.faces[start[0]], 0);
        for (int i = 0; i < 300; ++i) {
            const Point p = randomPoint();
            const std::vector<std::size_t> found = facesContaining(a, p);
            ASSERT_EQ(found.size(), 1u) << p.x << " " << p.y;
            const Face& face = a.faces[found[0]];
            EXPECT_EQ(face.free, blockedBy(p) == 0) << p.x << " " << p.y;
            EXPECT_EQ(face.depth, blockedBy(p) - blockedBy(p0)) << p.x << " " << p.y;
        }
    }
}

// Closed and open chains inside the box [0, 4]²: open ends are the degree-1 vertices of a
// chain that is not all tiny, spur edges the edges of chains hanging into a face, bridge
// edges those that tie two cycles together.
TEST(FindOpenEnds, DanglingVerticesSpursAndBridges) {
    struct Row {
        const char* name;
        std::vector<std::pair<Point, Point>> segments;
        std::size_t dangling;
        std::int32_t spurs;
        std::int32_t bridges;
    };
    const std::vector<Point> t{{1, 1}, {3, 1}, {2, 3}};
    const std::vector<Row> rows = {
        {"closed triangle", {{t[0], t[1]}, {t[1], t[2]}, {t[2], t[0]}}, 0, 0, 0},
        {"one side stops short", {{t[0], t[1]}, {t[1], t[2]}, {t[2], {1.05, 1.1}}}, 2, 3, 0},
        {"tiny spur at a corner",
         {{t[0], t[1]}, {t[1], t[2]}, {t[2], t[0]}, {t[1], {3 + 1e-9, 1 - 1e-9}}},
         0,
         0,
         0},
        {"two triangles tied by a bar",
         {{{0.5, 0.5}, {1.5, 0.5}},
          {{1.5, 0.5}, {1, 1.5}},
          {{1, 1.5}, {0.5, 0.5}},
          {{2.5, 2.5}, {3.5, 2.5}},
          {{3.5, 2.5}, {3, 3.5}},
          {{3, 3.5}, {2.5, 2.5}},
          {{1.5, 0.5}, {2.5, 2.5}}},
         0,
         0,
         1},
        {"a curve leaving the box", {{{2, 2}, {5, 2.5}}}, 1, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PieceList pieces;
        for (const auto& [a, b] : row.segments) {
            pieces.push_back(segmentPiece(a, b, true));
        }
        const ParamBox box{0, 4, 0, 4};
        addBoxPieces(false, pieces, box);
        const auto built = buildChecked(pieces);
        const OpenEnds open = findOpenEnds(*built.arrangement, box);
        EXPECT_EQ(open.dangling.size(), row.dangling) << open.first;
        EXPECT_EQ(open.spurEdges, row.spurs);
        EXPECT_EQ(open.bridgeEdges, row.bridges);
        EXPECT_EQ(open.clean(), open.first.empty());
    }
}

}  // namespace
}  // namespace kinemap
