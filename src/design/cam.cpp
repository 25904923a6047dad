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

std::string degrees(double radians) {
    return formatNumber(radians * 180 / pi, 5) + "°";
}

// A law on the unit interval: s(u) from 0 to 1 and its first two derivatives in u.
struct UnitLaw {
    double s = 0;
    double v = 0;
    double a = 0;
};

// The modified trapezoid's acceleration peak on the unit interval: the rise over the
// first half, A·(1/(8π) + 1/16), must be 1/2.
constexpr double trapezoidPeak = 8 * pi / (2 + pi);

// The first half of the modified trapezoid (u ≤ 1/2): a sine ramp up to the peak over
// [0, 1/8], the peak held over [1/8, 3/8], a cosine down to 0 at 1/2.
UnitLaw trapezoidFirstHalf(double u) {
    const double k = 4 * pi;
    const double A = trapezoidPeak;
    if (u <= 0.125) {
        return {A * (u / k - std::sin(k * u) / (k * k)), A * (1 - std::cos(k * u)) / k,
                A * std::sin(k * u)};
    }
    const double v1 = A / k;
    const double s1 = A * (1.0 / (8 * k) - 1.0 / (k * k));
    if (u <= 0.375) {
        double w = u - 0.125;
        return {s1 + v1 * w + A * w * w / 2, v1 + A * w, A};
    }
    const double v2 = v1 + A / 4;
    const double s2 = s1 + v1 / 4 + A / 32;
    double w = u - 0.375;
    return {s2 + v2 * w + A * (1 - std::cos(k * w)) / (k * k), v2 + A * std::sin(k * w) / k,
            A * std::cos(k * w)};
}

UnitLaw unitLaw(MotionLaw law, double u) {
    switch (law) {
        case MotionLaw::Dwell:
            return {0, 0, 0};
        case MotionLaw::Uniform:
            return {u, 1, 0};
        case MotionLaw::Harmonic:
            return {(1 - std::cos(pi * u)) / 2, pi / 2 * std::sin(pi * u),
                    pi * pi / 2 * std::cos(pi * u)};
        case MotionLaw::Cycloidal:
            return {u - std::sin(twoPi * u) / twoPi, 1 - std::cos(twoPi * u),
                    twoPi * std::sin(twoPi * u)};
        case MotionLaw::ModifiedTrapezoid:
            if (u <= 0.5) return trapezoidFirstHalf(u);
            // Odd about the middle: s(u) = 1 − s(1 − u).
            UnitLaw m = trapezoidFirstHalf(1 - u);
            return {1 - m.s, m.v, -m.a};
    }
    return {};
}

// The segments with their start angles and start lifts.
struct Schedule {
    std::vector<MotionSegment> segments;
    std::vector<double> startAngle;
    std::vector<double> startLift;
    double scale = 0;  // the largest lift reached, for relative tests
};

Schedule schedule(const FollowerMotion& motion) {
    require(!motion.segments.empty(), "cam motion: no segments");
    Schedule s;
    s.segments = motion.segments;
    double angle = 0, lift = 0, total = 0;
    for (std::size_t k = 0; k < motion.segments.size(); ++k) {
        const MotionSegment& m = motion.segments[k];
        std::string where = "cam motion segment " + std::to_string(k + 1);
        require(std::isfinite(m.span) && m.span > 0, where + ": span must be > 0");
        require(std::isfinite(m.lift), where + ": lift must be finite");
        require(m.law != MotionLaw::Dwell || m.lift == 0, where + ": a dwell has no lift");
        require(m.law == MotionLaw::Dwell || m.lift != 0,
                where + ": a rise or return needs a lift (use a dwell)");
        s.startAngle.push_back(angle);
        s.startLift.push_back(lift);
        angle += m.span;
        lift += m.lift;
        total += std::fabs(m.lift);
        s.scale = std::max(s.scale, lift);
        require(lift >= -1e-9 * total, where + ": the lift goes below 0");
    }
    require(std::fabs(angle - twoPi) <= 1e-9 * twoPi,
            "cam motion: the spans add up to " + degrees(angle) + ", not 360°");
    require(
        std::fabs(lift) <= 1e-9 * std::max(total, 1e-300),
        "cam motion: the follower does not return to lift 0 (ends at " + formatNumber(lift) + ")");
    return s;
}

