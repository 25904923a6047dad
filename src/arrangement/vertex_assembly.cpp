#include "arrangement/vertex_assembly.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory_resource>
#include <set>
#include <vector>

namespace kinemap {

namespace {

// Keys of the level-ordered sets besides half-edges themselves.
struct LevelKey {
    std::int32_t level;
};
// A point probe: it lies below an entry whose piece passes strictly above it at its x.
struct PointProbe {
    Point p;
};

bool passesAbove(const HalfEdge& entry, Point p) {
    return pieceY(*entry.piece, p.x, false) > p.y;
}

// An entry of a level-ordered set: a half-edge with its level beside it, so that
// searching by level reads the set's own nodes only.
struct LevelEntry {
    std::int32_t level;
    HalfEdge* edge;
};

// Entries are ordered by level alone (bottom first); probes search them by ordinate.
struct LevelOrder {
    using is_transparent = void;
    bool operator()(const LevelEntry& a, const LevelEntry& b) const { return a.level < b.level; }
    bool operator()(const LevelEntry& a, LevelKey k) const { return a.level < k.level; }
    bool operator()(LevelKey k, const LevelEntry& a) const { return k.level < a.level; }
    bool operator()(const LevelEntry& a, PointProbe q) const { return !passesAbove(*a.edge, q.p); }
    bool operator()(PointProbe q, const LevelEntry& a) const { return passesAbove(*a.edge, q.p); }
};

// The sets take their nodes from a pool of the pass: they are filled and emptied at
// every abscissa.
using LevelSet = std::pmr::multiset<LevelEntry, LevelOrder>;
using Entry = LevelSet::iterator;

bool lexGreater(Point a, Point b) {
    return a.x > b.x || (a.x == b.x && a.y > b.y);
}

// Slope of a piece near abscissa x, on the segment that contains x (the sweep has left
// every polyline's current segment at its last one, which says nothing about x).
double slopeAt(const CurvePiece& piece, double x) {
    if (piece.isArc) {
        return pieceSlope(piece, x);
    }
    const std::int32_t i = segmentIndexAt(piece, x);
    const Point p = piece.points[i];
    const Point q = piece.points[i + 1];
    return (q.y - p.y) / (q.x - p.x);
}

// The state of the walk. Vocabulary: the active set holds the right-running half-edges
// that cross the current abscissa x; L, R and U hold the half-edges whose origin lies at
// x that run left, right and vertically up; the L-set and R-set order members of L and R
// by level while x is processed.
struct AssemblyPass {
    // The arrangement whose half-edges are walked and split; owned by the caller.
    explicit AssemblyPass(Arrangement& target)
        : arrangement(target), active(&pool), leftSet(&pool), rightSet(&pool) {}

    Arrangement& arrangement;
    // Abscissae (ascending) at which a vertical edge is noted in verticalAtWatched.
    const std::vector<double>* watched = nullptr;
    bool verticalAtWatched = false;
    std::pmr::unsynchronized_pool_resource pool;
    LevelSet active;
    std::vector<HalfEdge*> left;
    std::vector<HalfEdge*> right;
    std::vector<HalfEdge*> up;
    LevelSet leftSet;
    LevelSet rightSet;
    double x = 0.0;
    // Members of L and R already taken by step 3 at this abscissa.
    std::size_t takenLeft = 0;
    std::size_t takenRight = 0;
    // Scratch lists reused from abscissa to abscissa.
    std::vector<Entry> range;
    std::vector<HalfEdge*> walk;
    std::vector<double> ordinates;
    std::vector<HalfEdge*> ordering;

    void classify(HalfEdge& h) {
        const Point a = h.origin;
        const Point b = h.twin->origin;
        if (b.x < a.x) {
            left.push_back(&h);
        } else if (b.x > a.x) {
            right.push_back(&h);
        } else if (b.y > a.y) {
            up.push_back(&h);
        }
        // Vertical-down half-edges are reached as twins of up; zero-length ones are
        // never listed.
    }

    // Splits every active entry from first up to, not including, last (the top when
    // last is the end) at its own ordinate at x. The left part ends at the new vertex;
    // its twin joins L and the remainder joins R.
    void splitPassing(Entry first, Entry last) {
        const std::int32_t lastLevel =
            last == active.end() ? std::numeric_limits<std::int32_t>::max() : last->level;
        range.clear();
        for (Entry it = first; it != active.end() && it != last && it->level < lastLevel; ++it) {
            range.push_back(it);
        }
        for (const Entry it : range) {
            HalfEdge& e = *it->edge;
            const Point p{x, pieceY(*e.piece, x, false)};
            HalfEdge* a = splitEdge(arrangement, e, p);
            left.push_back(a->twin);
            right.push_back(&e);
            active.erase(it);
        }
    }

