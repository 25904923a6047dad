#include "cspace/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cspace/free_space.h"
#include "geometry/predicates.h"

namespace kinemap {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Relative padding of element boxes: computed intersection points lie within a few
// ulps (about 1e-16 relative) of both carriers, so 1e-9 leaves a wide margin and still
// keeps apart elements that are visibly apart.
constexpr double boxPadding = 1e-9;

// Penetration grid: points per side of the common box of two bodies.
constexpr int gridSide = 8;

// Boundary samples per element for the penetration search.
constexpr int minimumSamples = 16;
constexpr int maximumSamples = 256;

void include(ElementBox& box, Point p) {
    box.xmin = std::min(box.xmin, p.x);
    box.xmax = std::max(box.xmax, p.x);
    box.ymin = std::min(box.ymin, p.y);
    box.ymax = std::max(box.ymax, p.y);
}

void include(ElementBox& box, const ElementBox& other) {
    box.xmin = std::min(box.xmin, other.xmin);
    box.xmax = std::max(box.xmax, other.xmax);
    box.ymin = std::min(box.ymin, other.ymin);
    box.ymax = std::max(box.ymax, other.ymax);
}

bool boxesMeet(const ElementBox& a, const ElementBox& b) {
    return a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax;
}

// Distance from p to the box; 0 inside it.
double boxDistance(const ElementBox& box, Point p) {
    const double dx = std::max({box.xmin - p.x, 0.0, p.x - box.xmax});
    const double dy = std::max({box.ymin - p.y, 0.0, p.y - box.ymax});
    return vectorLength({dx, dy});
}

// Visits every pair (element of a, element of b) whose boxes meet once a's boxes are
// grown by grow on every side, each pair once, a's element first; stops and returns
// true when visit does. Elements of one loop whose (grown) box misses the other loop's
// bounds are left out. Sweep over both loops' elements by increasing left edge: an
// element is tested against the other loop's active elements (those whose right edge is
// not left of its left edge) and then becomes active itself; since left edges only
// grow, an element dropped from the active list meets none of the later ones.
template <typename Visit>
bool sweepPairs(const PlacedLoop& a, const PlacedLoop& b, double grow, Visit visit) {
    const std::size_t na = a.byLeft.size();
    const std::size_t nb = b.byLeft.size();
    if (na == 0 || nb == 0) return false;
    ElementBox grownBounds = a.bounds;
    grownBounds.xmin -= grow;
    grownBounds.xmax += grow;
    grownBounds.ymin -= grow;
    grownBounds.ymax += grow;
    if (!boxesMeet(grownBounds, b.bounds)) return false;
    const auto grown = [&a, grow](std::int32_t k) {
        ElementBox box = a.boxes[k];
        box.xmin -= grow;
        box.xmax += grow;
        box.ymin -= grow;
        box.ymax += grow;
        return box;
    };
    std::vector<std::int32_t> activeA;
    std::vector<std::int32_t> activeB;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < na || j < nb) {
        const bool takeA =
            j == nb || (i < na && a.boxes[a.byLeft[i]].xmin - grow <= b.boxes[b.byLeft[j]].xmin);
        if (takeA) {
            const std::int32_t k = a.byLeft[i++];
            const ElementBox box = grown(k);
            if (!boxesMeet(box, b.bounds)) continue;
            std::size_t keep = 0;
            for (const std::int32_t other : activeB) {
                const ElementBox& ob = b.boxes[other];
                if (ob.xmax < box.xmin) continue;
                activeB[keep++] = other;
                if (ob.ymin <= box.ymax && box.ymin <= ob.ymax && visit(k, other)) return true;
            }
            activeB.resize(keep);
            activeA.push_back(k);
        } else {
            const std::int32_t k = b.byLeft[j++];
            const ElementBox& box = b.boxes[k];
            if (!boxesMeet(box, grownBounds)) continue;
            std::size_t keep = 0;
            for (const std::int32_t other : activeA) {
                const ElementBox ob = grown(other);
                if (ob.xmax < box.xmin) continue;
                activeA[keep++] = other;
                if (ob.ymin <= box.ymax && box.ymin <= ob.ymax && visit(other, k)) return true;
            }
            activeA.resize(keep);
            activeB.push_back(k);
        }
    }
    return false;
}

