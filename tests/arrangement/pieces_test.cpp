#include "arrangement/pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "fixtures.h"
#include "geometry/predicates.h"

namespace kinemap {
namespace {

using testing::arcPiece;

CurvePiece polyline(std::vector<Point> points, std::int32_t segment) {
    CurvePiece piece;
    piece.points = std::move(points);
    piece.segment = segment;
    return piece;
}

TEST(PieceY, OrdinatesAndSlopes) {
    const CurvePiece line = polyline({{0, 0}, {2, 4}}, 0);
    const CurvePiece zigzag = polyline({{0, 0}, {1, 2}, {2, 0}, {3, 3}}, 0);
    const auto upper = arcPiece({1, 1}, 2, true, -1, 3, true);
    const auto lower = arcPiece({1, 1}, 2, false, -1, 3, true);
    struct Case {
        const char* name;
        const CurvePiece* piece;
        double x;
        bool current;
        double y;
    };
    const Case cases[] = {
        {"segment inside", &line, 1, true, 2},
        {"segment extrapolates", &line, 3, false, 6},
        // Lookup: the first segment whose end lies right of x.
        {"polyline first segment", &zigzag, 0.5, false, 1},
        {"polyline inner vertex takes the next segment", &zigzag, 1, false, 2},
        {"polyline third segment", &zigzag, 2.5, false, 1.5},
        {"polyline beyond the end extrapolates the last", &zigzag, 4, false, 6},
        {"polyline current segment extrapolates", &zigzag, 2.5, true, 5},
        {"upper arc top", upper.get(), 1, false, 3},
        {"lower arc bottom", lower.get(), 1, false, -1},
        {"arc outside its circle gives the centre", upper.get(), 5, false, 1},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(pieceY(*c.piece, c.x, c.current), c.y) << c.name;
    }

    CurvePiece third = zigzag;
    third.segment = 2;
    EXPECT_DOUBLE_EQ(pieceSlope(zigzag, 2.5), 2) << "current segment, whatever x is";
    EXPECT_DOUBLE_EQ(pieceSlope(third, 0.5), 3);
    EXPECT_DOUBLE_EQ(pieceSlope(*upper, 1), 0);
    // On y = 1 + √(4 − (x − 1)²) at x = 1 + √2 the slope is −1; the lower half mirrors.
    EXPECT_NEAR(pieceSlope(*upper, 1 + std::sqrt(2.0)), -1, 1e-12);
    EXPECT_NEAR(pieceSlope(*lower, 1 + std::sqrt(2.0)), 1, 1e-12);
    EXPECT_EQ(pieceSlope(*upper, -1), 1e20) << "leftmost point of a full-height arc";
    EXPECT_EQ(pieceSlope(*upper, 3), 1e20) << "rightmost point";
    EXPECT_EQ(pieceSlope(*lower, 4), 1e20) << "outside the circle";
}

TEST(MakeSegmentPiece, OrientationRule) {
    struct Case {
        Point start;
        Point end;
        bool side;
        Point first;
        bool freeOnLeft;
    };
    const Case cases[] = {
        {{0, 0}, {1, 0}, true, {0, 0}, true},
        {{1, 0}, {0, 0}, true, {0, 0}, false},
        {{0, 0}, {0, 1}, false, {0, 0}, false},
        {{0, 1}, {0, 0}, false, {0, 0}, true},
        // Equal ends count as reversed.
        {{2, 2}, {2, 2}, true, {2, 2}, false},
    };
    for (const Case& c : cases) {
        const auto piece = makeSegmentPiece(c.start, c.end, c.side);
        ASSERT_EQ(piece->points.size(), 2u);
        EXPECT_EQ(piece->points[0], c.first);
        EXPECT_EQ(piece->freeOnLeft, c.freeOnLeft);
        EXPECT_FALSE(piece->isArc);
        EXPECT_EQ(piece->segment, 0);
        EXPECT_EQ(piece->openEdge, nullptr);
        EXPECT_EQ(piece->statusSlot, -1);
    }
}

ContactCurve curveOf(CurveKind kind, Point start, Point end, bool blockedLeft,
                     std::initializer_list<double> c) {
    ContactCurve curve;
    curve.start = start;
    curve.end = end;
    curve.shape.kind = kind;
    curve.shape.blockedLeft = blockedLeft;
    int i = 0;
    for (const double v : c) {
        curve.shape.c[i++] = v;
    }
    return curve;
}

// A contact curve that starts at a pole (a rotating face turning parallel to the
// motion) runs off to 1e12 and beyond. Inside the box the polyline follows it within the
// tolerance; far outside it does not chase it point by point, which would take tens of
// millions of points.
TEST(MakeCurvePieces, PolesFarOutsideTheBoxAreNotFollowed) {
    ContactCurve curve;
    curve.shape.kind = CurveKind::Quotient;
    curve.shape.c[0] = 1.0;  // y = cos x / sin x: a pole at x = 0
    const double x0 = 1e-12;
    bool valid = true;
    curve.start = {x0, evaluateCurve(curve.shape, x0, valid)};
    curve.end = {1.0, evaluateCurve(curve.shape, 1.0, valid)};
    const ParamBox box{-pi, pi, -5, 5};
    const double tolerance = 1e-3;
    PieceList pieces;
    makeCurvePieces(false, box, tolerance, pieces, {curve});
    ASSERT_FALSE(pieces.empty());
    const CurvePiece& polyline = *pieces.front();
    EXPECT_LT(polyline.points.size(), 5000u);
    // Where the curve is inside the box the polyline stays within the tolerance of it.
    for (double x = 0.2; x < 1.0; x += 0.01) {
        const double y = std::cos(x) / std::sin(x);
        EXPECT_NEAR(pieceY(polyline, x, false), y, tolerance) << "x " << x;
    }
}

TEST(PieceFromCurve, StraightAndCircleCurves) {
    PieceList pieces;
    // A Line curve is its end points, whatever its coefficients.
    pieceFromCurve(curveOf(CurveKind::Line, {1, 1}, {0, 2}, true, {}), false, 0.01, pieces);
    // Equal end abscissae make a segment even for a curved kind.
    pieceFromCurve(curveOf(CurveKind::Cosine, {0.5, 1}, {0.5, -1}, false, {0, 1, 0}), false, 0.01,
                   pieces);
    // The upper half of the circle with centre (c4, c1) = (0, 1) and radius c3 = 2.
    pieceFromCurve(curveOf(CurveKind::Circle, {-2, 1}, {2, 1}, true, {1, 1, 2, 0}), false, 0.01,
                   pieces);
    // Lower half, travelled right to left: stored reversed.
    pieceFromCurve(curveOf(CurveKind::Circle, {2, 1}, {-2, 1}, true, {1, -1, 2, 0}), false, 0.01,
                   pieces);
    ASSERT_EQ(pieces.size(), 4u);

    EXPECT_FALSE(pieces[0]->isArc);
    EXPECT_EQ(pieces[0]->points, (std::vector<Point>{{0, 2}, {1, 1}}));
    EXPECT_TRUE(pieces[0]->freeOnLeft) << "reversed: the free side flips from !blockedLeft";

    EXPECT_FALSE(pieces[1]->isArc);
    EXPECT_EQ(pieces[1]->points, (std::vector<Point>{{0.5, -1}, {0.5, 1}}));
    EXPECT_FALSE(pieces[1]->freeOnLeft);

    EXPECT_TRUE(pieces[2]->isArc);
    EXPECT_TRUE(pieces[2]->upper);
    EXPECT_EQ(pieces[2]->center, (Point{0, 1}));
    EXPECT_EQ(pieces[2]->radius, 2);
    EXPECT_FALSE(pieces[2]->freeOnLeft);

    EXPECT_TRUE(pieces[3]->isArc);
    EXPECT_FALSE(pieces[3]->upper);
    EXPECT_EQ(pieces[3]->points, (std::vector<Point>{{-2, 1}, {2, 1}}));
    EXPECT_TRUE(pieces[3]->freeOnLeft);
}

// Every accepted polyline interval passed both tests of the refinement: the midpoint and
// the quarter point next to its start lie within the tolerance of the chord, or the
// interval cannot be halved.
void expectRefined(const CurvePiece& piece, const CurveFunction& shape, double tolerance) {
    for (std::size_t i = 0; i + 1 < piece.points.size(); ++i) {
        const Point b = piece.points[i];
        const Point e = piece.points[i + 1];
        ASSERT_LT(b.x, e.x) << "polyline abscissae increase";
        const double m = (b.x + e.x) * 0.5;
        if (m == b.x || m == e.x) {
            continue;
        }
        bool valid = true;
        EXPECT_LT(std::fabs(evaluateCurve(shape, m, valid) - (b.y + e.y) * 0.5), tolerance);
        const double v = (b.x + m) * 0.5;
        EXPECT_LT(std::fabs(evaluateCurve(shape, v, valid) - (b.y + (b.y + e.y) * 0.5) * 0.5),
                  tolerance);
    }
}

// A pole inside the box: y = (2·cos x + 1) / sin x − 0.5 runs to −1e8 at x = −1e-8 (a
// rotating cam face 1e8 long, tolerance 0.12). Within 1e-7 of the pole the ordinate moves
// by more than the tolerance between neighbouring doubles of x + π, so halving until the
// ordinate error is met went on down to single doubles: 126 million points for this
// curve; now it takes about 1500. The steep stretch is followed within the tolerance as
// a distance in the plane.
TEST(PieceFromCurve, PoleInsideTheBoxTakesFewPoints) {
    const CurveFunction shape{CurveKind::Quotient, {2, pi, 1, -0.5}, false};
    bool valid = true;
    const double x0 = -1.5707963267948966;
    const double x1 = -1e-8;
    const ContactCurve curve =
        curveOf(CurveKind::Quotient, {x0, evaluateCurve(shape, x0, valid)},
                {x1, evaluateCurve(shape, x1, valid)}, false, {2, pi, 1, -0.5});
    const double tolerance = 0.12;
    WorkLimits limits;
    limits.polylinePoints = 100000;
    PieceList pieces;
    pieceFromCurve(curve, false, tolerance, pieces, limits);
    ASSERT_EQ(pieces.size(), 1u);
    const std::vector<Point>& points = pieces[0]->points;
    EXPECT_LT(points.size(), 5000u);
    // Every sampled curve point lies within the tolerance of its chord (a distance in the
    // plane, measured to the chord's segment).
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Point a = points[i];
        const Point b = points[i + 1];
        const Point d = b - a;
        for (int k = 1; k < 8; ++k) {
            const double x = a.x + (b.x - a.x) * k / 8;
            const Point c{x, evaluateCurve(shape, x, valid)};
            const double t = std::clamp(dot(c - a, d) / dot(d, d), 0.0, 1.0);
            const Point foot = a + t * d;
            EXPECT_LT(std::hypot(c.x - foot.x, c.y - foot.y), tolerance)
                << "chord " << i << " at x " << x;
        }
    }
}

TEST(PieceFromCurve, AdaptivePolylineFollowsTheCurve) {
    // y = 2·cos(x) + 0.5 over [−π, π].
    bool valid = true;
    const CurveFunction probe{CurveKind::Cosine, {0, 2, 0.5}, false};
    const Point start{-pi, evaluateCurve(probe, -pi, valid)};
    const Point end{pi, evaluateCurve(probe, pi, valid)};
    const ContactCurve curve = curveOf(CurveKind::Cosine, start, end, false, {0, 2, 0.5});
    for (const double tolerance : {0.1, 0.01, 1e-4}) {
        PieceList pieces;
        pieceFromCurve(curve, true, tolerance, pieces);
        ASSERT_EQ(pieces.size(), 1u);
        const CurvePiece& piece = *pieces[0];
        EXPECT_TRUE(piece.freeOnLeft);
        EXPECT_EQ(piece.points.front(), start);
        EXPECT_EQ(piece.points.back(), end);
        expectRefined(piece, curve.shape, tolerance);
        // Inner vertices are curve values.
        for (const Point p : piece.points) {
            EXPECT_NEAR(p.y, 2 * std::cos(p.x) + 0.5, 1e-12);
        }
    }

    // A flat curve is accepted at once: its two end points.
    PieceList flat;
    pieceFromCurve(curveOf(CurveKind::Cosine, {-1, 0.5}, {1, 0.5}, true, {0, 0, 0.5}), false, 0.01,
                   flat);
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat[0]->points, (std::vector<Point>{{-1, 0.5}, {1, 0.5}}));
    EXPECT_FALSE(flat[0]->freeOnLeft);
}

