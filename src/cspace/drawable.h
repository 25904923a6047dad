#pragma once

#include <cstdint>
#include <vector>

#include "geometry/element.h"

namespace kinemap {

struct Part;

// Loops and filling triangles of an area, laid out for vertex-array drawing.
struct Drawable {
    // Index in outline vertices (counted in vertices, not doubles) of the first vertex of
    // each loop, followed by the total vertex count: 0, then the running sums of the
    // loops' point counts; one entry more than there are loops.
    std::vector<std::int32_t> loopStarts;
    // Three times the number of triangles.
    std::int32_t triangleVertexCount = 0;
    // x, y, z of every loop point, loop after loop.
    std::vector<double> outlineVertices;
    // x, y, z of the three corners of every triangle, triangle after triangle; empty when
    // there are no triangles.
    std::vector<double> triangleVertices;
};

// A depth interval normal to the plane. The default is empty (low above high), so that
// widening it by a first body gives that body's interval.
struct DepthRange {
    double low = 1e20;
    double high = -1e20;
};

// The drawable of a region, or of a body's outline polylines (the same shape: the first
// sequence the outer boundary, the others holes). Outline points get z = high; the
// triangles of triangulateRegion get z = (low + high) × 0.5, so that outlines lie over
// fills under depth testing. Configuration-space regions use low = high = 0.
Drawable buildDrawable(const std::vector<std::vector<Point>>& rings, double low, double high);

// Appends the points of one element, taken in its outline direction, to a polyline: its
// first point when the polyline is empty, then for an arc of positive radius the
// intermediate points of the angular step acos(1 − tolerance / radius) (a chord of that
// step lies within tolerance of the arc), then its last point. A corner (radius 0) adds
// nothing beyond that first point. tolerance is a length in the element's units; when it
// is not positive, or at least twice the radius, or so small that the step rounds to 0,
// the step is a quarter turn, which keeps a full circle's polyline a square rather than
// a flat sliver.
void appendElementPoints(double tolerance, std::vector<Point>& polyline, const Element& element);

// Fills part.outlines with one list per body and, in it, one closed polyline per loop
// (first point repeated at the end), sampled by appendElementPoints with tolerance; and
// widens depthRange to cover every body's depth interval.
void preparePartOutlines(Part& part, DepthRange& depthRange, double tolerance);

// Appends to part.drawables one Drawable per body, from that body's outline polylines,
// between its depthLow and depthHigh. A body without outline polylines (outlines not
// prepared) gets an empty drawable.
void buildPartDrawables(Part& part);

}  // namespace kinemap