LiftValue liftIn(const Schedule& s, std::size_t k, double angle) {
    const MotionSegment& m = s.segments[k];
    double u = std::clamp((angle - s.startAngle[k]) / m.span, 0.0, 1.0);
    UnitLaw l = unitLaw(m.law, u);
    return {s.startLift[k] + m.lift * l.s, m.lift * l.v / m.span, m.lift * l.a / (m.span * m.span)};
}

// The cam's follower in numbers.
struct Geometry {
    FollowerKind kind;
    double base = 0;    // base radius
    double roller = 0;  // roller radius (rollers only)
    double offset = 0;
    double zeroLift = 0;
};

// p turned by −θ (the fixed frame seen from the cam turned by θ).
Point unturn(Point p, double c, double s) {
    return {p.x * c + p.y * s, -p.x * s + p.y * c};
}

// The envelope's point and tangent (in the direction of increasing cam angle, which
// runs clockwise round the cam) at cam angle θ with the follower's lift l there.
CurveSample envelopeAt(const Geometry& g, double theta, const LiftValue& l) {
    double c = std::cos(theta), s = std::sin(theta);
    if (g.kind == FollowerKind::FlatFaced) {
        Point n{s, c};
        Point t{c, -s};
        return {(g.base + l.lift) * n + l.velocity * t, t};
    }
    double y = g.zeroLift + l.lift;
    Point pitch = unturn({g.offset, y}, c, s);
    Point tangent = unitVector(unturn({y, l.velocity - g.offset}, c, s));
    if (g.kind == FollowerKind::KnifeEdge) return {pitch, tangent};
    // Material lies on the right of the clockwise travel: the profile is the pitch curve
    // moved by the roller radius to the right.
    return {pitch + g.roller * Point{tangent.y, -tangent.x}, tangent};
}

// The undercut measure at θ: positive where the follower's contact is sound. Flat face:
// the envelope's radius of curvature h + h''. Roller: 1 − rollerRadius·(convex
// curvature of the pitch curve), ≤ 0 where the roller is larger than the convex radius.
// Knife edge: always sound here (loops are found by the crossing test).
double soundness(const Geometry& g, const LiftValue& l) {
    switch (g.kind) {
        case FollowerKind::FlatFaced:
            return g.base + l.lift + l.acceleration;
        case FollowerKind::Roller: {
            double y = g.zeroLift + l.lift;
            Point v{y, l.velocity - g.offset};
            Point a{2 * l.velocity - g.offset, l.acceleration - y};
            double speed = vectorLength(v);
            double curvature = cross(v, a) / (speed * speed * speed);  // > 0 turns left
            return 1 + g.roller * curvature;
        }
        case FollowerKind::KnifeEdge:
            return 1;
    }
    return 1;
}

Geometry geometryOf(const CamParams& cam) {
    require(std::isfinite(cam.baseRadius) && cam.baseRadius > 0, "cam: base radius must be > 0");
    require(std::isfinite(cam.tolerance) && cam.tolerance > 0, "cam: tolerance must be > 0");
    require(std::isfinite(cam.offset), "cam: offset must be finite");
    Geometry g;
    g.kind = cam.follower;
    g.base = cam.baseRadius;
    g.offset = cam.offset;
    double prime = cam.baseRadius;
    switch (cam.follower) {
        case FollowerKind::Roller:
            require(std::isfinite(cam.rollerRadius) && cam.rollerRadius > 0,
                    "cam: roller radius must be > 0");
            g.roller = cam.rollerRadius;
            prime += cam.rollerRadius;
            break;
        case FollowerKind::FlatFaced:
            require(cam.offset == 0, "cam: a flat-faced follower takes no offset");
            break;
        case FollowerKind::KnifeEdge:
            break;
    }
    require(std::fabs(cam.offset) < prime,
            "cam: the offset must be less than the " +
                std::string(cam.follower == FollowerKind::Roller ? "base plus roller radius"
                                                                 : "base radius"));
    g.zeroLift = std::sqrt(prime * prime - cam.offset * cam.offset);
    return g;
}

// Samples per segment for the undercut and pressure-angle scans: enough to find a
// narrow undercut region of a law that changes sign at most a few times per segment.
constexpr int scanSamples = 512;

}  // namespace