// Two curves that cross at a shallow angle just before one of them ends, closer to each
// other there than the tolerance: chords off by up to the tolerance would leave the end on
// the wrong side of the other polyline and the crossing would be lost. At both ends of
// the short curve its polyline and the other one must be ordered as the curves are.
TEST(MakeCurvePieces, PolylinesKeepAShallowCrossingNextToAnEnd) {
    bool valid = true;
    // y = 2·cos(x) + 0.5, and the same turned by 0.004: they cross at x = −0.002.
    const CurveFunction longShape{CurveKind::Cosine, {0, 2, 0.5}, false};
    const CurveFunction shortShape{CurveKind::Cosine, {0.004, 2, 0.5}, true};
    const ContactCurve longCurve =
        curveOf(CurveKind::Cosine, {-pi, evaluateCurve(longShape, -pi, valid)},
                {pi, evaluateCurve(longShape, pi, valid)}, false, {0, 2, 0.5});
    const double x0 = -1.0;
    const double x1 = 0.05;
    const ContactCurve shortCurve =
        curveOf(CurveKind::Cosine, {x0, evaluateCurve(shortShape, x0, valid)},
                {x1, evaluateCurve(shortShape, x1, valid)}, true, {0.004, 2, 0.5});
    const ParamBox box{-pi, pi, -2, 3};
    const double tolerance = 0.05;
    PieceList pieces;
    makeCurvePieces(true, box, tolerance, pieces, {longCurve, shortCurve});
    ASSERT_GE(pieces.size(), 2u);
    const CurvePiece& longPiece = *pieces[0];
    const CurvePiece& shortPiece = *pieces[1];
    ASSERT_EQ(longPiece.points.front().x, -pi);
    ASSERT_EQ(shortPiece.points.front().x, x0);
    for (const double x : {x0, x1}) {
        const double curveGap =
            evaluateCurve(shortShape, x, valid) - evaluateCurve(longShape, x, valid);
        const double pieceGap = pieceY(shortPiece, x, false) - pieceY(longPiece, x, false);
        EXPECT_EQ(curveGap > 0, pieceGap > 0)
            << "x " << x << ": curves " << curveGap << ", polylines " << pieceGap;
    }
}

