/*
 * Exercises the path from part outlines to flat vertex arrays, one stage at a time. Outline
 * elements are sampled into polylines by appendElementPoints, rings are packed and triangulated by
 * buildDrawable, and the two part-level functions run both stages over a part's bodies. At part
 * level the order matters: preparePartOutlines fills the outlines that buildPartDrawables reads.
 * Results are judged mainly by geometry, such as signed areas, turning angles and chord distances,
 * and by exact comparison where points should be passed on unchanged.
 */
#include "cspace/drawable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cspace/triangulation.h"
#include "model/part.h"

namespace kinemap {
namespace {

constexpr double piValue = 3.141592653589793;

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Signed area: positive for a counter-clockwise ring, negative for a clockwise one, so summing an
// outer loop and its holes gives the net area. The index wraps to close the ring; a ring that
// already repeats its first point gives the same result, since the extra term is the cross product
// of a point with itself. An empty ring gives 0 without reaching the modulo.
double shoelace(const std::vector<Point>& ring) {
    double sum = 0.0;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        sum += cross(ring[k], ring[(k + 1) % ring.size()]);
    }
    return 0.5 * sum;
}

// Checks a polyline sampled from an arc of the circle (center, r): every point on the
// circle, the ends at the arc's entry and exit points, every step turning the same way
// (counter-clockwise when ccw) by less than a half turn, the steps adding up to the
// arc's span, and every chord within tolerance of the arc (its sagitta at most
// tolerance).
void expectArcPolyline(const std::vector<Point>& polyline, Point center, double r, Point first,
                       Point last, double span, bool ccw, double tolerance) {
    // A fatal failure returns from this helper only, before front() and back() are read; the
    // calling test carries on.
    ASSERT_GE(polyline.size(), 2u);
    // Compared without tolerance: the ends must be the arc's own points, not ones recomputed from
    // angles. This also covers the first point, which the radius check in the loop skips.
    EXPECT_EQ(polyline.front(), first);
    EXPECT_EQ(polyline.back(), last);
    double turned = 0.0;
    for (std::size_t k = 0; k + 1 < polyline.size(); ++k) {
        const Point p = polyline[k] - center;
        const Point q = polyline[k + 1] - center;
        EXPECT_NEAR(std::hypot(q.x, q.y), r, 1e-12 * r);
        // The signed angle from p to q, between −π and π. Working from the two vectors rather than
        // from their separate angles avoids a jump where the arc crosses the angle π. A step
        // longer than a half turn comes out with the opposite sign and fails the next check.
        const double turn = std::atan2(cross(p, q), dot(p, q));
        EXPECT_GT(ccw ? turn : -turn, 0.0) << "step " << k;
        turned += std::abs(turn);
        const double halfChord = 0.5 * distance(polyline[k], polyline[k + 1]);
        EXPECT_LE(r - std::sqrt(r * r - halfChord * halfChord), tolerance) << "step " << k;
    }
    EXPECT_NEAR(turned, span, 1e-9);
}

// Equal start and end stand for a full turn, not an empty arc. The walk begins and ends at angle 0
// in either direction.
Element fullCircle(Point center, double r, bool forward) {
    const Point start{center.x + r, center.y};
    return makeArc(start, start, center, r, forward);
}

TEST(BuildDrawable, FourPointRingWithoutTrianglesHasOneLoop) {
    // Collinear points enclose nothing, so nothing is filled.
    const Drawable d = buildDrawable({{{0, 0}, {1, 0}, {2, 0}, {3, 0}}}, -1, 2);
    // One entry more than there are loops: loop l owns the vertices from loopStarts[l] up to
    // loopStarts[l + 1], counted in vertices rather than doubles. The leading 0 is there even with
    // no loops.
    EXPECT_EQ(d.loopStarts, (std::vector<std::int32_t>{0, 4}));
    EXPECT_EQ(d.triangleVertexCount, 0);
    EXPECT_TRUE(d.triangleVertices.empty());
    // Three doubles per vertex, x, y and depth; the outline lies at the high depth, here 2.
    EXPECT_EQ(d.outlineVertices, (std::vector<double>{0, 0, 2, 1, 0, 2, 2, 0, 2, 3, 0, 2}));

    const Drawable none = buildDrawable({}, 0, 0);
    EXPECT_EQ(none.loopStarts, (std::vector<std::int32_t>{0}));
    EXPECT_TRUE(none.outlineVertices.empty());
    EXPECT_EQ(none.triangleVertexCount, 0);
}

TEST(BuildDrawable, LoopsAndTrianglesAreLaidOutInOrder) {
    // One ring repeats its first point and the other does not. Both are stored as given, which
    // makes 5 + 4 = 9 vertices and 27 doubles.
    const std::vector<std::vector<Point>> rings{
        {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}},
        {{1, 1}, {1, 3}, {3, 3}, {3, 1}},
    };
    std::vector<Triangle> expected;
    // The same triangulator supplies the expected triangles, so comparing corners tests only their
    // layout and order. The area sum below is the independent check: 16 for the square less 4 for
    // the hole is 12.
    triangulateRegion(rings, expected);
    ASSERT_FALSE(expected.empty());

