#include "arrangement/sweep.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "geometry/predicates.h"

namespace kinemap {

namespace {

// The first piece of a crossing list is below the second at x: its initial order flipped
// once for every listed crossing ≤ x.
bool belowAt(const CrossingList& list, double x) {
    bool below = list.firstBelow;
    for (std::int32_t i = 0; i < list.count; ++i) {
        if (list.x[i] <= x) {
            below = !below;
        }
    }
    return below;
}

// The first listed crossing greater than x, if any.
NextCrossing crossingAfter(const CrossingList& list, double x) {
    for (std::int32_t i = 0; i < list.count; ++i) {
        if (list.x[i] > x) {
            return {true, list.x[i]};
        }
    }
    return {};
}

// Current segment of a piece: points[segment] → points[segment + 1]; for an arc its
// two end points.
struct SegmentEnds {
    Point p0;
    Point p1;
};

SegmentEnds currentSegment(const CurvePiece& piece) {
    return {piece.points[piece.segment], piece.points[piece.segment + 1]};
}

// The carrier line a·x + b·y + e = 0 of a straight segment, in the form the crossing
// test uses for every pair (so that equal inputs give equal lines).
Line carrierOf(SegmentEnds s) {
    const double a = s.p0.y - s.p1.y;
    const double b = s.p1.x - s.p0.x;
    return {a, b, -a * s.p1.x - b * s.p1.y};
}

// Two straight current segments S and T.
CrossingList segmentCrossings(const CurvePiece& sPiece, const CurvePiece& tPiece) {
    CrossingList list;
    const auto [s0, s1] = currentSegment(sPiece);
    const auto [t0, t1] = currentSegment(tPiece);
    if (std::min(t0.y, t1.y) > std::max(s0.y, s1.y)) {
        list.firstBelow = true;
        return list;
    }
    if (std::min(s0.y, s1.y) > std::max(t0.y, t1.y)) {
        list.firstBelow = false;
        return list;
    }
    const double d1 = cross(t1 - t0, s0 - t0);
    const double d2 = cross(t1 - t0, s1 - t0);
    const double g1 = cross(s1 - s0, t0 - s0);
    const double g2 = cross(s1 - s0, t1 - s0);
    // Both ends of one segment on one side of the other's line (ends on the line
    // included): no proper crossing, so touching at an end point never is one.
    if ((d1 <= 0 && d2 <= 0) || (g1 >= 0 && g2 >= 0)) {
        list.firstBelow = true;
        return list;
    }
    if ((d1 >= 0 && d2 >= 0) || (g1 <= 0 && g2 <= 0)) {
        list.firstBelow = false;
        return list;
    }
    list.firstBelow = d1 < d2;
    const double xl = std::max(s0.x, t0.x);
    const double xr = std::min(s1.x, t1.x);
    // One unit in the last place of common range: no abscissa strictly inside it.
    if (xl < xr && std::nextafter(xl, xr) == xr) {
        return list;
    }
    double c = 0.0;
    bool found = false;
    if (s0 == t0 || s1 == t1) {
        c = s0 == t0 ? s0.x : s1.x;
        found = true;
    } else {
        const PointHit hit = intersectLines(carrierOf({s0, s1}), carrierOf({t0, t1}));
        found = hit.found;
        c = hit.point.x;
    }
    // Every crossing lies strictly inside the common x-range.
    if (!found || c >= xr) {
        c = std::nextafter(xr, xl);
    } else if (c <= xl) {
        c = std::nextafter(xl, xr);
    }
    list.count = 1;
    list.x[0] = c;
    return list;
}

// Highest and lowest ordinate of a piece's current segment: an arc's extreme point
// counts when its centre lies strictly between the arc's end abscissae.
double topOf(const CurvePiece& piece) {
    const auto [p0, p1] = currentSegment(piece);
    if (piece.isArc && piece.upper && p0.x < piece.center.x && piece.center.x < p1.x) {
        return piece.center.y + piece.radius;
    }
    return std::max(p0.y, p1.y);
}

double bottomOf(const CurvePiece& piece) {
    const auto [p0, p1] = currentSegment(piece);
    if (piece.isArc && !piece.upper && p0.x < piece.center.x && piece.center.x < p1.x) {
        return piece.center.y - piece.radius;
    }
    return std::min(p0.y, p1.y);
}

// Whether a raw intersection point lies strictly on the arc's half of its circle.
bool onHalf(const CurvePiece& piece, Point p) {
    if (!piece.isArc) {
        return true;
    }
    return piece.upper ? p.y > piece.center.y : p.y < piece.center.y;
}

// The point where two shapes without a computed intersection come closest: on the line
// of the two centres for two circles (on the far side of the smaller one when one lies
// inside the other), the foot of the perpendicular from the centre for a line and a
// circle. Used only to keep the order sample away from it.
Point closestApproach(const CurvePiece& s, const CurvePiece& t) {
    const CurvePiece& arc = s.isArc ? s : t;
    const CurvePiece& other = s.isArc ? t : s;
    if (s.isArc && t.isArc) {
        const Point d = t.center - s.center;
        const double w = vectorLength(d);
        const Point u{d.x / w, d.y / w};
        const double reach = w + t.radius < s.radius   ? s.radius
                             : w + s.radius < t.radius ? -s.radius
                                                       : s.radius;
        return s.center + reach * u;
    }
    const Line line = carrierOf(currentSegment(other));
    const double k = 1 / vectorLength({line.a, line.b});
    const double a = line.a * k;
    const double b = line.b * k;
    const double u = a * arc.center.x + b * arc.center.y + line.c * k;
    return {arc.center.x - a * u, arc.center.y - b * u};
}

// The x-range over which both shapes of a pair with an arc are defined: the arc's
// circle, or the overlap of both circles. Empty (lo ≥ hi) when two circles lie apart.
struct DefinedRange {
    double lo;
    double hi;
};

DefinedRange definedRange(const CurvePiece& s, const CurvePiece& t) {
    if (s.isArc && t.isArc) {
        return {std::max(s.center.x - s.radius, t.center.x - t.radius),
                std::min(s.center.x + s.radius, t.center.x + t.radius)};
    }
    const CurvePiece& arc = s.isArc ? s : t;
    return {arc.center.x - arc.radius, arc.center.x + arc.radius};
}

// The raw intersections of the two shapes of a pair with an arc (circles and carrier
// lines, not yet limited to the current segments).
struct RawCrossings {
    // Abscissae of the intersections strictly on each arc's half, ascending.
    double x[2];
    // Number of valid entries of x, 0 to 2.
    int count = 0;
    // Whether intersection points were computed: false for shapes apart or tangent
    // within rounding, and for coincident circles.
    bool found = false;
    // Whether both shapes are the same circle, which has no defined intersection points.
    bool coincident = false;
};

RawCrossings rawCrossings(const CurvePiece& s, const CurvePiece& t) {
    RawCrossings raw;
    PointPair pair;
    const CurvePiece& arc = s.isArc ? s : t;
    const CurvePiece& other = s.isArc ? t : s;
    raw.coincident = s.isArc && t.isArc && s.center == t.center && s.radius == t.radius;
    if (s.isArc && t.isArc) {
        if (!raw.coincident) {
            pair = intersectCircles(false, s.center, s.radius, t.center, t.radius);
        }
    } else {
        pair = intersectLineCircle(arc.center, arc.radius, carrierOf(currentSegment(other)));
    }
    raw.found = pair.found;
    if (pair.found) {
        Point first = pair.first;
        Point second = pair.second;
        if (second.x < first.x) {
            std::swap(first, second);
        }
        for (const Point p : {first, second}) {
            if (onHalf(s, p) && onHalf(t, p)) {
                raw.x[raw.count++] = p.x;
            }
        }
    }
    return raw;
}

// The breakpoints of the order test, ascending: lo, the raw crossings, the point of
// closest approach when the shapes come close without a computed intersection, hi.
struct Breakpoints {
    // Abscissae; entry i separates gaps i − 1 and i.
    double x[4];
    // Whether the order of the shapes flips at each breakpoint (at the raw crossings).
    bool flips[4];
    // Number of valid entries, 2 to 4 (a closest approach only where no crossing is).
    int count = 0;
};

Breakpoints breakpoints(const CurvePiece& s, const CurvePiece& t, DefinedRange range,
                        const RawCrossings& raw) {
    // Shapes that come close without a computed intersection (tangent within rounding)
    // may touch anywhere: the point of closest approach joins the breakpoints too,
    // without flipping the parity, so that the order is never sampled at a touching
    // point, where its sign means nothing.
    Breakpoints breaks;
    auto addBreak = [&breaks](double x, bool flip) {
        breaks.x[breaks.count] = x;
        breaks.flips[breaks.count] = flip;
        ++breaks.count;
    };
    addBreak(range.lo, false);
    for (int i = 0; i < raw.count; ++i) {
        addBreak(raw.x[i], true);
    }
    if (!raw.found && !raw.coincident) {
        const Point touch = closestApproach(s, t);
        if (range.lo < touch.x && touch.x < range.hi && onHalf(s, touch) && onHalf(t, touch)) {
            addBreak(touch.x, false);
        }
    }
    addBreak(range.hi, false);
    return breaks;
}

// The order of the two shapes at xl, when it can be sampled.
struct SampledOrder {
    // Whether the shapes are both defined over a gap between breakpoints.
    bool sampled = false;
    // The first shape is below the second at xl; true when nothing was sampled.
    bool firstBelow = true;
};

SampledOrder orderAt(const CurvePiece& s, const CurvePiece& t, const Breakpoints& breaks,
                     double xl) {
    // The order is sampled in the middle of the widest gap, where the shapes are farthest
    // from any crossing, and carried to xl by the parity of the crossings in between.
    int k = 0;
    double widest = breaks.x[1] - breaks.x[0];
    for (int i = 1; i + 1 < breaks.count; ++i) {
        if (breaks.x[i + 1] - breaks.x[i] > widest) {
            widest = breaks.x[i + 1] - breaks.x[i];
            k = i;
        }
    }
    if (!(widest > 0)) {
        // No sample point: the shapes are never both defined at one abscissa, so the two
        // pieces are never in the status together; any fixed answer serves.
        return {};
    }
    const double m = (breaks.x[k] + breaks.x[k + 1]) * 0.5;
    int j = 0;
    for (int i = 0; i + 1 < breaks.count; ++i) {
        if (breaks.x[i] <= xl && xl < breaks.x[i + 1]) {
            j = i;
            break;
        }
    }
    int between = 0;
    for (int i = std::min(j, k) + 1; i <= std::max(j, k); ++i) {
        between += breaks.flips[i] ? 1 : 0;
    }
    const double delta = pieceY(t, m, true) - pieceY(s, m, true);
    return {true, between % 2 == 0 ? delta > 0 : delta < 0};
}

// A pair in which at least one piece is an arc.
CrossingList arcCrossings(const CurvePiece& s, const CurvePiece& t) {
    CrossingList list;
    if (topOf(s) <= bottomOf(t)) {
        list.firstBelow = true;
        return list;
    }
    if (bottomOf(s) >= topOf(t)) {
        list.firstBelow = false;
        return list;
    }
    const auto [s0, s1] = currentSegment(s);
    const auto [t0, t1] = currentSegment(t);
    const double xl = std::max(s0.x, t0.x);
    const double xr = std::min(s1.x, t1.x);
    const RawCrossings raw = rawCrossings(s, t);
    const SampledOrder order = orderAt(s, t, breakpoints(s, t, definedRange(s, t), raw), xl);
    list.firstBelow = order.firstBelow;
    if (!order.sampled) {
        return list;
    }
    for (int i = 0; i < raw.count; ++i) {
        if (xl < raw.x[i] && raw.x[i] < xr) {
            list.x[list.count++] = raw.x[i];
        }
    }
    return list;
}

// The sweep status: an ordered set of the active pieces, bottom first, kept as a treap
// over a pool of slots. Each active piece stores its slot (statusSlot), so neighbours,
// removal and exchange need no comparison; only insertion descends with the pair test.
// Priorities are a fixed hash of the slot number, so the shape (and with it the set of
// comparisons an insertion makes) is the same on every run.
class SweepStatus {
public:
    explicit SweepStatus(std::size_t reserve) { nodes_.reserve(reserve); }