// The curve cos(y − x) = 0 with its first root y = wrapAngle(x − π/2): rises to π at
// x = −π/2, where it re-enters at −π.
ContactCurve seamCurve() {
    ContactCurve curve = curveOf(CurveKind::AngleArcSegment, {}, {}, false, {1});
    bool valid = true;
    curve.start = {-pi, evaluateCurve(curve.shape, -pi, valid)};
    curve.end = {pi, evaluateCurve(curve.shape, pi, valid)};
    return curve;
}

TEST(PieceFromCurve, SeamCuts) {
    const ContactCurve curve = seamCurve();
    ASSERT_NEAR(curve.start.y, pi / 2, 1e-12);
    const double tolerance = 1e-3;
    PieceList pieces;
    pieceFromCurve(curve, true, tolerance, pieces);
    ASSERT_EQ(pieces.size(), 2u);
    const Point top = pieces[0]->points.back();
    const Point bottom = pieces[1]->points.front();
    EXPECT_EQ(top.y, pi) << "exactly π, to meet the box side";
    EXPECT_EQ(bottom.y, -pi);
    EXPECT_EQ(top.x, bottom.x);
    EXPECT_NEAR(top.x, -pi / 2, tolerance);
    EXPECT_EQ(pieces[0]->points.front(), curve.start);
    EXPECT_EQ(pieces[1]->points.back(), curve.end);
    for (const auto& piece : pieces) {
        EXPECT_TRUE(piece->freeOnLeft);
        for (std::size_t i = 0; i + 1 < piece->points.size(); ++i) {
            EXPECT_LT(piece->points[i].x, piece->points[i + 1].x);
        }
    }

    // Without periodicity the jump is kept in one piece, refined until it is a steep
    // chord narrower than a millionth of the tolerance (halving on down to one unit in
    // the last place would only measure rounding).
    PieceList plain;
    pieceFromCurve(curve, false, tolerance, plain);
    ASSERT_EQ(plain.size(), 1u);
    const std::vector<Point>& p = plain[0]->points;
    bool jumpFound = false;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        if (std::fabs(p[i + 1].y - p[i].y) > 6) {
            EXPECT_LE(p[i + 1].x - p[i].x, tolerance / (1 << 20));
            jumpFound = true;
        }
    }
    EXPECT_TRUE(jumpFound);
}

