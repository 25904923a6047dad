// The element-pair prefilter of the contact curves and the order in which the loops'
// curves are joined: a refused pair must be one that gives no curve, and the curves of
// two loops must come out as the plain double loop over their elements makes them, on
// any number of threads.

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../examples.h"
#include "../random_elements.h"
#include "contact/dispatch.h"
#include "cspace/pair.h"
#include "geometry/work_limit.h"

namespace kinemap {
namespace {

using testing::kShapes;
using testing::Random;
using testing::randomElement;
using testing::shapeName;

bool sameCurve(const ContactCurve& a, const ContactCurve& b) {
    return a.firstElement == b.firstElement && a.secondElement == b.secondElement &&
           a.start == b.start && a.end == b.end && a.shape.kind == b.shape.kind &&
           a.shape.blockedLeft == b.shape.blockedLeft &&
           std::memcmp(a.shape.c, b.shape.c, sizeof a.shape.c) == 0;
}

// The curves of every element pair, unfiltered, in the serial order.
std::vector<ContactCurve> plainCurves(const Loop& a, const Loop& b, bool firstRotates,
                                      bool secondRotates, Point offset) {
    std::vector<ContactCurve> out;
    for (const Element& e1 : a.elements)
        for (const Element& e2 : b.elements)
            elementContactCurves(e1, e2, firstRotates, secondRotates, offset, out);
    return out;
}

// What the check of one loop pair found.
struct Tally {
    std::size_t pairs = 0;
    std::size_t refused = 0;
    std::size_t refusedWithCurves = 0;
};

// Checks one loop pair: every refused element pair gives no curve, and loopContactCurves
// gives the unfiltered curves in their order.
void checkLoops(const Loop& a, const Loop& b, bool firstRotates, bool secondRotates, Point offset,
                Tally& tally, const std::string& where) {
    for (const Element& e1 : a.elements) {
        for (const Element& e2 : b.elements) {
            ++tally.pairs;
            if (elementsMayTouch(e1, e2, firstRotates, secondRotates, offset)) continue;
            ++tally.refused;
            std::vector<ContactCurve> curves;
            elementContactCurves(e1, e2, firstRotates, secondRotates, offset, curves);
            if (!curves.empty()) ++tally.refusedWithCurves;
        }
    }
    const std::vector<ContactCurve> expected =
        plainCurves(a, b, firstRotates, secondRotates, offset);
    std::vector<ContactCurve> got;
    loopContactCurves(a, b, firstRotates, secondRotates, offset, got);
    ASSERT_EQ(got.size(), expected.size()) << where;
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_TRUE(sameCurve(got[i], expected[i])) << where << ": curve " << i;
}

// Every loop pair of every analysed pair of the file, in the pair's working frame.
void checkFile(const std::string& path, Tally& tally) {
    testing::LoadedFile loaded = testing::loadFile(path);
    if (!loaded.status.ok) return;  // files of bad input have nothing to check
    for (const Pair& pair : loaded.session.mechanism.pairs) {
        const Part& p = pair.firstAligned ? *pair.firstAligned : *pair.first;
        const Part& q = pair.secondAligned ? *pair.secondAligned : *pair.second;
        const Point offset = q.refPoint - p.refPoint;
        for (const Body& g : p.bodies)
            for (const Body& h : q.bodies)
                for (const Loop& a : g.loops)
                    for (const Loop& b : h.loops)
                        checkLoops(a, b, p.rotating, q.rotating, offset, tally,
                                   path + " " + p.name + "/" + q.name);
    }
}

TEST(ElementPrefilter, RefusesOnlyPairsWithoutCurvesOnEveryExampleAndFixture) {
    std::vector<std::string> files;
    // gears.toml is left out: its element pairs are of the kinds of gears.mech's, ten
    // times as many, and every one is computed twice here.
    for (const std::string& name : testing::bundledExamples())
        if (name != "gears.toml") files.push_back(testing::examplePath(name));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::string(KINEMAP_SOURCE_DIR) + "/tests/fixtures"))
        if (entry.path().extension() == ".mech") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    Tally tally;
    for (const std::string& file : files) checkFile(file, tally);
    EXPECT_EQ(tally.refusedWithCurves, 0u);
    // The gears' root arcs reach no element of the other gear: the filter does refuse.
    EXPECT_GT(tally.refused, tally.pairs / 20) << tally.refused << " of " << tally.pairs;
}

