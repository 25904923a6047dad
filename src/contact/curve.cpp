#include "contact/curve.h"

#include <cmath>

#include "geometry/predicates.h"

namespace kinemap {

// Evaluated for every vertex of every polyline approximation: no allocation, one pass
// over the coefficients, trigonometric functions of x computed once.
double evaluateCurve(const CurveFunction& f, double x, bool& valid) {
    const double* c = f.c;
    switch (f.kind) {
        case CurveKind::Cosine:
            return c[1] * std::cos(x + c[0]) + c[2];
        case CurveKind::Quotient: {
            const double a = x + c[1];
            double s = std::sin(a);
            if (s == 0.0) {
                // On a pole: a large finite value keeps the caller's arithmetic finite.
                valid = false;
                s = 1e-10;
            }
            return (c[0] * std::cos(a) - c[2]) / s + c[3];
        }
        case CurveKind::CircleSweep: {
            const double t = x + c[2];
            const double w = c[5] - c[1] * std::sin(t);
            const double d = c[4] - w * w;
            double root = 0.0;
            if (d < 0.0)
                valid = false;
            else
                root = std::sqrt(d);
            return c[0] + c[1] * std::cos(t) + c[3] * root;
        }
        case CurveKind::AngleArcSegment:
        case CurveKind::AngleSegmentArc:
        case CurveKind::AngleArcArc: {
            // c1·cos(x − y) + c2·sin(y − x) + c3·sin y + c4·cos y + c5·sin x + c6·cos x + c7 = 0
            // written as A·sin y + B·cos y + C = 0 for the fixed x.
            const double s = std::sin(x);
            const double k = std::cos(x);
            const double a = c[0] * s + c[1] * k + c[2];
            const double b = c[0] * k - c[1] * s + c[3];
            const double cc = c[4] * s + c[5] * k + c[6];
            const Roots roots = solveSinCos(a, b, cc, 0.0, 0.0);
            if (!roots.found) valid = false;
            return c[7] == 0.0 ? roots.t1 : roots.t2;
        }
        case CurveKind::Circle: {
            const double lo = c[3] - c[2];
            const double hi = c[3] + c[2];
            // The limits themselves are exact: the radicand computed there may round
            // below zero, yet the curve has its end points on the centre line.
            if (x == lo || x == hi) return c[0];
            if (!((lo <= x && x <= hi) || (hi <= x && x <= lo))) {
                valid = false;
                return c[0];
            }
            const double u = c[3] - x;
            const double radicand = c[2] * c[2] - u * u;
            if (radicand < 0.0) {
                valid = false;
                return c[0];
            }
            return c[0] + c[1] * std::sqrt(radicand);
        }
        case CurveKind::Line:
            // A vertical line (c2 = 0) answers with its abscissa.
            if (c[1] == 0.0) return -c[2] / c[0];
            return -(c[0] * x + c[2]) / c[1];
    }
    return 0.0;
}

}  // namespace kinemap
