#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "contact/curve.h"
#include "cspace/param_box.h"
#include "geometry/element.h"
#include "geometry/work_limit.h"

namespace kinemap {

struct HalfEdge;

// An x-monotone piece of a contact curve, region boundary or box side: a straight
// segment, a half-circle arc or a polyline with lexicographically sorted vertices.
//
// Vocabulary used by the arrangement code: a piece is vertical when its first and last
// points have equal x; its current segment is points[segment] → points[segment + 1]
// (for an arc: its two end points, with the circle giving the shape in between).
struct CurvePiece {
    // The piece is a circular arc: center/radius/upper give its shape, points holds its
    // two end points only.
    bool isArc = false;
    // Arcs: the upper half y = cy + √(r² − (x − cx)²); false: the lower half.
    bool upper = false;
    // The region on the left of the piece, walking from its first point to its last,
    // is the side the piece does not exclude.
    bool freeOnLeft = false;
    // Index of the polyline segment the sweep is currently on; 0 when made.
    std::int32_t segment = 0;
    // Sorted: points.front() is lexicographically smallest (x first, then y) and
    // points.back() largest. Two entries for segments and arcs. A vertical piece made by
    // normalizeSteepPieces keeps its point order, so its last point may lie below its
    // first. Owned by the piece.
    std::vector<Point> points;
    // Arc centre and radius; zero for other pieces.
    Point center;
    double radius = 0.0;
    // The forward half-edge the sweep last started on this piece; null when made. Not
    // owned: the half-edge belongs to the arrangement's edge list.
    HalfEdge* openEdge = nullptr;
    // Slot of the piece in the sweep status while it is active; -1 when not in it.
    std::int32_t statusSlot = -1;
    // Rank in the fixed total order of pieces that orients every pair test of the sweep
    // (the sweep sets it to the piece's index in the list it sweeps).
    std::int32_t order = 0;
    // The contact curve the piece stands for: an index into the curve list the pieces
    // were made from (makeCurvePieces), or into whatever list the maker of the pieces
    // names (region boundaries); -1 for box sides and pieces of no known curve. Parts
    // cut from a piece, the steps normalizeSteepPieces adds and the connectors of
    // joinNearEnds take it from the piece they come from. The arrangement never reads it.
    std::int32_t curve = -1;
};

// Number of entries of points (2 for segments and arcs).
inline std::int32_t pointCount(const CurvePiece& piece) {
    return static_cast<std::int32_t>(piece.points.size());
}

// First and last point equal in x: the sweep never puts the piece into its status.
inline bool isVerticalPiece(const CurvePiece& piece) {
    return piece.points.front().x == piece.points.back().x;
}

// A piece list owns its pieces; half-edges and the sweep status point into them, so the
// pieces must stay where they are (hence one heap record per piece) and must outlive
// every arrangement built from the list.
using PieceList = std::vector<std::unique_ptr<CurvePiece>>;

// The pieces of one loop pair's contact curves followed by the sides of the box, in this
// order: each curve's pieces in curve order (a curve cut at the seam gives several, in
// order along the curve), with curve set to the curve's index in curves, then the box
// sides. A curve end that lies on another curve's
// interior is made a vertex of that curve's polyline (threadLoneEnds). periodicY is true when the
// pair's second part rotates (y is an angle and curves leaving at y = π re-enter at y = −π).
// tolerance (> 0) is the pair's curve tolerance: the largest ordinate error accepted at
// the tested points of a polyline interval, or, over a steep stretch narrower than a
// millionth of it, the largest distance. pieces must be empty. Throws WorkLimitExceeded
// ("the contact curves need more than N polyline points") when the polylines of all the
// curves together would pass limits.polylinePoints, and (toleranceHelps false) when
// pinning them would test more than limits.endTests curve ends; the limits are met as by
// drawing the curves in order, so the error is the one makeCurvePiecesSerially throws.
// The curves are drawn in parallel (oneTBB); the pieces do not depend on the thread count.
void makeCurvePieces(bool periodicY, const ParamBox& box, double tolerance, PieceList& pieces,
                     const std::vector<ContactCurve>& curves, const WorkLimits& limits = {});

// makeCurvePieces drawing one curve after another on the calling thread: the same pieces
// and the same first error. makeCurvePieces falls back to it when the curves drawn at the
// same time together pass a limit.
void makeCurvePiecesSerially(bool periodicY, const ParamBox& box, double tolerance,
                             PieceList& pieces, const std::vector<ContactCurve>& curves,
                             const WorkLimits& limits = {});

// Appends the pieces of one contact curve: a segment for a Line curve or a curve whose
// end points have equal x, an arc for a Circle curve, otherwise adaptive polylines (cut
// at the seam y = ±π when periodicY is set), within limits.polylinePoints as above.
void pieceFromCurve(const ContactCurve& curve, bool periodicY, double tolerance, PieceList& pieces,
                    const WorkLimits& limits = {});

// Appends the sides of the box with the box interior on their free side: right, left,
// then bottom and top; with periodicY, bottom and top are split at the x of every piece
// end already in the list that lies on them, so those ends become vertices.
void addBoxPieces(bool periodicY, PieceList& pieces, const ParamBox& box);

// A new two-point straight piece from start to end whose left side (in that direction)
// is free when side is true; stored in sorted order, freeOnLeft adjusted to match.
std::unique_ptr<CurvePiece> makeSegmentPiece(Point start, Point end, bool side);

// Replaces every two-point piece whose x-range is at most 1e-9·max(1, |x|) wide and
// whose Δy exceeds 1e-14 by a vertical piece at its first x plus a horizontal piece over
// the old x-range at its last y (appended, with the piece's free side and curve). Pieces
// appended here are not revisited.
void normalizeSteepPieces(PieceList& pieces);

// Index of the polyline segment that pieceY uses at x when not told to use the current
// one: the smallest i in 0 … pointCount−3 with x < points[i+1].x, else pointCount−2.
std::int32_t segmentIndexAt(const CurvePiece& piece, double x);

// Ordinate of the piece at abscissa x. Arcs: the half-circle value (the centre ordinate
// outside the circle's x-range). Polylines: linear in x along the current segment when
// useCurrentSegment is set, else along the first segment whose end lies right of x (the
// last one when none does); x outside the segment extrapolates.
double pieceY(const CurvePiece& piece, double x, bool useCurrentSegment);

// Slope dy/dx at x. Polylines: that of the current segment whatever x is. Arcs: the
// tangent slope, 1e20 at or beyond the ends of the circle's x-range.
double pieceSlope(const CurvePiece& piece, double x);

}  // namespace kinemap
