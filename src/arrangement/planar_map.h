#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "arrangement/pieces.h"
#include "geometry/element.h"

namespace kinemap {

// The planar subdivision of a configuration plane induced by a piece list.
//
// Vocabulary: every edge is a pair of twin half-edges; a vertex is implicit, the set of
// half-edges whose origins are equal in both coordinates (never merged by distance),
// linked clockwise through `next`; a face lies on the left of every half-edge of its
// boundary cycles, which are walked h → h.twin.next. A half-edge is tiny when its
// squared length is below 1e-14: tiny edges join near-coincident vertices and are
// ignored when faces are classified and depths propagated.

struct Face;
struct HalfEdge;

// A list of half-edges recorded as sweep neighbours, held as a chain of links in the
// arrangement's shared link store (so that the sweep allocates per link only when the
// store grows). head and tail are indices into Arrangement::links, -1 when empty.
struct EdgeLinkList {
    std::int32_t head = -1;
    std::int32_t tail = -1;
    bool empty() const { return head < 0; }
};

// One entry of a neighbour list: the recorded half-edge, by its position in
// Arrangement::edges (HalfEdge::id), and the next link (-1 at the end). Eight bytes, as
// the sweep records several per crossing.
struct EdgeLink {
    std::int32_t edge = -1;
    std::int32_t next = -1;
};

// Fields are ordered widest first, so that the record has no inner padding (64 bytes).
struct HalfEdge {
    // The piece the edge lies on; the edge is the part of the piece between origin and
    // the twin's origin. Not owned (the caller's piece list owns it).
    CurvePiece* piece = nullptr;
    // Start vertex of this half-edge.
    Point origin;
    // The opposite half-edge of the same edge. Not owned (both live in the arrangement).
    HalfEdge* twin = nullptr;
    // Next half-edge clockwise around the same origin; null until vertex linking.
    HalfEdge* next = nullptr;
    // The face on the left; null until face tracing. Not owned. (The forward half-edges
    // met directly below this one in the sweep are kept apart, in
    // Arrangement::belowLists, as they serve the levels only.)
    Face* face = nullptr;
    // Vertical rank of the edge (both twins carry it); 0 until assigned.
    std::int32_t level = 0;
    // Position in Arrangement::sorted.
    std::int32_t index = 0;
    // Position in Arrangement::edges (0 … 2³¹ − 2), set by addHalfEdge.
    std::int32_t id = 0;
    // The region on the left of this half-edge (walking origin → twin's origin) is on the
    // free side of its piece.
    bool freeOnLeft = false;
    // Set once face tracing has assigned the half-edge to a face.
    bool visited = false;
    // Some forward half-edge was directly above this one in the sweep status at some
    // moment (only whether one was is needed: the level walk starts from edges without).
    bool hasAbove = false;
};

// The boundary cycles of a face, one half-edge each, in the order added: the first is
// held in the record itself and only further ones (holes of a bounded face) on the heap,
// since most faces have one cycle (16 bytes). Iterates like a vector of HalfEdge*.
class BoundaryList {
public:
    bool empty() const { return first_ == nullptr; }
    std::size_t size() const { return empty() ? 0 : more_ == nullptr ? 1 : 1 + more_->size(); }
    // Entry i, 0 ≤ i < size().
    HalfEdge* operator[](std::size_t i) const { return i == 0 ? first_ : (*more_)[i - 1]; }
    // Appends h (not null).
    void push_back(HalfEdge* h) {
        if (first_ == nullptr) {
            first_ = h;
            return;
        }
        if (more_ == nullptr) {
            more_ = std::make_unique<std::vector<HalfEdge*>>();
        }
        more_->push_back(h);
    }

    class Iterator {
    public:
        Iterator(const BoundaryList* list, std::size_t i) : list_(list), i_(i) {}
        HalfEdge* operator*() const { return (*list_)[i_]; }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return i_ != other.i_; }

