#include <algorithm>
#include <cmath>
#include <string>

#include "design/arc_fit.h"
#include "design/generators.h"
#include "geometry/predicates.h"

namespace kinemap {

namespace {

void require(bool ok, const std::string& message) {
    if (!ok) throw ProfileError{message};
}

// The wheel's sizes, derived once.
struct Sizes {
    GenevaInfo info;
    double halfSlot = 0;       // half the slot width
    double slotBottom = 0;     // distance of the bottom semicircle's centre from the pivot
    double lockingArc = 0;     // radius of the wheel's locking arcs (disc + clearance)
    double outerRadius = 0;    // the wheel's largest radius (its tips)
    bool tipsOnWalls = false;  // the locking arcs meet the slot walls (no outer arcs)
    double wallCorner = 0;     // tipsOnWalls: distance along the slot axis of the corner
    double outerAngle = 0;     // otherwise: polar angle where locking arc 0 meets the outer circle
};

Sizes sizesOf(const GenevaParams& g) {
    require(g.slots >= 3 && g.slots <= 36, "geneva: slots must be between 3 and 36");
    require(std::isfinite(g.centerDistance) && g.centerDistance > 0,
            "geneva: centre distance must be > 0");
    require(std::isfinite(g.pinRadius) && g.pinRadius > 0, "geneva: pin radius must be > 0");
    require(std::isfinite(g.clearance) && g.clearance >= 0, "geneva: clearance must be ≥ 0");
    Sizes s;
    double half = pi / g.slots;
    double c = g.centerDistance;
    s.info.pinCircleRadius = c * std::sin(half);
    s.info.wheelRadius = c * std::cos(half);
    s.info.entryAngle = pi / 2 + half;
    s.info.exitAngle = 3 * pi / 2 - half;
    double a = s.info.pinCircleRadius;
    s.info.lockingRadius = g.lockingRadius > 0 ? g.lockingRadius : a - 2 * g.pinRadius;
    require(std::isfinite(s.info.lockingRadius) && s.info.lockingRadius > 0 &&
                s.info.lockingRadius < a - g.pinRadius,
            "geneva: the locking disc must lie inside the pin circle less the pin radius");
    s.halfSlot = g.pinRadius + g.clearance / 2;
    // The pin's centre comes within c − a of the wheel's pivot; the bottom leaves the
    // clearance beyond the pin there.
    s.slotBottom = c - a - g.clearance / 2;
    s.lockingArc = s.info.lockingRadius + g.clearance;
    require(s.slotBottom - s.halfSlot > 0, "geneva: the slots reach the wheel's pivot");
    // Locking arc 0 is centred on (c, 0). The slot axis u at angle π/slots; its lower
    // wall lies halfSlot from it towards +x: c·u = wheelRadius, c·v = a along the wall's
    // normal v, so the arc meets the wall where (t − wheelRadius)² + (a − halfSlot)² =
    // lockingArc².
    double off = a - s.halfSlot;
    if (s.lockingArc > off) {
        s.tipsOnWalls = true;
        s.wallCorner = s.info.wheelRadius - std::sqrt(s.lockingArc * s.lockingArc - off * off);
        s.outerRadius = std::hypot(s.wallCorner, s.halfSlot);
        require(s.wallCorner > s.slotBottom,
                "geneva: the locking disc is too large for the "
                "slots");
    } else {
        s.outerRadius = std::hypot(s.info.wheelRadius, s.halfSlot);
        double cosAngle = (c * c + s.outerRadius * s.outerRadius - s.lockingArc * s.lockingArc) /
                          (2 * c * s.outerRadius);
        require(cosAngle < 1, "geneva: the locking disc does not reach the wheel");
        s.outerAngle = std::acos(cosAngle);
    }
    require(std::isfinite(g.boreRadius) && g.boreRadius >= 0 &&
                g.boreRadius < s.slotBottom - s.halfSlot,
            "geneva: bore radius must be less than the slots' depth leaves");
    return s;
}

Point polar(double radius, double angle) {
    return {radius * std::cos(angle), radius * std::sin(angle)};
}

// The wheel's turn while the pin is in slot 0 at driver angle theta (the wheel's
// frame): slot 0's axis follows the pin.
double wheelTurn(const GenevaParams& g, const Sizes& s, double theta) {
    Point pin{g.centerDistance + s.info.pinCircleRadius * std::cos(theta),
              s.info.pinCircleRadius * std::sin(theta)};
    return std::atan2(pin.y, pin.x) - pi / g.slots;
}

// Points of the outline: segment ends (a distance from a point is largest at a
// segment's ends) and arcs every half degree.
std::vector<Point> outlinePoints(const ProfileLoop& loop) {
    std::vector<Point> out;
    for (const ProfileElement& e : loop.elements) {
        out.push_back(e.start);
        if (e.kind != ElementKind::Arc) continue;
        Point from = e.start - e.center;
        double sweep = ccwAngle(e.counterClockwise ? from : e.end - e.center,
                                e.counterClockwise ? e.end - e.center : from);
        int steps = std::max(8, static_cast<int>(std::ceil(sweep / (pi / 360))));
        double a0 = directionAngle(from);
        double dir = e.counterClockwise ? 1 : -1;
        for (int k = 1; k < steps; ++k) {
            double a = a0 + dir * sweep * k / steps;
            out.push_back(e.center + e.radius * Point{std::cos(a), std::sin(a)});
        }
    }
    return out;
}

// The smallest relief radius that keeps the wheel the clearance away from the disc
// through the engagement: for every point X of the wheel (in the driver's frame) that
// comes within lockingRadius + clearance of the driver's pivot, |X − (c, 0)| +
// clearance. The engagement is sampled finely enough (2048 steps) that the samples'
// error, second order at an interior maximum, stays far below the clearance.
double reliefRadius(const GenevaParams& g, const Sizes& s) {
    std::vector<Point> wheel = outlinePoints(makeGenevaWheel(g).loops[0]);
    double c = g.centerDistance;
    double near = s.info.lockingRadius + g.clearance;
    double need = s.outerRadius + g.clearance;
    const int steps = 2048;
    for (int i = 0; i <= steps; ++i) {
        double theta = s.info.entryAngle + (s.info.exitAngle - s.info.entryAngle) * i / steps;
        double w = wheelTurn(g, s, theta);
        double cw = std::cos(w), sw = std::sin(w), ct = std::cos(theta), st = std::sin(theta);
        for (Point p : wheel) {
            // Turned with the wheel, seen from the driver turned by theta.
            Point q{cw * p.x - sw * p.y - c, sw * p.x + cw * p.y};
            Point x{ct * q.x + st * q.y, -st * q.x + ct * q.y};
            if (vectorLength(x) >= near) continue;
            need = std::max(need, vectorLength(x - Point{c, 0}) + g.clearance);
        }
    }
    return need;
}

}  // namespace

GenevaInfo genevaInfo(const GenevaParams& g) {
    return sizesOf(g).info;
}

Point genevaDriverPivot(const GenevaParams& g) {
    sizesOf(g);
    return {g.centerDistance, 0};
}

Profile makeGenevaWheel(const GenevaParams& g) {
    Sizes s = sizesOf(g);
    double half = pi / g.slots;
    Point u = polar(1, half);  // slot 0's axis
    Point v{u.y, -u.x};        // across it, towards locking arc 0
    Point driver{g.centerDistance, 0};
    Point bottom = s.slotBottom * u;
    // One unit, counter-clockwise: locking arc 0 (concave, so clockwise about the
    // driver's pivot), the outer arc to slot 0 when the locking arc does not reach the
    // slot walls, the lower wall, the bottom semicircle, the upper wall, the outer arc
    // to the next unit. The unit is symmetric about the slot axis and locking arc 0 about
    // the x axis, so each end is the other's mirror.
    Point lockEnd =
        s.tipsOnWalls ? s.wallCorner * u + s.halfSlot * v : polar(s.outerRadius, s.outerAngle);
    Point lockStart{lockEnd.x, -lockEnd.y};
    Point lowerTop = s.tipsOnWalls ? lockEnd : s.info.wheelRadius * u + s.halfSlot * v;
    Point upperTop = lowerTop - (2 * s.halfSlot) * v;
    Point lowerBottom = bottom + s.halfSlot * v;
    Point upperBottom = bottom - s.halfSlot * v;
    double c1 = std::cos(twoPi / g.slots), s1 = std::sin(twoPi / g.slots);
    Point nextStart{c1 * lockStart.x - s1 * lockStart.y, s1 * lockStart.x + c1 * lockStart.y};
    std::vector<ProfileElement> unit;
    unit.push_back(profileArc(driver, s.lockingArc, lockStart, lockEnd, false));
    if (!s.tipsOnWalls) unit.push_back(profileArc({0, 0}, s.outerRadius, lockEnd, lowerTop, true));
    unit.push_back(profileSegment(lowerTop, lowerBottom));
    unit.push_back(profileArc(bottom, s.halfSlot, lowerBottom, upperBottom, false));
    unit.push_back(profileSegment(upperBottom, s.tipsOnWalls ? nextStart : upperTop));
    if (!s.tipsOnWalls)
        unit.push_back(profileArc({0, 0}, s.outerRadius, upperTop, nextStart, true));

    ProfileLoop loop;
    for (int k = 0; k < g.slots; ++k) {
        double a = twoPi * k / g.slots;
        double c = k == 0 ? 1.0 : std::cos(a), sn = k == 0 ? 0.0 : std::sin(a);
        for (const ProfileElement& e : unit)
            loop.elements.push_back(transformedElement(e, c, sn, {}));
    }
    // Turned copies meet up to rounding; make every junction exact.
    std::size_t n = loop.elements.size();
    for (std::size_t k = 0; k < n; ++k) loop.elements[k].end = loop.elements[(k + 1) % n].start;
    Profile p;
    p.loops.push_back(std::move(loop));
    if (g.boreRadius > 0) p.loops.push_back(reversedLoop(circleLoop({0, 0}, g.boreRadius)));
    return p;
}

GenevaDriver makeGenevaDriver(const GenevaParams& g) {
    Sizes s = sizesOf(g);
    double rl = s.info.lockingRadius;
    double c = g.centerDistance;
    // The relief: a circle about the point c along the pin's direction (the wheel's
    // pivot in the middle of the motion), large enough that the wheel, turned by the pin
    // through the whole engagement, stays the clearance outside the disc's material.
    double relief = reliefRadius(g, s);
    double x = (rl * rl - relief * relief + c * c) / (2 * c);
    require(std::fabs(x) < rl, "geneva: the locking disc and the wheel's relief do not meet");
    double y = std::sqrt(rl * rl - x * x);
    Point upper{x, y}, lower{x, -y};
    GenevaDriver d;
    ProfileLoop disc;
    disc.elements.push_back(profileArc({0, 0}, rl, upper, lower, true));
    disc.elements.push_back(profileArc({c, 0}, relief, lower, upper, false));
    d.lockingDisc.loops.push_back(std::move(disc));
    d.pin.loops.push_back(circleLoop({s.info.pinCircleRadius, 0}, g.pinRadius));
    return d;
}

}  // namespace kinemap
