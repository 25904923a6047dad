#include "cspace/regions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <sstream>

namespace kinemap {
namespace {

// Signed position of v relative to the line through origin along direction: positive
// on its right, negative on its left, exactly 0 on it.
double sideOf(Point v, Point origin, Point direction) {
    return (v.x - origin.x) * direction.y - (v.y - origin.y) * direction.x;
}

// Strictly opposite signs. Equivalent to a × b < 0, but the product of two tiny sides
// cannot underflow to 0 and lose the crossing. NaN has no sign and gives false.
bool oppositeSides(double a, double b) {
    return (a < 0 && b > 0) || (a > 0 && b < 0);
}

// The order of rayHits: t ascending, the leaving crossing first of equal t, then ring
// and segment index. No two crossings of one walk share a segment, so this is a total
// order on the hits of one ray; accepted crossings never have a NaN t.
bool hitBefore(const RayHit& a, const RayHit& b) {
    if (a.t != b.t) {
        return a.t < b.t;
    }
    if (a.leaving != b.leaving) {
        return a.leaving;
    }
    if (a.ring != b.ring) {
        return a.ring < b.ring;
    }
    return a.segment < b.segment;
}

// Walks one ring and hands every accepted crossing of the ray to visit (with ring 0),
// in walk order; visit returns false to stop the walk. Callers that only count or keep
// the extreme hits use this directly and allocate nothing.
//
// Degenerate cases: fewer than two points give nothing; a run of vertices exactly on
// the line is skipped to its first off-line successor and tested as the one segment
// from the last off-line vertex to the run's first vertex (so the run counts once when
// its neighbours lie on opposite sides and not at all when they lie on the same side);
// a run through the ring's start is handled when the walk wraps round to it, and ends
// the walk; a ring lying entirely on the line gives nothing.
template <typename Visit>
void forEachRingCrossing(const Ring& ring, Point origin, Point direction, Visit&& visit) {
    const std::size_t n = ring.size();
    if (n < 2) {
        return;
    }
    std::size_t prev = n - 1;
    double sPrev = sideOf(ring[prev], origin, direction);
    std::size_t i = 0;
    while (i < n) {
        const std::size_t start = i;
        double s = sideOf(ring[i], origin, direction);
        if (sPrev != 0 && s == 0) {
            // Terminates: ring[prev] itself has a non-zero side (a NaN side counts as
            // non-zero here, and is recomputed identically).
            do {
                i = (i + 1) % n;
                s = sideOf(ring[i], origin, direction);
            } while (s == 0);
        }
        if (oppositeSides(s, sPrev)) {
            const SegmentCrossing c = crossingOnSegment(direction, ring[prev], ring[start], origin);
            if (c.accepted) {
                RayHit hit;
                hit.t = c.t;
                hit.point = c.point;
                hit.leaving = c.leaving;
                hit.segment = static_cast<std::int32_t>(prev);
                hit.ring = 0;
                if (!visit(hit)) {
                    return;
                }
            }
        }
        if (i < start) {
            // The skip wrapped round past the ring's start: every vertex has been seen.
            return;
        }
        prev = i;
        sPrev = s;
        ++i;
    }
}

// forEachRingCrossing over every ring of the region, with the ring index filled in.
template <typename Visit>
void forEachRegionCrossing(const Region& region, Point origin, Point direction, Visit&& visit) {
    bool going = true;
    for (std::size_t r = 0; r < region.size() && going; ++r) {
        forEachRingCrossing(region[r], origin, direction, [&](RayHit hit) {
            hit.ring = static_cast<std::int32_t>(r);
            going = visit(hit);
            return going;
        });
    }
}

bool isFinite(Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Number of points of the ring that differ from their predecessor, the closing
// segment (last point to point 0) included: the number of corners of the polygon when
// duplicates are merged.
std::size_t distinctCorners(const Ring& ring) {
    std::size_t count = 0;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const Point before = ring[k == 0 ? ring.size() - 1 : k - 1];
        if (ring[k] != before) {
            ++count;
        }
    }
    return count;
}

RegionValidation fault(const std::string& where, const std::string& what) {
    return {false, where + ": " + what};
}

std::string ringName(std::size_t ring) {
    std::ostringstream s;
    s << "ring " << ring;
    return s.str();
}

std::string numberText(double value) {
    std::ostringstream s;
    s.precision(17);
    s << value;
    return s.str();
}

std::string pointText(Point p) {
    std::ostringstream s;
    s.precision(17);
    s << '(' << p.x << ", " << p.y << ')';
    return s.str();
}

}  // namespace

double ringArea(const Ring& ring) {
    const std::size_t n = ring.size();
    if (n == 0) {
        return 0.0;
    }
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const Point before = ring[k == 0 ? n - 1 : k - 1];
        sum += before.x * ring[k].y - before.y * ring[k].x;
    }
    return 0.5 * sum;
}

