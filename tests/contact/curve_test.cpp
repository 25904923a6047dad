#include "contact/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace kinemap {
namespace {

constexpr double pi = std::numbers::pi;

CurveFunction curve(CurveKind kind, std::initializer_list<double> c, bool blockedLeft = false) {
    CurveFunction f;
    f.kind = kind;
    int i = 0;
    for (const double v : c) f.c[i++] = v;
    f.blockedLeft = blockedLeft;
    return f;
}

// Values whose expected results follow from the formula at hand-picked points, and the
// edge cases where the formula has no real value.
TEST(EvaluateCurve, KindsAtChosenPoints) {
    const double ulp = std::nextafter(2.5, 3.0);
    struct Case {
        const char* what;
        CurveFunction f;
        double x;
        double y;
        bool valid;
    };
    const Case cases[] = {
        {"cosine at its crest", curve(CurveKind::Cosine, {pi / 3, 2, 1}), -pi / 3, 3, true},
        {"cosine a quarter on", curve(CurveKind::Cosine, {0, 2, 1}), pi / 2, 1, true},
        {"quotient where cos vanishes", curve(CurveKind::Quotient, {1, pi / 2, 0.5, 3}), 0, 2.5,
         true},
        // sin(x + c2) is exactly 0: 1e-10 stands in for it.
        {"quotient on a pole", curve(CurveKind::Quotient, {1, 0, 0.5, 3}), 0, 0.5e10 + 3, false},
        {"circle sweep, both roots real", curve(CurveKind::CircleSweep, {1, 2, 0, -1, 9, 0}), 0, 0,
         true},
        {"circle sweep, other branch", curve(CurveKind::CircleSweep, {1, 2, 0, 1, 9, 0}), 0, 6,
         true},
        // D = 1 − (0 − 2·1)² < 0: the root term is dropped.
        {"circle sweep without root", curve(CurveKind::CircleSweep, {1, 2, -pi / 2, 1, 1, 0}), pi,
         1, false},
        {"circle upper half", curve(CurveKind::Circle, {1, 1, 2, 0.5}), 0.5, 3, true},
        {"circle lower half", curve(CurveKind::Circle, {1, -1, 2, 0.5}), 0.5, -1, true},
        {"circle at its right end", curve(CurveKind::Circle, {1, -1, 2, 0.5}), 2.5, 1, true},
        {"circle at its left end", curve(CurveKind::Circle, {1, -1, 2, 0.5}), -1.5, 1, true},
        {"circle just past its end", curve(CurveKind::Circle, {1, -1, 2, 0.5}), ulp, 1, false},
        // Limits given in either order (negative radius coefficient).
        {"circle with swapped limits", curve(CurveKind::Circle, {0, 1, -2, 0}), 0, 2, true},
        {"circle outside swapped limits", curve(CurveKind::Circle, {0, 1, -2, 0}), 3, 0, false},
        // Ends whose radicand rounds below zero still give c1 and stay valid.
        {"circle end with rounding", curve(CurveKind::Circle, {7, 1, 0.2, 0.1}), 0.1 + 0.2, 7,
         true},
        {"line", curve(CurveKind::Line, {2, 4, -8}), 2, 1, true},
        {"vertical line gives its abscissa", curve(CurveKind::Line, {2, 0, -3}), 10, 1.5, true},
        {"unknown kind", curve(static_cast<CurveKind>(42), {1, 2, 3}), 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool valid = true;
        const double y = evaluateCurve(c.f, c.x, valid);
        EXPECT_NEAR(y, c.y, 1e-12 * std::max(1.0, std::abs(c.y)));
        EXPECT_EQ(valid, c.valid);
    }
}

// An invalid evaluation is not undone by later valid ones: the caller owns the flag.
TEST(EvaluateCurve, ValidityIsOnlyEverCleared) {
    const CurveFunction f = curve(CurveKind::Circle, {0, 1, 1, 0});
    bool valid = true;
    evaluateCurve(f, 5, valid);
    evaluateCurve(f, 0, valid);
    EXPECT_FALSE(valid);
}

// The angle kinds return a root y of the written-out equation, the first or the second
// as c8 says, and become invalid where it has none.
TEST(EvaluateCurve, AngleKindsSolveTheirEquation) {
    auto residual = [](const CurveFunction& f, double x, double y) {
        const double* c = f.c;
        return c[0] * std::cos(x - y) + c[1] * std::sin(y - x) + c[2] * std::sin(y) +
               c[3] * std::cos(y) + c[4] * std::sin(x) + c[5] * std::cos(x) + c[6];
    };
    for (const CurveKind kind :
         {CurveKind::AngleArcSegment, CurveKind::AngleSegmentArc, CurveKind::AngleArcArc}) {
        CurveFunction first = curve(kind, {0.7, -0.4, 0.3, 0.9, 0.2, -0.5, 0.1, 0});
        CurveFunction second = first;
        second.c[7] = 1;
        for (const double x : {-3.0, -1.2, 0.0, 0.8, 2.9}) {
            SCOPED_TRACE(x);
            bool valid = true;
            const double y0 = evaluateCurve(first, x, valid);
            const double y1 = evaluateCurve(second, x, valid);
            EXPECT_TRUE(valid);
            EXPECT_NEAR(residual(first, x, y0), 0, 1e-12);
            EXPECT_NEAR(residual(second, x, y1), 0, 1e-12);
            EXPECT_GT(std::abs(y0 - y1), 1e-6);
            EXPECT_LE(std::abs(y0), pi);
        }
        const CurveFunction none = curve(kind, {0.1, 0, 0, 0, 0, 0, 5, 0});
        bool valid = true;
        evaluateCurve(none, 0.3, valid);
        EXPECT_FALSE(valid);
    }
}

}  // namespace
}  // namespace kinemap