    for (const auto& [low, high] : {std::pair{0.0, 0.0}, std::pair{1.0, 4.0}}) {
        SCOPED_TRACE(std::to_string(low) + " " + std::to_string(high));
        const Drawable d = buildDrawable(rings, low, high);
        EXPECT_EQ(d.loopStarts, (std::vector<std::int32_t>{0, 5, 9}));
        ASSERT_EQ(d.outlineVertices.size(), 27u);
        std::size_t k = 0;
        for (const auto& ring : rings) {
            for (const Point& p : ring) {
                EXPECT_EQ(d.outlineVertices[k], p.x);
                EXPECT_EQ(d.outlineVertices[k + 1], p.y);
                EXPECT_EQ(d.outlineVertices[k + 2], high);
                k += 3;
            }
        }
        ASSERT_EQ(d.triangleVertexCount, static_cast<std::int32_t>(3 * expected.size()));
        ASSERT_EQ(d.triangleVertices.size(), 9 * expected.size());
        // Triangles lie halfway between the depths while the outline lies at the high one: for
        // depths 1 and 4, at 2.5 and 4.
        const double middle = (low + high) * 0.5;
        double area = 0.0;
        for (std::size_t t = 0; t < expected.size(); ++t) {
            const double* v = &d.triangleVertices[9 * t];
            const Point corners[] = {{v[0], v[1]}, {v[3], v[4]}, {v[6], v[7]}};
            EXPECT_EQ(corners[0], expected[t].a);
            EXPECT_EQ(corners[1], expected[t].b);
            EXPECT_EQ(corners[2], expected[t].c);
            EXPECT_EQ(v[2], middle);
            EXPECT_EQ(v[5], middle);
            EXPECT_EQ(v[8], middle);
            area += 0.5 * std::abs(cross(corners[1] - corners[0], corners[2] - corners[0]));
        }
        EXPECT_NEAR(area, 12.0, 1e-12);
    }
}

TEST(AppendElementPoints, SegmentsAndCornersGiveTheVerticesOnce) {
    const Point p[] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
    const Point n[] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    std::vector<Element> loop;
    for (int k = 0; k < 4; ++k) {
        loop.push_back(makeSegment(p[k], p[(k + 1) % 4], true));
        loop.push_back(makeCorner(p[(k + 1) % 4], n[k], n[(k + 1) % 4], true));
    }
    std::vector<Point> polyline;
    for (const Element& e : loop) appendElementPoints(0.01, polyline, e);
    // Eight elements give five points. Each segment starts where the polyline already ends and
    // each corner adds no new point, so neither repeats a vertex. The closing p[0] stays, because
    // it differs from the point just before it.
    EXPECT_EQ(polyline, (std::vector<Point>{p[0], p[1], p[2], p[3], p[0]}));

    // Travelled backwards, a segment gives its end first.
    std::vector<Point> backwards;
    appendElementPoints(0.01, backwards, makeSegment({0, 0}, {1, 0}, false));
    EXPECT_EQ(backwards, (std::vector<Point>{{1, 0}, {0, 0}}));
    // A corner that starts a polyline gives just its point.
    std::vector<Point> corner;
    appendElementPoints(0.01, corner, makeCorner({3, 4}, {1, 0}, {0, 1}, true));
    EXPECT_EQ(corner, (std::vector<Point>{{3, 4}}));
}

