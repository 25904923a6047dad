#include "arrangement/end_joins.h"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kinemap {

namespace {

// One end of a piece: its point, the piece's index and the piece's other end.
struct EndRef {
    Point p;
    std::int32_t piece;
    Point other;
};

// A point of a piece's interior that a lone end is joined to: segment is the index of
// the polyline segment whose interior holds it (0 for segments and arcs), or, when
// vertex is set, the index of the inner polyline vertex it equals.
struct InteriorHit {
    bool found = false;
    Point q;
    double distance2 = std::numeric_limits<double>::infinity();
    std::int32_t segment = 0;
    bool vertex = false;
};

bool withinJoin(Point a, Point b) {
    return std::fabs(a.x - b.x) <= endJoinDistance && std::fabs(a.y - b.y) <= endJoinDistance;
}

double distance2(Point a, Point b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The foot of the perpendicular from p on the segment a → b (a lexicographically before
// b), when it lies strictly between the two in lexicographic order. A vertical segment
// keeps its exact abscissa.
bool footOnSegment(Point p, Point a, Point b, Point& q) {
    const Point d = b - a;
    const double length2 = d.x * d.x + d.y * d.y;
    if (!(length2 > 0)) {
        return false;
    }
    const double t = ((p.x - a.x) * d.x + (p.y - a.y) * d.y) / length2;
    if (!(t > 0 && t < 1)) {
        return false;
    }
    q = {a.x == b.x ? a.x : a.x + t * d.x, a.y + t * d.y};
    return lexLess(a, q) && lexLess(q, b);
}

// The nearest point of the piece's interior to p within the join distance, if any.
InteriorHit nearestInterior(const CurvePiece& piece, Point p) {
    InteriorHit hit;
    auto offer = [&hit, p](Point q, std::int32_t segment, bool vertex) {
        if (!withinJoin(p, q)) {
            return;
        }
        const double d2 = distance2(p, q);
        if (d2 < hit.distance2) {
            hit = {true, q, d2, segment, vertex};
        }
    };
    const Point front = piece.points.front();
    const Point back = piece.points.back();
    if (piece.isArc) {
        // The radial projection onto the circle, when it falls on the arc's half and
        // strictly inside its x-range.
        const Point v = p - piece.center;
        const double length = vectorLength(v);
        if (!(length > 0)) {
            return hit;
        }
        const double k = piece.radius / length;
        const Point q{piece.center.x + k * v.x, piece.center.y + k * v.y};
        const bool onHalf = piece.upper ? q.y >= piece.center.y : q.y <= piece.center.y;
        if (onHalf && front.x < q.x && q.x < back.x) {
            offer(q, 0, false);
        }
        return hit;
    }
    // Only the segments that reach within the join distance of p in x can hold the point.
    const std::int32_t count = pointCount(piece);
    const std::int32_t first = segmentIndexAt(piece, p.x - endJoinDistance);
    const std::int32_t last = std::min(segmentIndexAt(piece, p.x + endJoinDistance) + 1, count - 1);
    for (std::int32_t i = std::max(first - 1, 0); i < last; ++i) {
        const Point a = piece.points[i];
        const Point b = piece.points[i + 1];
        Point q;
        if (footOnSegment(p, a, b, q)) {
            offer(q, i, false);
        }
        if (i > 0) {
            offer(a, i, true);
        }
    }
    return hit;
}

// Cuts piece at the given points of its interior, in place: the piece keeps its first
// part and the others are appended to pieces. Every part keeps the piece's shape and
// free side.
void cutPiece(PieceList& pieces, std::size_t index, std::vector<InteriorHit>& cuts) {
    CurvePiece& piece = *pieces[index];
    std::sort(cuts.begin(), cuts.end(),
              [](const InteriorHit& a, const InteriorHit& b) { return lexLess(a.q, b.q); });
    std::vector<std::vector<Point>> parts(1);
    std::size_t next = 0;
    const std::int32_t count = pointCount(piece);
    parts.back().push_back(piece.points.front());
    for (std::int32_t i = 0; i + 1 < count; ++i) {
        // The cuts are sorted along the piece, so those of segment i come in order.
        while (next < cuts.size() && cuts[next].segment == i && !cuts[next].vertex) {
            const Point q = cuts[next++].q;
            if (q != parts.back().back()) {
                parts.back().push_back(q);
                parts.push_back({q});
            }
        }
        const Point b = piece.points[i + 1];
        if (b != parts.back().back()) {
            parts.back().push_back(b);
        }
        // A cut at the inner vertex i + 1 ends the part there.
        while (next < cuts.size() && cuts[next].vertex && cuts[next].segment == i + 1) {
            ++next;
            if (parts.back().size() > 1 && i + 2 < count) {
                parts.push_back({b});
            }
        }
    }
    if (parts.size() == 1) {
        return;
    }
    piece.points = parts.front();
    for (std::size_t k = 1; k < parts.size(); ++k) {
        if (parts[k].size() < 2) {
            continue;
        }
        auto part = std::make_unique<CurvePiece>();
        part->isArc = piece.isArc;
        part->upper = piece.upper;
        part->freeOnLeft = piece.freeOnLeft;
        part->points = std::move(parts[k]);
        part->center = piece.center;
        part->radius = piece.radius;
        part->curve = piece.curve;
        pieces.push_back(std::move(part));
    }
}

// An axis-aligned box; widened by a distance, it holds every point within that distance
// (in each coordinate) of what it bounds.
struct Box {
    double xmin = 0.0;
    double xmax = 0.0;
    double ymin = 0.0;
    double ymax = 0.0;
};

Box widen(Box b, double d) {
    return {b.xmin - d, b.xmax + d, b.ymin - d, b.ymax + d};
}

Box boxOf(Point a, Point b, double d) {
    return widen({std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)},
                 d);
}

bool holds(const Box& b, Point p) {
    return b.xmin <= p.x && p.x <= b.xmax && b.ymin <= p.y && p.y <= b.ymax;
}

// A uniform grid over the lone ends, about one lone end per cell. The pieces are then
// walked once, each segment of a polyline (or the whole of a segment or arc) by its
// widened box, and tested against the lone ends of the cells the box covers.
struct LoneGrid {
    double x0 = 0.0;
    double y0 = 0.0;
    double cellWidth = 1.0;
    double cellHeight = 1.0;
    std::int32_t columns = 1;
    std::int32_t rows = 1;
    // The box of the lone ends, widened: a piece whose box misses it is near none.
    Box region;
    // Cell c holds the lone ends members[first[c]] … members[first[c + 1] − 1] (indices
    // into the lone list).
    std::vector<std::int32_t> first;
    std::vector<std::int32_t> members;

    std::int32_t column(double x) const {
        const double c = std::floor((x - x0) / cellWidth);
        return static_cast<std::int32_t>(std::clamp(c, 0.0, static_cast<double>(columns - 1)));
    }
    std::int32_t row(double y) const {
        const double r = std::floor((y - y0) / cellHeight);
        return static_cast<std::int32_t>(std::clamp(r, 0.0, static_cast<double>(rows - 1)));
    }
    std::size_t cell(std::int32_t c, std::int32_t r) const {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
               static_cast<std::size_t>(c);
    }
};

LoneGrid makeLoneGrid(const std::vector<Point>& points, double distance) {
    LoneGrid grid;
    grid.x0 = std::numeric_limits<double>::infinity();
    grid.y0 = grid.x0;
    double x1 = -grid.x0;
    double y1 = -grid.x0;
    for (const Point p : points) {
        grid.x0 = std::min(grid.x0, p.x);
        grid.y0 = std::min(grid.y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    const auto side = static_cast<std::int32_t>(
        std::clamp(std::ceil(std::sqrt(static_cast<double>(points.size()))), 1.0, 1024.0));
    grid.columns = x1 > grid.x0 ? side : 1;
    grid.rows = y1 > grid.y0 ? side : 1;
    grid.cellWidth = x1 > grid.x0 ? (x1 - grid.x0) / grid.columns : 1.0;
    grid.cellHeight = y1 > grid.y0 ? (y1 - grid.y0) / grid.rows : 1.0;
    grid.region = widen({grid.x0, x1, grid.y0, y1}, distance);
    const std::size_t cells =
        static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(grid.rows);
    grid.first.assign(cells + 1, 0);
    for (const Point p : points) {
        ++grid.first[grid.cell(grid.column(p.x), grid.row(p.y)) + 1];
    }
    for (std::size_t c = 0; c < cells; ++c) {
        grid.first[c + 1] += grid.first[c];
    }
    std::vector<std::int32_t> fill(grid.first.begin(), grid.first.end() - 1);
    grid.members.resize(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
        const Point p = points[k];
        grid.members[static_cast<std::size_t>(fill[grid.cell(grid.column(p.x), grid.row(p.y))]++)] =
            static_cast<std::int32_t>(k);
    }
    return grid;
}

// Calls visit(k, i) once for every point k and every piece i other than owner[k] whose
// box (a polyline: one of its segments' boxes), widened by distance, holds the point.
// visited[k] is the piece last visited with point k (a polyline whose segments cover one
// cell several times is visited once); pieces whose two points are equal are skipped.
template <typename Visit>
void visitNearPoints(const LoneGrid& grid, const CurvePiece& piece, std::int32_t i,
                     const std::vector<Point>& points, const std::vector<std::int32_t>& owner,
                     double distance, std::vector<std::int32_t>& visited, Visit&& visit) {
    if (piece.points.front() == piece.points.back()) {
        return;
    }
    auto test = [&](std::int32_t k, const Box& b) {
        const auto kk = static_cast<std::size_t>(k);
        if (visited[kk] == i || owner[kk] == i || !holds(b, points[kk])) {
            return;
        }
        visited[kk] = i;
        visit(kk, i);
    };
    const Box& r = grid.region;
    // Tests the points in the cells that box b covers, or every point when there are
    // fewer of them than cells.
    auto cover = [&](const Box& b) {
        if (b.xmax < r.xmin || b.xmin > r.xmax || b.ymax < r.ymin || b.ymin > r.ymax) {
            return;
        }
        const std::int32_t c0 = grid.column(b.xmin);
        const std::int32_t c1 = grid.column(b.xmax);
        const std::int32_t r0 = grid.row(b.ymin);
        const std::int32_t r1 = grid.row(b.ymax);
        const std::int64_t cells = static_cast<std::int64_t>(c1 - c0 + 1) * (r1 - r0 + 1);
        if (cells > static_cast<std::int64_t>(points.size())) {
            for (std::size_t k = 0; k < points.size(); ++k) {
                test(static_cast<std::int32_t>(k), b);
            }
            return;
        }
        for (std::int32_t row = r0; row <= r1; ++row) {
            for (std::int32_t c = c0; c <= c1; ++c) {
                const std::size_t cell = grid.cell(c, row);
                for (std::int32_t m = grid.first[cell]; m < grid.first[cell + 1]; ++m) {
                    test(grid.members[static_cast<std::size_t>(m)], b);
                }
            }
        }
    };
    if (piece.isArc) {
        Box whole = boxOf(piece.points.front(), piece.points.back(), distance);
        // The half-circle reaches at most one radius beyond its centre.
        if (piece.upper) {
            whole.ymax = std::max(whole.ymax, piece.center.y + piece.radius + distance);
        } else {
            whole.ymin = std::min(whole.ymin, piece.center.y - piece.radius - distance);
        }
        cover(whole);
        return;
    }
    for (std::int32_t k = 0; k + 1 < pointCount(piece); ++k) {
        cover(boxOf(piece.points[k], piece.points[k + 1], distance));
    }
}

// Pieces one task of forEachNearPiece takes: a fixed split, whatever the thread count.
constexpr std::size_t nearPieceBlock = 512;

// For every point k and every piece i among the first count other than owner[k] whose
// box (a polyline: one of its segments' boxes), widened by distance, holds the point,
// calls find(k, i), which returns an optional candidate; then, on the calling thread,
// take(k, i, candidate) for every candidate found, pieces in index order (for one point,
// its candidates come in the order of their pieces). The pieces are searched in parallel
// (oneTBB), so find must only read; the calls of take do not depend on the thread count.
template <typename Find, typename Take>
void forEachNearPiece(const PieceList& pieces, std::size_t count, const std::vector<Point>& points,
                      const std::vector<std::int32_t>& owner, double distance, Find&& find,
                      Take&& take) {
    if (points.empty() || count == 0) {
        return;
    }
    using Candidate = typename std::invoke_result_t<Find&, std::size_t, std::int32_t>::value_type;
    struct Found {
        std::size_t point;
        std::int32_t piece;
        Candidate candidate;
    };
    const LoneGrid grid = makeLoneGrid(points, distance);
    const std::size_t blocks = (count + nearPieceBlock - 1) / nearPieceBlock;
    std::vector<std::vector<Found>> found(blocks);
    tbb::enumerable_thread_specific<std::vector<std::int32_t>> visitedOf(
        [&points] { return std::vector<std::int32_t>(points.size(), -1); });
    tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
        std::vector<std::int32_t>& visited = visitedOf.local();
        const std::size_t last = std::min(count, (b + 1) * nearPieceBlock);
        for (std::size_t n = b * nearPieceBlock; n < last; ++n) {
            visitNearPoints(grid, *pieces[n], static_cast<std::int32_t>(n), points, owner, distance,
                            visited, [&](std::size_t k, std::int32_t i) {
                                if (auto candidate = find(k, i))
                                    found[b].push_back({k, i, std::move(*candidate)});
                            });
        }
    });
    for (const std::vector<Found>& block : found) {
        for (const Found& f : block) {
            take(f.point, f.piece, f.candidate);
        }
    }
}

// The ends of the first count pieces, sorted by point (then piece index).
std::vector<EndRef> sortedEnds(const PieceList& pieces, std::size_t count) {
    std::vector<EndRef> ends;
    ends.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const Point front = pieces[i]->points.front();
        const Point back = pieces[i]->points.back();
        if (front == back) {
            continue;
        }
        const auto index = static_cast<std::int32_t>(i);
        ends.push_back({front, index, back});
        ends.push_back({back, index, front});
    }
    // No two ends are equivalent in this order (the two ends of a piece differ), so a
    // parallel sort gives the one order there is.
    tbb::parallel_sort(ends.begin(), ends.end(), [](const EndRef& a, const EndRef& b) {
        return lexLess(a.p, b.p) || (a.p == b.p && a.piece < b.piece);
    });
    return ends;
}

// No other end of the sorted list has exactly the point of end k.
bool isLone(const std::vector<EndRef>& ends, std::size_t k) {
    return !(k > 0 && ends[k - 1].p == ends[k].p) &&
           !(k + 1 < ends.size() && ends[k + 1].p == ends[k].p);
}

}  // namespace