    // Inserts piece at abscissa x; it goes below every piece it isBelowAt.
    void insert(CurvePiece& piece) {
        const std::int32_t slot = newSlot(piece);
        if (root_ < 0) {
            root_ = slot;
            return;
        }
        std::int32_t at = root_;
        for (;;) {
            const CurvePiece& other = *nodes_[at].piece;
            const double x = std::max(piece.points.front().x, other.points.front().x);
            const bool goLeft = isBelowAt(piece, other, x);
            std::int32_t& child = goLeft ? nodes_[at].left : nodes_[at].right;
            if (child < 0) {
                child = slot;
                nodes_[slot].parent = at;
                break;
            }
            at = child;
        }
        while (nodes_[slot].parent >= 0 &&
               nodes_[nodes_[slot].parent].priority < nodes_[slot].priority) {
            rotateUp(slot);
        }
    }

    void remove(CurvePiece& piece) {
        const std::int32_t slot = piece.statusSlot;
        // Rotate the node down until it is a leaf, then cut it off.
        for (;;) {
            const std::int32_t l = nodes_[slot].left;
            const std::int32_t r = nodes_[slot].right;
            if (l < 0 && r < 0) {
                break;
            }
            if (r < 0 || (l >= 0 && nodes_[l].priority > nodes_[r].priority)) {
                rotateUp(l);
            } else {
                rotateUp(r);
            }
        }
        const std::int32_t parent = nodes_[slot].parent;
        if (parent < 0) {
            root_ = -1;
        } else if (nodes_[parent].left == slot) {
            nodes_[parent].left = -1;
        } else {
            nodes_[parent].right = -1;
        }
        nodes_[slot].piece = nullptr;
        freeSlots_.push_back(slot);
        piece.statusSlot = -1;
    }

