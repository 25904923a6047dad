#pragma once

// Independent geometry for cross-checking the kernel: elements sampled from their end
// points and centres alone (angles by atan2, never from the stored normals), exact
// point-to-element distances, and the classic crossing-number test on sampled polygons.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "geometry/element.h"

namespace kinemap::testing {

inline double length(Point v) {
    return std::sqrt(dot(v, v));
}

// Counter-clockwise sweep of an arc from start to end, in (0, 2π]; 2π for start == end.
inline double arcSweep(const Element& arc) {
    const double a0 = std::atan2(arc.start.y - arc.center.y, arc.start.x - arc.center.x);
    const double a1 = std::atan2(arc.end.y - arc.center.y, arc.end.x - arc.center.x);
    double sweep = a1 - a0;
    if (arc.start == arc.end) return 2 * std::numbers::pi;
    while (sweep <= 0) sweep += 2 * std::numbers::pi;
    return sweep;
}

// count + 1 points from start to end of the element (in its own start → end order); a
// corner gives its point once.
inline std::vector<Point> sampleElement(const Element& e, int count) {
    std::vector<Point> points;
    if (e.kind == ElementKind::Segment) {
        for (int i = 0; i <= count; ++i) {
            const double t = double(i) / count;
            points.push_back(
                {(1 - t) * e.start.x + t * e.end.x, (1 - t) * e.start.y + t * e.end.y});
        }
        return points;
    }
    if (e.radius == 0) return {e.start};
    const double a0 = std::atan2(e.start.y - e.center.y, e.start.x - e.center.x);
    const double sweep = arcSweep(e);
    for (int i = 0; i <= count; ++i) {
        const double a = a0 + sweep * i / count;
        points.push_back(
            {e.center.x + e.radius * std::cos(a), e.center.y + e.radius * std::sin(a)});
    }
    points.front() = e.start;
    points.back() = e.end;
    return points;
}

// Exact distance from p to the element.
inline double distanceToElement(Point p, const Element& e) {
    if (e.kind == ElementKind::Segment) {
        const Point d = e.end - e.start;
        const double dd = dot(d, d);
        const double t = dd == 0 ? 0 : std::clamp(dot(p - e.start, d) / dd, 0.0, 1.0);
        return length(p - (e.start + t * d));
    }
    if (e.radius == 0) return length(p - e.start);
    const double a0 = std::atan2(e.start.y - e.center.y, e.start.x - e.center.x);
    double a = std::atan2(p.y - e.center.y, p.x - e.center.x) - a0;
    while (a < 0) a += 2 * std::numbers::pi;
    if (a <= arcSweep(e)) return std::fabs(length(p - e.center) - e.radius);
    return std::min(length(p - e.start), length(p - e.end));
}

inline double distanceToLoop(Point p, const std::vector<Element>& loop) {
    double best = INFINITY;
    for (const Element& e : loop) best = std::min(best, distanceToElement(p, e));
    return best;
}

// The loop as a closed polygon in travel order (each element from its entry to its exit
// point); the last point is not repeated.
inline std::vector<Point> loopPolygon(const std::vector<Element>& loop, int perElement) {
    std::vector<Point> polygon;
    for (const Element& e : loop) {
        std::vector<Point> points = sampleElement(e, perElement);
        if (!e.forward) std::reverse(points.begin(), points.end());
        polygon.insert(polygon.end(), points.begin(), points.end() - 1);
    }
    return polygon;
}

// Crossing-number test: edges count when they straddle p.x half-openly and pass above p.
inline bool polygonContains(const std::vector<Point>& polygon, Point p) {
    bool inside = false;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point a = polygon[i];
        const Point b = polygon[(i + 1) % polygon.size()];
        if ((a.x <= p.x) == (b.x <= p.x)) continue;
        const double y = a.y + (p.x - a.x) * (b.y - a.y) / (b.x - a.x);
        if (y > p.y) inside = !inside;
    }
    return inside;
}

