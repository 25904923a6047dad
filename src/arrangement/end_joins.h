#pragma once

#include <cstdint>
#include <vector>

#include "arrangement/pieces.h"
#include "contact/curve.h"

namespace kinemap {

// Closing the gaps between piece ends that are one point in exact arithmetic.
//
// The contact curves of a loop pair meet end to end: where one curve ends (the contact
// point reaches the end of an element) the next one begins. Their end points come from
// different formulas and differ in the last bits, or stop a few units in the last place
// short of the piece they should reach, or end on it tangentially. The arrangement joins
// vertices only when their points are equal, so such an end would stay open: the face
// walk turns back at the gap and a free and a blocked area become one face.
//
// Vocabulary: an end is a first or last point of a piece whose two points differ; an end
// is lone when no other end of the list has exactly its point. The join distance is
// small enough that every connector is tiny (squared length below 1e-14): connectors
// never decide which side of a curve a face is on.

// Largest distance, in each coordinate, between a lone end and the point it is joined
// to. Far above the rounding of end points near tangencies (about the square root of
// the double precision times the coordinates), far below the tiny-edge length 1e-7.
constexpr double endJoinDistance = 1e-8;

// What joinNearEnds did, for tests and measurement.
struct EndJoins {
    // Lone ends found.
    std::int32_t loneEnds = 0;
    // Connector pieces appended (one per joined pair of distinct points).
    std::int32_t connectors = 0;
    // Pieces cut where a lone end lies on their interior.
    std::int32_t cuts = 0;
};

// Joins every lone end to the nearest point within endJoinDistance (in both
// coordinates) that lies on another piece: another piece's end (excluding the other end
// of its own piece), or a point of another piece's interior, whichever is nearer (an
// end on a tie). A point of an interior is made an end by cutting that piece there
// (segments and polylines at the foot of the perpendicular, or at an inner polyline
// vertex; arcs at the radial projection onto their circle); the lone end is then joined
// to the chosen point by a straight connector piece unless the two are equal. Pieces
// keep their order in the list; cut-off parts and connectors are appended. Ends with
// nothing within the distance (outside the box, or a gap that is not rounding) are left
// as they are. Pieces whose two points are equal take no part. Cut-off parts keep their
// piece's curve; a connector takes the curve of the lone end's piece (the lower of two
// when two lone ends share one connector).
EndJoins joinNearEnds(PieceList& pieces);

// Largest distance, as a fraction of the curve tolerance, between a lone end and the
// value of another curve's formula at the end's abscissa for the end to count as lying
// on that curve. Ends that meet a curve tangentially are computed up to about the square
// root of the double precision (times the coordinates) off it, and moving a polyline by
// a hundredth of the tolerance keeps it well within the tolerance of its curve.
constexpr double threadFraction = 1e-2;

// The end of one contact curve can lie on the interior of another (the two meet
// tangentially, or where one ends the other passes), and then the other curve's polyline
// misses it by as much as the curve tolerance: joinNearEnds cannot bridge that. This
// inserts every lone end p of the pieces as a vertex of the polyline piece whose curve
// passes nearest to it, when that curve's formula at p.x is within threadFraction ×
// tolerance of p.y and its polyline within tolerance of p (in each coordinate), and p.x
// lies strictly between two of the polyline's vertices; joinNearEnds then cuts the
// polyline there. curveOf[i] is the index in curves of the curve that piece i stands
// for, or −1 (pieces beyond the list's end count as −1). Only polylines (curves that are
// neither lines nor circles) are threaded. Returns the number of ends threaded.
std::int32_t threadLoneEnds(PieceList& pieces, const std::vector<std::int32_t>& curveOf,
                            const std::vector<ContactCurve>& curves, double tolerance);

}  // namespace kinemap