    // The first active entry above the edge through the point p: above the member of L
    // (searched first) or R whose origin is p, else the first entry passing above p.
    Entry locate(Point p) {
        for (const HalfEdge* m : left) {
            if (m->origin == p) {
                return active.upper_bound(LevelKey{m->level});
            }
        }
        for (const HalfEdge* m : right) {
            if (m->origin == p) {
                return active.upper_bound(LevelKey{m->level});
            }
        }
        return active.lower_bound(PointProbe{p});
    }

    Entry firstActiveAbove(std::int32_t level) { return active.upper_bound(LevelKey{level}); }

    // Re-anchors the members of one set whose level order disagrees with their ordinate
    // order near h onto one target point by short vertical edges. upward selects the
    // rule that looks at the entries above h (in level) lying below it (in ordinate);
    // the other rule is its mirror image.
    void reanchor(HalfEdge& h, Entry at, LevelSet& set, bool upward) {
        Entry g;
        if (upward) {
            g = std::next(at);
            if (g == set.end() || !(h.origin.y > g->edge->origin.y)) {
                return;
            }
        } else {
            if (at == set.begin()) {
                return;
            }
            g = std::prev(at);
            if (!(h.origin.y < g->edge->origin.y)) {
                return;
            }
        }
        const double hSlope = std::fabs(slopeAt(*h.piece, x));
        // Walk away from h over the entries that lie on h's wrong side; the first one
        // flatter than h gives the target point, since the flatter piece has the better
        // conditioned ordinate.
        walk.clear();
        HalfEdge* flatter = nullptr;
        Entry w = g;
        for (;;) {
            const double wy = w->edge->origin.y;
            if (upward ? !(wy < h.origin.y) : !(wy > h.origin.y)) {
                break;
            }
            if (std::fabs(slopeAt(*w->edge->piece, x)) < hSlope) {
                flatter = w->edge;
                break;
            }
            walk.push_back(w->edge);
            if (upward) {
                ++w;
                if (w == set.end()) {
                    break;
                }
            } else {
                if (w == set.begin()) {
                    break;
                }
                --w;
            }
        }
        Point target = h.origin;
        if (flatter != nullptr) {
            // Range from h to the flatter entry, excluding it.
            target = flatter->origin;
            walk.insert(walk.begin(), &h);
        }
        for (HalfEdge* r : walk) {
            if (r->origin.y != target.y) {
                up.push_back(splitEdge(arrangement, *r, target));
            }
        }
    }

    // Active edges that lie, in level order, between two half-edges of one vertex pass
    // through that vertex and are cut there.
    void splitThroughVertex(HalfEdge& h) {
        Entry e = firstActiveAbove(h.level);
        if (e != active.end()) {
            const std::int32_t eLevel = e->level;
            const auto gL = leftSet.upper_bound(LevelKey{eLevel});
            const auto gR = rightSet.upper_bound(LevelKey{eLevel});
            HalfEdge* gLeft = gL == leftSet.end() ? nullptr : gL->edge;
            HalfEdge* gRight = gR == rightSet.end() ? nullptr : gR->edge;
            if (gLeft != nullptr && gLeft->origin.y == h.origin.y) {
                splitPassing(e, firstActiveAbove(gLeft->level));
                e = firstActiveAbove(h.level);
            }
            if (gRight != nullptr && h.origin.y >= gRight->origin.y) {
                splitPassing(e, firstActiveAbove(gRight->level));
                e = firstActiveAbove(h.level);
            }
        }
        if (active.empty() || e == active.begin()) {
            return;
        }
        const std::int32_t belowLevel = std::prev(e)->level;
        auto lastBelow = [belowLevel](LevelSet& set) -> HalfEdge* {
            const auto it = set.lower_bound(LevelKey{belowLevel});
            return it == set.begin() ? nullptr : std::prev(it)->edge;
        };
        HalfEdge* hLeft = lastBelow(leftSet);
        HalfEdge* hRight = lastBelow(rightSet);
        if (hLeft != nullptr && hLeft->origin.y == h.origin.y) {
            splitPassing(firstActiveAbove(hLeft->level), e);
        }
        if (hRight != nullptr && h.origin.y <= hRight->origin.y) {
            splitPassing(firstActiveAbove(hRight->level), e);
        }
    }

