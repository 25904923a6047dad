// The generated parts checked geometrically: outlines against the exact curves they
// approximate (involutes, rack flanks, cam envelopes measured as the follower sees
// them), loops closed and simple by the kernel's exact crossing test, and pairs placed
// together tested for overlap with the placement of the configuration space.

#include "design/generators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "cspace/placement.h"
#include "geometry/offset.h"
#include "geometry/predicates.h"

namespace kinemap {
namespace {

constexpr double deg = pi / 180;

// The loop as kernel elements, written here from the profile's own rules (an arc runs
// counter-clockwise from start to end when counterClockwise is set).
std::vector<Element> toKernel(const ProfileLoop& loop) {
    std::vector<Element> out;
    for (const ProfileElement& e : loop.elements) {
        if (e.kind == ElementKind::Segment)
            out.push_back(makeSegment(e.start, e.end, true));
        else if (e.counterClockwise)
            out.push_back(makeArc(e.start, e.end, e.center, e.radius, true));
        else
            out.push_back(makeArc(e.end, e.start, e.center, e.radius, false));
    }
    return out;
}

// Every element starts where the previous one ends, bit for bit, the last ending where
// the first starts; arcs have both ends on their circle; no zero-length elements; and
// the kernel finds no self-crossing.
void expectClosedSimple(const ProfileLoop& loop, const std::string& what) {
    ASSERT_FALSE(loop.elements.empty()) << what;
    std::size_t n = loop.elements.size();
    for (std::size_t k = 0; k < n; ++k) {
        const ProfileElement& e = loop.elements[k];
        const ProfileElement& prev = loop.elements[(k + n - 1) % n];
        ASSERT_TRUE(e.start == prev.end) << what << ": gap before element " << k;
        if (n > 1) {
            ASSERT_FALSE(e.start == e.end) << what << ": empty element " << k;
        }
        if (e.kind == ElementKind::Arc) {
            double scale = 1e-9 * (1 + e.radius);
            ASSERT_GT(e.radius, 0) << what << " " << k;
            ASSERT_NEAR(std::hypot(e.start.x - e.center.x, e.start.y - e.center.y), e.radius, scale)
                << what << " " << k;
            ASSERT_NEAR(std::hypot(e.end.x - e.center.x, e.end.y - e.center.y), e.radius, scale)
                << what << " " << k;
        }
    }
    LoopCrossing c = findSelfCrossing(toKernel(loop));
    EXPECT_FALSE(c.undecided) << what;
    EXPECT_FALSE(c.found) << what << ": elements " << c.first << " and " << c.second
                          << " cross at (" << c.point.x << ", " << c.point.y << ")";
}

// The angle of an arc's sweep from its start, counter-clockwise, of the direction d.
bool arcHolds(const ProfileElement& e, Point d) {
    Point from = e.counterClockwise ? e.start : e.end;
    Point to = e.counterClockwise ? e.end : e.start;
    if (e.start == e.end) return true;
    return ccwAngle(from - e.center, d) <= ccwAngle(from - e.center, to - e.center);
}

// The points where the loop crosses the circle of radius r about the origin.
std::vector<Point> crossingsWithCircle(const ProfileLoop& loop, double r) {
    std::vector<Point> out;
    for (const ProfileElement& e : loop.elements) {
        if (e.kind == ElementKind::Segment) {
            Point d = e.end - e.start;
            double a = dot(d, d), b = 2 * dot(e.start, d), c = dot(e.start, e.start) - r * r;
            double disc = b * b - 4 * a * c;
            if (disc < 0) continue;
            for (double s : {-1.0, 1.0}) {
                double t = (-b + s * std::sqrt(disc)) / (2 * a);
                if (t >= 0 && t < 1) out.push_back(e.start + t * d);
            }
        } else {
            PointPair pp = intersectCircles(false, {0, 0}, r, e.center, e.radius);
            if (!pp.found) continue;
            for (Point p : {pp.first, pp.second})
                if (arcHolds(e, p - e.center)) out.push_back(p);
        }
    }
    return out;
}

// The distance from p to the element.
double distanceTo(Point p, const ProfileElement& e) {
    if (e.kind == ElementKind::Segment) {
        Point d = e.end - e.start;
        double t = std::clamp(dot(p - e.start, d) / dot(d, d), 0.0, 1.0);
        Point q = e.start + t * d;
        return std::hypot(p.x - q.x, p.y - q.y);
    }
    Point r = p - e.center;
    if (arcHolds(e, r)) return std::fabs(std::hypot(r.x, r.y) - e.radius);
    return std::min(std::hypot(p.x - e.start.x, p.y - e.start.y),
                    std::hypot(p.x - e.end.x, p.y - e.end.y));
}

double distanceTo(Point p, const ProfileLoop& loop) {
    double best = 1e300;
    for (const ProfileElement& e : loop.elements) best = std::min(best, distanceTo(p, e));
    return best;
}

// The loop turned by angle about the origin and moved by t, ready for overlap tests.
PlacedLoop place(const ProfileLoop& loop, double angle, Point t) {
    Loop l;
    for (const Element& e : toKernel(loop)) l.elements.push_back(rotateElement(e, angle, t));
    return preparePlacedLoop(std::move(l));
}

bool overlap(const ProfileLoop& a, double angleA, Point ta, const ProfileLoop& b, double angleB,
             Point tb) {
    return placedLoopsOverlap(place(a, angleA, ta), true, place(b, angleB, tb), true);
}

double involute(double a) {
    return std::tan(a) - a;
}

// ---------------------------------------------------------------------------------
// Gears

struct GearCase {
    int teeth;
    double module;
    double pressureAngle;
    double shift;
    double backlash;
    double fillet;
};

const GearCase gearCases[] = {
    {20, 1.0, 20 * deg, 0.0, 0.0, 0.38},    // standard
    {12, 2.0, 20 * deg, 0.5, 0.1, 0.38},    // shifted out of undercut, with backlash
    {40, 0.5, 25 * deg, -0.3, 0.05, 0.3},   // negative shift, larger pressure angle
    {9, 1.0, 20 * deg, 0.6, 0.0, 0.2},      // few teeth, flank starts above the base circle
    {60, 1.0, 14.5 * deg, 0.9, 0.02, 0.0},  // sharp root corner
};

GearParams gearOf(const GearCase& c, double tolerance) {
    GearParams g;
    g.teeth = c.teeth;
    g.module = c.module;
    g.pressureAngle = c.pressureAngle;
    g.profileShift = c.shift;
    g.backlash = c.backlash;
    g.rootFillet = c.fillet;
    g.tolerance = tolerance;
    return g;
}

TEST(Gear, FlanksFollowTheInvoluteWithinToleranceOnEveryTooth) {
    for (const GearCase& gc : gearCases) {
        GearParams g = gearOf(gc, 1e-4 * gc.module);
        Profile p = makeGear(g);
        SCOPED_TRACE("teeth " + std::to_string(g.teeth));
        ASSERT_EQ(p.loops.size(), 1u);
        expectClosedSimple(p.loops[0], "gear");
        GearCircles c = gearCircles(g);
        double rp = g.module * g.teeth / 2;
        double rb = rp * std::cos(g.pressureAngle);
        double psi = (g.module * (pi / 2 + 2 * g.profileShift * std::tan(g.pressureAngle)) -
                      g.backlash / 2) /
                     (2 * rp);
        EXPECT_GE(c.formRadius, rb * (1 - 1e-12));
        const int radii = 40;
        for (int i = 0; i <= radii; ++i) {
            double r = c.formRadius + (c.tipRadius - c.formRadius) * (0.001 + 0.998 * i / radii);
            double ar = std::acos(rb / r);
            double half = psi + involute(g.pressureAngle) - involute(ar);
            std::vector<Point> xs = crossingsWithCircle(p.loops[0], r);
            // Two flanks per tooth cross every circle between form and tip circles.
            ASSERT_EQ(xs.size(), 2u * g.teeth) << "radius " << r;
            for (Point x : xs) {
                double a = std::atan2(x.y, x.x);
                // The nearest tooth centre and the flank on this side of it.
                double k = std::round(a / (twoPi / g.teeth));
                double off = a - k * twoPi / g.teeth;
                double along = r * std::fabs(std::fabs(off) - half);
                // Along the circle, the distance is the normal one over cos α_r.
                EXPECT_LE(along * std::cos(ar), g.tolerance * (1 + 1e-6) + 1e-12)
                    << "radius " << r << " angle " << a;
            }
        }
        // Tips and roots are arcs of their circles.
        bool tipSeen = false, rootSeen = false;
        for (const ProfileElement& e : p.loops[0].elements) {
            if (e.kind != ElementKind::Arc || e.center != Point{0, 0}) continue;
            tipSeen |= e.radius == c.tipRadius;
            rootSeen |= e.radius == c.rootRadius;
        }
        EXPECT_TRUE(tipSeen && rootSeen);
    }
}

TEST(Gear, ToothThicknessAtPitchCircleIsStandardLessBacklashShare) {
    for (const GearCase& gc : gearCases) {
        GearParams g = gearOf(gc, 1e-5 * gc.module);
        Profile p = makeGear(g);
        double rp = g.module * g.teeth / 2;
        double standard = g.module * (pi / 2 + 2 * g.profileShift * std::tan(g.pressureAngle));
        double lo = -1, hi = 1;
        for (Point x : crossingsWithCircle(p.loops[0], rp)) {
            double a = std::atan2(x.y, x.x);
            if (std::fabs(a) < pi / g.teeth) (a < 0 ? lo : hi) = a;
        }
        ASSERT_LT(lo, 0);
        ASSERT_GT(hi, 0);
        EXPECT_NEAR(rp * (hi - lo), standard - g.backlash / 2,
                    2 * g.tolerance / std::cos(g.pressureAngle))
            << "teeth " << g.teeth;
    }
}

TEST(Gear, UndercutAndOtherFaultsAreReported) {
    struct Bad {
        int teeth;
        double shift;
        double fillet;
        double addendum;
        const char* says;
    } bad[] = {
        {12, 0.0, 0.38, 1.0, "undercut"},
        {17, 0.0, 0.38, 1.0, "undercut"},  // 2/sin²20° = 17.1 teeth
        {12, 0.5, 0.38, 2.5, "point"},     // addendum past the pointed tip
        {20, 0.0, 3.0, 1.0, "fillet"},
        {2, 0.0, 0.38, 1.0, "teeth"},
    };
    for (const Bad& b : bad) {
        GearParams g;
        g.teeth = b.teeth;
        g.profileShift = b.shift;
        g.rootFillet = b.fillet;
        g.addendum = b.addendum;
        try {
            makeGear(g);
            ADD_FAILURE() << "no error for teeth " << b.teeth << " expecting " << b.says;
        } catch (const ProfileError& e) {
            EXPECT_NE(e.message.find(b.says), std::string::npos) << e.message;
            EXPECT_EQ(e.message.find('\n'), std::string::npos);
        }
    }
    GearParams ok;
    ok.teeth = 18;
    EXPECT_NO_THROW(makeGear(ok));
    ok.teeth = 12;
    ok.profileShift = gearCircles(ok).minimumShift;
    EXPECT_NO_THROW(makeGear(ok));
}

// Two gears at gearCenterDistance, turned by gearMeshAngle, are free; the driven gear
// can turn by half the angular backlash either way and no further.
TEST(Gear, PairMeshesWithItsBacklashAsPlay) {
    struct PairCase {
        GearCase a, b;
        double line;
    } pairs[] = {
        {{20, 1.0, 20 * deg, 0.0, 0.1, 0.38}, {31, 1.0, 20 * deg, 0.0, 0.1, 0.38}, 0.0},
        {{12, 2.0, 20 * deg, 0.5, 0.2, 0.38}, {25, 2.0, 20 * deg, 0.2, 0.2, 0.38}, 1.0},
        {{14, 1.0, 20 * deg, 0.4, 0.08, 0.38}, {14, 1.0, 20 * deg, 0.4, 0.08, 0.38}, -2.0},
    };
    for (const PairCase& pc : pairs) {
        GearParams a = gearOf(pc.a, 1e-5);
        GearParams b = gearOf(pc.b, 1e-5);
        double d = gearCenterDistance(a, b);
        if (a.profileShift + b.profileShift == 0) {
            EXPECT_DOUBLE_EQ(d, a.module * (a.teeth + b.teeth) / 2);
        }
        ProfileLoop la = makeGear(a).loops[0];
        ProfileLoop lb = makeGear(b).loops[0];
        Point cb{d * std::cos(pc.line), d * std::sin(pc.line)};
        double rb = b.module * b.teeth / 2;
        double play = b.backlash / rb / 2;  // half the angular play of b
        for (double aAngle : {0.0, 0.37, 2.0}) {
            double meshB = gearMeshAngle(a, b, pc.line, aAngle);
            SCOPED_TRACE("teeth " + std::to_string(a.teeth) + "/" + std::to_string(b.teeth) +
                         " a at " + std::to_string(aAngle));
            EXPECT_FALSE(overlap(la, aAngle, {}, lb, meshB, cb));
            EXPECT_FALSE(overlap(la, aAngle, {}, lb, meshB + 0.8 * play, cb));
            EXPECT_FALSE(overlap(la, aAngle, {}, lb, meshB - 0.8 * play, cb));
            EXPECT_TRUE(overlap(la, aAngle, {}, lb, meshB + 1.2 * play, cb));
            EXPECT_TRUE(overlap(la, aAngle, {}, lb, meshB - 1.2 * play, cb));
        }
    }
}

TEST(Gear, PairFaultsAreReported) {
    GearParams a, b;
    b.module = 2;
    EXPECT_THROW(gearCenterDistance(a, b), ProfileError);
    // A small gear shifted just out of undercut meshes with a large one of the same
    // addendum, whose tips then reach its base circle; a longer addendum reaches past it.
    GearParams pinion;
    pinion.teeth = 10;
    pinion.profileShift = gearCircles(pinion).minimumShift;
    GearParams wheel;
    wheel.teeth = 200;
    EXPECT_NO_THROW(gearCenterDistance(pinion, wheel));
    wheel.addendum = 1.1;
    try {
        gearCenterDistance(pinion, wheel);
        ADD_FAILURE() << "no interference reported";
    } catch (const ProfileError& e) {
        EXPECT_NE(e.message.find("interference"), std::string::npos) << e.message;
    }
}

// ---------------------------------------------------------------------------------
// Racks

TEST(Rack, TeethHaveTheStandardThicknessAndMeshWithAGear) {
    GearParams g;
    g.teeth = 15;
    g.module = 2;
    g.profileShift = 0.3;
    g.backlash = 0.2;
    g.tolerance = 1e-5;
    RackParams r;
    r.teeth = 12;
    r.module = 2;
    r.backlash = 0.2;
    r.bodyHeight = 4;
    Profile rack = makeRack(r);
    ASSERT_EQ(rack.loops.size(), 1u);
    expectClosedSimple(rack.loops[0], "rack");
    // The pitch line crosses every tooth at the standard thickness less the share.
    std::vector<double> xs;
    for (const ProfileElement& e : rack.loops[0].elements) {
        if (e.kind != ElementKind::Segment || (e.start.y > 0) == (e.end.y > 0)) continue;
        double t = e.start.y / (e.start.y - e.end.y);
        xs.push_back(e.start.x + t * (e.end.x - e.start.x));
    }
    ASSERT_EQ(xs.size(), 2u * r.teeth);
    std::sort(xs.begin(), xs.end());
    for (int k = 0; k < r.teeth; ++k) {
        EXPECT_NEAR(xs[2 * k + 1] - xs[2 * k], pi * r.module / 2 - r.backlash / 2, 1e-12);
        EXPECT_NEAR(xs[2 * k] + xs[2 * k + 1], 2 * k * pi * r.module, 1e-9);
    }
    // The gear above the rack: free when meshed, the rack's play is the backlash.
    ProfileLoop gear = makeGear(g).loops[0];
    double y = -rackMeshDistance(g);
    for (double angle : {-pi / 2, -pi / 2 + 0.3, 1.0}) {
        // Whole pitches off, so that the gear stands over the middle of the rack.
        double pitch = pi * r.module;
        double offset = rackMeshOffset(g, angle);
        double x = offset - (std::round(offset / pitch) + 6) * pitch;
        SCOPED_TRACE("gear at " + std::to_string(angle));
        EXPECT_FALSE(overlap(gear, angle, {}, rack.loops[0], 0, {x, y}));
        EXPECT_FALSE(overlap(gear, angle, {}, rack.loops[0], 0, {x + 0.4 * r.backlash, y}));
        EXPECT_FALSE(overlap(gear, angle, {}, rack.loops[0], 0, {x - 0.4 * r.backlash, y}));
        EXPECT_TRUE(overlap(gear, angle, {}, rack.loops[0], 0, {x + 0.6 * r.backlash, y}));
        EXPECT_TRUE(overlap(gear, angle, {}, rack.loops[0], 0, {x - 0.6 * r.backlash, y}));
    }
}

TEST(Rack, FaultsAreReported) {
    RackParams r;
    r.rootFillet = 2.0;
    EXPECT_THROW(makeRack(r), ProfileError);
    r = {};
    r.addendum = 3.0;
    EXPECT_THROW(makeRack(r), ProfileError);
    r = {};
    r.teeth = 0;
    EXPECT_THROW(makeRack(r), ProfileError);
}

}  // namespace
}  // namespace kinemap
