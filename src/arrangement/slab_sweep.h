#pragma once

#include <cstddef>

#include "arrangement/pieces.h"
#include "arrangement/planar_map.h"
#include "geometry/work_limit.h"

namespace kinemap {

// The sweep and the edge levels of a large piece list, in vertical slabs side by side.
//
// The box is cut by vertical lines into slabs of about equal numbers of polyline points;
// each cut lies in a wide gap between the abscissae of the points, away from every piece
// end and polyline vertex. Pieces that cross a cut are cut there into parts that share
// the end point on the line, so no piece reaches over a cut; each slab's pieces, in the
// list's order, are swept and levelled on their own (oneTBB), and their half-edges are
// joined into arrangement in slab order, which keeps the origins in nondecreasing x.
// The map is the one sweepPieces makes but for the extra vertices on the cut lines
// (two edges of one curve meeting there), and it is the same for every thread count:
// the cuts depend on the pieces alone.
//
// Returns false, having changed nothing, when the list is too small to be worth it
// (fewer than slabMinimumPieces()), when no good cuts are found, or when some slab
// passes a limit: the caller then sweeps the whole list as usual, which also throws the
// error it would always throw. The parts of cut pieces are appended to pieces, which
// owns them; the pieces they come from stay in the list without edges.
bool sweepInSlabs(Arrangement& arrangement, PieceList& pieces, const WorkLimits& limits);

// The fewest pieces for which sweepInSlabs cuts: 20000, or as KINEMAP_SLABS says: "0"
// never cuts, "always" cuts every list of 16 pieces or more (for soak runs of the cut
// path on small mechanisms).
std::size_t slabMinimumPieces();

// For tests: the fewest pieces to cut, in place of the default and KINEMAP_SLABS
// (SIZE_MAX never cuts); 0 puts them back.
void setSlabMinimumPieces(std::size_t pieces);

}  // namespace kinemap