// Counter-clockwise sweep of an arc from start to end, in (0, 2π]; 2π for a full circle.
double arcSweep(const Element& arc) {
    if (arc.start == arc.end) return twoPi;
    const double sweep = ccwAngle(arc.start - arc.center, arc.end - arc.center);
    return sweep > 0 ? sweep : twoPi;
}

double pointSegmentDistance(Point p, Point a, Point b) {
    const Point d = b - a;
    const double dd = dot(d, d);
    const double t = dd > 0 ? std::clamp(dot(p - a, d) / dd, 0.0, 1.0) : 0.0;
    return vectorLength(p - (a + t * d));
}

// A corner (radius 0) is its vertex.
double pointArcDistance(Point p, const Element& arc) {
    const Point d = p - arc.center;
    if (arc.radius == 0) return vectorLength(d);
    const double rho = vectorLength(d);
    if (rho == 0) return arc.radius;
    if (directionOnArc(arc, d)) return std::fabs(rho - arc.radius);
    return std::min(vectorLength(p - arc.start), vectorLength(p - arc.end));
}

double pointElementDistance(Point p, const Element& e) {
    return isArc(e) ? pointArcDistance(p, e) : pointSegmentDistance(p, e.start, e.end);
}

// Whether the segments a0 → a1 and b0 → b1 share a point, from the signs of the
// orientations; collinear segments are left to the end-point distances.
bool segmentsTouch(Point a0, Point a1, Point b0, Point b1) {
    const double d1 = cross(a1 - a0, b0 - a0);
    const double d2 = cross(a1 - a0, b1 - a0);
    const double d3 = cross(b1 - b0, a0 - b0);
    const double d4 = cross(b1 - b0, a1 - b0);
    if (d1 == 0 && d2 == 0) return false;
    return ((d1 <= 0 && d2 >= 0) || (d1 >= 0 && d2 <= 0)) &&
           ((d3 <= 0 && d4 >= 0) || (d3 >= 0 && d4 <= 0));
}

// The closest distance of two compact curves is reached at an end point of one of them
// or at two interior points whose connecting line is normal to both. Each function
// below takes the end-point distances and every such normal pair as candidates (each a
// distance between two actual points of the elements), and 0 when the elements meet.

double segmentSegmentDistance(const Element& a, const Element& b) {
    if (segmentsTouch(a.start, a.end, b.start, b.end)) return 0;
    // Two straight pieces that do not meet are closest at an end point of one of them.
    return std::min({pointSegmentDistance(a.start, b.start, b.end),
                     pointSegmentDistance(a.end, b.start, b.end),
                     pointSegmentDistance(b.start, a.start, a.end),
                     pointSegmentDistance(b.end, a.start, a.end)});
}

