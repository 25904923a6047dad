#pragma once

#include <cstdint>
#include <vector>

#include "geometry/element.h"

namespace kinemap {

// The formula of a CurveFunction. Kinds 3 to 5 share one formula and differ only in
// which contact routine made them.
enum class CurveKind : std::int32_t {
    Cosine = 0,           // c2·cos(x + c1) + c3
    Quotient = 1,         // (c1·cos(x + c2) − c3) / sin(x + c2) + c4
    CircleSweep = 2,      // c1 + c2·cos t + c4·√(c5 − (c6 − c2·sin t)²), t = x + c3
    AngleArcSegment = 3,  // root y of A·sin y + B·cos y + C = 0, first root when c8 is 0
    AngleSegmentArc = 4,  // as AngleArcSegment
    AngleArcArc = 5,      // as AngleArcSegment; c9, c10 hold its existence limits
    Circle = 6,           // c1 + c2·√(c3² − (c4 − x)²)
    Line = 7,             // the line c1·x + c2·y + c3 = 0
};

// A curve y = f(x) of a configuration plane with the side on which the two elements
// overlap. The curve is travelled from start to end; over increasing x "left" means
// above.
struct CurveFunction {
    CurveKind kind = CurveKind::Cosine;
    // c[0] … c[9] are the coefficients c1 … c10 of the formulas above.
    double c[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The blocked configurations lie on the left of the direction of travel.
    bool blockedLeft = false;
};

// y = f(x). valid is set to false where the formula has no real value (and left as it
// is otherwise); the caller sets it to true before the call.
double evaluateCurve(const CurveFunction& f, double x, bool& valid);

// A curve's value and its first two derivatives at one abscissa, from the formula.
struct CurveDerivatives {
    // False where the formula has no real value or no finite derivative (a pole, the
    // end of a circle's range, a vertical Line); y, dydx and d2ydx2 are then 0.
    bool valid = false;
    double y = 0.0;
    double dydx = 0.0;
    double d2ydx2 = 0.0;
};

// y = f(x), dy/dx and d²y/dx² of the curve's formula at x, in closed form for every
// kind (the root kinds by implicit differentiation of A(x)·sin y + B(x)·cos y + C(x) =
// 0). A Line's derivatives are those of its straight graph (0 for the second).
CurveDerivatives curveDerivatives(const CurveFunction& f, double x);

// The vertical line x = const as a Line curve function (c1 = 1, c2 = 0, c3 = −x).
inline CurveFunction verticalLine(double x, bool blockedLeft) {
    CurveFunction f;
    f.kind = CurveKind::Line;
    f.c[0] = 1.0;
    f.c[1] = 0.0;
    f.c[2] = -x;
    f.blockedLeft = blockedLeft;
    return f;
}

// One contact curve of two elements: the configurations from start to end at which
// firstElement (of the pair's first part) touches secondElement (of the second part).
// A Line curve is the straight segment start → end; every other curve is the graph of
// shape for x from start.x to end.x, with start.x < end.x.
struct ContactCurve {
    // Not owned: elements of the loops passed to the contact computation, valid only
    // while those loops live.
    const Element* firstElement = nullptr;
    const Element* secondElement = nullptr;
    Point start;
    Point end;
    CurveFunction shape;
};

// curveDerivatives of the curve's shape at x, except that a Line curve, which is the
// straight segment start → end (its coefficients may be all 0), takes its value and
// slope from the two ends; a vertical one (start.x == end.x) has none.
CurveDerivatives contactCurveDerivatives(const ContactCurve& curve, double x);

}  // namespace kinemap