    private:
        const BoundaryList* list_;
        std::size_t i_;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

private:
    // The first cycle's half-edge; null when there is none.
    HalfEdge* first_ = nullptr;
    // The others, in order; null until there is a second. Owned.
    std::unique_ptr<std::vector<HalfEdge*>> more_;
};

struct Face {
    // One half-edge of each boundary cycle; for a bounded face the first is its outer
    // boundary, the others are holes. The unbounded face has only holes.
    BoundaryList boundaries;
    // True when made; false as soon as one non-tiny boundary half-edge has freeOnLeft
    // false.
    bool free = true;
    // Written by propagateDepth; meaningful only after it has run.
    std::int32_t depth = 0;
    // Bounding box of the origins of all boundary half-edges.
    double xmin = 0.0;
    double xmax = 0.0;
    double ymin = 0.0;
    double ymax = 0.0;
};

struct Arrangement {
    // Every half-edge ever made, in creation order; owns them. A deque, so that pointers
    // to half-edges stay valid as more are appended.
    std::deque<HalfEdge> edges;
    // The final half-edges, two per edge (zero-length edges excluded), sorted by origin
    // (x, then y) and, at one origin, in clockwise rotation order. Does not own.
    std::vector<HalfEdge*> sorted;
    // All faces; faces[0] is the unbounded face. Owns them.
    std::deque<Face> faces;
    // Number of distinct origin points in sorted.
    std::int32_t vertexCount = 0;
    // Number of connected components of the map.
    std::int32_t componentCount = 0;
    // Per half-edge id (entries past the end are empty chains): the forward half-edges
    // directly below it in the sweep status at some moment, in the order met (an edge met
    // twice in a row recorded once). buildArrangement releases them and links once the
    // levels are labelled.
    std::deque<EdgeLinkList> belowLists;
    // Storage of every below chain.
    std::vector<EdgeLink> links;
    // The most half-edges the sweep and the vertex assembly may make (see
    // addHalfEdge); buildArrangement sets it from WorkLimits::halfEdges.
    std::size_t halfEdgeLimit = SIZE_MAX;
};

// A new half-edge at the end of arrangement.edges, its id set to its position. Throws
// WorkLimitExceeded ("the arrangement of the contact curves needs more than N
// half-edges") when there are already halfEdgeLimit, or 2³¹ − 1 (ids are 32-bit).
HalfEdge& addHalfEdge(Arrangement& arrangement);

// Appends edge (a half-edge of arrangement) to the below chain of upper (belowLists),
// unless it is already the chain's last entry. Throws WorkLimitExceeded ("the
// arrangement of the contact curves needs more than N neighbour links") before the
// store would pass 2³¹ − 1 links (links are indexed by 32 bits).
void appendBelow(Arrangement& arrangement, const HalfEdge& upper, const HalfEdge& edge);

// The below chain of h (empty when none was recorded, or after the release).
EdgeLinkList belowList(const Arrangement& arrangement, const HalfEdge& h);

// The half-edge a link records.
inline HalfEdge& linkedEdge(Arrangement& arrangement, const EdgeLink& link) {
    return arrangement.edges[static_cast<std::size_t>(link.edge)];
}
inline const HalfEdge& linkedEdge(const Arrangement& arrangement, const EdgeLink& link) {
    return arrangement.edges[static_cast<std::size_t>(link.edge)];
}

// A half-edge is tiny when the squared distance between its origin and its twin's
// origin is below 1e-14.
bool isTiny(const HalfEdge& h);

// The rotation order of sorted: a before b when a's origin is lexicographically smaller;
// at one origin by direction class (0 runs left, 1 vertical up, 2 runs right, 3 vertical
// down or zero length), then by level, ascending for classes 0 and 1 and descending for
// 2 and 3. Around a vertex this is clockwise starting from the left; levels, not angles,
// settle edges that leave on the same side, tangential ones included.
bool precedesInRotation(const HalfEdge& a, const HalfEdge& b);

// Builds the arrangement of the pieces: lone ends joined to what lies within rounding of
// them (joinNearEnds) and steep pieces normalised (the list may change and grow), crossing
// sweep, edge levels, vertex assembly, vertex linking, face tracing and
// the Euler check, which prints the line "nonplanar" to standard output when the map
// fails it (the arrangement is returned unchanged either way). The pieces must outlive
// the arrangement; its half-edges point into them. The sweep and the vertex assembly
// keep within limits (see sweepPieces and addHalfEdge).
std::unique_ptr<Arrangement> buildArrangement(PieceList& pieces, const WorkLimits& limits = {});

// Releases every half-edge and face and empties the lists; pieces are not touched.
void destroyArrangement(Arrangement& arrangement);

// Whether the face contains p: within the x-range of its box (xmin included, xmax not),
// an odd crossing count of an upward ray with its first boundary cycle and even counts
// with all others. The ray runs a hair to the right of p, so that vertices straight
// above p are counted by the edges that leave them to the right. A face without
// boundary contains nothing. Points on the boundary get either answer.
bool faceContains(const Face& face, Point p);

// The stages after the sweep, exposed for tests of hand-made maps.
void labelEdgeLevels(Arrangement& arrangement);

// Frees the neighbour links and below lists, which serve the levels only.
void releaseNeighbourLinks(Arrangement& arrangement);
void linkVertices(Arrangement& arrangement);
void traceFaces(Arrangement& arrangement);
// Whether F − E + V = C + 1 holds; prints nothing.
bool eulerRelationHolds(const Arrangement& arrangement);

// Structural check of a finished arrangement, for tests and debugging.
struct ArrangementCheck {
    bool valid = true;
    // The first problem found, empty when valid.
    std::string problem;
};

// Checks that twins are mutual and distinct, every sorted half-edge's twin is sorted,
// indices match positions, next cycles close around one origin and hold every sorted
// half-edge of it, every sorted half-edge has a face and boundary walks stay in it, the
// faces' boundary lists name their own half-edges, and the Euler relation holds.
ArrangementCheck validateArrangement(const Arrangement& arrangement);

// In a build with KINEMAP_VALIDATE: validateArrangement, and on a fault one line on
// standard error ("kinemap: check failed in WHERE: PROBLEM") and std::abort. In other
// builds nothing. where names the operation whose result is checked.
void checkArrangement(const Arrangement& arrangement, const char* where);

// Topological check of an arrangement of contact curves, for tests and debugging. Every
// obstacle boundary is a closed chain of curves, so every curve end inside the box is met
// by other curves there. A boundary left open lets the face walk turn back at the gap
// and run along the other side: the free and the blocked area become one face, and the
// open chain is a spur whose two sides both belong to it.
struct OpenEnds {
    // Vertices of degree 1 strictly inside the box, in sorted order, whose chain of
    // edges (up to the first vertex of another degree) is not all tiny.
    std::vector<Point> dangling;
    // Non-tiny edges whose two sides lie in one face and that belong to a tree hanging
    // into a face (removed by repeatedly cutting off degree-1 vertices), counted once
    // per edge, when at least one of their ends lies strictly inside the box.
    std::int32_t spurEdges = 0;
    // Non-tiny edges whose two sides lie in one face but that are left after all spurs
    // are cut off: bridges between two cycles (an island tied to its surroundings),
    // counted like spurEdges.
    std::int32_t bridgeEdges = 0;
    // One line naming the first finding, empty when there is none.
    std::string first;
    bool clean() const { return dangling.empty() && spurEdges == 0 && bridgeEdges == 0; }
};

// Finds the open ends of a finished arrangement (vertices linked and faces traced) whose
// curves should close every obstacle boundary inside box. Vertices on the box sides or
// outside the box may have degree 1 (curves leave the box there); tiny edges count as
// edges for degrees but not as spur or bridge edges.
OpenEnds findOpenEnds(const Arrangement& arrangement, const ParamBox& box);

}  // namespace kinemap