    // Neighbours of an active piece in the status order, or null.
    CurvePiece* below(const CurvePiece& piece) const {
        std::int32_t at = piece.statusSlot;
        if (nodes_[at].left >= 0) {
            at = nodes_[at].left;
            while (nodes_[at].right >= 0) {
                at = nodes_[at].right;
            }
            return nodes_[at].piece;
        }
        while (nodes_[at].parent >= 0 && nodes_[nodes_[at].parent].left == at) {
            at = nodes_[at].parent;
        }
        return nodes_[at].parent >= 0 ? nodes_[nodes_[at].parent].piece : nullptr;
    }

    CurvePiece* above(const CurvePiece& piece) const {
        std::int32_t at = piece.statusSlot;
        if (nodes_[at].right >= 0) {
            at = nodes_[at].right;
            while (nodes_[at].left >= 0) {
                at = nodes_[at].left;
            }
            return nodes_[at].piece;
        }
        while (nodes_[at].parent >= 0 && nodes_[nodes_[at].parent].right == at) {
            at = nodes_[at].parent;
        }
        return nodes_[at].parent >= 0 ? nodes_[nodes_[at].parent].piece : nullptr;
    }

    // Each piece takes the other's position.
    void exchange(CurvePiece& a, CurvePiece& b) {
        std::swap(a.statusSlot, b.statusSlot);
        nodes_[a.statusSlot].piece = &a;
        nodes_[b.statusSlot].piece = &b;
    }

private:
    struct Node {
        CurvePiece* piece = nullptr;
        std::int32_t parent = -1;
        std::int32_t left = -1;
        std::int32_t right = -1;
        std::uint64_t priority = 0;
    };

