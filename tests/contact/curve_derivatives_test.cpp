// curveDerivatives held against Richardson-extrapolated finite differences of
// evaluateCurve, on the curves the contact routines make for random element pairs and on
// hand-made ones, and against closed forms where the geometry gives one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "../random_elements.h"
#include "contact/curve.h"
#include "contact/dispatch.h"
#include "geometry/predicates.h"

namespace kinemap {
namespace {

constexpr double kPi = std::numbers::pi;

const char* kindName(CurveKind kind) {
    switch (kind) {
        case CurveKind::Cosine:
            return "Cosine";
        case CurveKind::Quotient:
            return "Quotient";
        case CurveKind::CircleSweep:
            return "CircleSweep";
        case CurveKind::AngleArcSegment:
            return "AngleArcSegment";
        case CurveKind::AngleSegmentArc:
            return "AngleSegmentArc";
        case CurveKind::AngleArcArc:
            return "AngleArcArc";
        case CurveKind::Circle:
            return "Circle";
        case CurveKind::Line:
            return "Line";
    }
    return "?";
}

bool isRootKind(CurveKind kind) {
    return kind == CurveKind::AngleArcSegment || kind == CurveKind::AngleSegmentArc ||
           kind == CurveKind::AngleArcArc;
}

CurveFunction curve(CurveKind kind, std::initializer_list<double> c) {
    CurveFunction f;
    f.kind = kind;
    int i = 0;
    for (const double v : c) f.c[i++] = v;
    return f;
}

// The derivative of g at x by central differences at h0, h0/2, … h0/16, extrapolated
// (Richardson, the error being a series in h²); error is the change made by the last
// extrapolation step, a bound of what is left. valid is false when g has no value at
// one of the points.
struct Difference {
    bool valid = false;
    double derivative = 0.0;
    double error = 0.0;
};

struct Sample {
    bool valid = false;
    double value = 0.0;
};

template <typename G>
Difference richardson(const G& g, double x, double h0) {
    constexpr int levels = 5;
    Difference result;
    double t[levels][levels];
    double h = h0;
    for (int i = 0; i < levels; ++i, h /= 2) {
        const Sample plus = g(x + h);
        const Sample minus = g(x - h);
        if (!plus.valid || !minus.valid) return result;
        t[i][0] = (plus.value - minus.value) / (2 * h);
        double factor = 4;
        for (int j = 1; j <= i; ++j, factor *= 4)
            t[i][j] = t[i][j - 1] + (t[i][j - 1] - t[i - 1][j - 1]) / (factor - 1);
    }
    const int n = levels - 1;
    result.valid = true;
    result.derivative = t[n][n];
    result.error = std::fabs(t[n][n] - t[n][n - 1]);
    return result;
}

// The best of three starting steps, each a fraction of room (the distance to the nearest
// end of the range, where the curve may stop being smooth): the one whose extrapolation
// settled best.
template <typename G>
Difference finiteDifference(const G& g, double x, double room) {
    Difference best;
    for (const double fraction : {1.0 / 8, 1.0 / 32, 1.0 / 128}) {
        const Difference d = richardson(g, x, std::min(room, 1.0) * fraction);
        if (d.valid && (!best.valid || d.error < best.error)) best = d;
    }
    return best;
}

// dy/dx is held against differences of evaluateCurve, d²y/dx² against differences of
// dy/dx (differences of differences would lose half the digits to rounding). Root kinds
// are unwrapped about f(x), their values being angles reduced into [−π, π].
struct Differences {
    bool valid = false;
    double d1 = 0.0;
    double d2 = 0.0;
};

Differences differencesOf(const CurveFunction& f, double x, double room) {
    bool valid = true;
    const double y0 = evaluateCurve(f, x, valid);
    const auto value = [&](double u) {
        bool ok = true;
        double y = evaluateCurve(f, u, ok);
        if (isRootKind(f.kind)) y = y0 + wrapAngle(y - y0);
        return Sample{ok, y};
    };
    const auto slope = [&](double u) {
        const CurveDerivatives d = curveDerivatives(f, u);
        return Sample{d.valid, d.dydx};
    };
    const Difference first = finiteDifference(value, x, room);
    const Difference second = finiteDifference(slope, x, room);
    return {valid && first.valid && second.valid, first.derivative, second.derivative};
}

// |a − b| relative to the larger of |a| and 1 (the curves are of unit size, so a
// derivative near 0 is judged absolutely).
double relative(double a, double b) {
    return std::fabs(a - b) / std::max(std::fabs(a), 1.0);
}

// The worst relative errors of each kind over every x checked.
struct Worst {
    int samples = 0;
    double first = 0.0;
    double second = 0.0;
    std::string where;
};

// Checks f at `count` abscissas spread over the open range (lo, hi): the value is
// evaluateCurve's bit for bit, and both derivatives agree with finite differences.
void checkAgainstDifferences(const CurveFunction& f, double lo, double hi, int count,
                             const std::string& what, Worst& worst) {
    for (int i = 1; i <= count; ++i) {
        const double x = lo + (hi - lo) * i / (count + 1);
        const CurveDerivatives d = curveDerivatives(f, x);
        bool valid = true;
        const double y = evaluateCurve(f, x, valid);
        ASSERT_TRUE(d.valid) << what << " at x = " << x;
        ASSERT_EQ(d.y, y) << what << " at x = " << x;
        const Differences fd = differencesOf(f, x, std::min(x - lo, hi - x));
        ASSERT_TRUE(fd.valid) << what << " at x = " << x;
        const double e1 = relative(d.dydx, fd.d1);
        const double e2 = relative(d.d2ydx2, fd.d2);
        ++worst.samples;
        if (e1 > worst.first || e2 > worst.second) {
            worst.where = what + " at x = " + std::to_string(x);
        }
        worst.first = std::max(worst.first, e1);
        worst.second = std::max(worst.second, e2);
        EXPECT_LT(e1, 1e-7) << what << " at x = " << x << ": dy/dx " << d.dydx << ", differences "
                            << fd.d1;
        EXPECT_LT(e2, 1e-7) << what << " at x = " << x << ": d2y/dx2 " << d.d2ydx2
                            << ", differences " << fd.d2;
    }
}

void printWorst(const std::map<CurveKind, Worst>& worst) {
    for (const auto& [kind, w] : worst)
        std::printf("%-16s samples %6d worst relative error dy/dx %.2e d2y/dx2 %.2e\n",
                    kindName(kind), w.samples, w.first, w.second);
}

using testing::kShapes;
using testing::polarPoint;
using testing::Random;
using testing::randomElement;
using testing::Shape;

// A Line is its ends: contactCurveDerivatives follows them (none for a vertical one),
// and where the coefficients are set (they are not for two translating parts) their
// slope is the same. Returns whether they are set.
bool checkLine(const ContactCurve& c, const std::string& what) {
    const double middle = (c.start.x + c.end.x) / 2;
    const CurveDerivatives d = contactCurveDerivatives(c, middle);
    if (c.start.x == c.end.x) {
        EXPECT_FALSE(d.valid) << what;
        return c.shape.c[0] != 0.0 || c.shape.c[1] != 0.0;
    }
    EXPECT_TRUE(d.valid) << what;
    EXPECT_NEAR(d.y, (c.start.y + c.end.y) / 2, 1e-12) << what;
    if (c.shape.c[0] == 0.0 && c.shape.c[1] == 0.0) {
        EXPECT_FALSE(curveDerivatives(c.shape, middle).valid) << what;
        return false;
    }
    const CurveDerivatives fromShape = curveDerivatives(c.shape, middle);
    EXPECT_TRUE(fromShape.valid) << what;
    EXPECT_NEAR(fromShape.dydx, d.dydx, 1e-12 * std::max(1.0, std::fabs(d.dydx))) << what;
    EXPECT_EQ(fromShape.d2ydx2, 0.0) << what;
    return true;
}

// Every curve the contact routines make for random pairs of every element combination
// and motion: segments, convex and concave arcs, full circles and corners, on two
// rotating parts (pivots apart), a rotating and a translating one, two translating ones.
TEST(CurveDerivatives, AgreeWithDifferencesOnContactCurves) {
    Random rng(20261219);
    std::map<CurveKind, Worst> worst;
    int lines = 0;
    int linesWithCoefficients = 0;
    for (int motion = 0; motion < 3; ++motion) {
        const bool firstRotates = motion < 2;
        const bool secondRotates = motion == 0;
        for (const Shape s1 : kShapes) {
            for (const Shape s2 : kShapes) {
                for (int trial = 0; trial < 6; ++trial) {
                    const Element e1 = randomElement(s1, rng);
                    const Element e2 = randomElement(s2, rng);
                    const Point offset{rng.uniform(1.5, 3.0), rng.uniform(-1.0, 1.0)};
                    std::vector<ContactCurve> curves;
                    elementContactCurves(e1, e2, firstRotates, secondRotates, offset, curves);
                    const std::string pairName = " of motion " + std::to_string(motion) +
                                                 ", shapes " + std::to_string(int(s1)) + "/" +
                                                 std::to_string(int(s2));
                    for (const ContactCurve& c : curves) {
                        const std::string what = kindName(c.shape.kind) + pairName;
                        if (c.shape.kind == CurveKind::Line) {
                            ++lines;
                            if (checkLine(c, what)) ++linesWithCoefficients;
                            continue;
                        }
                        // Curves too narrow for differences to resolve are left out.
                        if (c.end.x - c.start.x < 1e-2) continue;
                        checkAgainstDifferences(c.shape, c.start.x, c.end.x, 24, what,
                                                worst[c.shape.kind]);
                    }
                }
            }
        }
    }
    printWorst(worst);
    std::printf("Line curves %d, with coefficients %d\n", lines, linesWithCoefficients);
    for (const CurveKind kind : {CurveKind::Cosine, CurveKind::Quotient, CurveKind::CircleSweep,
                                 CurveKind::AngleArcSegment, CurveKind::AngleSegmentArc,
                                 CurveKind::AngleArcArc, CurveKind::Circle})
        EXPECT_GE(worst[kind].samples, 100) << kindName(kind);
    EXPECT_GT(linesWithCoefficients, 0);
    EXPECT_GT(lines, linesWithCoefficients);
}

// Hand-made curves of every kind over ranges where they are smooth, including ones that
// come close to the points where cancellation would cost digits.
TEST(CurveDerivatives, AgreeWithDifferencesOnHandMadeCurves) {
    struct Case {
        const char* what;
        CurveFunction f;
        double lo;
        double hi;
    };
    const Case cases[] = {
        {"cosine", curve(CurveKind::Cosine, {0.3, -2.5, 1}), -3, 3},
        {"quotient", curve(CurveKind::Quotient, {1.5, 0.2, -0.4, 2}), -0.1, 2.8},
        {"quotient, removable pole at 0", curve(CurveKind::Quotient, {2, 0, 2, 1}), -3, 3},
        {"quotient, removable pole at pi", curve(CurveKind::Quotient, {2, kPi, -2, 0}), -3, 3},
        {"circle sweep, lower", curve(CurveKind::CircleSweep, {0.5, 1.2, 0.4, -1, 1, 0.3}), -0.5,
         0.4},
        {"circle sweep, upper", curve(CurveKind::CircleSweep, {0.5, 1.2, 0.4, 1, 4, 0.3}), -3, 3},
        // A·sin y + B·cos y + C with C small against √(A² + B²): roots everywhere.
        {"root, first", curve(CurveKind::AngleArcArc, {1.1, 0.4, 2.5, -0.7, 0.3, 0.2, -0.4, 0}), -3,
         3},
        {"root, second", curve(CurveKind::AngleArcSegment, {1.1, 0.4, 2.5, -0.7, 0, 0, -0.4, 1}),
         -3, 3},
        {"root, segment-arc", curve(CurveKind::AngleSegmentArc, {0.8, -0.6, 0, 0, 0.3, 0.4, 0, 1}),
         -3, 3},
        {"circle", curve(CurveKind::Circle, {1, -1, 2, 0.5}), -1.5, 2.5},
    };
    std::map<CurveKind, Worst> worst;
    for (const Case& c : cases)
        checkAgainstDifferences(c.f, c.lo, c.hi, 60, c.what, worst[c.f.kind]);
    printWorst(worst);
}

// Closed forms near the points where the formulas cancel: a removable pole of a quotient,
// g = (c·cos x − c) / sin x = −c·tan(x/2), and the ends of a circle, where R² = r² − u²
// loses its digits as a difference of squares.
TEST(CurveDerivatives, KeepDigitsWhereTheFormulasCancel) {
    const double c = 3.0;
    const CurveFunction removable = curve(CurveKind::Quotient, {c, 0, c, 0});
    for (const double x : {1e-9, -3e-7, 1e-4, 0.5}) {
        SCOPED_TRACE(x);
        const CurveDerivatives d = curveDerivatives(removable, x);
        ASSERT_TRUE(d.valid);
        const double h = std::cos(x / 2);
        EXPECT_NEAR(d.dydx, -c / (2 * h * h), 1e-12 * c);
        EXPECT_NEAR(d.d2ydx2, -c * std::sin(x / 2) / (2 * h * h * h), 1e-12 * c);
    }
    // The same pole at π, where cos x = −1: (c·cos x + c) / sin x = c·cot(x/2).
    const CurveFunction atPi = curve(CurveKind::Quotient, {c, 0, -c, 0});
    for (const double x : {kPi - 1e-9, kPi + 2e-8}) {
        SCOPED_TRACE(x);
        const CurveDerivatives d = curveDerivatives(atPi, x);
        ASSERT_TRUE(d.valid);
        const double s = std::sin(x / 2);
        EXPECT_NEAR(d.dydx, -c / (2 * s * s), 1e-12 * c);
        EXPECT_NEAR(d.d2ydx2, c * std::cos(x / 2) / (2 * s * s * s), 1e-12 * c);
    }
    // y = √(4 − x²) at x = 2 − δ: dy/dx = −x / y, d²y/dx² = −4 / y³.
    const CurveFunction circle = curve(CurveKind::Circle, {0, 1, 2, 0});
    for (const double delta : {1e-12, 1e-9, 1e-6}) {
        SCOPED_TRACE(delta);
        const double x = 2 - delta;
        const double e = 2 - x;  // exact: x is 2 − δ rounded
        const double y = std::sqrt(e * (4 - e));
        const CurveDerivatives d = curveDerivatives(circle, x);
        ASSERT_TRUE(d.valid);
        EXPECT_NEAR(d.dydx, -x / y, 1e-12 * (x / y));
        EXPECT_NEAR(d.d2ydx2, -4 / (y * y * y), 1e-12 * (4 / (y * y * y)));
    }
}

// Where the formula has no value or no finite derivative, everything is 0.
TEST(CurveDerivatives, InvalidWhereTheFormulaGivesNone) {
    struct Case {
        const char* what;
        CurveFunction f;
        double x;
    };
    const Case cases[] = {
        {"quotient on its pole", curve(CurveKind::Quotient, {1, 0, 0.5, 3}), 0},
        {"circle sweep without root", curve(CurveKind::CircleSweep, {1, 2, -kPi / 2, 1, 1, 0}),
         kPi},
        // w = c6 − c2·sin t = 1 at t = π/2: the radicand is 0, the end of the range.
        {"circle sweep at the end of its range", curve(CurveKind::CircleSweep, {0, 1, 0, 1, 1, 2}),
         kPi / 2},
        {"circle at its end", curve(CurveKind::Circle, {1, -1, 2, 0.5}), 2.5},
        {"circle past its end", curve(CurveKind::Circle, {1, -1, 2, 0.5}), 2.6},
        {"vertical line", verticalLine(0.25, true), 0.25},
        {"line given by its ends only", curve(CurveKind::Line, {}), 0.5},
        // A = 1, B = 0, C = 2: no real root.
        {"root kind without root", curve(CurveKind::AngleArcSegment, {0, 0, 1, 0, 0, 0, 2, 0}),
         0.3},
        // A = 1, B = 0, C = −sin x: the roots y = x and π − x meet at x = π/2, where
        // Fy = cos y = 0 and the curve turns vertical.
        {"root kind at the tangency", curve(CurveKind::AngleArcSegment, {0, 0, 1, 0, -1, 0, 0, 0}),
         kPi / 2},
        {"not a number", curve(CurveKind::Cosine, {0, 1, 0}), std::nan("")},
        {"unknown kind", curve(static_cast<CurveKind>(42), {1, 2, 3}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CurveDerivatives d = curveDerivatives(c.f, c.x);
        EXPECT_FALSE(d.valid);
        EXPECT_EQ(d.y, 0.0);
        EXPECT_EQ(d.dydx, 0.0);
        EXPECT_EQ(d.d2ydx2, 0.0);
    }
    const CurveDerivatives line = curveDerivatives(curve(CurveKind::Line, {2, 4, -8}), 2);
    EXPECT_TRUE(line.valid);
    EXPECT_EQ(line.y, 1.0);
    EXPECT_EQ(line.dydx, -0.5);
    EXPECT_EQ(line.d2ydx2, 0.0);
}

// The eccentric round cam against a flat-faced follower. The cam (radius R, centre at
// distance e from its pivot, on the pivot's +x side at x = 0) turns by x; the follower's
// face is normal to its slide direction +y, its material above. The follower rests at
// y = e·sin x + R: dy/dx = e·cos x, d²y/dx² = −e·sin x. The contact routines work in the
// frame in which the slide runs along +x, the plane turned by −π/2: (X, Y) → (Y, −X).
TEST(CurveDerivatives, EccentricCamWithFlatFacedFollower) {
    const double e = 0.75;
    const double radius = 2.0;
    const double offset = 0.5;  // the face's height on the follower
    const Point centre{0, -e};  // (e, 0) in the frame of the slide
    const Element cam =
        makeArc({centre.x + radius, centre.y}, {centre.x + radius, centre.y}, centre, radius, true);
    // The face y = −offset of the follower, from X = −4 to 4, material above: in the frame
    // of the slide the line x = −offset run downwards, material on its +x side.
    const Element face = makeSegment({-offset, 4}, {-offset, -4}, true);
    std::vector<ContactCurve> curves;
    elementContactCurves(cam, face, true, false, {}, curves);
    ASSERT_FALSE(curves.empty());
    int checked = 0;
    for (const ContactCurve& c : curves) {
        ASSERT_EQ(c.shape.kind, CurveKind::Cosine);
        for (int i = 0; i <= 40; ++i) {
            const double x = c.start.x + (c.end.x - c.start.x) * i / 40;
            SCOPED_TRACE(x);
            const CurveDerivatives d = curveDerivatives(c.shape, x);
            ASSERT_TRUE(d.valid);
            EXPECT_NEAR(d.y, e * std::sin(x) + radius + offset, 1e-9);
            EXPECT_NEAR(d.dydx, e * std::cos(x), 1e-9);
            EXPECT_NEAR(d.d2ydx2, -e * std::sin(x), 1e-9);
            ++checked;
        }
    }
    // The cam touches the face at every angle.
    double covered = 0;
    for (const ContactCurve& c : curves) covered += c.end.x - c.start.x;
    EXPECT_NEAR(covered, 2 * kPi, 1e-12);
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace kinemap
