#include "arrangement/planar_map.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unordered_set>
#include <utility>

#include "arrangement/end_joins.h"
#include "arrangement/slab_sweep.h"
#include "arrangement/sweep.h"
#include "arrangement/vertex_assembly.h"

namespace kinemap {

namespace {

// Half-edges and links are indexed by 32-bit signed integers: at most 2³¹ − 1 of each.
constexpr std::size_t maxIndex = INT32_MAX;

// Direction class of a half-edge for the rotation order: 0 runs left, 1 runs vertically
// up, 2 runs right, 3 otherwise (vertically down, or zero length).
int directionClass(const HalfEdge& h) {
    const Point a = h.origin;
    const Point b = h.twin->origin;
    if (b.x < a.x) {
        return 0;
    }
    if (b.x == a.x && b.y > a.y) {
        return 1;
    }
    if (b.x > a.x) {
        return 2;
    }
    return 3;
}

// One step of the upward-ray parity count of faceContains. The ray is taken a hair to
// the right of p, at p.x + ε for an ε below every gap between abscissae, so that it meets
// no vertex: an edge counts when one end lies at or left of p.x and the other right of
// it, and it passes above p there. Vertical edges never count. Counting an edge that
// merely ends on the line x = p.x by looking at the next edge of the walk went wrong when
// that next edge was a short vertical joint and the walk turned back after it.
bool crossesUp(const HalfEdge& h, Point p) {
    const Point a = h.origin;
    const Point b = h.twin->origin;
    if ((a.x <= p.x) == (b.x <= p.x)) {
        return false;
    }
    // An end on the line is the crossing itself; its ordinate is exact.
    if (a.x == p.x) {
        return a.y > p.y;
    }
    if (b.x == p.x) {
        return b.y > p.y;
    }
    return pieceY(*h.piece, p.x, false) > p.y;
}

int cycleCrossings(const HalfEdge* start, Point p) {
    int count = 0;
    const HalfEdge* h = start;
    do {
        if (crossesUp(*h, p)) {
            ++count;
        }
        h = h->twin->next;
    } while (h != start);
    return count;
}

// Records the cycle of h as a boundary of f and assigns its half-edges to f.
void traceInto(HalfEdge* h, Face& f) {
    if (f.boundaries.empty()) {
        f.xmin = f.xmax = h->origin.x;
        f.ymin = f.ymax = h->origin.y;
    }
    f.boundaries.push_back(h);
    while (!h->visited) {
        h->visited = true;
        h->face = &f;
        if (!isTiny(*h)) {
            f.free = f.free && h->freeOnLeft;
        }
        f.xmin = std::min(f.xmin, h->origin.x);
        f.xmax = std::max(f.xmax, h->origin.x);
        f.ymin = std::min(f.ymin, h->origin.y);
        f.ymax = std::max(f.ymax, h->origin.y);
        h = h->twin->next;
    }
}

// End (exclusive) of the run of sorted half-edges starting at i whose origins equal
// sorted[i]'s.
std::size_t runEnd(const std::vector<HalfEdge*>& sorted, std::size_t i) {
    std::size_t j = i + 1;
    while (j < sorted.size() && sorted[j]->origin == sorted[i]->origin) {
        ++j;
    }
    return j;
}

}  // namespace

void appendBelow(Arrangement& arrangement, const HalfEdge& upper, const HalfEdge& edge) {
    const auto at = static_cast<std::size_t>(upper.id);
    if (arrangement.belowLists.size() <= at) {
        arrangement.belowLists.resize(at + 1);
    }
    EdgeLinkList& list = arrangement.belowLists[at];
    // An edge met again right after itself adds nothing to the level walk, which skips
    // edges it has numbered or is numbering.
    if (list.tail >= 0 && arrangement.links[list.tail].edge == edge.id) {
        return;
    }
    if (arrangement.links.size() >= maxIndex) {
        throw WorkLimitExceeded{"the arrangement of the contact curves needs more than " +
                                std::to_string(maxIndex) + " neighbour links"};
    }
    const auto index = static_cast<std::int32_t>(arrangement.links.size());
    arrangement.links.push_back({edge.id, -1});
    if (list.tail >= 0) {
        arrangement.links[list.tail].next = index;
    } else {
        list.head = index;
    }
    list.tail = index;
}

EdgeLinkList belowList(const Arrangement& arrangement, const HalfEdge& h) {
    const auto at = static_cast<std::size_t>(h.id);
    return at < arrangement.belowLists.size() ? arrangement.belowLists[at] : EdgeLinkList{};
}

bool isTiny(const HalfEdge& h) {
    const double dx = h.origin.x - h.twin->origin.x;
    const double dy = h.origin.y - h.twin->origin.y;
    return dx * dx + dy * dy < 1e-14;
}

bool precedesInRotation(const HalfEdge& a, const HalfEdge& b) {
    if (a.origin.x != b.origin.x) {
        return a.origin.x < b.origin.x;
    }
    if (a.origin.y != b.origin.y) {
        return a.origin.y < b.origin.y;
    }
    const int ca = directionClass(a);
    const int cb = directionClass(b);
    if (ca != cb) {
        return ca < cb;
    }
    return ca <= 1 ? a.level < b.level : a.level > b.level;
}

void labelEdgeLevels(Arrangement& arrangement) {
    // Post-order depth-first walk over the below lists, numbering every edge after every
    // edge recorded below it. The walk can be as deep as the number of stacked edges, so
    // it keeps its own stack: one frame per half-edge in progress with the link of the
    // next child to visit, which numbers in exactly the order of the recursive walk.
    // A half-edge in progress carries level −1; meeting it again (only possible if the
    // neighbour relation had a cycle) skips it instead of looping.
    struct Frame {
        HalfEdge* edge;
        std::int32_t link;
    };
    std::vector<Frame> stack;
    std::int32_t counter = 1;
    for (HalfEdge& root : arrangement.edges) {
        if (!(root.twin->origin.x > root.origin.x) || root.hasAbove || root.level != 0) {
            continue;
        }
        root.level = -1;
        stack.push_back({&root, belowList(arrangement, root).head});
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.link >= 0) {
                HalfEdge* g = &linkedEdge(arrangement, arrangement.links[top.link]);
                top.link = arrangement.links[top.link].next;
                if (g->level == 0) {
                    g->level = -1;
                    stack.push_back({g, belowList(arrangement, *g).head});
                }
                continue;
            }
            HalfEdge* done = top.edge;
            stack.pop_back();
            done->level = counter;
            done->twin->level = counter;
            ++counter;
        }
    }
}

