#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "contact/curve.h"
#include "cspace/drawable.h"
#include "cspace/param_box.h"
#include "cspace/regions.h"
#include "geometry/work_limit.h"
#include "model/part.h"

namespace kinemap {

// An element of a part: body, loop within the body and element within the loop, as
// stored (holes in reversed order, corners included); Loop::sources names it as read.
struct ElementRef {
    std::int32_t body = -1;
    std::int32_t loop = -1;
    std::int32_t element = -1;
};

// A contact curve that bounds the pair's free space: the element of the first part and
// the element of the second that touch along it, and the curve itself (in the pair's
// configuration plane, as ContactCurve holds it). The same element refs name elements
// of the working-frame copies, which keep the structure of the parts.
struct ContactSource {
    ElementRef first;
    ElementRef second;
    Point start;
    Point end;
    CurveFunction shape;
};

// Two parts whose contacts the system analyses, with everything derived for them. The
// configuration (x, y) is the motion parameter of first on x and of second on y: an
// angle in radians for a rotating part, a displacement along its direction for a
// translating one. A rotating part is always first.
struct Pair {
    // Not owned: parts of the mechanism, which outlives its pairs.
    Part* first = nullptr;
    Part* second = nullptr;
    // first in the working frame; made only for a rotating first part whose translating
    // partner's direction has an x component other than exactly 1.0.
    std::unique_ptr<Part> firstAligned;
    // second in the working frame; made for every pair whose second part translates.
    std::unique_ptr<Part> secondAligned;
    ParamBox box;
    // Largest distance allowed between a contact curve and the polyline standing for it
    // in the configuration plane, in the units of the plane.
    double curveTolerance = 0.0;
    // The free configurations as disjoint regions; absent when there are none. Their
    // sources index contacts.
    OptionalRegionList freeRegions;
    // The contact curves some free-region boundary segment follows, each once, in the
    // order of first use.
    std::vector<ContactSource> contacts;
    // The contact zones; absent until computed.
    OptionalRegionList zones;
    // Simulation state: the index in freeRegions of the region the configuration is in
    // or on, or -1 for none.
    int currentRegion = -1;
    // Simulation state: ring of currentRegion holding the contact edge, and the index of
    // that edge's start point within the ring.
    std::int32_t contactLoop = 0;
    std::int32_t contactVertex = 0;
    // Simulation state: inside the free region rather than sliding along its boundary.
    bool inFreeSpace = false;
    // Simulation state: already used in the current propagation of rates.
    bool visited = false;
    // Triangles of all zone regions.
    std::vector<Triangle> zoneTriangles;
    // One drawable per region of freeRegions (and of zones), in the same order.
    std::vector<Drawable> freeDrawables;
    std::vector<Drawable> zoneDrawables;
    // The configuration over the trace: one vertex (x, y, 0) per trace record, its loop
    // starts the record indices where the drawn path is cut; never filled.
    Drawable tracePath;
};

// The smallest curve tolerance a pair with this box is analysed with: 1e-9 times the
// largest magnitude of the box's coordinates. Below it the polylines would be refined
// past what doubles resolve at the box's scale, without bound in time and memory.
double curveToleranceFloor(const ParamBox& box);

// Whether a body has material: an outer loop with elements. A body without one occupies
// nothing and can block nothing.
bool hasMaterial(const Body& body);

// Whether some body of p and some body of q share a depth (touching depth intervals do
// not), both having material (an outer loop with elements); the free space of parts
// that share none is not analysed.
bool bodiesShareDepth(const Part& p, const Part& q);

// The pair of parts a and b (first and second in the pair record), with its parameter
// box, free space and free-space drawables; the curve tolerance is raised to
// curveToleranceFloor of the box when it is below it; none when the pair is refused (two
// translating parts that do not move along +x and +y). A rotating part is put on the x
// axis; of two translating parts the one moving along +x. The free space keeps within
// limits (see buildFreeSpace).
std::optional<Pair> buildPair(Part& a, Part& b, double curveTolerance,
                              const WorkLimits& limits = {});

// A copy of part in a working frame: same name, colour, motion, refPoint and direction,
// every element rotated about the origin by (c, s) and then moved by offset.
std::unique_ptr<Part> alignedCopy(const Part& part, double c, double s, Point offset);

// The parameter box of the pair of p (x axis) and q (y axis), narrowed to restrict when
// one is given. A part without elements counts as its reference point.
ParamBox computeParamBox(const Part& p, const Part& q, const ParamBox* restrict);

// The free configurations of p (x axis) and q (y axis) inside their parameter box
// (narrowed to restrict when given, and written to box): the intersection of the free
// spaces of every two bodies with material whose depth intervals overlap. The whole
// box (one region) when no bodies are combined, since such parts cannot touch; absent
// when any two combined bodies leave no free region. Each two bodies' loop pairs keep
// within limits (WorkLimitExceeded past them). With contacts, the regions' sources index
// it and it is set to the curves they use, each once, in the order of first use (empty
// when the result is absent; the whole box's sides have source -1); without, the regions
// have no sources. The body pairs are analysed in parallel (oneTBB), the result and the
// first error (in body order) as when they are analysed one after another.
OptionalRegionList buildFreeSpace(const Part& p, const Part& q, ParamBox& box,
                                  const ParamBox* restrict, double curveTolerance,
                                  const WorkLimits& limits = {},
                                  std::vector<ContactSource>* contacts = nullptr);

// The range of a part's geometry along one axis: element start points and the whole
// circle of every arc. min = 1e10 and max = −1e10 for a part without elements.
struct Extent {
    double min = 1e10;
    double max = -1e10;
};
Extent xExtent(const Part& part);
Extent yExtent(const Part& part);

// The largest distance of the part's geometry from its frame's origin: element start
// points, and centre distance plus radius for arcs; 0 without elements.
double maxReach(const Part& part);

}  // namespace kinemap
