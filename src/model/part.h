#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cspace/drawable.h"
#include "geometry/element.h"

namespace kinemap {

// Where an element of a loop comes from in the file, for naming it to the user. element
// counts the pattern elements of the loop's chains in file order (the first chain's
// pattern first), copy the displacement value that placed it (0 first). A corner the
// reader adds at a convex vertex has corner set: it lies between the element (element,
// copy) and the element (nextElement, nextCopy) that follows it in loop order.
struct ElementSource {
    std::int32_t element = -1;
    std::int32_t copy = 0;
    bool corner = false;
    std::int32_t nextElement = -1;
    std::int32_t nextCopy = 0;
};

// A closed outline: elements end to end in loop order, each traversed in the
// direction its forward flag gives. The loop owns its elements; contact curves and
// other working records point into this vector, so it is never resized after reading.
struct Loop {
    std::vector<Element> elements;
    // One per element, in the same order, when the loop was read from a file; empty for
    // loops made otherwise (working copies, tests).
    std::vector<ElementSource> sources{};
};

// A solid slab of a part: closed loops occupying the depth interval
// [depthLow, depthHigh] perpendicular to the plane.
struct Body {
    double depthLow = 0.0;
    double depthHigh = 0.0;
    // loops[0] is the outer boundary; the others are holes, stored with their element
    // order reversed from the file.
    std::vector<Loop> loops;
};

// Display colour, each channel in 0 … 1 (file value / 255).
struct Color {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
};

// A rigid part with one degree of freedom. Element coordinates are in the part's own
// frame, placed in the plane at refPoint turned by position (rotating), or at
// refPoint + position · direction (translating).
struct Part {
    std::string name;
    Color color;
    bool rotating = false;
    // Rotating: the pivot. Translating: the foot of the perpendicular from the origin
    // to the line of motion, so that dot(refPoint, direction) == 0.
    Point refPoint;
    // Unit vector of translation; meaningful only when rotating is false.
    Point direction;
    std::vector<Body> bodies;
    // Current motion parameter: radians counter-clockwise (rotating), or signed
    // distance along direction from refPoint (translating).
    double position = 0.0;
    // Rate of position per time unit, set by the simulation.
    double rate = 0.0;
    // Per body, per loop: the loop approximated by a polyline in the part's frame, made
    // once for display.
    std::vector<std::vector<std::vector<Point>>> outlines;
    // One per body: the body prepared for drawing.
    std::vector<Drawable> drawables;
    // During rate propagation: the part's rate has been decided.
    bool rateFixed = false;
};

// A new part with the same name, colour, motion, refPoint and direction as part, and
// no bodies: the start of a copy whose geometry is transformed.
inline std::unique_ptr<Part> copyWithoutGeometry(const Part& part) {
    auto copy = std::make_unique<Part>();
    copy->name = part.name;
    copy->color = part.color;
    copy->rotating = part.rotating;
    copy->refPoint = part.refPoint;
    copy->direction = part.direction;
    return copy;
}

// Where a part's frame stands in the plane with the part at a position: the frame's
// origin and its rotation in radians, counter-clockwise.
struct Placement {
    Point origin;
    double angle = 0.0;
};

// Rotating part: origin refPoint, angle = position. Translating part: origin
// refPoint + position · direction, angle 0.
inline Placement placePart(const Part& part, double position) {
    if (part.rotating) return {part.refPoint, position};
    return {part.refPoint + position * part.direction, 0.0};
}

}  // namespace kinemap
