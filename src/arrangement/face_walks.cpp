#include "arrangement/face_walks.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "geometry/predicates.h"

namespace kinemap {

namespace {

// Linear interpolation in x on the segment p → q, as pieceY does.
Point interpolate(Point p, Point q, double x) {
    const double u = (x - p.x) / (q.x - p.x);
    return {x, (1 - u) * p.y + u * q.y};
}

// Below this ratio of chord tolerance to radius the sampling step of an arc is taken
// from the asin form: 1 − ratio then keeps fewer than ten of its digits.
constexpr double smallSagittaRatio = 1e-6;

bool sampleArc(const CurvePiece& piece, double x0, double x1, double tolerance,
               std::vector<Point>& points, std::size_t maxPoints) {
    // The chord of angle δ has sagitta r·(1 − cos(δ/2)) = tolerance. Outside
    // 0 < tolerance < 2r that has no useful solution (δ would be 0 and never advance,
    // or undefined); a step of π then ends the walk at once and only the two ends are
    // emitted.
    // For a tolerance far below the radius 1 − tolerance / r rounds to 1 and the acos
    // form would give a step of 0, a walk without end; there the same angle is taken
    // as 4·asin(√(tolerance / 2r)), which keeps its digits.
    double step = pi;
    if (tolerance > 0 && tolerance < 2 * piece.radius) {
        const double ratio = tolerance / piece.radius;
        step = ratio > smallSagittaRatio ? 2 * std::acos(1 - ratio)
                                         : 4 * std::asin(std::sqrt(ratio / 2));
    }
    // Upper arcs are walked clockwise, lower arcs counter-clockwise: both run rightwards.
    const double delta = piece.upper ? -step : step;
    const double c = std::cos(delta);
    const double s = std::sin(delta);
    const double cx = piece.center.x;
    const double cy = piece.center.y;
    const double y0 = pieceY(piece, x0, true);
    double vx = x0 - cx;
    double vy = y0 - cy;
    points.push_back({x0, y0});
    // Points of this walk besides its two ends; a step too small to move (a ratio that
    // underflowed) would otherwise walk forever.
    std::size_t inner = 0;
    for (;;) {
        const double rx = vx * c - vy * s;
        const double ry = vx * s + vy * c;
        if (x1 <= cx + rx) {
            break;
        }
        // Crossing the horizontal diameter leaves the arc's half.
        if (piece.upper ? ry <= 0 : ry >= 0) {
            break;
        }
        if (++inner + 2 > maxPoints) return false;
        points.push_back({cx + rx, cy + ry});
        vx = rx;
        vy = ry;
    }
    points.push_back({x1, pieceY(piece, x1, true)});
    return true;
}

void samplePolyline(const CurvePiece& piece, double x0, double x1, std::vector<Point>& points) {
    const std::vector<Point>& p = piece.points;
    const std::size_t last = p.size() - 1;
    std::size_t i = 1;
    while (i < last && !(x0 < p[i].x)) {
        ++i;
    }
    points.push_back(interpolate(p[i - 1], p[i], x0));
    while (i < last && x1 > p[i].x) {
        points.push_back(p[i]);
        ++i;
    }
    points.push_back(interpolate(p[i - 1], p[i], x1));
}

}  // namespace

bool samplePiece(const CurvePiece& piece, double x0, double x1, double tolerance,
                 std::vector<Point>& points, std::size_t maxPoints) {
    if (piece.isArc) return sampleArc(piece, x0, x1, tolerance, points, maxPoints);
    samplePolyline(piece, x0, x1, points);
    return true;
}

bool appendEdgePoints(std::vector<Point>& points, const HalfEdge& h, double tolerance,
                      std::size_t maxPoints) {
    const Point a = h.origin;
    const Point b = h.twin->origin;
    if (isVerticalPiece(*h.piece)) {
        points.push_back(a);
        points.push_back(b);
        return true;
    }
    if (b.x > a.x) return samplePiece(*h.piece, a.x, b.x, tolerance, points, maxPoints);
    // Sampled left to right, appended in the edge's direction.
    const std::size_t from = points.size();
    const bool complete = samplePiece(*h.piece, b.x, a.x, tolerance, points, maxPoints);
    std::reverse(points.begin() + static_cast<std::ptrdiff_t>(from), points.end());
    return complete;
}

void faceVertexPolygons(const Face& face, Region& region, RingCurves* curves) {
    for (const HalfEdge* r : face.boundaries) {
        Ring& ring = region.emplace_back();
        std::vector<std::int32_t>* ringCurves = curves ? &curves->emplace_back() : nullptr;
        const HalfEdge* h = r;
        do {
            ring.push_back(h->origin);
            if (ringCurves) ringCurves->push_back(h->piece->curve);
            h = h->twin->next;
        } while (h != r);
    }
}

void faceOutline(const Face& face, Region& region, double tolerance, double mergeTolerance,
                 const WorkLimits& limits, RingCurves* curves) {
    std::vector<Point> points;
    // With curves: the curve of the edge that sampled each point of points.
    std::vector<std::int32_t> sampledOn;
    // Points of the rings already made; the points of each edge are counted once it is
    // sampled (one edge alone stays within what a step at the tolerance allows).
    std::size_t made = 0;
    for (const HalfEdge* r : face.boundaries) {
        points.clear();
        sampledOn.clear();
        const HalfEdge* h = r;
        do {
            const std::size_t e = points.size();
            const std::size_t room =
                limits.outlinePoints - std::min(limits.outlinePoints, made + e);
            const bool complete = appendEdgePoints(points, *h, tolerance, room);
            const std::size_t f = points.size();
            if (!complete || made + f > limits.outlinePoints) {
                throw WorkLimitExceeded{"a face of the free space needs more than " +
                                        std::to_string(limits.outlinePoints) + " outline points"};
            }
            // An edge starting on the vertical of the previous edge's end takes that end's
            // ordinate, so that the two meet exactly.
            if (0 < e && e < f && points[e].x == points[e - 1].x) {
                points[e].y = points[e - 1].y;
            }
            if (curves) sampledOn.resize(f, h->piece->curve);
            h = h->twin->next;
        } while (h != r);
        points.back() = points.front();
        made += points.size();
        std::vector<std::int32_t>* ringCurves = curves ? &curves->emplace_back() : nullptr;
        if (mergeTolerance == 0) {
            region.push_back(points);
            if (ringCurves) {
                *ringCurves = sampledOn;
                ringCurves->back() = sampledOn[sampledOn.size() - 2];
            }
            continue;
        }
        Ring& ring = region.emplace_back();
        ring.push_back(points[0]);
        for (std::size_t k = 1; k < points.size(); ++k) {
            const Point kept = ring.back();
            if (std::fabs(points[k].x - kept.x) > mergeTolerance ||
                std::fabs(points[k].y - kept.y) > mergeTolerance) {
                // The segment that ends here runs from the last point kept; most of it
                // is the stretch from point k − 1.
                if (ringCurves) ringCurves->push_back(sampledOn[k - 1]);
                ring.push_back(points[k]);
            }
        }
        // The closing segment: from the copy of the first point (kept) it has length 0
        // and takes the curve of the segment before it, which ends at the copy; from a
        // point kept earlier it runs over the dropped points to the copy's place. Either
        // way that is the curve of the point before the copy (every edge samples at
        // least two points, so there is one).
        if (ringCurves) ringCurves->push_back(sampledOn[sampledOn.size() - 2]);
    }
}

void propagateDepth(Arrangement& arrangement, Face& startFace, std::int32_t startDepth) {
    const auto n = static_cast<std::int32_t>(arrangement.faces.size());
    const std::int32_t unreached = n + 10;
    for (Face& f : arrangement.faces) {
        f.depth = unreached;
    }
    startFace.depth = startDepth;
    if (&startFace != &arrangement.faces[0]) {
        arrangement.faces[0].depth = n + 9;
    }
    std::vector<Face*> stack{&startFace};
    while (!stack.empty()) {
        Face* e = stack.back();
        stack.pop_back();
        for (const HalfEdge* r : e->boundaries) {
            const HalfEdge* o = r;
            do {
                Face* g = o->twin->face;
                if (g->depth == unreached && !isTiny(*o)) {
                    g->depth = o->freeOnLeft ? e->depth + 1 : e->depth - 1;
                    stack.push_back(g);
                }
                o = o->twin->next;
            } while (o != r);
        }
    }
}

}  // namespace kinemap
