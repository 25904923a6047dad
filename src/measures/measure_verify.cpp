/*
 * Holds the readouts of one pair against the two parts placed directly at the same configuration,
 * and counts the claims that fail. A single Checker gathers the result: the trace's readouts
 * stream into it through a callback, then boundary midpoints and random box configurations are
 * measured in one batch and fed in the same way. Each readout splits into a contact check and up
 * to two play checks, which share the tolerances fixed when the Checker is built.
 */
#include "measures/measure_verify.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "cspace/contact_names.h"
#include "cspace/placement.h"
#include "geometry/closest.h"

namespace kinemap {

namespace {

// Built by aggregate initialization in verifyMeasures, so the order of the fields matters.
struct Checker {
    const Pair& pair;
    double tolerance = 0.0;
    double margin = 0.0;
    double speed = 0.0;
    MeasureVerification result;

    // Every disagreement is counted, but examples stop growing at the maximum, so the count can
    // exceed the list.
    void fault(Point configuration, MeasureFaultKind kind) {
        ++result.disagreements;
        if (result.examples.size() < maximumMeasureExamples)
            result.examples.push_back({configuration, kind});
    }

    bool clearlyFree(Point q) const {
        const PlacedPair placed = placePairParts(pair, q);
        return !placedPartsOverlap(placed) && placedFreeDistance(placed, 2 * margin) > margin;
    }

    // Not the negation of clearlyFree: a configuration within margin of touching is neither, so it
    // raises no fault in either direction.
    bool clearlyBlocked(Point q) const {
        const PlacedPair placed = placePairParts(pair, q);
        return placedPartsOverlap(placed) && placedBlockedDistance(placed, 2 * margin) > margin;
    }

    void checkContact(const Readout& r) {
        const Point c = r.configuration;
        const PlacedPair placed = placePairParts(pair, c);
        // The tolerance is in configuration units; speed turns it into a distance between the
        // parts.
        const double allowed = 2 * tolerance * speed;
        // The added 1.0 keeps this limit above allowed even when the tolerance is 0.
        const double clearance = placedPartsClearance(placed, 2 * allowed + 1.0);
        if (clearance > allowed) {
            fault(c, MeasureFaultKind::ContactApart);
            return;
        }
        const Element* a = referencedElement(*pair.first, r.contact->first);
        const Element* b = referencedElement(*pair.second, r.contact->second);
        if (!a || !b) {
            fault(c, MeasureFaultKind::ElementsApart);
            return;
        }
        const double apart =
            closestPoints(placedElement(*pair.first, *a, c.x), placedElement(*pair.second, *b, c.y))
                .distance;
        // The named elements are measured against the actual clearance, since the parts themselves
        // may be slightly apart here.
        if (apart > clearance + allowed) fault(c, MeasureFaultKind::ElementsApart);
    }

    void checkPlay(const Readout& r, const PlayInterval& play, bool second) {
        if (play.full) return;
        const Point c = r.configuration;
        // Varies one coordinate and holds the other at the readout's value.
        const auto at = [&](double v) { return second ? Point{c.x, v} : Point{v, c.y}; };
        const double own = second ? c.y : c.x;
        if (!play.openAbove && clearlyFree(at(play.hi + margin))) {
            fault(at(play.hi), MeasureFaultKind::PlayEndFree);
            return;
        }
        if (!play.openBelow && clearlyFree(at(play.lo - margin))) {
            fault(at(play.lo), MeasureFaultKind::PlayEndFree);
            return;
        }
        // Short intervals are skipped so that the three probes stay more than margin apart. With
        // lo = 0, hi = 10 and margin = 1 they are 1, 5 and 9; if the readout's own value is 5, the
        // middle one is left out.
        if (!(play.hi - play.lo > 4 * margin)) return;
        for (const double v : {play.lo + margin, 0.5 * (play.lo + play.hi), play.hi - margin}) {
            if (std::fabs(v - own) <= margin) continue;
            if (clearlyBlocked(at(v))) {
                fault(at(v), MeasureFaultKind::PlayInsideBlocked);
                return;
            }
        }
    }

