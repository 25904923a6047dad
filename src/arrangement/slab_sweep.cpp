#include "arrangement/slab_sweep.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arrangement/sweep.h"
#include "arrangement/vertex_assembly.h"

namespace kinemap {

namespace {

// Slabs per list: fixed, so that the map does not depend on the thread count.
constexpr std::size_t slabCount = 16;

// The cut abscissae, ascending: each in the middle of the widest gap between the
// abscissae of consecutive piece points near one of the slabCount-quantiles of those
// abscissae, at least a millionth of a unit (relative beyond 1) from both sides. Empty
// when the points are too few or too crowded for any.
std::vector<double> chooseCuts(const PieceList& pieces) {
    std::vector<double> xs;
    for (const std::unique_ptr<CurvePiece>& piece : pieces) {
        for (const Point p : piece->points) {
            xs.push_back(p.x);
        }
    }
    tbb::parallel_sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::vector<double> cuts;
    const std::size_t count = xs.size();
    if (count < 4 * slabCount) {
        return cuts;
    }
    const std::size_t reach = std::max<std::size_t>(1, count / (4 * slabCount));
    for (std::size_t k = 1; k < slabCount; ++k) {
        const std::size_t target = k * count / slabCount;
        const std::size_t from = target > reach ? target - reach : 0;
        const std::size_t to = std::min(count - 1, target + reach);
        std::size_t best = from;
        for (std::size_t j = from; j < to; ++j) {
            if (xs[j + 1] - xs[j] > xs[best + 1] - xs[best]) {
                best = j;
            }
        }
        const double lo = xs[best];
        const double hi = xs[best + 1];
        const double c = lo + (hi - lo) * 0.5;
        const double margin = 1e-6 * std::max(1.0, std::fabs(c));
        if (c - lo >= margin && hi - c >= margin && (cuts.empty() || c > cuts.back())) {
            cuts.push_back(c);
        }
    }
    return cuts;
}

// A new piece like piece (shape, free side, curve) with no points yet.
std::unique_ptr<CurvePiece> emptyPartOf(const CurvePiece& piece) {
    auto part = std::make_unique<CurvePiece>();
    part->isArc = piece.isArc;
    part->upper = piece.upper;
    part->freeOnLeft = piece.freeOnLeft;
    part->center = piece.center;
    part->radius = piece.radius;
    part->curve = piece.curve;
    return part;
}

// The piece's ordinate at the cut c. A level segment (a box side, a stretch on the seam)
// keeps its ordinate exactly, which the interpolation would round.
double ordinateOnCut(const CurvePiece& piece, double c) {
    if (!piece.isArc) {
        const std::int32_t i = segmentIndexAt(piece, c);
        const Point p = piece.points[static_cast<std::size_t>(i)];
        const Point q = piece.points[static_cast<std::size_t>(i) + 1];
        if (p.y == q.y) {
            return p.y;
        }
    }
    return pieceY(piece, c, false);
}

// Puts every piece, or its parts between the cuts it crosses, into the list of its
// slab, in list order; the parts go to parts, which owns them. A part ends where the
// next begins, at the piece's own ordinate on the cut, and keeps the polyline points
// between; no point lies on a cut.
void distribute(const PieceList& pieces, const std::vector<double>& cuts,
                std::vector<std::vector<CurvePiece*>>& slabs, PieceList& parts) {
    for (const std::unique_ptr<CurvePiece>& owned : pieces) {
        CurvePiece& piece = *owned;
        const double x0 = piece.points.front().x;
        const double x1 = piece.points.back().x;
        const auto first = std::upper_bound(cuts.begin(), cuts.end(), x0);
        const auto last = std::lower_bound(cuts.begin(), cuts.end(), x1);
        std::size_t slab = static_cast<std::size_t>(first - cuts.begin());
        if (first >= last) {
            slabs[slab].push_back(&piece);
            continue;
        }
        std::unique_ptr<CurvePiece> part = emptyPartOf(piece);
        part->points.push_back(piece.points.front());
        std::size_t i = 1;
        for (auto c = first; c != last; ++c) {
            if (!piece.isArc) {
                for (; i + 1 < piece.points.size() && piece.points[i].x < *c; ++i) {
                    part->points.push_back(piece.points[i]);
                }
            }
            const Point end{*c, ordinateOnCut(piece, *c)};
            part->points.push_back(end);
            slabs[slab++].push_back(part.get());
            parts.push_back(std::move(part));
            part = emptyPartOf(piece);
            part->points.push_back(end);
        }
        if (!piece.isArc) {
            for (; i + 1 < piece.points.size(); ++i) {
                part->points.push_back(piece.points[i]);
            }
        }
        part->points.push_back(piece.points.back());
        slabs[slab].push_back(part.get());
        parts.push_back(std::move(part));
    }
}

// One slab's own map: its half-edges and their levels, and the highest level.
struct SlabMap {
    Arrangement arrangement;
    std::int32_t topLevel = 0;
    bool failed = false;
};

}  // namespace

namespace {
// Set by tests; 0 when not.
std::atomic<std::size_t> minimumOverride{0};
}  // namespace

void setSlabMinimumPieces(std::size_t pieces) {
    minimumOverride = pieces;
}

std::size_t slabMinimumPieces() {
    if (const std::size_t set = minimumOverride; set != 0) {
        return set;
    }
    const char* mode = std::getenv("KINEMAP_SLABS");
    if (mode != nullptr && std::strcmp(mode, "0") == 0) {
        return SIZE_MAX;
    }
    if (mode != nullptr && std::strcmp(mode, "always") == 0) {
        return 16;
    }
    return 20000;
}

bool buildInSlabs(Arrangement& arrangement, PieceList& pieces, const WorkLimits& limits) {
    if (pieces.size() < slabMinimumPieces() || !arrangement.edges.empty()) {
        return false;
    }
    const std::vector<double> cuts = chooseCuts(pieces);
    if (cuts.empty()) {
        return false;
    }
    std::vector<std::vector<CurvePiece*>> slabPieces(cuts.size() + 1);
    PieceList parts;
    distribute(pieces, cuts, slabPieces, parts);

    std::vector<SlabMap> maps(slabPieces.size());
    std::atomic<std::size_t> crossings{0};
    tbb::parallel_for(std::size_t{0}, maps.size(), [&](std::size_t k) {
        SlabMap& map = maps[k];
        Arrangement& own = map.arrangement;
        own.halfEdgeLimit = arrangement.halfEdgeLimit;
        try {
            sweepPieces(own, slabPieces[k], limits, &crossings);
            labelEdgeLevels(own);
            releaseNeighbourLinks(own);
            // A vertical edge on a cut may have to be cut at vertices of the next slab,
            // which this one does not see: the whole list is then assembled at once.
            map.failed = !assembleVerticesWatching(own, cuts);
        } catch (...) {
            // A limit passed in some slab: the whole list is made again as usual.
            map.failed = true;
        }
        for (const HalfEdge& h : own.edges) {
            map.topLevel = std::max(map.topLevel, h.level);
        }
    });
    std::size_t total = 0;
    std::size_t sortedTotal = 0;
    bool failed = false;
    for (const SlabMap& map : maps) {
        total += map.arrangement.edges.size();
        sortedTotal += map.arrangement.sorted.size();
        failed = failed || map.failed;
    }
    if (failed || total > std::min(arrangement.halfEdgeLimit, std::size_t{INT32_MAX - 1})) {
        for (const std::unique_ptr<CurvePiece>& piece : pieces) {
            piece->segment = 0;
            piece->statusSlot = -1;
            piece->openEdge = nullptr;
        }
        return false;
    }

    // Joined in slab order: ids, twins and the sorted list moved with them, and the
    // levels of each slab above those of the slabs before it (0 stays 0).
    std::vector<std::size_t> firstEdge(maps.size(), 0);
    std::vector<std::size_t> firstSorted(maps.size(), 0);
    std::vector<std::int32_t> levelBase(maps.size(), 0);
    for (std::size_t k = 1; k < maps.size(); ++k) {
        firstEdge[k] = firstEdge[k - 1] + maps[k - 1].arrangement.edges.size();
        firstSorted[k] = firstSorted[k - 1] + maps[k - 1].arrangement.sorted.size();
        levelBase[k] = levelBase[k - 1] + maps[k - 1].topLevel;
    }
    arrangement.edges.resize(total);
    arrangement.sorted.resize(sortedTotal);
    tbb::parallel_for(std::size_t{0}, maps.size(), [&](std::size_t k) {
        Arrangement& own = maps[k].arrangement;
        const std::size_t base = firstEdge[k];
        const auto moved = [&](const HalfEdge* h) {
            return &arrangement.edges[base + static_cast<std::size_t>(h->id)];
        };
        for (std::size_t i = 0; i < own.edges.size(); ++i) {
            HalfEdge& h = arrangement.edges[base + i];
            h = own.edges[i];
            h.id = static_cast<std::int32_t>(base + i);
            h.twin = moved(own.edges[i].twin);
            if (h.level != 0) {
                h.level += levelBase[k];
            }
        }
        for (std::size_t i = 0; i < own.sorted.size(); ++i) {
            arrangement.sorted[firstSorted[k] + i] = moved(own.sorted[i]);
        }
        for (CurvePiece* piece : slabPieces[k]) {
            piece->openEdge = nullptr;
        }
        std::deque<HalfEdge>().swap(own.edges);
        std::vector<HalfEdge*>().swap(own.sorted);
    });
    // On a cut, the half-edges ending there come last in one slab's list and those
    // starting there first in the next one's: one origin's half-edges go together, in
    // rotation order.
    std::vector<HalfEdge*>& sorted = arrangement.sorted;
    for (std::size_t k = 1; k < maps.size(); ++k) {
        const double c = cuts[k - 1];
        std::size_t from = firstSorted[k];
        std::size_t to = firstSorted[k];
        while (from > 0 && sorted[from - 1]->origin.x == c) {
            --from;
        }
        while (to < sorted.size() && sorted[to]->origin.x == c) {
            ++to;
        }
        std::stable_sort(
            sorted.begin() + static_cast<std::ptrdiff_t>(from),
            sorted.begin() + static_cast<std::ptrdiff_t>(to),
            [](const HalfEdge* a, const HalfEdge* b) { return precedesInRotation(*a, *b); });
    }
    tbb::parallel_for(std::size_t{0}, sorted.size(),
                      [&](std::size_t i) { sorted[i]->index = static_cast<std::int32_t>(i); });
    for (std::unique_ptr<CurvePiece>& part : parts) {
        pieces.push_back(std::move(part));
    }
    return true;
}

}  // namespace kinemap
