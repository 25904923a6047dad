#include "cspace/pair.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <set>

#include "geometry/offset.h"

namespace kinemap {
namespace {

constexpr double pi = std::numbers::pi;

// A part with one square body of side 2 centred at `center` in its own frame.
Part squarePart(bool rotating, Point direction, Point center = {0, 0}, double low = 0,
                double high = 1) {
    Part part;
    part.rotating = rotating;
    part.direction = direction;
    Body body;
    body.depthLow = low;
    body.depthHigh = high;
    Loop loop;
    const Point corners[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i)
        loop.elements.push_back(
            makeSegment(corners[i] + center, corners[(i + 1) % 4] + center, true));
    // As the reader does: a corner at every sharp convex vertex.
    loop.elements = addConvexCorners(loop.elements);
    body.loops.push_back(std::move(loop));
    part.bodies.push_back(std::move(body));
    return part;
}

TEST(BuildPair, OrderOfThePartsAndRefusals) {
    const Point alongX{1, 0}, alongY{0, 1};
    struct Case {
        const char* name;
        bool aRotates, bRotates;
        Point aDirection, bDirection;
        bool built;
        bool firstIsA;
    };
    const Case cases[] = {
        {"rotating first stays first", true, false, {}, alongY, true, true},
        {"rotating second comes first", false, true, alongY, {}, true, false},
        {"two rotating keep their order", true, true, {}, {}, true, true},
        {"+y then +x are swapped", false, false, alongY, alongX, true, false},
        {"+x then +y stay", false, false, alongX, alongY, true, true},
        {"+x with +x is refused", false, false, alongX, alongX, false, false},
        {"almost +x does not count", false, false, {0.9999999999999999, 0}, alongY, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Part a = squarePart(c.aRotates, c.aDirection);
        Part b = squarePart(c.bRotates, c.bDirection, {5, 0});
        const std::optional<Pair> pair = buildPair(a, b, 0.01);
        ASSERT_EQ(pair.has_value(), c.built);
        if (!c.built) continue;
        EXPECT_EQ(pair->first, c.firstIsA ? &a : &b);
        EXPECT_EQ(pair->second, c.firstIsA ? &b : &a);
        EXPECT_EQ(pair->curveTolerance, 0.01);
    }
}

TEST(BuildPair, ParameterBoxes) {
    // Two rotating parts span a full turn each, whatever their size.
    Part a = squarePart(true, {});
    Part b = squarePart(true, {}, {10, 0});
    const std::optional<Pair> gears = buildPair(a, b, 0.01);
    ASSERT_TRUE(gears);
    EXPECT_EQ(gears->box.xmin, -pi);
    EXPECT_EQ(gears->box.xmax, pi);
    EXPECT_EQ(gears->box.ymin, -pi);
    EXPECT_EQ(gears->box.ymax, pi);

    // Rotate/translate: reach R = 5 (a corner at (3, 4)) and the slider's x extent
    // [−1, 1] give m = 1.2 and y in [−7.2, 7.2].
    Part cam = squarePart(true, {}, {2, 3});
    Part slider = squarePart(false, {1, 0});
    const ParamBox box = computeParamBox(cam, slider, nullptr);
    EXPECT_EQ(box.xmin, -pi);
    EXPECT_DOUBLE_EQ(box.ymin, -7.2);
    EXPECT_DOUBLE_EQ(box.ymax, 7.2);

    // Two translating parts: the displacements over which the extents overlap, widened
    // by a tenth on each side, then narrowed by a restriction.
    Part p = squarePart(false, {1, 0});
    Part q = squarePart(false, {0, 1}, {3, 0});
    const ParamBox wide = computeParamBox(p, q, nullptr);
    EXPECT_DOUBLE_EQ(wide.xmin, 2 - 1 - 0.4);
    EXPECT_DOUBLE_EQ(wide.xmax, 4 + 1 + 0.4);
    EXPECT_DOUBLE_EQ(wide.ymin, -2 - 0.4);
    EXPECT_DOUBLE_EQ(wide.ymax, 2 + 0.4);
    const ParamBox restrict {0, 3, -1, 10};
    const ParamBox narrow = computeParamBox(p, q, & restrict);
    EXPECT_EQ(narrow.xmin, wide.xmin);
    EXPECT_EQ(narrow.xmax, 3);
    EXPECT_EQ(narrow.ymin, -1);
    EXPECT_EQ(narrow.ymax, wide.ymax);
}

TEST(BuildPair, OnlyBodiesWhoseDepthsOverlapStrictlyAreCombined) {
    Part a = squarePart(true, {}, {0, 0}, 0, 1);
    Part touching = squarePart(false, {0, 1}, {0, 3}, 1, 2);
    // Parts that cannot touch are free at every configuration: one region, the box.
    EXPECT_TRUE(bodiesShareDepth(a, a));
    EXPECT_FALSE(bodiesShareDepth(a, touching));
    const std::optional<Pair> apart = buildPair(a, touching, 0.01);
    ASSERT_TRUE(apart && apart->freeRegions);
    ASSERT_EQ(apart->freeRegions->regions.size(), 1u);
    const ParamBox& box = apart->box;
    EXPECT_DOUBLE_EQ(regionArea(apart->freeRegions->regions[0]),
                     (box.xmax - box.xmin) * (box.ymax - box.ymin));
    EXPECT_EQ(apart->freeDrawables.size(), 1u);
    Part overlapping = squarePart(false, {0, 1}, {0, 3}, 0.5, 2);
    const std::optional<Pair> combined = buildPair(a, overlapping, 0.01);
    ASSERT_TRUE(combined);
    ASSERT_TRUE(combined->freeRegions.has_value());
    EXPECT_EQ(combined->freeDrawables.size(), combined->freeRegions->regions.size());

    // A body without a loop, or whose outer loop has no elements, occupies nothing: it
    // blocks nothing, whatever its depth.
    for (const bool noLoop : {true, false}) {
        Part empty = squarePart(false, {0, 1}, {0, 3}, 0, 1);
        if (noLoop)
            empty.bodies[0].loops.clear();
        else
            empty.bodies[0].loops[0].elements.clear();
        EXPECT_FALSE(bodiesShareDepth(a, empty));
        Part both = overlapping;
        both.bodies.push_back(empty.bodies[0]);
        const std::optional<Pair> pair = buildPair(a, both, 0.01);
        ASSERT_TRUE(pair && pair->freeRegions) << noLoop;
        EXPECT_EQ(pair->freeRegions->regions.size(), combined->freeRegions->regions.size());
    }
    // A part without any element has a box the right way round, all of it free.
    for (const bool rotating : {true, false}) {
        Part none = squarePart(rotating, {0, 1});
        none.bodies.clear();
        const std::optional<Pair> pair = buildPair(rotating ? none : a, rotating ? a : none, 0.01);
        ASSERT_TRUE(pair && pair->freeRegions) << rotating;
        EXPECT_LT(pair->box.xmin, pair->box.xmax);
        EXPECT_LT(pair->box.ymin, pair->box.ymax);
        EXPECT_GT(regionArea(pair->freeRegions->regions[0]), 0) << rotating;
    }
}

// Every two bodies that share a depth are analysed on their own: parts of many bodies
// multiply the work, and past the limit the pair is refused with the remedy.
TEST(BuildPair, BodyPairsPastTheLimitAreRefused) {
    Part a = squarePart(true, {}, {0, 0});
    Part b = squarePart(false, {0, 1}, {0, 3});
    a.bodies.push_back(a.bodies[0]);
    b.bodies.push_back(b.bodies[0]);
    b.bodies.push_back(b.bodies[0]);
    WorkLimits limits;
    limits.bodyPairs = 6;
    EXPECT_TRUE(buildPair(a, b, 0.01, limits).has_value());
    limits.bodyPairs = 5;
    try {
        buildPair(a, b, 0.01, limits);
        ADD_FAILURE() << "six body pairs passed a limit of five";
    } catch (const WorkLimitExceeded& e) {
        EXPECT_EQ(e.message,
                  "the parts' bodies make 6 pairs that share a depth, more than 5; "
                  "use fewer bodies");
    }
}

// A body at depth 0 to 1: a regular polygon of the given sides and circumradius about
// center, with its convex corners.
Body polygonBody(int sides, double radius, Point center) {
    Body body;
    body.depthLow = 0;
    body.depthHigh = 1;
    Loop loop;
    for (int i = 0; i < sides; ++i) {
        const double a0 = 2 * pi * i / sides + 0.25 * pi;
        const double a1 = 2 * pi * (i + 1) / sides + 0.25 * pi;
        loop.elements.push_back(
            makeSegment(center + Point{radius * std::cos(a0), radius * std::sin(a0)},
                        center + Point{radius * std::cos(a1), radius * std::sin(a1)}, true));
    }
    loop.elements = addConvexCorners(loop.elements);
    body.loops.push_back(std::move(loop));
    return body;
}

// The body pairs of a pair are analysed side by side; the answer is that of taking them
// in body order: the first that fails or leaves nothing free decides, and the regions
// and the curves they follow are the same on every thread count.
TEST(BuildFreeSpace, BodyPairsAnswerAsInBodyOrder) {
    // q turns about (0.5, 0) with a square about its pivot. Of p's bodies, the square
    // about p's pivot overlaps q's at every configuration (nothing free); the 30-gon has
    // more element pairs with q's square than the limit allows; the two squares at ±3
    // touch q's at some angles only.
    const Body nothingFree = polygonBody(4, std::sqrt(2.0), {0, 0});
    const Body pastLimit = polygonBody(30, 1.0, {0, 0});
    const Body left = polygonBody(4, std::sqrt(2.0), {-3, 0});
    const Body right = polygonBody(4, std::sqrt(2.0), {3, 0});
    WorkLimits limits;
    limits.elementPairs = 100;
    struct Case {
        const char* name;
        std::vector<Body> bodies;
        double qPivot;
        // The start of the error's message, or empty; whether some region is free.
        std::string error;
        bool free;
    };
    const Case cases[] = {
        {"limit first",
         {left, pastLimit, nothingFree},
         0.5,
         "the loops have 60 × 8 element pairs",
         false},
        {"nothing free first", {left, nothingFree, pastLimit}, 0.5, "", false},
        {"both free", {left, right}, 5.0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Part p = squarePart(true, {});
        p.bodies = c.bodies;
        Part q = squarePart(true, {});
        q.refPoint = {c.qPivot, 0};
        std::optional<RegionList> first;
        std::vector<ContactSource> firstContacts;
        for (const int threads : {1, 16}) {
            SCOPED_TRACE(threads);
            tbb::global_control control(tbb::global_control::max_allowed_parallelism,
                                        static_cast<std::size_t>(threads));
            ParamBox box;
            std::vector<ContactSource> contacts;
            try {
                OptionalRegionList free =
                    buildFreeSpace(p, q, box, nullptr, 0.01, limits, &contacts);
                EXPECT_TRUE(c.error.empty()) << "no error";
                ASSERT_EQ(free.has_value(), c.free);
                if (!free) continue;
                if (!first) {
                    first = *free;
                    firstContacts = contacts;
                    // Curves of both body pairs bound the free space.
                    std::set<std::int32_t> bodiesUsed;
                    for (const ContactSource& source : contacts)
                        bodiesUsed.insert(source.first.body);
                    EXPECT_EQ(bodiesUsed.size(), 2u);
                    continue;
                }
                EXPECT_EQ(free->regions, first->regions);
                EXPECT_EQ(free->sources, first->sources);
                ASSERT_EQ(contacts.size(), firstContacts.size());
                for (std::size_t k = 0; k < contacts.size(); ++k) {
                    EXPECT_EQ(contacts[k].first.body, firstContacts[k].first.body);
                    EXPECT_EQ(contacts[k].first.element, firstContacts[k].first.element);
                    EXPECT_EQ(contacts[k].second.element, firstContacts[k].second.element);
                    EXPECT_EQ(contacts[k].start, firstContacts[k].start);
                }
            } catch (const WorkLimitExceeded& e) {
                EXPECT_FALSE(c.error.empty()) << e.message;
                EXPECT_EQ(e.message.rfind(c.error, 0), 0u) << e.message;
            }
        }
    }
}

// Below 1e-9 of the box's scale a tolerance asks for more than doubles resolve; it is
// raised to that floor, and a tolerance above it is kept as given.
TEST(BuildPair, CurveToleranceIsRaisedToTheFloorOfTheBoxScale) {
    Part cam = squarePart(true, {}, {0, 0});
    Part slider = squarePart(false, {0, 1});
    slider.refPoint = {4, 0};
    for (const double given : {1e-300, 1e-14, 1e-3}) {
        const std::optional<Pair> pair = buildPair(cam, slider, given);
        ASSERT_TRUE(pair && pair->freeRegions) << given;
        const double floor = curveToleranceFloor(pair->box);
        EXPECT_GT(floor, 0);
        EXPECT_EQ(pair->curveTolerance, std::max(given, floor)) << given;
    }
}

// The working frame of a rotate/translate pair is turned so that the slider moves along
// +x; the slider's offset from the pivot must turn with it, or a slider whose line
// misses the pivot is analysed in the wrong place.
TEST(BuildPair, AlignedSliderKeepsItsPlaceRelativeToThePivot) {
    Part cam = squarePart(true, {}, {0, 0});
    // A slider moving along +y on the line x = 4: at position 0 it stands clear of the
    // cam's square, which reaches √2 from the pivot.
    Part slider = squarePart(false, {0, 1});
    slider.refPoint = {4, 0};
    const std::optional<Pair> pair = buildPair(cam, slider, 0.001);
    ASSERT_TRUE(pair && pair->freeRegions);
    const Point clear{0.3, 0.0};
    bool inside = false;
    for (const Region& region : pair->freeRegions->regions) inside |= regionContains(region, clear);
    EXPECT_TRUE(inside);
    // In the turned frame the slider's square stays 4 away from the pivot, along −y.
    ASSERT_TRUE(pair->secondAligned);
    const Element& e = pair->secondAligned->bodies[0].loops[0].elements[0];
    EXPECT_NEAR(e.start.x, -1, 1e-15);
    EXPECT_NEAR(e.start.y, -3, 1e-15);
}

}  // namespace
}  // namespace kinemap