double segmentArcDistance(const Element& segment, const Element& arc) {
    if (arc.radius == 0) return pointSegmentDistance(arc.center, segment.start, segment.end);
    double best =
        std::min({pointArcDistance(segment.start, arc), pointArcDistance(segment.end, arc),
                  pointSegmentDistance(arc.start, segment.start, segment.end),
                  pointSegmentDistance(arc.end, segment.start, segment.end)});
    const Point d = segment.end - segment.start;
    const double dd = dot(d, d);
    if (dd == 0) return best;
    const double length = std::sqrt(dd);
    const Point c = arc.center;
    const double r = arc.radius;
    const double t = dot(c - segment.start, d) / dd;
    const Point foot = segment.start + t * d;
    const Point u = foot - c;
    const double rho = vectorLength(u);
    // Crossings of the carrier line with the circle, on both elements.
    const double h2 = r * r - rho * rho;
    if (h2 >= 0) {
        const double h = std::sqrt(h2);
        for (const double sign : {-1.0, 1.0}) {
            const double tc = t + sign * h / length;
            const Point point = foot + (sign * h / length) * d;
            if (0 <= tc && tc <= 1 && directionOnArc(arc, point - c)) return 0;
        }
    }
    // Both interior: the connecting line is radial and normal to the segment, so it runs
    // through the foot of the centre on the segment.
    if (0 <= t && t <= 1) {
        if (rho == 0) {
            best = std::min(best, r);  // the centre lies on the segment, r from every arc point
        } else {
            for (const double sign : {-1.0, 1.0}) {
                const Point dir = (sign / rho) * u;
                if (directionOnArc(arc, dir))
                    best = std::min(best, vectorLength(c + r * dir - foot));
            }
        }
    }
    return best;
}

double arcArcDistance(const Element& a, const Element& b) {
    if (a.radius == 0) return pointArcDistance(a.center, b);
    if (b.radius == 0) return pointArcDistance(b.center, a);
    double best = std::min({pointArcDistance(a.start, b), pointArcDistance(a.end, b),
                            pointArcDistance(b.start, a), pointArcDistance(b.end, a)});
    const Point w = b.center - a.center;
    const double distance = vectorLength(w);
    if (distance == 0) {
        // Concentric: every radial line is normal to both; one arc's start direction on
        // the other arc is a witness when their angular ranges overlap.
        if (directionOnArc(b, a.start - a.center) || directionOnArc(a, b.start - b.center))
            best = std::min(best, std::fabs(a.radius - b.radius));
        return best;
    }
    const Point u = (1 / distance) * w;
    const double r1 = a.radius;
    const double r2 = b.radius;
    if (std::fabs(r1 - r2) <= distance && distance <= r1 + r2) {
        const double along = (distance * distance + r1 * r1 - r2 * r2) / (2 * distance);
        const double h = std::sqrt(std::max(0.0, r1 * r1 - along * along));
        const Point base = a.center + along * u;
        const Point perpendicular = {-u.y, u.x};
        for (const double sign : {-1.0, 1.0}) {
            const Point point = base + (sign * h) * perpendicular;
            if (directionOnArc(a, point - a.center) && directionOnArc(b, point - b.center))
                return 0;
        }
    }
    // Both interior: the connecting line is radial for both circles, the line of centres.
    for (const double s1 : {-1.0, 1.0}) {
        if (!directionOnArc(a, s1 * u)) continue;
        const Point p1 = a.center + (s1 * r1) * u;
        for (const double s2 : {-1.0, 1.0})
            if (directionOnArc(b, s2 * u))
                best = std::min(best, vectorLength(p1 - (b.center + (s2 * r2) * u)));
    }
    return best;
}

double elementDistance(const Element& a, const Element& b) {
    if (isArc(a) && isArc(b)) return arcArcDistance(a, b);
    if (isArc(a)) return segmentArcDistance(b, a);
    if (isArc(b)) return segmentArcDistance(a, b);
    return segmentSegmentDistance(a, b);
}

bool depthsOverlap(const PlacedBody& g, const PlacedBody& h) {
    return h.depthHigh > g.depthLow && h.depthLow < g.depthHigh;
}

ElementBox bodyBounds(const PlacedBody& body) {
    ElementBox bounds;
    for (const PlacedLoop& loop : body.loops) include(bounds, loop.bounds);
    return bounds;
}

// Inside the outer loop and inside no hole; a body without loops holds nothing.
bool materialContains(const PlacedBody& body, Point p) {
    if (body.loops.empty() || !pointInLoop(body.loops[0].loop, p)) return false;
    for (std::size_t k = 1; k < body.loops.size(); ++k)
        if (pointInLoop(body.loops[k].loop, p)) return false;
    return true;
}

