#include "cspace/divided.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

#include "arrangement/pieces.h"
#include "arrangement/planar_map.h"
#include "contact/dispatch.h"
#include "cspace/free_space.h"
#include "geometry/offset.h"
#include "geometry/predicates.h"

namespace kinemap {

namespace {

// A chord must leave its vertex at least this far (the sine of the angle) from the
// loop's tangents there, so that it cannot graze the elements that meet at the vertex.
constexpr double chordAngle = 1e-3;
// The share of a chord, at its vertex end, that is checked by containment of its inner
// end rather than by crossing tests (which would find the vertex itself).
constexpr double chordTip = 1e-6;
// A region of one result whose deep point lies this many curve tolerances inside must
// be matched by the other result.
constexpr double matchClearance = 4.0;
// The two results' free areas may differ by this many curve tolerances times the
// boundary length, the width of the slivers that polylines of one curve leave.
constexpr double areaSlack = 2.0;

// Elements of the loop that are not corners (arcs of radius 0).
bool isCorner(const Element& e) {
    return isArc(e) && e.radius == 0;
}

// Whether the chord from c to the vertex v, where the loop leaves element `before` and
// enters element `after`, is one the loop can be cut along.
bool chordFits(const Loop& loop, Point c, Point v, const Element& before, const Element& after) {
    const Point d = c - v;
    const double length = std::sqrt(dot(d, d));
    if (!(length > 0)) return false;
    const Point u = (1.0 / length) * d;
    if (std::fabs(dot(u, exitNormal(before))) < chordAngle) return false;
    if (std::fabs(dot(u, entryNormal(after))) < chordAngle) return false;
    const Point tip = v + chordTip * d;
    if (!pointInLoop(loop, tip)) return false;
    const Element chord = makeSegment(c, tip, true);
    for (const Element& e : loop.elements)
        if (elementsIntersect(chord, e)) return false;
    return true;
}

// The piece of the loop from the non-corner element at index `first` up to (not
// including) the non-corner element at index `next`, cyclically, closed through c.
LoopPiece makePiece(const Loop& loop, std::size_t first, std::size_t next, Point c) {
    const std::size_t n = loop.elements.size();
    std::vector<std::int32_t> run;
    for (std::size_t k = first; k != next || run.empty(); k = (k + 1) % n)
        run.push_back(static_cast<std::int32_t>(k));
    // The corner at the piece's last vertex belongs to the turn into the next piece.
    while (!run.empty() && isCorner(loop.elements[static_cast<std::size_t>(run.back())]))
        run.pop_back();
    LoopPiece piece;
    piece.first = first;
    piece.center = c;
    const Point vs = entryPoint(loop.elements[first]);
    const Point ve = exitPoint(loop.elements[static_cast<std::size_t>(run.back())]);
    // The loop's corners at the two vertices, which the piece's own corners replace.
    const auto cornerAt = [&](std::size_t k) {
        return isCorner(loop.elements[k]) ? static_cast<std::int32_t>(k) : -1;
    };
    const std::int32_t cornerS = cornerAt((first + n - 1) % n);
    const std::int32_t cornerE = cornerAt((next + n - 1) % n);
    std::vector<Element>& out = piece.loop.elements;
    const auto push = [&](const Element& e, std::int32_t origin, std::int32_t stands) {
        out.push_back(e);
        piece.origins.push_back(origin);
        piece.standsFor.push_back(stands);
    };
    // closeJunction appends a corner after prev where the outline turns; prev and the
    // element following keep their places (the chords meet the loop at an angle, so neither is
    // changed but for the chord's end point).
    const auto join = [&](std::size_t prevIndex, Element following, std::int32_t stands) {
        Element prev = out[prevIndex];
        std::vector<Element> corner;
        closeJunction(prev, following, corner);
        out[prevIndex] = prev;
        for (const Element& e : corner) push(e, -1, stands);
        return following;
    };
    push(makeSegment(c, vs, true), -1, -1);
    for (std::size_t k = 0; k < run.size(); ++k) {
        const Element& e = loop.elements[static_cast<std::size_t>(run[k])];
        if (k == 0) {
            const Element joined = join(out.size() - 1, e, cornerS);
            push(joined, run[k], run[k]);
        } else {
            push(e, run[k], run[k]);
        }
    }
    const Element inward = join(out.size() - 1, makeSegment(ve, c, true), cornerE);
    push(inward, -1, -1);
    const Element closing = join(out.size() - 1, out.front(), -1);
    out.front() = closing;
    return piece;
}

// Whether the segment prev → cur lies on a side of the box.
bool onBoxSide(Point prev, Point cur, const ParamBox& box) {
    return (cur.x == prev.x && (prev.x == box.xmin || prev.x == box.xmax)) ||
           (cur.y == prev.y && (prev.y == box.ymin || prev.y == box.ymax));
}

// Appends one straight piece per ring segment of the regions (except those on the box
// sides, which the box's own pieces stand for), free on the regions' side, its curve
// the segment's source.
void appendFreeBoundary(const RegionList& list, const ParamBox& box, PieceList& pieces) {
    const bool withSources = list.sources.size() == list.regions.size();
    for (std::size_t r = 0; r < list.regions.size(); ++r) {
        const Region& region = list.regions[r];
        for (std::size_t k = 0; k < region.size(); ++k) {
            const Ring& ring = region[k];
            if (ring.empty()) continue;
            const std::vector<std::int32_t>* sources =
                withSources && list.sources[r][k].size() == ring.size() ? &list.sources[r][k]
                                                                        : nullptr;
            // Segment n − 1 closes the ring, from the last point to the first.
            std::size_t segment = ring.size() - 1;
            Point prev = ring.back();
            for (std::size_t i = 0; i < ring.size(); ++i) {
                const Point cur = ring[i];
                if (!(prev == cur) && !onBoxSide(prev, cur, box)) {
                    pieces.push_back(makeSegmentPiece(prev, cur, true));
                    pieces.back()->curve = sources ? (*sources)[segment] : -1;
                }
                prev = cur;
                segment = i;
            }
        }
    }
}

// The index of element e within loop, or -1 when e is not one of its elements.
std::int32_t elementIndex(const Loop& loop, const Element* e) {
    const std::less<const Element*> before;
    const Element* first = loop.elements.data();
    if (before(e, first) || !before(e, first + loop.elements.size())) return -1;
    return static_cast<std::int32_t>(e - first);
}

bool samePair(const ContactCurve& a, const ContactCurve& b) {
    return a.firstElement == b.firstElement && a.secondElement == b.secondElement;
}

double listArea(const RegionList& list) {
    double area = 0;
    for (const Region& region : list.regions) area += regionArea(region);
    return area;
}

double listPerimeter(const RegionList& list) {
    double length = 0;
    for (const Region& region : list.regions)
        for (const Ring& ring : region)
            for (std::size_t k = 0; k < ring.size(); ++k) {
                const Point d = ring[(k + 1) % ring.size()] - ring[k];
                length += std::sqrt(dot(d, d));
            }
    return length;
}

// Whether every region of `from` that holds a point clear of its outline by more than
// clearance has that point inside some region of `into`.
bool deepPointsCovered(const RegionList& from, const RegionList& into, double clearance) {
    for (const Region& region : from.regions) {
        const DeepPoint deep = deepInteriorPoint(region, clearance);
        if (!(deep.clearance > clearance)) continue;
        bool covered = false;
        for (const Region& other : into.regions)
            if (regionContains(other, deep.point)) {
                covered = true;
                break;
            }
        if (!covered) return false;
    }
    return true;
}

// The free faces of the arrangement of curves, labelled by placement of the loops, with
// the curves' indices as sources; the half-edge count goes to halfEdges.
RegionList arrangeAndSelect(const Part& p, const Loop& loopA, const Loop& loopB, const Part& q,
                            const ParamBox& box, double curveTolerance, const WorkLimits& limits,
                            const std::vector<ContactCurve>& curves, std::size_t& halfEdges) {
    PieceList pieces;
    makeCurvePieces(q.rotating, box, curveTolerance, pieces, curves, limits);
    std::unique_ptr<Arrangement> arrangement = buildArrangement(pieces, limits);
    halfEdges = arrangement->edges.size();
    RegionList regions;
    selectFreeFaces(p, *arrangement, q, loopA, true, loopB, true, box, regions, curveTolerance,
                    limits);
    return regions;
}

std::function<void(const DividedStats&)>& observerSlot() {
    static std::function<void(const DividedStats&)> observer;
    return observer;
}

}  // namespace

void setDividedObserver(std::function<void(const DividedStats&)> observer) {
    observerSlot() = std::move(observer);
}

std::optional<std::vector<LoopPiece>> cutLoopByChords(const Loop& loop, std::size_t runLength) {
    runLength = std::max<std::size_t>(runLength, 1);
    std::vector<std::size_t> plain;
    for (std::size_t k = 0; k < loop.elements.size(); ++k)
        if (!isCorner(loop.elements[k])) plain.push_back(k);
    const std::size_t m = plain.size();
    if (m < 2 * runLength) return std::nullopt;
    Point c{0, 0};
    for (const std::size_t k : plain) c = c + entryPoint(loop.elements[k]);
    c = (1.0 / static_cast<double>(m)) * c;
    if (!pointInLoop(loop, c)) return std::nullopt;
    const std::size_t count = (m + runLength - 1) / runLength;
    // The element before plain[t] that the loop leaves at its entry vertex (a corner or
    // a plain element, whose exit normal is that of the turn's start).
    const auto before = [&](std::size_t t) -> const Element& {
        const std::size_t k = plain[t];
        return loop.elements[(k + loop.elements.size() - 1) % loop.elements.size()];
    };
    std::vector<std::size_t> cuts;
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t ideal = r * m / count;
        const std::size_t reach = std::max<std::size_t>(1, runLength / 4);
        bool found = false;
        for (std::size_t step = 0; step <= 2 * reach && !found; ++step) {
            // 0, +1, −1, +2, −2, ...
            const std::size_t shift = (step + 1) / 2;
            const std::size_t t = step % 2 == 1 ? (ideal + shift) % m : (ideal + m - shift) % m;
            if (!cuts.empty() && (t == cuts.back() || t == cuts.front())) continue;
            const Element& after = loop.elements[plain[t]];
            // A corner before the vertex carries the turn; its exit normal is the after
            // element's entry normal, so the test uses the plain element before it.
            const Element* prior = &before(t);
            if (isCorner(*prior)) {
                const std::size_t k = plain[t];
                const std::size_t n = loop.elements.size();
                prior = &loop.elements[(k + n - 2) % n];
            }
            if (chordFits(loop, c, entryPoint(after), *prior, after)) {
                cuts.push_back(t);
                found = true;
            }
        }
        if (!found) return std::nullopt;
    }
    // Shifted cuts must still run round the loop once, in order.
    for (std::size_t r = 1; r < cuts.size(); ++r)
        if (cuts[r] <= cuts[r - 1]) return std::nullopt;
    std::vector<LoopPiece> pieces;
    for (std::size_t r = 0; r < cuts.size(); ++r)
        pieces.push_back(makePiece(loop, plain[cuts[r]], plain[cuts[(r + 1) % cuts.size()]], c));
    return pieces;
}