LiftValue followerLift(const FollowerMotion& motion, double camAngle) {
    Schedule s = schedule(motion);
    require(std::isfinite(camAngle), "cam: the cam angle must be finite");
    double a = std::fmod(camAngle, twoPi);
    if (a < 0) a += twoPi;
    std::size_t k = 0;
    while (k + 1 < s.segments.size() && a >= s.startAngle[k + 1]) ++k;
    return liftIn(s, k, a);
}

CamFollowerLine camFollowerLine(const CamParams& cam) {
    Geometry g = geometryOf(cam);
    CamFollowerLine line;
    line.foot = {cam.offset, 0};
    line.direction = {0, 1};
    line.zeroLift = g.zeroLift;
    return line;
}

Profile makeCam(const CamParams& cam) {
    Geometry g = geometryOf(cam);
    Schedule s = schedule(cam.motion);
    require(std::isfinite(cam.boreRadius) && cam.boreRadius >= 0 && cam.boreRadius < cam.baseRadius,
            "cam: bore radius must lie in [0, base radius)");
    std::size_t n = s.segments.size();
    auto endAngle = [&](std::size_t k) { return s.startAngle[k] + s.segments[k].span; };

    // Undercut inside the segments.
    for (std::size_t k = 0; k < n; ++k) {
        for (int i = 0; i <= scanSamples; ++i) {
            double theta = s.startAngle[k] + s.segments[k].span * i / scanSamples;
            if (soundness(g, liftIn(s, k, theta)) <= 0)
                throw ProfileError{
                    std::string("cam: undercut at cam angle ") + degrees(theta) +
                    (g.kind == FollowerKind::Roller
                         ? " (the roller is larger than the pitch curve's radius of curvature)"
                         : " (the flat face's contact has a negative radius of curvature)")};
        }
    }

    ProfileLoop loop;
    std::vector<double> params;
    Point firstStart = envelopeAt(g, 0, liftIn(s, 0, 0)).point;
    Point current = firstStart;
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t next = (k + 1) % n;
        double theta = endAngle(k);
        LiftValue before = liftIn(s, k, theta);
        // The next segment starts where this one ends; the last wraps to the first at 0.
        LiftValue after = liftIn(s, next, s.startAngle[next]);
        after.lift = before.lift;
        CurveSample b = envelopeAt(g, theta, before);
        CurveSample a = envelopeAt(g, theta, after);
        bool smooth = std::fabs(cross(b.tangent, a.tangent)) < 1e-12 &&
                      dot(b.tangent, a.tangent) > 0 &&
                      vectorLength(a.point - b.point) <= 1e-12 * (1 + vectorLength(a.point));
        // A knife edge takes a corner of its pitch curve; the other followers make a
        // corner of a jump in velocity, to be bridged or reported.
        bool joined = smooth || g.kind == FollowerKind::KnifeEdge;
        Point nextStart = next == 0 ? firstStart : a.point;
        Point fitEnd = joined ? nextStart : b.point;
        appendBiarcs([&](double t) { return envelopeAt(g, t, liftIn(s, k, t)); }, s.startAngle[k],
                     theta, cam.tolerance, &current, &fitEnd, "cam at " + degrees(s.startAngle[k]),
                     loop.elements, &params);
        current = loop.elements.back().end;
        if (joined) continue;
        std::string at = "cam: undercut at cam angle " + degrees(theta);
        if (g.kind == FollowerKind::Roller) {
            // Turning left at a corner of the pitch curve (away from the cam) the roller
            // rolls round the corner: an arc about it. Turning right is a convex corner,
            // a radius of curvature of 0.
            require(cross(b.tangent, a.tangent) > 0,
                    at + " (a corner of the pitch curve sharper than the roller)");
            ProfileElement arc;
            arc.kind = ElementKind::Arc;
            arc.start = current;
            arc.end = nextStart;
            arc.center =
                envelopeAt(g, theta, before).point - g.roller * Point{b.tangent.y, -b.tangent.x};
            arc.radius = g.roller;
            arc.counterClockwise = true;
            loop.elements.push_back(arc);
        } else {
            // The face's contact point jumps along the face: forwards it sweeps a flat,
            // backwards it would leave a cusp.
            require(after.velocity > before.velocity,
                    at + " (the follower's velocity drops at once)");
            loop.elements.push_back(profileSegment(current, nextStart));
        }
        params.push_back(theta);
        current = nextStart;
    }
    int crossing = firstSelfCrossing(loop);
    if (crossing >= 0)
        throw ProfileError{"cam: the profile crosses itself near cam angle " +
                           degrees(params[static_cast<std::size_t>(crossing)]) + " (undercut)"};
    Profile p;
    // Increasing cam angle runs clockwise round the cam: reversed, the loop runs
    // counter-clockwise like the other generated outlines.
    p.loops.push_back(reversedLoop(loop));
    if (cam.boreRadius > 0) p.loops.push_back(reversedLoop(circleLoop({0, 0}, cam.boreRadius)));
    return p;
}

