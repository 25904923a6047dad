#include "geometry/closest.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/predicates.h"

namespace kinemap {

namespace {

bool isCorner(const Element& e) {
    return isArc(e) && e.radius == 0;
}

// An arc of positive radius whose ends coincide: every direction is on it, and its
// nominal start is no end.
bool isCircle(const Element& e) {
    return isArc(e) && e.radius > 0 && e.start == e.end;
}

// The point of e halfway along it: a segment's midpoint, the point of an arc at half its
// sweep (opposite the start for a full circle), a corner's vertex.
Point middleOf(const Element& e) {
    if (!isArc(e)) return 0.5 * (e.start + e.end);
    if (e.radius == 0) return e.center;
    const Point s = e.start - e.center;
    const double sweep = e.start == e.end ? twoPi : ccwAngle(s, e.end - e.center);
    const double angle = std::atan2(s.y, s.x) + 0.5 * sweep;
    return e.center + e.radius * Point{std::cos(angle), std::sin(angle)};
}

// A point of an element and whether it is one of the element's ends.
struct ElementPoint {
    Point point;
    bool atEnd = false;
};

bool isEndOf(const Element& e, Point p) {
    if (isCorner(e)) return true;
    if (isCircle(e)) return false;
    return p == e.start || p == e.end;
}

// The point of e nearest p. A segment clamps the projection to its ends (a segment of
// zero length is its start); an arc takes the radial point when p's direction from the
// centre lies on it and else the nearer end (the start when p is the centre, every
// point of the arc being as near); a corner is its vertex.
ElementPoint nearestPoint(const Element& e, Point p) {
    if (!isArc(e)) {
        const Point d = e.end - e.start;
        const double dd = dot(d, d);
        if (!(dd > 0)) return {e.start, true};
        const double t = dot(p - e.start, d) / dd;
        if (t <= 0) return {e.start, true};
        if (t >= 1) return {e.end, true};
        // A point on the carrier by the orientation predicate is its own foot, so that a
        // segment ending on another one meets it at distance 0, not at rounding.
        const Point q = cross(d, p - e.start) == 0 ? p : e.start + t * d;
        return {q, isEndOf(e, q)};
    }
    if (e.radius == 0) return {e.center, true};
    const Point v = p - e.center;
    const double rho = vectorLength(v);
    if (rho == 0) return {e.start, !isCircle(e)};
    if (directionOnArc(e, v)) {
        const Point q = rho == e.radius ? p : e.center + (e.radius / rho) * v;
        return {q, isEndOf(e, q)};
    }
    const bool startNearer = vectorLength(p - e.start) <= vectorLength(p - e.end);
    return {startNearer ? e.start : e.end, true};
}

// The nearest candidate so far; a later one replaces it only when strictly nearer.
struct Search {
    ElementClosest best;
    bool found = false;

