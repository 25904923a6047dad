#include "cspace/triangulation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <set>
#include <utility>

#include "geometry/predicates.h"

namespace kinemap {
namespace {

// Vocabulary of the sweep. Vertices are the kept ring points; the boundary edge leaving
// vertex v runs to its ring successor and carries v's index, so "edge v" and "e(v)" are
// the same thing. The sweep visits vertices from top to bottom ("above" below), keeps
// the status: the boundary edges crossing the sweep line that have the interior on their
// right, left to right, each with an anchor vertex (the lowest vertex seen so far
// between it and the next status edge), and adds diagonals that cut the region into
// pieces monotone in that order. Half-edges are the ring edges plus both directions of
// every diagonal, each with the interior on its left.

enum class VertexType : std::uint8_t {
    Start,         // both neighbours below, interior below
    Split,         // both neighbours below, interior above (or a zero turn)
    End,           // both neighbours above, interior above
    Merge,         // both neighbours above, interior below (or a zero turn)
    RegularRight,  // the boundary walks down through it, interior to its right
    RegularLeft,   // the boundary walks up through it, interior to its left
};

struct SweepVertex {
    Point p;
    // Ring successor (the end of edge v) and predecessor (the start of the edge ending
    // at v), as vertex indices.
    std::int32_t next = 0;
    std::int32_t prev = 0;
    // Position in the sweep order; set only when the sweep runs.
    std::int32_t rank = 0;
    VertexType type = VertexType::Start;
};

// Sweep order: p comes before q when it is higher, or as high and further left. This is
// the exact order of the heights y − δ·x for an infinitesimal δ > 0, a shear that keeps
// every ring simple and leaves no edge horizontal; only identical points stay tied.
bool above(Point p, Point q) {
    return p.y > q.y || (p.y == q.y && p.x < q.x);
}

// Whether status edge e lies strictly left of the probe point p: ex(p) < p.x, where ex(p)
// is the abscissa of e's line at p's height (a.x for a vertical edge). A status edge runs
// from a down to b in sweep order, so a horizontal one runs left to right; under the
// shear of `above` it descends along the very line on which every point of its height
// lies, so a probe at its height is on its line and sorts before it (as p.x ≤ ex(p)
// does), a probe below it sorts before it and a probe above after it: a horizontal edge
// is never left of a vertex at its own height. Only touching rings ever ask: the edge
// enters the status at its left end and leaves it at its right end, and the only
// vertices the sweep can visit in between lie on the edge itself.
bool edgeBeforeProbe(const std::vector<SweepVertex>& vertices, std::int32_t e, Point p) {
    const Point a = vertices[e].p;
    const Point b = vertices[vertices[e].next].p;
    if (a.y == b.y) return p.y > a.y;
    const double ex = a.x == b.x ? a.x : a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
    return ex < p.x;
}

struct StatusProbe {
    Point p;
};

// Left-to-right order of status edges. Two edges are compared at the start vertex of the
// one that entered the sweep later, which was on the sweep line when that edge was
// inserted and the other edge already present; as status edges never cross, that answer
// holds for as long as both stay. Every comparison names exactly one of two distinct
// edges first, so an inconsistent input can misorder the set but never break it.
struct StatusOrder {
    using is_transparent = void;
    const std::vector<SweepVertex>* vertices = nullptr;