double regionArea(const Region& region) {
    double area = 0.0;
    for (const Ring& ring : region) {
        area += ringArea(ring);
    }
    return area;
}

SegmentCrossing crossingOnSegment(Point direction, Point a, Point b, Point origin) {
    SegmentCrossing result;
    const Point e = b - a;
    const double c = e.x * direction.y - e.y * direction.x;
    if (c == 0) {
        return result;
    }
    result.leaving = c < 0;
    if (b == origin) {
        // Copied, not recomputed: a ray from a ring vertex reports that vertex exactly.
        result.point = b;
    } else {
        const double u = ((origin.x - a.x) * direction.y - (origin.y - a.y) * direction.x) / c;
        result.point = a + u * e;
    }
    // Divide by the larger direction coordinate; it is non-zero because c is.
    if (std::fabs(direction.x) < std::fabs(direction.y)) {
        result.t = (result.point.y - origin.y) / direction.y;
    } else {
        result.t = (result.point.x - origin.x) / direction.x;
    }
    // An entering crossing at the origin itself is a motion that starts on the boundary
    // and moves in: not a crossing. A leaving one there is a motion that goes out at once.
    result.accepted = result.t > 0 || (result.t == 0 && result.leaving);
    return result;
}

void ringRayHits(const Ring& ring, Point origin, Point direction, std::vector<RayHit>& hits) {
    forEachRingCrossing(ring, origin, direction, [&](const RayHit& hit) {
        hits.push_back(hit);
        return true;
    });
}

std::vector<RayHit> rayHits(const Region& region, Point origin, Point direction) {
    std::vector<RayHit> hits;
    forEachRegionCrossing(region, origin, direction, [&](const RayHit& hit) {
        hits.push_back(hit);
        return true;
    });
    std::sort(hits.begin(), hits.end(), hitBefore);
    return hits;
}

bool regionContains(const Region& region, Point p) {
    if (region.empty()) {
        return true;
    }
    // Count the crossings straight up and keep the one rayHits would sort last.
    std::size_t count = 0;
    RayHit last;
    forEachRegionCrossing(region, p, Point{0.0, 1.0}, [&](const RayHit& hit) {
        if (count == 0 || !hitBefore(hit, last)) {
            last = hit;
        }
        ++count;
        return true;
    });
    if (region[0].empty()) {
        return count % 2 == 0;
    }
    return count % 2 == 1 && last.ring == 0;
}

Point insideDirection(const Region& region) {
    if (region.empty() || region[0].size() < 2) {
        return {0.0, 0.0};
    }
    const Ring& ring = region[0];
    const std::size_t n = ring.size();
    const Point p0 = ring[0];
    std::size_t next = 1;
    while (next < n && ring[next] == p0) {
        ++next;
    }
    if (next == n) {
        return {0.0, 0.0};
    }
    // The vertex before p0 is the last point that does not close the ring: rings of
    // face vertices end with it, while sampled outlines end with a copy of p0 or, where
    // merging near points dropped that copy, with a point within the merge tolerance of
    // p0 (1e-14 in each coordinate), which gives no usable direction either.
    const auto closesRing = [p0](Point q) {
        return std::fabs(q.x - p0.x) <= 1e-14 && std::fabs(q.y - p0.y) <= 1e-14;
    };
    std::size_t back = n - 1;
    while (back > next && closesRing(ring[back])) {
        --back;
    }
    const Point e1 = ring[next] - p0;
    const Point e2 = ring[back] - p0;
    const double length1 = vectorLength(e1);
    const double length2 = vectorLength(e2);
    const Point d1{e1.x / length1, e1.y / length1};
    const Point d2{e2.x / length2, e2.y / length2};
    const Point m{(d1.x + d2.x) * 0.5, (d1.y + d2.y) * 0.5};
    const double length = vectorLength(m);
    if (length == 0) {
        // A straight corner: the region lies on the left of the first edge.
        const Point q{-d1.y, d1.x};
        const double lengthQ = vectorLength(q);
        return {q.x / lengthQ, q.y / lengthQ};
    }
    const Point bisector{m.x / length, m.y / length};
    if (d1.x * d2.y - d1.y * d2.x < 0) {
        // Reflex corner: the bisector of the two edges points out of the region.
        return -bisector;
    }
    return bisector;
}