void releaseNeighbourLinks(Arrangement& arrangement) {
    std::vector<EdgeLink>().swap(arrangement.links);
    std::deque<EdgeLinkList>().swap(arrangement.belowLists);
}

void linkVertices(Arrangement& arrangement) {
    std::vector<HalfEdge*>& sorted = arrangement.sorted;
    for (std::size_t i = 0; i < sorted.size();) {
        const std::size_t end = runEnd(sorted, i);
        for (std::size_t k = i; k + 1 < end; ++k) {
            sorted[k]->next = sorted[k + 1];
        }
        sorted[end - 1]->next = sorted[i];
        i = end;
    }
}

void traceFaces(Arrangement& arrangement) {
    arrangement.faces.emplace_back();
    std::vector<HalfEdge*>& sorted = arrangement.sorted;
    for (std::size_t i = 0; i < sorted.size();) {
        const std::size_t end = runEnd(sorted, i);
        ++arrangement.vertexCount;
        bool seen = false;
        for (std::size_t k = i; k < end; ++k) {
            seen = seen || sorted[k]->visited;
        }
        if (!seen) {
            // The lexicographically smallest vertex of a new component: its outer boundary
            // is a hole of the face around it.
            ++arrangement.componentCount;
            const Point p = sorted[i]->origin;
            Face* container = &arrangement.faces[0];
            for (std::size_t f = 1; f < arrangement.faces.size(); ++f) {
                if (faceContains(arrangement.faces[f], p)) {
                    container = &arrangement.faces[f];
                    break;
                }
            }
            traceInto(sorted[i], *container);
        }
        for (std::size_t k = i; k < end; ++k) {
            if (!sorted[k]->visited) {
                Face& face = arrangement.faces.emplace_back();
                traceInto(sorted[k], face);
            }
        }
        i = end;
    }
}

bool eulerRelationHolds(const Arrangement& arrangement) {
    const auto f = static_cast<std::int64_t>(arrangement.faces.size());
    const auto e = static_cast<std::int64_t>(arrangement.sorted.size() / 2);
    const std::int64_t v = arrangement.vertexCount;
    const std::int64_t c = arrangement.componentCount;
    return f - e + v == c + 1;
}

bool faceContains(const Face& face, Point p) {
    if (face.boundaries.empty()) {
        return false;
    }
    // Only the abscissae of the box of origins bound the face: every edge is x-monotone
    // and spans exactly the abscissae of its two ends. Its ordinates do not: an arc's top
    // or a polyline's inner vertices may reach beyond every origin (a disk bounded by two
    // half-circles has a box of zero height), and rejecting such points would record a
    // component lying there as a hole of the wrong face.
    if (!(face.xmin <= p.x && p.x < face.xmax)) {
        return false;
    }
    if (cycleCrossings(face.boundaries[0], p) % 2 == 0) {
        return false;
    }
    for (std::size_t k = 1; k < face.boundaries.size(); ++k) {
        if (cycleCrossings(face.boundaries[k], p) % 2 != 0) {
            return false;
        }
    }
    return true;
}

