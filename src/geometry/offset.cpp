#include "geometry/offset.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "geometry/predicates.h"

namespace kinemap {

namespace {

void setExitPoint(Element& e, Point p) {
    (e.forward ? e.end : e.start) = p;
}
void setEntryPoint(Element& e, Point p) {
    (e.forward ? e.start : e.end) = p;
}
void setExitNormal(Element& e, Point n) {
    (e.forward ? e.endNormal : e.startNormal) = n;
}
void setEntryNormal(Element& e, Point n) {
    (e.forward ? e.startNormal : e.endNormal) = n;
}

double distance2(Point a, Point b) {
    const Point d = a - b;
    return dot(d, d);
}

// The candidate nearest to `near`; the first one on a tie.
Point nearer(const PointPair& candidates, Point near) {
    return distance2(candidates.second, near) < distance2(candidates.first, near)
               ? candidates.second
               : candidates.first;
}

// joinElements with the choice between carrier intersections made by `near`.
void joinNear(Element& prev, Element& next, Point near) {
    const Point j = carrierIntersection(prev, next, near);
    setExitPoint(prev, j);
    setEntryPoint(next, j);
    // Only arcs have normals that depend on where their ends lie; a segment's normal is
    // the same along its whole carrier. Rounded corners of radius 0 (a zero offset) have
    // no radial direction and keep theirs.
    if (isArc(prev) && prev.radius > 0) deriveNormals(prev);
    if (isArc(next) && next.radius > 0) deriveNormals(next);
}

// Where the middle of an arc that vanishes under offset x would have moved: its point for
// the middle normal of its cone, at the signed radius the offset gives it (0 or past the
// centre).
Point vanishedArcHint(double x, const Element& arc) {
    const double a0 = std::atan2(arc.startNormal.y, arc.startNormal.x);
    const double a1 = std::atan2(arc.endNormal.y, arc.endNormal.x);
    double sweep = a1 - a0;
    // The cone runs counter-clockwise from the start normal; equal normals are a full turn.
    if (sweep <= 0) sweep += twoPi;
    const double middle = a0 + sweep / 2;
    const Point n{std::cos(middle), std::sin(middle)};
    // The point with normal n is centre + radius·n (convex) or centre − radius·n
    // (concave, normals towards the centre); moving it by x·n gives these signed radii.
    const double rho = arc.forward ? arc.radius + x : -(arc.radius - x);
    return arc.center + rho * n;
}

}  // namespace

std::optional<Element> offsetElement(double x, const Element& e) {
    const Point start = e.start + x * e.startNormal;
    const Point end = e.end + x * e.endNormal;
    if (!isArc(e)) {
        return makeSegmentWithNormals(start, end, e.startNormal, e.endNormal, e.forward);
    }
    if (e.radius > 0) {
        const double radius = e.forward ? e.radius + x : e.radius - x;
        // The arc collapses onto its centre or turns inside out; the neighbours close
        // over it as over an inverted corner.
        if (radius <= 0) return std::nullopt;
        return makeArcWithNormals(start, end, e.center, radius, e.startNormal, e.endNormal,
                                  e.forward);
    }
    // A corner opens into a rounded corner when the offset moves its two neighbours apart
    // (outward at a convex corner, inward at a concave one); otherwise the neighbours
    // overlap there and the corner disappears.
    const bool opens = e.forward ? x >= 0 : x < 0;
    if (!opens) return std::nullopt;
    return makeArcWithNormals(start, end, e.center, std::fabs(x), e.startNormal, e.endNormal,
                              e.forward);
}

Point carrierIntersection(const Element& prev, const Element& next, Point near) {
    const bool prevArc = isArc(prev);
    const bool nextArc = isArc(next);
    if (!prevArc && !nextArc) {
        const PointHit hit = intersectLines(carrierLine(prev, true), carrierLine(next, true));
        return hit.found ? hit.point : near;
    }
    PointPair candidates;
    if (prevArc && nextArc) {
        candidates = intersectCircles(false, prev.center, prev.radius, next.center, next.radius);
    } else {
        const Element& arc = prevArc ? prev : next;
        const Element& segment = prevArc ? next : prev;
        candidates = intersectLineCircle(arc.center, arc.radius, carrierLine(segment, true));
    }
    return candidates.found ? nearer(candidates, near) : near;
}

void joinElements(Element& prev, Element& next) {
    const Point p = exitPoint(prev);
    const Point q = entryPoint(next);
    if (p == q) return;
    joinNear(prev, next, {(p.x + q.x) / 2, (p.y + q.y) / 2});
}

bool mergeContinuation(const Element& a, Element& b) {
    if (a.forward != b.forward || a.kind != b.kind) return false;
    if (isArc(a) && (a.center != b.center || a.radius != b.radius)) return false;
    if (a.start == b.end && a.startNormal == b.endNormal) {
        b.end = a.end;
        b.endNormal = a.endNormal;
        return true;
    }
    if (a.end == b.start && a.endNormal == b.startNormal) {
        b.start = a.start;
        b.startNormal = a.startNormal;
        return true;
    }
    return false;
}

void closeJunction(Element& prev, Element& next, std::vector<Element>& out) {
    const Point point = entryPoint(next);
    setExitPoint(prev, point);
    const Point r = exitNormal(prev);
    const Point s = entryNormal(next);
    const double kappa = cross(r, s);
    // 1e-10 on the cross product of unit normals: turns below about 1e-10 rad are rounding
    // noise of the joins, not corners.
    if (std::fabs(kappa) < 1e-10 && dot(r, s) > 0) {
        if (isArc(prev)) {
            setExitNormal(prev, s);
        } else {
            setEntryNormal(next, r);
        }
        return;
    }
    // A reversal (opposite normals, κ rounding to about 0) is taken as a left turn: the
    // tip of a zero-width spike, whose corner covers the half circle ahead.
    const Element corner = kappa >= 0 || std::fabs(kappa) < 1e-10 ? makeCorner(point, r, s, true)
                                                                  : makeCorner(point, s, r, false);
    out.push_back(corner);
}

std::vector<Element> cleanLoop(std::vector<Element> elements) {
    std::vector<Element> out;
    const std::size_t n = elements.size();
    if (n == 0) return out;
    // Every junction adds at most one corner.
    out.reserve(2 * n);
    out.push_back(elements[0]);
    // out.back() is always the last non-corner element taken (p): every corner is
    // appended just before the element that follows it.
    bool merged = n == 1 || (n == 2 && mergeContinuation(elements[1], out[0]));
    if (!merged) {
        for (std::size_t i = 1; i < n; ++i) {
            if (mergeContinuation(elements[i], out.back())) continue;
            // The corner goes in before elements[i]; closeJunction changes out.back()
            // before it appends, so the reference is still valid while it is used.
            closeJunction(out.back(), elements[i], out);
            out.push_back(elements[i]);
        }
        // Everything merged into the first element: the closing step would compare it
        // with itself, so it is closed on itself as a one-element loop instead.
        merged = out.size() == 1;
    }
    if (merged) {
        Element& p = out[0];
        p.end = p.start;
        p.endNormal = p.startNormal;
        return out;
    }
    if (mergeContinuation(out.back(), out[0])) {
        out.pop_back();
    } else {
        closeJunction(out.back(), out[0], out);
    }
    return out;
}

std::vector<Element> offsetLoop(double x, const std::vector<Element>& loop) {
    std::vector<Element> moved;
    // hints[i]: where to choose the carrier intersection joining moved[i] to its
    // predecessor, when arcs vanished between them; otherwise the gap midpoint is used.
    std::vector<std::optional<Point>> hints;
    moved.reserve(loop.size());
    hints.reserve(loop.size());
    std::optional<Point> pending;
    for (const Element& e : loop) {
        std::optional<Element> o = offsetElement(x, e);
        if (o) {
            moved.push_back(*o);
            hints.push_back(pending);
            pending.reset();
        } else if (isArc(e) && e.radius > 0) {
            pending = vanishedArcHint(x, e);
        }
    }
    if (moved.empty()) return {};
    // Arcs vanished after the last kept element lie in the gap before the first one.
    if (pending && !hints[0]) hints[0] = pending;
    const std::size_t n = moved.size();
    const auto join = [&](std::size_t prev, std::size_t next) {
        if (!hints[next]) {
            joinElements(moved[prev], moved[next]);
        } else if (exitPoint(moved[prev]) != entryPoint(moved[next])) {
            joinNear(moved[prev], moved[next], *hints[next]);
        }
    };
    join(n - 1, 0);
    for (std::size_t i = 0; i + 1 < n; ++i) join(i, i + 1);
    return cleanLoop(std::move(moved));
}

double junctionSnapDistance(Point q) {
    return 1e-9 * std::max(1.0, std::max(std::fabs(q.x), std::fabs(q.y)));
}

LoopGap findLoopGap(const std::vector<Element>& loop) {
    LoopGap gap;
    const std::size_t n = loop.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point p = exitPoint(loop[i]);
        const Point q = entryPoint(loop[(i + 1) % n]);
        const double d = vectorLength(p - q);
        if (!(d < junctionSnapDistance(q)) && d > 0) return {true, i, (i + 1) % n, p, d};
    }
    return gap;
}

