#include "cspace/region_ops.h"

#include <algorithm>
#include <cmath>

#include "arrangement/face_walks.h"
#include "arrangement/planar_map.h"
#include "geometry/predicates.h"

namespace kinemap {

namespace {

bool onBorder(Point prev, Point cur, const ParamBox& box) {
    return (cur.x == prev.x && (prev.x == box.xmin || prev.x == box.xmax)) ||
           (cur.y == prev.y && (prev.y == box.ymin || prev.y == box.ymax));
}

// y is an angle cut at ±π exactly when the box spans [−π, π] in y.
bool periodicY(const ParamBox& box) {
    return box.ymin == -pi && box.ymax == pi;
}

bool listContains(const OptionalRegionList& list, Point p) {
    if (!list) return false;
    for (const Region& region : list->regions)
        if (regionContains(region, p)) return true;
    return false;
}

// The arrangement of the pieces and the box sides, every face's depth the number of
// lists that contain it; null when it has no bounded face.
std::unique_ptr<Arrangement> arrangeAndClassify(
    PieceList& pieces, const ParamBox& box, const std::vector<const OptionalRegionList*>& lists) {
    addBoxPieces(periodicY(box), pieces, box);
    std::unique_ptr<Arrangement> arrangement = buildArrangement(pieces);
    if (arrangement->faces.size() < 2) return nullptr;
    // The depth of a face counts the lists that contain it; it is found by containment
    // for one face and carried to the others across their edges. That face must hold a
    // point clear of its outline: a sliver (at a box corner, between two nearly equal
    // boundaries) can give a point on its outline, where containment may go either way,
    // and every depth would be off by one. Face 1 is taken when its point is clear, else
    // the first face whose point is, else the face with the clearest point.
    const double clear = 1e-6 * std::max({1.0, std::fabs(box.xmin), std::fabs(box.xmax),
                                          std::fabs(box.ymin), std::fabs(box.ymax)});
    std::size_t startFace = 1;
    Point p;
    double best = -1.0;
    for (std::size_t k = 1; k < arrangement->faces.size(); ++k) {
        Region outline;
        faceVertexPolygons(arrangement->faces[k], outline);
        if (outline.empty() || !(regionArea(outline) > 0)) continue;
        const DeepPoint deep = deepInteriorPoint(outline, clear);
        if (deep.clearance > best) {
            best = deep.clearance;
            startFace = k;
            p = deep.point;
        }
        if (best >= clear) break;
    }
    if (best < 0) {
        Region start;
        faceVertexPolygons(arrangement->faces[1], start);
        p = interiorPoint(start);
        startFace = 1;
    }
    int count = 0;
    for (const OptionalRegionList* list : lists)
        if (listContains(*list, p)) ++count;
    propagateDepth(*arrangement, arrangement->faces[startFace], count);
    return arrangement;
}

// The faces at depth, with the curves of their edges as sources when withSources is set.
RegionList facesAtDepth(const Arrangement& arrangement, int depth, bool withSources) {
    RegionList result;
    for (std::size_t k = 1; k < arrangement.faces.size(); ++k) {
        if (arrangement.faces[k].depth != depth) continue;
        Region region;
        RingCurves curves;
        faceVertexPolygons(arrangement.faces[k], region, withSources ? &curves : nullptr);
        result.regions.push_back(std::move(region));
        if (withSources) result.sources.push_back(std::move(curves));
    }
    return result;
}

// The list's sources when it has them shaped as its regions, else null.
const std::vector<std::vector<std::int32_t>>* regionSources(const RegionList& list, std::size_t r) {
    return list.sources.size() == list.regions.size() && !list.sources.empty() ? &list.sources[r]
                                                                               : nullptr;
}

}  // namespace

void appendBoundaryPieces(const Region& region, const ParamBox& box, PieceList& pieces,
                          const std::vector<std::vector<std::int32_t>>* sources) {
    for (std::size_t k = 0; k < region.size(); ++k) {
        const Ring& ring = region[k];
        if (ring.empty()) continue;
        const std::vector<std::int32_t>* ringSources =
            sources && k < sources->size() && (*sources)[k].size() == ring.size() ? &(*sources)[k]
                                                                                  : nullptr;
        // The closing segment (from the last point, index n − 1) comes first.
        std::size_t segment = ring.size() - 1;
        Point prev = ring.back();
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Point cur = ring[i];
            // The region, on the left of prev → cur, is not the free side.
            if (!onBorder(prev, cur, box)) {
                pieces.push_back(makeSegmentPiece(prev, cur, false));
                if (ringSources) pieces.back()->curve = (*ringSources)[segment];
            }
            prev = cur;
            segment = i;
        }
    }
}

OptionalRegionList intersectRegionLists(const std::vector<const OptionalRegionList*>& lists,
                                        const ParamBox& box) {
    for (const OptionalRegionList* list : lists)
        if (!*list) return std::nullopt;
    PieceList pieces;
    bool withSources = false;
    for (const OptionalRegionList* list : lists) {
        const RegionList& regions = **list;
        for (std::size_t r = 0; r < regions.regions.size(); ++r) {
            const auto* sources = regionSources(regions, r);
            withSources = withSources || sources;
            appendBoundaryPieces(regions.regions[r], box, pieces, sources);
        }
    }
    const std::unique_ptr<Arrangement> arrangement = arrangeAndClassify(pieces, box, lists);
    if (!arrangement) return std::nullopt;
    RegionList result = facesAtDepth(*arrangement, static_cast<int>(lists.size()), withSources);
    checkRegions(result, "intersectRegionLists");
    return result;
}

OptionalRegionList blockedRegions(const OptionalRegionList& list, const ParamBox& box) {
    PieceList pieces;
    if (list)
        for (const Region& region : list->regions) appendBoundaryPieces(region, box, pieces);
    const std::unique_ptr<Arrangement> arrangement = arrangeAndClassify(pieces, box, {&list});
    if (!arrangement) return std::nullopt;
    RegionList result = facesAtDepth(*arrangement, 0, false);
    checkRegions(result, "blockedRegions");
    return result;
}

}  // namespace kinemap