    static std::uint64_t hashSlot(std::uint64_t v) {
        // splitmix64 finaliser: well-spread, fixed priorities.
        v += 0x9e3779b97f4a7c15ull;
        v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ull;
        v = (v ^ (v >> 27)) * 0x94d049bb133111ebull;
        return v ^ (v >> 31);
    }

    std::int32_t newSlot(CurvePiece& piece) {
        std::int32_t slot;
        if (!freeSlots_.empty()) {
            slot = freeSlots_.back();
            freeSlots_.pop_back();
        } else {
            slot = static_cast<std::int32_t>(nodes_.size());
            nodes_.emplace_back();
        }
        Node& node = nodes_[slot];
        node.piece = &piece;
        node.parent = node.left = node.right = -1;
        // A fresh priority per insertion keeps the treap balanced in expectation even when
        // slots are reused.
        node.priority = hashSlot(insertions_++);
        piece.statusSlot = slot;
        return slot;
    }

    // Rotates node n above its parent, keeping the in-order sequence.
    void rotateUp(std::int32_t n) {
        const std::int32_t p = nodes_[n].parent;
        const std::int32_t g = nodes_[p].parent;
        if (nodes_[p].left == n) {
            const std::int32_t inner = nodes_[n].right;
            nodes_[p].left = inner;
            if (inner >= 0) {
                nodes_[inner].parent = p;
            }
            nodes_[n].right = p;
        } else {
            const std::int32_t inner = nodes_[n].left;
            nodes_[p].right = inner;
            if (inner >= 0) {
                nodes_[inner].parent = p;
            }
            nodes_[n].left = p;
        }
        nodes_[p].parent = n;
        nodes_[n].parent = g;
        if (g < 0) {
            root_ = n;
        } else if (nodes_[g].left == p) {
            nodes_[g].left = n;
        } else {
            nodes_[g].right = n;
        }
    }

