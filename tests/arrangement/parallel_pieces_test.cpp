// makeCurvePieces draws the curves in parallel: its pieces and its first work-limit error
// must be those of drawing them one after another, for every thread count.

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../examples.h"
#include "../random_elements.h"
#include "arrangement/end_joins.h"
#include "arrangement/pieces.h"
#include "contact/dispatch.h"
#include "geometry/predicates.h"

namespace kinemap {
namespace {

// The contact curves of one loop pair, with the box and tolerance they are drawn in.
struct CurveSet {
    std::string name;
    bool periodicY = false;
    ParamBox box;
    double tolerance = 0;
    std::vector<ContactCurve> curves;
};

// Every pair's outer loops of its first bodies, for every bundled example.
std::vector<CurveSet> exampleCurveSets() {
    std::vector<CurveSet> sets;
    for (const std::string& name : testing::bundledExamples()) {
        testing::LoadedFile loaded = testing::loadFile(testing::examplePath(name));
        if (!loaded.status.ok) {
            ADD_FAILURE() << name << ": " << loaded.status.message;
            continue;
        }
        for (const Pair& pair : loaded.session.mechanism.pairs) {
            const Part& p = pair.firstAligned ? *pair.firstAligned : *pair.first;
            const Part& q = pair.secondAligned ? *pair.secondAligned : *pair.second;
            if (p.bodies.empty() || q.bodies.empty() || p.bodies[0].loops.empty() ||
                q.bodies[0].loops.empty())
                continue;
            CurveSet set{
                name + " " + p.name + "/" + q.name, q.rotating, pair.box, pair.curveTolerance, {}};
            loopContactCurves(p.bodies[0].loops[0], q.bodies[0].loops[0], p.rotating, q.rotating,
                              q.refPoint - p.refPoint, set.curves);
            sets.push_back(std::move(set));
        }
    }
    return sets;
}

// The curves of random element pairs, of two rotating parts (periodic) or of a rotating
// and a translating one.
CurveSet randomCurveSet(std::uint64_t seed, bool bothRotate) {
    testing::Random rng(seed);
    CurveSet set{"random " + std::to_string(seed), bothRotate, {}, 1e-3, {}};
    set.box = bothRotate ? ParamBox{-pi, pi, -pi, pi} : ParamBox{-pi, pi, -6, 6};
    for (int k = 0; k < 300; ++k) {
        const Element a = randomElement(testing::kShapes[k % 5], rng);
        const Element b = randomElement(testing::kShapes[(k / 5) % 5], rng);
        elementContactCurves(a, b, true, bothRotate, {2.0, 0.5}, set.curves);
    }
    return set;
}

// Whether two piece lists hold the same pieces, bit for bit.
::testing::AssertionResult samePieces(const PieceList& a, const PieceList& b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " pieces against " << b.size();
    const auto sameDouble = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        const CurvePiece& p = *a[i];
        const CurvePiece& q = *b[i];
        bool same = p.isArc == q.isArc && p.upper == q.upper && p.freeOnLeft == q.freeOnLeft &&
                    p.curve == q.curve && sameDouble(p.radius, q.radius) &&
                    sameDouble(p.center.x, q.center.x) && sameDouble(p.center.y, q.center.y) &&
                    p.points.size() == q.points.size();
        for (std::size_t j = 0; same && j < p.points.size(); ++j)
            same = sameDouble(p.points[j].x, q.points[j].x) &&
                   sameDouble(p.points[j].y, q.points[j].y);
        if (!same) return ::testing::AssertionFailure() << "piece " << i << " differs";
    }
    return ::testing::AssertionSuccess();
}

// The pieces, or the error with its toleranceHelps flag.
struct Outcome {
    PieceList pieces;
    std::optional<WorkLimitExceeded> error;
};

Outcome draw(const CurveSet& set, const WorkLimits& limits, bool serially, std::size_t threads) {
    tbb::global_control control(tbb::global_control::max_allowed_parallelism, threads);
    Outcome outcome;
    try {
        if (serially) {
            makeCurvePiecesSerially(set.periodicY, set.box, set.tolerance, outcome.pieces,
                                    set.curves, limits);
        } else {
            makeCurvePieces(set.periodicY, set.box, set.tolerance, outcome.pieces, set.curves,
                            limits);
        }
    } catch (const WorkLimitExceeded& e) {
        outcome.error = e;
        outcome.pieces.clear();
    }
    return outcome;
}

// The smallest value of one limit (the other at its default) the curves are drawn
// within, one after another.
std::size_t smallestLimit(const CurveSet& set, std::size_t WorkLimits::*limit) {
    std::size_t fails = 0;
    WorkLimits limits;
    for (limits.*limit = 1; draw(set, limits, true, 1).error; limits.*limit *= 2)
        fails = limits.*limit;
    std::size_t passes = limits.*limit;
    while (passes - fails > 1) {
        limits.*limit = fails + (passes - fails) / 2;
        (draw(set, limits, true, 1).error ? fails : passes) = limits.*limit;
    }
    return passes;
}

EndJoins joinedOn(PieceList& pieces, std::size_t threads) {
    tbb::global_control control(tbb::global_control::max_allowed_parallelism, threads);
    return joinNearEnds(pieces);
}

TEST(ParallelPieces, SameAsOneCurveAfterAnotherOnEveryThreadCount) {
    std::vector<CurveSet> sets = exampleCurveSets();
    for (std::uint64_t seed : {1u, 2u}) sets.push_back(randomCurveSet(seed, seed == 1));
    ASSERT_GE(sets.size(), 8u);
    for (const CurveSet& set : sets) {
        SCOPED_TRACE(set.name + ", " + std::to_string(set.curves.size()) + " curves");
        const Outcome serial = draw(set, {}, true, 1);
        ASSERT_FALSE(serial.error) << serial.error->message;
        // Joining the ends (searched in parallel too) keeps them equal.
        Outcome joined = draw(set, {}, true, 1);
        const EndJoins serialJoins = joinedOn(joined.pieces, 1);
        for (std::size_t threads : {1u, 3u, 8u}) {
            Outcome parallel = draw(set, {}, false, threads);
            ASSERT_FALSE(parallel.error) << parallel.error->message;
            EXPECT_TRUE(samePieces(serial.pieces, parallel.pieces)) << threads << " threads";
            const EndJoins joins = joinedOn(parallel.pieces, threads);
            EXPECT_EQ(joins.connectors, serialJoins.connectors);
            EXPECT_EQ(joins.cuts, serialJoins.cuts);
            EXPECT_TRUE(samePieces(joined.pieces, parallel.pieces))
                << threads << " threads, joined";
        }
    }
}

TEST(ParallelPieces, FirstLimitErrorAsOneCurveAfterAnother) {
    // The gear pair's curves span the box and pass many ends, so either limit can be met
    // first. The limits run from far below the smallest that pass to just at them, where
    // only the counts of all the curves in order decide, and along the diagonal where both
    // are met near the same curve.
    std::vector<CurveSet> sets = exampleCurveSets();
    std::erase_if(sets, [](const CurveSet& set) { return set.name.rfind("gears.mech", 0) != 0; });
    sets.push_back(randomCurveSet(3, true));
    ASSERT_GE(sets.size(), 2u);
    for (const CurveSet& set : sets) {
        SCOPED_TRACE(set.name);
        const std::size_t points = smallestLimit(set, &WorkLimits::polylinePoints);
        const std::size_t tests = smallestLimit(set, &WorkLimits::endTests);
        ASSERT_GT(points, 1000u);
        ASSERT_GT(tests, 1000u);
        std::vector<std::pair<std::size_t, std::size_t>> table;
        for (std::size_t p : {std::size_t{5}, points / 2, points - 1, points})
            for (std::size_t t : {std::size_t{20}, tests / 2, tests - 1, tests})
                table.emplace_back(p, t);
        for (std::size_t k = 1; k < 40; ++k) table.emplace_back(points * k / 40, tests * k / 40);
        int pointErrors = 0;
        int testErrors = 0;
        for (const auto& [p, t] : table) {
            WorkLimits limits;
            limits.polylinePoints = p;
            limits.endTests = t;
            SCOPED_TRACE(std::to_string(p) + " points, " + std::to_string(t) + " end tests");
            const Outcome serial = draw(set, limits, true, 1);
            if (serial.error) (serial.error->toleranceHelps ? pointErrors : testErrors)++;
            for (std::size_t threads : {1u, 8u}) {
                const Outcome parallel = draw(set, limits, false, threads);
                ASSERT_EQ(serial.error.has_value(), parallel.error.has_value());
                if (serial.error) {
                    EXPECT_EQ(serial.error->message, parallel.error->message);
                    EXPECT_EQ(serial.error->toleranceHelps, parallel.error->toleranceHelps);
                } else {
                    EXPECT_TRUE(samePieces(serial.pieces, parallel.pieces));
                }
            }
        }
        // The table reaches both errors.
        EXPECT_GT(pointErrors, 0);
        EXPECT_GT(testErrors, 0);
    }
}

}  // namespace
}  // namespace kinemap