// Smallest distance from p to an element of the body, elements whose box lies farther
// than the best so far passed over; infinity without elements.
double boundaryDistance(const PlacedBody& body, Point p) {
    double best = infinity;
    for (const PlacedLoop& loop : body.loops)
        for (std::size_t k = 0; k < loop.boxes.size(); ++k)
            if (boxDistance(loop.boxes[k], p) < best)
                best = std::min(best, pointElementDistance(p, loop.loop.elements[k]));
    return best;
}

PlacedBody placeBody(const Part& part, const Body& body, double position) {
    const double c = part.rotating ? std::cos(position) : 1.0;
    const double s = part.rotating ? std::sin(position) : 0.0;
    const Point t = part.rotating ? part.refPoint : part.refPoint + position * part.direction;
    PlacedBody placed;
    placed.depthLow = body.depthLow;
    placed.depthHigh = body.depthHigh;
    for (const Loop& loop : body.loops)
        placed.loops.push_back(preparePlacedLoop(placeLoop(loop, c, s, t)));
    return placed;
}

bool bodiesOverlap(const PlacedBody& g, const PlacedBody& h) {
    if (!boxesMeet(bodyBounds(g), bodyBounds(h))) return false;
    for (const PlacedLoop& a : g.loops)
        for (const PlacedLoop& b : h.loops)
            if (placedLoopsIntersect(a, b)) return true;
    // No boundaries meet: each loop lies wholly inside or outside the other material,
    // and the materials share a point exactly when some loop lies inside the other.
    for (const PlacedLoop& a : g.loops)
        if (!a.loop.elements.empty() && materialContains(h, a.loop.elements.front().start))
            return true;
    for (const PlacedLoop& b : h.loops)
        if (!b.loop.elements.empty() && materialContains(g, b.loop.elements.front().start))
            return true;
    return false;
}