TEST(ElementPrefilter, RefusesOnlyPairsWithoutCurvesOnRandomElements) {
    Random rng(20270104);
    for (const bool secondRotates : {true, false}) {
        Tally tally;
        for (int trial = 0; trial < 400; ++trial) {
            for (const testing::Shape s1 : kShapes) {
                for (const testing::Shape s2 : kShapes) {
                    const Element e1 = randomElement(s1, rng);
                    Element e2 = randomElement(s2, rng);
                    Point offset{0, 0};
                    if (secondRotates) {
                        // A pivot 0.5 to 6 away: the annuli meet, nearly meet or miss.
                        const double d = rng.uniform(0.5, 6.0);
                        const double a = rng.uniform(-3.14159, 3.14159);
                        offset = {d * std::cos(a), d * std::sin(a)};
                    } else {
                        // The sliding element lifted by up to 4: within reach or beyond it.
                        e2 = transformElement(e2, 1.0, 0.0, {0.0, rng.uniform(-4.0, 4.0)});
                    }
                    const Loop a{{e1}};
                    const Loop b{{e2}};
                    checkLoops(a, b, true, secondRotates, offset, tally,
                               std::string(shapeName(s1)) + " / " + shapeName(s2));
                }
            }
        }
        EXPECT_EQ(tally.refusedWithCurves, 0u) << (secondRotates ? "rot/rot" : "rot/trans");
        EXPECT_GT(tally.refused, tally.pairs / 10);
        EXPECT_LT(tally.refused, tally.pairs - tally.pairs / 10);
    }
}

TEST(ElementPrefilter, TwoSlidingPartsAlwaysMayTouch) {
    // Moving along +x and +y, any two elements can be brought together.
    const Element far1 = makeSegment({-100, -100}, {-99, -100}, true);
    const Element far2 = makeArc({101, 100}, {99, 100}, {100, 100}, 1, true);
    EXPECT_TRUE(elementsMayTouch(far1, far2, false, false, {0, 0}));
}

TEST(DistanceRange, SegmentsArcsAndCorners) {
    struct Case {
        const char* what;
        Element e;
        Point from;
        double min;
        double max;
    };
    const Case cases[] = {
        {"segment, foot inside", makeSegment({-1, 1}, {3, 1}, true), {0, 0}, 1, std::sqrt(10.0)},
        {"segment, foot outside", makeSegment({2, 0}, {3, 0}, true), {0, 0}, 2, 3},
        {"arc about the point", makeArc({1, 0}, {0, 1}, {0, 0}, 1, true), {0, 0}, 1, 1},
        {"arc facing the point",
         makeArc({3, -1}, {3, 1}, {2, 0}, 1, true),
         {0, 0},
         std::sqrt(10.0),
         3},
        {"arc turned away", makeArc({2, 1}, {2, -1}, {2, 0}, 1, true), {0, 0}, 1, std::sqrt(5.0)},
        {"full circle", makeArc({3, 0}, {3, 0}, {2, 0}, 1, true), {0, 0}, 1, 3},
        {"corner", makeCorner({3, 4}, {1, 0}, {0, 1}, true), {0, 0}, 5, 5},
    };
    for (const Case& c : cases) {
        const DistanceRange range = distanceRange(c.e, c.from);
        EXPECT_NEAR(range.min, c.min, 1e-12) << c.what;
        EXPECT_NEAR(range.max, c.max, 1e-12) << c.what;
    }
}

// Two loops of random elements about each other, with many curves.
struct RandomLoops {
    Loop a;
    Loop b;
    RandomLoops() {
        Random rng(7);
        for (int i = 0; i < 40; ++i) a.elements.push_back(randomElement(kShapes[i % 5], rng));
        for (int i = 0; i < 30; ++i) b.elements.push_back(randomElement(kShapes[(i + 2) % 5], rng));
    }
};

TEST(LoopContactCurves, SameCurvesInTheSameOrderOnOneAndSixteenThreads) {
    const RandomLoops loops;
    const Point offset{1.5, 0.4};
    for (const bool secondRotates : {true, false}) {
        const std::vector<ContactCurve> expected =
            plainCurves(loops.a, loops.b, true, secondRotates, offset);
        ASSERT_GT(expected.size(), 100u);
        for (const int threads : {1, 2, 16}) {
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                      static_cast<std::size_t>(threads));
            std::vector<ContactCurve> got(1);  // appended to, after what is there
            loopContactCurves(loops.a, loops.b, true, secondRotates, offset, got);
            ASSERT_EQ(got.size(), expected.size() + 1) << threads << " threads";
            for (std::size_t i = 0; i < expected.size(); ++i)
                ASSERT_TRUE(sameCurve(got[i + 1], expected[i]))
                    << threads << " threads, curve " << i;
        }
    }
}

TEST(LoopContactCurves, TheCurveLimitHoldsAlikeOnEveryThreadCount) {
    const RandomLoops loops;
    const Point offset{1.5, 0.4};
    const std::size_t total = plainCurves(loops.a, loops.b, true, true, offset).size();
    for (const int threads : {1, 16}) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                  static_cast<std::size_t>(threads));
        std::vector<ContactCurve> out;
        EXPECT_NO_THROW(loopContactCurves(loops.a, loops.b, true, true, offset, out, total));
        EXPECT_EQ(out.size(), total);
        out.clear();
        try {
            loopContactCurves(loops.a, loops.b, true, true, offset, out, total - 1);
            ADD_FAILURE() << threads << " threads: no error past the limit";
        } catch (const WorkLimitExceeded& e) {
            EXPECT_EQ(e.message,
                      "the loops have more than " + std::to_string(total - 1) + " contact curves");
        }
        EXPECT_TRUE(out.empty()) << "nothing is appended past the limit";
    }
}

}  // namespace
}  // namespace kinemap
