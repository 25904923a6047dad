#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "arrangement/pieces.h"
#include "arrangement/planar_map.h"

namespace kinemap {

// The crossing sweep: a vertical line moves left to right over the pieces (the X
// structure is the event queue, the Y structure the status of active pieces, bottom
// first). Every piece is cut into edges at its end points and at its crossings with its
// status neighbours. The relative order of two pieces at any abscissa is derived from one
// crossing list per pair, always computed in the same orientation, so the status order,
// the crossing events and the later rotation order never contradict each other.

enum class SweepEventKind : std::uint8_t {
    PieceStart = 0,      // first begins at x
    SegmentEnd = 1,      // first reaches the end of its current polyline segment at x
    PieceEnd = 2,        // first ends at x
    Crossing = 3,        // first (below) and second (above) cross at x
    NeighbourCheck = 4,  // first (below) and second (above) have just become neighbours
};

// One entry of the event queue (32 bytes: the queue holds about one per active piece
// and pending crossing; piece starts wait in a sorted list of their own).
struct SweepEvent {
    // Abscissa at which the event happens.
    double x = 0.0;
    // Order of the event among those at equal x and rank (below): the order in which
    // they were made, piece starts by piece index.
    std::uint64_t seq = 0;
    // The pieces, by their index in the swept list (CurvePiece::order); second is -1 for
    // kinds 0–2.
    std::int32_t first = 0;
    std::int32_t second = -1;
    SweepEventKind kind = SweepEventKind::PieceStart;
    // Order of the event among those at equal x: 0 for segment and piece ends, 1 for
    // crossings and neighbour checks, 2 for starts of pieces that are not vertical and
    // 3 for vertical ones.
    std::uint8_t rank = 0;
};

// The crossings of the current segments of two pieces.
struct CrossingList {
    // The first piece is below the second at the left end of the overlap of their
    // current segments.
    bool firstBelow = false;
    // Number of valid entries of x, 0 to 2.
    std::int32_t count = 0;
    // Crossing abscissae, ascending, each strictly inside the common x-range.
    double x[2] = {0.0, 0.0};
};

// Crossings of the current segments of a and b. The pair is always evaluated with the
// piece of smaller `order` as the first (the answer for the swapped query has firstBelow
// negated and the same abscissae), so both queries agree.
//
// Degenerate cases: segments touching at an end point, collinear overlapping segments
// and segments whose common x-range is one unit in the last place never cross; a
// computed crossing outside the common range is moved one step inside it; a line tangent
// to an arc's circle gives none, tangent circles give two equal crossings; arcs on one
// circle (coincident circles) give none; arcs whose circles' x-ranges do not overlap
// (no sample point for the order) have no crossing and the first counts as below. The
// initial order is sampled where the two shapes are farthest from any crossing and from
// their point of closest approach when no intersection was computed (shapes tangent
// within rounding), never at a touching point.
CrossingList crossingList(const CurvePiece& a, const CurvePiece& b);

// a is below b at abscissa x: the initial order of their crossing list flipped once for
// every listed crossing ≤ x.
bool isBelowAt(const CurvePiece& a, const CurvePiece& b, double x);

// The first crossing abscissa of a and b greater than x, if any.
struct NextCrossing {
    bool found = false;
    double x = 0.0;
};
NextCrossing nextCrossing(const CurvePiece& a, const CurvePiece& b, double x);

// Starts a forward half-edge of piece at p (piece.openEdge), recording the status
// neighbours below and above (either may be null) as its neighbours.
void startEdge(Arrangement& arrangement, CurvePiece& piece, Point p, CurvePiece* below,
               CurvePiece* above);
// Ends piece.openEdge at p by making its twin, recording the neighbours.
void endEdge(Arrangement& arrangement, CurvePiece& piece, Point p, CurvePiece* below,
             CurvePiece* above);

// The sweep stage of the build: creates the half-edges of all edges between consecutive
// events on every piece, in nondecreasing origin x, and fills their neighbour lists. Sets
// every piece's `order` to its list index. Pieces whose first and last points are equal
// get no edges. Neighbours found in the wrong order at an abscissa are exchanged there,
// also when one of them has just passed an inner polyline vertex (but never at a piece's
// first point). Throws WorkLimitExceeded ("the contact curves cross more than N times")
// past limits.crossings crossings, and before sweeping more than 2³¹ − 1 pieces.
void sweepPieces(Arrangement& arrangement, PieceList& pieces, const WorkLimits& limits = {});

// The same over a list of pieces owned elsewhere. With sharedCrossings, the limit bounds
// the crossings counted there by every sweep that shares it, so that sweeps of disjoint
// slabs running side by side stop together.
void sweepPieces(Arrangement& arrangement, const std::vector<CurvePiece*>& pieces,
                 const WorkLimits& limits, std::atomic<std::size_t>* sharedCrossings = nullptr);

}  // namespace kinemap
