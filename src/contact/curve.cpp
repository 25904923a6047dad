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

namespace {

// The derivatives of a root kind at x, y: F(x, y) = A(x)·sin y + B(x)·cos y + C(x) = 0
// differentiated implicitly. A′, B′, C′ and the second derivatives are taken from the
// coefficients directly (A′ = c1·cos x − c2·sin x, not B − c4), so that no constant term
// cancels against the part that varies with x.
CurveDerivatives rootDerivatives(const double* c, double x, double y) {
    const double s = std::sin(x);
    const double k = std::cos(x);
    const double sy = std::sin(y);
    const double ky = std::cos(y);
    const double a = c[0] * s + c[1] * k + c[2];
    const double b = c[0] * k - c[1] * s + c[3];
    const double da = c[0] * k - c[1] * s;
    const double db = -(c[0] * s + c[1] * k);
    const double dc = c[4] * k - c[5] * s;
    // A″ = −(A − c3), B″ = −(B − c4), C″ = −(C − c7), again from the coefficients.
    const double dda = db;
    const double ddb = -da;
    const double ddc = -(c[4] * s + c[5] * k);
    const double fy = a * ky - b * sy;
    const double fx = da * sy + db * ky + dc;
    const double fxx = dda * sy + ddb * ky + ddc;
    const double fxy = da * ky - db * sy;
    const double fyy = -(a * sy + b * ky);
    CurveDerivatives d;
    // Fy = 0 is the tangency of the two roots, where the curve turns vertical.
    if (fy == 0.0) return d;
    d.y = y;
    d.dydx = -fx / fy;
    d.d2ydx2 = -(fxx + 2.0 * fxy * d.dydx + fyy * d.dydx * d.dydx) / fy;
    d.valid = true;
    return d;
}

}  // namespace

CurveDerivatives curveDerivatives(const CurveFunction& f, double x) {
    CurveDerivatives d;
    bool valid = true;
    const double y = evaluateCurve(f, x, valid);
    if (!valid || !std::isfinite(x)) return d;
    const double* c = f.c;
    switch (f.kind) {
        case CurveKind::Cosine: {
            const double a = x + c[0];
            d.y = y;
            d.dydx = -c[1] * std::sin(a);
            d.d2ydx2 = -c[1] * std::cos(a);
            d.valid = true;
            break;
        }
        case CurveKind::Quotient: {
            // g = (c1·cos a − c3) / sin a: g′ = (c3·cos a − c1) / sin² a and
            // g″ = (2·c1·cos a − c3·(1 + cos² a)) / sin³ a, using sin² + cos² = 1. Near
            // a pole cos a is ±1 and both numerators cancel (entirely when the pole is
            // removable, c3 = ±c1), so they are written with σ = ±1 the sign of cos a
            // and m = 1 − σ·cos a, which is 2·sin²(a/2) or 2·cos²(a/2) and keeps its
            // digits there: c3·cos a − c1 = σ·((c3 − σ·c1) − c3·m) and
            // 2·c1·cos a − c3·(1 + cos² a) = 2·(c1 − σ·c3)·cos a − c3·m².
            const double a = x + c[1];
            const double s = std::sin(a);
            const double k = std::cos(a);
            const double sigma = k >= 0.0 ? 1.0 : -1.0;
            const double half = k >= 0.0 ? std::sin(0.5 * a) : std::cos(0.5 * a);
            const double m = 2.0 * half * half;
            d.y = y;
            d.dydx = sigma * ((c[2] - sigma * c[0]) - c[2] * m) / (s * s);
            d.d2ydx2 = (2.0 * (c[0] - sigma * c[2]) * k - c[2] * m * m) / (s * s * s);
            d.valid = true;
            break;
        }
        case CurveKind::CircleSweep: {
            // y = c1 + c2·cos t + c4·R, R = √(c5 − w²), w = c6 − c2·sin t: R·R′ = −w·w′
            // and R·R″ = −(w′² + w·w″ + R′²). R = 0 ends the range, where R′ is infinite.
            const double t = x + c[2];
            const double st = std::sin(t);
            const double kt = std::cos(t);
            const double w = c[5] - c[1] * st;
            const double r = std::sqrt(c[4] - w * w);
            if (!(r > 0.0)) return d;
            const double dw = -c[1] * kt;
            const double ddw = c[1] * st;
            const double dr = -w * dw / r;
            const double ddr = -(dw * dw + w * ddw + dr * dr) / r;
            d.y = y;
            d.dydx = -c[1] * st + c[3] * dr;
            d.d2ydx2 = -c[1] * kt + c[3] * ddr;
            d.valid = true;
            break;
        }
        case CurveKind::AngleArcSegment:
        case CurveKind::AngleSegmentArc:
        case CurveKind::AngleArcArc:
            d = rootDerivatives(c, x, y);
            break;
        case CurveKind::Circle: {
            // y = c1 + c2·R, R = √(c3² − u²), u = c4 − x: R′ = u / R, R″ = −c3² / R³.
            // R² is formed as (|c3| − |u|)·(|c3| + |u|), which keeps its digits near the
            // ends of the range, where the difference of the squares would cancel.
            const double radius = std::fabs(c[2]);
            const double u = c[3] - x;
            const double au = std::fabs(u);
            const double r = std::sqrt((radius - au) * (radius + au));
            if (!(r > 0.0)) return d;
            d.y = y;
            d.dydx = c[1] * u / r;
            d.d2ydx2 = -c[1] * (radius / r) * (radius / r) / r;
            d.valid = true;
            break;
        }
        case CurveKind::Line:
            // A vertical line has no slope; nor has a Line whose coefficients are all 0
            // (a curve described by its two ends only).
            if (c[1] == 0.0) return d;
            d.y = y;
            d.dydx = -c[0] / c[1];
            d.d2ydx2 = 0.0;
            d.valid = true;
            break;
    }
    if (!(std::isfinite(d.y) && std::isfinite(d.dydx) && std::isfinite(d.d2ydx2)))
        return CurveDerivatives{};
    return d;
}

CurveDerivatives contactCurveDerivatives(const ContactCurve& curve, double x) {
    if (curve.shape.kind != CurveKind::Line) return curveDerivatives(curve.shape, x);
    CurveDerivatives d;
    const double run = curve.end.x - curve.start.x;
    if (run == 0.0 || !std::isfinite(x)) return d;
    d.dydx = (curve.end.y - curve.start.y) / run;
    d.y = curve.start.y + (x - curve.start.x) * d.dydx;
    if (!(std::isfinite(d.y) && std::isfinite(d.dydx))) return CurveDerivatives{};
    d.valid = true;
    return d;
}

}  // namespace kinemap