    // Splits the active edges between the two ends of every vertical edge at x; tells
    // whether any was split.
    //
    // The edges between the two ends are those from locate(bottom) up to locate(top).
    // Members of L and R whose origins lie on the vertical edge are vertices on it (step 4
    // cuts it there), so an active edge whose level lies between the lowest and the
    // highest level of those members passes between two vertices of the vertical chain
    // and crosses it as well, even where its own ordinate, compared with an end that has
    // no member, says otherwise. The edges cut are those of the smallest level range that
    // holds both.
    bool splitAcrossVerticals() {
        constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
        auto levelOf = [this](Entry it) { return it == active.end() ? top : it->level; };
        bool split = false;
        for (std::size_t k = 0; k < up.size(); ++k) {
            const HalfEdge* u = up[k];
            const double bottomY = u->origin.y;
            const double topY = u->twin->origin.y;
            const std::int32_t from = levelOf(locate(u->origin));
            const std::int32_t to = levelOf(locate(u->twin->origin));
            std::int32_t lowest = top;
            std::int32_t highest = std::numeric_limits<std::int32_t>::min();
            for (const std::vector<HalfEdge*>* members : {&left, &right}) {
                for (const HalfEdge* m : *members) {
                    if (bottomY <= m->origin.y && m->origin.y <= topY) {
                        lowest = std::min(lowest, m->level);
                        highest = std::max(highest, m->level);
                    }
                }
            }
            // Levels [lo, hi) to cut: [from, to) and the levels strictly between lowest
            // and highest, with everything between the two.
            const bool between = from < to;
            const bool onChain = lowest < highest && lowest + 1 < highest;
            if (!between && !onChain) {
                continue;
            }
            std::int32_t lo = between ? from : top;
            std::int32_t hi = between ? to : std::numeric_limits<std::int32_t>::min();
            if (onChain) {
                lo = std::min(lo, lowest + 1);
                hi = std::max(hi, highest);
            }
            const std::size_t before = right.size();
            splitPassing(active.lower_bound(LevelKey{lo}), active.lower_bound(LevelKey{hi}));
            split = split || right.size() != before;
        }
        return split;
    }

    // Takes every member of L and R not taken yet, in list order, L first, until both
    // lists stop growing.
    void shareVertices() {
        while (takenLeft < left.size() || takenRight < right.size()) {
            while (takenLeft < left.size()) {
                takeMember(*left[takenLeft++], leftSet);
            }
            while (takenRight < right.size()) {
                takeMember(*right[takenRight++], rightSet);
            }
        }
    }

    void takeMember(HalfEdge& h, LevelSet& set) {
        const Entry at = set.insert({h.level, &h});
        reanchor(h, at, set, true);
        reanchor(h, at, set, false);
        splitThroughVertex(h);
    }

    // Step 1: edges ending at x leave the active set.
    void retireEnding() {
        for (const HalfEdge* h : left) {
            auto [lo, hi] = active.equal_range(LevelKey{h->level});
            Entry hit = lo;
            for (Entry it = lo; it != hi; ++it) {
                if (it->edge == h->twin) {
                    hit = it;
                    break;
                }
            }
            if (hit != hi) {
                active.erase(hit);
            }
        }
    }

    // Step 3: shared vertices; the lists grow while their members are taken.
    // Re-anchoring can move every member away from one end of a vertical edge (the edge
    // then ends at a vertex that only vertical edges reach), and it makes short vertical
    // edges of its own; an edge passing between the two ends of such a vertical edge, in
    // the vertical order that the members now give, crosses it and is cut like in step 2.
    // The cuts give new members, taken in turn, until no edge is cut.
    void shareUntilSettled() {
        takenLeft = 0;
        takenRight = 0;
        do {
            shareVertices();
        } while (splitAcrossVerticals());
    }

