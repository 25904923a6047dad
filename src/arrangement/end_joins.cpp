#include "arrangement/end_joins.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace kinemap {

namespace {

bool lexLess(Point a, Point b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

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
        const double length = std::sqrt(v.x * v.x + v.y * v.y);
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
    std::sort(cuts.begin(), cuts.end(), [](const InteriorHit& a, const InteriorHit& b) {
        return lexLess(a.q, b.q);
    });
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
        pieces.push_back(std::move(part));
    }
}

// A piece's box widened by the join distance: every point within the distance of the
// piece lies in it.
struct Box {
    double xmin = 0.0;
    double xmax = 0.0;
    double ymin = 0.0;
    double ymax = 0.0;
};

Box widen(Box b) {
    return {b.xmin - endJoinDistance, b.xmax + endJoinDistance, b.ymin - endJoinDistance,
            b.ymax + endJoinDistance};
}

Box boxOf(Point a, Point b) {
    return widen({std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)});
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

LoneGrid makeLoneGrid(const std::vector<Point>& points) {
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
    grid.region = widen({grid.x0, x1, grid.y0, y1});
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

}  // namespace

EndJoins joinNearEnds(PieceList& pieces) {
    EndJoins result;
    const std::size_t count = pieces.size();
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
    std::sort(ends.begin(), ends.end(), [](const EndRef& a, const EndRef& b) {
        return lexLess(a.p, b.p) || (a.p == b.p && a.piece < b.piece);
    });
    // Lone ends and the nearest other end of each within the join distance.
    struct Lone {
        std::size_t end;
        // Index in ends of the nearest end found, or ends.size() for none.
        std::size_t partner;
        double distance2;
    };
    std::vector<Lone> lone;
    for (std::size_t k = 0; k < ends.size(); ++k) {
        const bool shared = (k > 0 && ends[k - 1].p == ends[k].p) ||
                            (k + 1 < ends.size() && ends[k + 1].p == ends[k].p);
        if (shared) {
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

    // The nearest interior point of another piece for every lone end: the pieces in
    // index order, so that of equally near points the piece listed first wins.
    std::vector<Point> lonePoints;
    lonePoints.reserve(lone.size());
    for (const Lone& entry : lone) {
        lonePoints.push_back(ends[entry.end].p);
    }
    const LoneGrid grid = makeLoneGrid(lonePoints);
    std::vector<InteriorHit> bestHit(lone.size());
    std::vector<std::int32_t> bestPiece(lone.size(), -1);
    // The piece last tested against each lone end: a polyline whose segments cover one
    // cell several times is tested once.
    std::vector<std::int32_t> tested(lone.size(), -1);
    auto test = [&](std::int32_t i, std::int32_t k, const Box& b) {
        const Point p = lonePoints[static_cast<std::size_t>(k)];
        if (tested[k] == i || i == ends[lone[k].end].piece || p.x < b.xmin || p.x > b.xmax ||
            p.y < b.ymin || p.y > b.ymax) {
            return;
        }
        tested[k] = i;
        const InteriorHit hit = nearestInterior(*pieces[i], p);
        if (hit.found && hit.distance2 < bestHit[k].distance2) {
            bestHit[k] = hit;
            bestPiece[k] = i;
        }
    };
    for (std::size_t n = 0; n < count; ++n) {
        const CurvePiece& piece = *pieces[n];
        if (piece.points.front() == piece.points.back()) {
            continue;
        }
        const auto i = static_cast<std::int32_t>(n);
        Box whole = boxOf(piece.points.front(), piece.points.back());
        if (piece.isArc) {
            // The half-circle reaches at most one radius beyond its centre.
            if (piece.upper) {
                whole.ymax = std::max(whole.ymax, piece.center.y + piece.radius + endJoinDistance);
            } else {
                whole.ymin = std::min(whole.ymin, piece.center.y - piece.radius - endJoinDistance);
            }
        }
        const Box& r = grid.region;
        // Tests the lone ends in the cells that box b covers, or every lone end when
        // there are fewer of them than cells.
        auto visit = [&](const Box& b, const Box& filter) {
            if (b.xmax < r.xmin || b.xmin > r.xmax || b.ymax < r.ymin || b.ymin > r.ymax) {
                return;
            }
            const std::int32_t c0 = grid.column(b.xmin);
            const std::int32_t c1 = grid.column(b.xmax);
            const std::int32_t r0 = grid.row(b.ymin);
            const std::int32_t r1 = grid.row(b.ymax);
            const std::int64_t cells = static_cast<std::int64_t>(c1 - c0 + 1) * (r1 - r0 + 1);
            if (cells > static_cast<std::int64_t>(lone.size())) {
                for (std::size_t k = 0; k < lone.size(); ++k) {
                    test(i, static_cast<std::int32_t>(k), filter);
                }
                return;
            }
            for (std::int32_t row = r0; row <= r1; ++row) {
                for (std::int32_t c = c0; c <= c1; ++c) {
                    const std::size_t cell = grid.cell(c, row);
                    for (std::int32_t m = grid.first[cell]; m < grid.first[cell + 1]; ++m) {
                        test(i, grid.members[static_cast<std::size_t>(m)], filter);
                    }
                }
            }
        };
        if (piece.isArc || pointCount(piece) == 2) {
            visit(whole, whole);
            continue;
        }
        for (std::int32_t k = 0; k + 1 < pointCount(piece); ++k) {
            const Box b = boxOf(piece.points[k], piece.points[k + 1]);
            visit(b, b);
        }
    }
    std::vector<std::pair<Point, Point>> connectors;
    std::vector<std::pair<std::int32_t, InteriorHit>> cuts;
    for (std::size_t k = 0; k < lone.size(); ++k) {
        const Lone& entry = lone[k];
        const Point p = lonePoints[k];
        const InteriorHit& best = bestHit[k];
        if (entry.partner < ends.size() && !(best.distance2 < entry.distance2)) {
            const Point q = ends[entry.partner].p;
            connectors.push_back(lexLess(p, q) ? std::pair{p, q} : std::pair{q, p});
        } else if (bestPiece[k] >= 0) {
            cuts.emplace_back(bestPiece[k], best);
            if (best.q != p) {
                connectors.push_back(lexLess(p, best.q) ? std::pair{p, best.q}
                                                        : std::pair{best.q, p});
            }
        }
    }

    // Two lone ends that are each other's nearest give one connector.
    std::sort(connectors.begin(), connectors.end(), [](const auto& a, const auto& b) {
        return lexLess(a.first, b.first) || (a.first == b.first && lexLess(a.second, b.second));
    });
    connectors.erase(std::unique(connectors.begin(), connectors.end()), connectors.end());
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
    for (const auto& [a, b] : connectors) {
        pieces.push_back(makeSegmentPiece(a, b, true));
    }
    result.connectors = static_cast<std::int32_t>(connectors.size());
    return result;
}

}  // namespace kinemap