    std::vector<Node> nodes_;
    std::vector<std::int32_t> freeSlots_;
    std::int32_t root_ = -1;
    std::uint64_t insertions_ = 0;
};

// Event a is taken before event b: by abscissa, then rank, then the order of making.
bool hasPriority(const SweepEvent& a, const SweepEvent& b) {
    if (a.x != b.x) {
        return a.x < b.x;
    }
    if (a.rank != b.rank) {
        return a.rank < b.rank;
    }
    return a.seq < b.seq;
}

std::uint8_t rankOf(SweepEventKind kind, bool vertical) {
    switch (kind) {
        case SweepEventKind::SegmentEnd:
        case SweepEventKind::PieceEnd:
            return 0;
        case SweepEventKind::Crossing:
        case SweepEventKind::NeighbourCheck:
            return 1;
        case SweepEventKind::PieceStart:
            return vertical ? 3 : 2;
    }
    return 0;
}

// The event queue. Piece starts are sorted once. Neighbour checks and crossings made at
// the abscissa being swept wait in a first-in first-out list: they all share its x and
// rank, so the order they were made in is their order. The other events the sweep makes
// (ends, and crossings ahead) go into a binary heap, which stays about as large as the
// status. Taking the first of the three heads gives the events in exactly the order of
// hasPriority.
class EventQueue {
public:
    EventQueue(std::vector<SweepEvent> starts, std::size_t capacity) : starts_(std::move(starts)) {
        std::sort(starts_.begin(), starts_.end(), hasPriority);
        heap_.reserve(capacity);
    }

    void push(SweepEventKind kind, double x, std::int32_t first, std::int32_t second) {
        const SweepEvent e{x, made_++, first, second, kind, rankOf(kind, false)};
        if (e.rank == 1 && x == x_) {
            now_.push_back(e);
            return;
        }
        heap_.push_back(e);
        std::push_heap(heap_.begin(), heap_.end(), lowerPriority);
    }

    bool empty() const {
        return next_ == starts_.size() && heap_.empty() && nowFirst_ == now_.size();
    }

