// Configurations where the computed vertices of one geometric point differ in their last
// bits, or where pieces touch without crossing: the map must stay planar and every
// vertex must stay on the pieces through it.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "arrangement/sweep.h"
#include "fixtures.h"
#include "geometry/predicates.h"

namespace kinemap {
namespace {

using testing::arcPiece;
using testing::boundedFaceArea;
using testing::buildChecked;
using testing::facesContaining;

// Builds arrangements from curves that meet or touch in one point and checks the resulting map.
// Fixed scenes are written as rows of this type, which curvesOf() turns into contact curves; other
// tests make their curves in code. makeCurvePieces() then yields the pieces, buildChecked() the
// arrangement, and the checks measure how far vertices lie from their pieces, whether the bounded
// faces add up to the box area, and whether a point falls in exactly one face. The last test
// builds no arrangement and asks for the order of two pieces directly.
struct CurveRow {
    CurveKind kind;
    Point start;
    Point end;
    // Copied to shape.c[0] to shape.c[3], with a meaning that depends on the kind. A circle has
    // centre y, the sign of the half (-1 lower, 1 upper), radius and centre x; a cosine has phase,
    // amplitude and vertical offset. Lines leave them at zero, as their two end points say it all.
    double c1, c2, c3, c4;
    bool blockedLeft;
};

// Keeps the order of the rows and copies the end points as given, without checking that they lie
// on the shape.
std::vector<ContactCurve> curvesOf(const std::vector<CurveRow>& rows) {
    std::vector<ContactCurve> curves;
    for (const CurveRow& r : rows) {
        ContactCurve c;
        c.start = r.start;
        c.end = r.end;
        c.shape.kind = r.kind;
        c.shape.c[0] = r.c1;
        c.shape.c[1] = r.c2;
        c.shape.c[2] = r.c3;
        c.shape.c[3] = r.c4;
        c.shape.blockedLeft = r.blockedLeft;
        curves.push_back(c);
    }
    return curves;
}

// The largest distance, in y, of a vertex from a non-vertical piece through it.
double largestVertexOffset(const Arrangement& a) {
    double offset = 0;
    for (const HalfEdge* h : a.sorted) {
        if (!isVerticalPiece(*h->piece)) {
            offset =
                std::max(offset, std::fabs(pieceY(*h->piece, h->origin.x, false) - h->origin.y));
        }
    }
    return offset;
}

constexpr CurveKind kCircle = CurveKind::Circle;
constexpr CurveKind kLine = CurveKind::Line;

// When box is false the test drops the four box sides, so the curves stand alone and no area is
// checked. periodicY is handed on to makeCurvePieces().
struct Scene {
    const char* name;
    std::vector<CurveRow> rows;
    bool box;
    bool periodicY;
};

std::vector<Scene> scenes() {
    // The numbers are kept to full double precision because the cases depend on the last bits;
    // rounding them would move the crossings. As a check on the first row, at x = 0.3 the lower
    // half-circle gives 0.48491 - sqrt(0.69852² - 0.13723²) = 0.48491 - 0.68491 = -0.2.
    std::vector<Scene> s;
    // Lines and lower half-circles all passing through (0.3, −0.2): the crossings land
    // on a cloud of points a few units in the last place apart, joined by short
    // vertical edges, some of which are crossed by edges passing through the cloud.
    s.push_back({"eight curves through one point",
                 {{kCircle,
                   {-0.26129217093357959, 0.48491087561301277},
                   {1.1357553014729207, 0.48491087561301277},
                   0.48491087561301277,
                   -1,
                   0.69852373620325015,
                   0.43723156526967055,
                   false},
                  {kCircle,
                   {-0.18849606819136366, 0.53223506451456482},
                   {1.3975895705564001, 0.53223506451456482},
                   0.53223506451456482,
                   -1,
                   0.79304281937388188,
                   0.60454675118251822,
                   true},
                  {kLine,
                   {2.2032396432097427, -0.81455582375798063},
                   {-1.6032396432097429, 0.41455582375798067},
                   0,
                   0,
                   0,
                   0,
                   true},
                  {kLine,
                   {2.2587464351518274, -0.60411929275896703},
                   {-1.6587464351518275, 0.20411929275896701},
                   0,
                   0,
                   0,
                   0,
                   true},
                  {kCircle,
                   {-0.17711519245001051, 0.54244295894163952},
                   {1.4553217252451478, 0.54244295894163952},
                   0.54244295894163952,
                   -1,
                   0.81621845884757915,
                   0.63910326639756865,
                   true},
                  {kLine,
                   {2.1361389734653224, -0.99283899382012675},
                   {-1.5361389734653226, 0.59283899382012684},
                   0,
                   0,
                   0,
                   0,
                   true},
                  {kCircle,
                   {0.17657234135693822, 0.22839860468734663},
                   {1.7869063102687484, 0.22839860468734663},
                   0.22839860468734663,
                   -1,
                   0.80516698445590507,
                   0.98173932581284329,
                   true},
                  {kCircle,
                   {-0.0096257336369860447, 0.47824785020679722},
                   {1.7857296934158668, 0.47824785020679722},
                   0.47824785020679722,
                   -1,
                   0.89767771352642645,
                   0.8880519798894404,
                   false}},
                 false,
                 false});
    // All six curves pass through (0.3, -0.2) again, this time with four lines and two lower
    // half-circles. The lines run in either x direction, so nothing may rely on start being left
    // of end.
    s.push_back({"six curves through one point",
                 {{kCircle,
                   {-0.22356798226787933, 0.54434053950879546},
                   {1.3582061117571798, 0.54434053950879546},
                   0.54434053950879546,
                   -1,
                   0.79088704701252954,
                   0.56731906474465021,
                   false},
                  {kCircle,
                   {-1.005254423874153, 0.76033500870974335},
                   {1.0065621169980128, 0.76033500870974335},
                   0.76033500870974335,
                   -1,
                   1.0059082704360829,
                   0.00065384656192979396,
                   true},
                  {kLine,
                   {2.2912567499810419, -0.38680619811702932},
                   {-1.6912567499810418, -0.013193801882970702},
                   0,
                   0,
                   0,
                   0,
                   true},
                  {kLine,
                   {-1.0071948132328123, -1.7136848153619142},
                   {1.6071948132328124, 1.3136848153619143},
                   0,
                   0,
                   0,
                   0,
                   true},
                  {kLine,
                   {0.93005028763254582, -2.0981666510225456},
                   {-0.3300502876325459, 1.6981666510225455},
                   0,
                   0,
                   0,
                   0,
                   false},
                  {kLine,
                   {-1.4135090890627673, -1.2314487877249578},
                   {2.0135090890627674, 0.83144878772495789},
                   0,
                   0,
                   0,
                   0,
                   true}},
                 false,
                 false});
    // Two equal half-circles touching at the middle of their common x-range, where no
    // intersection is computed, and a cosine curve through the touching point.
    s.push_back({"equal circles touching at their middle",
                 {{kCircle,
                   {0.046081348920757437, 0.30252815917728476},
                   {1.2945490403826219, 0.30252815917728476},
                   0.30252815917728476,
                   -1,
                   0.62423384573093221,
                   0.67031519465168965,
                   true},
                  {kCircle,
                   {-0.69454904038262189, -0.70252815917728473},
                   {0.55391865107924254, -0.70252815917728473},
                   -0.70252815917728473,
                   1,
                   0.62423384573093221,
                   -0.070315194651689672,
                   true},
                  {CurveKind::Cosine,
                   {-2.3992040216972352, -0.29565870915305359},
                   {3.0227928550420176, -0.71556027924971133},
                   0.95642890835036476,
                   0.52691995241555944,
                   -0.36293152833538794,
                   0,
                   false}},
                 true,
                 false});
    return s;
}

TEST(Degenerate, CurvesThroughOnePoint) {
    const ParamBox box{-pi, pi, -pi, pi};
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        PieceList pieces;
        makeCurvePieces(scene.periodicY, box, 1e-3, pieces, curvesOf(scene.rows));
        if (!scene.box) {
            // The box sides are the last four pieces in the list, so cutting the tail removes them
            // and leaves the curves. This relies on the order in which makeCurvePieces() appends.
            pieces.resize(pieces.size() - 4);
        }
        const auto built = buildChecked(pieces);
        const Arrangement& a = *built.arrangement;
        EXPECT_LT(largestVertexOffset(a), 1e-7);
        if (scene.box) {
            // The box is 2π wide and 2π high, so its faces must add up to 4π², about 39.478. A
            // lost face or one counted twice would shift the sum. Without the box sides there is
            // no closed frame to fill, hence the condition.
            EXPECT_NEAR(boundedFaceArea(a, 1e-4, box), 4 * pi * pi, 1e-9);
        }
    }
}

TEST(Degenerate, RandomCurvesThroughOnePoint) {
    // Lines, pairs of equal half-circles touching there, and cosine curves, all through
    // c: the kind of scene the cases above were reduced from.
    const ParamBox box{-pi, pi, -pi, pi};
    const Point c{0.3, -0.2};
    // The seed is fixed so that a failing trial can be repeated. All trials share one generator,
    // so adding, removing or reordering a draw changes every scene after it.
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::vector<ContactCurve> curves;
        // Runs from 3 to 14 and, over 60 trials, takes each value five times. It counts draws, not
        // curves: a circle draw adds two.
        const int count = 3 + trial % 12;
        for (int i = 0; i < count; ++i) {
            const bool blockedLeft = unit(rng) < 0.5;
            // Just under half a turn is enough, because both the line and the pair of circles
            // extend to either side of c. It also keeps d.y from going negative, which the choice
            // of circle halves below relies on.
            const double angle = unit(rng) * 3.14;
            const Point d{std::cos(angle), std::sin(angle)};
            const double kind = unit(rng);
            ContactCurve curve;
            curve.shape.blockedLeft = blockedLeft;
            if (kind < 0.3) {
                curve.shape.kind = CurveKind::Line;
                // c is the midpoint and each end lies 2 away from it, so the line stays inside the
                // box whatever its angle.
                curve.start = c - 2.0 * d;
                curve.end = c + 2.0 * d;
                curves.push_back(curve);
            } else if (kind < 0.6) {
                const double r = 0.3 + unit(rng);
                // The two centres lie on opposite sides of c at distance r, so the circles touch
                // at c. The centre above needs its lower half and the one below its upper half,
                // hence the sign -side. With d = (0, 1) and r = 0.5 the centres are (0.3, 0.3) and
                // (0.3, -0.7), and both halves reach y = -0.2 at x = 0.3.
                for (const double side : {1.0, -1.0}) {
                    const Point center = c + side * r * d;
                    curve.shape.kind = CurveKind::Circle;
                    curve.shape.c[0] = center.y;
                    curve.shape.c[1] = -side;
                    curve.shape.c[2] = r;
                    curve.shape.c[3] = center.x;
                    curve.start = {center.x - r, center.y};
                    curve.end = {center.x + r, center.y};
                    curves.push_back(curve);
                }
            } else {
                const double amplitude = 0.2 + unit(rng);
                const double phase = 3 * unit(rng);
                curve.shape.kind = CurveKind::Cosine;
                curve.shape.c[0] = phase;
                curve.shape.c[1] = amplitude;
                // Solves offset + amplitude * cos(c.x + phase) = c.y for the offset, which puts
                // the curve through c for any phase and amplitude.
                curve.shape.c[2] = c.y - amplitude * std::cos(c.x + phase);
                bool valid = true;
                // The ends fall within 1 of the left and right box sides, so c.x = 0.3 is always
                // between them.
                const double x0 = -pi + unit(rng);
                const double x1 = pi - unit(rng);
                // Taking y from evaluateCurve() makes the end points agree with the shape to the
                // last bit, instead of repeating the formula here.
                curve.start = {x0, evaluateCurve(curve.shape, x0, valid)};
                curve.end = {x1, evaluateCurve(curve.shape, x1, valid)};
                curves.push_back(curve);
            }
        }
        PieceList pieces;
        makeCurvePieces(false, box, 1e-3, pieces, curves);
        const auto built = buildChecked(pieces);
        const Arrangement& a = *built.arrangement;
        // The bounds are looser than for the fixed scenes, both here and for the area.
        EXPECT_LT(largestVertexOffset(a), 1e-6);
        EXPECT_NEAR(boundedFaceArea(a, 1e-3, box), 4 * pi * pi, 1e-6);
        std::uniform_real_distribution<double> coord(-pi, pi);
        for (int i = 0; i < 50; ++i) {
            // The braces fix the order of the two draws, x before y, which function arguments
            // would not.
            const Point p{coord(rng), coord(rng)};
            // No face would mean a gap in the map and two an overlap. A random point practically
            // never lands on an edge, where the answer could be unclear.
            ASSERT_EQ(facesContaining(a, p).size(), 1u) << p.x << " " << p.y;
        }
    }
}

