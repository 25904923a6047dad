#pragma once

// An independent check of a pair's readouts: every claim a readout makes (these
// elements touch here, the driven part is free over this interval) is held against
// placing the two original parts directly (cspace/placement.h), without contact curves.

#include <cstdint>
#include <vector>

#include "measures/measures.h"

namespace kinemap {

// How a readout disagrees with placing the parts.
enum class MeasureFaultKind : std::uint8_t {
    // A contact is reported, but the parts are farther apart than the curve tolerance
    // allows.
    ContactApart = 0,
    // The parts touch, but not with the two elements named.
    ElementsApart = 1,
    // Just past a play interval's end (that the box does not cut) the parts are clearly
    // apart: the part could move on.
    PlayEndFree = 2,
    // Inside a play interval the parts clearly overlap.
    PlayInsideBlocked = 3,
    // A configuration on a free-region boundary that follows a contact curve has no
    // contact.
    ContactMissed = 4,
};

// "contact-apart", "elements-apart", "play-end-free", "play-inside-blocked",
// "contact-missed".
const char* measureFaultName(MeasureFaultKind kind);

struct MeasureFault {
    Point configuration;
    MeasureFaultKind kind = MeasureFaultKind::ContactApart;
};

struct MeasureVerification {
    // Readouts checked: the trace's, then boundary and box samples.
    int readouts = 0;
    // Of them, with a contact.
    int contacts = 0;
    int disagreements = 0;
    // The first disagreements, at most maximumMeasureExamples.
    std::vector<MeasureFault> examples;
};

inline constexpr std::size_t maximumMeasureExamples = 10;

// Checks the readouts of the pair at every trace record, at the midpoints of up to
// samples free-region boundary segments (evenly spread over the rings) and at samples
// configurations drawn uniformly in the box by std::mt19937_64 seeded with seed. With
// tolerance t = curveTolerance and speed v = pairSpeed (the contact curves' polylines lie
// within t of the curves in configuration units, so touching parts are within t·v):
// - a contact needs a clearance of at most 2·t·v, and the named elements within 2·t·v of
//   each other beyond that clearance;
// - a play interval's end not cut by the box, moved outwards by m = nearContactFactor·t,
//   must not be clearly free, and points of the interval (m past each end and its
//   middle, those within m of the readout's own value left out) must not be clearly
//   blocked, "clearly" in the sense of verifyPair (a free or blocked distance above m);
// - a boundary midpoint whose segment follows a contact curve must read as a contact.
// Deterministic, as verifyPair.
MeasureVerification verifyMeasures(const Mechanism& mechanism, std::size_t pairIndex,
                                   const Trace& trace, int samples, std::uint64_t seed);

}  // namespace kinemap
