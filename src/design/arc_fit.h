#pragma once

// Shared by the part generators: arcs through points, biarc approximation of smooth
// curves within a tolerance, and small operations on profile elements.

#include <functional>
#include <string>
#include <vector>

#include "design/profile.h"
#include "geometry/element.h"

namespace kinemap {

// A point of a parametrised curve and its unit tangent in the direction of increasing
// parameter.
struct CurveSample {
    Point point;
    Point tangent;
};

// A smooth curve: the sample at a parameter of its range.
using SampledCurve = std::function<CurveSample(double)>;

// The arc from p leaving in the unit direction tangent and ending at q (a segment when
// q lies on the tangent line to 1e-12 relative). The arc turns by less than 2π.
ProfileElement arcFromTangent(Point p, Point tangent, Point q);

// The arc about center from p to q, of radius |p − center|, turning the short way (less
// than π): counter-clockwise when q lies to the left of p as seen from the centre.
ProfileElement shortArc(Point center, Point p, Point q);

// The element travelled from end to start.
ProfileElement reversedElement(const ProfileElement& e);

// The element turned counter-clockwise about the origin by the rotation (c, s), then
// moved by t.
ProfileElement transformedElement(const ProfileElement& e, double c, double s, Point t);

// The element mirrored in the x axis (y → −y), which reverses its turning.
ProfileElement mirroredElement(const ProfileElement& e);

// The loop travelled backwards (elements reversed and in reverse order).
ProfileLoop reversedLoop(const ProfileLoop& loop);

// The full circle of radius r about c, counter-clockwise, starting at c + (r, 0).
ProfileLoop circleLoop(Point c, double r);

// Appends to out pairs of tangent arcs (biarcs) that approximate curve over [t0, t1]:
// nine points of the curve inside each biarc's interval lie within tolerance of it, and
// the ends of every biarc (not the joint of its two arcs) are points of the curve, except that the
// first arc starts at `start` and the last ends at `end` when those are given (exact copies for
// joining, which must lie on the curve up to rounding). The interval is halved wherever a biarc
// misses the tolerance; throws ProfileError naming `what` when that goes deeper than the curve
// allows (a cusp, or a tangent that turns back). params, when given, receives for every element
// appended the parameter at its start.
void appendBiarcs(const SampledCurve& curve, double t0, double t1, double tolerance,
                  const Point* start, const Point* end, const std::string& what,
                  std::vector<ProfileElement>& out, std::vector<double>* params = nullptr);

// The distance from p to the element.
double distanceToElement(Point p, const ProfileElement& e);

// The loop as kernel elements (arcs counter-clockwise from start to end, forward false
// for a clockwise arc), for the kernel's exact predicates.
std::vector<Element> kernelElements(const ProfileLoop& loop);

// The index of the first element of a self-crossing of the loop, or −1 when the loop
// is simple.
int firstSelfCrossing(const ProfileLoop& loop);

// "%.*g" of a number, for messages.
std::string formatNumber(double v, int digits = 6);

}  // namespace kinemap