TEST(Degenerate, SeamCurveRunningAlongTheBoxSide) {
    // Both roots of cos(y − x) = 0. The first is exactly −π at x = −π/2, just after its
    // seam cut: that piece's first segment runs along the bottom side, and its next one
    // leaves the side upwards from a polyline vertex that lies on it. The second root
    // mirrors it along the top side.
    std::vector<ContactCurve> curves;
    // The two values of c[7] select the two roots, y = x - π/2 and y = x + π/2, each taken modulo
    // 2π.
    for (const double root : {0.0, 1.0}) {
        ContactCurve curve;
        curve.shape.kind = CurveKind::AngleArcSegment;
        curve.shape.c[0] = 1;
        curve.shape.c[7] = root;
        bool valid = true;
        curve.start = {-pi, evaluateCurve(curve.shape, -pi, valid)};
        curve.end = {pi, evaluateCurve(curve.shape, pi, valid)};
        curves.push_back(curve);
    }
    const ParamBox box{-pi, pi, -pi, pi};
    PieceList pieces;
    // Periodic y is what makes this scene: the curves leave through one horizontal side and come
    // back through the other, so they are cut at the seam.
    makeCurvePieces(true, box, 1e-3, pieces, curves);
    bool stretch = false;
    for (const auto& piece : pieces) {
        // Looks for a piece whose first two points lie exactly on the bottom side. A third point
        // is required so that a plain two-point side of the box does not count. The exact
        // comparison is meant: a point merely close to the side would not give the case under
        // test.
        stretch = stretch || (piece->points.size() > 2 && piece->points[0].y == -pi &&
                              piece->points[1].y == -pi);
    }
    // Guards the scene itself. If a change in how polylines are made removed the stretch along the
    // side, the checks below could pass without testing it.
    ASSERT_TRUE(stretch) << "the scene has lost its point";
    const auto built = buildChecked(pieces);
    const Arrangement& a = *built.arrangement;
    EXPECT_LT(largestVertexOffset(a), 1e-12);
    EXPECT_NEAR(boundedFaceArea(a, 1e-4, box), 4 * pi * pi, 1e-9);
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> coord(-pi, pi);
    for (int i = 0; i < 200; ++i) {
        const Point p{coord(rng), coord(rng)};
        ASSERT_EQ(facesContaining(a, p).size(), 1u) << p.x << " " << p.y;
    }
}

