#pragma once

#include <vector>

#include "arrangement/pieces.h"
#include "cspace/param_box.h"
#include "cspace/regions.h"

namespace kinemap {

// The intersection, inside box, of k ≥ 1 region lists, the regions of each list
// disjoint: the faces of the arrangement of all their ring edges and the box sides that
// lie in all k lists. Absent when any list is absent; may be an empty list.
OptionalRegionList intersectRegionLists(const std::vector<const OptionalRegionList*>& lists,
                                        const ParamBox& box);

// The complement of a region list inside box; the complement of an absent list is the
// whole box. Absent only when the arrangement has no bounded face.
OptionalRegionList blockedRegions(const OptionalRegionList& list, const ParamBox& box);

// Appends one straight piece per ring edge of the region, free on the region's outside,
// except edges lying on the box border, which the box sides stand for.
void appendBoundaryPieces(const Region& region, const ParamBox& box, PieceList& pieces);

}  // namespace kinemap
