// The relative view held against placing the parts: the first part drawn at each path
// configuration stands against the held second part exactly as the mechanism has them
// at that configuration, for turning and sliding parts of every pair kind.

#include "display/relative_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cspace/placement.h"
#include "cspace/regions.h"
#include "display/display_state.h"
#include "display/subsystem_hooks.h"
#include "pipeline/driver.h"

namespace kinemap {
namespace {

// How far, in configuration units, a configuration must lie from touching for the
// placement's overlap answer to stand: far beyond the rounding in which the view's
// placements differ from the mechanism's (about 1e-15 of the coordinates), well inside
// the narrowest free band of the examples (the gears' backlash, some 0.003 wide).
constexpr double apart = 1e-6;

const std::string examples = std::string(KINEMAP_SOURCE_DIR) + "/examples";

// Where the placement takes a point of the part's frame.
Point apply(const Placement& p, Point local) {
    const double c = std::cos(p.angle);
    const double s = std::sin(p.angle);
    return {p.origin.x + c * local.x - s * local.y, p.origin.y + s * local.x + c * local.y};
}

TEST(Placements, ComposeAndInvert) {
    const Placement a{{1.5, -2.0}, 0.7};
    const Placement b{{-0.25, 3.0}, -2.1};
    const Placement c{{4.0, 0.5}, 0.0};
    const Point points[] = {{0, 0}, {1, 0}, {-2.5, 3.25}};
    for (const Point p : points) {
        const Point ab = apply(composePlacements(a, b), p);
        const Point expected = apply(a, apply(b, p));
        EXPECT_NEAR(ab.x, expected.x, 1e-12);
        EXPECT_NEAR(ab.y, expected.y, 1e-12);
        for (const Placement& q : {a, b, c}) {
            const Point back = apply(composePlacements(inversePlacement(q), q), p);
            EXPECT_NEAR(back.x, p.x, 1e-12);
            EXPECT_NEAR(back.y, p.y, 1e-12);
        }
    }
    // Without turns composing only adds, exactly.
    const Placement cc = composePlacements(c, inversePlacement(c));
    EXPECT_EQ(cc.origin, (Point{0, 0}));
    EXPECT_EQ(cc.angle, 0.0);
}

// A part's bodies placed in the plane by any placement, as placeParts places them by the
// part's own rule.
std::vector<PlacedBody> placeAt(const Part& part, const Placement& at) {
    std::vector<PlacedBody> bodies;
    const double c = std::cos(at.angle);
    const double s = std::sin(at.angle);
    for (const Body& body : part.bodies) {
        PlacedBody placed;
        placed.depthLow = body.depthLow;
        placed.depthHigh = body.depthHigh;
        for (const Loop& loop : body.loops) {
            Loop moved;
            for (const Element& e : loop.elements) {
                moved.elements.push_back(transformElement(e, c, s, at.origin));
            }
            placed.loops.push_back(preparePlacedLoop(std::move(moved)));
        }
        bodies.push_back(std::move(placed));
    }
    return bodies;
}

// An example's first pair as the program analyses it.
struct Loaded {
    Session session;

