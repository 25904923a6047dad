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

    // Interiors near lone ends: the lone ends in x order against the pieces whose
    // x-range, widened by the join distance, holds them.
    std::vector<std::int32_t> byStart(count);
    for (std::size_t i = 0; i < count; ++i) {
        byStart[i] = static_cast<std::int32_t>(i);
    }
    std::sort(byStart.begin(), byStart.end(), [&pieces](std::int32_t a, std::int32_t b) {
        const double xa = pieces[a]->points.front().x;
        const double xb = pieces[b]->points.front().x;
        return xa < xb || (xa == xb && a < b);
    });
    std::vector<std::int32_t> active;
    std::size_t added = 0;
    std::vector<std::pair<Point, Point>> connectors;
    std::vector<std::pair<std::int32_t, InteriorHit>> cuts;
    for (const Lone& entry : lone) {
        const EndRef& end = ends[entry.end];
        const Point p = end.p;
        while (added < count && pieces[byStart[added]]->points.front().x - endJoinDistance <= p.x) {
            active.push_back(byStart[added++]);
        }
        std::erase_if(active, [&pieces, p](std::int32_t i) {
            return pieces[i]->points.back().x + endJoinDistance < p.x;
        });
        InteriorHit best;
        std::int32_t bestPiece = -1;
        for (const std::int32_t i : active) {
            const CurvePiece& piece = *pieces[i];
            if (i == end.piece || piece.points.front() == piece.points.back()) {
                continue;
            }
            const InteriorHit hit = nearestInterior(piece, p);
            if (hit.found && (hit.distance2 < best.distance2 ||
                              (hit.distance2 == best.distance2 && i < bestPiece))) {
                best = hit;
                bestPiece = i;
            }
        }
        if (entry.partner < ends.size() && !(best.distance2 < entry.distance2)) {
            const Point q = ends[entry.partner].p;
            connectors.push_back(lexLess(p, q) ? std::pair{p, q} : std::pair{q, p});
        } else if (bestPiece >= 0) {
            cuts.emplace_back(bestPiece, best);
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
