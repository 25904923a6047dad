#pragma once

#include <cmath>
#include <cstdint>

#include "geometry/vector_ops.h"

namespace kinemap {

enum class ElementKind : std::uint8_t { Segment = 0, Arc = 1 };

// One segment, arc or corner of a loop, with its unit outward normals at both ends.
//
// A segment has one normal along its length (startNormal == endNormal). An arc is
// always the counter-clockwise part of its circle from start to end; with forward
// true its normals point away from the centre (material inside the circle), with
// forward false towards it. A corner is an arc of radius 0 whose start, end and
// centre are the vertex; its normals are given, never derived. An arc with
// start == end and startNormal == endNormal is a full circle.
struct Element {
    ElementKind kind = ElementKind::Segment;
    // The loop runs from start to end when true, from end to start when false; the
    // outward normal is always on the right of the direction of travel.
    bool forward = true;
    Point start;
    Point end;
    Point center;       // arcs only; (0, 0) for a segment
    double radius = 0;  // arcs only; 0 for a corner and for every segment
    Point startNormal;  // unit outward normal at start
    Point endNormal;    // unit outward normal at end
};

inline bool isArc(const Element& e) {
    return e.kind == ElementKind::Arc;
}
// Both normals equal: a full circle, or a corner with a single normal.
inline bool isFullCircle(const Element& e) {
    return isArc(e) && e.start == e.end && e.startNormal == e.endNormal;
}
// The radius of an arc signed by its orientation: positive when the material lies
// inside the circle (forward), negative when it lies outside.
inline double signedRadius(const Element& arc) {
    return arc.forward ? arc.radius : -arc.radius;
}
// Where the loop enters and leaves the element, and the normals there.
inline Point entryPoint(const Element& e) {
    return e.forward ? e.start : e.end;
}
inline Point exitPoint(const Element& e) {
    return e.forward ? e.end : e.start;
}
inline Point entryNormal(const Element& e) {
    return e.forward ? e.startNormal : e.endNormal;
}
inline Point exitNormal(const Element& e) {
    return e.forward ? e.endNormal : e.startNormal;
}

Element makeSegment(Point start, Point end, bool forward);
Element makeArc(Point start, Point end, Point center, double radius, bool forward);
// As above, but the normals are stored as given and not recomputed.
Element makeSegmentWithNormals(Point start, Point end, Point startNormal, Point endNormal,
                               bool forward);
Element makeArcWithNormals(Point start, Point end, Point center, double radius, Point startNormal,
                           Point endNormal, bool forward);
// A corner at point: an arc of radius 0 with start, end and centre all equal to point.
Element makeCorner(Point point, Point startNormal, Point endNormal, bool forward);

// Recomputes both normals from the geometry and forward. A segment of zero length, or an
// arc end on its centre, has no normal there: it gets (0, 0) (see hasDirection), and no
// contact curve is made for such an element.
void deriveNormals(Element& e);

// A new element: e rotated about the origin by the rotation with cosine c and sine s,
// then translated by t. Normals are rotated and renormalised, never derived again, so
// corners and full circles stay what they were; a normal (0, 0) stays (0, 0).
Element transformElement(const Element& e, double c, double s, Point t);
// transformElement(e, cos angle, sin angle, t); angle in radians, counter-clockwise.
Element rotateElement(const Element& e, double angle, Point t);

// The point of e whose outward normal is the unit direction n. A stored normal passed
// back returns the stored end point bit for bit.
Point pointWithNormal(const Element& e, Point n);

// Counter-clockwise angle from u to v, in [0, 2π).
double ccwAngle(Point u, Point v);

// Whether the direction d (from the centre, not zero) lies on the arc, which runs
// counter-clockwise from start to end, both included; a full circle (start == end) holds
// every direction. Decided from the end points, not the stored normals.
bool directionOnArc(const Element& arc, Point d);

// The line a·x + b·y + c = 0 of a segment, (a, b) a unit vector.
struct Line {
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
};

// The segment's carrier line; (a, b) is its outward normal when outward is true and the
// opposite direction when it is false. A segment of zero length has none: (a, b) is then
// (0, 0) and so is c.
Line carrierLine(const Element& segment, bool outward);

}  // namespace kinemap