HalfEdge& addHalfEdge(Arrangement& arrangement) {
    const std::size_t limit = std::min(arrangement.halfEdgeLimit, maxIndex);
    if (arrangement.edges.size() >= limit) {
        throw WorkLimitExceeded{"the arrangement of the contact curves needs more than " +
                                std::to_string(limit) + " half-edges"};
    }
    HalfEdge& h = arrangement.edges.emplace_back();
    h.id = static_cast<std::int32_t>(arrangement.edges.size() - 1);
    return h;
}

std::unique_ptr<Arrangement> buildArrangement(PieceList& pieces, const WorkLimits& limits) {
    auto arrangement = std::make_unique<Arrangement>();
    arrangement->halfEdgeLimit = limits.halfEdges;
    joinNearEnds(pieces);
    normalizeSteepPieces(pieces);
    // A large list is made in slabs side by side, up to the vertices.
    if (!buildInSlabs(*arrangement, pieces, limits)) {
        sweepPieces(*arrangement, pieces, limits);
        labelEdgeLevels(*arrangement);
        releaseNeighbourLinks(*arrangement);
        assembleVertices(*arrangement);
    }
    linkVertices(*arrangement);
    traceFaces(*arrangement);
    if (!eulerRelationHolds(*arrangement)) {
        std::cout << "nonplanar\n" << std::flush;
    }
    checkArrangement(*arrangement, "buildArrangement");
    return arrangement;
}

void destroyArrangement(Arrangement& arrangement) {
    arrangement.sorted.clear();
    arrangement.faces.clear();
    arrangement.edges.clear();
    arrangement.links.clear();
    arrangement.belowLists.clear();
    arrangement.vertexCount = 0;
    arrangement.componentCount = 0;
}

ArrangementCheck validateArrangement(const Arrangement& arrangement) {
    auto fail = [](std::string problem) { return ArrangementCheck{false, std::move(problem)}; };
    const std::vector<HalfEdge*>& sorted = arrangement.sorted;
    const std::unordered_set<const HalfEdge*> inSorted(sorted.begin(), sorted.end());
    std::unordered_set<const Face*> faces;
    for (const Face& f : arrangement.faces) {
        faces.insert(&f);
    }
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const HalfEdge* h = sorted[i];
        const std::string at = "sorted[" + std::to_string(i) + "]";
        if (h->index != static_cast<std::int32_t>(i)) {
            return fail(at + ": index does not match its position");
        }
        if (h->twin == nullptr || h->twin == h || h->twin->twin != h) {
            return fail(at + ": twins are not mutual");
        }
        if (inSorted.count(h->twin) == 0) {
            return fail(at + ": twin is not in sorted");
        }
        if (h->origin == h->twin->origin) {
            return fail(at + ": zero-length edge in sorted");
        }
        if (i > 0) {
            const Point p = sorted[i - 1]->origin;
            if (h->origin.x < p.x || (h->origin.x == p.x && h->origin.y < p.y)) {
                return fail(at + ": origins out of order");
            }
        }
        if (h->next == nullptr || !(h->next->origin == h->origin) || inSorted.count(h->next) == 0) {
            return fail(at + ": next leaves the vertex");
        }
        if (h->face == nullptr || faces.count(h->face) == 0) {
            return fail(at + ": no face");
        }
        if (h->twin->next->face != h->face) {
            return fail(at + ": boundary walk changes face");
        }
    }
    for (std::size_t i = 0; i < sorted.size();) {
        const std::size_t end = runEnd(sorted, i);
        const HalfEdge* h = sorted[i];
        std::size_t steps = 0;
        do {
            h = h->next;
            ++steps;
        } while (h != sorted[i] && steps <= end - i);
        if (steps != end - i) {
            return fail("vertex at sorted[" + std::to_string(i) + "]: next cycle does not close");
        }
        i = end;
    }
    for (std::size_t k = 0; k < arrangement.faces.size(); ++k) {
        for (const HalfEdge* b : arrangement.faces[k].boundaries) {
            if (b->face != &arrangement.faces[k]) {
                return fail("face " + std::to_string(k) + ": boundary of another face");
            }
        }
        if (k > 0 && arrangement.faces[k].boundaries.empty()) {
            return fail("face " + std::to_string(k) + ": no boundary");
        }
    }
    if (!eulerRelationHolds(arrangement)) {
        return fail("Euler relation F - E + V = C + 1 fails");
    }
    return {};
}

