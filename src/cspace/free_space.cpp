#include "cspace/free_space.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "arrangement/face_walks.h"
#include "arrangement/pieces.h"
#include "contact/dispatch.h"
#include "cspace/divided.h"
#include "cspace/placement.h"
#include "geometry/predicates.h"

namespace kinemap {

namespace {

// A face region smaller than this is not trusted to hold a test point.
constexpr double minimumTestArea = 1e-14;
// Face outlines drop points closer than this to the last one kept.
constexpr double outlineMergeTolerance = 1e-14;
// A face whose best interior point is closer to its outline than this many curve
// tolerances is thin: the outline follows each curve within one tolerance, so the
// true contact may pass on either side of such a point.
constexpr double thinFaceClearance = 4.0;

}  // namespace

Loop placeLoop(const Loop& loop, double c, double s, Point t) {
    Loop placed;
    placed.elements.reserve(loop.elements.size());
    for (const Element& e : loop.elements) placed.elements.push_back(transformElement(e, c, s, t));
    return placed;
}

bool loopsIntersect(const Loop& l1, const Loop& l2) {
    for (const Element& e1 : l1.elements)
        for (const Element& e2 : l2.elements)
            if (elementsIntersect(e1, e2)) return true;
    return false;
}

bool pointInLoop(const Loop& loop, Point p) {
    // A ray exactly through an element's end would meet two elements there, or graze
    // one; moving it off the end keeps the parity right. Each coincidence moves it
    // again, and later elements compare with the moved abscissa.
    double x = p.x;
    for (const Element& e : loop.elements)
        if (x == e.start.x || x == e.end.x) x = x + 1e-14;
    bool inside = false;
    const Point q = {x, p.y};
    for (const Element& e : loop.elements)
        if (crossesRayUp(e, q)) inside = !inside;
    return inside;
}

bool loopsOverlapAt(const Part& p, const Part& q, const Loop& loopA, bool aIsOuter,
                    const Loop& loopB, bool bIsOuter, Point configuration) {
    const LoopTransform atA = workingTransform(p, q, true, configuration);
    const LoopTransform atB = workingTransform(p, q, false, configuration);
    const Loop a = placeLoop(loopA, atA.c, atA.s, atA.t);
    const Loop b = placeLoop(loopB, atB.c, atB.s, atB.t);
    if (loopsIntersect(a, b)) return true;
    if (a.elements.empty() || b.elements.empty()) return false;
    const Point aPoint = a.elements.front().start;
    const Point bPoint = b.elements.front().start;
    if (aIsOuter && bIsOuter) return pointInLoop(b, aPoint) || pointInLoop(a, bPoint);
    if (aIsOuter) return !pointInLoop(b, aPoint);  // a must lie inside the hole b
    return !pointInLoop(a, bPoint);                // b must lie inside the hole a
}

namespace {

std::int32_t elementIndex(const Loop& loop, const Element* e);

// The most boundary half-edges of a face whose element pairs are tried before the loops
// are placed whole.
constexpr int boundaryPairTries = 32;

// Whether an element pair near a curve that the face's outer boundary follows intersects
// with the parts at configuration: the curve's two elements and their neighbours in their
// loops (a corner's contact is seen by the elements beside it). Each element is placed by
// the same transform as placeLoop uses for its whole loop, so a pair found here is one
// the placement of the whole loops finds too, and the face is blocked. False says
// nothing.
bool boundaryPairsIntersect(const Part& p, const Part& q, const Face& face, const Loop& loopA,
                            const Loop& loopB, const std::vector<ContactCurve>& curves,
                            Point configuration) {
    if (face.boundaries.empty() || loopA.elements.empty() || loopB.elements.empty()) return false;
    const LoopTransform atA = workingTransform(p, q, true, configuration);
    const LoopTransform atB = workingTransform(p, q, false, configuration);
    const std::size_t na = loopA.elements.size();
    const std::size_t nb = loopB.elements.size();
    const HalfEdge* first = face.boundaries[0];
    const HalfEdge* h = first;
    std::int32_t last = -1;
    for (int tries = 0; tries < boundaryPairTries; ++tries) {
        const std::int32_t curve = h->piece ? h->piece->curve : -1;
        if (curve >= 0 && curve != last && static_cast<std::size_t>(curve) < curves.size()) {
            last = curve;
            const ContactCurve& c = curves[static_cast<std::size_t>(curve)];
            const std::int32_t i = elementIndex(loopA, c.firstElement);
            const std::int32_t j = elementIndex(loopB, c.secondElement);
            if (i < 0 || j < 0) return false;
            Element a[3];
            Element b[3];
            for (std::size_t d = 0; d < 3; ++d) {
                a[d] = transformElement(
                    loopA.elements[(static_cast<std::size_t>(i) + na - 1 + d) % na], atA.c, atA.s,
                    atA.t);
                b[d] = transformElement(
                    loopB.elements[(static_cast<std::size_t>(j) + nb - 1 + d) % nb], atB.c, atB.s,
                    atB.t);
            }
            for (const Element& ea : a)
                for (const Element& eb : b)
                    if (elementsIntersect(ea, eb)) return true;
        }
        h = h->twin->next;
        if (h == nullptr || h == first) break;
    }
    return false;
}

}  // namespace

FaceLabels selectFreeFaces(const Part& p, Arrangement& arrangement, const Part& q,
                           const Loop& loopA, bool aIsOuter, const Loop& loopB, bool bIsOuter,
                           const ParamBox& box, RegionList& result, double curveTolerance,
                           const WorkLimits& limits,
                           const std::vector<ContactCurve>* contactCurves) {
    FaceLabels labels;
    const std::size_t n = arrangement.faces.size();
    const bool withSources = result.sources.size() == result.regions.size();
    // The faces are outlined and placed on every core TBB allows, each into its own
    // record; they are then taken in face order, so that the regions, the counts and the
    // first error (an outline past its limit) are those of the serial walk.
    struct FaceResult {
        bool free = false;
        bool placed = false;
        bool disagrees = false;
        bool thin = false;
        Region region;
        RingCurves curves;
        std::exception_ptr error;
    };
    std::vector<FaceResult> faces(n);
    const auto examine = [&](std::size_t k) {
        FaceResult& out = faces[k];
        const Face& face = arrangement.faces[k];
        Region& region = out.region;
        RingCurves& curves = out.curves;
        try {
            faceOutline(face, region, curveTolerance, outlineMergeTolerance, limits,
                        withSources ? &curves : nullptr);
        } catch (...) {
            out.error = std::current_exception();
            return;
        }
        // A face without area holds no configuration a motion could rest in.
        if (region.empty() || region[0].size() < 3 || !(regionArea(region) > minimumTestArea)) {
            out.region.clear();
            out.curves.clear();
            return;
        }
        // A point that far inside is not thin; a deeper one would change nothing.
        const double thin = thinFaceClearance * curveTolerance;
        const DeepPoint deep = deepInteriorPoint(region, thin);
        // Contact curves run on beyond the box; the faces they make out there are not
        // configurations of the pair. The box sides are edges, so a face lies wholly
        // inside or wholly outside.
        const Point c = deep.point;
        bool isFree = false;
        if (deep.clearance > 0 && c.x > box.xmin && c.x < box.xmax && c.y > box.ymin &&
            c.y < box.ymax) {
            // The placement decides: the parts at a point strictly inside the face
            // overlap or they do not, and every point of a face of a complete
            // arrangement shares that answer. The free flags of the edges say the same
            // unless a curve's side is wrong; where they disagree the placement wins,
            // except in a face too thin to hold a point clear of its edges by more than
            // the curves' tolerance, whose placement may sit on the far side of the true
            // contact: such a face is free only when its edges agree, so one with a
            // blocked edge is not placed at all.
            if (!face.free && deep.clearance < thin) {
                out.thin = true;
            } else {
                out.placed = true;
                isFree = !(contactCurves &&
                           boundaryPairsIntersect(p, q, face, loopA, loopB, *contactCurves, c)) &&
                         !workingLoopsOverlapAt(p, q, loopA, aIsOuter, loopB, bIsOuter, c);
                out.disagrees = isFree != face.free;
            }
        }
        out.free = isFree;
        if (!isFree) {
            out.region.clear();
            out.curves.clear();
            return;
        }
        // A hole without area is a component whose curves come within the tolerance of
        // each other all along (two chords of one lens): nothing of it is resolved.
        std::size_t kept = 1;
        for (std::size_t r = 1; r < region.size(); ++r) {
            if (!(std::fabs(ringArea(region[r])) > minimumTestArea)) continue;
            if (kept != r) {
                region[kept] = std::move(region[r]);
                if (withSources) curves[kept] = std::move(curves[r]);
            }
            ++kept;
        }
        region.resize(kept);
        if (withSources) curves.resize(kept);
    };
    // Face 0 is the unbounded face, outside the box.
    tbb::parallel_for(std::size_t{1}, std::max<std::size_t>(n, 1), examine);
    for (std::size_t k = 1; k < n; ++k) {
        FaceResult& face = faces[k];
        if (face.error) std::rethrow_exception(face.error);
        labels.thin += face.thin ? 1 : 0;
        labels.placed += face.placed ? 1 : 0;
        labels.disagreements += face.disagrees ? 1 : 0;
        if (!face.free) continue;
        result.regions.push_back(std::move(face.region));
        if (withSources) result.sources.push_back(std::move(face.curves));
    }
    return labels;
}

namespace {

// The index of element e within loop, or -1 when e is not one of its elements.
std::int32_t elementIndex(const Loop& loop, const Element* e) {
    const std::less<const Element*> before;
    const Element* first = loop.elements.data();
    if (before(e, first) || !before(e, first + loop.elements.size())) return -1;
    return static_cast<std::int32_t>(e - first);
}

// Replaces the curve indices (into curves) of the sources of regions from on by indices
// into record.contacts, appending every curve at its first use; localToRecord caches
// the mapping (-1 until a curve is used).
void recordSources(RegionList& result, std::size_t from, const std::vector<ContactCurve>& curves,
                   const Loop& loopA, std::int32_t loopIndexA, const Loop& loopB,
                   std::int32_t loopIndexB, const ContactRecord& record) {
    std::vector<std::int32_t> localToRecord(curves.size(), -1);
    for (std::size_t r = from; r < result.sources.size(); ++r) {
        for (std::vector<std::int32_t>& ring : result.sources[r]) {
            for (std::int32_t& source : ring) {
                if (source < 0) continue;
                std::int32_t& mapped = localToRecord[static_cast<std::size_t>(source)];
                if (mapped < 0) {
                    const ContactCurve& curve = curves[static_cast<std::size_t>(source)];
                    mapped = static_cast<std::int32_t>(record.contacts->size());
                    record.contacts->push_back(
                        {{record.firstBody, loopIndexA, elementIndex(loopA, curve.firstElement)},
                         {record.secondBody, loopIndexB, elementIndex(loopB, curve.secondElement)},
                         curve.start,
                         curve.end,
                         curve.shape});
                }
                source = mapped;
            }
        }
    }
}

}  // namespace

OptionalRegionList loopPairFreeSpace(const Part& p, const std::vector<Loop>& loopsA,
                                     const std::vector<Loop>& loopsB, const Part& q,
                                     const ParamBox& box, double curveTolerance,
                                     const WorkLimits& limits, const ContactRecord& record) {
    RegionList result;
    const Point offset = q.refPoint - p.refPoint;
    // The admissible loop pairs: outer with outer, outer with hole, never hole with hole.
    // A hole without elements takes nothing out of its body, so it frees nothing either
    // (placing the parts finds nothing inside it).
    const auto emptyHole = [](const std::vector<Loop>& loops, std::size_t k) {
        return k > 0 && loops[k].elements.empty();
    };
    std::vector<std::pair<std::size_t, std::size_t>> loopPairs;
    for (std::size_t i = 0; i < loopsA.size(); ++i)
        for (std::size_t j = 0; j < loopsB.size(); ++j)
            if ((i == 0 || j == 0) && !emptyHole(loopsA, i) && !emptyHole(loopsB, j))
                loopPairs.emplace_back(i, j);
    // Each loop pair is analysed into its own record, in parallel; the records are then
    // taken in the serial order, so that the regions, the recorded curves and the first
    // error do not depend on the thread count.
    struct LoopPairResult {
        std::vector<ContactCurve> curves;
        RegionList regions;
        std::exception_ptr error;
    };
    std::vector<LoopPairResult> results(loopPairs.size());
    const auto analyse = [&](std::size_t k) {
        const auto [i, j] = loopPairs[k];
        LoopPairResult& out = results[k];
        try {
            // Curves, pieces and arrangement live for this loop pair only.
            const std::size_t na = loopsA[i].elements.size();
            const std::size_t nb = loopsB[j].elements.size();
            if (nb != 0 && na > limits.elementPairs / nb) {
                throw WorkLimitExceeded{"the loops have " + std::to_string(na) + " × " +
                                            std::to_string(nb) + " element pairs, more than " +
                                            std::to_string(limits.elementPairs),
                                        false};
            }
            // A large pair of outer loops is divided: its cost then follows the free
            // boundary rather than the crossings deep inside the blocked set.
            const DivideMode mode = divideMode();
            if (mode.enabled && i == 0 && j == 0 && na * nb >= mode.elementPairs &&
                (!mode.translatingOnly || (!p.rotating && !q.rotating))) {
                std::optional<LoopPairFreeRegions> divided = dividedLoopPairFreeSpace(
                    p, loopsA[i], loopsB[j], q, box, curveTolerance, limits, mode.runLength);
                if (divided) {
                    out.curves = std::move(divided->curves);
                    out.regions = std::move(divided->regions);
                    return;
                }
            }
            loopContactCurves(loopsA[i], loopsB[j], p.rotating, q.rotating, offset, out.curves,
                              limits.curves);
            PieceList pieces;
            makeCurvePieces(q.rotating, box, curveTolerance, pieces, out.curves, limits);
            std::unique_ptr<Arrangement> arrangement = buildArrangement(pieces, limits);
            selectFreeFaces(p, *arrangement, q, loopsA[i], i == 0, loopsB[j], j == 0, box,
                            out.regions, curveTolerance, limits, &out.curves);
        } catch (...) {
            out.error = std::current_exception();
        }
    };
    tbb::parallel_for(std::size_t{0}, loopPairs.size(), analyse);
    try {
        for (std::size_t k = 0; k < loopPairs.size(); ++k) {
            const auto [i, j] = loopPairs[k];
            LoopPairResult& done = results[k];
            if (done.error) std::rethrow_exception(done.error);
            const std::size_t from = result.regions.size();
            for (Region& region : done.regions.regions) result.regions.push_back(std::move(region));
            for (RingCurves& curves : done.regions.sources)
                result.sources.push_back(std::move(curves));
            if (record.contacts)
                recordSources(result, from, done.curves, loopsA[i], static_cast<std::int32_t>(i),
                              loopsB[j], static_cast<std::int32_t>(j), record);
            done = LoopPairResult();
        }
    } catch (WorkLimitExceeded& exceeded) {
        std::ostringstream tail;
        tail << " at tolerance " << curveTolerance
             << (exceeded.toleranceHelps ? "; raise the tolerance"
                                         : "; use parts with fewer elements");
        exceeded.message += tail.str();
        throw;
    }
    if (result.regions.empty()) return std::nullopt;
    if (!record.contacts) result.sources.clear();
    checkRegions(result, "loopPairFreeSpace");
    return result;
}

}  // namespace kinemap
