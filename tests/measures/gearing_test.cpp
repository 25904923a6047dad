// The engineering answers of spur gears and of a rack and pinion against direct
// placement and the law of gearing. The flanks are circular arcs standing in for
// involutes, so the ratio is not constant within a tooth: at every readout it must be
// the ratio of the touching flanks themselves (their carriers' contact condition
// differentiated), and only its mean over whole turns is the tooth-count ratio. Both
// gears turn counter-clockwise for a positive angle, so meshing gears turn in opposite
// senses: dy/dx averages −N1/N2, and a rack meshing above the pinion moves by −r per
// radian.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "measure_checks.h"

namespace kinemap::testing {
namespace {

constexpr double pi = std::numbers::pi;

struct GearCase {
    const char* name;
    std::string path;
    int teeth1;
    int teeth2;
};

void PrintTo(const GearCase& c, std::ostream* os) {
    *os << c.name;
}

class SpurGears : public ::testing::TestWithParam<GearCase> {};

using ElementKey = std::tuple<int, int, int, int, int, int>;

ElementKey keyOf(const ContactReadout& k) {
    return {k.first.body,  k.first.loop,  k.first.element,
            k.second.body, k.second.loop, k.second.element};
}

// The fixture turns the pinion through its backlash and then exactly one revolution in
// contact. Every in-contact readout holds against its touching flanks (ratio and second
// derivative to 1e-9, normal, point, pressure angle); the summary's mean ratio is the
// mean of those ratios and, over the full turn, the tooth-count ratio; the element pair
// changes once per tooth passed, at a vertex whose two sides name the right flanks; the
// transmission error is that of the exact contact.
TEST_P(SpurGears, RatioFollowsTheTouchingFlanksAndAveragesTheToothRatio) {
    const GearCase& c = GetParam();
    const auto run = measureFile(c.path, 0.002);
    ASSERT_TRUE(run->status.ok) << run->status.message;
    const Pair& pair = run->pair(0);
    const PairMeasures& m = run->measures[0];
    double sum = 0;
    std::size_t withRatio = 0;
    std::size_t changes = 0;
    std::size_t vertices = 0;
    std::optional<ContactReadout> last;
    std::map<ElementKey, int> seen;
    // The exact contact (x, y) of each in-contact readout, angles unwrapped.
    std::vector<Point> exact;
    for (const Readout& r : m.records) {
        if (!r.contact) continue;
        SCOPED_TRACE(describe(r));
        const ContactReference ref =
            checkContact(pair, *r.contact, r.configuration, 2 * pair.curveTolerance);
        if (ref.ratio) {
            sum += *ref.ratio;
            ++withRatio;
        }
        if (r.otherSide) {
            checkContact(pair, *r.otherSide, r.configuration, 2 * pair.curveTolerance);
            checkSides(pair, r, 20 * pair.curveTolerance);
            ++vertices;
        }
        if (last && !sameElements(*last, *r.contact)) ++changes;
        last = r.contact;
        ++seen[keyOf(*r.contact)];
        Point p{r.configuration.x, ref.touchingY};
        if (!exact.empty()) {
            p.x += 2 * pi * std::round((exact.back().x - p.x) / (2 * pi));
            p.y += 2 * pi * std::round((exact.back().y - p.y) / (2 * pi));
        }
        exact.push_back(p);
    }
    const double toothRatio = -double(c.teeth1) / c.teeth2;
    ASSERT_GT(withRatio, 2000u);
    ASSERT_TRUE(m.summary.meanRatio);
    EXPECT_NEAR(*m.summary.meanRatio, sum / static_cast<double>(withRatio), 1e-9);
    EXPECT_NEAR(*m.summary.meanRatio, toothRatio, 1e-3 * std::fabs(toothRatio));
    // One hand-over per tooth passed, flank to flank: the contact never passes to a tip
    // corner, and every element pair met is a tooth pair of its own.
    EXPECT_EQ(m.summary.contactChanges, changes);
    EXPECT_EQ(changes, std::size_t(c.teeth1));
    // Each hand-over passes a vertex between the two flank pairs' curves, a trace record.
    EXPECT_GE(vertices, changes - 1);
    for (const auto& [key, count] : seen) {
        const ElementRef a{std::get<0>(key), std::get<1>(key), std::get<2>(key)};
        const ElementRef b{std::get<3>(key), std::get<4>(key), std::get<5>(key)};
        const Element* e1 = localElement(*pair.first, a);
        const Element* e2 = localElement(*pair.second, b);
        ASSERT_TRUE(e1 && e2);
        EXPECT_TRUE(isArc(*e1) && !isCorner(*e1) && length(e1->center) > 0.1) << "not a flank";
        EXPECT_TRUE(isArc(*e2) && !isCorner(*e2) && length(e2->center) > 0.1) << "not a flank";
    }
    // The transmission error of the exact contact curve through the same x: the summary's,
    // from configurations within the curve tolerance of it, differs by a few tolerances.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (Point p : exact) {
        sx += p.x;
        sy += p.y;
        sxx += p.x * p.x;
        sxy += p.x * p.y;
    }
    const double n = double(exact.size());
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double intercept = (sy - slope * sx) / n;
    double lo = INFINITY, hi = -INFINITY, squares = 0;
    for (Point p : exact) {
        const double d = p.y - (intercept + slope * p.x);
        lo = std::min(lo, d);
        hi = std::max(hi, d);
        squares += d * d;
    }
    EXPECT_NEAR(slope, toothRatio, 2e-3 * std::fabs(toothRatio));
    ASSERT_TRUE(m.summary.transmissionError);
    EXPECT_NEAR(m.summary.transmissionError->peakToPeak, hi - lo, 3 * pair.curveTolerance);
    EXPECT_NEAR(m.summary.transmissionError->rms, std::sqrt(squares / n), 2 * pair.curveTolerance);
}

// At driver angles spread over a turn, with the gear in the middle of its backlash, the
// gear's play is the interval that direct placement finds by bisection; the first part's
// play likewise. A configuration with the teeth inside each other has no play.
TEST_P(SpurGears, PlayAtDriverAnglesMatchesBisection) {
    const GearCase& c = GetParam();
    const auto run = measureFile(c.path, 0.0);
    ASSERT_TRUE(run->status.ok) << run->status.message;
    const Pair& pair = run->pair(0);
    const double tol = pair.curveTolerance;
    const double margin = 3 * tol;
    for (double x : {0.1, 0.6, 1.3, 2.9, -2.0, -0.45}) {
        // The gear's nominal angle keeps the pinion tooth on the +x axis in the middle of
        // a gear space: pi / N2 at x = 0, turning back by N1 / N2 per radian.
        double y = pi / c.teeth2 - x * c.teeth1 / c.teeth2;
        ASSERT_FALSE(partsOverlapAt(pair, {x, y})) << "the nominal angle is blocked at " << x;
        const PlacementPlay around = placementPlay(pair, {x, y}, 1, 1e-3, 0.2);
        ASSERT_GT(around.hi - around.lo, 0.0);
        y = 0.5 * (around.lo + around.hi);
        SCOPED_TRACE("configuration (" + std::to_string(x) + ", " + std::to_string(y) + ")");
        ASSERT_FALSE(partsOverlapAt(pair, {x, y}));
        const PlacementPlay second = placementPlay(pair, {x, y}, 1, 1e-3, 0.2);
        const PlacementPlay first = placementPlay(pair, {x, y}, 0, 1e-3, 0.2);
        const Readout r = measureAt(run->mechanism(), pair, {x, y}, 0.0);
        EXPECT_FALSE(r.contact);
        ASSERT_TRUE(r.playSecond && r.playFirst);
        EXPECT_FALSE(r.playSecond->full || r.playSecond->openBelow || r.playSecond->openAbove);
        EXPECT_NEAR(r.playSecond->lo, second.lo, margin);
        EXPECT_NEAR(r.playSecond->hi, second.hi, margin);
        EXPECT_NEAR(r.playFirst->lo, first.lo, margin);
        EXPECT_NEAR(r.playFirst->hi, first.hi, margin);
    }
    // Half a tooth pitch off the nominal angle a gear tooth stands on the pinion tooth:
    // clearly blocked, so no free region holds the configuration and nothing touches.
    const Point inside{0.0, 0.0};
    ASSERT_GT(placedBlockedDistance(placePairParts(pair, inside), 1.0), 10 * tol);
    const Readout r = measureAt(run->mechanism(), pair, inside, 0.0);
    EXPECT_FALSE(r.contact || r.otherSide || r.playSecond || r.playFirst);
}

INSTANTIATE_TEST_SUITE_P(
    Gears, SpurGears,
    ::testing::Values(GearCase{"equal", measureFixture("gears-12x12.mech"), 12, 12},
                      GearCase{"unequal", measureFixture("gears-12x18.mech"), 12, 18}),
    [](const ::testing::TestParamInfo<GearCase>& p) { return std::string(p.param.name); });

// The pinion of examples/rack-pinion.mech drives the rack: at every in-contact readout
// the ratio is that of the touching elements; where an arc flank of the pinion bears on
// a straight rack flank, the flank's centre C turns on the base circle and
// dy/dθ = n·C' / n·d = −r·cos(β) (β the pinion's turn from where C stands on the line of
// action), so |ratio| ≤ r, reached at the pitch point; over the five whole tooth pitches
// after the first contact the mean is −r. A rack tooth's tip corner on a pinion flank
// turns the rack faster (|ratio| up to 1.21 r).
TEST(RackAndPinion, RatioIsThePitchRadiusOnAverage) {
    const auto run = measureFile(sourcePath("examples/rack-pinion.mech"), 0.002);
    ASSERT_TRUE(run->status.ok) << run->status.message;
    const Pair& pair = run->pair(0);
    const double r = 0.25 * 12 / 2;
    const double pitchAngle = 2 * pi / 12;
    std::vector<std::pair<double, double>> forward;
    std::size_t flankOnFlank = 0;
    double largest = 0;
    std::size_t changes = 0;
    std::size_t forwardChanges = 0;
    std::optional<ContactReadout> last;
    for (const Readout& k : run->measures[0].records) {
        if (!k.contact) continue;
        if (last && !sameElements(*last, *k.contact)) {
            ++changes;
            if (k.time <= pi) ++forwardChanges;
        }
        last = k.contact;
        SCOPED_TRACE(describe(k));
        checkContact(pair, *k.contact, k.configuration, 2 * pair.curveTolerance);
        if (k.otherSide) checkSides(pair, k, 20 * pair.curveTolerance);
        const Element* a = localElement(*pair.first, k.contact->first);
        const Element* b = localElement(*pair.second, k.contact->second);
        ASSERT_TRUE(a && b && k.contact->ratio);
        if (isArc(*a) && !isCorner(*a) && b->kind == ElementKind::Segment) {
            ++flankOnFlank;
            EXPECT_LE(std::fabs(*k.contact->ratio), r * (1 + 1e-9));
            EXPECT_LT(*k.contact->ratio, 0.0);
            largest = std::max(largest, std::fabs(*k.contact->ratio));
        }
        // The first entry drives the pinion forward at rate 1 for π.
        if (k.time <= pi) forward.push_back({k.configuration.x, *k.contact->ratio});
    }
    EXPECT_GT(flankOnFlank, 500u);
    // Two hand-overs per pitch: a pinion flank bearing on a rack flank passes to the
    // rack tooth's tip corner, and then the next pinion flank takes the next rack flank.
    EXPECT_EQ(forwardChanges, 2u * 6);
    EXPECT_EQ(run->measures[0].summary.contactChanges, changes);
    EXPECT_NEAR(largest, r, 1e-3 * r);
    ASSERT_FALSE(forward.empty());
    // x runs from the first contact on, unwrapped across ±π.
    for (std::size_t i = 1; i < forward.size(); ++i)
        while (forward[i].first < forward[i - 1].first - pi) forward[i].first += 2 * pi;
    const double end = forward.front().first + 5 * pitchAngle;
    ASSERT_GT(forward.back().first, end);
    double integral = 0;
    for (std::size_t i = 1; i < forward.size() && forward[i - 1].first < end; ++i) {
        const double x0 = forward[i - 1].first;
        const double x1 = std::min(forward[i].first, end);
        // Two records of one time where the angle wraps round.
        if (forward[i].first == x0) continue;
        const double slope =
            (forward[i].second - forward[i - 1].second) / (forward[i].first - forward[i - 1].first);
        const double v1 = forward[i - 1].second + slope * (x1 - x0);
        integral += 0.5 * (forward[i - 1].second + v1) * (x1 - x0);
    }
    EXPECT_NEAR(integral / (5 * pitchAngle), -r, 1e-3 * r);
}

}  // namespace
}  // namespace kinemap::testing