std::optional<LoopPairFreeRegions> dividedLoopPairFreeSpace(
    const Part& p, const Loop& loopA, const Loop& loopB, const Part& q, const ParamBox& box,
    double curveTolerance, const WorkLimits& limits, std::size_t runLength, DividedStats* stats) {
    std::optional<std::vector<LoopPiece>> piecesA = cutLoopByChords(loopA, runLength);
    if (!piecesA) return std::nullopt;
    std::optional<std::vector<LoopPiece>> piecesB = cutLoopByChords(loopB, runLength);
    if (!piecesB) return std::nullopt;
    const Point offset = q.refPoint - p.refPoint;
    DividedStats counts;
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    Clock::time_point t = Clock::now();
    LoopPairFreeRegions result;
    loopContactCurves(loopA, loopB, p.rotating, q.rotating, offset, result.curves, limits.curves);
    const std::vector<ContactCurve>& curves = result.curves;
    counts.curveSeconds = since(t);
    t = Clock::now();
    const std::size_t na = piecesA->size();
    const std::size_t nb = piecesB->size();
    // Which piece every element of the loops went to.
    std::vector<std::int32_t> pieceOfA(loopA.elements.size(), -1);
    std::vector<std::int32_t> pieceOfB(loopB.elements.size(), -1);
    for (std::size_t i = 0; i < na; ++i)
        for (const std::int32_t o : (*piecesA)[i].origins)
            if (o >= 0) pieceOfA[static_cast<std::size_t>(o)] = static_cast<std::int32_t>(i);
    for (std::size_t j = 0; j < nb; ++j)
        for (const std::int32_t o : (*piecesB)[j].origins)
            if (o >= 0) pieceOfB[static_cast<std::size_t>(o)] = static_cast<std::int32_t>(j);
    // The curves of each piece pair, as indices into curves; a curve of an element that
    // no piece holds (a corner at a cut, replaced there) belongs to none.
    std::vector<std::vector<std::size_t>> buckets(na * nb);
    for (std::size_t k = 0; k < curves.size(); ++k) {
        const std::int32_t ia = elementIndex(loopA, curves[k].firstElement);
        const std::int32_t ib = elementIndex(loopB, curves[k].secondElement);
        if (ia < 0 || ib < 0) continue;
        const std::int32_t i = pieceOfA[static_cast<std::size_t>(ia)];
        const std::int32_t j = pieceOfB[static_cast<std::size_t>(ib)];
        if (i < 0 || j < 0) continue;
        buckets[static_cast<std::size_t>(i) * nb + static_cast<std::size_t>(j)].push_back(k);
    }
    // The first curve of every element pair that has curves (those of one pair are
    // consecutive in curves).
    std::unordered_map<std::uint64_t, std::int32_t> firstOfPair;
    const std::uint64_t columns = loopB.elements.size();
    for (std::size_t k = 0; k < curves.size(); ++k) {
        const std::int32_t ia = elementIndex(loopA, curves[k].firstElement);
        const std::int32_t ib = elementIndex(loopB, curves[k].secondElement);
        if (ia < 0 || ib < 0) continue;
        firstOfPair.emplace(
            static_cast<std::uint64_t>(ia) * columns + static_cast<std::uint64_t>(ib),
            static_cast<std::int32_t>(k));
    }
    const auto firstCurveOf = [&](std::int32_t ia, std::int32_t ib) -> std::int32_t {
        if (ia < 0 || ib < 0) return -1;
        const auto found = firstOfPair.find(static_cast<std::uint64_t>(ia) * columns +
                                            static_cast<std::uint64_t>(ib));
        return found == firstOfPair.end() ? -1 : found->second;
    };
    const std::size_t subProblems = na * nb;
    std::vector<OptionalRegionList> level(subProblems);
    std::vector<std::size_t> halfEdges(subProblems, 0);
    std::vector<std::exception_ptr> errors(subProblems);
    const auto solve = [&](std::size_t s) {
        const std::size_t cell = s;
        const LoopPiece& a = (*piecesA)[cell / nb];
        const LoopPiece& b = (*piecesB)[cell % nb];
        try {
            // The piece pair's curves: those of the loops' elements it holds, then those
            // of the chords and the corners the cut added.
            std::vector<ContactCurve> local;
            std::vector<std::int32_t> global;
            for (const std::size_t k : buckets[cell]) {
                local.push_back(curves[k]);
                global.push_back(static_cast<std::int32_t>(k));
            }
            for (std::size_t ea = 0; ea < a.loop.elements.size(); ++ea) {
                for (std::size_t eb = 0; eb < b.loop.elements.size(); ++eb) {
                    if (a.origins[ea] >= 0 && b.origins[eb] >= 0) continue;
                    const Element& e1 = a.loop.elements[ea];
                    const Element& e2 = b.loop.elements[eb];
                    if (!elementsMayTouch(e1, e2, p.rotating, q.rotating, offset)) continue;
                    elementContactCurves(e1, e2, p.rotating, q.rotating, offset, local);
                    // A corner the cut put at a vertex of the loop stands for the loop's
                    // corner there: its curves name that corner's.
                    const std::int32_t named = firstCurveOf(a.standsFor[ea], b.standsFor[eb]);
                    global.resize(local.size(), named);
                }
            }
            RegionList free = arrangeAndSelect(p, a.loop, b.loop, q, box, curveTolerance, limits,
                                               local, halfEdges[s]);
            // Sources name the loops' curves; the chords' curves are of no curve of them.
            for (auto& region : free.sources)
                for (auto& ring : region)
                    for (std::int32_t& source : ring)
                        if (source >= 0) source = global[static_cast<std::size_t>(source)];
            if (!free.regions.empty()) level[s] = std::move(free);
        } catch (...) {
            errors[s] = std::current_exception();
        }
    };
    tbb::parallel_for(std::size_t{0}, subProblems, solve);
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
    counts.pieceSeconds = since(t);
    t = Clock::now();
    std::size_t subHalfEdges = 0;
    for (const std::size_t h : halfEdges) subHalfEdges += h;
    // The pieces' unions that the tree's blocks stand for: a block of consecutive
    // pieces of each loop is placed as one loop.
    const auto blockLoop = [](const Loop& loop, const std::vector<LoopPiece>& pieces,
                              std::size_t first, std::size_t last) {
        if (first == 0 && last == pieces.size()) return loop;
        if (last == first + 1) return pieces[first].loop;
        return makePiece(loop, pieces[first].first, pieces[last % pieces.size()].first,
                         pieces[first].center)
            .loop;
    };
    // The free space of the pieces [i0, i1) of A against [j0, j1) of B: the intersection
    // of the free spaces of its two halves (split along the longer side), as the faces
    // of the arrangement of their boundaries that place the two blocks apart. Labelling
    // by placement rather than by counting crossed boundaries keeps coincident
    // boundaries right (a chord's curves bound the pieces on both of its sides).
    struct Block {
        OptionalRegionList free;
        std::exception_ptr error;
    };
    const std::function<Block(std::size_t, std::size_t, std::size_t, std::size_t)> merge =
        [&](std::size_t i0, std::size_t i1, std::size_t j0, std::size_t j1) -> Block {
        if (i1 - i0 == 1 && j1 - j0 == 1) return {std::move(level[i0 * nb + j0]), nullptr};
        Block first;
        Block second;
        const bool alongA = i1 - i0 >= j1 - j0;
        const std::size_t im = (i0 + i1) / 2;
        const std::size_t jm = (j0 + j1) / 2;
        tbb::parallel_invoke(
            [&] { first = alongA ? merge(i0, im, j0, j1) : merge(i0, i1, j0, jm); },
            [&] { second = alongA ? merge(im, i1, j0, j1) : merge(i0, i1, jm, j1); });
        if (first.error) return {std::nullopt, first.error};
        if (second.error) return {std::nullopt, second.error};
        if (!first.free || !second.free) return {};
        Block out;
        try {
            const Loop a = blockLoop(loopA, *piecesA, i0, i1);
            const Loop b = blockLoop(loopB, *piecesB, j0, j1);
            PieceList pieces;
            appendFreeBoundary(*first.free, box, pieces);
            appendFreeBoundary(*second.free, box, pieces);
            first = Block();
            second = Block();
            addBoxPieces(q.rotating, pieces, box);
            std::unique_ptr<Arrangement> arrangement = buildArrangement(pieces, limits);
            RegionList free;
            selectFreeFaces(p, *arrangement, q, a, true, b, true, box, free, curveTolerance,
                            limits);
            if (!free.regions.empty()) out.free = std::move(free);
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    };
    Block top = merge(0, na, 0, nb);
    if (top.error) std::rethrow_exception(top.error);
    const bool absent = !top.free;
    counts.treeSeconds = since(t);
    t = Clock::now();
    RegionList divided;
    if (!absent) divided = std::move(*top.free);
    // The curves the divided boundary follows, in the loops' order.
    std::vector<char> named(curves.size(), 0);
    for (const auto& region : divided.sources)
        for (const auto& ring : region)
            for (const std::int32_t source : ring)
                if (source >= 0) named[static_cast<std::size_t>(source)] = 1;
    // Every curve of the element pairs next to a named one is kept as well (the
    // elements either side of each, corners included): where two curves of neighbouring
    // elements meet or run together, the divided boundary may follow either.
    {
        const std::size_t sizeA = loopA.elements.size();
        const std::size_t sizeB = loopB.elements.size();
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        for (std::size_t k = 0; k < curves.size(); ++k) {
            if (!named[k]) continue;
            const std::int32_t ia = elementIndex(loopA, curves[k].firstElement);
            const std::int32_t ib = elementIndex(loopB, curves[k].secondElement);
            if (ia < 0 || ib < 0) continue;
            pairs.emplace_back(static_cast<std::size_t>(ia), static_cast<std::size_t>(ib));
        }
        for (const auto& [ia, ib] : pairs)
            for (std::size_t da = 0; da < 3; ++da)
                for (std::size_t db = 0; db < 3; ++db) {
                    const std::int32_t first =
                        firstCurveOf(static_cast<std::int32_t>((ia + sizeA + da - 1) % sizeA),
                                     static_cast<std::int32_t>((ib + sizeB + db - 1) % sizeB));
                    if (first < 0) continue;
                    for (std::size_t k = static_cast<std::size_t>(first);
                         k < curves.size() &&
                         samePair(curves[k], curves[static_cast<std::size_t>(first)]);
                         ++k)
                        named[k] = 1;
                }
    }
    std::vector<ContactCurve> kept;
    for (std::size_t k = 0; k < curves.size(); ++k)
        if (named[k]) kept.push_back(curves[k]);
    std::size_t finalHalfEdges = 0;
    RegionList final =
        arrangeAndSelect(p, loopA, loopB, q, box, curveTolerance, limits, kept, finalHalfEdges);
    // The final arrangement holds a subset of the curves: a free face it misses would be
    // a face the divided result has and it has not, or a difference in area.
    const double clearance = matchClearance * curveTolerance;
    const bool agree =
        std::fabs(listArea(final) - listArea(divided)) <=
            areaSlack * curveTolerance * std::max(listPerimeter(final), listPerimeter(divided)) +
                1e-12 * (box.xmax - box.xmin) * (box.ymax - box.ymin) &&
        deepPointsCovered(divided, final, clearance) &&
        deepPointsCovered(final, divided, clearance);
    counts.finalSeconds = since(t);
    counts.piecesA = na;
    counts.piecesB = nb;
    counts.subProblems = subProblems;
    counts.curves = curves.size();
    counts.boundaryCurves = kept.size();
    counts.subCrossings = subHalfEdges / 4;
    counts.finalCrossings = finalHalfEdges / 4;
    counts.fellBack = !agree;
    if (stats) *stats = counts;
    if (observerSlot()) observerSlot()(counts);
    if (agree) {
        result.curves = std::move(kept);
        result.regions = std::move(final);
        return result;
    }
    std::size_t wholeHalfEdges = 0;
    result.regions = arrangeAndSelect(p, loopA, loopB, q, box, curveTolerance, limits,
                                      result.curves, wholeHalfEdges);
    return result;
}

DivideMode divideModeFrom(const char* dc, const char* run) {
    DivideMode m;
    // Measured on stars, gears, trains and cams (bench/divided_bench.cpp): two
    // translating star polygons of 64 vertices (9216 element pairs) already gain
    // twofold, while rotating pairs gain nothing (their curves run across the whole
    // angle range, so about 40% of them bound the free space and the pieces' free
    // spaces do not get smaller as they are intersected).
    m.elementPairs = 10000;
    m.runLength = 4;
    if (dc && std::strcmp(dc, "0") == 0) m.enabled = false;
    if (dc && std::strcmp(dc, "always") == 0) {
        m.elementPairs = 0;
        m.translatingOnly = false;
    }
    if (run && std::atoi(run) > 0) m.runLength = static_cast<std::size_t>(std::atoi(run));
    return m;
}

namespace {

DivideMode& modeSlot() {
    static DivideMode mode =
        divideModeFrom(std::getenv("KINEMAP_DC"), std::getenv("KINEMAP_DC_RUN"));
    return mode;
}

}  // namespace

DivideMode divideMode() {
    return modeSlot();
}

void setDivideMode(const DivideMode& mode) {
    modeSlot() = mode;
}

}  // namespace kinemap