    void consider(Point onA, bool aAtEnd, Point onB, bool bAtEnd) {
        const double distance = vectorLength(onA - onB);
        if (found && !(distance < best.distance)) return;
        found = true;
        best.distance = distance;
        best.onA = onA;
        best.onB = onB;
        best.aAtEnd = aAtEnd;
        best.bAtEnd = bAtEnd;
    }
};

// Up to two crossing points of the elements' carriers that lie on both elements.
struct Crossings {
    int count = 0;
    Point points[2];
};

// Two segments cross when each one's ends are not strictly on one side of the other's
// line (the orientation signs); the point is then taken along a and clamped to it.
// Collinear segments (every orientation 0) are left to the end points, one of which lies
// on the other segment when they overlap. Degenerate segments never cross.
Crossings segmentSegmentCrossings(const Element& a, const Element& b) {
    Crossings result;
    const Point da = a.end - a.start;
    const Point db = b.end - b.start;
    const double d1 = cross(da, b.start - a.start);
    const double d2 = cross(da, b.end - a.start);
    const double d3 = cross(db, a.start - b.start);
    const double d4 = cross(db, a.end - b.start);
    if ((d1 == 0 && d2 == 0) || (d3 == 0 && d4 == 0)) return result;
    const bool straddlesA = (d1 <= 0 && d2 >= 0) || (d1 >= 0 && d2 <= 0);
    const bool straddlesB = (d3 <= 0 && d4 >= 0) || (d3 >= 0 && d4 <= 0);
    if (!straddlesA || !straddlesB) return result;
    // a.start + s·da: the signed heights of a's ends over b's line are d3 and d4.
    if (d3 == d4) return result;
    const double s = std::clamp(d3 / (d3 - d4), 0.0, 1.0);
    if (s == 0.0) {
        result.points[result.count++] = a.start;
    } else if (s == 1.0) {
        result.points[result.count++] = a.end;
    } else {
        result.points[result.count++] = a.start + s * da;
    }
    return result;
}

// The carrier line of the segment against the arc's circle: the foot of the centre on
// the line and the half chord along it, the radicand formed as (r − ρ)·(r + ρ) so that
// near a tangency it keeps its digits. A tangent line counts (ρ = r gives one point,
// twice).
Crossings segmentArcCrossings(const Element& segment, const Element& arc) {
    Crossings result;
    const Point d = segment.end - segment.start;
    const double dd = dot(d, d);
    if (!(dd > 0)) return result;
    const double length = std::sqrt(dd);
    const Point c = arc.center;
    const double r = arc.radius;
    const double t = dot(c - segment.start, d) / dd;
    const Point foot = segment.start + t * d;
    const double rho = vectorLength(foot - c);
    if (rho > r) return result;
    const double h = std::sqrt((r - rho) * (r + rho)) / length;
    for (const double sign : {-1.0, 1.0}) {
        const double tc = t + sign * h;
        if (!(0 <= tc && tc <= 1)) continue;
        const Point point = tc == 0 ? segment.start : tc == 1 ? segment.end : foot + (sign * h) * d;
        if (directionOnArc(arc, point - c)) result.points[result.count++] = point;
        if (h == 0) break;
    }
    return result;
}

// Two circles meet where the distance of their centres lies between the difference and
// the sum of the radii (both included); concentric ones are disjoint or identical and
// are left to the normal pairs.
Crossings arcArcCrossings(const Element& a, const Element& b) {
    Crossings result;
    const Point w = b.center - a.center;
    const double distance = vectorLength(w);
    const double r1 = a.radius;
    const double r2 = b.radius;
    if (distance == 0 || std::fabs(r1 - r2) > distance || distance > r1 + r2) return result;
    const Point u = (1 / distance) * w;
    const double along = (distance * distance + r1 * r1 - r2 * r2) / (2 * distance);
    const double h = std::sqrt(std::max(0.0, (r1 - along) * (r1 + along)));
    const Point base = a.center + along * u;
    const Point perpendicular{-u.y, u.x};
    for (const double sign : {-1.0, 1.0}) {
        const Point point = base + (sign * h) * perpendicular;
        if (directionOnArc(a, point - a.center) && directionOnArc(b, point - b.center))
            result.points[result.count++] = point;
        if (h == 0) break;
    }
    return result;
}

// The interior pairs of a segment and an arc whose connecting line is normal to both:
// it runs through the arc's centre and the centre's foot on the segment. With the centre
// on the segment's line every arc point is r from it; the pairs are then along the
// segment's normal.
void segmentArcNormalPairs(const Element& segment, const Element& arc, bool segmentIsA,
                           Search& search) {
    const Point d = segment.end - segment.start;
    const double dd = dot(d, d);
    if (!(dd > 0)) return;
    const Point c = arc.center;
    const double t = dot(c - segment.start, d) / dd;
    if (!(0 <= t && t <= 1)) return;
    const Point foot = segment.start + t * d;
    const Point u = foot - c;
    const double rho = vectorLength(u);
    const Point axis = rho > 0 ? (1 / rho) * u : unitVector({-d.y, d.x});
    const bool footAtEnd = isEndOf(segment, foot);
    for (const double sign : {-1.0, 1.0}) {
        const Point dir = sign * axis;
        if (!directionOnArc(arc, dir)) continue;
        const Point q = c + arc.radius * dir;
        if (segmentIsA)
            search.consider(foot, footAtEnd, q, isEndOf(arc, q));
        else
            search.consider(q, isEndOf(arc, q), foot, footAtEnd);
    }
}

// The interior pairs of two arcs whose connecting line is normal to both: on the line
// of centres. Concentric arcs have every radial line normal to both; one direction on
// both arcs (a's start direction when it lies on b, else b's on a) is a witness, when
// their ranges overlap at all.
void arcArcNormalPairs(const Element& a, const Element& b, Search& search) {
    const Point w = b.center - a.center;
    const double distance = vectorLength(w);
    if (distance == 0) {
        Point dir;
        if (directionOnArc(b, a.start - a.center))
            dir = unitVector(a.start - a.center);
        else if (directionOnArc(a, b.start - b.center))
            dir = unitVector(b.start - b.center);
        else
            return;
        const Point p = a.center + a.radius * dir;
        const Point q = b.center + b.radius * dir;
        search.consider(p, isEndOf(a, p), q, isEndOf(b, q));
        return;
    }
    const Point u = (1 / distance) * w;
    for (const double s1 : {-1.0, 1.0}) {
        if (!directionOnArc(a, s1 * u)) continue;
        const Point p = a.center + (s1 * a.radius) * u;
        for (const double s2 : {-1.0, 1.0}) {
            if (!directionOnArc(b, s2 * u)) continue;
            const Point q = b.center + (s2 * b.radius) * u;
            search.consider(p, isEndOf(a, p), q, isEndOf(b, q));
        }
    }
}

// The end points of e to consider: both ends of a segment or an arc, the vertex of a
// corner, none of a full circle.
int endsOf(const Element& e, Point (&ends)[2]) {
    if (isCorner(e)) {
        ends[0] = e.center;
        return 1;
    }
    if (isCircle(e)) return 0;
    ends[0] = e.start;
    ends[1] = e.end;
    return 2;
}

}  // namespace

ElementClosest closestPoints(const Element& a, const Element& b) {
    Search search;
    Point ends[2];
    const int endsA = endsOf(a, ends);
    for (int i = 0; i < endsA; ++i) {
        const ElementPoint q = nearestPoint(b, ends[i]);
        search.consider(ends[i], true, q.point, q.atEnd);
    }
    const int endsB = endsOf(b, ends);
    for (int i = 0; i < endsB; ++i) {
        const ElementPoint p = nearestPoint(a, ends[i]);
        search.consider(p.point, p.atEnd, ends[i], true);
    }

    // A corner is a single point, which its end already stands for.
    if (isCorner(a) || isCorner(b)) return search.best;

    Crossings crossings;
    if (!isArc(a) && !isArc(b))
        crossings = segmentSegmentCrossings(a, b);
    else if (!isArc(a))
        crossings = segmentArcCrossings(a, b);
    else if (!isArc(b))
        crossings = segmentArcCrossings(b, a);
    else
        crossings = arcArcCrossings(a, b);
    if (crossings.count > 0) {
        // Of two crossings the one nearer the middle of a (the first when as near).
        Point point = crossings.points[0];
        if (crossings.count == 2) {
            const Point middle = middleOf(a);
            if (vectorLength(crossings.points[1] - middle) < vectorLength(point - middle))
                point = crossings.points[1];
        }
        search.consider(point, isEndOf(a, point), point, isEndOf(b, point));
    }

    if (isArc(a) && isArc(b))
        arcArcNormalPairs(a, b, search);
    else if (isArc(b))
        segmentArcNormalPairs(a, b, true, search);
    else if (isArc(a))
        segmentArcNormalPairs(b, a, false, search);
    // Two segments have interior normal pairs only when parallel, and then an end point
    // of one is as near.
    return search.best;
}

Point outwardNormalAt(const Element& e, Point p) {
    if (!isArc(e)) return e.startNormal;
    if (e.radius == 0) return {0, 0};
    const Point radial = unitVector(p - e.center);
    return e.forward ? radial : -radial;
}

}  // namespace kinemap