    bool operator()(std::int32_t e, std::int32_t f) const {
        if (e == f) return false;
        const std::vector<SweepVertex>& vs = *vertices;
        if (vs[e].rank < vs[f].rank) return edgeBeforeProbe(vs, e, vs[f].p);
        return !edgeBeforeProbe(vs, f, vs[e].p);
    }
    bool operator()(std::int32_t e, StatusProbe probe) const {
        return edgeBeforeProbe(*vertices, e, probe.p);
    }
    bool operator()(StatusProbe probe, std::int32_t e) const {
        return !edgeBeforeProbe(*vertices, e, probe.p);
    }
};

bool finitePoint(Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Collects the kept points of every ring and links each ring into a cycle. Returns false
// when ring 0 keeps fewer than 3 points: the region then has no bounded outer boundary.
bool buildVertices(const Region& region, std::vector<SweepVertex>& vertices) {
    for (std::size_t r = 0; r < region.size(); ++r) {
        const Ring& ring = region[r];
        const std::size_t first = vertices.size();
        if (ring.size() >= 3) {
            for (const Point& q : ring) {
                // The sweep order is undefined for NaN and meaningless at infinity.
                if (!finitePoint(q)) continue;
                if (vertices.size() > first) {
                    const Point last = vertices.back().p;
                    const double dx = q.x - last.x;
                    const double dy = q.y - last.y;
                    // Squared distance 1e-12: points closer than 1e-6 are one vertex.
                    if (dx * dx + dy * dy <= 1e-12) continue;
                }
                SweepVertex v;
                v.p = q;
                vertices.push_back(v);
            }
            // Closing copies of the first point never become vertices. Only trailing ones
            // are dropped: a ring that passes through its first point again on the way
            // (pinched there) keeps that visit, or its shape would change.
            while (vertices.size() > first + 1 && vertices.back().p == vertices[first].p) {
                vertices.pop_back();
            }
        }
        const std::size_t count = vertices.size() - first;
        if (count < 3) {
            // Two points enclose nothing; keeping them would only feed the sweep a
            // zero-area spike.
            vertices.resize(first);
            if (r == 0) return false;
            continue;
        }
        for (std::size_t k = 0; k < count; ++k) {
            SweepVertex& v = vertices[first + k];
            v.next = static_cast<std::int32_t>(first + (k + 1) % count);
            v.prev = static_cast<std::int32_t>(first + (k + count - 1) % count);
        }
    }
    return !vertices.empty();
}

void classifyVertices(std::vector<SweepVertex>& vertices) {
    for (SweepVertex& vertex : vertices) {
        const Point v = vertex.p;
        const Point u = vertices[vertex.prev].p;
        const Point w = vertices[vertex.next].p;
        const double c = (w.x - v.x) * (u.y - v.y) - (w.y - v.y) * (u.x - v.x);
        if (above(v, u) && above(v, w)) {
            vertex.type = c > 0 ? VertexType::Start : VertexType::Split;
        } else if (above(u, v) && above(w, v)) {
            vertex.type = c > 0 ? VertexType::End : VertexType::Merge;
        } else if (above(u, v)) {
            vertex.type = VertexType::RegularRight;
        } else {
            // w above v, or (touching input only) a neighbour identical to v.
            vertex.type = VertexType::RegularLeft;
        }
    }
}

using Diagonal = std::pair<std::int32_t, std::int32_t>;

// The sweep that makes the pieces monotone. Degenerate input can ask for an edge that is
// not in the status or for a left edge where there is none; those steps are skipped.
void addMonotoneDiagonals(const std::vector<SweepVertex>& vertices,
                          const std::vector<std::int32_t>& order,
                          std::vector<Diagonal>& diagonals) {
    using Status = std::set<std::int32_t, StatusOrder>;
    const std::size_t n = vertices.size();
    Status status(StatusOrder{&vertices});
    std::vector<std::int32_t> anchor(n, -1);
    std::vector<Status::iterator> position(n, status.end());
    std::vector<std::uint8_t> inStatus(n, 0);

    auto insertEdge = [&](std::int32_t v) {
        const auto [it, inserted] = status.insert(v);
        position[v] = it;
        inStatus[v] = inserted ? 1 : 0;
        anchor[v] = v;
    };
    auto closeMergeAnchor = [&](std::int32_t v, std::int32_t e) {
        if (anchor[e] >= 0 && vertices[anchor[e]].type == VertexType::Merge) {
            diagonals.emplace_back(v, anchor[e]);
        }
    };
    // The edge ending at v leaves the status, joining v to a merge vertex anchored on it.
    auto retireIncoming = [&](std::int32_t v) {
        const std::int32_t e = vertices[v].prev;
        if (!inStatus[e]) return;
        closeMergeAnchor(v, e);
        status.erase(position[e]);
        inStatus[e] = 0;
    };
    auto edgeLeftOf = [&](std::int32_t v) -> std::int32_t {
        const auto it = status.lower_bound(StatusProbe{vertices[v].p});
        return it == status.begin() ? -1 : *std::prev(it);
    };

    for (const std::int32_t v : order) {
        switch (vertices[v].type) {
            case VertexType::Start:
                insertEdge(v);
                break;
            case VertexType::End:
                retireIncoming(v);
                break;
            case VertexType::Split: {
                const std::int32_t e = edgeLeftOf(v);
                if (e >= 0) {
                    diagonals.emplace_back(v, anchor[e]);
                    anchor[e] = v;
                }
                insertEdge(v);
                break;
            }
            case VertexType::Merge: {
                retireIncoming(v);
                const std::int32_t e = edgeLeftOf(v);
                if (e >= 0) {
                    closeMergeAnchor(v, e);
                    anchor[e] = v;
                }
                break;
            }
            case VertexType::RegularRight:
                retireIncoming(v);
                insertEdge(v);
                break;
            case VertexType::RegularLeft: {
                const std::int32_t e = edgeLeftOf(v);
                if (e >= 0) {
                    closeMergeAnchor(v, e);
                    anchor[e] = v;
                }
                break;
            }
        }
    }
}

// Counter-clockwise order of the directions from o to a and from o to b, starting at the
// direction from o to reference (a direction equal to the reference's comes first, one
// just clockwise of it last). Directions are split into the half-plane [0, π) (y > 0, or
// y = 0 and x > 0) and [π, 2π), read off the coordinates exactly; within one half-plane,
// where two directions are less than a half turn apart, the exact orientation decides.
// Directions before the reference's in that absolute order are taken a full turn later.
// A zero direction (a diagonal between two vertices at one point, which only rings that
// touch there produce) comes before every other. Equal directions compare equal; the
// caller breaks those ties.
struct DirectionOrder {
    Point o;
    Point reference;

    static int halfPlane(Point from, Point to) {
        return to.y > from.y || (to.y == from.y && to.x > from.x) ? 0 : 1;
    }
    // Absolute counter-clockwise order from the direction (1, 0); neither point is o.
    bool absoluteBefore(Point a, Point b) const {
        const int ha = halfPlane(o, a);
        const int hb = halfPlane(o, b);
        if (ha != hb) return ha < hb;
        return orientation(o, a, b) > 0;
    }
    bool operator()(Point a, Point b) const {
        const bool zeroA = a == o;
        const bool zeroB = b == o;
        if (zeroA || zeroB) return zeroA && !zeroB;
        const bool wrappedA = absoluteBefore(a, reference);
        const bool wrappedB = absoluteBefore(b, reference);
        if (wrappedA != wrappedB) return wrappedB;
        return absoluteBefore(a, b);
    }
};

// The half-edges of the pieces. Half-edge h < n is ring edge h; diagonal k gives
// n + 2k (first to second vertex) and n + 2k + 1 (back), each the other's twin. The
// half-edges leaving vertex v are outgoing[offsets[v] .. offsets[v + 1]): its ring edge
// first, then its diagonal halves counter-clockwise from it, all inside the interior
// angle at v. Walking a piece with its interior on the left, the half-edge after one
// arriving at w is the one leaving w just clockwise of the way back: the last entry of w
// after w's incoming ring edge, the entry before the twin after a diagonal half. That
// successor map is a permutation, so every walk closes, whatever the input.
struct PieceEdges {
    std::int32_t ringEdges = 0;
    std::vector<std::int32_t> origin;
    std::vector<std::int32_t> destination;
    std::vector<std::int32_t> offsets;
    std::vector<std::int32_t> outgoing;
    // Index into outgoing of each half-edge.
    std::vector<std::int32_t> slot;
};

void buildPieceEdges(const std::vector<SweepVertex>& vertices,
                     const std::vector<Diagonal>& diagonals, PieceEdges& edges) {
    const std::int32_t n = static_cast<std::int32_t>(vertices.size());
    const std::int32_t total = n + 2 * static_cast<std::int32_t>(diagonals.size());
    edges.ringEdges = n;
    edges.origin.resize(total);
    edges.destination.resize(total);
    for (std::int32_t v = 0; v < n; ++v) {
        edges.origin[v] = v;
        edges.destination[v] = vertices[v].next;
    }
    for (std::size_t k = 0; k < diagonals.size(); ++k) {
        const std::int32_t h = n + 2 * static_cast<std::int32_t>(k);
        edges.origin[h] = diagonals[k].first;
        edges.destination[h] = diagonals[k].second;
        edges.origin[h + 1] = diagonals[k].second;
        edges.destination[h + 1] = diagonals[k].first;
    }

    edges.offsets.assign(n + 1, 0);
    for (std::int32_t h = 0; h < total; ++h) ++edges.offsets[edges.origin[h] + 1];
    for (std::int32_t v = 0; v < n; ++v) edges.offsets[v + 1] += edges.offsets[v];
    edges.outgoing.resize(total);
    std::vector<std::int32_t> fill(edges.offsets.begin(), edges.offsets.end() - 1);
    // Ring edges take the first entry of their vertex, diagonal halves follow.
    for (std::int32_t h = 0; h < total; ++h) edges.outgoing[fill[edges.origin[h]]++] = h;

    // Halves of equal direction (repeated diagonals, or collinear ones through a vertex)
    // are ordered by diagonal index when they run towards the higher vertex index and
    // the other way round when they run towards the lower: two copies of one diagonal
    // then leave its two ends in opposite orders, so the sliver between them is a
    // two-edge cycle of its own and the pieces on either side stay whole. Distinct
    // diagonals give distinct keys, so the order is strict.
    auto tieKey = [&](std::int32_t h) {
        const std::int32_t k = (h - n) / 2 + 1;
        return edges.origin[h] < edges.destination[h] ? k : -k;
    };
    for (std::int32_t v = 0; v < n; ++v) {
        const DirectionOrder order{vertices[v].p, vertices[vertices[v].next].p};
        std::sort(edges.outgoing.begin() + edges.offsets[v] + 1,
                  edges.outgoing.begin() + edges.offsets[v + 1],
                  [&](std::int32_t g, std::int32_t h) {
                      const Point a = vertices[edges.destination[g]].p;
                      const Point b = vertices[edges.destination[h]].p;
                      if (order(a, b)) return true;
                      if (order(b, a)) return false;
                      return tieKey(g) < tieKey(h);
                  });
    }
    edges.slot.resize(total);
    for (std::int32_t s = 0; s < total; ++s) edges.slot[edges.outgoing[s]] = s;
}

std::int32_t nextInPiece(const PieceEdges& edges, std::int32_t h) {
    const std::int32_t w = edges.destination[h];
    if (h < edges.ringEdges) return edges.outgoing[edges.offsets[w + 1] - 1];
    const std::int32_t twin = edges.ringEdges + ((h - edges.ringEdges) ^ 1);
    return edges.outgoing[edges.slot[twin] - 1];
}

// Working lists of the piece scan, kept across pieces to reuse their storage.
struct PieceScratch {
    std::vector<std::int32_t> cycle;
    std::vector<std::int32_t> left;
    std::vector<std::int32_t> right;
    std::vector<std::int32_t> stack;
};

// Triangulates one piece given as its vertex cycle, interior on the left, starting at
// its top vertex: chain L runs down from the top to the bottom, chain R from the top
// down the other side to the bottom; the two are merged top-down with a stack of
// vertices still to be closed.
void triangulatePiece(const std::vector<SweepVertex>& vertices, PieceScratch& scratch,
                      std::vector<Triangle>& triangles) {
    const std::vector<std::int32_t>& cycle = scratch.cycle;
    const std::size_t m = cycle.size();
    if (m < 3) return;
    auto at = [&](std::int32_t v) { return vertices[v].p; };

    std::vector<std::int32_t>& left = scratch.left;
    left.clear();
    std::size_t k = 1;
    for (std::int32_t current = cycle[0]; k < m && !above(at(cycle[k]), at(current)); ++k) {
        current = cycle[k];
        left.push_back(current);
    }
    // A walk that rises at once starts below its top: only touching input makes one.
    if (left.empty()) return;
    std::vector<std::int32_t>& right = scratch.right;
    right.clear();
    right.push_back(cycle[0]);
    for (std::size_t r = m - 1; r >= k - 1; --r) right.push_back(cycle[r]);

    std::vector<std::int32_t>& stack = scratch.stack;
    stack.clear();
    stack.push_back(right[0]);
    bool previousFromLeft = false;  // the top counts as a vertex of R
    std::size_t i = 1;
    std::size_t j = 0;
    while (i < right.size() && j < left.size()) {
        const bool fromLeft = at(left[j]).y >= at(right[i]).y;
        const std::int32_t v = fromLeft ? left[j++] : right[i++];
        const Point pv = at(v);
        if (fromLeft != previousFromLeft) {
            // v sees every vertex on the stack: fan it to all of them.
            for (std::size_t s = stack.size() - 1; s >= 1; --s) {
                triangles.push_back({pv, at(stack[s]), at(stack[s - 1])});
            }
            const std::int32_t oldTop = stack.back();
            stack.clear();
            stack.push_back(oldTop);
            stack.push_back(v);
        } else {
            // Close the triangles v sees over the stack's top, up to the first reflex
            // (or straight) turn, which a zero x counts as.
            while (stack.size() >= 2) {
                const Point s0 = at(stack[stack.size() - 1]);
                const Point s1 = at(stack[stack.size() - 2]);
                const double x = (s1.y - s0.y) * (pv.x - s0.x) - (s1.x - s0.x) * (pv.y - s0.y);
                if (fromLeft ? x <= 0 : x >= 0) break;
                triangles.push_back({pv, s0, s1});
                stack.pop_back();
            }
            stack.push_back(v);
        }
        previousFromLeft = fromLeft;
    }
}

}  // namespace

void triangulateRegion(const Region& region, std::vector<Triangle>& triangles) {
    std::vector<SweepVertex> vertices;
    if (!buildVertices(region, vertices)) return;
    const std::int32_t n = static_cast<std::int32_t>(vertices.size());
    if (n < 3) return;

    std::vector<std::int32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::vector<Diagonal> diagonals;
    if (n >= 4) {
        // Identical points are ordered by index so that the result is reproducible.
        std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
            const Point p = vertices[a].p;
            const Point q = vertices[b].p;
            return above(p, q) || (p == q && a < b);
        });
        for (std::int32_t r = 0; r < n; ++r) vertices[order[r]].rank = r;
        classifyVertices(vertices);
        addMonotoneDiagonals(vertices, order, diagonals);
    } else if (above(vertices[1].p, vertices[0].p)) {
        // A lone triangle keeps its ring order and is walked from its first vertex,
        // unless the walk would rise at once (the first vertex is not the top, nor is
        // its successor the bottom): the chain scan needs a walk that first goes down,
        // so it then starts at the top.
        const std::int32_t top = above(vertices[1].p, vertices[2].p) ? 1 : 2;
        std::rotate(order.begin(), order.begin() + top, order.end());
    }

    PieceEdges edges;
    buildPieceEdges(vertices, diagonals, edges);
    const std::size_t halfEdges = edges.origin.size();
    std::vector<std::uint8_t> visited(halfEdges, 0);
    PieceScratch scratch;
    for (const std::int32_t v : order) {
        for (std::int32_t s = edges.offsets[v]; s < edges.offsets[v + 1]; ++s) {
            const std::int32_t first = edges.outgoing[s];
            if (visited[first]) continue;
            // The first vertex of a piece met in sweep order is its top.
            scratch.cycle.clear();
            std::int32_t h = first;
            do {
                visited[h] = 1;
                scratch.cycle.push_back(edges.origin[h]);
                h = nextInPiece(edges, h);
            } while (h != first && scratch.cycle.size() < halfEdges);
            triangulatePiece(vertices, scratch, triangles);
        }
    }
}

}  // namespace kinemap