    SweepEvent pop() {
        enum class Source { Starts, Heap, Now } from = Source::Starts;
        const SweepEvent* best = next_ < starts_.size() ? &starts_[next_] : nullptr;
        if (!heap_.empty() && (best == nullptr || hasPriority(heap_.front(), *best))) {
            best = &heap_.front();
            from = Source::Heap;
        }
        if (nowFirst_ < now_.size() && (best == nullptr || hasPriority(now_[nowFirst_], *best))) {
            best = &now_[nowFirst_];
            from = Source::Now;
        }
        SweepEvent e;
        switch (from) {
            case Source::Starts:
                e = starts_[next_++];
                break;
            case Source::Heap:
                std::pop_heap(heap_.begin(), heap_.end(), lowerPriority);
                e = heap_.back();
                heap_.pop_back();
                break;
            case Source::Now:
                e = now_[nowFirst_++];
                if (nowFirst_ == now_.size()) {
                    now_.clear();
                    nowFirst_ = 0;
                }
                break;
        }
        // The list holds events of the abscissa last taken only: they all come before
        // every event of a greater one.
        x_ = e.x;
        return e;
    }

private:
    // The standard heap keeps its greatest element first: "less" is lower priority.
    static bool lowerPriority(const SweepEvent& a, const SweepEvent& b) {
        return hasPriority(b, a);
    }

