#pragma once

#include "geometry/element.h"

namespace kinemap {

// The closest points of two elements (segments, arcs, corners) placed in one plane.
struct ElementClosest {
    // Distance between the two points; 0 when the elements meet.
    double distance = 0.0;
    // The point of a and the point of b that realise the distance; where the elements
    // meet, both are one common point (for crossings, the one nearest the middle of a:
    // a segment's midpoint, an arc's point at half its sweep, for a full circle the
    // point opposite its start). Concentric arcs are as near all along the overlap of
    // their ranges; one pair on it is given.
    Point onA;
    Point onB;
    // Where the point lies on each element: an end (start or end, corners always), or
    // its interior (a full circle has no ends).
    bool aAtEnd = false;
    bool bAtEnd = false;
};

// The exact closest points of a and b: candidates are every end point against the other
// element, every crossing, and the interior pairs whose connecting line is normal to
// both; the nearest wins, of equal ones the first found in that order.
ElementClosest closestPoints(const Element& a, const Element& b);

// The unit outward normal of e at its point p (p on e up to rounding): the segment's
// normal, the radial direction of an arc (away from the centre when forward, towards it
// otherwise); (0, 0) for a corner, which has no normal of its own between its two.
Point outwardNormalAt(const Element& e, Point p);

}  // namespace kinemap
