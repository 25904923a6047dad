#pragma once

#include <functional>
#include <string>

#include "geometry/work_limit.h"
#include "model/mechanism.h"
#include "model/tokens.h"

namespace kinemap {

// Largest distance of an arc's end point from its circle, relative to the larger of
// the radius and the centre's distance from the origin. Arcs written from exact values
// (17 digits) are off by about 1e-15; ends off by 1e-6 already make wrong free space.
inline constexpr double maxArcEndOffset = 1e-9;

// Bounds on what a file may make the reader build, so that every input ends in bounded
// time and memory. The defaults are far above any real mechanism; tests and the fuzz
// harness pass smaller ones.
struct ReadLimits {
    // Most elements the chains of the whole file may place (elementCount × copyCount,
    // summed over every chain; the corners the reader adds are not counted). A gear of
    // 200 teeth drawn with 10 elements a tooth is 2000; a million leaves room for a
    // hundred parts of that size several times over and keeps the records, their
    // corners and the pairs' working copies within a few hundred megabytes.
    long long maxElements = 1'000'000;
    // Most pair records: every pair of maxParts parts once. Each record is analysed as it
    // is read; a harness that must bound the time of a run passes fewer.
    int maxPairRecords = maxParts * (maxParts - 1) / 2;
    // Largest magnitude of any length read in the part sections: coordinates, centres,
    // radii, reference points, depths and translating displacements. It keeps squares
    // and products of four such numbers (and of the boxes made from them) far from
    // overflow; the pair's curve tolerance is raised to its own floor relative to scale.
    double maxLength = 1e12;
    // Largest magnitude of any angle read in the part sections (radians): the geometry
    // and direction angles and rotating displacements. At 1e6 a double still resolves
    // 1.2e-10 rad; much beyond, its cosine and sine carry no meaning.
    double maxAngle = 1e6;
    // The most work the analysis of one loop pair of a pair record may take; past it the
    // record is refused with the located message of what was exceeded.
    WorkLimits work;
};

// Told as each pair record's analysis starts: how many started before it, the number of
// pair records, and the two parts in the record's order.
using PairProgress = std::function<void(int index, int count, const Part& a, const Part& b)>;

// Reads sections 1 to 7 of a mechanism file (header, parts, pairs) from the reader's
// stream into an empty mechanism, leaving the stream at the motion script. The pair
// records are read, then analysed together on the cores TBB allows (see --threads) and
// taken in record order, so that the pairs, the diagnostics and the first error are
// those of a serial reading; progress, when set, hears of each pair as it starts (index
// counting the pairs started, from one thread at a time). What a
// pair's analysis finds that the user must be told (a raised tolerance, a skipped pair,
// no free space) is pushed to mechanism.diagnostics. A file past the limits, or a pair
// whose analysis would exceed its work limit, fails with the located one-line message.
ReadStatus readMechanism(TokenReader& reader, Mechanism& mechanism,
                         const PairProgress& progress = {}, const ReadLimits& limits = {});

}  // namespace kinemap
