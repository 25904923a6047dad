#include "cspace/zones.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "cspace/drawable.h"
#include "cspace/region_ops.h"
#include "cspace/triangulation.h"
#include "geometry/offset.h"

namespace kinemap {

namespace {

// Half the flux of the position vector through the loop along the elements' own
// outward normals, ½ ∮ p · n ds: by the divergence theorem the area enclosed when the
// normals point out of it (an outer boundary), minus that area when they point into it
// (a hole, whose normals point away from the material). A loop that an offset turns
// inside out keeps its normals but has its geometry point-reflected, which a plain
// orientation test does not see (a square shrunk past its inner radius runs
// counter-clockwise again); the flux changes sign. Corners have no length and add
// nothing.
double normalFlux(const std::vector<Element>& elements) {
    double flux = 0;
    for (const Element& e : elements) {
        if (e.kind == ElementKind::Segment) {
            const Point d = e.end - e.start;
            const Point mid = 0.5 * (e.start + e.end);
            flux += vectorLength(d) * dot(mid, e.startNormal);
        } else if (e.radius > 0) {
            // Arcs run counter-clockwise from start to end; the normal is the direction
            // from the centre for material inside the circle, its opposite otherwise,
            // so p · n = ±(c · u + r) with u the unit direction at angle θ.
            const double r = e.radius;
            const Point c = e.center;
            const double a0 = std::atan2(e.start.y - c.y, e.start.x - c.x);
            double a1 = std::atan2(e.end.y - c.y, e.end.x - c.x);
            if (!(a1 > a0)) a1 += 2 * std::numbers::pi;
            const double integral =
                r * (c.x * (std::sin(a1) - std::sin(a0)) - c.y * (std::cos(a1) - std::cos(a0))) +
                r * r * (a1 - a0);
            flux += e.forward ? integral : -integral;
        }
    }
    return 0.5 * flux;
}

// Whether the offset of a loop has vanished: its elements all disappeared (a circle
// shrunk past its radius), or the offset turned it inside out (a polygon shrunk past
// its inner radius, a hole grown shut), which reverses the sign of its normal flux. A
// source loop without flux keeps any non-empty offset.
bool vanished(const std::vector<Element>& source, const std::vector<Element>& offset) {
    if (offset.empty()) return true;
    const double before = normalFlux(source);
    const double after = normalFlux(offset);
    if (before > 0) return !(after > 0);
    if (before < 0) return !(after < 0);
    return false;
}

// Exact equality of the four bounds.
bool sameBox(const ParamBox& a, const ParamBox& b) {
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

}  // namespace

std::unique_ptr<Part> offsetCopy(double d, const Part& part) {
    std::unique_ptr<Part> copy = copyWithoutGeometry(part);
    for (const Body& body : part.bodies) {
        Body offset;
        offset.depthLow = body.depthLow;
        offset.depthHigh = body.depthHigh;
        for (std::size_t k = 0; k < body.loops.size(); ++k) {
            Loop loop;
            loop.elements = offsetLoop(d, body.loops[k].elements);
            if (!vanished(body.loops[k].elements, loop.elements)) {
                offset.loops.push_back(std::move(loop));
            } else if (k == 0) {
                // The outer boundary vanished: the body has no material, whatever its
                // holes become.
                break;
            }
        }
        if (!offset.loops.empty()) copy->bodies.push_back(std::move(offset));
    }
    return copy;
}

void computeContactZones(Pair& pair, double w) {
    pair.zones.reset();
    pair.zoneTriangles.clear();
    pair.zoneDrawables.clear();
    // Written so that a NaN width takes this branch too.
    if (!(w > 0)) {
        pair.zones.emplace();
        return;
    }

    const Part& a = pair.firstAligned ? *pair.firstAligned : *pair.first;
    const Part& b = pair.secondAligned ? *pair.secondAligned : *pair.second;
    const std::unique_ptr<Part> aGrown = offsetCopy(w, a);
    const std::unique_ptr<Part> aShrunk = offsetCopy(-w, a);
    const std::unique_ptr<Part> bGrown = offsetCopy(w, b);
    const std::unique_ptr<Part> bShrunk = offsetCopy(-w, b);

    // Scratch boxes: the offset parts' own boxes narrowed to the pair's.
    ParamBox box1;
    ParamBox box2;
    const OptionalRegionList grown =
        buildFreeSpace(*aGrown, *bGrown, box1, &pair.box, pair.curveTolerance);
    const OptionalRegionList shrunk =
        buildFreeSpace(*aShrunk, *bShrunk, box2, &pair.box, pair.curveTolerance);
    // An absent grown free space (the grown parts overlap everywhere, or no two bodies
    // are combined) makes the whole box blocked; in the second case the shrunk free
    // space is absent too and so are the zones.
    const OptionalRegionList blocked = blockedRegions(grown, pair.box);
    // The shrunk parts' own box is smaller than the pair's (the range of reach shrinks
    // with them), so their free space stops at its sides, while the grown parts still
    // overlap a little beyond them: at the top of a cam's lift the zones would be cut
    // off flat. Outside their box the shrunk parts cannot overlap, so the shrunk free
    // space is extended to the pair's box: the complement, in the pair's box, of the
    // shrunk parts' blocked space in their own box.
    OptionalRegionList shrunkExtended;
    if (shrunk && !sameBox(box2, pair.box)) {
        const OptionalRegionList shrunkBlocked = blockedRegions(shrunk, box2);
        if (shrunkBlocked) shrunkExtended = blockedRegions(shrunkBlocked, pair.box);
    }
    const OptionalRegionList& shrunkFree = shrunkExtended ? shrunkExtended : shrunk;
    pair.zones = intersectRegionLists({&blocked, &shrunkFree}, pair.box);
    if (!pair.zones) return;
    checkRegions(*pair.zones, "computeContactZones");

    for (const Region& region : pair.zones->regions) triangulateRegion(region, pair.zoneTriangles);
    pair.zoneDrawables.reserve(pair.zones->regions.size());
    for (const Region& region : pair.zones->regions)
        pair.zoneDrawables.push_back(buildDrawable(region, 0, 0));
}

}  // namespace kinemap