std::vector<Element> addConvexCorners(const std::vector<Element>& loop,
                                      std::vector<std::size_t>* corners) {
    const std::size_t n = loop.size();
    std::vector<Element> out;
    out.reserve(2 * n);
    if (corners) corners->clear();
    for (std::size_t i = 0; i < n; ++i) {
        Element prev = loop[i];
        const Element& next = loop[(i + 1) % n];
        const Point q = entryPoint(next);
        const double snap = junctionSnapDistance(q);
        const Point gap = exitPoint(prev) - q;
        if (dot(gap, gap) < snap * snap) setExitPoint(prev, q);
        out.push_back(prev);
        const Point r = exitNormal(prev);
        const Point s = entryNormal(next);
        const double k = cross(r, s);
        if (k >= 1e-10 || (std::fabs(k) < 1e-10 && dot(r, s) < 0)) {
            if (corners) corners->push_back(out.size());
            out.push_back(makeCorner(q, r, s, true));
        }
    }
    return out;
}

namespace {

// The box of an element's carrier within its extent: a segment's ends, an arc's whole
// circle (enough to skip pairs that cannot meet).
struct Extent {
    double xmin, xmax, ymin, ymax;
};

Extent extentOf(const Element& e) {
    if (e.kind == ElementKind::Arc) {
        return {e.center.x - e.radius, e.center.x + e.radius, e.center.y - e.radius,
                e.center.y + e.radius};
    }
    return {std::min(e.start.x, e.end.x), std::max(e.start.x, e.end.x),
            std::min(e.start.y, e.end.y), std::max(e.start.y, e.end.y)};
}

bool extentsMeet(const Extent& a, const Extent& b) {
    return a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax;
}

// Up to two points where the carriers of two elements meet.
int carrierMeetings(const Element& a, const Element& b, Point (&points)[2]) {
    const bool arcA = a.kind == ElementKind::Arc;
    const bool arcB = b.kind == ElementKind::Arc;
    if (arcA && arcB) {
        const PointPair p = intersectCircles(false, a.center, a.radius, b.center, b.radius);
        if (!p.found) return 0;
        points[0] = p.first;
        points[1] = p.second;
        return 2;
    }
    if (arcA || arcB) {
        const Element& arc = arcA ? a : b;
        const Element& segment = arcA ? b : a;
        if (segment.start == segment.end) return 0;
        const PointPair p = intersectLineCircle(arc.center, arc.radius, carrierLine(segment, true));
        if (!p.found) return 0;
        points[0] = p.first;
        points[1] = p.second;
        return 2;
    }
    if (a.start == a.end || b.start == b.end) return 0;
    const PointHit p = intersectLines(carrierLine(a, true), carrierLine(b, true));
    if (!p.found) return 0;
    points[0] = p.point;
    return 1;
}

// Whether p is the junction q of two neighbours, written with rounding. Neighbours that
// meet tangentially (a rounded corner) have carriers whose computed meetings lie up to
// about the square root of the precision away from the junction, so the allowance is
// 1e-6 relative: far below any tolerance a mechanism is analysed with.
bool nearJunction(Point p, Point q) {
    const double scale = std::max({1.0, std::fabs(q.x), std::fabs(q.y)});
    return std::fabs(p.x - q.x) <= 1e-6 * scale && std::fabs(p.y - q.y) <= 1e-6 * scale;
}

// Whether p is an end that the neighbours a and b share (in either order of traversal:
// a hole's elements are listed against it).
bool atSharedEnd(Point p, const Element& a, const Element& b) {
    for (const Point q : {a.start, a.end})
        if (nearJunction(p, q) && (nearJunction(q, b.start) || nearJunction(q, b.end))) return true;
    return false;
}

}  // namespace

