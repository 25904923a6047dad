#pragma once

#include <vector>

#include "arrangement/planar_map.h"
#include "cspace/pair.h"
#include "cspace/param_box.h"
#include "cspace/regions.h"
#include "model/part.h"

namespace kinemap {

// Where loopPairFreeSpace records the contact curves its regions' boundaries follow.
struct ContactRecord {
    // Appended to: every curve some segment of the regions follows, once, in the order of
    // first use; the regions' sources index it. Not owned. Null: the regions have no
    // sources.
    std::vector<ContactSource>* contacts = nullptr;
    // The bodies of p and q whose loops are passed, for the element refs.
    std::int32_t firstBody = -1;
    std::int32_t secondBody = -1;
};

// The configurations in which two bodies do not overlap: for every admissible pair of
// their loops (outer with outer, outer with hole, never hole with hole), the faces of
// the arrangement of the loops' contact curves inside box that are reached from one
// face tested free without a net crossing of contact curves. p is the part on the x
// axis and q the one on the y axis (aligned copies where the pair has them); loopsA and
// loopsB are the loops of one body of each. Absent when no loop pair gives a region.
// Each loop pair keeps within limits; past them WorkLimitExceeded is thrown with a
// message that names what was exceeded, the curve tolerance and the remedy ("...; raise
// the tolerance", or "...; use parts with fewer elements" where the tolerance does not
// help). With record.contacts the regions' sources name the curves followed (appended
// to record.contacts, element refs with the record's bodies and the loops' indices);
// without, the regions have no sources.
OptionalRegionList loopPairFreeSpace(const Part& p, const std::vector<Loop>& loopsA,
                                     const std::vector<Loop>& loopsB, const Part& q,
                                     const ParamBox& box, double curveTolerance,
                                     const WorkLimits& limits = {},
                                     const ContactRecord& record = {});

// What the labelling of one arrangement's faces found, for measurement and tests.
struct FaceLabels {
    // Faces inside the box with an interior point that were placed, once each.
    std::size_t placed = 0;
    // Placed faces whose placement disagrees with the free flags of their edges (a
    // contact curve with the wrong blocked side, or a spurious curve).
    std::size_t disagreements = 0;
    // Thin faces kept blocked, without being placed, because an edge says so.
    std::size_t thin = 0;
};

// Appends the free regions of one loop pair's arrangement to result, in face order:
// every face inside box (after the unbounded one) with positive area whose interior
// point, well away from the face's outline, places the two loops apart. A face thinner
// than a few curve tolerances is free only when its edges' free flags agree as well.
// Face outlines keep within limits.outlinePoints (see faceOutline). When result's sources
// are shaped as its regions on entry, the sources of every region appended are appended
// too: the curve (CurvePiece::curve of the arrangement's pieces) each segment follows.
// contactCurves, when given, is the list the pieces' curve indices name, with elements of loopA
// and loopB; a face is then first tested on the element pairs of the curves around it,
// which answers most blocked faces at once with the same answer as placing the loops.
FaceLabels selectFreeFaces(const Part& p, Arrangement& arrangement, const Part& q,
                           const Loop& loopA, bool aIsOuter, const Loop& loopB, bool bIsOuter,
                           const ParamBox& box, RegionList& result, double curveTolerance,
                           const WorkLimits& limits = {},
                           const std::vector<ContactCurve>* contactCurves = nullptr);

// Whether the two loops overlap with p at x and q at y: their outlines cross, or one
// lies inside the other (outer loops), or one is not inside the other's hole.
bool loopsOverlapAt(const Part& p, const Part& q, const Loop& loopA, bool aIsOuter,
                    const Loop& loopB, bool bIsOuter, Point configuration);

// A new loop: every element rotated about the origin by (c, s), then translated by t.
Loop placeLoop(const Loop& loop, double c, double s, Point t);

// Whether an element of one loop shares a point with an element of the other.
bool loopsIntersect(const Loop& l1, const Loop& l2);

// Whether p lies inside the loop, by the parity of the loop's crossings with the upward
// vertical ray from p. A ray through an element's end point is moved right by 1e-14 so
// that no crossing is counted twice or missed. An empty loop contains nothing.
bool pointInLoop(const Loop& loop, Point p);

}  // namespace kinemap
