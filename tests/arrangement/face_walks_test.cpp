#include "arrangement/face_walks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"

namespace kinemap {
namespace {

using testing::arcPiece;
using testing::buildChecked;
using testing::segmentPiece;

TEST(SamplePiece, ArcChordsStayWithinTheTolerance) {
    for (const bool upper : {true, false}) {
        for (const double tolerance : {0.1, 0.01, 1e-4}) {
            SCOPED_TRACE(std::string(upper ? "upper" : "lower") + " " + std::to_string(tolerance));
            const auto arc = arcPiece({0.5, -1}, 2, upper, -1.5, 2.5, true);
            std::vector<Point> points;
            samplePiece(*arc, -1.2, 2.0, tolerance, points);
            ASSERT_GE(points.size(), 3u);
            EXPECT_EQ(points.front(), (Point{-1.2, pieceY(*arc, -1.2, true)}));
            EXPECT_EQ(points.back(), (Point{2.0, pieceY(*arc, 2.0, true)}));
            for (std::size_t i = 0; i < points.size(); ++i) {
                const Point v = points[i] - arc->center;
                EXPECT_NEAR(std::hypot(v.x, v.y), 2, 1e-12);
                EXPECT_EQ(v.y > 0, upper);
                if (i + 1 < points.size()) {
                    EXPECT_LT(points[i].x, points[i + 1].x);
                    const Point m = 0.5 * (points[i] + points[i + 1]) - arc->center;
                    EXPECT_LE(2 - std::hypot(m.x, m.y), tolerance * (1 + 1e-9));
                }
            }
        }
    }
}

// Radii far above the tolerance: the step keeps its digits (chords neither past the
// tolerance nor far below it), and where 1 − tolerance / r rounds to 1 the walk still
// advances instead of emitting the same point without end.
TEST(SamplePiece, HugeArcsAdvanceWithinTheTolerance) {
    struct Case {
        double radius;
        double halfWidth;  // sampled over [−halfWidth, halfWidth]
    };
    const double tolerance = 1e-3;
    for (const Case c :
         {Case{1e3, 800}, Case{1e6, 6e5}, Case{1e9, 5e8}, Case{1e12, 1e3}, Case{1e20, 1e3}}) {
        SCOPED_TRACE(c.radius);
        const auto arc = arcPiece({0, -c.radius}, c.radius, true, -c.radius, c.radius, true);
        std::vector<Point> points;
        samplePiece(*arc, -c.halfWidth, c.halfWidth, tolerance, points);
        // The expected count of chords: the angle over the step 2·√(2·tolerance / r).
        const double angle = 2 * std::asin(c.halfWidth / c.radius);
        const double chords = angle / (2 * std::sqrt(2 * tolerance / c.radius));
        ASSERT_LE(points.size(), static_cast<std::size_t>(chords) + 3);
        ASSERT_GE(points.size() + 1, static_cast<std::size_t>(chords));
        for (std::size_t i = 0; i + 2 < points.size(); ++i) {
            EXPECT_LT(points[i].x, points[i + 1].x);
            // The sagitta of each chord but the last, from the chord's half-length h:
            // r − √(r² − h²) = h² / (r + √(r² − h²)), which keeps its digits.
            const Point d = points[i + 1] - points[i];
            const double h2 = dot(d, d) / 4;
            const double sagitta = h2 / (c.radius + std::sqrt(c.radius * c.radius - h2));
            EXPECT_LE(sagitta, tolerance * (1 + 1e-6));
            EXPECT_GE(sagitta, tolerance * (1 - 1e-6));
        }
    }
}

// A tolerance whose ratio to the radius underflows to 0 makes a step of 0: the walk
// stops at the points it is allowed and says it is incomplete, and a face outline
// through such an arc reaches its limit instead of growing without end.
TEST(SamplePiece, ArcBeyondWhatItsRadiusResolvesStopsAtItsLimit) {
    // The top of a circle of radius 1e150 about (0, −1e150): over [−1, 1] it is y = 0.
    const Point centre{0, -1e150};
    const auto arc = arcPiece(centre, 1e150, true, -1, 1, false);
    std::vector<Point> points;
    EXPECT_FALSE(samplePiece(*arc, -1, 1, 1e-200, points, 1000));
    EXPECT_LE(points.size(), 1000u);
    points.clear();
    EXPECT_TRUE(samplePiece(*arc, -1, 1, 1e-3, points, 1000));
    EXPECT_EQ(points.size(), 2u);

    // A unit-high box with the arc as its top.
    PieceList pieces;
    pieces.push_back(arcPiece(centre, 1e150, true, -1, 1, false));
    pieces.push_back(segmentPiece({-1, -1}, {1, -1}));
    pieces.push_back(segmentPiece({-1, -1}, {-1, 0}, false));
    pieces.push_back(segmentPiece({1, -1}, {1, 0}));
    const auto built = buildChecked(pieces);
    ASSERT_EQ(built.arrangement->faces.size(), 2u);
    const Face& inside = built.arrangement->faces[1];
    Region region;
    WorkLimits limits;
    limits.outlinePoints = 5000;
    EXPECT_THROW(faceOutline(inside, region, 1e-200, 0, limits), WorkLimitExceeded);
    Region plain;
    faceOutline(inside, plain, 1e-3, 0, limits);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_NEAR(regionArea(plain), 2, 1e-12);
}

TEST(SamplePiece, ArcWithoutAUsableStepGivesItsEnds) {
    // A tolerance that is not positive, or not below the diameter, has no chord angle;
    // only the two ends are emitted (and the walk terminates).
    const auto arc = arcPiece({0, 0}, 1, true, -1, 1, true);
    for (const double tolerance : {0.0, -0.5, 2.0, 3.0}) {
        std::vector<Point> points;
        samplePiece(*arc, -0.5, 0.5, tolerance, points);
        ASSERT_EQ(points.size(), 2u) << tolerance;
        EXPECT_EQ(points[0].x, -0.5);
        EXPECT_EQ(points[1].x, 0.5);
    }
}

TEST(SamplePiece, PolylineVerticesStrictlyInside) {
    CurvePiece zigzag;
    zigzag.points = {{0, 0}, {1, 1}, {2, 0}, {3, 1}};
    struct Case {
        double x0;
        double x1;
        std::vector<Point> expected;
    };
    const Case cases[] = {
        {0.5, 2.5, {{0.5, 0.5}, {1, 1}, {2, 0}, {2.5, 0.5}}},
        {1, 2, {{1, 1}, {2, 0}}},
        {0, 3, {{0, 0}, {1, 1}, {2, 0}, {3, 1}}},
        {2.25, 2.75, {{2.25, 0.25}, {2.75, 0.75}}},
    };
    for (const Case& c : cases) {
        std::vector<Point> points;
        samplePiece(zigzag, c.x0, c.x1, 0.01, points);
        EXPECT_EQ(points, c.expected) << c.x0 << " " << c.x1;
    }
}

TEST(AppendEdgePoints, RunsInTheEdgesDirection) {
    CurvePiece zigzag;
    zigzag.points = {{0, 0}, {1, 1}, {2, 0}};
    CurvePiece vertical;
    vertical.points = {{1, 1}, {1, 0}};
    HalfEdge forward;
    HalfEdge backward;
    forward.piece = backward.piece = &zigzag;
    forward.origin = {0.5, 0.5};
    backward.origin = {1.5, 0.5};
    forward.twin = &backward;
    backward.twin = &forward;
    std::vector<Point> points{{9, 9}};
    appendEdgePoints(points, backward, 0.01);
    EXPECT_EQ(points, (std::vector<Point>{{9, 9}, {1.5, 0.5}, {1, 1}, {0.5, 0.5}}));

    HalfEdge down;
    HalfEdge up;
    down.piece = up.piece = &vertical;
    down.origin = {1, 1};
    up.origin = {1, 0};
    down.twin = &up;
    up.twin = &down;
    points.clear();
    appendEdgePoints(points, up, 0.01);
    EXPECT_EQ(points, (std::vector<Point>{{1, 0}, {1, 1}}));
}

TEST(FaceOutline, DropsPointsWithinTheMergeTolerance) {
    // A quadrilateral with one vertical edge 5e-15 long.
    const Point corners[] = {{0, 0}, {1, 0}, {1, 5e-15}, {0, 1}};
    PieceList pieces;
    for (int i = 0; i < 4; ++i) {
        pieces.push_back(segmentPiece(corners[i], corners[(i + 1) % 4]));
    }
    const auto built = buildChecked(pieces);
    ASSERT_EQ(built.arrangement->faces.size(), 2u);
    const Face& inside = built.arrangement->faces[1];
    Region vertices;
    faceVertexPolygons(inside, vertices);
    ASSERT_EQ(vertices.size(), 1u);
    EXPECT_EQ(vertices[0].size(), 4u);

    Region merged;
    faceOutline(inside, merged, 0.01, 1e-14);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].size(), 4u) << "three corners kept, plus the closing copy";
    for (std::size_t i = 0; i + 1 < merged[0].size(); ++i) {
        const Point d = merged[0][i + 1] - merged[0][i];
        EXPECT_TRUE(std::fabs(d.x) > 1e-14 || std::fabs(d.y) > 1e-14);
    }
    EXPECT_NEAR(regionArea(merged), 0.5, 1e-14);

    Region unmerged;
    faceOutline(inside, unmerged, 0.01, 0);
    ASSERT_EQ(unmerged.size(), 1u);
    EXPECT_EQ(unmerged[0].size(), 8u)
        << "both ends of every edge, the last overwritten by the first";
    EXPECT_EQ(unmerged[0].front(), unmerged[0].back());
}

}  // namespace
}  // namespace kinemap