void checkArrangement([[maybe_unused]] const Arrangement& arrangement,
                      [[maybe_unused]] const char* where) {
#ifdef KINEMAP_VALIDATE
    const ArrangementCheck check = validateArrangement(arrangement);
    if (!check.valid) {
        std::fprintf(stderr, "kinemap: check failed in %s: %s\n", where, check.problem.c_str());
        std::abort();
    }
#endif
}

namespace {

bool strictlyInside(Point p, const ParamBox& box) {
    return box.xmin < p.x && p.x < box.xmax && box.ymin < p.y && p.y < box.ymax;
}

std::string pointText(Point p) {
    char text[64];
    std::snprintf(text, sizeof text, "(%.17g, %.17g)", p.x, p.y);
    return text;
}

}  // namespace

OpenEnds findOpenEnds(const Arrangement& arrangement, const ParamBox& box) {
    OpenEnds result;
    const std::vector<HalfEdge*>& sorted = arrangement.sorted;
    // Vertices are named by the position of their first half-edge in sorted; degree is
    // meaningful at those positions only.
    std::vector<std::size_t> vertexOf(sorted.size());
    std::vector<std::int32_t> degree(sorted.size(), 0);
    for (std::size_t i = 0; i < sorted.size();) {
        const std::size_t end = runEnd(sorted, i);
        for (std::size_t k = i; k < end; ++k) {
            vertexOf[k] = i;
        }
        degree[i] = static_cast<std::int32_t>(end - i);
        i = end;
    }
    auto vertexAtEnd = [&vertexOf](const HalfEdge* h) {
        return vertexOf[static_cast<std::size_t>(h->twin->index)];
    };
    // A degree-1 vertex is an open end when the chain from it up to the first vertex of
    // another degree holds a non-tiny edge; a chain of tiny edges only (a curve of no real
    // length, computed a few units in the last place long) leaves no gap that a face walk
    // could pass through.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (vertexOf[i] != i || degree[i] != 1 || !strictlyInside(sorted[i]->origin, box)) {
            continue;
        }
        const HalfEdge* h = sorted[i];
        bool reachesFar = !isTiny(*h);
        // Every step enters a new vertex of degree 2, so the walk ends within the number
        // of edges even on a cycle of tiny edges.
        for (std::size_t steps = 0; !reachesFar && steps < sorted.size(); ++steps) {
            if (degree[vertexAtEnd(h)] != 2) {
                break;
            }
            h = h->twin->next;
            reachesFar = !isTiny(*h);
        }
        if (reachesFar) {
            result.dangling.push_back(sorted[i]->origin);
        }
    }
    // Cut off degree-1 vertices until none is left: the edges cut are the spurs, and
    // edges with one face on both sides that survive are bridges.
    std::vector<bool> cut(sorted.size(), false);
    std::vector<std::int32_t> left = degree;
    std::vector<std::size_t> leaves;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (vertexOf[i] == i && left[i] == 1) {
            leaves.push_back(i);
        }
    }
    while (!leaves.empty()) {
        const std::size_t v = leaves.back();
        leaves.pop_back();
        if (left[v] != 1) {
            continue;
        }
        // The one half-edge of v not cut yet.
        std::size_t k = v;
        while (cut[k]) {
            k = static_cast<std::size_t>(sorted[k]->next->index);
        }
        const HalfEdge* h = sorted[k];
        cut[k] = true;
        cut[static_cast<std::size_t>(h->twin->index)] = true;
        left[v] = 0;
        const std::size_t w = vertexAtEnd(h);
        if (--left[w] == 1) {
            leaves.push_back(w);
        }
    }
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const HalfEdge* h = sorted[i];
        // Each edge once: from its lexicographically smaller end.
        const Point a = h->origin;
        const Point b = h->twin->origin;
        if (h->face != h->twin->face || !(a.x < b.x || (a.x == b.x && a.y < b.y))) {
            continue;
        }
        if (isTiny(*h) || !(strictlyInside(a, box) || strictlyInside(b, box))) {
            continue;
        }
        if (cut[i]) {
            ++result.spurEdges;
        } else {
            ++result.bridgeEdges;
            if (result.first.empty()) {
                result.first = "bridge edge " + pointText(a) + " to " + pointText(b);
            }
        }
    }
    if (!result.dangling.empty()) {
        result.first = "dangling vertex " + pointText(result.dangling.front());
    } else if (result.spurEdges > 0 && result.first.empty()) {
        result.first = std::to_string(result.spurEdges) + " spur edges";
    }
    return result;
}

}  // namespace kinemap