Profile makeCamFollower(const CamParams& cam, const FollowerShape& shape) {
    Geometry g = geometryOf(cam);
    Schedule s = schedule(cam.motion);
    require(std::isfinite(shape.stemLength) && shape.stemLength > 0,
            "follower: stem length must be > 0");
    require(std::isfinite(shape.stemWidth) && shape.stemWidth > 0,
            "follower: stem width must be > 0");
    double w = shape.stemWidth / 2;
    ProfileLoop loop;
    auto polygon = [&](std::initializer_list<Point> points) {
        std::vector<Point> v(points);
        for (std::size_t k = 0; k < v.size(); ++k)
            loop.elements.push_back(profileSegment(v[k], v[(k + 1) % v.size()]));
    };
    switch (cam.follower) {
        case FollowerKind::KnifeEdge: {
            double beta = shape.tipHalfAngle;
            require(std::isfinite(beta) && beta > 0 && beta < pi / 2,
                    "follower: the tip half angle must lie in (0°, 90°)");
            // The contact normal turns by the pressure angle from the line of motion; the tip
            // holds normals within 90° − β of it.
            double worst = 0, worstAt = 0;
            for (std::size_t k = 0; k < s.segments.size(); ++k)
                for (int i = 0; i <= scanSamples; ++i) {
                    double theta = s.startAngle[k] + s.segments[k].span * i / scanSamples;
                    LiftValue l = liftIn(s, k, theta);
                    double angle =
                        std::atan2(std::fabs(l.velocity - g.offset), g.zeroLift + l.lift);
                    if (angle > worst) worst = angle, worstAt = theta;
                }
            require(worst < pi / 2 - beta, "follower: the pressure angle reaches " +
                                               degrees(worst) + " at cam angle " +
                                               degrees(worstAt) + ", more than the knife edge's " +
                                               degrees(pi / 2 - beta));
            double h = w / std::tan(beta);
            require(shape.stemLength > h, "follower: the stem is shorter than the knife's wedge");
            polygon({{0, 0}, {w, h}, {w, shape.stemLength}, {-w, shape.stemLength}, {-w, h}});
            break;
        }
        case FollowerKind::Roller: {
            double r = g.roller;
            require(w <= r, "follower: the stem is wider than the roller");
            double y = std::sqrt(std::max(0.0, r * r - w * w));
            require(shape.stemLength > y, "follower: the stem ends inside the roller");
            loop.elements.push_back(profileSegment({w, y}, {w, shape.stemLength}));
            loop.elements.push_back(profileSegment({w, shape.stemLength}, {-w, shape.stemLength}));
            loop.elements.push_back(profileSegment({-w, shape.stemLength}, {-w, y}));
            ProfileElement arc;
            arc.kind = ElementKind::Arc;
            arc.start = {-w, y};
            arc.end = {w, y};
            arc.center = {0, 0};
            arc.radius = r;
            arc.counterClockwise = true;
            loop.elements.push_back(arc);
            break;
        }
        case FollowerKind::FlatFaced: {
            // The contact lies velocity (d lift / d angle) from the line of motion.
            double reach = 0;
            for (std::size_t k = 0; k < s.segments.size(); ++k)
                for (int i = 0; i <= scanSamples; ++i) {
                    double theta = s.startAngle[k] + s.segments[k].span * i / scanSamples;
                    reach = std::max(reach, std::fabs(liftIn(s, k, theta).velocity));
                }
            double half = shape.faceHalfWidth > 0 ? shape.faceHalfWidth : reach + w;
            require(std::isfinite(half) && half > reach, "follower: the face must reach " +
                                                             formatNumber(reach) +
                                                             " either side of the line of motion");
            polygon({{-half, 0}, {half, 0}, {half, shape.stemLength}, {-half, shape.stemLength}});
            break;
        }
    }
    Profile p;
    p.loops.push_back(std::move(loop));
    return p;
}

}  // namespace kinemap
