#include "design/arc_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "geometry/offset.h"
#include "geometry/predicates.h"

namespace kinemap {

namespace {

// Counter-clockwise quarter turn.
Point leftNormal(Point v) {
    return {-v.y, v.x};
}

// Points of the curve checked against each biarc, strictly inside its interval. Nine
// keeps the check dense enough that a biarc bulging between checked points is caught
// by the neighbouring ones on curves whose curvature changes smoothly.
constexpr int checkedPoints = 9;

// Deepest halving of a parameter interval: 2^-40 of it is far below any useful piece.
constexpr int maxDepth = 40;

// The most biarcs one curve may take: far above any real outline (an involute flank at
// 1e-6 of its module needs a few dozen), and a bound on the work when the tolerance
// cannot be met at all (below the rounding of the coordinates).
constexpr std::size_t maxBiarcs = 20000;

// The two arcs of the biarc from (p0, t0) to (p1, t1) with equal tangent lengths, or
// false when there is none worth having (tangents that turn back on each other).
bool makeBiarc(Point p0, Point t0, Point p1, Point t1, ProfileElement& first,
               ProfileElement& second) {
    Point v = p1 - p0;
    double vv = dot(v, v);
    if (vv == 0) return false;
    Point t = t0 + t1;
    double vt = dot(v, t);
    double a = dot(t, t) - 4.0;  // 2(t0·t1 − 1) ≤ 0
    double d;
    if (std::fabs(a) < 1e-14) {
        // Parallel tangents: the joint is the chord's midpoint when the tangents point
        // along the chord, else the two arcs form an S.
        if (dot(v, t0) <= 0) return false;
        d = vv / (4.0 * dot(v, t0));
    } else {
        double disc = vt * vt - a * vv;
        if (disc < 0) return false;
        d = (vt - std::sqrt(disc)) / a;
    }
    if (!(d > 0) || !std::isfinite(d)) return false;
    Point q0 = p0 + d * t0;
    Point q1 = p1 - d * t1;
    Point joint = 0.5 * (q0 + q1);
    Point jt = unitVector(q1 - q0);
    if (!hasDirection(jt)) return false;
    // Each arc must leave in the direction it should: a joint behind the start (a
    // tangent that turns by more than a half circle) is no approximation.
    if (dot(joint - p0, t0) <= 0 || dot(p1 - joint, t1) <= 0) return false;
    first = arcFromTangent(p0, t0, joint);
    second = arcFromTangent(joint, jt, p1);
    return true;
}

// base: the size of out before the curve's first biarc.
void fitPiece(const SampledCurve& curve, double ta, double tb, Point pa, Point pb, Point tanA,
              Point tanB, double tolerance, int depth, const std::string& what, std::size_t base,
              std::vector<ProfileElement>& out, std::vector<double>* params) {
    ProfileElement first, second;
    bool ok = makeBiarc(pa, tanA, pb, tanB, first, second);
    if (ok) {
        for (int k = 1; k <= checkedPoints && ok; ++k) {
            Point p = curve(ta + (tb - ta) * k / (checkedPoints + 1)).point;
            double dist = std::min(distanceToElement(p, first), distanceToElement(p, second));
            ok = dist <= tolerance;
        }
    }
    if (ok) {
        out.push_back(first);
        out.push_back(second);
        if (params) {
            params->push_back(ta);
            params->push_back(0.5 * (ta + tb));
        }
        return;
    }
    if (depth >= maxDepth || out.size() >= 2 * maxBiarcs + base)
        throw ProfileError{what + ": the outline cannot be approximated by arcs within " +
                           formatNumber(tolerance) + " near parameter " + formatNumber(ta)};
    double tm = 0.5 * (ta + tb);
    CurveSample mid = curve(tm);
    fitPiece(curve, ta, tm, pa, mid.point, tanA, mid.tangent, tolerance, depth + 1, what, base, out,
             params);
    Point joint = out.back().end;
    fitPiece(curve, tm, tb, joint, pb, mid.tangent, tanB, tolerance, depth + 1, what, base, out,
             params);
}

}  // namespace

ProfileElement arcFromTangent(Point p, Point tangent, Point q) {
    Point v = q - p;
    Point n = leftNormal(tangent);
    double nv = dot(n, v);
    double vv = dot(v, v);
    if (std::fabs(nv) <= 1e-12 * std::sqrt(vv)) return profileSegment(p, q);
    double rho = vv / (2.0 * nv);  // signed: positive turns left (counter-clockwise)
    ProfileElement e;
    e.kind = ElementKind::Arc;
    e.start = p;
    e.end = q;
    e.center = p + rho * n;
    e.radius = std::fabs(rho);
    e.counterClockwise = rho > 0;
    return e;
}

ProfileElement shortArc(Point center, Point p, Point q) {
    ProfileElement e;
    e.kind = ElementKind::Arc;
    e.start = p;
    e.end = q;
    e.center = center;
    e.radius = vectorLength(p - center);
    e.counterClockwise = cross(p - center, q - center) >= 0;
    return e;
}

ProfileElement reversedElement(const ProfileElement& e) {
    ProfileElement r = e;
    r.start = e.end;
    r.end = e.start;
    r.counterClockwise = !e.counterClockwise;
    return r;
}

ProfileElement transformedElement(const ProfileElement& e, double c, double s, Point t) {
    auto move = [&](Point p) { return Point{c * p.x - s * p.y + t.x, s * p.x + c * p.y + t.y}; };
    ProfileElement r = e;
    r.start = move(e.start);
    r.end = move(e.end);
    if (e.kind == ElementKind::Arc) r.center = move(e.center);
    return r;
}

ProfileElement mirroredElement(const ProfileElement& e) {
    ProfileElement r = e;
    r.start = {e.start.x, -e.start.y};
    r.end = {e.end.x, -e.end.y};
    r.center = {e.center.x, -e.center.y};
    r.counterClockwise = !e.counterClockwise;
    return r;
}

ProfileLoop reversedLoop(const ProfileLoop& loop) {
    ProfileLoop r;
    r.elements.reserve(loop.elements.size());
    for (auto it = loop.elements.rbegin(); it != loop.elements.rend(); ++it)
        r.elements.push_back(reversedElement(*it));
    return r;
}

ProfileLoop circleLoop(Point c, double r) {
    ProfileElement e;
    e.kind = ElementKind::Arc;
    e.start = {c.x + r, c.y};
    e.end = e.start;
    e.center = c;
    e.radius = r;
    e.counterClockwise = true;
    return ProfileLoop{{e}};
}

void appendBiarcs(const SampledCurve& curve, double t0, double t1, double tolerance,
                  const Point* start, const Point* end, const std::string& what,
                  std::vector<ProfileElement>& out, std::vector<double>* params) {
    CurveSample a = curve(t0);
    CurveSample b = curve(t1);
    Point pa = start ? *start : a.point;
    Point pb = end ? *end : b.point;
    std::size_t first = out.size();
    fitPiece(curve, t0, t1, pa, pb, a.tangent, b.tangent, tolerance, 0, what, first, out, params);
    // The pieces were fitted end to end from copies of each other's ends; make sure.
    for (std::size_t k = first + 1; k < out.size(); ++k) out[k].start = out[k - 1].end;
}

double distanceToElement(Point p, const ProfileElement& e) {
    if (e.kind == ElementKind::Segment) {
        Point d = e.end - e.start;
        double dd = dot(d, d);
        double u = dd > 0 ? dot(p - e.start, d) / dd : 0.0;
        u = std::clamp(u, 0.0, 1.0);
        return vectorLength(p - (e.start + u * d));
    }
    Point from = e.counterClockwise ? e.start : e.end;
    Point to = e.counterClockwise ? e.end : e.start;
    Point r = p - e.center;
    bool full = e.start == e.end;
    if (hasDirection(r) &&
        (full || ccwAngle(from - e.center, r) <= ccwAngle(from - e.center, to - e.center)))
        return std::fabs(vectorLength(r) - e.radius);
    return std::min(vectorLength(p - e.start), vectorLength(p - e.end));
}

std::vector<Element> kernelElements(const ProfileLoop& loop) {
    std::vector<Element> out;
    out.reserve(loop.elements.size());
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

int firstSelfCrossing(const ProfileLoop& loop) {
    LoopCrossing c = findSelfCrossing(kernelElements(loop));
    return c.found ? static_cast<int>(c.first) : -1;
}

std::string formatNumber(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

}  // namespace kinemap