TEST(AddBoxPieces, SidesAndSeamSplits) {
    const ParamBox box{-pi, pi, -pi, pi};
    PieceList fixed;
    addBoxPieces(false, fixed, box);
    ASSERT_EQ(fixed.size(), 4u);
    // Right, left, bottom, top; the interior on the free side of each.
    const std::vector<std::vector<Point>> expected = {{{pi, -pi}, {pi, pi}},
                                                      {{-pi, -pi}, {-pi, pi}},
                                                      {{-pi, -pi}, {pi, -pi}},
                                                      {{-pi, pi}, {pi, pi}}};
    const bool freeOnLeft[] = {true, false, true, false};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fixed[i]->points, expected[i]);
        EXPECT_EQ(fixed[i]->freeOnLeft, freeOnLeft[i]);
    }

    // Periodic: bottom and top are cut where the seam pieces end on them.
    PieceList periodic;
    pieceFromCurve(seamCurve(), true, 1e-3, periodic);
    const double cut = periodic[0]->points.back().x;
    addBoxPieces(true, periodic, box);
    ASSERT_EQ(periodic.size(), 2u + 2u + 2u + 2u);
    EXPECT_EQ(periodic[4]->points, (std::vector<Point>{{-pi, -pi}, {cut, -pi}}));
    EXPECT_EQ(periodic[5]->points, (std::vector<Point>{{cut, -pi}, {pi, -pi}}));
    EXPECT_EQ(periodic[6]->points, (std::vector<Point>{{-pi, pi}, {cut, pi}}));
    EXPECT_EQ(periodic[7]->points, (std::vector<Point>{{cut, pi}, {pi, pi}}));
    EXPECT_TRUE(periodic[4]->freeOnLeft);
    EXPECT_FALSE(periodic[7]->freeOnLeft);

    // Periodic with nothing on the bottom: one side from xmin to xmax.
    PieceList empty;
    addBoxPieces(true, empty, box);
    ASSERT_EQ(empty.size(), 4u);
    EXPECT_EQ(empty[2]->points, expected[2]);
    EXPECT_EQ(empty[3]->points, expected[3]);
}

