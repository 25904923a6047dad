#pragma once

#include <cstdint>
#include <vector>

#include "arrangement/pieces.h"
#include "cspace/param_box.h"
#include "cspace/regions.h"

namespace kinemap {

// The intersection, inside box, of k ≥ 1 region lists, the regions of each list
// disjoint: the faces of the arrangement of all their ring edges and the box sides that
// lie in all k lists. Absent when any list is absent; may be an empty list. When some
// list has sources (all of them indexing one contact list), the result has them too:
// each segment that of the ring segment it lies on (of either, where two coincide), -1
// on the box sides and on segments of lists without sources.
OptionalRegionList intersectRegionLists(const std::vector<const OptionalRegionList*>& lists,
                                        const ParamBox& box);

// The complement of a region list inside box; the complement of an absent list is the
// whole box. Absent only when the arrangement has no bounded face.
OptionalRegionList blockedRegions(const OptionalRegionList& list, const ParamBox& box);

// Appends one straight piece per ring edge of the region, free on the region's outside,
// except edges lying on the box border, which the box sides stand for. With sources
// (shaped as region: per ring, per segment) each piece's curve is its segment's source;
// otherwise -1.
void appendBoundaryPieces(const Region& region, const ParamBox& box, PieceList& pieces,
                          const std::vector<std::vector<std::int32_t>>* sources = nullptr);

}  // namespace kinemap
