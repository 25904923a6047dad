// The free space of a pair against the geometry it describes: at random configurations
// the parts, placed in the plane by their own frame rules, overlap exactly when the
// configuration lies outside every free region.

#include "cspace/free_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <sstream>
#include <string>

#include "../examples.h"
#include "../geometry/reference_geometry.h"
#include "arrangement/pieces.h"
#include "arrangement/planar_map.h"
#include "contact/dispatch.h"
#include "cspace/pair.h"
#include "cspace/region_ops.h"
#include "cspace/verify.h"
#include "geometry/predicates.h"
#include "pipeline/driver.h"
#include "placement_check.h"

namespace kinemap {
namespace {

using testing::ConfigurationSampler;
using testing::makeSampler;
using testing::partsOverlap;
using testing::randomLoop;
using testing::sampleConfiguration;

struct CheckResult {
    int free = 0;
    int blocked = 0;
    int skipped = 0;
    int disagreements = 0;
    std::string first;  // the first disagreement, for the failure message
};

// Random configurations, except those within `margin` of a free-region boundary, where
// the polyline standing for a contact curve may lie on either side. Half are spread over
// the box; the other half lie near random boundary vertices of the free regions, so that
// thin free spaces (meshing teeth) and the configurations just outside them are tried.
CheckResult crossCheck(const Pair& pair, int samples, std::uint64_t seed) {
    CheckResult result;
    std::mt19937_64 random(seed);
    const double margin = 3 * pair.curveTolerance;
    const ConfigurationSampler sampler = makeSampler(pair.box, pair.freeRegions, 20 * margin);
    for (int i = 0; i < samples; ++i) {
        const Point c = sampleConfiguration(sampler, random, i);
        bool inside = false;
        bool nearBoundary = false;
        if (pair.freeRegions) {
            for (const Region& region : pair.freeRegions->regions) {
                if (nearestBoundary(region, c).squaredDistance < margin * margin)
                    nearBoundary = true;
                if (regionContains(region, c)) inside = true;
            }
        }
        if (nearBoundary) {
            ++result.skipped;
            continue;
        }
        const bool overlap = partsOverlap(pair, c);
        (overlap ? result.blocked : result.free)++;
        if (overlap == inside) {
            if (result.disagreements++ == 0)
                result.first = "at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + "): " +
                               (inside ? "free region but parts overlap"
                                       : "outside the free regions but parts apart");
        }
    }
    return result;
}

double regionListArea(const OptionalRegionList& list) {
    double area = 0;
    if (list)
        for (const Region& region : list->regions) area += regionArea(region);
    return area;
}

// Free regions do not overlap, and with the blocked regions they tile the box.
void expectTilesTheBox(const Pair& pair) {
    if (!pair.freeRegions) return;
    const RegionValidation valid = validateRegions(*pair.freeRegions);
    EXPECT_TRUE(valid.ok) << valid.message;
    const double boxArea = (pair.box.xmax - pair.box.xmin) * (pair.box.ymax - pair.box.ymin);
    const double free = regionListArea(pair.freeRegions);
    const double blocked = regionListArea(blockedRegions(pair.freeRegions, pair.box));
    EXPECT_NEAR(free + blocked, boxArea, 1e-9 * boxArea);
}

class ExampleFreeSpace : public ::testing::TestWithParam<std::string> {};

TEST_P(ExampleFreeSpace, AgreesWithPlacingTheParts) {
    const testing::LoadedFile loaded = testing::loadFile(testing::examplePath(GetParam()));
    const Session& session = loaded.session;
    ASSERT_TRUE(loaded.status.ok) << loaded.status.message;
    EXPECT_EQ(loaded.printed, "") << "the analysis printed something (nonplanar?)";
    ASSERT_FALSE(session.mechanism.pairs.empty());
    for (std::size_t k = 0; k < session.mechanism.pairs.size(); ++k) {
        const Pair& pair = session.mechanism.pairs[k];
        SCOPED_TRACE("pair " + std::to_string(k));
        ASSERT_TRUE(pair.freeRegions.has_value()) << "no free space";
        const CheckResult r = crossCheck(pair, 400, 17 + k);
        EXPECT_EQ(r.disagreements, 0) << r.first;
        EXPECT_GT(r.free, 0);
        EXPECT_GT(r.blocked, 0);
        expectTilesTheBox(pair);
        EXPECT_EQ(pair.freeDrawables.size(), pair.freeRegions->regions.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleFreeSpace,
                         ::testing::ValuesIn(testing::bundledExamples()), testing::exampleTestName);

// Mechanisms whose free space once came out wrong, each standing for a class of fault:
// a curve carried to its pole and the contact along the pole missing, a component's
// boundary assigned to the wrong face, a wrong blocked side that spoiled the depth of
// faces far away, obstacle boundaries left open by ends that miss each other by a few
// units in the last place, slivers reported free deep in blocked space, two curves
// crossing at a shallow angle next to one's end whose polylines missed each other (H:
// consecutive elements at a slightly concave joint, a corner leaving a face at a concave
// vertex of the other part), a contact line a few units in the last place off vertical
// that the sweep cut into unorderable pieces (I: an element tilted by the rounding of its
// ends, a vertical line whose ends were computed apart), two bodies overlapping
// everywhere while the others leave free space (J), and the intersection of three body
// pairs' free spaces whose first face, a sliver at the box corner, set every depth one
// off and left nothing free (K).
class FaultFreeSpace : public ::testing::TestWithParam<std::string> {};

TEST_P(FaultFreeSpace, AgreesWithPlacingThePartsAndEveryRegionTestsFree) {
    const testing::LoadedFile loaded = testing::loadFile(
        std::string(KINEMAP_SOURCE_DIR) + "/tests/fixtures/free-space/" + GetParam());
    const Session& session = loaded.session;
    ASSERT_TRUE(loaded.status.ok) << loaded.status.message;
    EXPECT_EQ(loaded.printed, "") << "the analysis printed something (nonplanar?)";
    for (std::size_t k = 0; k < session.mechanism.pairs.size(); ++k) {
        const Pair& pair = session.mechanism.pairs[k];
        SCOPED_TRACE("pair " + std::to_string(k));
        const CheckResult r = crossCheck(pair, 1500, 5 + k);
        EXPECT_EQ(r.disagreements, 0) << r.first;
        // The users' check, which also judges configurations near the regions' edges
        // by how far the placed parts are from touching.
        const PairVerification v = verifyPair(pair, 2000, 1 + k);
        EXPECT_EQ(v.disagreements, 0)
            << (v.examples.empty() ? std::string()
                                   : disagreementName(v.examples[0].kind) + std::string(" at (") +
                                         std::to_string(v.examples[0].configuration.x) + ", " +
                                         std::to_string(v.examples[0].configuration.y) + ")");
        expectTilesTheBox(pair);
        // Sampling does not find slivers: every region's own interior point must place
        // the parts apart.
        if (!pair.freeRegions) continue;
        for (std::size_t i = 0; i < pair.freeRegions->regions.size(); ++i) {
            const DeepPoint deep = deepInteriorPoint(pair.freeRegions->regions[i]);
            EXPECT_FALSE(partsOverlap(pair, deep.point))
                << "region " << i << " at (" << deep.point.x << ", " << deep.point.y << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    CaseFiles, FaultFreeSpace,
    ::testing::Values("A-pole-original-pusher-lifter.mech", "A-pole-rot-tx-6seg.mech",
                      "B-speck-rot-rot-concave-arc.mech", "B-speck-rot-t4-concave-arc.mech",
                      "C1-depth-rot-tx-7seg.mech", "C2-depth-hole-rot-rot-7seg.mech",
                      "D-open-boundary-tx-ty-convex-arcs.mech", "E-sliver-rot-tx-concave-arcs.mech",
                      "F-gears-7x7.mech", "F-stars-2x2.mech", "G-trace-jump-copies.mech",
                      "H-shallow-crossing-rot-rot-convex-arcs.mech",
                      "H-shallow-crossing-rot-ty-corner.mech", "I-steep-line-tx-ty-gears.mech",
                      "I-steep-line-rot-t4-copies.mech", "J-blocked-body-rot-rot-two-depths.mech",
                      "K-sliver-start-face-rot-rot-two-depths.mech"),
    testing::exampleTestName);

// Mechanisms of a size far beyond their details: a cam with a spike 1e8 long, whose
// contact curves near their poles asked for polyline intervals down to single doubles
// (past 3 GB in 24 s), and a nearly straight arc of radius 1e9 on a part 2 across,
// whose outline steps are taken where 1 − tolerance / radius keeps few digits. Each
// gives a free space that agrees with placing the parts.
class LargeScaleFreeSpace : public ::testing::TestWithParam<std::string> {};

TEST_P(LargeScaleFreeSpace, AgreesWithPlacingTheParts) {
    const testing::LoadedFile loaded = testing::loadFile(std::string(KINEMAP_SOURCE_DIR) +
                                                         "/tests/fixtures/numerics/" + GetParam());
    ASSERT_TRUE(loaded.status.ok) << loaded.status.message;
    EXPECT_EQ(loaded.printed, "") << "the analysis printed something (nonplanar?)";
    for (std::size_t k = 0; k < loaded.session.mechanism.pairs.size(); ++k) {
        const Pair& pair = loaded.session.mechanism.pairs[k];
        SCOPED_TRACE("pair " + std::to_string(k));
        const PairVerification v = verifyPair(pair, 2000, 1 + k);
        EXPECT_EQ(v.disagreements, 0);
        expectTilesTheBox(pair);
    }
}

INSTANTIATE_TEST_SUITE_P(CaseFiles, LargeScaleFreeSpace,
                         ::testing::Values("huge-coordinate-spike-cam.mech",
                                           "face-walk-huge-radius-1e9.mech"),
                         testing::exampleTestName);

// Parts too small for their distance from the origin: the tolerance doubles allow there
// outgrows them, and the pair is refused in one line rather than analysed into a free
// space that says nothing true.
TEST(LargeScaleFreeSpace, PartsSmallerThanTheToleranceAreRefused) {
    const testing::LoadedFile loaded = testing::loadFile(
        std::string(KINEMAP_SOURCE_DIR) + "/tests/fixtures/fuzz/too-small-for-their-distance.mech");
    EXPECT_FALSE(loaded.status.ok);
    EXPECT_NE(loaded.status.message.find("pair 0: the curve tolerance doubles resolve at this "
                                         "pair's scale, 1098.99999998875, is larger than the "
                                         "smaller part (2.5 across)"),
              std::string::npos)
        << loaded.status.message;
}

// A yoke whose hole loop has no elements (its chain has no copies): the hole takes
// nothing out of the yoke, and the free space agrees with placing the parts.
TEST(FreeSpace, AHoleWithoutElementsFreesNothing) {
    const testing::LoadedFile loaded =
        testing::loadFile(std::string(KINEMAP_SOURCE_DIR) + "/tests/fixtures/fuzz/empty-hole.mech");
    ASSERT_TRUE(loaded.status.ok) << loaded.status.message;
    const Pair& pair = loaded.session.mechanism.pairs.front();
    ASSERT_TRUE(pair.second->bodies.front().loops.size() == 2 &&
                pair.second->bodies.front().loops[1].elements.empty());
    ASSERT_TRUE(pair.freeRegions.has_value());
    EXPECT_TRUE(validateRegions(*pair.freeRegions).ok);
    const PairVerification v = verifyPair(pair, 3000, 1);
    EXPECT_EQ(v.disagreements, 0);
}

// The element scaled by k about the origin, then moved by t.
Element scaled(Element e, double k, Point t) {
    e.start = k * e.start + t;
    e.end = k * e.end + t;
    if (e.kind == ElementKind::Arc) e.center = k * e.center + t;
    e.radius = k * e.radius;
    return e;
}

// A part of one body: a random outer loop of the given size, sometimes with a hole.
Part randomPart(std::mt19937_64& random, bool rotating, Point refPoint, Point direction,
                Point center, double scale, bool withHole) {
    Part part;
    part.rotating = rotating;
    part.refPoint = refPoint;
    part.direction = direction;
    Body body;
    body.depthLow = 0;
    body.depthHigh = 1;
    Loop outer;
    for (const Element& e : randomLoop(random, 6, 0.5, 0.4))
        outer.elements.push_back(scaled(e, scale, center));
    body.loops.push_back(std::move(outer));
    if (withHole) {
        // A smaller loop inside, travelled the other way: the material lies outside it.
        const std::vector<Element> inner = randomLoop(random, 5, 0.4, 0.2);
        Loop hole;
        for (auto e = inner.rbegin(); e != inner.rend(); ++e) {
            Element flipped = scaled(*e, 0.3 * scale, center);
            flipped.forward = !flipped.forward;
            flipped.startNormal = -flipped.startNormal;
            flipped.endNormal = -flipped.endNormal;
            hole.elements.push_back(flipped);
        }
        body.loops.push_back(std::move(hole));
    }
    part.bodies.push_back(std::move(body));
    return part;
}

TEST(RandomFreeSpace, AllThreeKindsOfPairAgreeWithPlacingTheParts) {
    struct Kind {
        const char* name;
        bool firstRotates;
        bool secondRotates;
        Point secondDirection;
    };
    const double a = 0.6;
    const Kind kinds[] = {
        {"rotate/rotate", true, true, {0, 0}},
        {"rotate/translate along y", true, false, {0, 1}},
        {"rotate/translate at an angle", true, false, {std::cos(a), std::sin(a)}},
        {"translate/translate", false, false, {0, 1}},
    };
    std::mt19937_64 random(2026);
    for (const Kind& kind : kinds) {
        for (int trial = 0; trial < 3; ++trial) {
            SCOPED_TRACE(std::string(kind.name) + ", trial " + std::to_string(trial));
            const bool hole = trial == 2;
            // The first part is eccentric about its pivot; the second stands where the two
            // can touch over part of the motion.
            Part first = randomPart(
                random, kind.firstRotates, kind.firstRotates ? Point{0.3, -0.2} : Point{0, -0.2},
                kind.firstRotates ? Point{0, 0} : Point{1, 0}, {0.5, 0.2}, 0.8, false);
            // A translating part's reference point is the foot of the perpendicular from
            // the origin to its line of motion.
            const Point d = kind.secondDirection;
            const Point secondRef = kind.secondRotates ? Point{3.0, 0.4} : 0.4 * Point{d.y, -d.x};
            Part second = randomPart(random, kind.secondRotates, secondRef, kind.secondDirection,
                                     kind.secondRotates ? Point{-0.3, 0.1} : Point{2.2, 0.5},
                                     hole ? 1.6 : 0.9, hole);
            std::optional<Pair> pair = buildPair(first, second, 0.001);
            ASSERT_TRUE(pair.has_value());
            const CheckResult r = crossCheck(*pair, 250, 99 + trial);
            EXPECT_EQ(r.disagreements, 0) << r.first;
            EXPECT_GT(r.free, 0);
            EXPECT_GT(r.blocked, 0);
            expectTilesTheBox(*pair);
        }
    }
}

// Each limit of the work of one loop pair, set below what the gears need while the
// others keep their defaults, stops the analysis at its own stage with a message that
// names it, the tolerance and the remedy; the defaults give the pair's free space.
TEST(LoopPairFreeSpace, EachWorkLimitStopsTheAnalysisWithItsMessage) {
    const testing::LoadedFile loaded = testing::loadFile(testing::examplePath("gears.mech"));
    ASSERT_TRUE(loaded.status.ok) << loaded.status.message;
    const Pair& pair = loaded.session.mechanism.pairs.at(0);
    const Part& p = pair.firstAligned ? *pair.firstAligned : *pair.first;
    const Part& q = pair.secondAligned ? *pair.secondAligned : *pair.second;
    const auto run = [&](const WorkLimits& limits) {
        return loopPairFreeSpace(p, p.bodies[0].loops, q.bodies[0].loops, q, pair.box,
                                 pair.curveTolerance, limits);
    };
    const OptionalRegionList full = run(WorkLimits{});
    ASSERT_TRUE(full.has_value());
    ASSERT_TRUE(pair.freeRegions.has_value());
    EXPECT_EQ(full->regions.size(), pair.freeRegions->regions.size());

    struct Case {
        WorkLimits limits;
        std::string names;
        std::string remedy = "; raise the tolerance";
    };
    std::vector<Case> cases(7);
    cases[0].limits.elementPairs = 10;
    cases[0].names = " element pairs, more than 10 at tolerance ";
    cases[0].remedy = "; use parts with fewer elements";
    cases[1].limits.curves = 10;
    cases[1].names = "the loops have more than 10 contact curves at tolerance ";
    cases[1].remedy = "; use parts with fewer elements";
    cases[2].limits.polylinePoints = 1000;
    cases[2].names = "the contact curves need more than 1000 polyline points at tolerance ";
    cases[3].limits.crossings = 10;
    cases[3].names = "the contact curves cross more than 10 times at tolerance ";
    cases[4].limits.outlinePoints = 10;
    cases[4].names = "a face of the free space needs more than 10 outline points at tolerance ";
    cases[5].limits.halfEdges = 50;
    cases[5].names =
        "the arrangement of the contact curves needs more than 50 half-edges at tolerance ";
    cases[6].limits.endTests = 100;
    cases[6].names =
        "the contact curves need more than 100 tests of curve ends against their polylines at "
        "tolerance ";
    cases[6].remedy = "; use parts with fewer elements";
    std::ostringstream tolerance;
    tolerance << pair.curveTolerance;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        try {
            run(c.limits);
            ADD_FAILURE() << "no limit reached";
        } catch (const WorkLimitExceeded& exceeded) {
            EXPECT_NE(exceeded.message.find(c.names + tolerance.str() + c.remedy),
                      std::string::npos)
                << exceeded.message;
        }
    }
}

// Trying the element pairs around a face before placing the whole loops is a shortcut,
// never a second opinion: on every loop pair of the examples, the faces' labels and the
// free regions are the same with the curves given as without.
TEST(SelectFreeFaces, BoundaryPairShortcutKeepsEveryLabel) {
    for (const std::string& name : testing::bundledExamples()) {
        const testing::LoadedFile loaded = testing::loadFile(testing::examplePath(name));
        ASSERT_TRUE(loaded.status.ok) << name << ": " << loaded.status.message;
        for (const Pair& pair : loaded.session.mechanism.pairs) {
            const Part& p = pair.firstAligned ? *pair.firstAligned : *pair.first;
            const Part& q = pair.secondAligned ? *pair.secondAligned : *pair.second;
            const Point offset = q.refPoint - p.refPoint;
            for (const Body& bodyA : p.bodies) {
                for (const Body& bodyB : q.bodies) {
                    const Loop& loopA = bodyA.loops.at(0);
                    const Loop& loopB = bodyB.loops.at(0);
                    std::vector<ContactCurve> curves;
                    loopContactCurves(loopA, loopB, p.rotating, q.rotating, offset, curves);
                    PieceList pieces;
                    makeCurvePieces(q.rotating, pair.box, pair.curveTolerance, pieces, curves);
                    std::unique_ptr<Arrangement> arrangement = buildArrangement(pieces);
                    RegionList plain;
                    RegionList quick;
                    const FaceLabels a =
                        selectFreeFaces(p, *arrangement, q, loopA, true, loopB, true, pair.box,
                                        plain, pair.curveTolerance);
                    const FaceLabels b =
                        selectFreeFaces(p, *arrangement, q, loopA, true, loopB, true, pair.box,
                                        quick, pair.curveTolerance, WorkLimits{}, &curves);
                    EXPECT_EQ(a.placed, b.placed) << name;
                    EXPECT_EQ(a.disagreements, b.disagreements) << name;
                    EXPECT_EQ(a.thin, b.thin) << name;
                    EXPECT_EQ(plain.regions, quick.regions) << name;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kinemap