// The closed loop of `edges` (consecutive in travel order, each ending where the next
// begins) with a corner wherever the normal turns: convex for a left turn, concave for a
// right one.
inline std::vector<Element> withCorners(const std::vector<Element>& edges) {
    std::vector<Element> loop;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const Element& e = edges[i];
        const Element& next = edges[(i + 1) % edges.size()];
        loop.push_back(e);
        const Point r = exitNormal(e);
        const Point s = entryNormal(next);
        const double k = cross(r, s);
        if (k > 0) loop.push_back(makeCorner(exitPoint(e), r, s, true));
        if (k < 0) loop.push_back(makeCorner(exitPoint(e), s, r, false));
    }
    return loop;
}

// The counter-clockwise polygon through the vertices, as segments.
inline std::vector<Element> polygonEdges(const std::vector<Point>& vertices) {
    std::vector<Element> edges;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        edges.push_back(makeSegment(vertices[i], vertices[(i + 1) % vertices.size()], true));
    }
    return edges;
}

// The direction of travel along an edge (a segment, or an arc of positive radius) at its
// point p, from its end points and centre alone; not of unit length.
inline Point travelDirection(const Element& e, Point p) {
    if (e.kind == ElementKind::Segment) return e.forward ? e.end - e.start : e.start - e.end;
    const Point r = p - e.center;
    // Arcs run counter-clockwise from start to end.
    return e.forward ? Point{-r.y, r.x} : Point{r.y, -r.x};
}

// Where the carriers (lines and circles) of two edges meet: their crossings, or where
// they come closest when they miss each other (so that a touch within rounding is not
// lost); the end points of both edges when the carriers coincide or lie parallel.
inline std::vector<Point> carrierMeetings(const Element& a, const Element& b) {
    const std::vector<Point> ends{a.start, a.end, b.start, b.end};
    if (a.kind == ElementKind::Segment && b.kind == ElementKind::Segment) {
        const Point r = a.end - a.start;
        const Point s = b.end - b.start;
        const double rxs = cross(r, s);
        if (std::fabs(rxs) <= 1e-12 * length(r) * length(s)) return ends;
        return {a.start + (cross(b.start - a.start, s) / rxs) * r};
    }
    if (a.kind == ElementKind::Segment || b.kind == ElementKind::Segment) {
        const Element& line = a.kind == ElementKind::Segment ? a : b;
        const Element& circle = a.kind == ElementKind::Segment ? b : a;
        const Point d = line.end - line.start;
        const Point f = line.start - circle.center;
        // |f + t·d| = radius; the foot of the perpendicular from the centre when the
        // line misses the circle.
        const double qa = dot(d, d);
        const double qb = 2 * dot(f, d);
        const double qc = dot(f, f) - circle.radius * circle.radius;
        const double disc = qb * qb - 4 * qa * qc;
        if (disc <= 0) return {line.start + (-qb / (2 * qa)) * d};
        const double root = std::sqrt(disc);
        return {line.start + ((-qb - root) / (2 * qa)) * d,
                line.start + ((-qb + root) / (2 * qa)) * d};
    }
    const Point between = b.center - a.center;
    const double d = length(between);
    if (d <= 1e-12) return std::fabs(a.radius - b.radius) <= 1e-12 ? ends : std::vector<Point>{};
    const Point u = (1 / d) * between;
    // Along the centre line a distance along from a's centre, then off it by ±h; h is 0
    // where the circles miss each other, at their closest approach.
    const double along = (d * d + a.radius * a.radius - b.radius * b.radius) / (2 * d);
    const double h = std::sqrt(std::max(0.0, a.radius * a.radius - along * along));
    const double reach = std::clamp(along, -a.radius, a.radius);
    const Point foot = a.center + reach * u;
    const Point off{-u.y * h, u.x * h};
    return {foot + off, foot - off};
}

