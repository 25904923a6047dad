// The placement check of a pair's free space: no disagreement on the bundled examples,
// and the right kind of disagreement wherever the free space is falsified.

#include "cspace/verify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../examples.h"
#include "cspace/placement.h"
#include "cspace/regions.h"
#include "pipeline/driver.h"

namespace kinemap {
namespace {

Session loadExample(const std::string& name) {
    testing::LoadedFile loaded = testing::loadFile(testing::examplePath(name));
    EXPECT_TRUE(loaded.status.ok) << loaded.status.message;
    return std::move(loaded.session);
}

std::string describe(const PairVerification& v) {
    std::string text = std::to_string(v.disagreements) + " disagreements";
    for (const Disagreement& d : v.examples)
        text += ", (" + std::to_string(d.configuration.x) + ", " +
                std::to_string(d.configuration.y) + ") " + disagreementName(d.kind);
    return text;
}

class ExampleVerification : public ::testing::TestWithParam<std::string> {};

TEST_P(ExampleVerification, AgreesWithPlacingTheParts) {
    const Session session = loadExample(GetParam());
    for (std::size_t k = 0; k < session.mechanism.pairs.size(); ++k) {
        SCOPED_TRACE("pair " + std::to_string(k));
        const Pair& pair = session.mechanism.pairs[k];
        const PairVerification v = verifyPair(pair, 1500, k + 1);
        EXPECT_EQ(v.samples, 1500);
        ASSERT_TRUE(pair.freeRegions.has_value());
        EXPECT_EQ(v.regionsChecked, static_cast<int>(pair.freeRegions->regions.size()));
        EXPECT_EQ(v.disagreements, 0) << describe(v);
        EXPECT_TRUE(v.examples.empty());
        // Most samples are judged: the margin does not hide the whole box.
        EXPECT_LT(v.nearContact, v.samples / 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleVerification,
                         ::testing::ValuesIn(testing::bundledExamples()), testing::exampleTestName);

// The free space of the eccentric cam and its follower, falsified three ways: a region
// dropped, the free space removed, the whole box claimed free; and a small region claimed
// where the parts overlap deeply, which only its interior point finds.
TEST(Verification, FindsFalsifiedFreeSpace) {
    Session session = loadExample("eccentric-cam.mech");
    Pair& pair = session.mechanism.pairs.front();
    ASSERT_TRUE(pair.freeRegions.has_value());
    const RegionList original = *pair.freeRegions;
    const auto expectOnly = [](const PairVerification& v, DisagreementKind kind) {
        EXPECT_GT(v.disagreements, 0);
        EXPECT_EQ(v.examples.size(), std::min<std::size_t>(v.disagreements, maximumExamples));
        for (const Disagreement& d : v.examples) EXPECT_EQ(d.kind, kind);
    };

    // The largest region dropped: its configurations are free but unreported.
    std::size_t largest = 0;
    for (std::size_t r = 1; r < original.regions.size(); ++r)
        if (regionArea(original.regions[r]) > regionArea(original.regions[largest])) largest = r;
    pair.freeRegions->regions.erase(pair.freeRegions->regions.begin() + largest);
    PairVerification v = verifyPair(pair, 800, 1);
    expectOnly(v, DisagreementKind::FreeButUnreported);
    for (const Disagreement& d : v.examples)
        EXPECT_TRUE(regionContains(original.regions[largest], d.configuration));

    // No free space at all.
    pair.freeRegions.reset();
    v = verifyPair(pair, 800, 1);
    EXPECT_EQ(v.regionsChecked, 0);
    expectOnly(v, DisagreementKind::FreeButUnreported);

    // The whole box claimed free.
    const ParamBox& b = pair.box;
    pair.freeRegions = RegionList{
        {Region{Ring{{b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmax, b.ymax}, {b.xmin, b.ymax}}}}};
    v = verifyPair(pair, 800, 1);
    EXPECT_EQ(v.regionsChecked, 1);
    expectOnly(v, DisagreementKind::ReportedFreeButBlocked);

    // The true free space and a speck of "free" space where the parts overlap deeply:
    // found without a single sample.
    Point deep;
    double deepest = 0;
    for (int i = 0; i < 100; ++i) {
        const Point c = {b.xmin + (i % 10 + 0.5) * (b.xmax - b.xmin) / 10,
                         b.ymin + (i / 10 + 0.5) * (b.ymax - b.ymin) / 10};
        const double blocked = placedBlockedDistance(placePairParts(pair, c), INFINITY);
        if (blocked > deepest) {
            deepest = blocked;
            deep = c;
        }
    }
    ASSERT_GT(deepest, 10 * nearContactFactor * pair.curveTolerance);
    pair.freeRegions = original;
    const double h = 1e-4;
    pair.freeRegions->regions.push_back(Region{Ring{{deep.x - h, deep.y - h},
                                                    {deep.x + h, deep.y - h},
                                                    {deep.x + h, deep.y + h},
                                                    {deep.x - h, deep.y + h}}});
    v = verifyPair(pair, 0, 1);
    EXPECT_EQ(v.samples, 0);
    EXPECT_EQ(v.regionsChecked, static_cast<int>(original.regions.size()) + 1);
    ASSERT_EQ(v.disagreements, 1);
    EXPECT_EQ(v.examples[0].kind, DisagreementKind::ReportedFreeButBlocked);
    EXPECT_TRUE(regionContains(pair.freeRegions->regions.back(), v.examples[0].configuration));
}

// The same pair and seed give the same record; another seed other samples.
TEST(Verification, IsDeterministic) {
    Session session = loadExample("cam-plate.mech");
    Pair& pair = session.mechanism.pairs.front();
    pair.freeRegions.reset();
    const PairVerification a = verifyPair(pair, 300, 9);
    const PairVerification b = verifyPair(pair, 300, 9);
    const PairVerification c = verifyPair(pair, 300, 10);
    ASSERT_EQ(a.examples.size(), maximumExamples);
    EXPECT_EQ(a.disagreements, b.disagreements);
    EXPECT_EQ(a.nearContact, b.nearContact);
    for (std::size_t i = 0; i < a.examples.size(); ++i) {
        EXPECT_EQ(a.examples[i].configuration, b.examples[i].configuration);
        EXPECT_NE(a.examples[i].configuration, c.examples[i].configuration);
        EXPECT_GE(a.examples[i].configuration.x, pair.box.xmin);
        EXPECT_LT(a.examples[i].configuration.x, pair.box.xmax);
        EXPECT_GE(a.examples[i].configuration.y, pair.box.ymin);
        EXPECT_LT(a.examples[i].configuration.y, pair.box.ymax);
    }
}

}  // namespace
}  // namespace kinemap
