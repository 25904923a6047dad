#include "cspace/verify.h"

#include <random>

#include "cspace/placement.h"
#include "cspace/regions.h"

namespace kinemap {

namespace {

// A double in [0, 1) from the top 53 bits of one draw: the same on every platform,
// which std::uniform_real_distribution does not promise.
double unitDraw(std::mt19937_64& random) {
    return static_cast<double>(random() >> 11) * 0x1p-53;
}

bool reportedFree(const Pair& pair, Point c) {
    if (!pair.freeRegions) return false;
    for (const Region& region : pair.freeRegions->regions)
        if (regionContains(region, c)) return true;
    return false;
}

// Classifies one configuration into the record. The measures are computed only where
// the placement and the free space disagree, since only there do they decide anything.
void check(const Pair& pair, Point c, double margin, PairVerification& result) {
    const PlacedPair placed = placePairParts(pair, c);
    const bool overlap = placedPartsOverlap(placed);
    const bool reported = reportedFree(pair, c);
    if (overlap != reported) return;  // blocked and unreported, or free and reported
    // Both measures stop searching above twice the margin: only whether they exceed it
    // counts.
    const bool clear = overlap ? placedBlockedDistance(placed, 2 * margin) > margin
                               : placedFreeDistance(placed, 2 * margin) > margin;
    if (!clear) {
        ++result.nearContact;
        return;
    }
    ++result.disagreements;
    if (result.examples.size() < maximumExamples)
        result.examples.push_back({c, overlap ? DisagreementKind::ReportedFreeButBlocked
                                              : DisagreementKind::FreeButUnreported});
}

}  // namespace

const char* disagreementName(DisagreementKind kind) {
    switch (kind) {
        case DisagreementKind::FreeButUnreported:
            return "free-but-unreported";
        case DisagreementKind::ReportedFreeButBlocked:
            return "reported-free-but-blocked";
    }
    return "free-but-unreported";
}

PairVerification verifyPair(const Pair& pair, int samples, std::uint64_t seed) {
    PairVerification result;
    const double margin = nearContactFactor * pair.curveTolerance;
    if (pair.freeRegions) {
        for (const Region& region : pair.freeRegions->regions) {
            check(pair, interiorPoint(region), margin, result);
            ++result.regionsChecked;
        }
    }
    std::mt19937_64 random(seed);
    const ParamBox& box = pair.box;
    for (int k = 0; k < samples; ++k) {
        const double x = box.xmin + unitDraw(random) * (box.xmax - box.xmin);
        const double y = box.ymin + unitDraw(random) * (box.ymax - box.ymin);
        check(pair, {x, y}, margin, result);
        ++result.samples;
    }
    return result;
}

}  // namespace kinemap