// Whether the closed loop of edges (segments and arcs of positive radius, consecutive
// in travel order, each ending where the next begins) is simple: no two edges meet
// within 1e-9 except consecutive ones at their joint, and the loop never turns back on
// itself at a joint (a cusp, entry direction within 1e-3 rad of the reversed exit
// direction, where consecutive edges fold over each other arbitrarily close to it).
inline bool loopIsSimple(const std::vector<Element>& edges) {
    constexpr double near = 1e-9;
    const std::size_t n = edges.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Element& e = edges[i];
        const Element& next = edges[(i + 1) % n];
        const Point joint = e.forward ? e.end : e.start;
        const Point out = travelDirection(e, joint);
        const Point in = travelDirection(next, joint);
        if (dot(out, in) < 0 && std::fabs(cross(out, in)) <= 1e-3 * length(out) * length(in))
            return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const Element& a = edges[i];
            const Element& b = edges[j];
            // The joint of consecutive edges, which they share; none for others.
            const bool follows = j == i + 1;
            const bool precedes = i == 0 && j == n - 1;
            const Point joint = follows    ? (a.forward ? a.end : a.start)
                                : precedes ? (b.forward ? b.end : b.start)
                                           : Point{INFINITY, INFINITY};
            for (const Point q : carrierMeetings(a, b)) {
                if (distanceToElement(q, a) > near || distanceToElement(q, b) > near) continue;
                if ((follows || precedes) && length(q - joint) <= near) continue;
                return false;
            }
        }
    }
    return true;
}

// The edge from p to q of a loop as an arc whose sagitta is bulge (≠ 0) half-chords,
// bulging right of travel (out of a counter-clockwise loop) when bulge > 0, left when
// bulge < 0.
inline Element bulgedEdge(Point p, Point q, double bulge) {
    // The arc's sagitta is h; its centre lies on the chord's bisector at t along the
    // right-hand normal n.
    const Point d = q - p;
    const double half = length(d) / 2;
    const Point n{d.y / (2 * half), -d.x / (2 * half)};
    const double h = bulge * half;
    const double t = (h * h - half * half) / (2 * h);
    const Point c = Point{(p.x + q.x) / 2, (p.y + q.y) / 2} + t * n;
    const double r = std::fabs(h - t);
    return h > 0 ? makeArc(p, q, c, r, true) : makeArc(q, p, c, r, false);
}

// A closed simple loop of random shape: a star polygon (vertex radii 1 … 1 + spread)
// whose edges are sometimes arcs bulging out or in, traversed counter-clockwise with the
// material on the left, with corners. Bulges are 0.1 … maxBulge half-chords deep. A draw
// that is not simple (loopIsSimple: deep inward bulges of two consecutive arcs fold over
// each other near their vertex, or reach across the loop) is replaced by the next draw
// of the same stream.
inline std::vector<Element> randomLoop(std::mt19937_64& random, int vertexCount, double maxBulge,
                                       double spread) {
    std::uniform_real_distribution<double> unit(0, 1);
    for (;;) {
        std::vector<Point> vertices;
        for (int i = 0; i < vertexCount; ++i) {
            const double a = 2 * std::numbers::pi * (i + 0.5 * unit(random)) / vertexCount;
            const double r = 1 + spread * unit(random);
            vertices.push_back({r * std::cos(a), r * std::sin(a)});
        }
        std::vector<Element> edges;
        for (int i = 0; i < vertexCount; ++i) {
            const Point p = vertices[i];
            const Point q = vertices[(i + 1) % vertexCount];
            const double kind = unit(random);
            if (kind < 0.4) {
                edges.push_back(makeSegment(p, q, true));
                continue;
            }
            edges.push_back(
                bulgedEdge(p, q, (kind < 0.7 ? 1 : -1) * (0.1 + (maxBulge - 0.1) * unit(random))));
        }
        // Segments alone always make a simple star polygon, so a simple draw comes soon.
        if (loopIsSimple(edges)) return withCorners(edges);
    }
}

}  // namespace kinemap::testing
