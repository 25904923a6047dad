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

ProfileLoop polygonLoop(const std::vector<Point>& points) {
    ProfileLoop loop;
    for (std::size_t k = 0; k < points.size(); ++k)
        loop.elements.push_back(profileSegment(points[k], points[(k + 1) % points.size()]));
    return loop;
}

void checkRatchet(const RatchetParams& r) {
    require(r.teeth >= 3 && r.teeth <= 10000, "ratchet: teeth must be between 3 and 10000");
    require(std::isfinite(r.rootRadius) && r.rootRadius > 0, "ratchet: root radius must be > 0");
    require(std::isfinite(r.tipRadius) && r.tipRadius > r.rootRadius,
            "ratchet: tip radius must exceed the root radius");
    require(std::isfinite(r.clearance) && r.clearance >= 0, "ratchet: clearance must be ≥ 0");
    require(std::isfinite(r.boreRadius) && r.boreRadius >= 0 && r.boreRadius < r.rootRadius,
            "ratchet: bore radius must lie in [0, root radius)");
    double depth = r.tipRadius - r.rootRadius;
    require(std::isfinite(r.pawlWidth) && r.pawlWidth > 0 && r.pawlWidth <= 2 * depth,
            "ratchet: pawl width must lie in (0, twice the tooth depth]");
    require(std::isfinite(r.pawlLength) && r.pawlLength >= 0, "ratchet: pawl length must be ≥ 0");
}

Point polar(double radius, double angle) {
    return {radius * std::cos(angle), radius * std::sin(angle)};
}

// The pawl's outline in the wheel's frame, counter-clockwise, and its pivot.
struct PawlShape {
    std::vector<Point> corners;
    Point pivot;
};

PawlShape pawlShape(const RatchetParams& r) {
    checkRatchet(r);
    // The back before face 0 runs from the tip of the previous tooth down to the root
    // of face 0; the hook's left side follows it, moved out by the clearance.
    Point root{r.rootRadius, 0};
    Point tip = polar(r.tipRadius, -twoPi / r.teeth);
    Point u = unitVector(tip - root);  // down the back, away from face 0
    require(u.y < 0, "ratchet: the teeth are too shallow for a pawl (back does not descend)");
    Point out{-u.y, u.x};  // away from the wheel's material
    if (dot(out, root) < 0) out = -out;
    Point base = root + r.clearance * out;
    auto atHeight = [&](double y) { return base + ((y - base.y) / u.y) * u; };
    Point a = atHeight(-r.clearance);
    Point b = a + Point{r.pawlWidth, 0};
    // Where the side leaves the tip circle moved out by the clearance: the far root of
    // |base + λ·u| = tipRadius + clearance (the back's points grow in radius beyond the
    // previous tooth's tip).
    double reach = r.tipRadius + r.clearance;
    double pu = dot(base, u);
    double lambda = -pu + std::sqrt(pu * pu - (dot(base, base) - reach * reach));
    Point e = base + lambda * u;
    require(e.y < a.y && e.x < b.x, "ratchet: the pawl is too narrow for the teeth");
    double length = r.pawlLength > 0 ? r.pawlLength : -e.y + 2 * r.pawlWidth;
    require(length > -e.y, "ratchet: the pawl pivot must lie below " + formatNumber(-e.y) +
                               " (the pawl is too short)");
    double bottom = -length - r.pawlWidth / 2;
    PawlShape s;
    s.corners = {a, e, {e.x, bottom}, {b.x, bottom}, b};
    s.pivot = {(e.x + b.x) / 2, -length};
    require(vectorLength(s.pivot) > r.tipRadius + r.clearance,
            "ratchet: the pawl pivot falls inside the wheel (make the pawl longer)");
    return s;
}

}  // namespace

Profile makeRatchetWheel(const RatchetParams& r) {
    checkRatchet(r);
    std::vector<Point> points;
    for (int k = 0; k < r.teeth; ++k) {
        double a = twoPi * k / r.teeth;
        // The locking face rises radially at a; the back falls to the next face's root.
        points.push_back(polar(r.rootRadius, a));
        points.push_back(polar(r.tipRadius, a));
    }
    Profile p;
    p.loops.push_back(polygonLoop(points));
    if (r.boreRadius > 0) p.loops.push_back(reversedLoop(circleLoop({0, 0}, r.boreRadius)));
    return p;
}

Profile makeRatchetPawl(const RatchetParams& r) {
    PawlShape s = pawlShape(r);
    std::vector<Point> local;
    for (Point c : s.corners) local.push_back(c - s.pivot);
    Profile p;
    p.loops.push_back(polygonLoop(local));
    return p;
}

Point ratchetPawlPivot(const RatchetParams& r) {
    return pawlShape(r).pivot;
}

}  // namespace kinemap