EndJoins joinNearEnds(PieceList& pieces) {
    EndJoins result;
    const std::size_t count = pieces.size();
    const std::vector<EndRef> ends = sortedEnds(pieces, count);
    // Lone ends and the nearest other end of each within the join distance.
    struct Lone {
        std::size_t end;
        // Index in ends of the nearest end found, or ends.size() for none.
        std::size_t partner;
        double distance2;
    };
    std::vector<Lone> lone;
    for (std::size_t k = 0; k < ends.size(); ++k) {
        if (!isLone(ends, k)) {
            continue;
        }
        const Point p = ends[k].p;
        std::size_t lo = k;
        while (lo > 0 && p.x - ends[lo - 1].p.x <= endJoinDistance) {
            --lo;
        }
        Lone entry{k, ends.size(), std::numeric_limits<double>::infinity()};
        for (std::size_t j = lo; j < ends.size() && ends[j].p.x - p.x <= endJoinDistance; ++j) {
            if (j == k || ends[j].piece == ends[k].piece || ends[j].p == ends[k].other ||
                !withinJoin(p, ends[j].p)) {
                continue;
            }
            const double d2 = distance2(p, ends[j].p);
            if (d2 < entry.distance2) {
                entry.partner = j;
                entry.distance2 = d2;
            }
        }
        lone.push_back(entry);
    }
    result.loneEnds = static_cast<std::int32_t>(lone.size());
    if (lone.empty()) {
        return result;
    }

    // The nearest interior point of another piece for every lone end; the pieces come
    // in index order, so of equally near points the piece listed first wins.
    std::vector<Point> lonePoints;
    std::vector<std::int32_t> owners;
    for (const Lone& entry : lone) {
        lonePoints.push_back(ends[entry.end].p);
        owners.push_back(ends[entry.end].piece);
    }
    std::vector<InteriorHit> bestHit(lone.size());
    std::vector<std::int32_t> bestPiece(lone.size(), -1);
    forEachNearPiece(
        pieces, count, lonePoints, owners, endJoinDistance,
        [&](std::size_t k, std::int32_t i) {
            const InteriorHit hit = nearestInterior(*pieces[i], lonePoints[k]);
            return hit.found ? std::optional<InteriorHit>(hit) : std::nullopt;
        },
        [&](std::size_t k, std::int32_t i, const InteriorHit& hit) {
            if (hit.distance2 < bestHit[k].distance2) {
                bestHit[k] = hit;
                bestPiece[k] = i;
            }
        });
    // A connector from a to b (lexicographic order) carries the curve of the lone end's
    // piece: it stands for that curve's last stretch, too short to matter.
    struct Connector {
        Point a;
        Point b;
        std::int32_t curve;
    };
    std::vector<Connector> connectors;
    std::vector<std::pair<std::int32_t, InteriorHit>> cuts;
    const auto connect = [&connectors](Point p, Point q, std::int32_t curve) {
        connectors.push_back(lexLess(p, q) ? Connector{p, q, curve} : Connector{q, p, curve});
    };
    for (std::size_t k = 0; k < lone.size(); ++k) {
        const Lone& entry = lone[k];
        const Point p = lonePoints[k];
        const InteriorHit& best = bestHit[k];
        const std::int32_t curve = pieces[static_cast<std::size_t>(owners[k])]->curve;
        if (entry.partner < ends.size() && !(best.distance2 < entry.distance2)) {
            connect(p, ends[entry.partner].p, curve);
        } else if (bestPiece[k] >= 0) {
            cuts.emplace_back(bestPiece[k], best);
            if (best.q != p) {
                connect(p, best.q, curve);
            }
        }
    }

    // Two lone ends that are each other's nearest give one connector (with the lower of
    // their curves, so that the choice does not depend on the order of the sort).
    std::sort(connectors.begin(), connectors.end(), [](const Connector& u, const Connector& v) {
        if (u.a != v.a) return lexLess(u.a, v.a);
        if (u.b != v.b) return lexLess(u.b, v.b);
        return u.curve < v.curve;
    });
    connectors.erase(std::unique(connectors.begin(), connectors.end(),
                                 [](const Connector& u, const Connector& v) {
                                     return u.a == v.a && u.b == v.b;
                                 }),
                     connectors.end());
    std::stable_sort(cuts.begin(), cuts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < cuts.size();) {
        std::size_t end = k;
        std::vector<InteriorHit> at;
        while (end < cuts.size() && cuts[end].first == cuts[k].first) {
            at.push_back(cuts[end++].second);
        }
        cutPiece(pieces, static_cast<std::size_t>(cuts[k].first), at);
        ++result.cuts;
        k = end;
    }
    // The free side of a connector never counts: it is tiny.
    for (const Connector& c : connectors) {
        pieces.push_back(makeSegmentPiece(c.a, c.b, true));
        pieces.back()->curve = c.curve;
    }
    result.connectors = static_cast<std::int32_t>(connectors.size());
    return result;
}