Point interiorPoint(const Region& region) {
    if (region.empty()) {
        return {0.0, 0.0};
    }
    const Ring& outer = region[0];
    if (outer.empty()) {
        // The plane minus the holes: any point right of every hole point is outside
        // every hole, and 1 keeps it clear of their boundaries.
        bool any = false;
        Point rightmost;
        for (std::size_t r = 1; r < region.size(); ++r) {
            for (const Point& q : region[r]) {
                if (!any || q.x > rightmost.x) {
                    rightmost = q;
                    any = true;
                }
            }
        }
        return any ? Point{rightmost.x + 1.0, rightmost.y} : Point{0.0, 0.0};
    }
    if (outer.size() == 1) {
        return outer[0];
    }
    if (outer.size() == 2) {
        return {(outer[0].x + outer[1].x) * 0.5, (outer[0].y + outer[1].y) * 0.5};
    }
    const Point p0 = outer[0];
    const Point direction = insideDirection(region);
    const std::vector<RayHit> hits = rayHits(region, p0, direction);
    // Each leaving crossing closes an inside stretch that began at the crossing before
    // it (or at p0); keep the longest, the first of equal ones.
    bool found = false;
    double bestStart = 0.0;
    double bestEnd = 0.0;
    for (std::size_t k = 0; k < hits.size(); ++k) {
        if (!hits[k].leaving) {
            continue;
        }
        const double start = k == 0 ? 0.0 : hits[k - 1].t;
        const double end = hits[k].t;
        if (!found || end - start > bestEnd - bestStart) {
            found = true;
            bestStart = start;
            bestEnd = end;
        }
    }
    if (!found) {
        return p0;
    }
    const double tm = (bestStart + bestEnd) * 0.5;
    return p0 + tm * direction;
}

namespace {

// Distance from p to the region's boundary, or -1 when the region does not contain p.
double insideClearance(const Region& region, Point p) {
    if (!regionContains(region, p)) {
        return -1.0;
    }
    return std::sqrt(nearestBoundary(region, p).squaredDistance);
}

}  // namespace

DeepPoint deepInteriorPoint(const Region& region, double enough) {
    DeepPoint best;
    best.point = interiorPoint(region);
    if (region.empty() || region[0].size() < 3) {
        return best;
    }
    best.clearance = std::max(0.0, insideClearance(region, best.point));
    if (best.clearance >= enough) {
        return best;
    }
    double xmin = region[0][0].x;
    double xmax = xmin;
    double ymin = region[0][0].y;
    double ymax = ymin;
    for (const Point& q : region[0]) {
        xmin = std::min(xmin, q.x);
        xmax = std::max(xmax, q.x);
        ymin = std::min(ymin, q.y);
        ymax = std::max(ymax, q.y);
    }
    const auto consider = [&](Point q) {
        const double c = insideClearance(region, q);
        if (c > best.clearance) {
            best.point = q;
            best.clearance = c;
        }
    };
    // Seven lines each way find the wide part of most faces, thin slanted slivers
    // included: every line that crosses the region contributes its inside stretches.
    constexpr int lines = 7;
    for (int k = 1; k <= lines; ++k) {
        const double u = static_cast<double>(k) / (lines + 1);
        for (int axis = 0; axis < 2; ++axis) {
            const Point origin = axis == 0 ? Point{xmin - 1.0, ymin + u * (ymax - ymin)}
                                           : Point{xmin + u * (xmax - xmin), ymin - 1.0};
            const Point direction = axis == 0 ? Point{1.0, 0.0} : Point{0.0, 1.0};
            const std::vector<RayHit> hits = rayHits(region, origin, direction);
            for (std::size_t h = 1; h < hits.size(); ++h) {
                if (hits[h].leaving && !hits[h - 1].leaving) {
                    consider(origin + ((hits[h - 1].t + hits[h].t) * 0.5) * direction);
                }
            }
            if (best.clearance >= enough) {
                return best;
            }
        }
    }
    if (!(best.clearance > 0)) {
        return best;
    }
    // Pattern search: try eight neighbours at the current step, move to the best that
    // gains clearance, halve the step when none does. A step below a thousandth of the
    // clearance cannot gain anything worth the work.
    double step = best.clearance * 0.5;
    for (int round = 0; round < 40 && step > best.clearance * 1e-3 && best.clearance < enough;
         ++round) {
        const DeepPoint before = best;
        for (int d = 0; d < 8; ++d) {
            const double angle = d * (std::numbers::pi / 4);
            consider(before.point + step * Point{std::cos(angle), std::sin(angle)});
        }
        if (!(best.clearance > before.clearance)) {
            step *= 0.5;
        }
    }
    return best;
}