TEST(NormalizeSteepPieces, PiecesAFewUlpsWide) {
    const double x = 0.75;
    const double next = std::nextafter(x, 1.0);
    // 24 units in the last place: a vertical contact whose ends came out apart.
    const double apart = x + 24 * (next - x);
    PieceList pieces;
    pieces.push_back(makeSegmentPiece({x, 0}, {next, 1}, true));      // steep: split
    pieces.push_back(makeSegmentPiece({x, 0}, {next, 1e-15}, true));  // |Δy| ≤ 1e-14
    pieces.push_back(makeSegmentPiece({x, 0}, {x + 2e-9, 1}, true));  // too wide
    auto three = std::make_unique<CurvePiece>();
    three->points = {{x, 0}, {next, 1}, {1, 1}};
    pieces.push_back(std::move(three));
    pieces.push_back(makeSegmentPiece({x, 1}, {next, 0}, false));   // steep downward
    pieces.push_back(makeSegmentPiece({x, 2}, {apart, -1}, true));  // split
    normalizeSteepPieces(pieces);
    ASSERT_EQ(pieces.size(), 9u);
    EXPECT_EQ(pieces[0]->points, (std::vector<Point>{{x, 0}, {x, 1}}));
    EXPECT_EQ(pieces[1]->points, (std::vector<Point>{{x, 0}, {next, 1e-15}}));
    EXPECT_EQ(pieces[2]->points[1].x, x + 2e-9);
    EXPECT_EQ(pieces[3]->points.size(), 3u);
    EXPECT_EQ(pieces[4]->points, (std::vector<Point>{{x, 1}, {x, 0}})) << "keeps its order";
    EXPECT_EQ(pieces[5]->points, (std::vector<Point>{{x, 2}, {x, -1}}));
    EXPECT_EQ(pieces[6]->points, (std::vector<Point>{{x, 1}, {next, 1}}));
    EXPECT_TRUE(pieces[6]->freeOnLeft);
    EXPECT_EQ(pieces[7]->points, (std::vector<Point>{{x, 0}, {next, 0}}));
    EXPECT_FALSE(pieces[7]->freeOnLeft);
    EXPECT_EQ(pieces[8]->points, (std::vector<Point>{{x, -1}, {apart, -1}}));
}

}  // namespace
}  // namespace kinemap
