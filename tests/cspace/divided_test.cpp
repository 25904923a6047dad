// The divided free space of large loop pairs: loops cut by chords into pieces that tile
// them, and the free space computed from the pieces against the whole arrangement's and
// against direct placement of the parts.

#include "cspace/divided.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../examples.h"
#include "../geometry/reference_geometry.h"
#include "cspace/free_space.h"
#include "cspace/pair.h"
#include "cspace/regions.h"
#include "cspace/verify.h"
#include "geometry/predicates.h"

namespace kinemap {
namespace {

// Sets the divide mode for one scope and puts the previous one back after.
struct DivideModeScope {
    explicit DivideModeScope(const DivideMode& mode) : saved(divideMode()) { setDivideMode(mode); }
    ~DivideModeScope() { setDivideMode(saved); }
    DivideModeScope(const DivideModeScope&) = delete;
    DivideModeScope& operator=(const DivideModeScope&) = delete;
    DivideMode saved;
};

// Counts the divided loop pairs, and those whose check sent them to the whole pipeline,
// while it lives.
struct DividedCounter {
    DividedCounter() {
        setDividedObserver([this](const DividedStats& stats) {
            ++divided;
            if (stats.fellBack) ++fellBack;
        });
    }
    ~DividedCounter() { setDividedObserver({}); }
    DividedCounter(const DividedCounter&) = delete;
    DividedCounter& operator=(const DividedCounter&) = delete;
    std::atomic<int> divided{0};
    std::atomic<int> fellBack{0};
};

DivideMode offMode() {
    DivideMode m;
    m.enabled = false;
    return m;
}

// Every outer loop pair that can be cut, into pieces of runLength elements.
DivideMode alwaysMode(std::size_t runLength) {
    DivideMode m;
    m.elementPairs = 0;
    m.translatingOnly = false;
    m.runLength = runLength;
    return m;
}

// A star polygon of n vertices (n even), radii alternating 1 and inner, with corners.
Loop starLoop(int n, double phase, double inner) {
    std::vector<Point> vertices;
    for (int i = 0; i < n; ++i) {
        const double angle = phase + 2 * std::numbers::pi * i / n;
        const double r = i % 2 == 0 ? 1.0 : inner;
        vertices.push_back({r * std::cos(angle), r * std::sin(angle)});
    }
    Loop loop;
    loop.elements = testing::withCorners(testing::polygonEdges(vertices));
    return loop;
}

// The loop's outline as a closed polyline: segments by their ends, arcs by 16 chords
// (counter-clockwise from start to end), corners left out.
std::vector<Point> outlinePoints(const Loop& loop) {
    std::vector<Point> points;
    for (const Element& e : loop.elements) {
        if (isArc(e) && e.radius == 0) continue;
        if (!isArc(e)) {
            points.push_back(entryPoint(e));
            continue;
        }
        const double a0 = std::atan2(e.start.y - e.center.y, e.start.x - e.center.x);
        double a1 = std::atan2(e.end.y - e.center.y, e.end.x - e.center.x);
        if (a1 <= a0) a1 += 2 * std::numbers::pi;
        std::vector<Point> arc;
        for (int k = 0; k < 16; ++k) {
            const double t = a0 + (a1 - a0) * k / 16.0;
            arc.push_back(e.center + e.radius * Point{std::cos(t), std::sin(t)});
        }
        // Travelled from end to start when the element runs backwards.
        if (!e.forward) {
            arc.push_back(e.end);
            std::reverse(arc.begin(), arc.end());
            arc.pop_back();
        }
        points.insert(points.end(), arc.begin(), arc.end());
    }
    return points;
}

// Whether the loop's outline polyline (outlinePoints) crosses or touches itself
// anywhere but at the joins of consecutive chords.
bool isSimple(const Loop& loop) {
    const std::vector<Point> v = outlinePoints(loop);
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;
            const Element s1 = makeSegment(v[i], v[(i + 1) % n], true);
            const Element s2 = makeSegment(v[j], v[(j + 1) % n], true);
            if (elementsIntersect(s1, s2)) return false;
        }
    return true;
}

// A simple random loop of vertexCount vertices (arcs and corners), drawn until one is.
Loop simpleRandomLoop(std::mt19937_64& random, int vertexCount) {
    for (;;) {
        Loop loop;
        loop.elements = testing::randomLoop(random, vertexCount, 0.6, 0.8);
        if (isSimple(loop)) return loop;
    }
}

Part partWith(const Loop& loop, bool rotating, Point direction, Point ref) {
    Part part;
    part.rotating = rotating;
    part.direction = direction;
    part.refPoint = ref;
    Body body;
    body.depthLow = 0;
    body.depthHigh = 1;
    body.loops.push_back(loop);
    part.bodies.push_back(std::move(body));
    return part;
}

double freeArea(const OptionalRegionList& regions) {
    double area = 0;
    if (regions)
        for (const Region& region : regions->regions) area += regionArea(region);
    return area;
}

double perimeter(const OptionalRegionList& regions) {
    double length = 0;
    if (regions)
        for (const Region& region : regions->regions)
            for (const Ring& ring : region)
                for (std::size_t k = 0; k < ring.size(); ++k) {
                    const Point d = ring[(k + 1) % ring.size()] - ring[k];
                    length += std::sqrt(dot(d, d));
                }
    return length;
}

bool sameElement(const Element& a, const Element& b) {
    return a.kind == b.kind && a.forward == b.forward && a.start == b.start && a.end == b.end &&
           a.center == b.center && a.radius == b.radius && a.startNormal == b.startNormal &&
           a.endNormal == b.endNormal;
}

// The divided pair against the whole one: the same free area within the polylines'
// slivers (exactly, where the curves are straight), as many regions, and no more
// disagreements with direct placement than the whole arrangement has.
void expectSameFreeSpace(const Pair& whole, const Pair& divided, const std::string& where,
                         double areaSlack) {
    ASSERT_EQ(whole.freeRegions.has_value(), divided.freeRegions.has_value()) << where;
    if (whole.freeRegions) {
        EXPECT_EQ(whole.freeRegions->regions.size(), divided.freeRegions->regions.size()) << where;
    }
    EXPECT_NEAR(freeArea(whole.freeRegions), freeArea(divided.freeRegions),
                areaSlack * whole.curveTolerance * perimeter(whole.freeRegions) + 1e-12)
        << where;
    const PairVerification wholeCheck = verifyPair(whole, 300, 11);
    const PairVerification check = verifyPair(divided, 300, 11);
    EXPECT_LE(check.disagreements, wholeCheck.disagreements) << where;
}

TEST(CutLoopByChords, PiecesTileTheLoop) {
    std::mt19937_64 random(20270104);
    struct Case {
        std::string name;
        Loop loop;
        std::size_t runLength;
    };
    std::vector<Case> cases = {{"star 16 by 2", starLoop(16, 0.1, 0.5), 2},
                               {"star 40 by 4", starLoop(40, 0.0, 0.8), 4},
                               {"star 40 by 7", starLoop(40, 0.0, 0.8), 7}};
    for (int k = 0; k < 6; ++k)
        cases.push_back({"random " + std::to_string(k), simpleRandomLoop(random, 8 + k), 2});
    for (const Case& c : cases) {
        const std::optional<std::vector<LoopPiece>> pieces = cutLoopByChords(c.loop, c.runLength);
        ASSERT_TRUE(pieces) << c.name;
        EXPECT_GE(pieces->size(), 2u) << c.name;
        std::vector<int> uses(c.loop.elements.size(), 0);
        for (const LoopPiece& piece : *pieces) {
            const std::vector<Element>& e = piece.loop.elements;
            ASSERT_EQ(piece.origins.size(), e.size()) << c.name;
            ASSERT_EQ(piece.standsFor.size(), e.size()) << c.name;
            for (std::size_t i = 0; i < e.size(); ++i) {
                // Closed, joined bit for bit, and the loop's elements unchanged.
                EXPECT_EQ(exitPoint(e[i]), entryPoint(e[(i + 1) % e.size()])) << c.name;
                EXPECT_EQ(exitNormal(e[i]), entryNormal(e[(i + 1) % e.size()])) << c.name;
                const std::int32_t o = piece.origins[i];
                if (o < 0) continue;
                ++uses[static_cast<std::size_t>(o)];
                EXPECT_TRUE(sameElement(e[i], c.loop.elements[static_cast<std::size_t>(o)]))
                    << c.name;
            }
        }
        // Every element but corners at the cuts lies in one piece.
        for (std::size_t k = 0; k < uses.size(); ++k) {
            const Element& e = c.loop.elements[k];
            if (isArc(e) && e.radius == 0)
                EXPECT_LE(uses[k], 1) << c.name;
            else
                EXPECT_EQ(uses[k], 1) << c.name << " element " << k;
        }
        // A point of the loop lies in exactly one piece, a point outside in none.
        std::uniform_real_distribution<double> u(-2.0, 2.0);
        for (int s = 0; s < 400; ++s) {
            const Point point{u(random), u(random)};
            int inside = 0;
            for (const LoopPiece& piece : *pieces) inside += pointInLoop(piece.loop, point) ? 1 : 0;
            EXPECT_EQ(inside, pointInLoop(c.loop, point) ? 1 : 0)
                << c.name << " at " << point.x << ", " << point.y;
        }
    }
}

TEST(CutLoopByChords, RefusesLoopsItCannotCut) {
    // A C shape: its vertex mean lies in the gap, outside the loop.
    const Loop hook{testing::withCorners(testing::polygonEdges(
        {{0, 0}, {3, 0}, {3, 0.5}, {0.5, 0.5}, {0.5, 2.5}, {3, 2.5}, {3, 3}, {0, 3}}))};
    // A comb: the mean lies inside, but chords to the tooth tips cross other teeth.
    std::vector<Point> comb = {{0, 0}, {8, 0}};
    for (int t = 3; t >= 0; --t) {
        const double x = 2.0 * t;
        comb.insert(
            comb.end(),
            {{x + 2, 4}, {x + 1.5, 4}, {x + 1.5, 0.5}, {x + 0.5, 0.5}, {x + 0.5, 4}, {x, 4}});
    }
    comb.pop_back();
    const Loop teeth{testing::withCorners(testing::polygonEdges(comb))};
    ASSERT_TRUE(isSimple(teeth));
    const struct {
        const char* name;
        const Loop& loop;
        std::size_t runLength;
    } cases[] = {{"hook", hook, 2}, {"comb", teeth, 2}, {"too few elements", hook, 5}};
    for (const auto& c : cases) EXPECT_FALSE(cutLoopByChords(c.loop, c.runLength)) << c.name;
}

// Translating and turning stars, the motions of the benchmark's scenes: the divided free
// space is the whole one (to rounding where the curves are straight), agrees with
// placement, and does not depend on the thread count.
TEST(DividedFreeSpace, StarsMatchTheWholeArrangement) {
    const struct {
        const char* name;
        bool aRotates, bRotates;
        Point aDirection, bDirection, bRef;
        int n;
        double slack;
    } cases[] = {
        {"translating 24", false, false, {1, 0}, {0, 1}, {2.5, 0}, 24, 0.0},
        {"translating 48", false, false, {1, 0}, {0, 1}, {2.5, 0}, 48, 0.0},
        {"turning 24", true, true, {}, {}, {1.9, 0.2}, 24, 2.0},
    };
    for (const auto& c : cases) {
        Part a = partWith(starLoop(c.n, 0.0, 0.7), c.aRotates, c.aDirection, {0, 0});
        Part b = partWith(starLoop(c.n, 0.37 / c.n, 0.7), c.bRotates, c.bDirection, c.bRef);
        std::optional<Pair> whole;
        std::optional<Pair> divided;
        std::optional<Pair> serial;
        {
            const DivideModeScope off(offMode());
            whole = buildPair(a, b, 1e-3);
        }
        {
            const DivideModeScope always(alwaysMode(4));
            const DividedCounter counter;
            divided = buildPair(a, b, 1e-3);
            const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
            serial = buildPair(a, b, 1e-3);
            EXPECT_EQ(counter.divided, 2) << c.name;
            EXPECT_EQ(counter.fellBack, 0) << c.name;
        }
        ASSERT_TRUE(whole && divided && serial) << c.name;
        ASSERT_TRUE(whole->freeRegions) << c.name;
        const double boxArea =
            (whole->box.xmax - whole->box.xmin) * (whole->box.ymax - whole->box.ymin);
        expectSameFreeSpace(*whole, *divided, c.name, c.slack);
        EXPECT_NEAR(freeArea(whole->freeRegions), freeArea(divided->freeRegions),
                    c.slack > 0 ? 1.0 : 1e-12 * boxArea)
            << c.name;
        EXPECT_EQ(verifyPair(*divided, 500, 3).disagreements, 0) << c.name;
        ASSERT_TRUE(serial->freeRegions) << c.name;
        EXPECT_EQ(serial->freeRegions->regions, divided->freeRegions->regions) << c.name;
        EXPECT_EQ(serial->freeRegions->sources, divided->freeRegions->sources) << c.name;
    }
}

// Seeded random loop pairs of 8 to 13 vertices (arcs and corners, simple loops only) in
// the three motions, cut into pieces of two elements.
TEST(DividedFreeSpace, RandomLoopPairsMatchTheWholeArrangement) {
    struct Motion {
        const char* name;
        bool aRotates, bRotates;
        Point aDirection, bDirection, bRef;
    };
    const Motion motions[] = {
        {"rot-rot", true, true, {}, {}, {2.6, 0.3}},
        {"rot-ty", true, false, {}, {0, 1}, {2.4, 0}},
        {"tx-ty", false, false, {1, 0}, {0, 1}, {0, 0}},
    };
    std::mt19937_64 random(20270105);
    const DividedCounter counter;
    for (const Motion& m : motions) {
        for (int k = 0; k < 8; ++k) {
            Part a = partWith(simpleRandomLoop(random, 8 + static_cast<int>(random() % 6)),
                              m.aRotates, m.aDirection, {0, 0});
            Part b = partWith(simpleRandomLoop(random, 8 + static_cast<int>(random() % 6)),
                              m.bRotates, m.bDirection, m.bRef);
            const std::string name = std::string(m.name) + " case " + std::to_string(k);
            std::optional<Pair> whole;
            std::optional<Pair> split;
            {
                const DivideModeScope off(offMode());
                whole = buildPair(a, b, 2e-3);
            }
            {
                const DivideModeScope always(alwaysMode(2));
                split = buildPair(a, b, 2e-3);
            }
            ASSERT_TRUE(whole && split) << name;
            expectSameFreeSpace(*whole, *split, name, 2.0);
        }
    }
    // Most random loops are star-shaped enough to be cut, and the divided boundary
    // mostly names every curve the free space needs (where it does not, the check sends
    // the pair to the whole pipeline, as expectSameFreeSpace holds).
    EXPECT_GT(counter.divided, 12);
    EXPECT_LT(4 * counter.fellBack, counter.divided);
}

// The .mech files of the examples and of the given fixture directories, sorted within
// each directory.
std::vector<std::string> mechanismFiles(std::initializer_list<const char*> dirs) {
    std::vector<std::string> files;
    for (const std::string& name : testing::bundledExamples())
        files.push_back(testing::examplePath(name));
    const std::filesystem::path fixtures =
        std::filesystem::path(KINEMAP_SOURCE_DIR) / "tests/fixtures";
    for (const char* dir : dirs) {
        std::vector<std::string> here;
        for (const auto& entry : std::filesystem::directory_iterator(fixtures / dir))
            if (entry.path().extension() == ".mech") here.push_back(entry.path().string());
        std::sort(here.begin(), here.end());
        files.insert(files.end(), here.begin(), here.end());
    }
    return files;
}

// The default mode leaves every example and free-space, verification, simulation and
// measures fixture exactly as the whole pipeline makes it.
TEST(DividedFreeSpace, DefaultModeLeavesExamplesAndFixturesAsTheyWere) {
    DivideMode standard = divideMode();
    standard.enabled = true;
    int compared = 0;
    for (const std::string& file :
         mechanismFiles({"free-space", "verify", "simulation", "measures"})) {
        testing::LoadedFile whole;
        testing::LoadedFile byDefault;
        {
            const DivideModeScope off(offMode());
            whole = testing::loadFile(file);
        }
        {
            const DivideModeScope scope(standard);
            byDefault = testing::loadFile(file);
        }
        ASSERT_EQ(whole.status.ok, byDefault.status.ok) << file;
        if (!whole.status.ok) continue;
        const std::vector<Pair>& a = whole.session.mechanism.pairs;
        const std::vector<Pair>& b = byDefault.session.mechanism.pairs;
        ASSERT_EQ(a.size(), b.size()) << file;
        for (std::size_t k = 0; k < a.size(); ++k) {
            const std::string where = file + " pair " + std::to_string(k);
            ASSERT_EQ(a[k].freeRegions.has_value(), b[k].freeRegions.has_value()) << where;
            if (!a[k].freeRegions) continue;
            EXPECT_EQ(a[k].freeRegions->regions, b[k].freeRegions->regions) << where;
            EXPECT_EQ(a[k].freeRegions->sources, b[k].freeRegions->sources) << where;
            ++compared;
        }
    }
    EXPECT_GT(compared, 40);
}

// Dividing every outer loop pair that can be cut, into pieces of two elements, keeps the
// free space of every example and free-space and verification fixture (rotating ones
// included).
TEST(DividedFreeSpace, ExamplesAndFixturesKeepTheirFreeSpace) {
    const DividedCounter counter;
    int compared = 0;
    for (const std::string& file : mechanismFiles({"free-space", "verify"})) {
        testing::LoadedFile whole;
        testing::LoadedFile divided;
        {
            const DivideModeScope off(offMode());
            whole = testing::loadFile(file);
        }
        {
            const DivideModeScope always(alwaysMode(2));
            divided = testing::loadFile(file);
        }
        ASSERT_EQ(whole.status.ok, divided.status.ok) << file;
        if (!whole.status.ok) continue;
        const std::vector<Pair>& a = whole.session.mechanism.pairs;
        const std::vector<Pair>& c = divided.session.mechanism.pairs;
        ASSERT_EQ(a.size(), c.size()) << file;
        for (std::size_t k = 0; k < a.size(); ++k) {
            expectSameFreeSpace(a[k], c[k], file + " pair " + std::to_string(k), 2.0);
            ++compared;
        }
    }
    EXPECT_GT(compared, 20);
    EXPECT_GT(counter.divided, 5);
    EXPECT_EQ(counter.fellBack, 0);
}

TEST(DivideMode, EnvironmentValues) {
    const struct {
        const char* dc;
        const char* run;
        bool enabled;
        std::size_t elementPairs;
        bool translatingOnly;
        std::size_t runLength;
    } cases[] = {
        {nullptr, nullptr, true, 10000, true, 4},
        {"0", nullptr, false, 10000, true, 4},
        {"always", "7", true, 0, false, 7},
        {"1", "x", true, 10000, true, 4},
    };
    for (const auto& c : cases) {
        const DivideMode m = divideModeFrom(c.dc, c.run);
        const std::string name = std::string(c.dc ? c.dc : "unset") + "/" + (c.run ? c.run : "");
        EXPECT_EQ(m.enabled, c.enabled) << name;
        EXPECT_EQ(m.elementPairs, c.elementPairs) << name;
        EXPECT_EQ(m.translatingOnly, c.translatingOnly) << name;
        EXPECT_EQ(m.runLength, c.runLength) << name;
    }
}

}  // namespace
}  // namespace kinemap