// The deepest-overlap search shared by the penetration and the blocked distance: the
// largest score(p, dg, dh) over the candidate points p inside both bodies of every
// depth-overlapping body pair (g of first, h of second), dg and dh being p's distances
// to the boundaries of g and h. The candidates are a grid over the two bodies' common
// box and boundary samples of one body inside the other, at spacing at most `spacing`,
// pushed into their own body by half their distance to the other's boundary. Stops once
// the best reaches limit.
template <typename Score>
double deepestOverlap(const PlacedPair& placed, double spacing, double limit, Score score) {
    double best = 0;
    const auto consider = [&best, &score](const PlacedBody& g, const PlacedBody& h, Point p) {
        if (!materialContains(g, p) || !materialContains(h, p)) return;
        const double dg = boundaryDistance(g, p);
        const double dh = boundaryDistance(h, p);
        if (dg > 0 && dh > 0) best = std::max(best, score(p, dg, dh));
    };
    // Samples of from's boundary elements that lie inside into; from and into are g and h
    // in either order.
    const auto pushSamples = [&](const PlacedBody& from, const PlacedBody& into,
                                 const PlacedBody& g, const PlacedBody& h) {
        const ElementBox hBounds = bodyBounds(into);
        for (const PlacedLoop& loop : from.loops) {
            for (std::size_t k = 0; k < loop.boxes.size() && best < limit; ++k) {
                if (!boxesMeet(loop.boxes[k], hBounds)) continue;
                const Element& e = loop.loop.elements[k];
                if (isArc(e) && e.radius == 0) continue;  // a corner: its neighbours cover it
                const double length =
                    isArc(e) ? e.radius * arcSweep(e) : vectorLength(e.end - e.start);
                const double wanted = spacing > 0 ? std::ceil(length / spacing) : maximumSamples;
                const int count = static_cast<int>(
                    std::clamp(wanted, double(minimumSamples), double(maximumSamples)));
                const double a0 =
                    isArc(e) ? std::atan2(e.start.y - e.center.y, e.start.x - e.center.x) : 0;
                const double sweep = isArc(e) ? arcSweep(e) : 0;
                for (int i = 0; i < count && best < limit; ++i) {
                    const double u = (i + 0.5) / count;
                    Point p;
                    Point inward;
                    if (isArc(e)) {
                        const Point radial = {std::cos(a0 + u * sweep), std::sin(a0 + u * sweep)};
                        p = e.center + e.radius * radial;
                        inward = e.forward ? -radial : radial;
                    } else {
                        p = e.start + u * (e.end - e.start);
                        inward = -e.startNormal;
                    }
                    if (!materialContains(into, p)) continue;
                    const double t = boundaryDistance(into, p);
                    if (!(t > 0) || t == infinity) continue;
                    consider(g, h, p + (t / 2) * inward);
                }
            }
        }
    };
    for (const PlacedBody& g : placed.first) {
        for (const PlacedBody& h : placed.second) {
            if (!depthsOverlap(g, h)) continue;
            const ElementBox a = bodyBounds(g);
            const ElementBox b = bodyBounds(h);
            const ElementBox common = {std::max(a.xmin, b.xmin), std::min(a.xmax, b.xmax),
                                       std::max(a.ymin, b.ymin), std::min(a.ymax, b.ymax)};
            if (!(common.xmin <= common.xmax && common.ymin <= common.ymax)) continue;
            for (int i = 0; i < gridSide && best < limit; ++i) {
                for (int j = 0; j < gridSide && best < limit; ++j) {
                    const double u = (i + 0.5) / gridSide;
                    const double v = (j + 0.5) / gridSide;
                    consider(g, h,
                             {common.xmin + u * (common.xmax - common.xmin),
                              common.ymin + v * (common.ymax - common.ymin)});
                }
            }
            if (best < limit) pushSamples(g, h, g, h);
            if (best < limit) pushSamples(h, g, g, h);
            if (best >= limit) return best;
        }
    }
    return best;
}

// How fast the point p of the plane moves with a part per unit change of its parameter:
// its distance from the pivot, or the length of the direction.
double pointSpeed(const PlacedPair::Motion& motion, Point p) {
    return motion.rotating ? vectorLength(p - motion.pivot) : motion.speed;
}

// The most any point of the element moves per unit change of its part's parameter: the
// farthest of its points from the pivot (an arc's whole circle counted), or the length
// of the direction.
double elementSpeed(const PlacedPair::Motion& motion, const Element& e) {
    if (!motion.rotating) return motion.speed;
    if (isArc(e)) return vectorLength(e.center - motion.pivot) + e.radius;
    return std::max(vectorLength(e.start - motion.pivot), vectorLength(e.end - motion.pivot));
}

}  // namespace

ElementBox elementBox(const Element& e) {
    ElementBox box;
    include(box, e.start);
    include(box, e.end);
    if (isArc(e) && e.radius > 0) {
        const double r = e.radius;
        if (e.start == e.end) {
            // A full circle: pointOnElement takes every point of it.
            include(box, Point{e.center.x - r, e.center.y - r});
            include(box, Point{e.center.x + r, e.center.y + r});
        } else {
            // pointOnElement takes the points whose radial direction, turned round when
            // the material lies outside, lies in the normal cone.
            const double sign = e.forward ? 1.0 : -1.0;
            include(box, e.center + (sign * r) * e.startNormal);
            include(box, e.center + (sign * r) * e.endNormal);
            for (const Point axis : {Point{1, 0}, Point{-1, 0}, Point{0, 1}, Point{0, -1}})
                if (normalInCone(axis, e.startNormal, e.endNormal))
                    include(box, e.center + (sign * r) * axis);
        }
    }
    const double magnitude = std::max(
        {std::fabs(box.xmin), std::fabs(box.xmax), std::fabs(box.ymin), std::fabs(box.ymax)});
    const double pad = boxPadding * (1 + magnitude + e.radius);
    box.xmin -= pad;
    box.xmax += pad;
    box.ymin -= pad;
    box.ymax += pad;
    return box;
}

