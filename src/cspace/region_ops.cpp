#include "cspace/region_ops.h"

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
bool periodicY(const ParamBox& box) { return box.ymin == -pi && box.ymax == pi; }

bool listContains(const OptionalRegionList& list, Point p) {
    if (!list) return false;
    for (const Region& region : list->regions)
        if (regionContains(region, p)) return true;
    return false;
}

// The arrangement of the pieces and the box sides, with face 1 as the start face at the
// given depth; null when it has no bounded face.
std::unique_ptr<Arrangement> arrangeAndClassify(PieceList& pieces, const ParamBox& box,
                                                const std::vector<const OptionalRegionList*>& lists) {
    addBoxPieces(periodicY(box), pieces, box);
    std::unique_ptr<Arrangement> arrangement = buildArrangement(pieces);
    if (arrangement->faces.size() < 2) return nullptr;
    Region start;
    faceVertexPolygons(arrangement->faces[1], start);
    const Point p = interiorPoint(start);
    // The depth of a face counts the lists that contain it.
    int count = 0;
    for (const OptionalRegionList* list : lists)
        if (listContains(*list, p)) ++count;
    propagateDepth(*arrangement, arrangement->faces[1], count);
    return arrangement;
}

RegionList facesAtDepth(const Arrangement& arrangement, int depth) {
    RegionList result;
    for (std::size_t k = 1; k < arrangement.faces.size(); ++k) {
        if (arrangement.faces[k].depth != depth) continue;
        Region region;
        faceVertexPolygons(arrangement.faces[k], region);
        result.regions.push_back(std::move(region));
    }
    return result;
}

}  // namespace

void appendBoundaryPieces(const Region& region, const ParamBox& box, PieceList& pieces) {
    for (const Ring& ring : region) {
        if (ring.empty()) continue;
        Point prev = ring.back();
        for (const Point cur : ring) {
            // The region, on the left of prev → cur, is not the free side.
            if (!onBorder(prev, cur, box)) pieces.push_back(makeSegmentPiece(prev, cur, false));
            prev = cur;
        }
    }
}

OptionalRegionList intersectRegionLists(const std::vector<const OptionalRegionList*>& lists,
                                        const ParamBox& box) {
    for (const OptionalRegionList* list : lists)
        if (!*list) return std::nullopt;
    PieceList pieces;
    for (const OptionalRegionList* list : lists)
        for (const Region& region : (*list)->regions) appendBoundaryPieces(region, box, pieces);
    const std::unique_ptr<Arrangement> arrangement = arrangeAndClassify(pieces, box, lists);
    if (!arrangement) return std::nullopt;
    return facesAtDepth(*arrangement, static_cast<int>(lists.size()));
}

OptionalRegionList blockedRegions(const OptionalRegionList& list, const ParamBox& box) {
    PieceList pieces;
    if (list)
        for (const Region& region : list->regions) appendBoundaryPieces(region, box, pieces);
    const std::unique_ptr<Arrangement> arrangement = arrangeAndClassify(pieces, box, {&list});
    if (!arrangement) return std::nullopt;
    return facesAtDepth(*arrangement, 0);
}

}  // namespace kinemap