    // Step 4: vertical edges are cut at every other vertex on them, and the vertical
    // half-edges take their list positions as levels.
    void splitVerticalsAtVertices() {
        if (up.empty()) {
            return;
        }
        ordinates.clear();
        for (const HalfEdge* h : left) {
            ordinates.push_back(h->origin.y);
        }
        for (const HalfEdge* h : right) {
            ordinates.push_back(h->origin.y);
        }
        for (const HalfEdge* u : up) {
            ordinates.push_back(u->origin.y);
            ordinates.push_back(u->twin->origin.y);
        }
        std::sort(ordinates.begin(), ordinates.end());
        ordinates.erase(std::unique(ordinates.begin(), ordinates.end()), ordinates.end());
        const std::size_t count = up.size();
        for (std::size_t k = 0; k < count; ++k) {
            HalfEdge* u = up[k];
            const double bottom = u->origin.y;
            const double top = u->twin->origin.y;
            for (const double y : ordinates) {
                if (bottom < y && y < top) {
                    up.push_back(splitEdge(arrangement, *u, {x, y}));
                }
            }
        }
        for (std::size_t k = 0; k < up.size(); ++k) {
            up[k]->level = static_cast<std::int32_t>(k);
            up[k]->twin->level = static_cast<std::int32_t>(k);
        }
    }

    // Step 6: every half-edge with its origin at x goes into the arrangement's sorted
    // list in rotation order, zero-length ones left out.
    void appendInRotationOrder() {
        ordering.clear();
        ordering.insert(ordering.end(), left.begin(), left.end());
        ordering.insert(ordering.end(), right.begin(), right.end());
        for (HalfEdge* u : up) {
            ordering.push_back(u);
            ordering.push_back(u->twin);
        }
        std::stable_sort(
            ordering.begin(), ordering.end(),
            [](const HalfEdge* a, const HalfEdge* b) { return precedesInRotation(*a, *b); });
        std::vector<HalfEdge*>& sorted = arrangement.sorted;
        for (HalfEdge* h : ordering) {
            if (h->twin->origin != h->origin) {
                h->index = static_cast<std::int32_t>(sorted.size());
                sorted.push_back(h);
            }
        }
    }

    // Processes the abscissa x once every half-edge with its origin there is classified,
    // and empties L, R, U and the L- and R-sets for the next one.
    void process() {
        retireEnding();
        // Step 2: vertical edges are cut by the edges passing across them.
        splitAcrossVerticals();
        shareUntilSettled();
        splitVerticalsAtVertices();
        // Step 5: edges starting at x become active.
        for (HalfEdge* h : right) {
            active.insert({h->level, h});
        }
        appendInRotationOrder();
        if (watched != nullptr && !up.empty() &&
            std::binary_search(watched->begin(), watched->end(), x)) {
            verticalAtWatched = true;
        }
        left.clear();
        right.clear();
        up.clear();
        leftSet.clear();
        rightSet.clear();
    }
};

}  // namespace

HalfEdge* splitEdge(Arrangement& arrangement, HalfEdge& h, Point p) {
    HalfEdge& a = addHalfEdge(arrangement);
    a.piece = h.piece;
    a.origin = h.origin;
    a.freeOnLeft = h.freeOnLeft;
    a.level = h.level;
    a.index = h.index;
    HalfEdge& b = addHalfEdge(arrangement);
    b.piece = h.piece;
    b.origin = p;
    b.freeOnLeft = !h.freeOnLeft;
    b.level = h.level;
    a.twin = &b;
    b.twin = &a;
    h.origin = p;
    if (p.x > a.origin.x) {
        // h runs right and was placed in sorted at its old origin's abscissa: its first
        // part takes that place.
        arrangement.sorted[static_cast<std::size_t>(h.index)] = &a;
    }
    return lexGreater(b.origin, a.origin) ? &a : &b;
}

namespace {

void assemble(AssemblyPass& pass) {
    Arrangement& arrangement = pass.arrangement;
    const std::size_t count = arrangement.edges.size();
    // Every half-edge but the zero-length ones goes into sorted (splits add a few more).
    arrangement.sorted.reserve(count);
    // The twins lie far from their half-edges in edges: each is fetched a few half-edges
    // ahead of its classification.
    constexpr std::size_t ahead = 8;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + ahead < count) {
            __builtin_prefetch(&arrangement.edges[i + ahead].twin->origin);
        }
        HalfEdge& h = arrangement.edges[i];
        pass.x = h.origin.x;
        pass.classify(h);
        if (i + 1 == count || arrangement.edges[i + 1].origin.x > h.origin.x) {
            pass.process();
        }
    }
}

}  // namespace

void assembleVertices(Arrangement& arrangement) {
    AssemblyPass pass(arrangement);
    assemble(pass);
}

bool assembleVerticesWatching(Arrangement& arrangement, const std::vector<double>& watched) {
    AssemblyPass pass(arrangement);
    pass.watched = &watched;
    assemble(pass);
    return !pass.verticalAtWatched;
}

}  // namespace kinemap