TEST(AppendElementPoints, FullUnitCircleAtOneHundredthHas44InnerPoints) {
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "convex" : "concave");
        const Element circle = fullCircle({0, 0}, 1, forward);
        std::vector<Point> polyline;
        appendElementPoints(0.01, polyline, circle);
        // 46 points make 45 steps of 8 degrees. That matches a step of at most acos(1 − 0.01) ≈
        // 0.1415 radians: 2π / 0.1415 ≈ 44.4, rounded up to 45.
        EXPECT_EQ(polyline.size(), 46u);
        expectArcPolyline(polyline, {0, 0}, 1, circle.start, circle.start, 2 * piValue, forward,
                          0.01);
    }
}

TEST(AppendElementPoints, ArcsFollowTheOutlineDirectionWithinTolerance) {
    const Point c{1.5, -2};
    const struct {
        const char* name;
        double r;
        double from;  // angles of start and end about the centre
        double to;
        double tolerance;
    } cases[] = {
        {"quarter", 1.0, 0.0, piValue / 2, 0.01},
        {"through the cut at pi", 2.0, 0.9 * piValue, -0.9 * piValue, 0.001},
        {"three quarters", 0.5, -piValue / 4, piValue, 0.02},
        {"coarse", 1.0, 0.1, 3.0, 1.5},
        {"tiny span", 3.0, 1.0, 1.0001, 0.01},
    };
    for (const auto& k : cases) {
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(std::string(k.name) + (forward ? " convex" : " concave"));
            const Point start{c.x + k.r * std::cos(k.from), c.y + k.r * std::sin(k.from)};
            const Point end{c.x + k.r * std::cos(k.to), c.y + k.r * std::sin(k.to)};
            const Element arc = makeArc(start, end, c, k.r, forward);
            // Counter-clockwise span from start to end. Adding two full turns keeps the fmod
            // argument positive, as fmod keeps the sign of its first operand: from 0.9π to −0.9π
            // the difference is −1.8π, which becomes 2.2π and then 0.2π.
            const double span = std::fmod(k.to - k.from + 4 * piValue, 2 * piValue);
            // The polyline may already hold points: nothing is repeated then.
            std::vector<Point> polyline{forward ? start : end};
            appendElementPoints(k.tolerance, polyline, arc);
            // A concave arc is walked from its end back to its start, clockwise.
            expectArcPolyline(polyline, c, k.r, forward ? start : end, forward ? end : start, span,
                              forward, k.tolerance);
        }
    }
}

TEST(AppendElementPoints, ToleranceOutsideTheStepFormulaTakesQuarterTurns) {
    // With radius 3, the values 6 and 10 reach or pass the diameter, and 1e-300 is so small that 1
    // − tolerance / radius rounds to exactly 1, which would mean a step of zero.
    for (const double tolerance : {0.0, -0.5, 2.0 * 3, 10.0, 1e-300}) {
        SCOPED_TRACE(tolerance);
        std::vector<Point> polyline;
        appendElementPoints(tolerance, polyline, fullCircle({1, 1}, 3, true));
        // Three quarter turns inside, plus a fourth that lands on the start again.
        ASSERT_EQ(polyline.size(), 6u);
        // The first four steps are quarter turns, each with a chord of r√2. The fifth only joins
        // the computed landing point to the exact end, so its length is mere rounding;
        // expectArcPolyline would not fit, since it wants a definite turn in each step.
        for (std::size_t k = 0; k + 2 < polyline.size(); ++k) {
            EXPECT_NEAR(distance(polyline[k], polyline[k + 1]), 3 * std::sqrt(2.0), 1e-12);
        }
        EXPECT_NEAR(distance(polyline[4], polyline[5]), 0.0, 1e-12);
    }
}

// The bodies differ in depth so that neither alone sets the combined range: the low end −2 comes
// from the half disc, the high end 1 from the disc. The net areas are 4π − 1 and π / 2.
Part twoBodyPart() {
    Part part;
    Body disc;
    disc.depthLow = 0;
    disc.depthHigh = 1;
    disc.loops.push_back({{fullCircle({0, 0}, 2, true)}});
    // A square hole, travelled clockwise so that the material stays on the left.
    const Point h[] = {{-0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}, {0.5, -0.5}};
    Loop hole;
    for (int k = 0; k < 4; ++k) hole.elements.push_back(makeSegment(h[k], h[(k + 1) % 4], true));
    disc.loops.push_back(hole);
    part.bodies.push_back(disc);

    Body cam;
    cam.depthLow = -2;
    cam.depthHigh = 0.5;
    // A half disc: the arc from (1, 0) round to (−1, 0), closed by its diameter.
    cam.loops.push_back(
        {{makeArc({1, 0}, {-1, 0}, {0, 0}, 1, true), makeSegment({-1, 0}, {1, 0}, true)}});
    part.bodies.push_back(cam);
    return part;
}

