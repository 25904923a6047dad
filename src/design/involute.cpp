#include <cmath>
#include <string>

#include "design/arc_fit.h"
#include "design/generators.h"
#include "geometry/predicates.h"

namespace kinemap {

namespace {

double involuteFunction(double a) {
    return std::tan(a) - a;
}

void require(bool ok, const std::string& message) {
    if (!ok) throw ProfileError{message};
}

void checkToothSystem(const char* what, double module, double pressureAngle, double addendum,
                      double dedendum, double backlash, double rootFillet) {
    std::string w = what;
    require(std::isfinite(module) && module > 0, w + ": module must be > 0");
    require(std::isfinite(pressureAngle) && pressureAngle > 0 && pressureAngle <= pi / 4,
            w + ": pressure angle must lie in (0°, 45°]");
    require(std::isfinite(addendum) && addendum > 0, w + ": addendum must be > 0");
    require(std::isfinite(dedendum) && dedendum > 0, w + ": dedendum must be > 0");
    require(std::isfinite(backlash) && backlash >= 0, w + ": backlash must be ≥ 0");
    require(std::isfinite(rootFillet) && rootFillet >= 0, w + ": root fillet must be ≥ 0");
}

// The right flank of tooth 0 (the tooth centred on +x), travelled outwards. Its
// parameter u is the roll angle of the involute for u ≥ 0 and, below the base circle,
// u = radius − baseRadius on the radial line that continues the involute (the involute
// leaves the base circle radially, so the two meet with one tangent).
struct Flank {
    double baseRadius = 0;
    double baseAngle = 0;  // polar angle of the involute's start on the base circle

