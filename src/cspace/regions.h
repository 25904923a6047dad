#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "geometry/element.h"

namespace kinemap {

// A closed polyline of the configuration plane: the last point joins the first.
// Segment k runs from point k to point k + 1 (the last to point 0) and is named by the
// index of its start point. Rings sampled from face outlines end with a copy of their
// first point, so their closing segment has length 0.
using Ring = std::vector<Point>;

// Ring 0 is the outer boundary, the others are holes; the region lies on the left of
// every ring segment (outer counter-clockwise, holes clockwise). An empty ring 0 makes
// the region unbounded: its other rings are holes in the whole plane.
using Region = std::vector<Ring>;

// Regions that do not overlap.
struct RegionList {
    std::vector<Region> regions;
    // Where each ring segment came from: sources[r][k][s] is the index, in the pair's
    // contact list (Pair::contacts), of the contact curve that segment s of ring k of
    // region r follows, or -1 for a box side or a segment of no known curve. Either empty
    // (nothing known, as for regions not made from contact curves) or shaped exactly as
    // regions.
    std::vector<std::vector<std::vector<std::int32_t>>> sources{};
};

// A region list that may be absent; consumers treat an absent list like an empty one.
using OptionalRegionList = std::optional<RegionList>;

// One crossing of a ray with a region boundary.
struct RayHit {
    // The crossing is origin + t × direction.
    double t = 0.0;
    Point point;
    // The ray passes from the region's side of the segment to the outside.
    bool leaving = false;
    // Index of the crossed segment within its ring, and of the ring within the region.
    std::int32_t segment = 0;
    std::int32_t ring = 0;
};

struct Triangle {
    Point a;
    Point b;
    Point c;
};

// The squared distance that ringNearestPoint and nearestBoundary report when they find
// no boundary segment at all (an empty ring, a region without segments).
inline constexpr double noBoundaryDistance = 1e20;

// Signed area of a ring by the shoelace sum; positive when the ring runs
// counter-clockwise, 0 for an empty ring or a ring of fewer than three points.
double ringArea(const Ring& ring);

// Sum of ringArea over all rings: the region's area when its outer ring runs
// counter-clockwise and its holes clockwise.
double regionArea(const Region& region);

// One crossing of a ray with one ring segment, as computed by crossingOnSegment.
struct SegmentCrossing {
    // False when the segment is parallel to the ray, or the crossing lies behind the
    // origin (t < 0), or is an entering crossing exactly at the origin (t = 0).
    bool accepted = false;
    // Ray parameter of the crossing: point = origin + t × direction.
    double t = 0.0;
    Point point;
    // The ray passes from the left of the segment (the region's side) to its right.
    bool leaving = false;
};

// Where the ray origin + t × direction crosses the line through the segment a → b.
// The point is b itself, bit for bit, when b equals origin; otherwise it is computed
// on the segment's line. t is measured along the larger coordinate of direction.
// direction need not be a unit vector; a zero direction is parallel to everything and
// is always rejected.
SegmentCrossing crossingOnSegment(Point direction, Point a, Point b, Point origin);

// Appends to hits the crossings of the ray origin + t × direction (t ≥ 0) with one ring,
// in walk order, each with its segment index and ring 0 (callers that know the ring's
// index set it). A run of consecutive vertices lying exactly on the ray's line counts
// as one crossing at its first vertex when the vertices around it lie on opposite
// sides, and as none when they lie on the same side. Rings of fewer than two points
// give nothing.
void ringRayHits(const Ring& ring, Point origin, Point direction, std::vector<RayHit>& hits);

// All crossings of the ray origin + t × direction with the region's rings, sorted by t
// ascending; of equal t the leaving crossing comes first, and hits equal in both are
// ordered by ring, then segment index, so the order is reproducible.
std::vector<RayHit> rayHits(const Region& region, Point origin, Point direction);

// Whether p lies in the region, by counting crossings of the ray straight up from p.
// A region without rings contains every point; an unbounded region (empty ring 0)
// contains p when the count is even; a bounded one when the count is odd and the
// farthest crossing lies on ring 0. Points on the boundary get either answer.
// Allocates nothing.
bool regionContains(const Region& region, Point p);

// Unit direction into the region at the first point p0 of ring 0: the bisector of the
// directions to the next point and to the previous one, turned round at a reflex
// corner, or the first edge's direction turned a quarter counter-clockwise when the two
// directions are opposite. Points equal to p0 are passed over: the next point is the
// first one after p0 that differs from it, the previous point the last one of the ring
// farther than 1e-14 from p0 in some coordinate (so a closing copy of p0, exact or
// within rounding, is skipped), or the next point when there is none. (0, 0) when the
// region has no rings or no point of ring 0 differs from p0.
Point insideDirection(const Region& region);

// A point of the region away from its boundary: the midpoint of the longest stretch of
// the ray from p0 along insideDirection that lies inside the region (the first of equal
// stretches). A ray that only touches the boundary (running along an edge, or through
// a vertex, of a ring whose neighbouring points lie on one side of it) does not end a
// stretch there, so in such an exactly aligned configuration the result can lie on
// that edge or vertex. Degenerate inputs:
// - ring 0 of exactly two points: their midpoint;
// - ring 0 of one point: that point;
// - no ray stretch inside the region (for example every point of ring 0 equal): p0;
// - empty ring 0 (unbounded region): a point 1 to the right of the rightmost hole
//   point, at that point's ordinate, which no hole contains; (0, 0) without holes;
// - no rings at all (the whole plane): (0, 0).
Point interiorPoint(const Region& region);

// A point well inside a region, with its distance to the region's boundary.
struct DeepPoint {
    Point point;
    // Distance from point to the nearest boundary segment; 0 when the region has no
    // interior point to offer (fewer than three points, no inside stretch found).
    double clearance = 0.0;
};

// A point of a bounded region far from its boundary, for tests that must not land near
// an edge: the best of interiorPoint and the midpoints of the inside stretches of
// horizontal and vertical lines across the region's box, then improved by a pattern
// search that only moves to points the region still contains. It is not the deepest
// point of the region, but its clearance is a true distance to the boundary, so a
// clearance above a tolerance proves the point lies that far inside. The search stops
// as soon as the clearance reaches enough. Unbounded and empty regions give
// interiorPoint with clearance 0.
DeepPoint deepInteriorPoint(const Region& region,
                            double enough = std::numeric_limits<double>::infinity());

// The point of segment a → b nearest to p.
struct SegmentNearest {
    double squaredDistance = 0.0;
    Point point;
};

// Nearest point of the segment a → b to p; a zero-length segment gives a.
SegmentNearest segmentNearestPoint(Point a, Point b, Point p);

// The point of a ring's boundary nearest to a point.
struct RingNearest {
    // noBoundaryDistance when nothing was found (empty ring).
    double squaredDistance = noBoundaryDistance;
    // Index of the segment's start point; -1 when nothing was found.
    std::int32_t segment = -1;
    // (0, 0) when nothing was found.
    Point point;
};

// Nearest point of the ring's segments to p, trying the closing segment (last point to
// point 0) first and then segments 0, 1, … in order; of equal distances the first
// tried wins. A ring of one point gives that point and segment 0. An empty ring gives
// noBoundaryDistance, segment -1 and point (0, 0).
RingNearest ringNearestPoint(const Ring& ring, Point p);

// The point of a region's boundary nearest to a point.
struct BoundaryNearest {
    // noBoundaryDistance when the region has no boundary segment.
    double squaredDistance = noBoundaryDistance;
    // Ring and segment of the nearest point; both -1 when nothing was found.
    std::int32_t ring = -1;
    std::int32_t segment = -1;
    // (0, 0) when nothing was found.
    Point point;
};

// Nearest point of the region's boundary to p: ring 0 first, then the holes in order
// while the best squared distance is still positive; of equal distances the ring
// tried first wins.
BoundaryNearest nearestBoundary(const Region& region, Point p);

// Where a motion along a ray first leaves a region.
struct BoundaryHit {
    bool found = false;
    // Ray parameter and point of the leaving crossing; 0 and (0, 0) when not found.
    double t = 0.0;
    Point point;
    // Ring and segment crossed; the given ring and segment when not found.
    std::int32_t ring = -1;
    std::int32_t segment = -1;
};

// The first leaving crossing of the ray origin + t × direction with the region's
// boundary. (ring, segment) names the segment the motion starts on (or any values that
// name no segment): a first crossing that enters the region through exactly that
// segment is passed over. The crossing taken must be leaving; otherwise nothing is
// found. Allocates nothing.
BoundaryHit firstBoundaryHit(const Region& region, Point origin, Point direction, std::int32_t ring,
                             std::int32_t segment);

// The crossings of rayHits(region, from, to − from) with t < 1, in the same order.
std::vector<RayHit> segmentHits(Point from, Point to, const Region& region);

// Whether the segment a → b stays inside the region. Of its crossings (those of
// segmentHits) only an entering crossing with t < tolerance and a leaving one with
// t > 1 − tolerance are tolerated; tolerance is a fraction of the segment's length.
// A segment with no crossings counts as inside. Allocates nothing.
bool segmentInside(const Region& region, Point a, Point b, double tolerance);

// Outcome of a structural check of regions.
struct RegionValidation {
    bool ok = true;
    // The first fault found, naming region, ring and point; empty when ok.
    std::string message;
};

// Checks one region: finite coordinates; ring 0 empty (unbounded region) or holding at
// least three distinct points with positive area; every hole holding at least three
// distinct points with negative area; the interior point inside the region.
RegionValidation validateRegion(const Region& region);

// Whether the list's sources are empty or shaped exactly as its regions.
bool sourcesShaped(const RegionList& list);

// validateRegion for every region of the list, that its sources are shaped (see
// sourcesShaped), then that no region contains the interior point of another (a cheap
// test for overlapping regions).
RegionValidation validateRegions(const RegionList& list);

// In a build with KINEMAP_VALIDATE: validateRegions, and on a fault one line on standard
// error ("kinemap: check failed in WHERE: MESSAGE") and std::abort. In other builds
// nothing. where names the operation whose result is checked.
void checkRegions(const RegionList& list, const char* where);

}  // namespace kinemap