SegmentNearest segmentNearestPoint(Point a, Point b, Point p) {
    const Point d = b - a;
    const double e = dot(d, d);
    if (e != 0) {
        const double g = dot(d, p - a);
        if (g >= 0 && g <= e) {
            // The foot of the perpendicular; the distance from the cross product is
            // accurate even where the foot's rounding is not.
            const double h = d.x * (p.y - a.y) - d.y * (p.x - a.x);
            return {h * h / e, a + (g / e) * d};
        }
        if (g > e) {
            const Point v = p - b;
            return {v.x * v.x + v.y * v.y, b};
        }
    }
    // g < 0, or a zero-length segment.
    const Point v = p - a;
    return {v.x * v.x + v.y * v.y, a};
}

RingNearest ringNearestPoint(const Ring& ring, Point p) {
    RingNearest best;
    const std::size_t n = ring.size();
    for (std::size_t k = 0; k < n; ++k) {
        // The closing segment (last point to point 0) is tried first, then 0, 1, ….
        const std::size_t from = k == 0 ? n - 1 : k - 1;
        const std::size_t to = k == 0 ? 0 : k;
        const SegmentNearest candidate = segmentNearestPoint(ring[from], ring[to], p);
        if (candidate.squaredDistance < best.squaredDistance) {
            best.squaredDistance = candidate.squaredDistance;
            best.segment = static_cast<std::int32_t>(from);
            best.point = candidate.point;
        }
    }
    return best;
}

BoundaryNearest nearestBoundary(const Region& region, Point p) {
    BoundaryNearest best;
    for (std::size_t r = 0; r < region.size(); ++r) {
        // A point on the boundary cannot be beaten; ring 0 is always tried.
        if (r > 0 && !(best.squaredDistance > 0)) {
            break;
        }
        const RingNearest candidate = ringNearestPoint(region[r], p);
        if (candidate.squaredDistance < best.squaredDistance) {
            best.squaredDistance = candidate.squaredDistance;
            best.ring = static_cast<std::int32_t>(r);
            best.segment = candidate.segment;
            best.point = candidate.point;
        }
    }
    return best;
}

BoundaryHit firstBoundaryHit(const Region& region, Point origin, Point direction, std::int32_t ring,
                             std::int32_t segment) {
    BoundaryHit result;
    result.ring = ring;
    result.segment = segment;
    // Only the first two hits of the sorted order matter.
    std::size_t count = 0;
    RayHit first;
    RayHit second;
    forEachRegionCrossing(region, origin, direction, [&](const RayHit& hit) {
        if (count == 0 || hitBefore(hit, first)) {
            second = first;
            first = hit;
        } else if (count == 1 || hitBefore(hit, second)) {
            second = hit;
        }
        ++count;
        return true;
    });
    if (count == 0) {
        return result;
    }
    std::size_t k = 0;
    if (!first.leaving && first.ring == ring && first.segment == segment) {
        // The motion starts on that segment and enters the region through it.
        k = 1;
    }
    if (k >= count) {
        return result;
    }
    const RayHit& taken = k == 0 ? first : second;
    if (!taken.leaving) {
        return result;
    }
    result.found = true;
    result.t = taken.t;
    result.point = taken.point;
    result.ring = taken.ring;
    result.segment = taken.segment;
    return result;
}