TEST(Degenerate, OrderOfTouchingEqualCircles) {
    // Sampling the order in the middle of the common x-range would land on the touching
    // point; the lower circle's upper half stays below the other one everywhere else.
    auto upper = arcPiece({-0.070315194651689672, -0.70252815917728473}, 0.62423384573093221, true,
                          -0.69454904038262189, 0.55391865107924254, true);
    auto lower = arcPiece({0.67031519465168965, 0.30252815917728476}, 0.62423384573093221, false,
                          0.046081348920757437, 1.2945490403826219, true);
    // Both ways of numbering the pieces are tried, since the geometric answer must not depend on
    // which comes first.
    for (const int first : {0, 1}) {
        upper->order = first;
        lower->order = 1 - first;
        const CrossingList list = crossingList(*upper, *lower);
        EXPECT_TRUE(list.firstBelow);
        // An even count leaves the pieces in the same order at both ends of the range. An odd one
        // would swap them, though they only touch.
        EXPECT_EQ(list.count % 2, 0);
        // Two points on either side of the touching point, inside the common range. At x = 0.2,
        // for example, upper is at about -0.140 and lower at about -0.108.
        for (const double x : {0.1, 0.2, 0.4, 0.5}) {
            EXPECT_TRUE(isBelowAt(*upper, *lower, x)) << x;
            // Confirms with the curve heights themselves that the expected order is right,
            // independently of isBelowAt().
            EXPECT_LT(pieceY(*upper, x, true), pieceY(*lower, x, true));
        }
    }
}

}  // namespace
}  // namespace kinemap
