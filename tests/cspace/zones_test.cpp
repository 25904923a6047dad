// Contact zones against the geometry they describe: at random configurations the parts
// grown by the zone width overlap and the parts shrunk by it do not exactly when the
// configuration lies in a zone; and the offset copies the zones are built from.

#include "cspace/zones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>
#include <random>
#include <string>

#include "../examples.h"
#include "cspace/region_ops.h"
#include "geometry/offset.h"
#include "pipeline/driver.h"
#include "placement_check.h"

namespace kinemap {
namespace {

using testing::ConfigurationSampler;
using testing::makeSampler;
using testing::partsOverlap;
using testing::sampleConfiguration;

struct ZoneCheck {
    int inside = 0;
    int outside = 0;
    int disagreements = 0;
    std::string first;  // the first disagreement, for the failure message
};

// Random configurations away from the zone boundaries (where the polylines standing
// for contact curves may lie on either side): half spread over the box, half near
// random zone vertices so that the thin zones themselves are tried. The grown and
// shrunk parts are offset copies of the pair's parts in their own frames, placed by
// their own rules, so the check does not go through the working frame.
ZoneCheck checkZones(const Pair& pair, double w, int samples, std::uint64_t seed) {
    ZoneCheck result;
    const std::unique_ptr<Part> firstGrown = offsetCopy(w, *pair.first);
    const std::unique_ptr<Part> firstShrunk = offsetCopy(-w, *pair.first);
    const std::unique_ptr<Part> secondGrown = offsetCopy(w, *pair.second);
    const std::unique_ptr<Part> secondShrunk = offsetCopy(-w, *pair.second);
    std::mt19937_64 random(seed);
    const double margin = 3 * pair.curveTolerance;
    const ConfigurationSampler sampler = makeSampler(pair.box, pair.zones, 10 * margin);
    for (int i = 0; i < samples; ++i) {
        const Point c = sampleConfiguration(sampler, random, i);
        bool inZone = false;
        bool nearBoundary = false;
        for (const Region& region : pair.zones->regions) {
            if (nearestBoundary(region, c).squaredDistance < margin * margin) nearBoundary = true;
            if (regionContains(region, c)) inZone = true;
        }
        if (nearBoundary) continue;
        const bool grownOverlap = partsOverlap(*firstGrown, *secondGrown, c);
        const bool shrunkOverlap = partsOverlap(*firstShrunk, *secondShrunk, c);
        const bool close = grownOverlap && !shrunkOverlap;
        (inZone ? result.inside : result.outside)++;
        if (close != inZone && result.disagreements++ == 0) {
            result.first = "at (" + std::to_string(c.x) + ", " + std::to_string(c.y) +
                           "): " + (inZone ? "in a zone" : "outside the zones") + ", grown parts " +
                           (grownOverlap ? "overlap" : "apart") + ", shrunk parts " +
                           (shrunkOverlap ? "overlap" : "apart");
        }
    }
    return result;
}

bool insideBox(const RegionList& list, const ParamBox& box) {
    for (const Region& region : list.regions)
        for (const Ring& ring : region)
            for (const Point p : ring)
                if (p.x < box.xmin || p.x > box.xmax || p.y < box.ymin || p.y > box.ymax)
                    return false;
    return true;
}

struct ZoneCase {
    std::string file;
    double width = 0;
};

void PrintTo(const ZoneCase& c, std::ostream* out) {
    *out << c.file << " at width " << c.width;
}

class ExampleZones : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ExampleZones, AgreeWithPlacingGrownAndShrunkParts) {
    Session session;
    ::testing::internal::CaptureStdout();
    const ReadStatus status = loadMechanismFile(testing::examplePath(GetParam().file), session);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(status.ok) << status.message;
    const double w = GetParam().width;
    for (std::size_t k = 0; k < session.mechanism.pairs.size(); ++k) {
        Pair& pair = session.mechanism.pairs[k];
        SCOPED_TRACE("pair " + std::to_string(k));
        const auto t0 = std::chrono::steady_clock::now();
        computeContactZones(pair, w);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        RecordProperty("zoneSeconds" + std::to_string(k), std::to_string(seconds));
        ASSERT_TRUE(pair.zones.has_value());
        ASSERT_FALSE(pair.zones->regions.empty());
        const RegionValidation valid = validateRegions(*pair.zones);
        EXPECT_TRUE(valid.ok) << valid.message;
        EXPECT_TRUE(insideBox(*pair.zones, pair.box));
        EXPECT_EQ(pair.zoneDrawables.size(), pair.zones->regions.size());
        EXPECT_FALSE(pair.zoneTriangles.empty());

        const ZoneCheck r = checkZones(pair, w, 300, 5 + k);
        EXPECT_EQ(r.disagreements, 0) << r.first;
        EXPECT_GT(r.inside, 0);
        EXPECT_GT(r.outside, 0);

        // The same width again: the same regions, and meshes replaced, not added to.
        const RegionList before = *pair.zones;
        const std::size_t triangles = pair.zoneTriangles.size();
        computeContactZones(pair, w);
        ASSERT_TRUE(pair.zones.has_value());
        ASSERT_EQ(pair.zones->regions.size(), before.regions.size());
        for (std::size_t i = 0; i < before.regions.size(); ++i)
            EXPECT_EQ(pair.zones->regions[i], before.regions[i]) << "region " << i;
        EXPECT_EQ(pair.zoneTriangles.size(), triangles);
        EXPECT_EQ(pair.zoneDrawables.size(), before.regions.size());
    }
}

// A rotating cam against a translating follower, a pair with a hole, and two parts of
// two bodies each: one of each kind of free-space build. The others take longer under
// the sanitizers and add no new case.
// Every example at width 0.05; and the two cams at 0.1, where the grown parts still
// overlap above the shrunk parts' own parameter box at the top of the lift.
std::vector<ZoneCase> zoneCases() {
    std::vector<ZoneCase> cases;
    for (const std::string& file : testing::bundledExamples()) cases.push_back({file, 0.05});
    cases.push_back({"eccentric-cam.mech", 0.1});
    cases.push_back({"cam-plate.mech", 0.1});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleZones, ::testing::ValuesIn(zoneCases()),
    [](const ::testing::TestParamInfo<ZoneCase>& param) {
        const ZoneCase& c = param.param;
        return testing::exampleTestName({c.file, param.index}) + (c.width == 0.05 ? "" : "Wide");
    });

TEST(ContactZones, ReachTheTopOfTheCamLift) {
    // The eccentric cam lifts the follower's face to 1.4 at most: the grown parts touch
    // up to 1.4 + 2w, above the top 1.48 of the shrunk parts' own box at w = 0.1.
    Session session;
    ASSERT_TRUE(loadMechanismFile(testing::examplePath("eccentric-cam.mech"), session).ok);
    Pair& pair = session.mechanism.pairs.front();
    computeContactZones(pair, 0.1);
    ASSERT_TRUE(pair.zones.has_value());
    double top = -1e9;
    for (const Region& region : pair.zones->regions)
        for (const Ring& ring : region)
            for (const Point p : ring) top = std::max(top, p.y);
    EXPECT_NEAR(top, 1.6, 2 * pair.curveTolerance);
}

// A square of side 2s centred at (cx, cy), counter-clockwise, with convex corners at
// its vertices as the reader adds them.
Loop square(double cx, double cy, double s) {
    const std::vector<Point> v = {
        {cx - s, cy - s}, {cx + s, cy - s}, {cx + s, cy + s}, {cx - s, cy + s}};
    std::vector<Element> edges;
    for (std::size_t i = 0; i < v.size(); ++i)
        edges.push_back(makeSegment(v[i], v[(i + 1) % v.size()], true));
    return {addConvexCorners(edges)};
}

// The square travelled clockwise, as a hole.
Loop squareHole(double cx, double cy, double s) {
    const std::vector<Point> v = {
        {cx - s, cy - s}, {cx - s, cy + s}, {cx + s, cy + s}, {cx + s, cy - s}};
    std::vector<Element> edges;
    for (std::size_t i = 0; i < v.size(); ++i)
        edges.push_back(makeSegment(v[i], v[(i + 1) % v.size()], true));
    return {addConvexCorners(edges)};
}

Part translatingPart(Point direction, std::vector<Body> bodies) {
    Part part;
    part.name = "block";
    part.rotating = false;
    part.direction = direction;
    part.bodies = std::move(bodies);
    return part;
}

TEST(OffsetCopy, GrowsShrinksAndDropsVanishedLoops) {
    // One body with a hole of half-width 0.1 in a square of half-width 1, and a body of
    // half-width 0.2 of its own.
    Body holed{0, 1, {square(0, 0, 1), squareHole(0, 0, 0.1)}};
    Body small{2, 3, {square(5, 0, 0.2)}};
    // A disc of radius 0.5 away from the frame's origin, one full-circle arc.
    const Point c{0, 5};
    const Element circle = makeArc(c + Point{0.5, 0}, c + Point{0.5, 0}, c, 0.5, true);
    Body disc{4, 5, {Loop{{circle}}}};
    const Part part = translatingPart({1, 0}, {holed, small, disc});

    // Growing by 0.3 closes the hole; shrinking by 0.3 makes the small body vanish.
    const std::unique_ptr<Part> grown = offsetCopy(0.3, part);
    ASSERT_EQ(grown->bodies.size(), 3u);
    EXPECT_EQ(grown->bodies[0].loops.size(), 1u);
    EXPECT_EQ(grown->bodies[1].depthLow, 2);
    EXPECT_EQ(grown->name, "block");
    const Extent x = xExtent(*grown);
    EXPECT_NEAR(x.min, -1.3, 1e-12);
    EXPECT_NEAR(x.max, 5.5, 1e-12);

    // Shrinking by 0.3 turns the small square inside out; the disc keeps radius 0.2.
    const std::unique_ptr<Part> shrunk = offsetCopy(-0.3, part);
    ASSERT_EQ(shrunk->bodies.size(), 2u);
    EXPECT_EQ(shrunk->bodies[0].depthHigh, 1);
    ASSERT_EQ(shrunk->bodies[0].loops.size(), 2u);
    EXPECT_EQ(shrunk->bodies[1].depthLow, 4);
    const Extent y = yExtent(*shrunk);
    EXPECT_NEAR(y.min, -0.7, 1e-12);
    EXPECT_NEAR(y.max, 5.2, 1e-12);

    // Past the disc's radius nothing of it is left.
    EXPECT_EQ(offsetCopy(-0.6, part)->bodies.size(), 1u);
}

// Two blocks along +x and +y.
Pair blockPair(Part& a, Part& b) {
    std::optional<Pair> pair = buildPair(a, b, 0.001);
    EXPECT_TRUE(pair.has_value());
    return std::move(*pair);
}

TEST(ContactZones, EdgeCasesOfWidthAndDepth) {
    Part a = translatingPart({1, 0}, {Body{0, 1, {square(0, 0, 1)}}});
    Part b = translatingPart({0, 1}, {Body{0, 1, {square(0, 3, 1)}}});
    Pair pair = blockPair(a, b);

    // Two squares of half-width 1 and 1: the grown ones overlap when |x − y'| < 2.1 in
    // both coordinates, the shrunk ones when below 1.9, so the zones form a square ring.
    computeContactZones(pair, 0.05);
    ASSERT_TRUE(pair.zones.has_value());
    double area = 0;
    for (const Region& region : pair.zones->regions) area += regionArea(region);
    // 4.2² − 3.8² less what the rounded corners of the grown squares cut away,
    // (4 − π) · 0.1², the grown squares' corners being quarter circles of radius 0.05.
    EXPECT_NEAR(area, 4.2 * 4.2 - 3.8 * 3.8 - (4 - std::acos(-1.0)) * 0.01, 2e-3);

    // No width: no configuration qualifies, and nothing is built.
    for (const double w : {0.0, -0.05, std::nan("")}) {
        computeContactZones(pair, w);
        ASSERT_TRUE(pair.zones.has_value()) << w;
        EXPECT_TRUE(pair.zones->regions.empty());
        EXPECT_TRUE(pair.zoneTriangles.empty());
        EXPECT_TRUE(pair.zoneDrawables.empty());
    }

    // Bodies in touching depth intervals never meet: no zones.
    Part c = translatingPart({0, 1}, {Body{1, 2, {square(0, 3, 1)}}});
    Pair apart = blockPair(a, c);
    computeContactZones(apart, 0.05);
    EXPECT_TRUE(!apart.zones || apart.zones->regions.empty());
    EXPECT_TRUE(apart.zoneTriangles.empty());
    EXPECT_TRUE(apart.zoneDrawables.empty());
}

}  // namespace
}  // namespace kinemap