std::int32_t threadLoneEnds(PieceList& pieces, const std::vector<std::int32_t>& curveOf,
                            const std::vector<ContactCurve>& curves, double tolerance) {
    const std::size_t count = pieces.size();
    const std::vector<EndRef> ends = sortedEnds(pieces, count);
    std::vector<Point> lonePoints;
    std::vector<std::int32_t> owners;
    for (std::size_t k = 0; k < ends.size(); ++k) {
        if (isLone(ends, k)) {
            lonePoints.push_back(ends[k].p);
            owners.push_back(ends[k].piece);
        }
    }
    const double reach = threadFraction * tolerance;
    std::vector<double> bestOffset(lonePoints.size(), std::numeric_limits<double>::infinity());
    std::vector<std::int32_t> bestPiece(lonePoints.size(), -1);
    forEachNearPiece(
        pieces, count, lonePoints, owners, tolerance,
        [&](std::size_t k, std::int32_t i) -> std::optional<double> {
            const auto n = static_cast<std::size_t>(i);
            const CurvePiece& piece = *pieces[n];
            const Point p = lonePoints[k];
            if (n >= curveOf.size() || curveOf[n] < 0 || piece.isArc ||
                !(piece.points.front().x < p.x && p.x < piece.points.back().x)) {
                return std::nullopt;
            }
            const CurveFunction& shape = curves[static_cast<std::size_t>(curveOf[n])].shape;
            if (shape.kind == CurveKind::Line || shape.kind == CurveKind::Circle ||
                !(std::fabs(pieceY(piece, p.x, false) - p.y) <= tolerance)) {
                return std::nullopt;
            }
            bool valid = true;
            const double offset = std::fabs(evaluateCurve(shape, p.x, valid) - p.y);
            if (!(valid && offset <= reach)) return std::nullopt;
            return offset;
        },
        [&](std::size_t k, std::int32_t i, double offset) {
            if (offset < bestOffset[k]) {
                bestOffset[k] = offset;
                bestPiece[k] = i;
            }
        });
    // The threaded points of every piece, inserted in x order where they fall strictly
    // between two vertices.
    std::vector<std::pair<std::int32_t, Point>> threads;
    for (std::size_t k = 0; k < lonePoints.size(); ++k) {
        if (bestPiece[k] >= 0) {
            threads.emplace_back(bestPiece[k], lonePoints[k]);
        }
    }
    std::sort(threads.begin(), threads.end(), [](const auto& a, const auto& b) {
        return a.first < b.first || (a.first == b.first && lexLess(a.second, b.second));
    });
    std::int32_t threaded = 0;
    for (std::size_t k = 0; k < threads.size();) {
        std::vector<Point>& points = pieces[static_cast<std::size_t>(threads[k].first)]->points;
        std::vector<Point> merged;
        merged.reserve(points.size() + 4);
        std::size_t next = k;
        for (std::size_t j = 0; j < points.size(); ++j) {
            while (next < threads.size() && threads[next].first == threads[k].first &&
                   threads[next].second.x < points[j].x) {
                const Point q = threads[next++].second;
                if (!merged.empty() && merged.back().x < q.x) {
                    merged.push_back(q);
                    ++threaded;
                }
            }
            // An end at the abscissa of a vertex stays unthreaded (the vertex is kept).
            while (next < threads.size() && threads[next].first == threads[k].first &&
                   threads[next].second.x == points[j].x) {
                ++next;
            }
            merged.push_back(points[j]);
        }
        while (next < threads.size() && threads[next].first == threads[k].first) {
            ++next;
        }
        points = std::move(merged);
        k = next;
    }
    return threaded;
}

}  // namespace kinemap
