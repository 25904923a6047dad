#include "measures/measures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "cspace/contact_names.h"
#include "cspace/placement.h"
#include "geometry/closest.h"
#include "geometry/predicates.h"

namespace kinemap {

namespace {

// One segment of a free-region ring with where it belongs.
struct BoundarySegment {
    Point a;
    Point b;
    std::int32_t region = 0;
    std::int32_t ring = 0;
    std::int32_t segment = 0;
    // Index in Pair::contacts, -1 for a box side or a segment of no known curve.
    std::int32_t source = -1;
};

// Segments bucketed by the stretch of one coordinate they cover, so that a line across
// the plane or a small neighbourhood meets only the segments of a few buckets: bucket k
// holds every segment whose range in that coordinate meets [lo + k·width, lo + (k+1)·width].
struct Buckets {
    double lo = 0.0;
    double width = 1.0;
    // 1 / width.
    double perWidth = 1.0;
    std::int32_t count = 1;
    // Compressed rows: the segments of bucket k are items[offsets[k] … offsets[k+1]).
    std::vector<std::int32_t> offsets;
    std::vector<std::int32_t> items;
};

}  // namespace

// The boundary of a pair's free space, ready for the readouts.
struct BoundaryIndex {
    std::vector<BoundarySegment> segments;
    std::int32_t regionCount = 0;
    Buckets byX;
    Buckets byY;
};

namespace {

// The bucket of a value; monotone in it, which is all that filling and querying need.
std::int32_t bucketOf(const Buckets& buckets, double v) {
    const double k = (v - buckets.lo) * buckets.perWidth;
    if (!(k > 0)) return 0;
    if (k >= buckets.count - 1) return buckets.count - 1;
    return static_cast<std::int32_t>(k);
}

// Fills buckets over [lo, hi] from the segments' ranges in one coordinate.
void fillBuckets(Buckets& buckets, const std::vector<BoundarySegment>& segments, bool alongX,
                 double lo, double hi) {
    // About two segments a bucket keeps both the row sizes and the bucket count small.
    const std::size_t n = segments.size();
    const double span = hi - lo;
    buckets.count = static_cast<std::int32_t>(std::clamp<std::size_t>(n / 2, 1, 1 << 16));
    buckets.lo = lo;
    buckets.width = span > 0 ? span / buckets.count : 1.0;
    buckets.perWidth = 1.0 / buckets.width;
    std::vector<std::int32_t> sizes(static_cast<std::size_t>(buckets.count) + 1, 0);
    const auto range = [&](const BoundarySegment& s) {
        const double u = alongX ? s.a.x : s.a.y;
        const double v = alongX ? s.b.x : s.b.y;
        return std::pair{bucketOf(buckets, std::min(u, v)), bucketOf(buckets, std::max(u, v))};
    };
    for (const BoundarySegment& s : segments) {
        const auto [k0, k1] = range(s);
        for (std::int32_t k = k0; k <= k1; ++k) ++sizes[static_cast<std::size_t>(k) + 1];
    }
    buckets.offsets.assign(sizes.size(), 0);
    for (std::size_t k = 1; k < sizes.size(); ++k)
        buckets.offsets[k] = buckets.offsets[k - 1] + sizes[k];
    buckets.items.assign(static_cast<std::size_t>(buckets.offsets.back()), 0);
    std::vector<std::int32_t> next(buckets.offsets.begin(), buckets.offsets.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [k0, k1] = range(segments[i]);
        for (std::int32_t k = k0; k <= k1; ++k)
            buckets.items[static_cast<std::size_t>(next[static_cast<std::size_t>(k)]++)] =
                static_cast<std::int32_t>(i);
    }
}

void collectSegments(const RegionList& list, BoundaryIndex& index);

// The segments of the pair's free regions, bucketed both ways; no segments without free
// space.
BoundaryIndex indexBoundary(const Pair& pair) {
    BoundaryIndex index;
    if (pair.freeRegions) collectSegments(*pair.freeRegions, index);
    fillBuckets(index.byX, index.segments, true, pair.box.xmin, pair.box.xmax);
    fillBuckets(index.byY, index.segments, false, pair.box.ymin, pair.box.ymax);
    return index;
}

void collectSegments(const RegionList& list, BoundaryIndex& index) {
    const bool haveSources = list.sources.size() == list.regions.size();
    index.regionCount = static_cast<std::int32_t>(list.regions.size());
    for (std::size_t r = 0; r < list.regions.size(); ++r) {
        const Region& region = list.regions[r];
        for (std::size_t k = 0; k < region.size(); ++k) {
            const Ring& ring = region[k];
            const std::size_t n = ring.size();
            for (std::size_t s = 0; s < n; ++s) {
                BoundarySegment segment;
                segment.a = ring[s];
                segment.b = ring[(s + 1) % n];
                if (segment.a == segment.b) continue;
                segment.region = static_cast<std::int32_t>(r);
                segment.ring = static_cast<std::int32_t>(k);
                segment.segment = static_cast<std::int32_t>(s);
                if (haveSources && list.sources[r].size() == region.size() &&
                    list.sources[r][k].size() == n)
                    segment.source = list.sources[r][k][s];
                index.segments.push_back(segment);
            }
        }
    }
}

// A crossing of a free-region boundary with an axis-parallel line, at `along` on the line;
// moving along the line in its increasing direction the motion enters the region there
// when entering is set and leaves it otherwise.
struct LineCrossing {
    double along = 0.0;
    std::int32_t region = 0;
    bool entering = false;
};

// The stretches of one axis-parallel line inside the free regions: [enter, leave] pairs of
// each region's crossings, in the order they end.
struct Stretch {
    std::int32_t region = 0;
    double lo = 0.0;
    double hi = 0.0;
};

// A boundary segment near a configuration.
struct NearSegment {
    double distance = 0.0;
    const BoundarySegment* segment = nullptr;
};

// What one readout works in, kept from readout to readout so that none allocates.
struct Scratch {
    std::vector<LineCrossing> crossings;
    std::vector<Stretch> vertical;
    std::vector<Stretch> horizontal;
    std::vector<NearSegment> near;
};

// The stretches of the line x = c (vertical) or y = c (horizontal) inside the free
// regions. A segment crosses the line when its ends lie on opposite sides of it, one end
// on it counting as the side of larger coordinate, so a line through a vertex meets
// exactly one of its two segments when they go on across, and none or both when they
// turn back, and every ring is crossed an even number of times.
void lineStretches(const BoundaryIndex& index, bool vertical, double c, double eps,
                   Scratch& scratch, std::vector<Stretch>& stretches) {
    std::vector<LineCrossing>& crossings = scratch.crossings;
    crossings.clear();
    stretches.clear();
    const Buckets& buckets = vertical ? index.byX : index.byY;
    // Segment ends within eps of the line count as on it, so that a line through a
    // configuration on a stretch of boundary that runs along the line (a contact that
    // holds while the part moves, its polyline a rounding off the line) runs along that
    // stretch, and the two segments at a vertex on the line give one crossing point.
    double snap = eps;
    // On the box's lower side every segment there counts as lying above the line; a line
    // a hair inside meets them, at their values on the side up to rounding.
    if (c <= buckets.lo + eps) {
        c = std::nextafter(buckets.lo, std::numeric_limits<double>::infinity());
        snap = 0.0;
    }
    const auto onLine = [&](double w) { return std::fabs(w - c) <= snap ? c : w; };
    const std::int32_t k0 = bucketOf(buckets, c - snap);
    const std::int32_t k1 = bucketOf(buckets, c + snap);
    for (std::int32_t k = k0; k <= k1; ++k) {
        const auto begin = buckets.offsets[static_cast<std::size_t>(k)];
        const auto end = buckets.offsets[static_cast<std::size_t>(k) + 1];
        for (auto i = begin; i < end; ++i) {
            const auto item = static_cast<std::size_t>(buckets.items[static_cast<std::size_t>(i)]);
            const BoundarySegment& s = index.segments[item];
            const double u = vertical ? s.a.x : s.a.y;
            const double v = vertical ? s.b.x : s.b.y;
            // A segment in several of the buckets is taken in the first of them.
            if (k != std::max(k0, bucketOf(buckets, std::min(u, v)))) continue;
            const double su = onLine(u);
            const double sv = onLine(v);
            if ((su >= c) == (sv >= c)) continue;
            const double pu = vertical ? s.a.y : s.a.x;
            const double pv = vertical ? s.b.y : s.b.x;
            LineCrossing crossing;
            if (su == c) {
                crossing.along = pu;
            } else if (sv == c) {
                crossing.along = pv;
            } else {
                const double t = (c - u) / (v - u);
                crossing.along = pu + t * (pv - pu);
            }
            crossing.region = s.region;
            // The region lies on the left of its rings. Going up a vertical line, a
            // segment running right (u < v) has the region above it; going right along a
            // horizontal line, a segment running up has the region on the left, behind
            // the motion.
            crossing.entering = vertical ? (su < sv) : (su > sv);
            crossings.push_back(crossing);
        }
    }
    // Each region's crossings in order along the line.
    const auto before = [](const LineCrossing& p, const LineCrossing& q) {
        if (p.region != q.region) return p.region < q.region;
        return p.along < q.along;
    };
    // A line meets a few boundary segments as a rule: sorting them by insertion is the
    // quickest then.
    if (crossings.size() <= 32) {
        for (std::size_t i = 1; i < crossings.size(); ++i)
            for (std::size_t j = i; j > 0 && before(crossings[j], crossings[j - 1]); --j)
                std::swap(crossings[j], crossings[j - 1]);
    } else {
        std::sort(crossings.begin(), crossings.end(), before);
    }
    // Crossings of one region within eps of each other are one point of the boundary (the
    // ends of a vertex's two segments, a rounding apart): as many entering as leaving
    // there is the line touching the boundary (through a vertex whose two segments lie on
    // one side, or where the region touches itself), which neither starts nor ends a
    // stretch, but is a stretch of no length when the line is outside the region.
    bool inside = false;
    double from = 0.0;
    for (std::size_t i = 0; i < crossings.size();) {
        const double along = crossings[i].along;
        const std::int32_t region = crossings[i].region;
        if (i > 0 && crossings[i - 1].region != region) inside = false;
        int net = 0;
        for (; i < crossings.size() && crossings[i].region == region &&
               crossings[i].along - along <= eps;
             ++i)
            net += crossings[i].entering ? 1 : -1;
        if (!inside) {
            if (net > 0) {
                inside = true;
                from = along;
            } else if (net == 0) {
                stretches.push_back({region, along, along});
            }
        } else if (net < 0) {
            stretches.push_back({region, from, along});
            inside = false;
        }
    }
}

// The stretch of region through value, allowing value to lie up to eps outside its ends
// (a configuration on the boundary); the nearest one when several do.
std::optional<Stretch> stretchThrough(const std::vector<Stretch>& stretches, std::int32_t region,
                                      double value, double eps) {
    std::optional<Stretch> best;
    double bestGap = std::numeric_limits<double>::infinity();
    for (const Stretch& s : stretches) {
        if (s.region != region) continue;
        const double gap = value < s.lo ? s.lo - value : (value > s.hi ? value - s.hi : 0.0);
        if (gap <= eps && gap < bestGap) {
            best = s;
            bestGap = gap;
        }
    }
    return best;
}

// The stretch, of any region, that starts within eps of end (atStart) or ends within eps
// of it: where a free stretch running off one side of a periodic axis goes on.
std::optional<Stretch> stretchAtEnd(const std::vector<Stretch>& stretches, double end, bool atStart,
                                    double eps) {
    for (const Stretch& s : stretches)
        if (std::fabs((atStart ? s.lo : s.hi) - end) <= eps) return s;
    return std::nullopt;
}

// The play of one parameter along the line through the configuration inside region, from
// that line's stretches.
std::optional<PlayInterval> playAlong(const std::vector<Stretch>& stretches, const Pair& pair,
                                      bool vertical, Point configuration, std::int32_t region,
                                      double eps) {
    const double value = vertical ? configuration.y : configuration.x;
    const std::optional<Stretch> through = stretchThrough(stretches, region, value, eps);
    if (!through) return std::nullopt;
    const double lo = vertical ? pair.box.ymin : pair.box.xmin;
    const double hi = vertical ? pair.box.ymax : pair.box.xmax;
    const bool periodic = vertical ? pair.second->rotating : pair.first->rotating;
    PlayInterval play;
    play.lo = std::min(through->lo, value);
    play.hi = std::max(through->hi, value);
    const bool reachesLo = through->lo - lo <= eps;
    const bool reachesHi = hi - through->hi <= eps;
    if (!periodic) {
        play.openBelow = reachesLo;
        play.openAbove = reachesHi;
        return play;
    }
    if (reachesLo && reachesHi) {
        play = {value - pi, value + pi, true, false, false};
        return play;
    }
    // A stretch that leaves the box at +π goes on from −π, and the other way round; the
    // regions are cut at the seam, so the stretch there may belong to another region.
    if (reachesHi) {
        if (const auto next = stretchAtEnd(stretches, lo, true, eps))
            play.hi = hi + (next->hi - lo);
    } else if (reachesLo) {
        if (const auto previous = stretchAtEnd(stretches, hi, false, eps))
            play.lo = lo - (hi - previous->lo);
    }
    if (play.hi - play.lo >= 2 * pi) play = {value - pi, value + pi, true, false, false};
    return play;
}

// The region holding the configuration, from the stretches of the vertical and the
// horizontal line through it: one whose vertical stretch contains it, or failing that one
// whose stretch along either line ends within eps of it (on the boundary, where a
// vertical stretch of boundary may let the vertical line miss the region); -1 for none.
std::int32_t holdingRegion(const Scratch& scratch, Point configuration, double eps) {
    const double y = configuration.y;
    const double x = configuration.x;
    for (const Stretch& s : scratch.vertical)
        if (s.lo <= y && y <= s.hi) return s.region;
    for (const Stretch& s : scratch.vertical)
        if (y >= s.lo - eps && y <= s.hi + eps) return s.region;
    for (const Stretch& s : scratch.horizontal)
        if (x >= s.lo - eps && x <= s.hi + eps) return s.region;
    return -1;
}

// The boundary segments within eps of the configuration that follow a contact curve, the
// nearest first.
void nearSegments(const BoundaryIndex& index, Point p, double eps, std::vector<NearSegment>& near) {
    near.clear();
    const Buckets& buckets = index.byX;
    const std::int32_t k0 = bucketOf(buckets, p.x - eps);
    const std::int32_t k1 = bucketOf(buckets, p.x + eps);
    for (std::int32_t k = k0; k <= k1; ++k) {
        for (auto i = buckets.offsets[static_cast<std::size_t>(k)];
             i < buckets.offsets[static_cast<std::size_t>(k) + 1]; ++i) {
            const auto item = static_cast<std::size_t>(buckets.items[static_cast<std::size_t>(i)]);
            const BoundarySegment& s = index.segments[item];
            if (s.source < 0) continue;
            // A segment in several of the buckets is taken in the first of them.
            if (k != std::max(k0, bucketOf(buckets, std::min(s.a.x, s.b.x)))) continue;
            if (std::min(s.a.y, s.b.y) > p.y + eps || std::max(s.a.y, s.b.y) < p.y - eps) continue;
            const SegmentNearest nearest = segmentNearestPoint(s.a, s.b, p);
            const double d = std::sqrt(nearest.squaredDistance);
            if (d <= eps) near.push_back({d, &s});
        }
    }
    std::sort(near.begin(), near.end(), [](const NearSegment& a, const NearSegment& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.segment < b.segment;
    });
}

// Lexicographic order of points, x first.
bool isCorner(const Element& e) {
    return isArc(e) && e.radius == 0;
}

// The foot of p on the line of segment s, when it lies on the segment.
std::optional<Point> footOnSegment(const Element& s, Point p) {
    const Point d = s.end - s.start;
    const double dd = dot(d, d);
    if (!(dd > 0)) return std::nullopt;
    const double t = dot(p - s.start, d) / dd;
    if (t < 0 || t > 1) return std::nullopt;
    return s.start + t * d;
}

// Whether p lies on the arc (of positive radius): within a relative 1e-6 of its circle,
// in a direction the arc holds.
bool onArc(const Element& arc, Point p) {
    const Point d = p - arc.center;
    return std::fabs(vectorLength(d) - arc.radius) <= 1e-6 * std::max(1.0, arc.radius) &&
           hasDirection(d) && directionOnArc(arc, d);
}

struct ContactGeometry {
    Point point;
    // Out of a's material into b's; (0, 0) where neither element has a normal.
    Point normal;
};

// The contact point and normal of two elements placed at (or within rounding of)
// touching, from their shapes where they touch as curves do: a segment touches with its
// own normal at the foot of the other's centre (or at the other's corner), two circles on
// their line of centres, a corner at itself with the normal of what it touches. Rounding
// can leave tangent elements crossing by an ulp, where a crossing point would lie as far
// as √(ulp · radius) from the true point of contact. Other cases (an arc's end against a
// segment at a concave vertex, two corners) take the closest points.
ContactGeometry contactGeometry(const Element& a, const Element& b) {
    const bool aCorner = isCorner(a);
    const bool bCorner = isCorner(b);
    if (aCorner && !bCorner)
        return {a.center, isArc(b) ? -outwardNormalAt(b, a.center) : -b.startNormal};
    if (bCorner && !aCorner)
        return {b.center, isArc(a) ? outwardNormalAt(a, b.center) : a.startNormal};
    if (!aCorner && !bCorner) {
        if (isArc(a) && !isArc(b)) {
            const std::optional<Point> foot = footOnSegment(b, a.center);
            if (foot && onArc(a, *foot)) return {*foot, -b.startNormal};
        } else if (!isArc(a) && isArc(b)) {
            const std::optional<Point> foot = footOnSegment(a, b.center);
            if (foot && onArc(b, *foot)) return {*foot, a.startNormal};
        } else if (isArc(a) && isArc(b)) {
            const Point u = unitVector(b.center - a.center);
            if (hasDirection(u)) {
                // The points of each circle on the line of centres nearest the other.
                const auto offCircle = [](Point p, const Element& c) {
                    return std::fabs(vectorLength(p - c.center) - c.radius);
                };
                const Point pa0 = a.center + a.radius * u;
                const Point pa1 = a.center - a.radius * u;
                const Point pa = offCircle(pa0, b) <= offCircle(pa1, b) ? pa0 : pa1;
                const Point pb0 = b.center + b.radius * u;
                const Point pb1 = b.center - b.radius * u;
                const Point pb = vectorLength(pb0 - pa) <= vectorLength(pb1 - pa) ? pb0 : pb1;
                const Point point = 0.5 * (pa + pb);
                if (onArc(a, point) && onArc(b, point)) {
                    const Point n = outwardNormalAt(a, point);
                    return {point, dot(u, n) >= 0 ? u : -u};
                }
            }
        } else {
            // Two segments touch along their length, face to face.
            const ElementClosest closest = closestPoints(a, b);
            return {0.5 * (closest.onA + closest.onB), a.startNormal};
        }
    }
    // A segment's normal is exact wherever it is touched; an arc's only at the point.
    const ElementClosest closest = closestPoints(a, b);
    const Point point = 0.5 * (closest.onA + closest.onB);
    if (!isArc(a)) return {point, a.startNormal};
    if (!isArc(b)) return {point, -b.startNormal};
    if (!aCorner) return {point, outwardNormalAt(a, closest.onA)};
    if (!bCorner) return {point, -outwardNormalAt(b, closest.onB)};
    return {point, unitVector(closest.onB - closest.onA)};
}

// The source's curve as the contact routines made it, for its derivatives.
ContactCurve curveOf(const ContactSource& source) {
    ContactCurve curve;
    curve.start = source.start;
    curve.end = source.end;
    curve.shape = source.shape;
    return curve;
}

ContactReadout contactFrom(const Pair& pair, std::int32_t curve, Point configuration) {
    const ContactSource& source = pair.contacts[static_cast<std::size_t>(curve)];
    ContactReadout contact;
    contact.curve = curve;
    contact.first = source.first;
    contact.second = source.second;
    const CurveDerivatives at = contactCurveDerivatives(curveOf(source), configuration.x);
    // The parts are placed on the curve itself, at the configuration's x, so that the
    // contact point and normal are those of the exact contact rather than of the
    // polyline within the curve tolerance of it. A periodic y may put the curve's value a
    // turn away from the configuration.
    Point exact = configuration;
    if (at.valid) {
        contact.ratio = at.dydx;
        contact.d2ydx2 = at.d2ydx2;
        double y = at.y;
        if (pair.second->rotating) {
            while (y - configuration.y > pi) y -= 2 * pi;
            while (configuration.y - y > pi) y += 2 * pi;
        }
        // Where the curve is steep its value at x may lie far from the polyline point;
        // the configuration itself is then the better place.
        if (std::fabs(y - configuration.y) <= nearContactFactor * pair.curveTolerance) exact.y = y;
    }
    const Element* ea = referencedElement(*pair.first, source.first);
    const Element* eb = referencedElement(*pair.second, source.second);
    if (!ea || !eb) return contact;
    const Element a = placedElement(*pair.first, *ea, exact.x);
    const Element b = placedElement(*pair.second, *eb, exact.y);
    const ContactGeometry geometry = contactGeometry(a, b);
    contact.point = geometry.point;
    // Adding 0 turns a negative zero into a positive one, which reads better.
    contact.normal = {geometry.normal.x + 0.0, geometry.normal.y + 0.0};
    if (!hasDirection(contact.normal)) return contact;
    // The driven part's contact point moves along its slide, or square to its radius.
    Point motion = pair.second->direction;
    if (pair.second->rotating) {
        const Point r = contact.point - pair.second->refPoint;
        motion = {-r.y, r.x};
    }
    const Point u = unitVector(motion);
    if (!hasDirection(u)) return contact;
    const double c = std::min(1.0, std::fabs(dot(u, contact.normal)));
    contact.pressureAngle = std::acos(c);
    return contact;
}

// Wraps an angle into [−π, π], keeping ±π as they are.
double wrapAngle(double a) {
    if (a >= -pi && a <= pi) return a;
    return a - 2 * pi * std::round(a / (2 * pi));
}

// The play of both parts at c within the region holding it, from the lines through c.
void playAt(const BoundaryIndex& index, const Pair& pair, Point c, double eps, Scratch& scratch,
            std::optional<PlayInterval>& second, std::optional<PlayInterval>& first) {
    lineStretches(index, true, c.x, eps, scratch, scratch.vertical);
    lineStretches(index, false, c.y, eps, scratch, scratch.horizontal);
    const std::int32_t region = holdingRegion(scratch, c, eps);
    if (region < 0) return;
    second = playAlong(scratch.vertical, pair, true, c, region, eps);
    first = playAlong(scratch.horizontal, pair, false, c, region, eps);
}

Readout readoutAt(const BoundaryIndex& index, const Pair& pair, Point configuration, double time,
                  Scratch& scratch) {
    Readout readout;
    readout.time = time;
    readout.configuration = configuration;
    Point c = configuration;
    if (pair.first->rotating) c.x = wrapAngle(c.x);
    if (pair.second->rotating) c.y = wrapAngle(c.y);
    const double eps = contactTolerance(pair);
    playAt(index, pair, c, eps, scratch, readout.playSecond, readout.playFirst);
    // A configuration on the seam of a rotating parameter (±π) is also the one at the
    // other side; the free region that holds it may lie there, the boundary meeting the
    // seam at this one point. Intervals along the parameter moved across are given about
    // the configuration's own value.
    for (int axis = 0; axis < 2 && !(readout.playSecond && readout.playFirst); ++axis) {
        const bool rotating = axis == 0 ? pair.first->rotating : pair.second->rotating;
        const double v = axis == 0 ? c.x : c.y;
        if (!rotating || std::fabs(v) != pi) continue;
        Point seam = c;
        (axis == 0 ? seam.x : seam.y) = -v;
        std::optional<PlayInterval> second;
        std::optional<PlayInterval> first;
        playAt(index, pair, seam, eps, scratch, second, first);
        std::optional<PlayInterval>& moved = axis == 0 ? first : second;
        if (moved) {
            moved->lo += 2 * v;
            moved->hi += 2 * v;
        }
        if (!readout.playSecond) readout.playSecond = second;
        if (!readout.playFirst) readout.playFirst = first;
    }
    nearSegments(index, c, eps, scratch.near);
    const std::vector<NearSegment>& near = scratch.near;
    if (near.empty()) return readout;
    const std::int32_t curve = near.front().segment->source;
    // At a vertex between two curves both sides are given; the contact is the side of
    // larger x (above, for a vertical segment).
    std::int32_t other = -1;
    Point otherFar;
    Point far;
    {
        const BoundarySegment& s = *near.front().segment;
        far = lexLess(s.a, s.b) ? s.b : s.a;
    }
    for (std::size_t i = 1; i < near.size(); ++i) {
        if (near[i].segment->source == curve) continue;
        other = near[i].segment->source;
        const BoundarySegment& s = *near[i].segment;
        otherFar = lexLess(s.a, s.b) ? s.b : s.a;
        break;
    }
    std::int32_t main = curve;
    if (other >= 0 && lexLess(far, otherFar)) std::swap(main, other);
    readout.contact = contactFrom(pair, main, c);
    if (other >= 0) readout.otherSide = contactFrom(pair, other, c);
    return readout;
}

bool sameElements(const ContactReadout& a, const ContactReadout& b) {
    return a.first.body == b.first.body && a.first.loop == b.first.loop &&
           a.first.element == b.first.element && a.second.body == b.second.body &&
           a.second.loop == b.second.loop && a.second.element == b.second.element;
}

// Whether the touching elements of a and b are of the same copies on both sides; a corner
// counts as the copy of the element before it.
bool sameCopies(const Pair& pair, const ContactReadout& a, const ContactReadout& b) {
    return elementSource(*pair.first, a.first).copy == elementSource(*pair.first, b.first).copy &&
           elementSource(*pair.second, a.second).copy == elementSource(*pair.second, b.second).copy;
}

// What the summary gathers while the readouts go by.
struct SummaryAccumulator {
    PairSummary* summary = nullptr;
    double playSecondSum = 0.0;
    double playFirstSum = 0.0;
    double ratioSum = 0.0;
    std::size_t ratioCount = 0;
    // The in-contact configurations, unwrapped along the trace.
    std::vector<Point> contactPoints;
    std::optional<Point> lastRaw;
    Point offset;
    std::optional<ContactReadout> lastContact;
};

void addStat(SeriesStats& stats, double& sum, double v) {
    if (stats.count == 0) {
        stats.min = v;
        stats.max = v;
    } else {
        stats.min = std::min(stats.min, v);
        stats.max = std::max(stats.max, v);
    }
    ++stats.count;
    sum += v;
}

void accumulate(SummaryAccumulator& acc, const Pair& pair, const Readout& r) {
    PairSummary& s = *acc.summary;
    ++s.readouts;
    if (r.playSecond) addStat(s.playSecond, acc.playSecondSum, playWidth(*r.playSecond));
    if (r.playFirst) addStat(s.playFirst, acc.playFirstSum, playWidth(*r.playFirst));
    // Unwrap rotating parameters along the whole trace, contact or not.
    const Point raw = r.configuration;
    if (acc.lastRaw) {
        if (pair.first->rotating) {
            const double d = raw.x - acc.lastRaw->x;
            if (d > pi) acc.offset.x -= 2 * pi;
            if (d < -pi) acc.offset.x += 2 * pi;
        }
        if (pair.second->rotating) {
            const double d = raw.y - acc.lastRaw->y;
            if (d > pi) acc.offset.y -= 2 * pi;
            if (d < -pi) acc.offset.y += 2 * pi;
        }
    }
    acc.lastRaw = raw;
    if (!r.contact) return;
    ++s.inContact;
    acc.contactPoints.push_back(raw + acc.offset);
    if (r.contact->ratio) {
        acc.ratioSum += *r.contact->ratio;
        ++acc.ratioCount;
    }
    if (r.contact->pressureAngle)
        s.maxPressureAngle = std::max(s.maxPressureAngle.value_or(0.0), *r.contact->pressureAngle);
    if (acc.lastContact && !sameElements(*acc.lastContact, *r.contact)) {
        ++s.contactChanges;
        if (!sameCopies(pair, *acc.lastContact, *r.contact)) ++s.toothChanges;
    }
    acc.lastContact = r.contact;
}

void finish(SummaryAccumulator& acc) {
    PairSummary& s = *acc.summary;
    if (s.playSecond.count)
        s.playSecond.mean = acc.playSecondSum / static_cast<double>(s.playSecond.count);
    if (s.playFirst.count)
        s.playFirst.mean = acc.playFirstSum / static_cast<double>(s.playFirst.count);
    if (acc.ratioCount) s.meanRatio = acc.ratioSum / static_cast<double>(acc.ratioCount);
    const std::vector<Point>& p = acc.contactPoints;
    if (p.size() < 2) return;
    // Least squares y = a + b·x about the means, which keeps the sums well conditioned.
    const double n = static_cast<double>(p.size());
    double mx = 0.0;
    double my = 0.0;
    for (const Point& q : p) {
        mx += q.x;
        my += q.y;
    }
    mx /= n;
    my /= n;
    double sxx = 0.0;
    double sxy = 0.0;
    for (const Point& q : p) {
        sxx += (q.x - mx) * (q.x - mx);
        sxy += (q.x - mx) * (q.y - my);
    }
    const double slope = sxx > 0 ? sxy / sxx : 0.0;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    double squares = 0.0;
    for (const Point& q : p) {
        const double e = q.y - (my + slope * (q.x - mx));
        lo = std::min(lo, e);
        hi = std::max(hi, e);
        squares += e * e;
    }
    s.transmissionError = TransmissionError{hi - lo, std::sqrt(squares / n)};
}

// Number of j ≥ 1 with t0 + j·step < t1, saturating.
std::size_t stepsBetween(double t0, double t1, double step) {
    if (!(step > 0) || !(t1 > t0)) return 0;
    const double estimate = std::ceil((t1 - t0) / step) - 1;
    if (!(estimate < 1e18)) return SIZE_MAX;
    auto n = static_cast<std::size_t>(std::max(0.0, estimate));
    while (n > 0 && !(t0 + static_cast<double>(n) * step < t1)) --n;
    while (t0 + static_cast<double>(n + 1) * step < t1) ++n;
    return n;
}

}  // namespace

std::size_t readoutsPerPair(const Mechanism& mechanism, const Trace& trace,
                            const MeasureOptions& options) {
    const std::size_t width = mechanism.parts.size() + 1;
    const std::size_t n = traceRecordCount(trace, mechanism.parts.size());
    std::size_t total = n;
    if (options.step > 0)
        for (std::size_t k = 0; k + 1 < n; ++k) {
            const std::size_t steps =
                stepsBetween(trace.values[k * width], trace.values[(k + 1) * width], options.step);
            if (steps > SIZE_MAX - total) return SIZE_MAX;
            total += steps;
        }
    return total;
}

double contactTolerance(const Pair& pair) {
    // What doubles resolve at the box's scale, and never less than at scale 1.
    return std::max(1e-9, curveToleranceFloor(pair.box));
}

Readout measureAt(const Mechanism& mechanism, const Pair& pair, Point configuration, double time) {
    (void)mechanism;
    const BoundaryIndex index = indexBoundary(pair);
    Scratch scratch;
    return readoutAt(index, pair, configuration, time, scratch);
}

void BoundaryIndexDeleter::operator()(BoundaryIndex* index) const {
    delete index;
}

PreparedMeasures prepareMeasures(const Pair& pair) {
    PreparedMeasures prepared;
    prepared.pair = &pair;
    prepared.index.reset(new BoundaryIndex(indexBoundary(pair)));
    return prepared;
}

Readout measureAt(const PreparedMeasures& prepared, Point configuration, double time) {
    Scratch scratch;
    return readoutAt(*prepared.index, *prepared.pair, configuration, time, scratch);
}

std::vector<Readout> measureAtEach(const Mechanism& mechanism, const Pair& pair,
                                   const std::vector<Point>& configurations) {
    (void)mechanism;
    const BoundaryIndex index = indexBoundary(pair);
    Scratch scratch;
    std::vector<Readout> readouts;
    readouts.reserve(configurations.size());
    for (const Point c : configurations)
        readouts.push_back(readoutAt(index, pair, c, 0.0, scratch));
    return readouts;
}

void measurePair(const Mechanism& mechanism, std::size_t pairIndex, const Trace& trace,
                 const MeasureOptions& options, const std::function<void(const Readout&)>& each,
                 PairSummary* summary) {
    const Pair& pair = mechanism.pairs[pairIndex];
    const BoundaryIndex index = indexBoundary(pair);
    Scratch scratch;
    const std::size_t width = mechanism.parts.size() + 1;
    const std::size_t n = traceRecordCount(trace, mechanism.parts.size());
    const auto a = static_cast<std::size_t>(partNumber(mechanism, *pair.first));
    const auto b = static_cast<std::size_t>(partNumber(mechanism, *pair.second));
    PairSummary local;
    SummaryAccumulator acc;
    acc.summary = summary ? summary : &local;
    *acc.summary = PairSummary{};
    const auto emit = [&](Point configuration, double time) {
        const Readout readout = readoutAt(index, pair, configuration, time, scratch);
        accumulate(acc, pair, readout);
        if (each) each(readout);
    };
    for (std::size_t k = 0; k < n; ++k) {
        const double* r = &trace.values[k * width];
        emit({r[1 + a], r[1 + b]}, r[0]);
        if (options.step > 0 && k + 1 < n) {
            const double* q = r + width;
            const std::size_t steps = stepsBetween(r[0], q[0], options.step);
            for (std::size_t j = 1; j <= steps; ++j) {
                const double t = r[0] + static_cast<double>(j) * options.step;
                const double f = (t - r[0]) / (q[0] - r[0]);
                emit({r[1 + a] + f * (q[1 + a] - r[1 + a]), r[1 + b] + f * (q[1 + b] - r[1 + b])},
                     t);
            }
        }
    }
    finish(acc);
    PairSummary& s = *acc.summary;
    if (pair.freeRegions) {
        double area = 0.0;
        for (const Region& region : pair.freeRegions->regions) area += regionArea(region);
        const double box = (pair.box.xmax - pair.box.xmin) * (pair.box.ymax - pair.box.ymin);
        if (box > 0) s.freeAreaFraction = area / box;
    }
    for (const Diagnostic& d : mechanism.diagnostics) {
        if (d.kind != DiagnosticKind::Jam || d.pair != static_cast<int>(pairIndex)) continue;
        JamReadout jam;
        jam.time = d.time.value_or(0.0);
        jam.entry = d.entry ? *d.entry : -1;
        if (d.configuration) {
            jam.configuration = *d.configuration;
            const Readout at = readoutAt(index, pair, jam.configuration, jam.time, scratch);
            jam.contact = at.contact;
            jam.otherSide = at.otherSide;
        }
        s.jams.push_back(jam);
    }
}

std::vector<PairMeasures> measureTrace(const Mechanism& mechanism, const Trace& trace,
                                       const MeasureOptions& options) {
    std::vector<PairMeasures> result(mechanism.pairs.size());
    for (std::size_t i = 0; i < mechanism.pairs.size(); ++i)
        measurePair(
            mechanism, i, trace, options, [&](const Readout& r) { result[i].records.push_back(r); },
            &result[i].summary);
    return result;
}

}  // namespace kinemap
