#pragma once

#include "geometry/element.h"

namespace kinemap {

// 2π and π as the algorithms use them: wrapAngle and every periodic range rely on these
// exact doubles.
inline constexpr double twoPi = 6.283185307179586;
inline constexpr double pi = 3.141592653589793;

// Sign (−1, 0, +1) of cross(a − o, b − o): +1 when b lies counter-clockwise of a as seen
// from o, 0 when o, a and b are collinear. Exact for coordinates that are zero or of
// magnitude between 1e-100 and 1e100, where no product of the differences' parts
// overflows or underflows. Two directions leaving one vertex can differ by less than the
// rounding of their coordinate differences (1.1e-16 relative), so neither the rounded
// differences nor their rounded cross product can be trusted for near-collinear ones.
int orientation(Point o, Point a, Point b);

// The angle of a direction by atan2, in [−π, π]; the zero vector (either sign of zero)
// has angle 0.
double directionAngle(Point v);

// v reduced into [−π, π]; π and −π are returned unchanged.
double wrapAngle(double v);

// Whether v lies in the closed interval from lo to hi, which wraps through ±π when
// lo > hi.
bool inAngleRange(double v, double lo, double hi);

// Whether a comes before b along the interval (lo, hi), which wraps when lo >= hi.
bool precedesIn(double a, double b, double lo, double hi);

// Whether the direction v lies in the counter-clockwise range of directions from `from`
// to `to`, both bounds included; equal bounds mean the whole circle. A v or a bound
// without a direction (zero, or not finite: see hasDirection) gives false, so an
// undefined normal lies in no cone and an undefined cone holds nothing.
bool normalInCone(Point v, Point from, Point to);

// Whether a contact at p with the element's outward normal n lies on the element.
bool onElement(Point p, Point n, const Element& element);

// Two roots of an equation. `found` false means no (real) root; which of t1, t2 are
// then meaningful is stated by each solver.
struct Roots {
    bool found = false;
    double t1 = 0.0;
    double t2 = 0.0;
};

// The roots t of a·sin(t + d) + b·cos(t + d) + c = 0, each in [−π, π]. With a and b both
// exactly 0 nothing is found and t1 = t2 = 0. When |c| ≥ √(a² + b²) the roots are those
// of the nearest tangency and are returned with found = (within tol of it); tol = 0
// counts an exact tangency as no root.
Roots solveSinCos(double a, double b, double c, double d, double tol);

// The roots t of cos(t + b) = a; nothing is found when |a| ≥ 1 (t1 = t2 = 0).
Roots solveCos(double a, double b);

// An intersection point, or none.
struct PointHit {
    bool found = false;
    Point point;
};

// Two intersection points, or none.
struct PointPair {
    bool found = false;
    Point first;
    Point second;
};

// The lines a1·x + b1·y + c1 = 0 and a2·x + b2·y + c2 = 0; none when parallel
// (determinant exactly 0).
PointHit intersectLines(Line l1, Line l2);

// The circle (center, radius) and the line; none when the line is tangent or misses.
// The points come in the order foot − h·(b, −a), foot + h·(b, −a).
PointPair intersectLineCircle(Point center, double radius, Line line);

// Two circles; the first point lies on the left of the direction c1 → c2. With tolerant
// set, circles within 1e-12 (in squared distance) of tangency count as tangent and give
// their touching point twice; without it only an exact tangency does. Circles with the
// same centre give none (they are disjoint or identical). A first circle of radius 0 (a
// corner) on the second circle gives its centre twice.
PointPair intersectCircles(bool tolerant, Point c1, double r1, Point c2, double r2);

// Whether p, assumed on the element's line or circle, lies on the element: between a
// segment's ends (ends included), anywhere on a full circle, within an arc's normal cone
// (bounds included). A corner contains no point, not even its own vertex (the radial
// direction there is undefined); its neighbours cover the vertex.
bool pointOnElement(Point p, const Element& element);

// Whether two elements share a point, from the intersections of their carriers: two
// arcs use intersectCircles without tolerance (an exact tangency counts), an arc and a
// segment intersectLineCircle (a tangent line counts as missing), two segments their
// lines (exactly parallel ones never meet). A degenerate segment meets nothing.
bool elementsIntersect(const Element& a, const Element& b);

// Whether the element crosses the vertical ray going up from p (the parity step of a
// point-in-loop test). An element whose end has the abscissa p.x may be miscounted, so
// callers keep p.x off every end abscissa; a corner never crosses.
bool crossesRayUp(const Element& element, Point p);

}  // namespace kinemap
