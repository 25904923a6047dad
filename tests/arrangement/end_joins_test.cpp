// Obstacle boundaries whose curves meet only within rounding: ends a unit in the last
// place apart, ends short of another curve's interior, ends on a polyline's inner
// vertex. Every boundary must come out closed, with the obstacle a face of its own.

#include "arrangement/end_joins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../examples.h"
#include "arrangement/planar_map.h"
#include "contact/dispatch.h"
#include "cspace/free_space.h"
#include "cspace/pair.h"
#include "fixtures.h"
#include "pipeline/driver.h"

namespace kinemap {
namespace {

using testing::arcPiece;
using testing::buildChecked;
using testing::facesContaining;
using testing::segmentPiece;

double up(double v) {
    return std::nextafter(v, 1e300);
}
double down(double v) {
    return std::nextafter(v, -1e300);
}

// A polyline piece through the given points (sorted by x), free on its left when
// freeOnLeft is set.
std::unique_ptr<CurvePiece> polylinePiece(std::vector<Point> points, bool freeOnLeft) {
    auto piece = std::make_unique<CurvePiece>();
    piece->points = std::move(points);
    piece->freeOnLeft = freeOnLeft;
    return piece;
}

// A counter-clockwise boundary blocks its left side.
std::unique_ptr<CurvePiece> side(Point a, Point b) {
    return segmentPiece(a, b, false);
}

struct Scene {
    const char* name;
    PieceList (*make)();
    // Points that must lie in pairwise distinct faces, none of them free, each on the
    // blocked side of the boundaries around it.
    std::vector<Point> blocked;
    // A point outside every obstacle, in a face of its own.
    Point outside;
};

std::vector<Scene> scenes() {
    std::vector<Scene> s;
    // The boundary runs through the bottom corner from left to right; the side after it
    // starts a unit in the last place to the right of where the side before it ends (the
    // two ends of an equal-tooth gear pair's curves).
    s.push_back({"corner passed with a gap of one ulp in x",
                 [] {
                     PieceList p;
                     p.push_back(side({1, 1}, {2, 0.5}));
                     p.push_back(side({up(2), 0.5}, {3, 1}));
                     p.push_back(side({3, 1}, {2, 3}));
                     p.push_back(side({2, 3}, {1, 1}));
                     return p;
                 },
                 {{2, 1.5}},
                 {0.5, 3.5}});
    // Both sides reach the rightmost corner from the left and end one ulp apart in x.
    s.push_back({"rightmost corner with a gap of one ulp in x",
                 [] {
                     PieceList p;
                     p.push_back(side({1, 1}, {3, 1.5}));
                     p.push_back(side({up(3), 1.5}, {2, 3}));
                     p.push_back(side({2, 3}, {1, 1}));
                     return p;
                 },
                 {{2, 1.8}},
                 {0.5, 3.5}});
    // One side ends three ulps above where the other side arrives, at the same abscissa,
    // and the two come from opposite sides.
    s.push_back({"corner with a gap of three ulps in y",
                 [] {
                     PieceList p;
                     p.push_back(side({1, 1}, {2, 0.5}));
                     p.push_back(side({2, up(up(up(0.5)))}, {3, 1}));
                     p.push_back(side({3, 1}, {2, 3}));
                     p.push_back(side({2, 3}, {1, 1}));
                     return p;
                 },
                 {{2, 1.5}},
                 {0.5, 3.5}});
    // A triangle standing on a line across the box: one foot exactly on the line, the
    // other 3e-16 above it, both on the line's interior.
    s.push_back({"feet on a line's interior, one exact and one short",
                 [] {
                     PieceList p;
                     p.push_back(segmentPiece({0, 1}, {4, 1}, true));
                     p.push_back(side({3, 1}, {2, 3}));
                     p.push_back(side({2, 3}, {1, 1 + 3e-16}));
                     return p;
                 },
                 {{2, 1.5}},
                 {0.5, 3.5}});
    // A bowl (lower arc with a flat lid) split by a bar that stops 4e-16 short of the
    // arc: the two halves are separate faces.
    s.push_back({"bar short of an arc",
                 [] {
                     PieceList p;
                     auto bowl = arcPiece({2, 2}, 1, false, 1, 3, false);
                     const Point foot{2.6, pieceY(*bowl, 2.6, true) + 4e-16};
                     p.push_back(std::move(bowl));
                     p.push_back(side({3, 2}, {1, 2}));
                     p.push_back(segmentPiece({2, 2}, foot, true));
                     return p;
                 },
                 {{1.6, 1.6}, {2.7, 1.8}},
                 {0.5, 3.5}});
    // The same with a polyline floor: one bar ends on an inner vertex, one a few ulps
    // short of a segment's interior; three blocked cells.
    s.push_back({"bars on a polyline's vertex and short of its segment",
                 [] {
                     PieceList p;
                     p.push_back(polylinePiece({{1, 2}, {1.5, 1.2}, {2.5, 1}, {3, 2}}, false));
                     p.push_back(side({3, 2}, {1, 2}));
                     const Point foot{2.8, pieceY(*p[0], 2.8, false) + 1e-15};
                     p.push_back(segmentPiece({1.5, 2}, {1.5, 1.2}, true));
                     p.push_back(segmentPiece({2.5, 2}, foot, true));
                     return p;
                 },
                 {{1.2, 1.8}, {2, 1.5}, {2.85, 1.9}},
                 {0.5, 3.5}});
    // A side ends one ulp left of a vertical side's interior.
    s.push_back({"side short of a vertical side",
                 [] {
                     PieceList p;
                     p.push_back(segmentPiece({3, 0}, {3, 4}, false));
                     p.push_back(side({3, 3}, {1, 2}));
                     p.push_back(side({1, 2}, {down(3), 1}));
                     return p;
                 },
                 {{2.5, 2}},
                 {0.5, 3.8}});
    // A corner rounded by an arc two ulps wide (a curve of no real length computed
    // with one): the side before it ends at the arc's start, the side after it starts
    // between the arc's two ends.
    s.push_back({"side starting inside a degenerate arc",
                 [] {
                     PieceList p;
                     const double x0 = down(down(2));
                     const double x1 = up(up(2));
                     auto corner = arcPiece({2, 1.25}, 0.25, false, x0, x1, false);
                     const Point a = corner->points.front();
                     p.push_back(std::move(corner));
                     p.push_back(side({1, 2}, a));
                     p.push_back(side({2, 1}, {3, 2}));
                     p.push_back(side({3, 2}, {1, 2}));
                     return p;
                 },
                 {{2, 1.6}},
                 {0.5, 3.5}});
    return s;
}

TEST(JoinNearEnds, EveryObstacleBoundaryCloses) {
    const ParamBox box{0, 4, 0, 4};
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        PieceList pieces = scene.make();
        addBoxPieces(false, pieces, box);
        const auto built = buildChecked(pieces);
        const Arrangement& a = *built.arrangement;
        const OpenEnds open = findOpenEnds(a, box);
        EXPECT_TRUE(open.clean()) << open.first;
        const std::vector<std::size_t> outer = facesContaining(a, scene.outside);
        ASSERT_EQ(outer.size(), 1u);
        std::vector<std::size_t> seen = outer;
        for (const Point p : scene.blocked) {
            const std::vector<std::size_t> at = facesContaining(a, p);
            ASSERT_EQ(at.size(), 1u) << p.x << ", " << p.y;
            EXPECT_FALSE(a.faces[at[0]].free) << p.x << ", " << p.y;
            EXPECT_EQ(std::count(seen.begin(), seen.end(), at[0]), 0)
                << p.x << ", " << p.y << " shares a face";
            seen.push_back(at[0]);
        }
    }
}

// What the pass does with pieces that already meet exactly, and with gaps that are not
// rounding: nothing.
TEST(JoinNearEnds, LeavesExactMeetingsAndRealGapsAlone) {
    PieceList pieces;
    pieces.push_back(side({1, 1}, {3, 1}));
    pieces.push_back(side({3, 1}, {2, 3}));
    pieces.push_back(side({2, 3}, {1, 1}));
    pieces.push_back(segmentPiece({0.5, 0.5}, {1, 0.5 + 1e-7}, true));
    pieces.push_back(segmentPiece({1 + 2e-8, 0.5 + 1e-7}, {1.5, 0.5}, true));
    pieces.push_back(segmentPiece({3.5, 3.5}, {3.5, 3.5}, true));
    const EndJoins joins = joinNearEnds(pieces);
    EXPECT_EQ(joins.loneEnds, 4);
    EXPECT_EQ(joins.connectors, 0);
    EXPECT_EQ(joins.cuts, 0);
    EXPECT_EQ(pieces.size(), 6u);
}

// Several lone ends near one piece cut it once at each point, in order, and every part
// keeps the piece's shape and free side.
TEST(JoinNearEnds, CutsAPieceAtEveryPointNearIt) {
    PieceList pieces;
    pieces.push_back(polylinePiece({{0, 0}, {1, 1}, {2, 0}, {3, 1}}, true));
    pieces.push_back(segmentPiece({0.5, 0.5}, {0.5, 2}, false));
    pieces.push_back(segmentPiece({1, 1}, {1, 2}, false));
    pieces.push_back(segmentPiece({1.5, 0.5 + 1e-15}, {1.5, 2}, false));
    pieces.push_back(segmentPiece({2.5, 0.5}, {2.5, 2}, false));
    const EndJoins joins = joinNearEnds(pieces);
    EXPECT_EQ(joins.cuts, 1);
    EXPECT_EQ(joins.connectors, 1);
    ASSERT_EQ(pieces.size(), 10u);
    const std::vector<std::vector<Point>> parts = {pieces[0]->points, pieces[5]->points,
                                                   pieces[6]->points, pieces[7]->points,
                                                   pieces[8]->points};
    const std::vector<std::vector<Point>> expected = {{{0, 0}, {0.5, 0.5}},
                                                      {{0.5, 0.5}, {1, 1}},
                                                      {{1, 1}, {1.5, 0.5}},
                                                      {{1.5, 0.5}, {2, 0}, {2.5, 0.5}},
                                                      {{2.5, 0.5}, {3, 1}}};
    for (std::size_t k = 0; k < parts.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(parts[k].size(), expected[k].size());
        for (std::size_t i = 0; i < parts[k].size(); ++i) {
            EXPECT_NEAR(parts[k][i].x, expected[k][i].x, 1e-15);
            EXPECT_NEAR(parts[k][i].y, expected[k][i].y, 1e-15);
        }
    }
    for (std::size_t k : {5u, 6u, 7u, 8u}) {
        EXPECT_TRUE(pieces[k]->freeOnLeft);
        EXPECT_FALSE(pieces[k]->isArc);
    }
    // The connector joins the short end to its foot on the polyline.
    const CurvePiece& connector = *pieces[9];
    EXPECT_EQ(connector.points.back(), (Point{1.5, 0.5 + 1e-15}));
    EXPECT_EQ(connector.points.front(), pieces[7]->points.front());
}

// Every loop pair of a mechanism: contact curves, pieces and the arrangement, which must
// close every obstacle boundary inside the box.
void expectClosedBoundaries(const std::string& path) {
    const testing::LoadedFile loaded = testing::loadFile(path);
    ASSERT_TRUE(loaded.status.ok) << loaded.status.message;
    for (const Pair& pair : loaded.session.mechanism.pairs) {
        const Part& p = pair.firstAligned ? *pair.firstAligned : *pair.first;
        const Part& q = pair.secondAligned ? *pair.secondAligned : *pair.second;
        for (const Body& g : p.bodies) {
            for (const Body& h : q.bodies) {
                for (std::size_t i = 0; i < g.loops.size(); ++i) {
                    for (std::size_t j = 0; j < h.loops.size(); ++j) {
                        if (i != 0 && j != 0) {
                            continue;
                        }
                        std::vector<ContactCurve> curves;
                        loopContactCurves(g.loops[i], h.loops[j], p.rotating, q.rotating,
                                          q.refPoint - p.refPoint, curves);
                        PieceList pieces;
                        makeCurvePieces(q.rotating, pair.box, pair.curveTolerance, pieces, curves);
                        const auto built = buildChecked(pieces);
                        const OpenEnds open = findOpenEnds(*built.arrangement, pair.box);
                        EXPECT_TRUE(open.clean())
                            << open.dangling.size() << " open ends, " << open.spurEdges
                            << " spur edges, " << open.bridgeEdges << " bridge edges; "
                            << open.first;
                    }
                }
            }
        }
    }
}

// Every bundled example, and a translating pair of convex arcs whose corner-against-arc
// curve shrinks to two ulps at the corner where the corner-against-segment line starts.
// The bundled gear pair's tooth curves meet one ulp apart.
class MechanismBoundaries : public ::testing::TestWithParam<std::string> {};

TEST_P(MechanismBoundaries, CloseInsideTheBox) {
    const std::string& name = GetParam();
    expectClosedBoundaries(name.find('/') == std::string::npos
                               ? testing::examplePath(name)
                               : std::string(KINEMAP_SOURCE_DIR) + "/" + name);
}

// The ratchet is left out: its wheel's and pawl's sharp inner corners end curves inside
// the blocked space, where the two curves of a corner cross and run on past each other.
// Those ends are open by nature and bound no face (its free space is held against
// placement with the other examples).
std::vector<std::string> boundaryCases() {
    std::vector<std::string> cases = testing::bundledExamples();
    std::erase(cases, "ratchet.toml");
    cases.push_back("tests/fixtures/arrangement/D-open-boundary-tx-ty-convex-arcs.mech");
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, MechanismBoundaries, ::testing::ValuesIn(boundaryCases()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return testing::exampleTestName(
                                 {param.param.substr(param.param.rfind('/') + 1), param.index});
                         });

// A lens between a cosine curve and a chord whose two ends lie on the curve itself but
// between the vertices of its polyline, which with a coarse tolerance misses them by
// about a hundredth: the chord's ends become vertices of the polyline, and the lens
// closes.
TEST(ThreadLoneEnds, CurveEndsOnAnotherCurvesInteriorCloseTheBoundary) {
    const ParamBox box{0, 4, 0, 4};
    ContactCurve floor;
    floor.shape.kind = CurveKind::Cosine;
    floor.shape.c[0] = 0;
    floor.shape.c[1] = 1;
    floor.shape.c[2] = 2;
    floor.shape.blockedLeft = true;
    bool valid = true;
    floor.start = {0, evaluateCurve(floor.shape, 0, valid)};
    floor.end = {4, evaluateCurve(floor.shape, 4, valid)};
    ContactCurve roof;
    roof.shape.kind = CurveKind::Line;
    roof.start = {2.9, evaluateCurve(floor.shape, 2.9, valid)};
    roof.end = {1.1, evaluateCurve(floor.shape, 1.1, valid)};
    roof.shape.c[0] = roof.start.y - roof.end.y;
    roof.shape.c[1] = roof.end.x - roof.start.x;
    roof.shape.c[2] = -roof.shape.c[0] * roof.end.x - roof.shape.c[1] * roof.end.y;
    roof.shape.blockedLeft = true;
    const std::vector<ContactCurve> curves = {floor, roof};

    PieceList pieces;
    makeCurvePieces(false, box, 0.05, pieces, curves);
    // The polyline passes through both of the chord's ends.
    for (const Point end : {roof.start, roof.end}) {
        EXPECT_EQ(std::count(pieces[0]->points.begin(), pieces[0]->points.end(), end), 1);
    }
    const auto built = buildChecked(pieces);
    const Arrangement& a = *built.arrangement;
    const OpenEnds open = findOpenEnds(a, box);
    EXPECT_TRUE(open.clean()) << open.first;
    const std::vector<std::size_t> lens = facesContaining(a, {2, 1.7});
    const std::vector<std::size_t> above = facesContaining(a, {2, 3.5});
    ASSERT_EQ(lens.size(), 1u);
    ASSERT_EQ(above.size(), 1u);
    EXPECT_NE(lens[0], above[0]);
    EXPECT_FALSE(a.faces[lens[0]].free);

    // Threading needs the curve itself near the end, not only its polyline: an end that
    // the curve misses by twice the reach stays lone, one it misses by half the reach is
    // threaded.
    const double reach = threadFraction * 0.05;
    const double y = evaluateCurve(floor.shape, 2.3, valid);
    for (const auto& [offset, threaded] : {std::pair{2 * reach, 0}, std::pair{0.5 * reach, 1}}) {
        PieceList near;
        makeCurvePieces(false, box, 0.05, near, {floor});
        near.resize(1);
        near.push_back(makeSegmentPiece({2.3, y + offset}, {2.3, 3}, true));
        EXPECT_EQ(threadLoneEnds(near, {0, -1}, curves, 0.05), threaded) << offset;
    }
}

}  // namespace
}  // namespace kinemap