    std::vector<SweepEvent> starts_;
    std::size_t next_ = 0;
    std::vector<SweepEvent> heap_;
    std::vector<SweepEvent> now_;
    std::size_t nowFirst_ = 0;
    // Abscissa of the last event taken.
    double x_ = -std::numeric_limits<double>::infinity();
    std::uint64_t made_ = 0;
};

struct SweepState {
    Arrangement& arrangement;
    // The swept pieces; an event names them by index.
    const std::vector<CurvePiece*>& pieces;
    SweepStatus status;
    EventQueue queue;
    // Exchanges of pieces found in the wrong order, counted per abscissa. Each one makes
    // an adjacent pair agree with its own crossing list, so they stop after a few per
    // piece; the bound only guarantees that rounding-made pair orders that contradict
    // each other around one point cannot exchange pieces forever.
    double exchangeX = 0.0;
    std::size_t exchangesAtX = 0;
    std::size_t exchangeLimit = 0;
    // Crossings handled so far, and the most allowed (WorkLimits::crossings).
    std::size_t crossings = 0;
    std::size_t crossingLimit = 0;
    // The count of sweeps running side by side, which the limit bounds together; null
    // for a sweep alone.
    std::atomic<std::size_t>* sharedCrossings = nullptr;
};

void pushEvent(SweepState& s, SweepEventKind kind, double x, CurvePiece* first,
               CurvePiece* second) {
    s.queue.push(kind, x, first->order, second != nullptr ? second->order : -1);
}

void pushNeighbourCheck(SweepState& s, double x, CurvePiece* below, CurvePiece* above) {
    if (below != nullptr && above != nullptr) {
        pushEvent(s, SweepEventKind::NeighbourCheck, x, below, above);
    }
}

void onPieceStart(SweepState& s, CurvePiece& p, double x) {
    if (isVerticalPiece(p)) {
        startEdge(s.arrangement, p, p.points.front(), nullptr, nullptr);
        endEdge(s.arrangement, p, p.points.back(), nullptr, nullptr);
        return;
    }
    s.status.insert(p);
    CurvePiece* b = s.status.below(p);
    CurvePiece* a = s.status.above(p);
    startEdge(s.arrangement, p, p.points.front(), b, a);
    pushNeighbourCheck(s, x, b, &p);
    pushNeighbourCheck(s, x, &p, a);
    pushEvent(s, SweepEventKind::SegmentEnd, p.points[p.segment + 1].x, &p, nullptr);
}

void onSegmentEnd(SweepState& s, CurvePiece& p, double x) {
    if (p.points.back().x > x) {
        // An inner vertex of a polyline is no vertex of the map: the edge runs on.
        ++p.segment;
        CurvePiece* b = s.status.below(p);
        CurvePiece* a = s.status.above(p);
        pushNeighbourCheck(s, x, b, &p);
        pushNeighbourCheck(s, x, &p, a);
        pushEvent(s, SweepEventKind::SegmentEnd, p.points[p.segment + 1].x, &p, nullptr);
    } else {
        pushEvent(s, SweepEventKind::PieceEnd, p.points.back().x, &p, nullptr);
    }
}

void onPieceEnd(SweepState& s, CurvePiece& p, double x) {
    CurvePiece* b = s.status.below(p);
    CurvePiece* a = s.status.above(p);
    s.status.remove(p);
    endEdge(s.arrangement, p, p.points.back(), b, a);
    pushNeighbourCheck(s, x, b, a);
}

// Whether the piece's current segment started before x, so that a wrong order at x is a
// crossing to make there. A piece that starts at x was just inserted by the pair order and
// is never exchanged at its first point. A polyline segment that starts at x counts as
// started before: its first point is an inner vertex of the polyline, and when that vertex
// lies on a neighbour the previous segment ran along (a stretch on the seam y = ±π or on a
// box side, a curve touching another there), the pair order changes at x itself. Left
// unexchanged, the status would contradict the pair order over the whole new segment and
// the vertex assembly would pull the piece onto far vertices.
bool startedBefore(const CurvePiece& piece, double x) {
    return x > piece.points[piece.segment].x || piece.segment > 0;
}

void onNeighbourCheck(SweepState& s, CurvePiece& a, CurvePiece& b, double x) {
    // Stale checks (a piece ended, or the two are no longer adjacent) are dropped.
    if (!(x < a.points.back().x && x < b.points.back().x)) {
        return;
    }
    if (a.statusSlot < 0 || b.statusSlot < 0 || s.status.above(a) != &b) {
        return;
    }
    if (x != s.exchangeX) {
        s.exchangeX = x;
        s.exchangesAtX = 0;
    }
    // One crossing list answers both questions below: b is below a at x exactly when a
    // is not below b there.
    const CrossingList list = crossingList(a, b);
    if (startedBefore(a, x) && startedBefore(b, x) && s.exchangesAtX < s.exchangeLimit &&
        !belowAt(list, x)) {
        ++s.exchangesAtX;
        // Already in the wrong order at x (a crossing at x itself, one passed while the
        // two were not adjacent, or a polyline turning away at a vertex that lies on
        // the other piece): exchange them here.
        pushEvent(s, SweepEventKind::Crossing, x, &a, &b);
        return;
    }
    const NextCrossing next = crossingAfter(list, x);
    if (next.found) {
        pushEvent(s, SweepEventKind::Crossing, next.x, &a, &b);
    }
}

void onCrossing(SweepState& s, CurvePiece& a, CurvePiece& b, double x) {
    // Stale crossings of pieces that are no longer neighbours are dropped; a later
    // neighbour check finds them again.
    if (a.statusSlot < 0 || b.statusSlot < 0 || s.status.above(a) != &b) {
        return;
    }
    const std::size_t made =
        s.sharedCrossings != nullptr ? s.sharedCrossings->fetch_add(1) + 1 : ++s.crossings;
    if (made > s.crossingLimit) {
        throw WorkLimitExceeded{"the contact curves cross more than " +
                                std::to_string(s.crossingLimit) + " times"};
    }
    // The flatter piece gives the vertex ordinate (ties take b).
    const CurvePiece& flatter = std::fabs(pieceSlope(b, x)) > std::fabs(pieceSlope(a, x)) ? a : b;
    const Point p{x, pieceY(flatter, x, true)};
    CurvePiece* q = s.status.below(a);
    CurvePiece* r = s.status.above(b);
    s.status.exchange(a, b);
    endEdge(s.arrangement, a, p, q, &b);
    endEdge(s.arrangement, b, p, &a, r);
    startEdge(s.arrangement, b, p, q, &a);
    startEdge(s.arrangement, a, p, &b, r);
    pushNeighbourCheck(s, x, q, &b);
    pushNeighbourCheck(s, x, &a, r);
    if (a.isArc || b.isArc) {
        // An arc can cross the same piece twice.
        pushNeighbourCheck(s, x, &b, &a);
    }
}

}  // namespace

CrossingList crossingList(const CurvePiece& a, const CurvePiece& b) {
    // One fixed orientation per unordered pair: S is the piece of smaller order (the
    // address settles equal orders, which only hand-made tests leave).
    const bool aFirst = a.order != b.order ? a.order < b.order : &a < &b;
    const CurvePiece& s = aFirst ? a : b;
    const CurvePiece& t = aFirst ? b : a;
    CrossingList list = (s.isArc || t.isArc) ? arcCrossings(s, t) : segmentCrossings(s, t);
    if (!aFirst) {
        list.firstBelow = !list.firstBelow;
    }
    return list;
}

bool isBelowAt(const CurvePiece& a, const CurvePiece& b, double x) {
    return belowAt(crossingList(a, b), x);
}

NextCrossing nextCrossing(const CurvePiece& a, const CurvePiece& b, double x) {
    return crossingAfter(crossingList(a, b), x);
}

void startEdge(Arrangement& arrangement, CurvePiece& piece, Point p, CurvePiece* below,
               CurvePiece* above) {
    HalfEdge& h = addHalfEdge(arrangement);
    h.piece = &piece;
    h.origin = p;
    h.freeOnLeft = piece.freeOnLeft;
    piece.openEdge = &h;
    if (below != nullptr) {
        below->openEdge->hasAbove = true;
        appendBelow(arrangement, h, *below->openEdge);
    }
    if (above != nullptr) {
        appendBelow(arrangement, *above->openEdge, h);
        h.hasAbove = true;
    }
}

void endEdge(Arrangement& arrangement, CurvePiece& piece, Point p, CurvePiece* below,
             CurvePiece* above) {
    HalfEdge& t = addHalfEdge(arrangement);
    HalfEdge* open = piece.openEdge;
    t.piece = &piece;
    t.origin = p;
    t.freeOnLeft = !piece.freeOnLeft;
    t.twin = open;
    open->twin = &t;
    if (below != nullptr) {
        below->openEdge->hasAbove = true;
        appendBelow(arrangement, *open, *below->openEdge);
    }
    if (above != nullptr) {
        appendBelow(arrangement, *above->openEdge, *open);
        open->hasAbove = true;
    }
}

void sweepPieces(Arrangement& arrangement, PieceList& pieces, const WorkLimits& limits) {
    std::vector<CurvePiece*> list(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        list[i] = pieces[i].get();
    }
    sweepPieces(arrangement, list, limits);
}

void sweepPieces(Arrangement& arrangement, const std::vector<CurvePiece*>& pieces,
                 const WorkLimits& limits, std::atomic<std::size_t>* sharedCrossings) {
    // Events and the pair order name pieces by 32-bit indices.
    if (pieces.size() > static_cast<std::size_t>(INT32_MAX)) {
        throw WorkLimitExceeded{"the contact curves make more than " + std::to_string(INT32_MAX) +
                                " pieces"};
    }
    std::vector<SweepEvent> starts;
    starts.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        CurvePiece& piece = *pieces[i];
        piece.order = static_cast<std::int32_t>(i);
        if (piece.points.front() != piece.points.back()) {
            const bool vertical = isVerticalPiece(piece);
            starts.push_back({piece.points.front().x, i, piece.order, -1,
                              SweepEventKind::PieceStart,
                              rankOf(SweepEventKind::PieceStart, vertical)});
        }
    }
    SweepState s{arrangement, pieces, SweepStatus(pieces.size()),
                 EventQueue(std::move(starts), pieces.size() / 4 + 16)};
    s.exchangeLimit = 64 * pieces.size() + 1024;
    s.crossingLimit = limits.crossings;
    s.sharedCrossings = sharedCrossings;
    while (!s.queue.empty()) {
        const SweepEvent e = s.queue.pop();
        switch (e.kind) {
            case SweepEventKind::PieceStart:
                onPieceStart(s, *s.pieces[e.first], e.x);
                break;
            case SweepEventKind::SegmentEnd:
                onSegmentEnd(s, *s.pieces[e.first], e.x);
                break;
            case SweepEventKind::PieceEnd:
                onPieceEnd(s, *s.pieces[e.first], e.x);
                break;
            case SweepEventKind::Crossing:
                onCrossing(s, *s.pieces[e.first], *s.pieces[e.second], e.x);
                break;
            case SweepEventKind::NeighbourCheck:
                onNeighbourCheck(s, *s.pieces[e.first], *s.pieces[e.second], e.x);
                break;
        }
    }
}

}  // namespace kinemap