    void check(const Readout& r, bool onContactCurve) {
        ++result.readouts;
        if (r.contact) {
            ++result.contacts;
            checkContact(r);
        } else if (onContactCurve) {
            fault(r.configuration, MeasureFaultKind::ContactMissed);
        }
        if (r.playSecond) checkPlay(r, *r.playSecond, true);
        if (r.playFirst) checkPlay(r, *r.playFirst, false);
    }
};

}  // namespace

const char* measureFaultName(MeasureFaultKind kind) {
    switch (kind) {
        case MeasureFaultKind::ContactApart:
            return "contact-apart";
        case MeasureFaultKind::ElementsApart:
            return "elements-apart";
        case MeasureFaultKind::PlayEndFree:
            return "play-end-free";
        case MeasureFaultKind::PlayInsideBlocked:
            return "play-inside-blocked";
        case MeasureFaultKind::ContactMissed:
            return "contact-missed";
    }
    return "contact-apart";
}

MeasureVerification verifyMeasures(const Mechanism& mechanism, std::size_t pairIndex,
                                   const Trace& trace, int samples, std::uint64_t seed) {
    const Pair& pair = mechanism.pairs[pairIndex];
    Checker checker{
        pair, pair.curveTolerance, nearContactFactor * pair.curveTolerance, pairSpeed(pair), {}};
    // Trace readouts pass false, so a trace record without a contact is not a fault.
    measurePair(
        mechanism, pairIndex, trace, {}, [&](const Readout& r) { checker.check(r, false); },
        nullptr);
    if (samples <= 0) return checker.result;
    std::vector<Point> configurations;
    std::vector<bool> onCurve;
    if (pair.freeRegions) {
        const RegionList& list = *pair.freeRegions;
        std::size_t total = 0;
        for (const Region& region : list.regions)
            for (const Ring& ring : region) total += ring.size();
        // With 1000 ring points and 100 samples the stride is 10. The lower bound of 1 keeps the
        // modulo below defined when there are fewer points than samples.
        const std::size_t stride =
            std::max<std::size_t>(1, total / static_cast<std::size_t>(samples));
        const bool haveSources = list.sources.size() == list.regions.size();
        std::size_t index = 0;
        for (std::size_t r = 0; r < list.regions.size(); ++r) {
            const Region& region = list.regions[r];
            for (std::size_t k = 0; k < region.size(); ++k) {
                const Ring& ring = region[k];
                // The index runs on across rings and regions, and counts skipped segments too,
                // which spreads the picks over the whole boundary.
                for (std::size_t s = 0; s + 1 < ring.size(); ++s, ++index) {
                    if (index % stride != 0 || ring[s] == ring[s + 1]) continue;
                    configurations.push_back(0.5 * (ring[s] + ring[s + 1]));
                    // Must grow in step with configurations, as both are read by the same index.
                    // Without matching sources the midpoint is still checked, but a missing
                    // contact is not reported.
                    onCurve.push_back(haveSources && list.sources[r][k][s] >= 0);
                }
            }
        }
    }
    std::mt19937_64 random(seed);
    // Keeps the top 53 bits, which a double holds exactly, giving values from 0 up to 1 − 2^-53.
    const auto unit = [&] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
    for (int i = 0; i < samples; ++i) {
        const double x = pair.box.xmin + unit() * (pair.box.xmax - pair.box.xmin);
        const double y = pair.box.ymin + unit() * (pair.box.ymax - pair.box.ymin);
        configurations.push_back({x, y});
        onCurve.push_back(false);
    }
    const std::vector<Readout> readouts = measureAtEach(mechanism, pair, configurations);
    // Relies on measureAtEach returning readouts in the order of the configurations.
    for (std::size_t i = 0; i < readouts.size(); ++i) checker.check(readouts[i], onCurve[i]);
    return checker.result;
}

}  // namespace kinemap
