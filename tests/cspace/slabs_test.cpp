// The sweep in vertical slabs: the free space it gives against the whole sweep's and
// against direct placement of the parts, and its fall-back when a limit is passed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../examples.h"
#include "arrangement/planar_map.h"
#include "arrangement/slab_sweep.h"
#include "contact/dispatch.h"
#include "cspace/placement.h"
#include "cspace/regions.h"
#include "cspace/verify.h"

namespace kinemap {
namespace {

// Sets the fewest pieces to cut for one scope.
struct SlabScope {
    explicit SlabScope(std::size_t pieces) { setSlabMinimumPieces(pieces); }
    ~SlabScope() { setSlabMinimumPieces(0); }
    SlabScope(const SlabScope&) = delete;
    SlabScope& operator=(const SlabScope&) = delete;
};

double regionsArea(const Pair& pair) {
    double area = 0.0;
    for (const Region& region : pair.freeRegions->regions) area += regionArea(region);
    return area;
}

testing::LoadedFile loadWith(const std::string& path, std::size_t minimumPieces) {
    const SlabScope scope(minimumPieces);
    testing::LoadedFile loaded = testing::loadFile(path);
    EXPECT_EQ(loaded.printed.find("nonplanar"), std::string::npos);
    return loaded;
}

// Every pair of the examples and of the free-space fixtures, cut into slabs down to the
// smallest lists, has the free space of the whole sweep (same regions, same area) and
// agrees with placing the parts. Fixtures the reader refuses are refused alike.
TEST(Slabs, FreeSpaceEqualsTheWholeSweepsAndPlacement) {
    std::vector<std::string> files;
    for (const std::string& name : testing::bundledExamples())
        files.push_back(testing::examplePath(name));
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(KINEMAP_SOURCE_DIR) / "tests/fixtures/free-space"))
        if (entry.path().extension() == ".mech") files.push_back(entry.path().string());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const testing::LoadedFile wholeFile = loadWith(file, SIZE_MAX);
        const testing::LoadedFile slabsFile = loadWith(file, 16);
        ASSERT_EQ(wholeFile.status.ok, slabsFile.status.ok) << slabsFile.status.message;
        if (!wholeFile.status.ok) continue;
        const Session& whole = wholeFile.session;
        const Session& slabs = slabsFile.session;
        ASSERT_EQ(whole.mechanism.pairs.size(), slabs.mechanism.pairs.size());
        for (std::size_t k = 0; k < slabs.mechanism.pairs.size(); ++k) {
            SCOPED_TRACE("pair " + std::to_string(k));
            const Pair& a = whole.mechanism.pairs[k];
            const Pair& b = slabs.mechanism.pairs[k];
            ASSERT_EQ(a.freeRegions.has_value(), b.freeRegions.has_value());
            if (!a.freeRegions) continue;
            EXPECT_EQ(a.freeRegions->regions.size(), b.freeRegions->regions.size());
            const double area = regionsArea(a);
            EXPECT_NEAR(regionsArea(b), area, 1e-9 * std::max(1.0, std::fabs(area)));
            const PairVerification v = verifyPair(b, 800, k + 1);
            EXPECT_EQ(v.disagreements, 0);
        }
    }
}

// The pieces of the gear example's pair, and a crossing limit that the whole sweep
// passes: the slabs give up and the whole sweep throws its own error, with nothing left
// behind in the pieces.
TEST(Slabs, ALimitPassedInASlabIsTheWholeSweepsError) {
    const testing::LoadedFile file = loadWith(testing::examplePath("gears.mech"), SIZE_MAX);
    ASSERT_TRUE(file.status.ok) << file.status.message;
    const Session& session = file.session;
    const Pair& pair = session.mechanism.pairs.front();
    const Part& p = pair.firstAligned ? *pair.firstAligned : *pair.first;
    const Part& q = pair.secondAligned ? *pair.secondAligned : *pair.second;
    std::vector<ContactCurve> curves;
    loopContactCurves(p.bodies.front().loops.front(), q.bodies.front().loops.front(), p.rotating,
                      q.rotating, q.refPoint - p.refPoint, curves);
    WorkLimits limits;
    limits.crossings = 40;
    std::string messages[2];
    std::size_t pieceCounts[2] = {0, 0};
    for (int slabbed = 0; slabbed < 2; ++slabbed) {
        const SlabScope scope(slabbed == 1 ? 16 : SIZE_MAX);
        PieceList pieces;
        makeCurvePieces(q.rotating, pair.box, pair.curveTolerance, pieces, curves);
        try {
            buildArrangement(pieces, limits);
            ADD_FAILURE() << "no limit passed";
        } catch (const WorkLimitExceeded& e) {
            messages[slabbed] = e.message;
        }
        pieceCounts[slabbed] = pieces.size();
    }
    EXPECT_EQ(messages[0], "the contact curves cross more than 40 times");
    EXPECT_EQ(messages[1], messages[0]);
    // No parts are kept from slabs that gave up.
    EXPECT_EQ(pieceCounts[1], pieceCounts[0]);
}

}  // namespace
}  // namespace kinemap
