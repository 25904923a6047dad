#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "contact/curve.h"
#include "cspace/param_box.h"
#include "cspace/regions.h"
#include "geometry/work_limit.h"
#include "model/part.h"

namespace kinemap {

// One piece of a loop cut by chords from an inner point: the chord in, a run of the
// loop's elements, the chord out, with corners where the outline turns.
struct LoopPiece {
    // A closed outer loop, counter-clockwise as the loop it was cut from.
    Loop loop;
    // One per element of loop: the index of the element in the loop it was cut from, or
    // -1 for the chords and the corners the cut adds.
    std::vector<std::int32_t> origins;
    // One per element of loop: its origin, or for a corner the cut put at a vertex of the
    // loop, the loop's corner there (whose contacts it takes over); -1 otherwise.
    std::vector<std::int32_t> standsFor;
    // The index in the loop cut of the first element the piece took, and the point the
    // chords run from.
    std::size_t first = 0;
    Point center;
};

// The loop cut into pieces of about runLength (≥ 1) elements each (corners not counted)
// by straight chords from one inner point (the mean of the element entry points) to
// vertices of the loop, so that the pieces' interiors are disjoint and their closures
// cover the loop's. Every chord meets the loop only at its vertex, leaves that vertex
// into the interior at an angle, and its interior lies inside the loop. Absent when the
// loop has fewer than 2 × runLength elements, or when no such chords are found near
// the evenly spaced vertices (a loop not star-shaped about that point).
std::optional<std::vector<LoopPiece>> cutLoopByChords(const Loop& loop, std::size_t runLength);

// What dividedLoopPairFreeSpace did, for measurement and tests.
struct DividedStats {
    // Pieces of each loop, and the sub-problems (one per piece pair).
    std::size_t piecesA = 0;
    std::size_t piecesB = 0;
    std::size_t subProblems = 0;
    // Curves of the two whole loops, and of them those the divided boundary names.
    std::size_t curves = 0;
    std::size_t boundaryCurves = 0;
    // Crossing counts: summed over the sub-problems, and of the final arrangement.
    std::size_t subCrossings = 0;
    std::size_t finalCrossings = 0;
    // The divided result and the final one disagreed, and the whole pipeline ran.
    bool fellBack = false;
    // Wall time of the stages, in seconds: the whole pair's curves, the piece pairs, the
    // intersection tree and the final arrangement (with the check).
    double curveSeconds = 0;
    double pieceSeconds = 0;
    double treeSeconds = 0;
    double finalSeconds = 0;
};

// The curves and free regions of one outer loop pair, as loopPairFreeSpace finds them.
struct LoopPairFreeRegions {
    // The contact curves the regions' sources index (elements of loopA and loopB).
    std::vector<ContactCurve> curves;
    // Free faces of the arrangement of curves, with sources shaped as the regions.
    RegionList regions;
};

// The free space of two outer loops computed in parts: each loop is cut by chords
// (cutLoopByChords with runLength), every pair of pieces gets its own arrangement and
// free faces (the union of the pieces' blocked sets is the loops' blocked set), the
// piece pairs' free spaces are intersected in a balanced tree, and the contact curves
// that the result's boundary follows are then arranged and labelled by placement of the
// whole loops, exactly as the whole pipeline does with all the curves. The two results
// are held against each other (areas, and a deep point of every region of each inside
// the other); where they disagree the whole pipeline's result is returned. Absent when a
// loop cannot be cut. Throws WorkLimitExceeded as loopPairFreeSpace does.
std::optional<LoopPairFreeRegions> dividedLoopPairFreeSpace(
    const Part& p, const Loop& loopA, const Loop& loopB, const Part& q, const ParamBox& box,
    double curveTolerance, const WorkLimits& limits, std::size_t runLength,
    DividedStats* stats = nullptr);

// For measurement: observer, when set, hears the stats of every divided loop pair, from
// the thread that divided it (so it must be safe to call from several at once). Set it
// while no analysis runs; an empty function removes it.
void setDividedObserver(std::function<void(const DividedStats&)> observer);

// How loopPairFreeSpace chooses between the whole pipeline and the divided one.
struct DivideMode {
    // Off: always the whole pipeline.
    bool enabled = true;
    // Outer loop pairs with at least this many element pairs are divided.
    std::size_t elementPairs = 0;
    // Only pairs of two translating parts are divided.
    bool translatingOnly = true;
    // Elements (corners not counted) per loop piece.
    std::size_t runLength = 0;
};

// The mode for the values of KINEMAP_DC and KINEMAP_DC_RUN (null when unset): "0"
// turns division off, "always" divides every outer loop pair that can be cut, and a
// positive integer run sets the elements per piece; otherwise the outer loops of two
// translating parts with at least 10000 element pairs are divided into pieces of 4
// elements.
DivideMode divideModeFrom(const char* dc, const char* run);

// The mode in force: at first divideModeFrom of the environment, read once.
DivideMode divideMode();

// Replaces the mode in force (tests and benchmarks compare the two pipelines in one
// process). Call it while no analysis runs.
void setDivideMode(const DivideMode& mode);

}  // namespace kinemap