PlacedLoop preparePlacedLoop(Loop placed) {
    PlacedLoop result;
    result.loop = std::move(placed);
    const std::size_t n = result.loop.elements.size();
    result.boxes.reserve(n);
    result.byLeft.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        result.boxes.push_back(elementBox(result.loop.elements[k]));
        include(result.bounds, result.boxes.back());
        result.byLeft.push_back(static_cast<std::int32_t>(k));
    }
    std::sort(result.byLeft.begin(), result.byLeft.end(),
              [&result](std::int32_t i, std::int32_t j) {
                  const double xi = result.boxes[i].xmin;
                  const double xj = result.boxes[j].xmin;
                  return xi < xj || (xi == xj && i < j);
              });
    return result;
}

bool placedLoopsIntersect(const PlacedLoop& a, const PlacedLoop& b) {
    return sweepPairs(a, b, 0.0, [&a, &b](std::int32_t i, std::int32_t j) {
        return elementsIntersect(a.loop.elements[i], b.loop.elements[j]);
    });
}

bool placedLoopsOverlap(const PlacedLoop& a, bool aIsOuter, const PlacedLoop& b, bool bIsOuter) {
    if (placedLoopsIntersect(a, b)) return true;
    if (a.loop.elements.empty() || b.loop.elements.empty()) return false;
    const Point aPoint = a.loop.elements.front().start;
    const Point bPoint = b.loop.elements.front().start;
    if (aIsOuter && bIsOuter) return pointInLoop(b.loop, aPoint) || pointInLoop(a.loop, bPoint);
    if (aIsOuter) return !pointInLoop(b.loop, aPoint);
    return !pointInLoop(a.loop, bPoint);
}

LoopTransform workingTransform(const Part& p, const Part& q, bool ofFirst, Point configuration) {
    if (ofFirst) {
        const double alpha = p.rotating ? configuration.x : 0.0;
        return {std::cos(alpha), std::sin(alpha),
                p.rotating ? Point{0, 0} : Point{configuration.x, 0}};
    }
    const double beta = q.rotating ? configuration.y : 0.0;
    Point t;
    if (q.rotating)
        t = q.refPoint - p.refPoint;
    else if (p.rotating)
        t = {configuration.y, 0};
    else
        t = {0, configuration.y};
    return {std::cos(beta), std::sin(beta), t};
}

PlacedLoop placeWorkingLoop(const Part& p, const Part& q, const Loop& loop, bool ofFirst,
                            Point configuration) {
    const LoopTransform at = workingTransform(p, q, ofFirst, configuration);
    return preparePlacedLoop(placeLoop(loop, at.c, at.s, at.t));
}

bool workingLoopsOverlapAt(const Part& p, const Part& q, const Loop& loopA, bool aIsOuter,
                           const Loop& loopB, bool bIsOuter, Point configuration) {
    const PlacedLoop a = placeWorkingLoop(p, q, loopA, true, configuration);
    const PlacedLoop b = placeWorkingLoop(p, q, loopB, false, configuration);
    return placedLoopsOverlap(a, aIsOuter, b, bIsOuter);
}

PlacedPair placeParts(const Part& first, const Part& second, Point configuration) {
    PlacedPair placed;
    placed.firstMotion = {first.rotating, first.refPoint, partSpeed(first)};
    placed.secondMotion = {second.rotating, second.refPoint, partSpeed(second)};
    for (const Body& body : first.bodies)
        placed.first.push_back(placeBody(first, body, configuration.x));
    for (const Body& body : second.bodies)
        placed.second.push_back(placeBody(second, body, configuration.y));
    return placed;
}

