#pragma once

// Placing the two parts of a pair in the plane at a configuration and testing whether
// they overlap, independently of the configuration-space machinery: every element
// placed by the parts' own frame rules, outlines tested for crossings, and material
// containment by crossing numbers on finely sampled polygons.

#include <vector>

#include "../geometry/reference_geometry.h"
#include "cspace/pair.h"
#include "geometry/predicates.h"
#include "model/part.h"

namespace kinemap::testing {

// A loop of the part placed in the plane with the part at the given position.
inline std::vector<Element> placed(const Part& part, const Loop& loop, double position) {
    std::vector<Element> out;
    for (const Element& e : loop.elements) {
        if (part.rotating)
            out.push_back(rotateElement(e, position, part.refPoint));
        else
            out.push_back(transformElement(e, 1, 0, part.refPoint + position * part.direction));
    }
    return out;
}

// Whether a point lies in a body's material: inside its outer loop and in no hole,
// by crossing numbers on finely sampled polygons.
inline bool materialContains(const std::vector<std::vector<Element>>& body, Point p) {
    if (body.empty() || !polygonContains(loopPolygon(body[0], 64), p)) return false;
    for (std::size_t i = 1; i < body.size(); ++i)
        if (polygonContains(loopPolygon(body[i], 64), p)) return false;
    return true;
}

// Whether two placed bodies overlap: their outlines cross, or, when they do not, a
// point of one outline lies in the other's material.
inline bool bodiesOverlap(const std::vector<std::vector<Element>>& a,
                          const std::vector<std::vector<Element>>& b) {
    for (const auto& la : a)
        for (const auto& lb : b)
            for (const Element& ea : la)
                for (const Element& eb : lb)
                    if (elementsIntersect(ea, eb)) return true;
    if (a.empty() || b.empty() || a[0].empty() || b[0].empty()) return false;
    return materialContains(b, a[0][0].start) || materialContains(a, b[0][0].start);
}

// Whether first at x and second at y overlap, over every two bodies whose depth
// intervals overlap.
inline bool partsOverlap(const Part& first, const Part& second, Point c) {
    for (const Body& g : first.bodies) {
        for (const Body& h : second.bodies) {
            if (!(h.depthHigh > g.depthLow && h.depthLow < g.depthHigh)) continue;
            std::vector<std::vector<Element>> a, b;
            for (const Loop& loop : g.loops) a.push_back(placed(first, loop, c.x));
            for (const Loop& loop : h.loops) b.push_back(placed(second, loop, c.y));
            if (bodiesOverlap(a, b)) return true;
        }
    }
    return false;
}

// The same for the pair's parts.
inline bool partsOverlap(const Pair& pair, Point c) {
    return partsOverlap(*pair.first, *pair.second, c);
}

}  // namespace kinemap::testing
