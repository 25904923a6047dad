#include "simulation/trace_paths.h"

#include <gtest/gtest.h>

#include <numbers>

namespace kinemap {
namespace {

constexpr double pi = std::numbers::pi;

struct Fixture {
    Mechanism mechanism;
    explicit Fixture(std::initializer_list<bool> rotating) {
        for (bool r : rotating) {
            Part part;
            part.rotating = r;
            mechanism.parts.push_back(std::move(part));
        }
        Pair pair;
        pair.first = &mechanism.parts[0];
        pair.second = &mechanism.parts[1];
        mechanism.pairs.push_back(std::move(pair));
    }
};

TEST(TracePaths, OneRecordGivesOneVertex) {
    Fixture f({true, true});
    buildTracePaths(f.mechanism, Trace{{0, 0.5, -0.25}});
    const Drawable& path = f.mechanism.pairs[0].tracePath;
    EXPECT_EQ(path.loopStarts, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(path.outlineVertices, (std::vector<double>{0.5, -0.25, 0}));
    EXPECT_EQ(path.triangleVertexCount, 0);
}

TEST(TracePaths, WrapAroundStartsANewPiece) {
    Fixture f({true, false});
    // time, first, second: the duplicated wrap record (+π then −π at one time).
    const Trace trace{{0, 0, 0, 3, 3, 1, 3.5, pi, 1, 3.5, -pi, 1, 4, -2.5, 1}};
    buildTracePaths(f.mechanism, trace);
    const Drawable& path = f.mechanism.pairs[0].tracePath;
    EXPECT_EQ(path.loopStarts, (std::vector<std::int32_t>{0, 3, 5}));
    EXPECT_EQ(path.outlineVertices[6], pi);
    EXPECT_EQ(path.outlineVertices[9], -pi);
}

TEST(TracePaths, OnlyRotatingPartsBreakAndOnlyAtThePi) {
    // A translating second part at exactly ±π never breaks; a rotating jump that does not
    // touch ±π does not either.
    Fixture f({true, false});
    const Trace trace{{0, 3.1, pi, 1, -3.1, -pi, 2, 3.2, -pi}};
    buildTracePaths(f.mechanism, trace);
    EXPECT_EQ(f.mechanism.pairs[0].tracePath.loopStarts, (std::vector<std::int32_t>{0, 3}));
}

}  // namespace
}  // namespace kinemap