    explicit Loaded(const std::string& name) {
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_TRUE(runPhases({examples + "/" + name}, in, out, err, session).ok) << err.str();
    }
    Pair& pair() { return session.mechanism.pairs.front(); }
};

// Configurations sorted, by placing the parts, into clearly free ones, by free region
// (centroids of triangles of each free region's drawable), and clearly blocked
// ones (of a grid over the pair's box).
struct Sorted {
    std::vector<std::vector<Point>> freeByRegion;
    std::vector<Point> blocked;
};

Sorted sortConfigurations(const Pair& pair, int steps) {
    Sorted sorted;
    for (const Drawable& d : pair.freeDrawables) {
        std::vector<Point>& free = sorted.freeByRegion.emplace_back();
        const std::vector<double>& v = d.triangleVertices;
        // About 40 triangles of each region are enough to find two clearly free points.
        const std::size_t stride = 9 * std::max<std::size_t>(1, v.size() / 9 / 40);
        for (std::size_t t = 0; t + 9 <= v.size(); t += stride) {
            const Point c{(v[t] + v[t + 3] + v[t + 6]) / 3.0,
                          (v[t + 1] + v[t + 4] + v[t + 7]) / 3.0};
            const PlacedPair placed = placePairParts(pair, c);
            if (!placedPartsOverlap(placed) && placedFreeDistance(placed, 2 * apart) > apart) {
                free.push_back(c);
            }
        }
    }
    const ParamBox& b = pair.box;
    for (int i = 0; i < steps; ++i) {
        for (int j = 0; j < steps; ++j) {
            const Point c{b.xmin + (b.xmax - b.xmin) * (i + 0.5) / steps,
                          b.ymin + (b.ymax - b.ymin) * (j + 0.5) / steps};
            const PlacedPair placed = placePairParts(pair, c);
            if (placedPartsOverlap(placed) && placedBlockedDistance(placed, 2 * apart) > apart) {
                sorted.blocked.push_back(c);
            }
        }
    }
    return sorted;
}

// The relative placement of one path point against the world placement at that
// configuration: the same clearance between the two parts (their relative geometry is
// the same), and, away from touching, the same answer to whether they overlap.
void expectSameGeometry(const Pair& pair, const RelativePlacements& relative, std::size_t k,
                        Point p, double scale) {
    PlacedPair shown;
    shown.first = placeAt(*pair.first, relative.first[k]);
    shown.second = placeAt(*pair.second, relative.second);
    const PlacedPair world = placePairParts(pair, p);
    const double limit = 1e9;
    const double clearance = placedPartsClearance(world, limit);
    EXPECT_NEAR(placedPartsClearance(shown, limit), clearance, 1e-9 * scale)
        << "path point " << k << " (" << p.x << ", " << p.y << ")";
    const bool overlap = placedPartsOverlap(world);
    const bool clear = overlap ? placedBlockedDistance(world, 2 * apart) > apart
                               : placedFreeDistance(world, 2 * apart) > apart;
    if (clear) {
        EXPECT_EQ(placedPartsOverlap(shown), overlap)
            << "path point " << k << " (" << p.x << ", " << p.y << ")";
    }
}

class RelativeView : public ::testing::TestWithParam<const char*> {};

TEST_P(RelativeView, DrawnPartsStandAsAtEachConfiguration) {
    Loaded loaded(GetParam());
    Pair& pair = loaded.pair();
    const Sorted sorted = sortConfigurations(pair, 12);
    // The largest free region's first and last clearly free grid points.
    std::size_t largest = 0;
    for (std::size_t r = 0; r < sorted.freeByRegion.size(); ++r) {
        if (sorted.freeByRegion[r].size() > sorted.freeByRegion[largest].size()) largest = r;
    }
    ASSERT_FALSE(sorted.freeByRegion.empty());
    const std::vector<Point>& free = sorted.freeByRegion[largest];
    ASSERT_GE(free.size(), 2u) << "no two clearly free configurations found";
    std::vector<Point> path;
    planPairPath(pair, free.front(), free.back(), path);
    ASSERT_GE(path.size(), 2u);
    const ParamBox& b = pair.box;
    const double scale = 1.0 + std::fabs(b.xmin) + std::fabs(b.xmax) + std::fabs(b.ymin) +
                         std::fabs(b.ymax) + partSpeed(*pair.first) + partSpeed(*pair.second);

    const RelativePlacements relative = relativePlacements(pair, path);
    ASSERT_EQ(relative.first.size(), path.size());
    // The first copy and the held part stand where the mechanism has them at the first
    // configuration.
    const Placement first = placePart(*pair.first, path.front().x);
    const Placement second = placePart(*pair.second, path.front().y);
    EXPECT_EQ(relative.first.front().origin, first.origin);
    EXPECT_EQ(relative.first.front().angle, first.angle);
    EXPECT_EQ(relative.second.origin, second.origin);
    EXPECT_EQ(relative.second.angle, second.angle);
    for (std::size_t k = 0; k < path.size(); ++k) {
        expectSameGeometry(pair, relative, k, path[k], scale);
        // Every configuration of a planned path is free: the drawn copies do not overlap
        // the held part, unless the path touches there.
        PlacedPair shown;
        shown.first = placeAt(*pair.first, relative.first[k]);
        shown.second = placeAt(*pair.second, relative.second);
        const PlacedPair world = placePairParts(pair, path[k]);
        if (placedFreeDistance(world, 2 * apart) > apart) {
            EXPECT_FALSE(placedPartsOverlap(shown)) << "path point " << k;
        }
    }

    // A blocked configuration on the path shows the first part inside the held part.
    ASSERT_FALSE(sorted.blocked.empty());
    for (const Point q : {sorted.blocked.front(), sorted.blocked.back(),
                          sorted.blocked[sorted.blocked.size() / 2]}) {
        const std::vector<Point> through = {path.front(), q};
        const RelativePlacements r = relativePlacements(pair, through);
        PlacedPair shown;
        shown.first = placeAt(*pair.first, r.first[1]);
        shown.second = placeAt(*pair.second, r.second);
        EXPECT_TRUE(placedPartsOverlap(shown)) << "blocked (" << q.x << ", " << q.y << ")";
        expectSameGeometry(pair, r, 1, q, scale);
    }
}

// cam-plate and eccentric-cam: a turning first part and a sliding second one (along +y);
// gears: two turning parts with the second's pivot off the origin; rack-pinion: a
// turning pinion and a sliding rack; blocks: two sliding parts.
INSTANTIATE_TEST_SUITE_P(Examples, RelativeView,
                         ::testing::Values("cam-plate.mech", "eccentric-cam.mech", "gears.mech",
                                           "rack-pinion.mech", "blocks.mech"),
                         [](const auto& example) {
                             std::string n = example.param;
                             n = n.substr(0, n.find('.'));
                             std::erase(n, '-');
                             return n;
                         });

// Slide directions and pivots the examples do not have: a plate sliding along a slanted
// line beside a cam turning about a point off the origin; the old drawing (the second
// part at the origin, the first moved by −y along x) is wrong here, the composition is
// not.
TEST(RelativeViewPlacements, SlantedSlideAndOffsetPivot) {
    Part cam;
    cam.rotating = true;
    cam.refPoint = {1.0, 2.0};
    Part plate;
    plate.direction = {0.6, 0.8};
    plate.refPoint = {-0.8 * 3.0, 0.6 * 3.0};
    Pair pair;
    pair.first = &cam;
    pair.second = &plate;
    const std::vector<Point> path = {{0.3, 0.5}, {1.1, -0.75}, {-2.0, 2.0}};
    const RelativePlacements r = relativePlacements(pair, path);
    const Point local{0.7, -0.2};
    for (std::size_t k = 0; k < path.size(); ++k) {
        // A point of the cam seen from the plate's frame is the same in the view as at
        // the configuration itself.
        const Placement p1 = placePart(cam, path[k].x);
        const Placement p2 = placePart(plate, path[k].y);
        const Point inPlateAtConfiguration = apply(inversePlacement(p2), apply(p1, local));
        const Point inPlateInView = apply(inversePlacement(r.second), apply(r.first[k], local));
        EXPECT_NEAR(inPlateInView.x, inPlateAtConfiguration.x, 1e-12) << k;
        EXPECT_NEAR(inPlateInView.y, inPlateAtConfiguration.y, 1e-12) << k;
    }
    EXPECT_TRUE(relativePlacements(pair, {}).first.empty());
}

}  // namespace
}  // namespace kinemap
