#pragma once

#include <string>
#include <vector>

#include "geometry/element.h"

namespace kinemap {

// One segment or arc of a profile, in the part's own frame (lengths in the design's
// unit).
struct ProfileElement {
    ElementKind kind = ElementKind::Segment;
    Point start;
    Point end;
    // Arcs only: the centre and the radius (> 0). The arc runs from start to end
    // counter-clockwise about the centre when counterClockwise is true, clockwise
    // otherwise; a full circle has start == end.
    Point center;
    double radius = 0;
    bool counterClockwise = true;
};

// A closed outline: elements end to end in order, the last ending where the first
// starts. Whoever makes it joins the ends exactly (copies the point); its orientation
// is not assumed, and whether it bounds material or a hole is decided by containment.
struct ProfileLoop {
    std::vector<ProfileElement> elements;
};

// The outlines of one body.
struct Profile {
    std::vector<ProfileLoop> loops;
};

// A segment from start to end.
inline ProfileElement profileSegment(Point start, Point end) {
    ProfileElement e;
    e.kind = ElementKind::Segment;
    e.start = start;
    e.end = end;
    return e;
}

// An arc about center of the radius given, from start to end, counter-clockwise when
// counterClockwise is true.
inline ProfileElement profileArc(Point center, double radius, Point start, Point end,
                                 bool counterClockwise) {
    ProfileElement e;
    e.kind = ElementKind::Arc;
    e.start = start;
    e.end = end;
    e.center = center;
    e.radius = radius;
    e.counterClockwise = counterClockwise;
    return e;
}

// Bad parameters or input for a profile: one line that names the place (the key, the
// DXF entity and its line); the caller puts the file name in front.
struct ProfileError {
    std::string message;
};

}  // namespace kinemap