PlacedPair placePairParts(const Pair& pair, Point configuration) {
    return placeParts(*pair.first, *pair.second, configuration);
}

bool placedPartsOverlap(const PlacedPair& placed) {
    for (const PlacedBody& g : placed.first)
        for (const PlacedBody& h : placed.second)
            if (depthsOverlap(g, h) && bodiesOverlap(g, h)) return true;
    return false;
}

bool partsOverlapAt(const Pair& pair, Point configuration) {
    return placedPartsOverlap(placePairParts(pair, configuration));
}

bool partsOverlapAt(const Part& first, const Part& second, Point configuration) {
    return placedPartsOverlap(placeParts(first, second, configuration));
}

double placedPartsClearance(const PlacedPair& placed, double limit) {
    double best = limit;
    for (const PlacedBody& g : placed.first) {
        for (const PlacedBody& h : placed.second) {
            if (!depthsOverlap(g, h)) continue;
            for (const PlacedLoop& a : g.loops) {
                for (const PlacedLoop& b : h.loops) {
                    // The search distance stays at limit for the whole sweep; pairs
                    // farther apart than limit cannot lower the result below it.
                    sweepPairs(a, b, limit, [&a, &b, &best](std::int32_t i, std::int32_t j) {
                        best =
                            std::min(best, elementDistance(a.loop.elements[i], b.loop.elements[j]));
                        return best == 0;
                    });
                    if (best == 0) return 0;
                }
            }
        }
    }
    return best;
}

double placedFreeDistance(const PlacedPair& placed, double limit) {
    // An element pair whose distance exceeds limit · (the two parts' speeds) is farther
    // than limit in the configuration plane, so the sweep grows the boxes by that much.
    const double grow = limit * (placed.firstMotion.speed + placed.secondMotion.speed);
    double best = limit;
    for (const PlacedBody& g : placed.first) {
        for (const PlacedBody& h : placed.second) {
            if (!depthsOverlap(g, h)) continue;
            for (const PlacedLoop& a : g.loops) {
                for (const PlacedLoop& b : h.loops) {
                    sweepPairs(a, b, grow, [&](std::int32_t i, std::int32_t j) {
                        const Element& e = a.loop.elements[i];
                        const Element& f = b.loop.elements[j];
                        const double distance = elementDistance(e, f);
                        if (distance == 0) {
                            best = 0;
                            return true;
                        }
                        const double speed = elementSpeed(placed.firstMotion, e) +
                                             elementSpeed(placed.secondMotion, f);
                        if (speed > 0) best = std::min(best, distance / speed);
                        return false;
                    });
                    if (best == 0) return 0;
                }
            }
        }
    }
    return best;
}

double placedPartsPenetration(const PlacedPair& placed, double limit) {
    return deepestOverlap(placed, limit / 2, limit,
                          [](Point, double dg, double dh) { return std::min(dg, dh); });
}

double placedBlockedDistance(const PlacedPair& placed, double limit) {
    // Samples as dense as the depth at the slower part's speed that reaches limit.
    const double slower = std::min(placed.firstMotion.speed, placed.secondMotion.speed);
    const double spacing = limit * slower / 2;
    // p stays in first's material while first's parameter moves by less than dg / v1(p),
    // and in second's while second's moves by less than dh / v2(p).
    return deepestOverlap(placed, spacing, limit, [&placed](Point p, double dg, double dh) {
        const double v1 = pointSpeed(placed.firstMotion, p);
        const double v2 = pointSpeed(placed.secondMotion, p);
        return std::min(v1 > 0 ? dg / v1 : infinity, v2 > 0 ? dh / v2 : infinity);
    });
}

double partSpeed(const Part& part) {
    return part.rotating ? maxReach(part) : vectorLength(part.direction);
}

double pairSpeed(const Pair& pair) {
    return partSpeed(*pair.first) + partSpeed(*pair.second);
}

}  // namespace kinemap