std::vector<RayHit> segmentHits(Point from, Point to, const Region& region) {
    std::vector<RayHit> hits = rayHits(region, from, to - from);
    const auto end =
        std::find_if(hits.begin(), hits.end(), [](const RayHit& h) { return !(h.t < 1); });
    hits.erase(end, hits.end());
    return hits;
}

bool segmentInside(const Region& region, Point a, Point b, double tolerance) {
    // Whether a hit breaks the segment does not depend on the other hits, so they need
    // not be sorted.
    bool inside = true;
    forEachRegionCrossing(region, a, b - a, [&](const RayHit& hit) {
        const double t = hit.t;
        if (!(t < 1)) {
            return true;
        }
        const bool outAtStart = hit.leaving && t < tolerance;
        const bool inAtEnd = !hit.leaving && t > 1 - tolerance;
        const bool inBetween = tolerance <= t && t <= 1 - tolerance;
        if (outAtStart || inAtEnd || inBetween) {
            inside = false;
        }
        return inside;
    });
    return inside;
}

RegionValidation validateRegion(const Region& region) {
    for (std::size_t r = 0; r < region.size(); ++r) {
        const Ring& ring = region[r];
        for (std::size_t k = 0; k < ring.size(); ++k) {
            if (!isFinite(ring[k])) {
                std::ostringstream s;
                s << "point " << k << " is not finite " << pointText(ring[k]);
                return fault(ringName(r), s.str());
            }
        }
        if (r == 0 && ring.empty()) {
            // An unbounded region: the plane minus its holes.
            continue;
        }
        if (distinctCorners(ring) < 3) {
            return fault(ringName(r), "fewer than three distinct points");
        }
        const double area = ringArea(ring);
        if (r == 0 && !(area > 0)) {
            return fault(ringName(r),
                         "outer ring is not counter-clockwise (area " + numberText(area) + ")");
        }
        if (r > 0 && !(area < 0)) {
            return fault(ringName(r), "hole is not clockwise (area " + numberText(area) + ")");
        }
    }
    if (!region.empty()) {
        const Point p = interiorPoint(region);
        if (!regionContains(region, p)) {
            return fault("interior point " + pointText(p), "not inside its own region");
        }
    }
    return {};
}

bool sourcesShaped(const RegionList& list) {
    if (list.sources.empty()) return true;
    if (list.sources.size() != list.regions.size()) return false;
    for (std::size_t r = 0; r < list.regions.size(); ++r) {
        if (list.sources[r].size() != list.regions[r].size()) return false;
        for (std::size_t k = 0; k < list.regions[r].size(); ++k)
            if (list.sources[r][k].size() != list.regions[r][k].size()) return false;
    }
    return true;
}

RegionValidation validateRegions(const RegionList& list) {
    const std::size_t n = list.regions.size();
    std::vector<Point> interior(n);
    for (std::size_t i = 0; i < n; ++i) {
        RegionValidation v = validateRegion(list.regions[i]);
        if (!v.ok) {
            std::ostringstream s;
            s << "region " << i << " " << v.message;
            v.message = s.str();
            return v;
        }
        interior[i] = interiorPoint(list.regions[i]);
    }
    if (!sourcesShaped(list)) return {false, "the sources are not shaped as the regions"};
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            if (i != j && regionContains(list.regions[j], interior[i])) {
                std::ostringstream s;
                s << "region " << j << " contains the interior point " << pointText(interior[i])
                  << " of region " << i;
                return {false, s.str()};
            }
        }
    }
    return {};
}

void checkRegions([[maybe_unused]] const RegionList& list, [[maybe_unused]] const char* where) {
#ifdef KINEMAP_VALIDATE
    const RegionValidation check = validateRegions(list);
    if (!check.ok) {
        std::fprintf(stderr, "kinemap: check failed in %s: %s\n", where, check.message.c_str());
        std::abort();
    }
#endif
}

}  // namespace kinemap
