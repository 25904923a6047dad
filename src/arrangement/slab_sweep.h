#pragma once

#include <cstddef>

#include "arrangement/pieces.h"
#include "arrangement/planar_map.h"
#include "geometry/work_limit.h"

namespace kinemap {

// The sweep, the edge levels and the vertex assembly of a large piece list, in vertical
// slabs side by side.
//
// The box is cut by vertical lines into slabs of about equal numbers of polyline points;
// each cut lies in a wide gap between the abscissae of the points, away from every piece
// end and polyline vertex. Pieces that cross a cut are cut there into parts that share
// the end point on the line, so no piece reaches over a cut and no edge passes one. Each
// slab's pieces, in the list's order, are swept, levelled and assembled on their own
// (oneTBB); their half-edges and sorted lists are joined into arrangement in slab order,
// and the half-edges of each origin on a cut are put together in rotation order. The
// map is the one the whole list makes but for the extra vertices on the cuts (two edges
// of one curve meeting there), and it is the same for every thread count: the cuts
// depend on the pieces alone.
//
// Returns false, having left arrangement empty, when the list is too small to be worth
// it (fewer than slabMinimumPieces()), when no good cuts are found, when some slab
// passes a limit, or when the assembly leaves a vertical edge on a cut (which vertices of
// the next slab might have to cut): the caller then makes the whole list's map as usual,
// which also throws the error it would always throw. The parts of cut pieces are
// appended to pieces, which owns them; the pieces they come from stay in the list
// without edges.
bool buildInSlabs(Arrangement& arrangement, PieceList& pieces, const WorkLimits& limits);

// The fewest pieces for which buildInSlabs cuts: 20000, or as KINEMAP_SLABS says: "0"
// never cuts, "always" cuts every list of 16 pieces or more (for soak runs of the cut
// path on small mechanisms).
std::size_t slabMinimumPieces();

// For tests: the fewest pieces to cut, in place of the default and KINEMAP_SLABS
// (SIZE_MAX never cuts); 0 puts them back.
void setSlabMinimumPieces(std::size_t pieces);

}  // namespace kinemap
