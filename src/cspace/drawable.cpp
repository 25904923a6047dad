#include "cspace/drawable.h"

#include <algorithm>
#include <cmath>

#include "cspace/triangulation.h"
#include "geometry/predicates.h"
#include "model/part.h"

namespace kinemap {

Drawable buildDrawable(const std::vector<std::vector<Point>>& rings, double low, double high) {
    Drawable drawable;
    std::size_t pointCount = 0;
    for (const std::vector<Point>& ring : rings) pointCount += ring.size();
    drawable.outlineVertices.reserve(3 * pointCount);

    std::vector<Triangle> triangles;
    triangulateRegion(rings, triangles);
    drawable.triangleVertexCount = static_cast<std::int32_t>(3 * triangles.size());
    drawable.triangleVertices.reserve(9 * triangles.size());

    drawable.loopStarts.reserve(rings.size() + 1);
    drawable.loopStarts.push_back(0);
    for (const std::vector<Point>& ring : rings) {
        drawable.loopStarts.push_back(drawable.loopStarts.back() +
                                      static_cast<std::int32_t>(ring.size()));
        for (const Point& p : ring) {
            drawable.outlineVertices.push_back(p.x);
            drawable.outlineVertices.push_back(p.y);
            drawable.outlineVertices.push_back(high);
        }
    }

    const double middle = (low + high) * 0.5;
    for (const Triangle& t : triangles) {
        for (const Point& p : {t.a, t.b, t.c}) {
            drawable.triangleVertices.push_back(p.x);
            drawable.triangleVertices.push_back(p.y);
            drawable.triangleVertices.push_back(middle);
        }
    }
    return drawable;
}

void appendElementPoints(double tolerance, std::vector<Point>& polyline, const Element& element) {
    if (polyline.empty()) polyline.push_back(entryPoint(element));
    if (isArc(element) && element.radius == 0.0) return;
    if (isArc(element) && element.radius > 0.0) {
        const double r = element.radius;
        double a0 = std::atan2(element.startNormal.y, element.startNormal.x);
        double a1 = std::atan2(element.endNormal.y, element.endNormal.x);
        if (!element.forward) {
            // Inward normals: turn them round into the directions from the centre.
            a0 = wrapAngle(a0 + pi);
            a1 = wrapAngle(a1 + pi);
        }
        // Equal angles (a full circle) give the whole turn.
        const double span = a1 > a0 ? a1 - a0 : a1 + twoPi - a0;
        // From tolerance = 2r on every chord is within tolerance, and acos gives a half
        // turn (which flattens a full circle into a line) or leaves its domain; with
        // tolerance ≤ 0, or so small against r that 1 − tolerance / r rounds to 1, it
        // gives no positive step. A quarter turn is then a finite step that keeps the
        // outline a polygon with area.
        const double cosine = 1.0 - tolerance / r;
        double step = tolerance > 0.0 && cosine > -1.0 ? std::acos(cosine) : 0.0;
        if (!(step > 0.0)) step = pi / 2;
        const long count = static_cast<long>(span / step);
        for (long i = 1; i <= count; ++i) {
            const double theta = element.forward ? a0 + static_cast<double>(i) * step
                                                 : a1 - static_cast<double>(i) * step;
            polyline.push_back(
                {element.center.x + r * std::cos(theta), element.center.y + r * std::sin(theta)});
        }
    }
    polyline.push_back(exitPoint(element));
}

void preparePartOutlines(Part& part, DepthRange& depthRange, double tolerance) {
    for (const Body& body : part.bodies) {
        depthRange.low = std::min(depthRange.low, body.depthLow);
        depthRange.high = std::max(depthRange.high, body.depthHigh);
        std::vector<std::vector<Point>>& bodyOutlines = part.outlines.emplace_back();
        for (const Loop& loop : body.loops) {
            std::vector<Point>& polyline = bodyOutlines.emplace_back();
            for (const Element& element : loop.elements) {
                appendElementPoints(tolerance, polyline, element);
            }
        }
    }
}

void buildPartDrawables(Part& part) {
    for (std::size_t i = 0; i < part.bodies.size(); ++i) {
        const Body& body = part.bodies[i];
        if (i < part.outlines.size()) {
            part.drawables.push_back(
                buildDrawable(part.outlines[i], body.depthLow, body.depthHigh));
        } else {
            part.drawables.push_back(buildDrawable({}, body.depthLow, body.depthHigh));
        }
    }
}

}  // namespace kinemap