TEST(PartOutlines, OutlinesCloseAndDepthRangeWidens) {
    Part part = twoBodyPart();
    DepthRange range;
    preparePartOutlines(part, range, 0.01);
    EXPECT_EQ(range.low, -2);
    EXPECT_EQ(range.high, 1);
    // A range that already covers the part must stay as it is: preparing outlines may widen it but
    // not reset or shrink it.
    DepthRange wide{-5, 5};
    Part again = twoBodyPart();
    preparePartOutlines(again, wide, 0.01);
    EXPECT_EQ(wide.low, -5);
    EXPECT_EQ(wide.high, 5);

    ASSERT_EQ(part.outlines.size(), 2u);
    ASSERT_EQ(part.outlines[0].size(), 2u);
    ASSERT_EQ(part.outlines[1].size(), 1u);
    for (const auto& body : part.outlines) {
        for (const auto& polyline : body) {
            ASSERT_GE(polyline.size(), 3u);
            EXPECT_EQ(polyline.front(), polyline.back());
        }
    }
    // Four vertices of the square hole plus the repeated first one.
    EXPECT_EQ(part.outlines[0][1].size(), 5u);
    // Inscribed in the true outline: at most the perimeter times the tolerance short.
    const double disc = 4 * piValue;
    EXPECT_LT(shoelace(part.outlines[0][0]), disc);
    // The circle of radius 2 has perimeter 4π, so the polyline's area must lie between about 12.44
    // and 12.57.
    EXPECT_GT(shoelace(part.outlines[0][0]), disc - 4 * piValue * 0.01);
    EXPECT_NEAR(shoelace(part.outlines[0][1]), -1.0, 1e-12);
    EXPECT_LT(shoelace(part.outlines[1][0]), piValue / 2);
    EXPECT_GT(shoelace(part.outlines[1][0]), piValue / 2 - (piValue + 2) * 0.01);
}

TEST(PartOutlines, BodyDrawablesFillTheirOutlines) {
    Part part = twoBodyPart();
    // Called before any outlines exist: each body still gets a drawable, but an empty one, so
    // indices into drawables and bodies keep matching.
    buildPartDrawables(part);
    ASSERT_EQ(part.drawables.size(), 2u);
    for (const Drawable& d : part.drawables) {
        EXPECT_EQ(d.loopStarts, (std::vector<std::int32_t>{0}));
        EXPECT_EQ(d.triangleVertexCount, 0);
    }

    // Cleared so that the drawables counted next come from the second call alone.
    part.drawables.clear();
    DepthRange range;
    preparePartOutlines(part, range, 0.01);
    buildPartDrawables(part);
    ASSERT_EQ(part.drawables.size(), 2u);
    for (std::size_t b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        const Drawable& d = part.drawables[b];
        const Body& body = part.bodies[b];
        const auto& polylines = part.outlines[b];
        ASSERT_EQ(d.loopStarts.size(), polylines.size() + 1);
        double outlineArea = 0.0;
        for (std::size_t l = 0; l < polylines.size(); ++l) {
            EXPECT_EQ(d.loopStarts[l + 1] - d.loopStarts[l],
                      static_cast<std::int32_t>(polylines[l].size()));
            // The hole runs clockwise and subtracts itself here, leaving the area that the
            // triangles should fill.
            outlineArea += shoelace(polylines[l]);
        }
        for (std::size_t k = 2; k < d.outlineVertices.size(); k += 3) {
            EXPECT_EQ(d.outlineVertices[k], body.depthHigh);
        }
        double fillArea = 0.0;
        ASSERT_EQ(d.triangleVertices.size(), 3u * d.triangleVertexCount);
        for (std::size_t t = 0; t < d.triangleVertices.size(); t += 9) {
            const double* v = &d.triangleVertices[t];
            EXPECT_EQ(v[2], (body.depthLow + body.depthHigh) * 0.5);
            fillArea += 0.5 * std::abs(cross(Point{v[3] - v[0], v[4] - v[1]},
                                             Point{v[6] - v[0], v[7] - v[1]}));
        }
        // Compared with the polylines' area rather than the true circle's, so the sampling error
        // drops out and a tight relative bound can hold.
        EXPECT_NEAR(fillArea, outlineArea, 1e-9 * outlineArea);
    }
}

}  // namespace
}  // namespace kinemap