LoopCrossing findSelfCrossing(const std::vector<Element>& loop, std::size_t maxTests) {
    LoopCrossing crossing;
    const std::size_t n = loop.size();
    std::vector<Extent> extents;
    extents.reserve(n);
    for (const Element& e : loop) extents.push_back(extentOf(e));
    // Elements by the left edges of their boxes: only those whose boxes overlap in x
    // follow each other there, so a loop of many small elements costs n log n.
    std::vector<std::size_t> byLeft(n);
    for (std::size_t k = 0; k < n; ++k) byLeft[k] = k;
    std::stable_sort(byLeft.begin(), byLeft.end(), [&extents](std::size_t a, std::size_t b) {
        return extents[a].xmin < extents[b].xmin;
    });
    std::size_t tests = 0;
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = a + 1; b < n && extents[byLeft[b]].xmin <= extents[byLeft[a]].xmax;
             ++b) {
            if (tests++ == maxTests) {
                crossing.undecided = true;
                return crossing;
            }
            const std::size_t i = std::min(byLeft[a], byLeft[b]);
            const std::size_t j = std::max(byLeft[a], byLeft[b]);
            if (!extentsMeet(extents[i], extents[j])) continue;
            // Neighbours share a junction: j follows i, or i (the first) follows j (the
            // last); a loop of two elements has both.
            const bool follows = j == i + 1;
            const bool wraps = i == 0 && j == n - 1;
            Point points[2];
            const int count = carrierMeetings(loop[i], loop[j], points);
            for (int k = 0; k < count; ++k) {
                const Point p = points[k];
                if (!pointOnElement(p, loop[i]) || !pointOnElement(p, loop[j])) continue;
                if ((follows || wraps) && atSharedEnd(p, loop[i], loop[j])) continue;
                crossing = {true, false, i, j, p};
                return crossing;
            }
        }
    }
    return crossing;
}

double loopArea(const std::vector<Element>& loop) {
    // Twice the area: ∮ (x dy − y dx). Along an arc from start to end, counter-clockwise
    // with radius r and sweep θ, this is the chord's cross(start, end) plus twice the
    // circular segment, r²·(θ − sin θ); written so, an arc of huge radius and short chord
    // adds its small segment rather than the difference of two huge terms.
    double twice = 0.0;
    for (const Element& e : loop) {
        double term = cross(e.start, e.end);
        if (isArc(e) && e.radius > 0) {
            const double sweep =
                e.start == e.end ? twoPi : ccwAngle(e.start - e.center, e.end - e.center);
            // θ − sin θ by its series where the difference would cancel.
            const double t2 = sweep * sweep;
            const double excess = sweep < 1e-2 ? sweep * t2 / 6 * (1 - t2 / 20 * (1 - t2 / 42))
                                               : sweep - std::sin(sweep);
            term += e.radius * e.radius * excess;
        }
        twice += e.forward ? term : -term;
    }
    return 0.5 * twice;
}

}  // namespace kinemap