    CurveSample at(double u) const {
        if (u < 0) {
            Point dir{std::cos(baseAngle), std::sin(baseAngle)};
            return {(baseRadius + u) * dir, dir};
        }
        double a = baseAngle + u;
        Point dir{std::cos(a), std::sin(a)};
        Point side{std::sin(a), -std::cos(a)};
        return {baseRadius * dir + (baseRadius * u) * side, dir};
    }
    // The parameter at radius r.
    double paramAt(double r) const {
        if (r <= baseRadius) return r - baseRadius;
        double q = r / baseRadius;
        return std::sqrt(q * q - 1);
    }
};

// The unit normal on the tooth-space side of the right flank (right of its travel).
Point spaceNormal(Point tangent) {
    return {tangent.y, -tangent.x};
}

}  // namespace

namespace {

GearCircles basicCircles(const GearParams& g) {
    checkToothSystem("gear", g.module, g.pressureAngle, g.addendum, g.dedendum, g.backlash,
                     g.rootFillet);
    require(g.teeth >= 3 && g.teeth <= 10000, "gear: teeth must be between 3 and 10000");
    require(std::isfinite(g.profileShift) && std::fabs(g.profileShift) < 10,
            "gear: profile shift must lie in (−10, 10)");
    require(std::isfinite(g.tolerance) && g.tolerance > 0, "gear: tolerance must be > 0");
    GearCircles c;
    c.pitchRadius = g.module * g.teeth / 2;
    c.baseRadius = c.pitchRadius * std::cos(g.pressureAngle);
    c.tipRadius = c.pitchRadius + (g.addendum + g.profileShift) * g.module;
    c.rootRadius = c.pitchRadius - (g.dedendum - g.profileShift) * g.module;
    require(c.rootRadius > 0, "gear: the root circle has no radius left (dedendum too deep)");
    c.pitchThickness =
        g.module * (pi / 2 + 2 * g.profileShift * std::tan(g.pressureAngle)) - g.backlash / 2;
    require(c.pitchThickness > 0, "gear: backlash leaves no tooth");
    // The generating rack's straight flank reaches dedendum − fillet·(1 − sin α) above
    // its pitch line; past the interference point of the base circle it cuts the flank.
    double sa = std::sin(g.pressureAngle);
    double generating = g.dedendum - g.rootFillet * (1 - sa);
    c.minimumShift = generating - g.teeth * sa * sa / 2;
    return c;
}

// Where the flank of tooth 0 starts above its root: the fillet (if any) and the flank
// parameter at which the fillet meets it.
struct FlankStart {
    Flank flank;
    double uTip = 0;
    Point tipPoint;
    double uStart = 0;
    bool hasFillet = false;
    Point filletCenter;
    Point rootPoint;  // the fillet's end on the root circle
};

FlankStart flankStart(const GearParams& g, const GearCircles& c) {
    FlankStart f;
    double psi = c.pitchThickness / (2 * c.pitchRadius);
    f.flank = Flank{c.baseRadius, -psi - involuteFunction(g.pressureAngle)};
    const Flank& flank = f.flank;
    f.uTip = flank.paramAt(c.tipRadius);
    f.tipPoint = flank.at(f.uTip).point;
    double tipHalfAngle = -directionAngle(f.tipPoint);
    require(tipHalfAngle > 1e-9,
            "gear: the teeth come to a point below the tip circle "
            "(less addendum or less profile shift)");
    double uRoot = flank.paramAt(c.rootRadius);
    double halfSpace = pi / g.teeth;
    double rf = g.rootFillet * g.module;
    f.uStart = uRoot;
    if (rf > 0) {
        // The fillet's centre lies rf from the flank on the space side and rf outside
        // the root circle: find the flank point by bisection on
        // |F(u) + rf·n(u)| − (rootRadius + rf), negative at the root and rising.
        auto gap = [&](double u) {
            CurveSample s = flank.at(u);
            return vectorLength(s.point + rf * spaceNormal(s.tangent)) - (c.rootRadius + rf);
        };
        require(gap(f.uTip) > 0, "gear: the root fillet is too large for the flank");
        double lo = uRoot, hi = f.uTip;
        for (int k = 0; k < 200 && hi - lo > 1e-15 * (1 + std::fabs(hi)); ++k) {
            double mid = 0.5 * (lo + hi);
            (gap(mid) < 0 ? lo : hi) = mid;
        }
        f.uStart = hi;
        CurveSample s = flank.at(f.uStart);
        f.hasFillet = true;
        f.filletCenter = s.point + rf * spaceNormal(s.tangent);
        f.rootPoint = (c.rootRadius / vectorLength(f.filletCenter)) * f.filletCenter;
        require(directionAngle(f.rootPoint) > -halfSpace + 1e-9,
                "gear: the root fillet is too large for the tooth space (use a smaller "
                "root fillet)");
    } else {
        require(directionAngle(flank.at(uRoot).point) > -halfSpace + 1e-9,
                "gear: the flanks of neighbouring teeth cross above the root circle");
    }
    return f;
}

double formRadiusOf(const FlankStart& f) {
    return f.uStart < 0 ? f.flank.baseRadius : vectorLength(f.flank.at(f.uStart).point);
}

}  // namespace

GearCircles gearCircles(const GearParams& g) {
    GearCircles c = basicCircles(g);
    c.formRadius = formRadiusOf(flankStart(g, c));
    return c;
}

namespace {

// The elements of tooth 0 from the root circle on its right to the root circle on its
// left, counter-clockwise.
std::vector<ProfileElement> toothElements(const GearParams& g, const GearCircles& c) {
    FlankStart fs = flankStart(g, c);
    const Flank& flank = fs.flank;
    double uStart = fs.uStart;
    Point tipPoint = fs.tipPoint;
    std::vector<ProfileElement> right;
    if (fs.hasFillet)
        right.push_back(shortArc(fs.filletCenter, fs.rootPoint, flank.at(uStart).point));
    if (uStart < 0) {
        Point from = right.empty() ? flank.at(uStart).point : right.back().end;
        right.push_back(profileSegment(from, flank.at(0).point));
        uStart = 0;
    }
    // The involute, from the base circle (or the fillet) to the tip, to the tolerance.
    Point startPoint = right.empty() ? flank.at(uStart).point : right.back().end;
    appendBiarcs([&](double u) { return flank.at(u); }, uStart, fs.uTip, g.tolerance, &startPoint,
                 &tipPoint, "gear flank", right);

    std::vector<ProfileElement> tooth = right;
    Point leftTip{tipPoint.x, -tipPoint.y};
    ProfileElement tip;
    tip.kind = ElementKind::Arc;
    tip.start = tipPoint;
    tip.end = leftTip;
    tip.center = {0, 0};
    tip.radius = c.tipRadius;
    tip.counterClockwise = true;
    tooth.push_back(tip);
    for (auto it = right.rbegin(); it != right.rend(); ++it)
        tooth.push_back(reversedElement(mirroredElement(*it)));
    // The mirror of the right tip is the left tip, bit for bit: y → −y is exact.
    return tooth;
}

}  // namespace

Profile makeGear(const GearParams& g) {
    GearCircles c = gearCircles(g);
    if (g.profileShift < c.minimumShift - 1e-12)
        throw ProfileError{"gear: " + std::to_string(g.teeth) +
                           " teeth are undercut at this pressure angle; a profile shift of "
                           "at least " +
                           formatNumber(c.minimumShift, 4) + " is needed"};
    require(std::isfinite(g.boreRadius) && g.boreRadius >= 0 && g.boreRadius < c.rootRadius,
            "gear: bore radius must lie in [0, root radius)");
    std::vector<ProfileElement> tooth = toothElements(g, c);

    ProfileLoop loop;
    loop.elements.reserve(tooth.size() * g.teeth + g.teeth);
    for (int k = 0; k < g.teeth; ++k) {
        double a = twoPi * k / g.teeth;
        double ca = k == 0 ? 1.0 : std::cos(a);
        double sa = k == 0 ? 0.0 : std::sin(a);
        if (k > 0) {
            // The root arc from the last tooth's left fillet to this tooth's right one.
            ProfileElement root;
            root.kind = ElementKind::Arc;
            root.start = loop.elements.back().end;
            root.end = transformedElement(tooth.front(), ca, sa, {}).start;
            root.center = {0, 0};
            root.radius = c.rootRadius;
            root.counterClockwise = true;
            loop.elements.push_back(root);
        }
        for (const ProfileElement& e : tooth)
            loop.elements.push_back(transformedElement(e, ca, sa, {}));
    }
    ProfileElement root;
    root.kind = ElementKind::Arc;
    root.start = loop.elements.back().end;
    root.end = loop.elements.front().start;
    root.center = {0, 0};
    root.radius = c.rootRadius;
    root.counterClockwise = true;
    loop.elements.push_back(root);

    Profile p;
    p.loops.push_back(std::move(loop));
    if (g.boreRadius > 0) p.loops.push_back(reversedLoop(circleLoop({0, 0}, g.boreRadius)));
    return p;
}

double gearCenterDistance(const GearParams& a, const GearParams& b) {
    GearCircles ca = gearCircles(a);
    GearCircles cb = gearCircles(b);
    require(a.module == b.module, "gear pair: the two gears need the same module");
    require(a.pressureAngle == b.pressureAngle,
            "gear pair: the two gears need the same pressure angle");
    double alpha = a.pressureAngle;
    // inv(α_w) = inv(α) + 2·tan α·(x1 + x2)/(z1 + z2); Newton on inv, which rises
    // steeply enough from any start in (0, π/2).
    double target = involuteFunction(alpha) +
                    2 * std::tan(alpha) * (a.profileShift + b.profileShift) / (a.teeth + b.teeth);
    require(target > 0, "gear pair: the profile shifts add up to too negative a sum");
    double w = alpha;
    for (int k = 0; k < 100; ++k) {
        double t = std::tan(w);
        double step = (involuteFunction(w) - target) / (t * t);
        double next = w - step;
        if (next <= 0) next = w / 2;
        if (next >= pi / 2) next = (w + pi / 2) / 2;
        if (std::fabs(next - w) < 1e-16) {
            w = next;
            break;
        }
        w = next;
    }
    double distance = (ca.pitchRadius + cb.pitchRadius) * std::cos(alpha) / std::cos(w);
    require(ca.tipRadius + cb.rootRadius < distance && cb.tipRadius + ca.rootRadius < distance,
            "gear pair: a tip reaches the other gear's root circle (no tip clearance)");
    // The path of contact on the line of action, from each gear's interference point.
    double lineLength = distance * std::sin(w);
    double reachA = std::sqrt(ca.tipRadius * ca.tipRadius - ca.baseRadius * ca.baseRadius);
    double reachB = std::sqrt(cb.tipRadius * cb.tipRadius - cb.baseRadius * cb.baseRadius);
    auto checkFlank = [&](const GearCircles& c, double otherReach, const char* which) {
        double low = lineLength - otherReach;
        double lowest = low < 0 ? 0 : std::sqrt(c.baseRadius * c.baseRadius + low * low);
        require(low >= 0 && lowest >= c.formRadius * (1 - 1e-12),
                std::string("gear pair: the tips of the ") + which +
                    " gear reach below the other's involute (interference; shift the "
                    "smaller gear out)");
    };
    checkFlank(ca, reachB, "second");
    checkFlank(cb, reachA, "first");
    double contactRatio = (reachA + reachB - lineLength) / (pi * a.module * std::cos(alpha));
    require(contactRatio >= 1, "gear pair: contact ratio " + formatNumber(contactRatio, 3) +
                                   " is below 1 (the teeth lose contact)");
    return distance;
}

double gearMeshAngle(const GearParams& a, const GearParams& b, double lineAngle, double aAngle) {
    // With a turned so that a tooth points along the line (aAngle = lineAngle), b must
    // show a space centre to a: b's tooth centres lie π/z2 either side of the line back
    // to a. Turning a by δ turns b by −δ·z1/z2.
    double ratio = static_cast<double>(a.teeth) / b.teeth;
    return lineAngle + pi - pi / b.teeth - (aAngle - lineAngle) * ratio;
}

double rackMeshDistance(const GearParams& gear) {
    GearCircles c = gearCircles(gear);
    return c.pitchRadius + gear.profileShift * gear.module;
}

double rackMeshOffset(const GearParams& gear, double gearAngle) {
    GearCircles c = gearCircles(gear);
    double pitch = pi * gear.module;
    double offset = c.pitchRadius * (gearAngle + pi / 2) - pitch / 2;
    // −offset into [−pitch/2, pitch/2): floor keeps the half-open range exact at its ends.
    return offset + std::floor((pitch / 2 - offset) / pitch) * pitch;
}

double rackMeshOffset(const GearParams& gear, const RackParams& rack, double gearAngle) {
    double offset = rackMeshOffset(gear, gearAngle);
    double pitch = pi * gear.module;
    double middle = (rack.teeth - 1) * pitch / 2;
    return offset - std::round((middle + offset) / pitch) * pitch;
}

Profile makeRack(const RackParams& r) {
    checkToothSystem("rack", r.module, r.pressureAngle, r.addendum, r.dedendum, r.backlash,
                     r.rootFillet);
    require(r.teeth >= 1 && r.teeth <= 100000, "rack: teeth must be between 1 and 100000");
    require(std::isfinite(r.bodyHeight) && r.bodyHeight > 0, "rack: body height must be > 0");
    double m = r.module;
    double pitch = pi * m;
    double half = (pitch / 2 - r.backlash / 2) / 2;  // half thickness on the pitch line
    require(half > 0, "rack: backlash leaves no tooth");
    double ta = std::tan(r.pressureAngle);
    double sa = std::sin(r.pressureAngle);
    double csa = std::cos(r.pressureAngle);
    double yTip = r.addendum * m;
    double yRoot = -r.dedendum * m;
    double tipHalf = half - yTip * ta;
    require(tipHalf > 1e-9 * m, "rack: the teeth come to a point below the addendum line");
    require(half + (-yRoot) * ta < pitch / 2,
            "rack: the flanks of neighbouring teeth cross "
            "above the root line");

    // Tooth 0, left to right along the top: from the root line left of it, the fillet,
    // the left flank, the tip, the right flank, the fillet, to the root line.
    std::vector<ProfileElement> left;
    double rf = r.rootFillet * m;
    Point flankFoot{-half + yRoot * ta, yRoot};  // where the flank meets the root line
    if (rf > 0) {
        Point center{-half - (rf - (yRoot + rf) * sa) / csa, yRoot + rf};
        require(center.x > -pitch / 2 + 1e-9 * m,
                "rack: the root fillet is too large for the tooth space");
        Point onFlank{center.x + rf * csa, center.y - rf * sa};
        require(onFlank.y < yTip, "rack: the root fillet is too large for the flank");
        left.push_back(shortArc(center, {center.x, yRoot}, onFlank));
    }
    Point flankStart = left.empty() ? flankFoot : left.back().end;
    left.push_back(profileSegment(flankStart, {-tipHalf, yTip}));
    std::vector<ProfileElement> tooth = left;
    tooth.push_back(profileSegment({-tipHalf, yTip}, {tipHalf, yTip}));
    for (auto it = left.rbegin(); it != left.rend(); ++it) {
        ProfileElement e = reversedElement(*it);
        e.start.x = -e.start.x;
        e.end.x = -e.end.x;
        e.center.x = -e.center.x;
        e.counterClockwise = !e.counterClockwise;
        tooth.push_back(e);
    }

    ProfileLoop top;
    double xLeft = -pitch / 2;
    double xRight = (r.teeth - 0.5) * pitch;
    Point last{xLeft, yRoot};
    for (int k = 0; k < r.teeth; ++k) {
        Point shift{k * pitch, 0};
        std::size_t first = top.elements.size();
        for (const ProfileElement& e : tooth)
            top.elements.push_back(transformedElement(e, 1, 0, shift));
        Point toothStart = top.elements[first].start;
        top.elements.insert(top.elements.begin() + static_cast<std::ptrdiff_t>(first),
                            profileSegment(last, toothStart));
        last = top.elements.back().end;
    }
    top.elements.push_back(profileSegment(last, {xRight, yRoot}));
    double yBottom = yRoot - r.bodyHeight;
    top.elements.push_back(profileSegment({xRight, yRoot}, {xRight, yBottom}));
    top.elements.push_back(profileSegment({xRight, yBottom}, {xLeft, yBottom}));
    top.elements.push_back(profileSegment({xLeft, yBottom}, top.elements.front().start));
    // Travelled left to right along the teeth the material lies on the right: turn it
    // round so that the loop runs counter-clockwise like the others.
    Profile p;
    p.loops.push_back(reversedLoop(top));
    return p;
}

}  // namespace kinemap
