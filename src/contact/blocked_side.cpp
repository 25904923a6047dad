#include "contact/blocked_side.h"

#include <algorithm>

namespace kinemap {

namespace {

// The derivative of a point turned about centre: the point turned a quarter about it.
Point turnRate(Point p, Point centre) {
    return {centre.y - p.y, p.x - centre.x};
}

}  // namespace

bool segmentLineBlockedLeft(const Element& e1, const Element& e2, Point start, Point end,
                            const Point* pivotOffset) {
    const Point travel = end - start;
    if (travel == Point{}) return false;
    const Point middle = 0.5 * (start + end);
    const Element s1 = rotateElement(e1, middle.x, {0.0, 0.0});
    const Element s2 = pivotOffset ? rotateElement(e2, middle.y, *pivotOffset)
                                   : rotateElement(e2, 0.0, {middle.y, 0.0});
    const Point d1 = s1.end - s1.start;
    const double length2 = dot(d1, d1);
    if (length2 == 0.0) return false;
    // The stretch of s1 that s2 covers, as parameters of s1.
    const double ua = dot(s2.start - s1.start, d1) / length2;
    const double ub = dot(s2.end - s1.start, d1) / length2;
    const double lo = std::max(0.0, std::min(ua, ub));
    const double hi = std::min(1.0, std::max(ua, ub));
    const double u = std::clamp((lo + hi) / 2, 0.0, 1.0);
    const Point m = s1.start + u * d1;
    const Point n1 = s1.startNormal;
    // gap = n1 · (p2 − p1) for the material points p1 of e1 and p2 of e2 now at m. Its
    // rates: turning e1 moves p1 (and n1, whose change meets a zero gap), moving e2 moves
    // p2.
    const double rateX = -dot(n1, turnRate(m, {0.0, 0.0}));
    const double rateY = pivotOffset ? dot(n1, turnRate(m, *pivotOffset)) : n1.x;
    const Point left{-travel.y, travel.x};
    return left.x * rateX + left.y * rateY < 0.0;
}

}  // namespace kinemap
