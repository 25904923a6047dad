#pragma once

// An independent check of a pair's free space: configurations are classified by
// placing the two original parts directly (cspace/placement.h), without contact curves,
// and held against the reported free regions.

#include <cstdint>
#include <vector>

#include "cspace/pair.h"

namespace kinemap {

// How a checked configuration disagrees with the reported free space.
enum class DisagreementKind : std::uint8_t {
    // The parts are clearly apart there, but no reported free region holds it.
    FreeButUnreported = 0,
    // A reported free region holds it, but the parts clearly overlap there.
    ReportedFreeButBlocked = 1,
};

// "free-but-unreported" or "reported-free-but-blocked".
const char* disagreementName(DisagreementKind kind);

// One configuration where the check and the free space disagree.
struct Disagreement {
    Point configuration;
    DisagreementKind kind = DisagreementKind::FreeButUnreported;
};

// The outcome of verifyPair.
struct PairVerification {
    // Configurations drawn uniformly in the pair's box.
    int samples = 0;
    // Free regions whose interior point was checked (every region of the pair).
    int regionsChecked = 0;
    // Checked configurations (samples and interior points) that disagree.
    int disagreements = 0;
    // Checked configurations left out as within the near-contact margin of touching:
    // they lie on a side the free space need not get right.
    int nearContact = 0;
    // The first disagreements in check order (interior points first, then samples), at
    // most maximumExamples.
    std::vector<Disagreement> examples;
};

// Examples kept by verifyPair.
inline constexpr std::size_t maximumExamples = 10;

// Checks the pair's free space at the interior point of every free region and at
// samples configurations drawn uniformly in pair.box by std::mt19937_64 seeded with
// seed (each coordinate min + u · (max − min) with u = (bits >> 11) · 2⁻⁵³, x before y).
// Each configuration is placed directly: it disagrees when the parts are clearly apart
// and no free region contains it (regionContains), or a region contains it and the
// parts clearly overlap. Clearly means that every configuration within
// m = nearContactFactor · curveTolerance of it (in each coordinate) is known to be alike:
// a placedFreeDistance or a placedBlockedDistance above m (a clearance or a penetration
// above m · pairSpeed(pair) implies it). Other configurations are near contact: counted
// in nearContact and not judged. An absent free space counts as no regions.
// Deterministic: the same pair, samples and seed give the same record on every build.
// samples < 0 counts as 0.
PairVerification verifyPair(const Pair& pair, int samples, std::uint64_t seed);

}  // namespace kinemap
