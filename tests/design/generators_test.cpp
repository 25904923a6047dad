// The generated parts checked geometrically: outlines against the exact curves they
// approximate (involutes, rack flanks, cam envelopes measured as the follower sees
// them), loops closed and simple by the kernel's exact crossing test, and pairs placed
// together tested for overlap with the placement of the configuration space.

#include "design/generators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cspace/placement.h"
#include "design/arc_fit.h"
#include "geometry/offset.h"
#include "geometry/predicates.h"

namespace kinemap {
namespace {

constexpr double deg = pi / 180;

// The loop as kernel elements, written here from the profile's own rules (an arc runs
// counter-clockwise from start to end when counterClockwise is set).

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
    LoopCrossing c = findSelfCrossing(kernelElements(loop));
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
    for (const Element& e : kernelElements(loop)) l.elements.push_back(rotateElement(e, angle, t));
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
    // A tolerance below the rounding of the coordinates is refused, not chased.
    GearParams fine = ok;
    fine.tolerance = 1e-200;
    EXPECT_THROW(makeGear(fine), ProfileError);
    ok.teeth = 12;
    ok.profileShift = gearCircles(ok).minimumShift;
    EXPECT_NO_THROW(makeGear(ok));
}

// Two gears at gearCenterDistance, turned by gearMeshAngle, are free; the driven gear
// can turn by half the angular backlash either way and no further, at every phase of
// the mesh (the involutes' constant ratio).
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
        // Through a whole pitch of a, in steps, and far from the start: the play stays
        // the backlash as the contact moves along the flanks and from tooth to tooth.
        for (int step = 0; step <= 12; ++step) {
            double aAngle = 2.0 + step * (twoPi / a.teeth) / 12;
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
    for (int step = 0; step <= 12; ++step) {
        double angle = 1.0 + step * (twoPi / g.teeth) / 12;
        // Whole pitches off, so that the gear stands over the middle of the rack.
        double pitch = pi * r.module;
        double x = rackMeshOffset(g, r, angle);
        double nearTooth0 = rackMeshOffset(g, angle);
        EXPECT_LE(std::fabs(nearTooth0), pitch / 2);
        double whole = (x - nearTooth0) / pitch;
        EXPECT_NEAR(whole, std::round(whole), 1e-9);
        EXPECT_LE(std::fabs(-x - (r.teeth - 1) * pitch / 2), pitch / 2 + 1e-9);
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

// ---------------------------------------------------------------------------------
// Cams

// A rise, dwell, return and dwell with the given laws.
FollowerMotion riseDwellReturn(MotionLaw rise, MotionLaw back, double lift) {
    return {{{rise, 100 * deg, lift},
             {MotionLaw::Dwell, 60 * deg, 0},
             {back, 120 * deg, -lift},
             {MotionLaw::Dwell, 80 * deg, 0}}};
}

TEST(CamLaw, LiftsMatchTheirDerivativesAndEndpoints) {
    const MotionLaw laws[] = {MotionLaw::Uniform, MotionLaw::Harmonic, MotionLaw::Cycloidal,
                              MotionLaw::ModifiedTrapezoid};
    for (MotionLaw law : laws) {
        FollowerMotion m = riseDwellReturn(law, law, 12.0);
        SCOPED_TRACE("law " + std::to_string(static_cast<int>(law)));
        EXPECT_EQ(followerLift(m, 0).lift, 0.0);
        EXPECT_NEAR(followerLift(m, 100 * deg).lift, 12.0, 1e-12);
        EXPECT_NEAR(followerLift(m, 130 * deg).lift, 12.0, 1e-12);
        EXPECT_NEAR(followerLift(m, 280 * deg).lift, 0.0, 1e-12);
        EXPECT_NEAR(followerLift(m, twoPi + 50 * deg).lift, followerLift(m, 50 * deg).lift, 1e-12);
        EXPECT_NEAR(followerLift(m, -10 * deg).lift, followerLift(m, 350 * deg).lift, 1e-12);
        // Central differences inside the rise and the return, across the modified
        // trapezoid's joints at 1/8, 3/8, 1/2, 5/8 and 7/8 of the rise too.
        const double h = 1e-5;
        for (int i = 1; i < 200; ++i) {
            if (i == 100) continue;  // the rise's end, where the velocity may jump
            double a = (i < 100 ? 100.0 * i / 100 : 160 + 120.0 * (i - 100) / 100) * deg;
            LiftValue l = followerLift(m, a);
            LiftValue lo = followerLift(m, a - h), hi = followerLift(m, a + h);
            EXPECT_NEAR((hi.lift - lo.lift) / (2 * h), l.velocity,
                        1e-5 * (1 + std::fabs(l.velocity)))
                << a / deg;
            EXPECT_NEAR((hi.velocity - lo.velocity) / (2 * h), l.acceleration,
                        1e-4 * (1 + std::fabs(l.acceleration)))
                << a / deg;
        }
    }
    // The laws' characteristic values: peak velocity and acceleration of a unit rise
    // over a unit angle.
    struct Peak {
        MotionLaw law;
        double velocity, acceleration;
    } peaks[] = {
        {MotionLaw::Harmonic, pi / 2, pi * pi / 2},
        {MotionLaw::Cycloidal, 2, twoPi},
        {MotionLaw::ModifiedTrapezoid, 2, 4.888},
    };
    for (const Peak& p : peaks) {
        FollowerMotion m{{{p.law, 1.0, 1.0}, {p.law, twoPi - 1.0, -1.0}}};
        double v = 0, a = 0;
        for (int i = 0; i <= 1000; ++i) {
            LiftValue l = followerLift(m, i / 1000.0);
            v = std::max(v, l.velocity);
            a = std::max(a, std::fabs(l.acceleration));
        }
        EXPECT_NEAR(v, p.velocity, 1e-3);
        EXPECT_NEAR(a, p.acceleration, 2e-3);
    }
}

TEST(CamLaw, BadMotionsAreReported) {
    const FollowerMotion bad[] = {
        {},
        {{{MotionLaw::Harmonic, pi, 5}, {MotionLaw::Harmonic, pi / 2, -5}}},  // 270°
        {{{MotionLaw::Harmonic, pi, 5}, {MotionLaw::Harmonic, pi, -4}}},      // no return
        {{{MotionLaw::Dwell, pi, 5}, {MotionLaw::Dwell, pi, -5}}},            // dwell lift
        {{{MotionLaw::Harmonic, pi, -5}, {MotionLaw::Harmonic, pi, 5}}},      // below 0
        {{{MotionLaw::Harmonic, 0, 0}, {MotionLaw::Dwell, twoPi, 0}}},        // no span
    };
    for (const FollowerMotion& m : bad) EXPECT_THROW(followerLift(m, 0), ProfileError);
}

// The support function of the loop in the unit direction n: the largest n·p over its
// points.
double support(const ProfileLoop& loop, Point n) {
    double best = -1e300;
    for (const ProfileElement& e : loop.elements) {
        best = std::max({best, dot(e.start, n), dot(e.end, n)});
        if (e.kind == ElementKind::Arc && arcHolds(e, n))
            best = std::max(best, dot(e.center, n) + e.radius);
    }
    return best;
}

// The farthest point of the loop along the ray from o in the unit direction d, as a
// distance from o; −1 when the ray misses.
double farthestOnRay(const ProfileLoop& loop, Point o, Point d) {
    double best = -1;
    Line line{-d.y, d.x, d.y * o.x - d.x * o.y};
    for (const ProfileElement& e : loop.elements) {
        std::vector<Point> hits;
        if (e.kind == ElementKind::Segment) {
            Point s = e.end - e.start;
            double den = cross(d, s);
            if (den == 0) continue;
            double u = cross(d, o - e.start) / den;
            if (u >= 0 && u <= 1) hits.push_back(e.start + u * s);
        } else {
            PointPair pp = intersectLineCircle(e.center, e.radius, line);
            if (!pp.found) continue;
            for (Point q : {pp.first, pp.second})
                if (arcHolds(e, q - e.center)) hits.push_back(q);
        }
        for (Point q : hits) best = std::max(best, dot(q - o, d));
    }
    return best;
}

struct CamCase {
    FollowerKind follower;
    double offset;
    MotionLaw rise, back;
};

const CamCase camCases[] = {
    {FollowerKind::FlatFaced, 0, MotionLaw::Cycloidal, MotionLaw::Harmonic},
    {FollowerKind::FlatFaced, 0, MotionLaw::ModifiedTrapezoid, MotionLaw::Cycloidal},
    {FollowerKind::KnifeEdge, 0, MotionLaw::Harmonic, MotionLaw::Cycloidal},
    {FollowerKind::KnifeEdge, 6, MotionLaw::Uniform, MotionLaw::ModifiedTrapezoid},
    {FollowerKind::Roller, 0, MotionLaw::Cycloidal, MotionLaw::ModifiedTrapezoid},
    {FollowerKind::Roller, -5, MotionLaw::Harmonic, MotionLaw::Cycloidal},
};

CamParams camOf(const CamCase& c) {
    CamParams cam;
    cam.follower = c.follower;
    cam.offset = c.offset;
    cam.baseRadius = 30;
    cam.rollerRadius = 6;
    cam.tolerance = 1e-3;
    cam.motion = riseDwellReturn(c.rise, c.back, 10.0);
    return cam;
}

// The lift the profile gives, measured as each follower sees the cam turned by θ.
TEST(Cam, ProfileGivesTheLawMeasuredAsTheFollowerSeesIt) {
    for (const CamCase& cc : camCases) {
        CamParams cam = camOf(cc);
        SCOPED_TRACE("follower " + std::to_string(static_cast<int>(cc.follower)) + " offset " +
                     std::to_string(cc.offset));
        Profile p = makeCam(cam);
        ASSERT_EQ(p.loops.size(), 1u);
        const ProfileLoop& loop = p.loops[0];
        expectClosedSimple(loop, "cam");
        CamFollowerLine line = camFollowerLine(cam);
        double prime =
            cam.baseRadius + (cc.follower == FollowerKind::Roller ? cam.rollerRadius : 0);
        EXPECT_DOUBLE_EQ(line.zeroLift, std::sqrt(prime * prime - cc.offset * cc.offset));
        for (int i = 0; i < 720; ++i) {
            double theta = twoPi * (i + 0.37) / 720;
            LiftValue law = followerLift(cam.motion, theta);
            double c = std::cos(theta), s = std::sin(theta);
            // The fixed frame seen from the cam: turned back by θ.
            auto unturn = [&](Point q) { return Point{q.x * c + q.y * s, -q.x * s + q.y * c}; };
            Point up = unturn({0, 1});
            switch (cc.follower) {
                case FollowerKind::FlatFaced:
                    EXPECT_NEAR(support(loop, up) - cam.baseRadius, law.lift,
                                cam.tolerance * (1 + 1e-9))
                        << theta / deg;
                    break;
                case FollowerKind::KnifeEdge: {
                    double y = line.zeroLift + law.lift;
                    // Along the line of motion the normal deviation grows by 1/cos of the
                    // pressure angle.
                    double cosPressure = y / std::hypot(y, law.velocity - cc.offset);
                    double measured = farthestOnRay(loop, unturn(line.foot), up) - line.zeroLift;
                    EXPECT_NEAR(measured, law.lift, cam.tolerance / cosPressure * (1 + 1e-9))
                        << theta / deg;
                    break;
                }
                case FollowerKind::Roller: {
                    Point centre = unturn({line.foot.x, line.zeroLift + law.lift});
                    EXPECT_NEAR(distanceTo(centre, loop), cam.rollerRadius,
                                cam.tolerance * (1 + 1e-9))
                        << theta / deg;
                    break;
                }
            }
        }
    }
}

// The follower body placed by camFollowerLine at the law's lift clears the cam by a
// little more and cuts into it a little lower.
TEST(Cam, FollowerBodyRidesOnTheProfile) {
    for (const CamCase& cc : camCases) {
        CamParams cam = camOf(cc);
        SCOPED_TRACE("follower " + std::to_string(static_cast<int>(cc.follower)));
        ProfileLoop profile = makeCam(cam).loops[0];
        Profile follower = makeCamFollower(cam, FollowerShape{});
        expectClosedSimple(follower.loops[0], "follower");
        CamFollowerLine line = camFollowerLine(cam);
        for (int i = 0; i < 36; ++i) {
            double theta = twoPi * (i + 0.5) / 36;
            LiftValue law = followerLift(cam.motion, theta);
            double y = line.zeroLift + law.lift;
            double cosPressure = cc.follower == FollowerKind::FlatFaced
                                     ? 1
                                     : y / std::hypot(y, law.velocity - cc.offset);
            double margin = 3 * cam.tolerance / cosPressure;
            auto at = [&](double pos) { return line.foot + pos * line.direction; };
            EXPECT_FALSE(overlap(profile, theta, {}, follower.loops[0], 0, at(y + margin)))
                << theta / deg;
            EXPECT_TRUE(overlap(profile, theta, {}, follower.loops[0], 0, at(y - margin)))
                << theta / deg;
        }
    }
}

// The cam angle a ProfileError names, in degrees.
double namedAngle(const std::string& message) {
    std::size_t at = message.find("cam angle ");
    return at == std::string::npos ? -1 : std::stod(message.substr(at + 10));
}

TEST(Cam, UndercutIsFoundWhereItIsAndNowhereElse) {
    struct UndercutCase {
        FollowerKind follower;
        MotionLaw law;
        double base, roller, lift, rise;  // rise: its span, degrees
        double from, to;                  // where the undercut lies, degrees; from > to: none
    } cases[] = {
        // h + h'' < 0 near the end of a fast harmonic rise on a small cam.
        {FollowerKind::FlatFaced, MotionLaw::Harmonic, 10, 0, 20, 100, 50, 100},
        {FollowerKind::FlatFaced, MotionLaw::Harmonic, 80, 0, 20, 100, 1, 0},
        // A uniform rise stops at once: the face's contact jumps back.
        {FollowerKind::FlatFaced, MotionLaw::Uniform, 40, 0, 10, 100, 99.999, 100.001},
        // A roller larger than the pitch curve's convex radius (12.2 at 48°) late in
        // the rise; a smaller roller on its smaller pitch curve (8.3) is sound.
        {FollowerKind::Roller, MotionLaw::Cycloidal, 6, 14, 25, 60, 30, 60},
        {FollowerKind::Roller, MotionLaw::Cycloidal, 6, 4, 25, 60, 1, 0},
        // The corner at the end of a uniform rise is convex: no roller rolls round it.
        {FollowerKind::Roller, MotionLaw::Uniform, 30, 5, 10, 100, 99.999, 100.001},
        // A knife edge takes the corners of a uniform rise.
        {FollowerKind::KnifeEdge, MotionLaw::Uniform, 20, 0, 10, 100, 1, 0},
    };
    for (const UndercutCase& uc : cases) {
        CamParams cam;
        cam.follower = uc.follower;
        cam.baseRadius = uc.base;
        cam.rollerRadius = uc.follower == FollowerKind::Roller ? uc.roller : 5;
        // A slow return, so that only the rise can undercut.
        cam.motion = {{{uc.law, uc.rise * deg, uc.lift},
                       {MotionLaw::Dwell, 30 * deg, 0},
                       {MotionLaw::Cycloidal, 200 * deg, -uc.lift},
                       {MotionLaw::Dwell, (130 - uc.rise) * deg, 0}}};
        SCOPED_TRACE("follower " + std::to_string(static_cast<int>(uc.follower)) + " base " +
                     std::to_string(uc.base));
        if (uc.from > uc.to) {
            Profile p;
            EXPECT_NO_THROW(p = makeCam(cam));
            if (!p.loops.empty()) expectClosedSimple(p.loops[0], "cam");
            continue;
        }
        try {
            makeCam(cam);
            ADD_FAILURE() << "no undercut reported";
        } catch (const ProfileError& e) {
            EXPECT_NE(e.message.find("undercut"), std::string::npos) << e.message;
            double a = namedAngle(e.message);
            EXPECT_GE(a, uc.from) << e.message;
            EXPECT_LE(a, uc.to) << e.message;
        }
    }
}

TEST(Cam, FollowerFaultsAreReported) {
    CamParams cam = camOf(camCases[0]);
    FollowerShape shape;
    // The flat face must reach the contact's largest offset, the peak velocity.
    double reach = 0;
    for (int i = 0; i < 3600; ++i)
        reach = std::max(reach, std::fabs(followerLift(cam.motion, twoPi * i / 3600).velocity));
    shape.faceHalfWidth = 0.9 * reach;
    EXPECT_THROW(makeCamFollower(cam, shape), ProfileError);
    shape.faceHalfWidth = 1.1 * reach;
    EXPECT_NO_THROW(makeCamFollower(cam, shape));
    // A knife edge on a steep rise: the pressure angle passes what a blunt wedge takes.
    cam = camOf(camCases[2]);
    cam.baseRadius = 5;
    shape = {};
    shape.tipHalfAngle = 60 * deg;
    try {
        makeCamFollower(cam, shape);
        ADD_FAILURE() << "no pressure angle reported";
    } catch (const ProfileError& e) {
        EXPECT_NE(e.message.find("pressure angle"), std::string::npos) << e.message;
    }
    cam = camOf(camCases[4]);
    shape = {};
    shape.stemWidth = 2.5 * cam.rollerRadius;
    EXPECT_THROW(makeCamFollower(cam, shape), ProfileError);
}

// A bore is a second loop, a circle about the pivot, and must lie inside the part.
TEST(Generated, BoresAreCirclesInsideThePart) {
    GearParams gear;
    CamParams cam = camOf(camCases[4]);
    RatchetParams ratchet;
    GenevaParams geneva;
    struct BoreCase {
        const char* what;
        std::function<Profile(double)> make;
        double fits, tooLarge;
    } cases[] = {
        {"gear",
         [&](double b) {
             gear.boreRadius = b;
             return makeGear(gear);
         },
         5, 9},
        {"cam",
         [&](double b) {
             cam.boreRadius = b;
             return makeCam(cam);
         },
         10, 30},
        {"ratchet",
         [&](double b) {
             ratchet.boreRadius = b;
             return makeRatchetWheel(ratchet);
         },
         5, 16},
        {"geneva",
         [&](double b) {
             geneva.boreRadius = b;
             return makeGenevaWheel(geneva);
         },
         5, 30},
    };
    for (const BoreCase& bc : cases) {
        SCOPED_TRACE(bc.what);
        Profile p = bc.make(bc.fits);
        ASSERT_EQ(p.loops.size(), 2u);
        expectClosedSimple(p.loops[1], "bore");
        for (const ProfileElement& e : p.loops[1].elements) {
            EXPECT_EQ(e.center, (Point{0, 0}));
            EXPECT_EQ(e.radius, bc.fits);
        }
        EXPECT_EQ(bc.make(0).loops.size(), 1u);
        EXPECT_THROW(bc.make(bc.tooLarge), ProfileError);
    }
}

// ---------------------------------------------------------------------------------
// Ratchet and Geneva

TEST(Ratchet, PawlLocksClockwiseAndLetsTheWheelTurnCounterClockwise) {
    for (int teeth : {8, 12, 24}) {
        RatchetParams r;
        r.teeth = teeth;
        SCOPED_TRACE("teeth " + std::to_string(teeth));
        Profile wheel = makeRatchetWheel(r);
        Profile pawl = makeRatchetPawl(r);
        expectClosedSimple(wheel.loops[0], "wheel");
        expectClosedSimple(pawl.loops[0], "pawl");
        EXPECT_EQ(crossingsWithCircle(wheel.loops[0], (r.tipRadius + r.rootRadius) / 2).size(),
                  2u * teeth);
        Point pivot = ratchetPawlPivot(r);
        EXPECT_GT(std::hypot(pivot.x, pivot.y), r.tipRadius);
        const ProfileLoop& w = wheel.loops[0];
        const ProfileLoop& q = pawl.loops[0];
        EXPECT_FALSE(overlap(w, 0, {}, q, 0, pivot));
        // Clockwise the locking face runs into the pawl as soon as the clearance is gone.
        EXPECT_TRUE(overlap(w, -3 * r.clearance / r.rootRadius, {}, q, 0, pivot));
        // Counter-clockwise the pawl can always swing out of the way (turning clockwise
        // about its pivot), and falls back in after a whole tooth.
        double pitch = twoPi / teeth;
        for (int j = 1; j < 20; ++j) {
            double t = pitch * j / 20;
            bool free = false;
            for (int i = 0; i <= 300 && !free; ++i)
                free = !overlap(w, t, {}, q, -0.6 * i / 300, pivot);
            EXPECT_TRUE(free) << "wheel at " << t;
        }
        EXPECT_FALSE(overlap(w, pitch, {}, q, 0, pivot));
    }
}

TEST(Geneva, SlotsPinEntryAndMotionWithoutOverlap) {
    for (int slots : {3, 4, 6, 8}) {
        GenevaParams g;
        g.slots = slots;
        SCOPED_TRACE("slots " + std::to_string(slots));
        GenevaInfo info = genevaInfo(g);
        Profile wheel = makeGenevaWheel(g);
        GenevaDriver driver = makeGenevaDriver(g);
        const ProfileLoop& w = wheel.loops[0];
        expectClosedSimple(w, "wheel");
        expectClosedSimple(driver.lockingDisc.loops[0], "locking disc");
        expectClosedSimple(driver.pin.loops[0], "pin");
        double c = g.centerDistance, a = info.pinCircleRadius, half = pi / slots;
        // Each slot's two walls cross the circle the pin's centre reaches deepest.
        EXPECT_EQ(crossingsWithCircle(w, c - a).size(), 2u * slots);
        Point o1 = genevaDriverPivot(g);
        // At entry the pin's centre lies on slot 0's axis, moving along it, halfway
        // between the slot's walls.
        Point pin = o1 + a * Point{std::cos(info.entryAngle), std::sin(info.entryAngle)};
        Point velocity{-std::sin(info.entryAngle), std::cos(info.entryAngle)};
        Point axis{std::cos(half), std::sin(half)};
        EXPECT_NEAR(cross(axis, pin), 0, 1e-9 * c);
        EXPECT_NEAR(std::hypot(pin.x, pin.y), info.wheelRadius, 1e-9 * c);
        int walls = 0;
        for (const ProfileElement& e : w.elements) {
            if (e.kind != ElementKind::Segment) continue;
            Point d = e.end - e.start;
            // Slot 0's walls (the opposite slot's are parallel too).
            if (std::fabs(cross(d, axis)) > 1e-9 * std::hypot(d.x, d.y) || dot(e.start, axis) < 0)
                continue;
            ++walls;
            double side = cross(d, pin - e.start) / std::hypot(d.x, d.y);
            EXPECT_NEAR(std::fabs(side), g.pinRadius + g.clearance / 2, 1e-9 * c);
            EXPECT_NEAR(cross(d, velocity), 0, 1e-9 * std::hypot(d.x, d.y));
        }
        EXPECT_EQ(walls, 2);
        // A whole turn of the driver: the wheel locked, then turned by the pin in its slot
        // by 2π/slots clockwise, then locked again; neither driver body overlaps it.
        const ProfileLoop& disc = driver.lockingDisc.loops[0];
        const ProfileLoop& pinLoop = driver.pin.loops[0];
        for (int i = 0; i < 720; ++i) {
            double theta = twoPi * (i + 0.5) / 720;
            double omega = 0;
            if (theta > info.exitAngle) {
                omega = -twoPi / slots;
            } else if (theta >= info.entryAngle) {
                Point p = o1 + a * Point{std::cos(theta), std::sin(theta)};
                omega = std::atan2(p.y, p.x) - half;
            }
            EXPECT_FALSE(overlap(w, omega, {}, disc, theta, o1)) << "driver at " << theta;
            EXPECT_FALSE(overlap(w, omega, {}, pinLoop, theta, o1)) << "driver at " << theta;
        }
        // Locked: the wheel cannot turn while the disc faces it.
        EXPECT_TRUE(overlap(w, 0.05, {}, disc, 0, o1));
        EXPECT_TRUE(overlap(w, -0.05, {}, disc, 0, o1));
    }
}

TEST(Geneva, FaultsAreReported) {
    GenevaParams g;
    g.slots = 2;
    EXPECT_THROW(makeGenevaWheel(g), ProfileError);
    g = {};
    g.pinRadius = 20;
    EXPECT_THROW(makeGenevaWheel(g), ProfileError);
    g = {};
    g.lockingRadius = 40;
    EXPECT_THROW(makeGenevaDriver(g), ProfileError);
}

}  // namespace
}  // namespace kinemap
