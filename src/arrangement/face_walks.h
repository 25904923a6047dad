#pragma once

#include <cstdint>
#include <vector>

#include "arrangement/pieces.h"
#include "arrangement/planar_map.h"
#include "cspace/regions.h"

namespace kinemap {

// Reads of a built arrangement. Every walk follows boundary cycles in the arrangement's
// own direction (h → h.twin.next, face on the left) and appends one ring per boundary
// cycle in the order of the face's boundaries (the outer boundary of a bounded face
// first); the region is never cleared.

// Per ring appended by a walk, per ring segment (segment k from point k to point k + 1,
// the last to point 0): the curve of the piece that segment follows (CurvePiece::curve).
using RingCurves = std::vector<std::vector<std::int32_t>>;

// One ring per boundary cycle holding the cycle's vertices, starting at the recorded
// half-edge's origin, without a closing copy. Curved edges contribute their end points
// only. When curves is given, one entry per ring is appended to it: segment k is the
// edge of the k-th half-edge of the cycle.
void faceVertexPolygons(const Face& face, Region& region, RingCurves* curves = nullptr);

// One ring per boundary cycle following curved edges within tolerance (the chord
// tolerance of arcs; polylines contribute their own vertices), closed by a copy of its
// first point. With mergeTolerance ≠ 0 a point within mergeTolerance of the last kept
// point in both coordinates is dropped. Throws WorkLimitExceeded ("a face of the free
// space needs more than N outline points") when the rings would pass
// limits.outlinePoints points in all. When curves is given, one entry per ring is
// appended to it: a segment takes the curve of the edge its start point was sampled on
// (at the join of two edges, whose end and start coincide, the segment of length 0
// between them belongs to the edge before); where points were dropped, a segment takes
// that of the last point dropped before its end, the stretch from which holds all of
// its length but about mergeTolerance. The closing segment from the copy of the first
// point (length 0) takes the curve of the segment before it.
void faceOutline(const Face& face, Region& region, double tolerance, double mergeTolerance,
                 const WorkLimits& limits = {}, RingCurves* curves = nullptr);

// Sets every face's depth: startDepth on startFace, and across every non-tiny edge one
// more when the crossed half-edge has its free side on the face left behind, one less
// otherwise. The unbounded face (unless it is the start) gets faces + 9 and is never
// entered; faces reached by no such path keep faces + 10.
void propagateDepth(Arrangement& arrangement, Face& startFace, std::int32_t startDepth);

// Appends the points of the edge of h from its origin to its twin's origin: the two ends
// of a vertical piece, else samplePiece over the edge's x-range in the edge's direction.
// False when an arc stopped short of its end at maxPoints points (see samplePiece).
bool appendEdgePoints(std::vector<Point>& points, const HalfEdge& h, double tolerance,
                      std::size_t maxPoints = SIZE_MAX);

// Appends points of the piece from abscissa x0 to x1 (x0 ≤ x1), both ends interpolated on
// the piece. Arcs: chords whose sagitta is at most tolerance; when tolerance is not
// positive or not below the arc's diameter only the two ends. Polylines: the polyline
// vertices strictly between x0 and x1. Returns false, with the walk left incomplete,
// when an arc would need more than maxPoints points (a tolerance below what its radius
// resolves); true otherwise.
bool samplePiece(const CurvePiece& piece, double x0, double x1, double tolerance,
                 std::vector<Point>& points, std::size_t maxPoints = SIZE_MAX);

}  // namespace kinemap
