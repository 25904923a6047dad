#include "cspace/pair.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "cspace/free_space.h"
#include "cspace/region_ops.h"
#include "geometry/predicates.h"
#include "model/tokens.h"

namespace kinemap {

namespace {

template <typename Visit>
void forEachElement(const Part& part, Visit visit) {
    for (const Body& body : part.bodies)
        for (const Loop& loop : body.loops)
            for (const Element& e : loop.elements) visit(e);
}

}  // namespace

std::unique_ptr<Part> alignedCopy(const Part& part, double c, double s, Point offset) {
    std::unique_ptr<Part> copy = copyWithoutGeometry(part);
    for (const Body& body : part.bodies) {
        Body placed;
        placed.depthLow = body.depthLow;
        placed.depthHigh = body.depthHigh;
        for (const Loop& loop : body.loops) {
            Loop moved;
            moved.elements.reserve(loop.elements.size());
            for (const Element& e : loop.elements)
                moved.elements.push_back(transformElement(e, c, s, offset));
            placed.loops.push_back(std::move(moved));
        }
        copy->bodies.push_back(std::move(placed));
    }
    return copy;
}

// The range of the part's geometry along one coordinate of the plane.
template <typename Coordinate>
Extent extentAlong(const Part& part, Coordinate coordinate) {
    Extent extent;
    forEachElement(part, [&](const Element& e) {
        extent.min = std::min(extent.min, coordinate(e.start));
        extent.max = std::max(extent.max, coordinate(e.start));
        if (e.kind == ElementKind::Arc) {
            // The whole circle, whichever part of it the arc covers.
            extent.min = std::min(extent.min, coordinate(e.center) - e.radius);
            extent.max = std::max(extent.max, coordinate(e.center) + e.radius);
        }
    });
    return extent;
}

Extent xExtent(const Part& part) {
    return extentAlong(part, [](Point p) { return p.x; });
}

Extent yExtent(const Part& part) {
    return extentAlong(part, [](Point p) { return p.y; });
}

double maxReach(const Part& part) {
    double reach = 0;
    forEachElement(part, [&reach](const Element& e) {
        reach = std::max(reach, vectorLength(e.start));
        if (e.kind == ElementKind::Arc) reach = std::max(reach, vectorLength(e.center) + e.radius);
    });
    return reach;
}

namespace {

// The extent of a part that has no elements is taken as its reference point alone, so
// that its pair still has a box the right way round (it can touch nothing in it).
Extent occupied(Extent extent) {
    return extent.min <= extent.max ? extent : Extent{0, 0};
}

}  // namespace

ParamBox computeParamBox(const Part& p, const Part& q, const ParamBox* restrict) {
    ParamBox box;
    if (!p.rotating) {
        // The displacements over which the two parts' extents overlap, widened on each
        // side by a tenth of their length.
        const Extent px = occupied(xExtent(p)), py = occupied(yExtent(p));
        const Extent qx = occupied(xExtent(q)), qy = occupied(yExtent(q));
        const double e = 0.1 * ((qx.max - px.min) - (qx.min - px.max));
        box.xmin = qx.min - px.max - e;
        box.xmax = qx.max - px.min + e;
        const double f = 0.1 * ((py.max - qy.min) - (py.min - qy.max));
        box.ymin = py.min - qy.max - f;
        box.ymax = py.max - qy.min + f;
    } else if (q.rotating) {
        box = {-pi, pi, -pi, pi};
    } else {
        const double reach = maxReach(p);
        const Extent qx = occupied(xExtent(q));
        const double m = 0.1 * (2 * reach - qx.min + qx.max);
        box = {-pi, pi, -reach - qx.max - m, reach - qx.min + m};
    }
    if (restrict) {
        box.xmin = std::max(box.xmin, restrict->xmin);
        box.xmax = std::min(box.xmax, restrict->xmax);
        box.ymin = std::max(box.ymin, restrict->ymin);
        box.ymax = std::min(box.ymax, restrict->ymax);
    }
    return box;
}

double curveToleranceFloor(const ParamBox& box) {
    const double scale = std::max(std::max(std::fabs(box.xmin), std::fabs(box.xmax)),
                                  std::max(std::fabs(box.ymin), std::fabs(box.ymax)));
    return 1e-9 * scale;
}

bool hasMaterial(const Body& body) {
    return !body.loops.empty() && !body.loops.front().elements.empty();
}

namespace {

// Two bodies are analysed together when both have material and their depth intervals
// overlap; touching intervals do not.
bool combined(const Body& g, const Body& h) {
    return hasMaterial(g) && hasMaterial(h) && h.depthHigh > g.depthLow && h.depthLow < g.depthHigh;
}

}  // namespace

bool bodiesShareDepth(const Part& p, const Part& q) {
    for (const Body& g : p.bodies)
        for (const Body& h : q.bodies)
            if (combined(g, h)) return true;
    return false;
}

namespace {

// Renumbers the list's sources in the order of first use (region, ring, segment) and
// keeps in contacts only the curves used, each once.
void compactContacts(RegionList& list, std::vector<ContactSource>& contacts) {
    std::vector<std::int32_t> renumbered(contacts.size(), -1);
    std::vector<ContactSource> used;
    for (auto& region : list.sources) {
        for (auto& ring : region) {
            for (std::int32_t& source : ring) {
                if (source < 0) continue;
                std::int32_t& index = renumbered[static_cast<std::size_t>(source)];
                if (index < 0) {
                    index = static_cast<std::int32_t>(used.size());
                    used.push_back(contacts[static_cast<std::size_t>(source)]);
                }
                source = index;
            }
        }
    }
    // The list is kept as long as the pair: no room beyond its curves.
    used.shrink_to_fit();
    contacts = std::move(used);
}

// The whole box as one region, its sides of no contact curve.
RegionList wholeBox(const ParamBox& box) {
    const Ring ring = {{box.xmin, box.ymin},
                       {box.xmax, box.ymin},
                       {box.xmax, box.ymax},
                       {box.xmin, box.ymax},
                       {box.xmin, box.ymin}};
    return RegionList{{Region{ring}}, {{std::vector<std::int32_t>(ring.size(), -1)}}};
}

}  // namespace

OptionalRegionList buildFreeSpace(const Part& p, const Part& q, ParamBox& box,
                                  const ParamBox* restrict, double curveTolerance,
                                  const WorkLimits& limits, std::vector<ContactSource>* contacts) {
    box = computeParamBox(p, q, restrict);
    std::vector<ContactSource> recorded;
    std::size_t bodyPairs = 0;
    for (const Body& g : p.bodies)
        for (const Body& h : q.bodies) bodyPairs += combined(g, h) ? 1 : 0;
    if (bodyPairs > limits.bodyPairs)
        throw WorkLimitExceeded{"the parts' bodies make " + std::to_string(bodyPairs) +
                                    " pairs that share a depth, more than " +
                                    std::to_string(limits.bodyPairs) + "; use fewer bodies",
                                false};
    if (contacts) contacts->clear();
    // Each body pair is analysed into its own record, in parallel, and the records are
    // then taken in the serial order: the first body pair (in that order) that fails or
    // leaves nothing free decides, as when they are analysed one after another, and the
    // recorded curves keep their serial order.
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    for (std::size_t gi = 0; gi < p.bodies.size(); ++gi)
        for (std::size_t hi = 0; hi < q.bodies.size(); ++hi)
            if (combined(p.bodies[gi], q.bodies[hi])) bodies.emplace_back(gi, hi);
    struct BodyPairResult {
        std::vector<ContactSource> recorded;
        OptionalRegionList free;
        std::exception_ptr error;
    };
    std::vector<BodyPairResult> analysed(bodies.size());
    tbb::parallel_for(std::size_t{0}, bodies.size(), [&](std::size_t k) {
        const auto [gi, hi] = bodies[k];
        BodyPairResult& out = analysed[k];
        try {
            const ContactRecord record{contacts ? &out.recorded : nullptr,
                                       static_cast<std::int32_t>(gi),
                                       static_cast<std::int32_t>(hi)};
            out.free = loopPairFreeSpace(p, p.bodies[gi].loops, q.bodies[hi].loops, q, box,
                                         curveTolerance, limits, record);
        } catch (...) {
            out.error = std::current_exception();
        }
    });
    std::vector<OptionalRegionList> results;
    for (BodyPairResult& done : analysed) {
        if (done.error) std::rethrow_exception(done.error);
        // Two bodies that overlap at every configuration leave nothing free, whatever
        // the other bodies allow.
        if (!done.free) return std::nullopt;
        // The sources index this body pair's curves: moved past those recorded before.
        const auto shift = static_cast<std::int32_t>(recorded.size());
        for (auto& region : done.free->sources)
            for (auto& ring : region)
                for (std::int32_t& source : ring)
                    if (source >= 0) source += shift;
        recorded.insert(recorded.end(), done.recorded.begin(), done.recorded.end());
        results.push_back(std::move(done.free));
    }
    // Parts whose bodies share no depth cannot touch: every configuration is free.
    if (results.empty()) {
        RegionList whole = wholeBox(box);
        if (!contacts) whole.sources.clear();
        return whole;
    }
    OptionalRegionList free;
    if (results.size() == 1) {
        free = std::move(results.front());
    } else {
        std::vector<const OptionalRegionList*> lists;
        for (const OptionalRegionList& list : results) lists.push_back(&list);
        free = intersectRegionLists(lists, box);
    }
    if (free && contacts) {
        compactContacts(*free, recorded);
        *contacts = std::move(recorded);
    }
    return free;
}

std::optional<Pair> buildPair(Part& a, Part& b, double curveTolerance, const WorkLimits& limits) {
    Part* first = &a;
    Part* second = &b;
    if (!a.rotating && b.rotating) std::swap(first, second);
    if (!a.rotating && !b.rotating) {
        if (a.direction.x != 1.0) std::swap(first, second);
        // Two translating parts must move along +x and +y exactly.
        if (first->direction.x != 1.0 || second->direction.y != 1.0) return std::nullopt;
    }
    Pair pair;
    pair.first = first;
    pair.second = second;
    pair.curveTolerance = curveTolerance;

    // The working frame has its origin at first's reference point. For a translating
    // second part it is turned so that the second part moves along +x (rotate/translate)
    // or left as it is (both translate). The whole frame turns, so the offset between
    // the two reference points turns with it.
    const Point offset = second->refPoint - first->refPoint;
    if (first->rotating && !second->rotating) {
        const Point d = second->direction;
        const Point u = plainUnit(d);
        const double c = u.x;
        const double s = -u.y;
        if (d.x != 1.0) pair.firstAligned = alignedCopy(*first, c, s, {0, 0});
        pair.secondAligned = alignedCopy(*second, c, s, rotateBy(offset, c, s));
    } else if (!first->rotating) {
        pair.secondAligned = alignedCopy(*second, 1.0, 0.0, offset);
    }
    const Part& p = pair.firstAligned ? *pair.firstAligned : *first;
    const Part& q = pair.secondAligned ? *pair.secondAligned : *second;

    pair.curveTolerance =
        std::max(curveTolerance, curveToleranceFloor(computeParamBox(p, q, nullptr)));
    // Far enough from the origin, the tolerance doubles allow outgrows the parts
    // themselves: their contact curves would be drawn coarser than their outlines, and
    // the free space would say nothing true. Such a pair is refused rather than analysed.
    if (pair.curveTolerance > curveTolerance) {
        const auto across = [](const Part& part) {
            const Extent x = xExtent(part);
            const Extent y = yExtent(part);
            return x.min <= x.max ? std::max(x.max - x.min, y.max - y.min) : 0.0;
        };
        const double smallest = std::min(across(p), across(q));
        if (smallest > 0 && pair.curveTolerance > smallest)
            throw WorkLimitExceeded{
                "the curve tolerance doubles resolve at this pair's scale, " +
                    formatReal(pair.curveTolerance) + ", is larger than the smaller part (" +
                    formatReal(smallest) +
                    " across): the parts are too small for their distance from the origin to "
                    "be analysed",
                false};
    }
    pair.freeRegions =
        buildFreeSpace(p, q, pair.box, nullptr, pair.curveTolerance, limits, &pair.contacts);
    if (pair.freeRegions)
        for (const Region& region : pair.freeRegions->regions)
            pair.freeDrawables.push_back(buildDrawable(region, 0, 0));
    return pair;
}

}  // namespace kinemap
