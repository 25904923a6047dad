// Whole chain from loops to an arrangement: contact curves of a rotating cam against a
// translating follower, their pieces with the box sides, and the arrangement, whose free
// flags must agree with placing the two loops and testing them for overlap.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "contact/dispatch.h"
#include "fixtures.h"
#include "geometry/predicates.h"
#include "model/part.h"

namespace kinemap {
namespace {

using testing::buildChecked;
using testing::facesContaining;

// A counter-clockwise convex polygon with a corner element at every vertex.
Loop polygonLoop(const std::vector<Point>& corners) {
    Loop loop;
    const std::size_t n = corners.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Element side = makeSegment(corners[i], corners[(i + 1) % n], true);
        const Element next = makeSegment(corners[(i + 1) % n], corners[(i + 2) % n], true);
        loop.elements.push_back(side);
        loop.elements.push_back(
            makeCorner(corners[(i + 1) % n], side.endNormal, next.startNormal, true));
    }
    return loop;
}

// The cam turned by x about the origin and the follower moved by (y, 0) overlap: their
// outlines meet, or one lies inside the other.
bool overlapAt(const Loop& cam, const Loop& follower, Point configuration) {
    std::vector<Element> a;
    std::vector<Element> b;
    for (const Element& e : cam.elements) {
        a.push_back(rotateElement(e, configuration.x, {0, 0}));
    }
    for (const Element& e : follower.elements) {
        b.push_back(transformElement(e, 1, 0, {configuration.y, 0}));
    }
    for (const Element& e1 : a) {
        for (const Element& e2 : b) {
            if (elementsIntersect(e1, e2)) {
                return true;
            }
        }
    }
    auto inside = [](const std::vector<Element>& loop, Point p) {
        bool in = false;
        for (const Element& e : loop) {
            in = crossesRayUp(e, p) ? !in : in;
        }
        return in;
    };
    return inside(a, b.front().start) || inside(b, a.front().start);
}

struct CamCase {
    const char* name;
    Loop cam;
};

TEST(Pipeline, CamAgainstRectangleFollower) {
    std::vector<CamCase> cams;
    {
        // An eccentric circular cam: one full-circle element.
        Loop circle;
        circle.elements.push_back(makeArc({1.5, 0}, {1.5, 0}, {0.5, 0}, 1, true));
        cams.push_back({"eccentric circle", circle});
    }
    // A triangular cam with sharp corners.
    cams.push_back({"triangle", polygonLoop({{-0.5, -0.6}, {1.4, 0.1}, {-0.3, 0.9}})});
    const Loop follower = polygonLoop({{3, -0.4}, {4, -0.4}, {4, 0.4}, {3, 0.4}});
    const ParamBox box{-pi, pi, -6.5, -0.5};
    const double delta = 2e-3;
    for (const CamCase& c : cams) {
        SCOPED_TRACE(c.name);
        std::vector<ContactCurve> curves;
        loopContactCurves(c.cam, follower, true, false, {0, 0}, curves);
        ASSERT_FALSE(curves.empty());
        PieceList pieces;
        makeCurvePieces(false, box, 1e-6, pieces, curves);
        const auto built = buildChecked(pieces);
        const Arrangement& a = *built.arrangement;
        std::mt19937_64 rng(5);
        std::uniform_real_distribution<double> ux(box.xmin, box.xmax);
        std::uniform_real_distribution<double> uy(box.ymin, box.ymax);
        int free = 0;
        int blocked = 0;
        for (int i = 0; i < 2000; ++i) {
            const Point p{ux(rng), uy(rng)};
            const bool overlap = overlapAt(c.cam, follower, p);
            // Skip configurations within the curve approximation of a contact.
            bool nearContact = false;
            for (const Point d :
                 {Point{delta, 0}, Point{-delta, 0}, Point{0, delta}, Point{0, -delta}}) {
                nearContact = nearContact || overlapAt(c.cam, follower, p + d) != overlap;
            }
            if (nearContact) {
                continue;
            }
            const std::vector<std::size_t> found = facesContaining(a, p);
            ASSERT_EQ(found.size(), 1u) << p.x << " " << p.y;
            EXPECT_EQ(a.faces[found[0]].free, !overlap) << p.x << " " << p.y;
            (overlap ? blocked : free) += 1;
        }
        EXPECT_GT(free, 100);
        EXPECT_GT(blocked, 100);
    }
}

}  // namespace
}  // namespace kinemap
