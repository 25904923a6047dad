// The readouts of whole mechanisms held against placing the parts directly: a readout in
// contact names elements that touch there, with the ratio, normal and pressure angle of
// those elements' own contact; one not in contact is not clearly blocked; each play
// interval is free inside and blocked just past its closed ends; and each jam names the
// elements that touch at the jam.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "measure_checks.h"

namespace kinemap::testing {
namespace {

struct MechanismCase {
    const char* name;
    std::string path;
    // Check the plays of every n-th readout (direct placement is slow under the
    // sanitizers).
    std::size_t every;
};

void PrintTo(const MechanismCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadoutsAgainstPlacement : public ::testing::TestWithParam<MechanismCase> {};

TEST_P(ReadoutsAgainstPlacement, ContactsAndPlays) {
    const MechanismCase& c = GetParam();
    const double step = 0.02;
    const auto run = measureFile(c.path, step);
    ASSERT_TRUE(run->status.ok) << run->status.message;
    for (std::size_t i = 0; i < run->mechanism().pairs.size(); ++i) {
        const Pair& pair = run->pair(i);
        const double tol = pair.curveTolerance;
        const PairMeasures& m = run->measures[i];
        EXPECT_EQ(m.summary.readouts, m.records.size());
        MeasureOptions options;
        options.step = step;
        EXPECT_EQ(m.records.size(), readoutsPerPair(run->mechanism(), run->session.trace, options));
        std::size_t inContact = 0;
        for (std::size_t n = 0; n < m.records.size(); ++n) {
            const Readout& r = m.records[n];
            SCOPED_TRACE("pair " + std::to_string(i) + ", " + describe(r));
            if (n > 0) {
                EXPECT_GE(r.time, m.records[n - 1].time);
            }
            const PlacedPair placed = placePairParts(pair, r.configuration);
            if (r.contact) {
                ++inContact;
                checkContact(pair, *r.contact, r.configuration, 2 * tol);
                if (r.otherSide) {
                    checkContact(pair, *r.otherSide, r.configuration, 2 * tol);
                    EXPECT_FALSE(sameElements(*r.contact, *r.otherSide));
                }
            } else {
                EXPECT_FALSE(r.otherSide);
                EXPECT_LE(placedBlockedDistance(placed, 1.0), 2 * tol)
                    << "free by the readout, clearly blocked by placement";
            }
            if (n % c.every != 0) continue;
            if (r.playSecond) checkPlayByPlacement(pair, r.configuration, *r.playSecond, 1);
            if (r.playFirst) checkPlayByPlacement(pair, r.configuration, *r.playFirst, 0);
        }
        EXPECT_EQ(m.summary.inContact, inContact);
        EXPECT_GT(inContact, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mechanisms, ReadoutsAgainstPlacement,
    ::testing::Values(MechanismCase{"eccentric", sourcePath("examples/eccentric-cam.mech"), 1},
                      MechanismCase{"camplate", sourcePath("examples/cam-plate.mech"), 1},
                      MechanismCase{"gears", sourcePath("examples/gears.mech"), 8},
                      MechanismCase{"rackpinion", sourcePath("examples/rack-pinion.mech"), 12},
                      MechanismCase{"blocks", sourcePath("examples/blocks.mech"), 1},
                      MechanismCase{"yoke", sourcePath("examples/holed-part.mech"), 2},
                      MechanismCase{"twolayers", sourcePath("examples/two-layers.mech"), 2},
                      MechanismCase{"camflat", measureFixture("cam-flat.mech"), 1},
                      MechanismCase{"knifeplus", measureFixture("cam-knife-plus.mech"), 1},
                      MechanismCase{"knifeminus", measureFixture("cam-knife-minus.mech"), 1},
                      MechanismCase{"gears12x12", measureFixture("gears-12x12.mech"), 8}),
    [](const ::testing::TestParamInfo<MechanismCase>& p) { return std::string(p.param.name); });

struct JamCase {
    const char* name;
    std::string path;
    // How many element pairs touch at the jam: one, or two bearing at once.
    std::size_t touching;
};

void PrintTo(const JamCase& c, std::ostream* os) {
    *os << c.name;
}

class JamElements : public ::testing::TestWithParam<JamCase> {};

// The summary holds one jam per Jam diagnostic of the pair, at its configuration, time
// and entry, its contacts holding as every readout's; placed at the jam configuration, the jam's
// named elements are among the element pairs that touch (within the curve tolerance), and these are
// the closest pairs: a single one for the disc pushed down to its lowest point, the square's two
// top corners (contact and the other side of the corner) for the square turned flat under the
// plate.
TEST_P(JamElements, NameTheTouchingElements) {
    const JamCase& c = GetParam();
    const auto run = measureFile(c.path, 0.0);
    ASSERT_TRUE(run->status.ok) << run->status.message;
    const Pair& pair = run->pair(0);
    std::vector<Diagnostic> diagnostics;
    for (const Diagnostic& d : run->mechanism().diagnostics)
        if (d.kind == DiagnosticKind::Jam) diagnostics.push_back(d);
    ASSERT_EQ(diagnostics.size(), 1u);
    const std::vector<JamReadout>& jams = run->measures[0].summary.jams;
    ASSERT_EQ(jams.size(), 1u);
    const JamReadout& jam = jams[0];
    ASSERT_TRUE(diagnostics[0].configuration);
    EXPECT_EQ(jam.configuration, *diagnostics[0].configuration);
    EXPECT_EQ(jam.entry, diagnostics[0].entry.value_or(-1));
    EXPECT_EQ(jam.time, diagnostics[0].time.value_or(-1));
    ASSERT_TRUE(jam.contact);
    checkContact(pair, *jam.contact, jam.configuration, 2 * pair.curveTolerance);
    if (jam.otherSide) {
        checkContact(pair, *jam.otherSide, jam.configuration, 2 * pair.curveTolerance);
    }

    // Every element pair of the placed parts, nearest first.
    const double near = nearContactFactor * pair.curveTolerance * pairSpeed(pair);
    const PlacedPair placed = placePairParts(pair, jam.configuration);
    struct Candidate {
        ElementRef first;
        ElementRef second;
        double distance;
    };
    std::vector<Candidate> candidates;
    for (std::size_t bi = 0; bi < placed.first.size(); ++bi)
        for (std::size_t li = 0; li < placed.first[bi].loops.size(); ++li)
            for (std::size_t ei = 0; ei < placed.first[bi].loops[li].loop.elements.size(); ++ei)
                for (std::size_t bj = 0; bj < placed.second.size(); ++bj)
                    for (std::size_t lj = 0; lj < placed.second[bj].loops.size(); ++lj)
                        for (std::size_t ej = 0;
                             ej < placed.second[bj].loops[lj].loop.elements.size(); ++ej) {
                            const ElementRef a{std::int32_t(bi), std::int32_t(li),
                                               std::int32_t(ei)};
                            const ElementRef b{std::int32_t(bj), std::int32_t(lj),
                                               std::int32_t(ej)};
                            candidates.push_back(
                                {a, b,
                                 elementDistance(placedElement(placed.first, a),
                                                 placedElement(placed.second, b))});
                        }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& u, const Candidate& v) { return u.distance < v.distance; });
    auto names = [](const ContactReadout& k, const Candidate& u) {
        ContactReadout other;
        other.first = u.first;
        other.second = u.second;
        return sameElements(k, other);
    };
    auto distanceOf = [&](const ContactReadout& k) {
        for (const Candidate& u : candidates)
            if (names(k, u)) return u.distance;
        ADD_FAILURE() << "no such element pair";
        return double(INFINITY);
    };
    const double closest = candidates.front().distance;
    EXPECT_LE(distanceOf(*jam.contact), closest + near);
    EXPECT_LE(distanceOf(*jam.contact), near);
    if (c.touching == 1) {
        // The nearest pair is the named one, and every other pair is clearly farther.
        EXPECT_TRUE(names(*jam.contact, candidates[0]));
        EXPECT_GT(candidates[1].distance, 10 * near);
        EXPECT_FALSE(jam.otherSide);
    } else {
        ASSERT_TRUE(jam.otherSide);
        EXPECT_FALSE(sameElements(*jam.contact, *jam.otherSide));
        EXPECT_LE(distanceOf(*jam.otherSide), near);
        // Both named elements of the first part are corners (the square's top corners),
        // each bearing on the plate's lower face.
        for (const ContactReadout* k : {&*jam.contact, &*jam.otherSide}) {
            const Element* a = localElement(*pair.first, k->first);
            const Element* b = localElement(*pair.second, k->second);
            ASSERT_TRUE(a && b);
            EXPECT_TRUE(isCorner(*a));
            EXPECT_EQ(b->kind, ElementKind::Segment);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Jams, JamElements,
                         ::testing::Values(JamCase{"disc", measureFixture("cam-jam.mech"), 1},
                                           JamCase{"square", measureFixture("square-jam.mech"), 2}),
                         [](const ::testing::TestParamInfo<JamCase>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
}  // namespace kinemap::testing
