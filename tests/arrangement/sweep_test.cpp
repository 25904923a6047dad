/*
 * Checks how pairs of curve pieces cross and how a left-to-right sweep turns a list of pieces into
 * a map of half-edges, faces and components. The pair tests query two pieces directly, pinning
 * down their vertical order at the left of the common x-range and the abscissas where it swaps,
 * and repeat the fixed cases with the arguments exchanged. The sweep tests then feed whole lists:
 * one inspects the raw half-edges and neighbour links after sweepPieces, the others examine the
 * arrangement that buildChecked returns. The pair results carry over to the maps: a reported
 * crossing becomes a shared vertex, while a tangent line without one leaves its pieces
 * unconnected.
 */
#include "arrangement/sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fixtures.h"

namespace kinemap {
namespace {

using testing::arcPiece;
using testing::buildChecked;
using testing::ordered;
using testing::segmentPiece;

// The common x-range of two current segments.
struct Range {
    double xl;
    double xr;
};
// Reads only the segment each piece is currently on, from points[segment] to points[segment + 1].
// If the two do not overlap, xl comes out greater than xr.
Range commonRange(const CurvePiece& a, const CurvePiece& b) {
    return {std::max(a.points[a.segment].x, b.points[b.segment].x),
            std::min(a.points[a.segment + 1].x, b.points[b.segment + 1].x)};
}

// The answer must not depend on the order of the query.
void expectSymmetric(const CurvePiece& s, const CurvePiece& t) {
    const CrossingList st = crossingList(s, t);
    const CrossingList ts = crossingList(t, s);
    // The flag has to flip even for coincident pieces, where height decides nothing, so ties need
    // a rule that gives opposite answers from the two sides. Callers number the pieces 0 and 1
    // beforehand.
    EXPECT_EQ(st.firstBelow, !ts.firstBelow);
    ASSERT_EQ(st.count, ts.count);
    for (int i = 0; i < st.count; ++i) {
        // Equality is exact: both argument orders must round to the same double, not just to a
        // close one.
        EXPECT_EQ(st.x[i], ts.x[i]);
    }
}

TEST(CrossingList, SegmentPairs) {
    // T falls from 10 to -30 between these neighbours of 1. At x = 1, a third of the way along, it
    // is at about -3.3, already under S's end (1, 1). The common range is [before1, 1] with no
    // double strictly inside, so there is no abscissa to report and the count must be 0.
    const double before1 = std::nextafter(1.0, 0.0);
    const double after1 = std::nextafter(1.0, 2.0);
    struct Case {
        const char* name;
        Point s0, s1, t0, t1;
        bool firstBelow;
        int count;
        double x;  // the crossing, when count is 1
    };
    // Only meetings strictly inside the common range count. The segment from (1, 0) to (1.5, 1)
    // reaches y = 1 at x = 1.5, which is the right end of the common range [1, 1.5], so its count
    // is 0.
    const Case cases[] = {
        {"proper crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true, 1, 1},
        {"proper crossing, S starts above", {0, 2}, {2, 0}, {0, 0}, {2, 2}, false, 1, 1},
        {"disjoint in y", {0, 0}, {2, 1}, {0, 3}, {2, 4}, true, 0, 0},
        {"touching at an end point", {0, 0}, {1, 1}, {1, 1}, {2, 0}, true, 0, 0},
        {"end point on the other's interior", {1, 0}, {1.5, 1}, {0, 1}, {2, 1}, true, 0, 0},
        {"T starts on S from above", {0, 0}, {2, 2}, {1, 1}, {2, 3}, true, 0, 0},
        {"collinear overlap", {0, 0}, {2, 2}, {1, 1}, {3, 3}, true, 0, 0},
        {"parallel", {0, 0}, {2, 2}, {0, 1}, {2, 3}, true, 0, 0},
        // The steep T crosses S inside a common range of one unit in the last place.
        {"one-ulp common range", {0, 0}, {1, 1}, {before1, 10}, {after1, -30}, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = ordered(segmentPiece(c.s0, c.s1), 0);
        const auto t = ordered(segmentPiece(c.t0, c.t1), 1);
        const CrossingList list = crossingList(*s, *t);
        EXPECT_EQ(list.firstBelow, c.firstBelow);
        ASSERT_EQ(list.count, c.count);
        if (c.count == 1) {
            EXPECT_EQ(list.x[0], c.x);
        }
        expectSymmetric(*s, *t);
    }

    const auto s = ordered(segmentPiece({0, 0}, {2, 2}), 0);
    const auto t = ordered(segmentPiece({0, 2}, {2, 0}), 1);
    EXPECT_TRUE(isBelowAt(*s, *t, 0.5));
    EXPECT_FALSE(isBelowAt(*s, *t, 1.0)) << "a crossing at x counts as passed";
    EXPECT_TRUE(isBelowAt(*t, *s, 1.5));
    // The search starts strictly after the given x: from 0 it finds 1, from 1 it finds nothing.
    // Otherwise a caller stepping from one crossing to the next would get the same one again.
    EXPECT_TRUE(nextCrossing(*s, *t, 0).found);
    EXPECT_EQ(nextCrossing(*s, *t, 0).x, 1);
    EXPECT_FALSE(nextCrossing(*s, *t, 1).found);
}

TEST(CrossingList, CrossingsStayStrictlyInsideTheCommonRange) {
    // Crossings placed at or next to a segment end: rounding may put the computed
    // abscissa on or beyond the range, and it must be moved inside.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int crossings = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const Point s0{unit(rng), unit(rng)};
        const Point s1{s0.x + unit(rng), unit(rng)};
        // T passes through (about) S's end or start, at a random slope.
        const Point through = trial % 2 == 0 ? s1 : s0;
        const double slope = (unit(rng) - 0.5) * 1e3;
        // Every third trial shrinks T's reach to at most 1e-12, so that rounding in the end points
        // is large compared with the common range.
        const double w = unit(rng) * (trial % 3 == 0 ? 1e-12 : 1.0);
        const Point t0{through.x - w, through.y - slope * w};
        // The two draws differ, so t1 leaves the line through t0 and T misses the chosen point
        // slightly. With that point at the origin, w = 1, slope 100 and draws 0.5 and 0.2, T runs
        // from (-1, -100) to (0.5, 20) and passes x = 0 at y = -20.
        const Point t1{through.x + w * unit(rng), through.y + slope * w * unit(rng)};
        // A tiny w can vanish when added to through.x, leaving both ends at one abscissa and no
        // x-range to test.
        if (!(t0.x < t1.x)) {
            continue;
        }
        const auto s = ordered(segmentPiece(s0, s1), 0);
        const auto t = ordered(segmentPiece(t0, t1), 1);
        const CrossingList list = crossingList(*s, *t);
        const Range r = commonRange(*s, *t);
        for (int i = 0; i < list.count; ++i) {
            ++crossings;
            ASSERT_LT(r.xl, list.x[i]) << trial;
            ASSERT_LT(list.x[i], r.xr) << trial;
        }
    }
    // Without this the test would also pass if every list came back empty, since the range checks
    // would never run.
    EXPECT_GT(crossings, 0);
}

TEST(CrossingList, PairsWithArcs) {
    // The unique_ptr members make a case move-only, so the vector is filled by push_back; an
    // initializer list would have to copy.
    struct Case {
        const char* name;
        std::unique_ptr<CurvePiece> s;
        std::unique_ptr<CurvePiece> t;
        bool firstBelow;
        std::vector<double> x;
    };
    // The unit circle meets y = 0.5 and y = -0.5 where x² = 1 - 0.25.
    const double h = std::sqrt(0.75);
    std::vector<Case> cases;
    cases.push_back({"segment across an upper arc twice",
                     arcPiece({0, 0}, 1, true, -1, 1, true),
                     segmentPiece({-2, 0.5}, {2, 0.5}),
                     true,
                     {-h, h}});
    cases.push_back({"segment across a lower arc twice",
                     segmentPiece({-2, -0.5}, {2, -0.5}),
                     arcPiece({0, 0}, 1, false, -1, 1, true),
                     true,
                     {-h, h}});
    // The common range is [0, 1], which drops the root at -h. At x = 0 the arc is at height 1,
    // above the segment, hence false.
    cases.push_back({"only one crossing inside the arc's range",
                     arcPiece({0, 0}, 1, true, 0, 1, true),
                     segmentPiece({-2, 0.5}, {2, 0.5}),
                     false,
                     {h}});
    // The tangent line yields no crossing, while the tangent circles below yield two equal ones.
    // Both keep the order unchanged past the touching point, because the number of swaps is even.
    cases.push_back({"tangent line from above",
                     arcPiece({0, 0}, 1, true, -1, 1, true),
                     segmentPiece({-2, 1}, {2, 1}),
                     true,
                     {}});
    cases.push_back({"line through the other half only",
                     arcPiece({0, 0}, 1, true, -1, 1, true),
                     segmentPiece({-2, -0.5}, {2, -0.5}),
                     false,
                     {}});
    // Internally tangent circles touching at (0, 2) on both upper halves: two equal
    // crossings.
    cases.push_back({"tangent circles",
                     arcPiece({0, 0}, 2, true, -2, 2, true),
                     arcPiece({0, 1}, 1, true, -1, 1, true),
                     false,
                     {0, 0}});
    // By symmetry the circles meet at y = 0.75, halfway between their centres, so x² = 1 - 0.75².
    cases.push_back({"two circles crossing twice",
                     arcPiece({0, 0}, 1, true, -1, 1, true),
                     arcPiece({0, 1.5}, 1, false, -1, 1, true),
                     true,
                     {-std::sqrt(1 - 0.75 * 0.75), std::sqrt(1 - 0.75 * 0.75)}});
    // Heights agree over the whole common range [-0.5, 0.5], so only the tie rule decides. It
    // gives false here but true for the collinear segments above, although S has order 0 in both.
    cases.push_back({"coincident circles",
                     arcPiece({0, 0}, 1, true, -1, 0.5, true),
                     arcPiece({0, 0}, 1, true, -0.5, 1, true),
                     false,
                     {}});
    // The circles' x-ranges do not overlap: no abscissa to sample the order at.
    cases.push_back({"no sample point",
                     arcPiece({0, 0}, 1, true, -1, 1, true),
                     arcPiece({5, 0.5}, 1, true, 4, 6, true),
                     true,
                     {}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.s->order = 0;
        c.t->order = 1;
        const CrossingList list = crossingList(*c.s, *c.t);
        EXPECT_EQ(list.firstBelow, c.firstBelow);
        ASSERT_EQ(list.count, static_cast<int>(c.x.size()));
        for (int i = 0; i < list.count; ++i) {
            EXPECT_NEAR(list.x[i], c.x[i], 1e-12);
        }
        expectSymmetric(*c.s, *c.t);
    }
}

TEST(Sweep, NeighbourRecordsAndVerticalPieces) {
    Arrangement arrangement;
    PieceList pieces;
    pieces.push_back(segmentPiece({0, 0}, {2, 0}));
    pieces.push_back(segmentPiece({1, 1}, {3, 1}));
    pieces.push_back(segmentPiece({5, -1}, {5, 1}));
    pieces.push_back(segmentPiece({6, 6}, {6, 6}));  // a point: no events, no edges
    sweepPieces(arrangement, pieces);
    // Two half-edges for each of the three pieces that have length.
    ASSERT_EQ(arrangement.edges.size(), 6u);
    double lastX = -1e300;
    for (const HalfEdge& h : arrangement.edges) {
        // The origins are 0, 1, 2, 3, 5, 5: a twin starts at the other end of its piece, so the
        // two halves of an edge need not be adjacent.
        EXPECT_LE(lastX, h.origin.x) << "edges come in nondecreasing origin x";
        lastX = h.origin.x;
        ASSERT_NE(h.twin, nullptr);
        EXPECT_EQ(h.twin->twin, &h);
        EXPECT_EQ(h.freeOnLeft, !h.twin->freeOnLeft);
    }
    const HalfEdge* lower = pieces[0]->openEdge;
    const HalfEdge* upper = pieces[1]->openEdge;
    auto linked = [&](EdgeLinkList list) {
        std::vector<const HalfEdge*> out;
        // Links are chained by index into arrangement.links, and a negative index ends the chain.
        for (std::int32_t k = list.head; k >= 0; k = arrangement.links[k].next) {
            out.push_back(&linkedEdge(arrangement, arrangement.links[k]));
        }
        return out;
    };
    // Met when the upper one starts and again when the lower one ends: recorded once.
    EXPECT_TRUE(lower->hasAbove);
    EXPECT_FALSE(upper->hasAbove);
    EXPECT_EQ(linked(belowList(arrangement, *upper)), (std::vector<const HalfEdge*>{lower}));
    EXPECT_TRUE(linked(belowList(arrangement, *lower)).empty());
    const HalfEdge* vertical = pieces[2]->openEdge;
    EXPECT_EQ(vertical->origin, (Point{5, -1}));
    EXPECT_EQ(vertical->twin->origin, (Point{5, 1}));
    EXPECT_TRUE(belowList(arrangement, *vertical).empty() && !vertical->hasAbove);
    EXPECT_EQ(pieces[3]->openEdge, nullptr);
}

// Counts of a finished arrangement.
struct Counts {
    int vertices;
    std::size_t edges;
    std::size_t faces;
    int components;
};

// The face count includes the unbounded face, so expected values must satisfy vertices - edges +
// faces = 1 + components, as in 5 - 4 + 1 = 1 + 1.
void expectCounts(const Arrangement& a, Counts c) {
    EXPECT_EQ(a.vertexCount, c.vertices);
    // Each edge appears in sorted as two half-edges. The edges container would not do here, as it
    // may also hold zero-length ones.
    EXPECT_EQ(a.sorted.size() / 2, c.edges);
    EXPECT_EQ(a.faces.size(), c.faces);
    EXPECT_EQ(a.componentCount, c.components);
}

bool hasVertex(const Arrangement& a, Point p) {
    for (const HalfEdge* h : a.sorted) {
        if (h->origin == p) {
            return true;
        }
    }
    return false;
}

TEST(Sweep, SmallMaps) {
    {
        SCOPED_TRACE("two crossing segments");
        PieceList pieces;
        pieces.push_back(segmentPiece({0, 0}, {2, 2}));
        pieces.push_back(segmentPiece({0, 2}, {2, 0}));
        const auto built = buildChecked(pieces);
        expectCounts(*built.arrangement, {5, 4, 1, 1});
        EXPECT_TRUE(hasVertex(*built.arrangement, {1, 1}));
    }
    {
        SCOPED_TRACE("a segment crossing an arc twice");
        PieceList pieces;
        pieces.push_back(arcPiece({0, 0}, 1, true, -1, 1, true));
        pieces.push_back(segmentPiece({-2, 0.5}, {2, 0.5}));
        const auto built = buildChecked(pieces);
        // Four end points and two crossings make 6 vertices. Each piece is cut into three edges,
        // and the cap between arc and segment is the second face.
        expectCounts(*built.arrangement, {6, 6, 2, 1});
    }
    {
        SCOPED_TRACE("tangent circles");
        PieceList pieces;
        pieces.push_back(arcPiece({0, 0}, 2, true, -2, 2, true));
        pieces.push_back(arcPiece({0, 1}, 1, true, -1, 1, true));
        const auto built = buildChecked(pieces);
        // The two exchanges at the touching point leave zero-length edges, which are
        // not in sorted.
        expectCounts(*built.arrangement, {5, 4, 1, 1});
        EXPECT_GT(built.arrangement->edges.size(), built.arrangement->sorted.size());
        EXPECT_TRUE(hasVertex(*built.arrangement, {0, 2}));
    }
    {
        SCOPED_TRACE("a vertical piece crossed by three segments");
        PieceList pieces;
        pieces.push_back(segmentPiece({0, -1}, {0, 1}));
        for (const double y : {-0.5, 0.0, 0.5}) {
            pieces.push_back(segmentPiece({-1, y}, {1, y}));
        }
        const auto built = buildChecked(pieces);
        // Eight end points plus three crossings; the vertical piece splits into 4 edges and each
        // horizontal one into 2.
        expectCounts(*built.arrangement, {11, 10, 1, 1});
        EXPECT_TRUE(hasVertex(*built.arrangement, {0, 0.5}));
    }
    {
        SCOPED_TRACE("an arc touching a segment at its top");
        PieceList pieces;
        pieces.push_back(arcPiece({0, 0}, 1, true, -1, 1, true));
        pieces.push_back(segmentPiece({-2, 1}, {2, 1}));
        const auto built = buildChecked(pieces);
        // No crossing is reported for a tangent line, so the pieces share no vertex and stay
        // separate components.
        EXPECT_EQ(built.arrangement->componentCount, 2);
    }
}

TEST(Sweep, ManySegmentsThroughOnePoint) {
    // Lines through (0.1, 0.2) in a box; their computed crossings differ in the last bits,
    // and the map must stay planar and cover the box.
    const Point c{0.1, 0.2};
    PieceList pieces;
    const int n = 12;
    for (int k = 0; k < n; ++k) {
        // Angles run from -1.5 to 1.25, inside (-π/2, π/2), so each cosine is positive and each
        // segment goes from left to right. The vertical line is added separately.
        const double angle = 3.0 * k / n - 1.5;
        const Point d{std::cos(angle), std::sin(angle)};
        pieces.push_back(segmentPiece(c - 0.75 * d, c + 0.75 * d, k % 2 == 0));
    }
    pieces.push_back(segmentPiece(c - Point{0, 0.75}, c + Point{0, 0.75}));
    // The star reaches at most x = 0.85 and y = 0.95, so it never touches the box.
    addBoxPieces(false, pieces, {-1, 1, -1, 1});
    const auto built = buildChecked(pieces);
    const Arrangement& a = *built.arrangement;
    EXPECT_NEAR(testing::boundedFaceArea(a, 1e-3, {-1, 1, -1, 1}), 4.0, 1e-12);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> coord(-1.0, 1.0);
    for (int i = 0; i < 500; ++i) {
        const Point p{coord(rng), coord(rng)};
        // Zero faces would mean a gap in the map, two an overlap.
        EXPECT_EQ(testing::facesContaining(a, p).size(), 1u) << p.x << " " << p.y;
    }
}

}  // namespace
}  // namespace kinemap
