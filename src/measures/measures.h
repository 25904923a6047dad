#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cspace/pair.h"
#include "model/mechanism.h"
#include "simulation/trace.h"

namespace kinemap {

// The engineering answers a pair's free space holds along the trace: which elements
// touch, how much play each part has, the transmission ratio and its derivative, the
// pressure angle, and a summary of them per pair.

// The free interval of one part's parameter through a configuration, the other part
// held, within the free region that holds the configuration: lo ≤ the parameter ≤ hi.
// For a rotating part the interval may run across ±π (lo < −π or hi > π); a full turn
// free is [value − π, value + π] with full set. An end the box cuts (a translating
// part free beyond the box, where the parts no longer meet) lies on the box side and
// has its open flag set.
struct PlayInterval {
    double lo = 0.0;
    double hi = 0.0;
    bool full = false;
    bool openBelow = false;
    bool openAbove = false;
};

// The width hi − lo of a play interval.
inline double playWidth(const PlayInterval& play) {
    return play.hi - play.lo;
}

// The contact at a configuration on the boundary of a free region.
struct ContactReadout {
    // Index in Pair::contacts of the contact curve the boundary follows there.
    std::int32_t curve = -1;
    // The touching elements: first of the pair's first part, second of its second part.
    ElementRef first;
    ElementRef second;
    // With the parts placed on the contact curve itself at the configuration's x (the
    // configuration lies on the boundary polyline, within the curve tolerance of the
    // curve), in the plane, not the working frame: the contact point and the unit contact
    // normal, pointing out of the first part's element into the second's ((0, 0) when
    // neither element has a normal there).
    Point point;
    Point normal;
    // dy/dx and d²y/dx² of the curve's formula at the configuration's x; absent where
    // the formula has none (a vertical line: the first part cannot move while touching).
    std::optional<double> ratio;
    std::optional<double> d2ydx2;
    // The angle in [0, π/2] between the contact normal and the direction in which the
    // second (driven) part's contact point moves: its slide direction, or the tangent of
    // its circle about the pivot; absent without a normal or at the pivot.
    std::optional<double> pressureAngle;
};

// The answers at one configuration of one pair.
struct Readout {
    double time = 0.0;
    Point configuration;
    // Absent while the pair is free (the configuration farther than the contact
    // tolerance from every free-region boundary).
    std::optional<ContactReadout> contact;
    // Where the configuration sits on a boundary vertex between two different curves:
    // the curve on the other side (contact is the one on the side of larger x, or above
    // for vertical segments).
    std::optional<ContactReadout> otherSide;
    // Absent when no free region holds the configuration (a pair without free space).
    std::optional<PlayInterval> playSecond;
    std::optional<PlayInterval> playFirst;
};

// min, max and mean of a series; count 0 leaves them 0.
struct SeriesStats {
    std::size_t count = 0;
    double min = 0.0;
    double max = 0.0;
    double mean = 0.0;
};

// A jam of the trace (a Jam diagnostic of the pair), with what touches there.
struct JamReadout {
    double time = 0.0;
    Point configuration;
    // The script entry (0 first) that jammed, -1 when not known.
    std::int64_t entry = -1;
    std::optional<ContactReadout> contact;
    std::optional<ContactReadout> otherSide;
};

// The deviation of the driven parameter (y) from the least-squares line through the
// in-contact readouts (x, y), angles unwrapped along the trace.
struct TransmissionError {
    double peakToPeak = 0.0;
    double rms = 0.0;
};

struct PairSummary {
    // Area of the free regions over the area of the box; 0 without free space.
    double freeAreaFraction = 0.0;
    std::size_t readouts = 0;
    std::size_t inContact = 0;
    // Of the widths of playSecond and playFirst over the readouts that have them.
    SeriesStats playSecond;
    SeriesStats playFirst;
    // Mean of ratio over the in-contact readouts that have one.
    std::optional<double> meanRatio;
    // Over the in-contact readouts; absent with fewer than two.
    std::optional<TransmissionError> transmissionError;
    std::optional<double> maxPressureAngle;
    // How many times the touching element pair changes from one in-contact readout to
    // the next (tooth hand-overs); free stretches between them do not count as changes.
    std::size_t contactChanges = 0;
    // How many of those changes also change the copy of an element on either side: one
    // tooth handing over to the next where teeth are copies of one pattern (a flank
    // handing over to the tip of the same tooth is a contact change but not this).
    std::size_t toothChanges = 0;
    std::vector<JamReadout> jams;
};

struct PairMeasures {
    std::vector<Readout> records;
    PairSummary summary;
};

struct MeasureOptions {
    // With step > 0, also a readout every step time units along each segment between two
    // trace records (the positions interpolated linearly, as the display does).
    double step = 0.0;
    // The most readouts of all pairs together; measureCount past it is refused.
    std::size_t maxReadouts = 20'000'000;
};

// Element e of part, placed in the plane with the part at position.
inline Element placedElement(const Part& part, const Element& e, double position) {
    const Placement at = placePart(part, position);
    // cos 0 and sin 0 are exactly 1 and 0: a sliding part is moved without the sines.
    if (at.angle == 0.0) return transformElement(e, 1.0, 0.0, at.origin);
    return rotateElement(e, at.angle, at.origin);
}

// How many readouts the trace gives one pair with these options (the same for every
// pair): one per trace record, plus the stepped ones; saturates at SIZE_MAX.
std::size_t readoutsPerPair(const Mechanism& mechanism, const Trace& trace,
                            const MeasureOptions& options);

// A configuration counts as touching when it lies within this distance of a free-region
// boundary: the trace slides along the boundary polylines themselves, so what lies on
// them is in contact up to rounding; scaled by the pair's box.
double contactTolerance(const Pair& pair);

// The readout of pair (in mechanism) at one configuration.
Readout measureAt(const Mechanism& mechanism, const Pair& pair, Point configuration, double time);

// The boundary of a pair's free space indexed for readouts; defined with the readouts.
struct BoundaryIndex;

// Releases a BoundaryIndex.
struct BoundaryIndexDeleter {
    void operator()(BoundaryIndex* index) const;
};

// A pair prepared once for any number of readouts: its free-region boundary indexed as
// measureAt indexes it on every call. Valid while the pair and its free regions stay as
// they were.
struct PreparedMeasures {
    // Not owned: the pair prepared.
    const Pair* pair = nullptr;
    // Owned: the index of the pair's boundary; never null once prepared.
    std::unique_ptr<BoundaryIndex, BoundaryIndexDeleter> index;
};

// Indexes the pair's boundary for readouts; O(n) in the boundary's segments.
PreparedMeasures prepareMeasures(const Pair& pair);

// The readout of the prepared pair at one configuration: the same as measureAt of that
// pair, without indexing the boundary again.
Readout measureAt(const PreparedMeasures& prepared, Point configuration, double time);

// measureAt at each configuration (time 0), the pair's boundary prepared once.
std::vector<Readout> measureAtEach(const Mechanism& mechanism, const Pair& pair,
                                   const std::vector<Point>& configurations);

// Calls each with every readout of the pair along the trace, in time order, and fills
// summary (when not null) from them and from the mechanism's Jam diagnostics of the
// pair. Holds only what the summary needs (two doubles per in-contact readout).
void measurePair(const Mechanism& mechanism, std::size_t pairIndex, const Trace& trace,
                 const MeasureOptions& options, const std::function<void(const Readout&)>& each,
                 PairSummary* summary);

// measurePair for every pair, keeping the readouts.
std::vector<PairMeasures> measureTrace(const Mechanism& mechanism, const Trace& trace,
                                       const MeasureOptions& options = {});

}  // namespace kinemap
