#include "cspace/free_space.h"

#include <cmath>

#include "arrangement/face_walks.h"
#include "arrangement/pieces.h"
#include "contact/dispatch.h"
#include "geometry/predicates.h"

namespace kinemap {

namespace {

// A face region smaller than this is not trusted to hold a test point.
constexpr double minimumTestArea = 1e-14;
// Face outlines drop points closer than this to the last one kept.
constexpr double outlineMergeTolerance = 1e-14;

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
    const double alpha = p.rotating ? configuration.x : 0.0;
    const Point tA = p.rotating ? Point{0, 0} : Point{configuration.x, 0};
    const double beta = q.rotating ? configuration.y : 0.0;
    Point tB;
    if (q.rotating)
        tB = q.refPoint - p.refPoint;
    else if (p.rotating)
        tB = {configuration.y, 0};
    else
        tB = {0, configuration.y};
    const Loop a = placeLoop(loopA, std::cos(alpha), std::sin(alpha), tA);
    const Loop b = placeLoop(loopB, std::cos(beta), std::sin(beta), tB);
    if (loopsIntersect(a, b)) return true;
    if (a.elements.empty() || b.elements.empty()) return false;
    const Point aPoint = a.elements.front().start;
    const Point bPoint = b.elements.front().start;
    if (aIsOuter && bIsOuter) return pointInLoop(b, aPoint) || pointInLoop(a, bPoint);
    if (aIsOuter) return !pointInLoop(b, aPoint);  // a must lie inside the hole b
    return !pointInLoop(a, bPoint);                  // b must lie inside the hole a
}

void selectFreeFaces(const Part& p, Arrangement& arrangement, const Part& q, const Loop& loopA,
                     bool aIsOuter, const Loop& loopB, bool bIsOuter, RegionList& result,
                     double curveTolerance) {
    const std::size_t n = arrangement.faces.size();
    if (n < 2) return;
    std::size_t start = 0;
    for (std::size_t k = 1; k < n && start == 0; ++k) {
        const Face& face = arrangement.faces[k];
        if (!face.free) continue;
        Region region;
        faceOutline(face, region, curveTolerance, outlineMergeTolerance);
        if (region.empty() || region[0].size() < 3 || !(regionArea(region) > minimumTestArea))
            continue;
        const Point inside = interiorPoint(region);
        if (loopsOverlapAt(p, q, loopA, aIsOuter, loopB, bIsOuter, inside)) continue;
        result.regions.push_back(std::move(region));
        start = k;
    }
    if (start == 0) return;
    // Every face reached from the start face without a net crossing of contact curves
    // is free as well; no geometry is needed to tell.
    propagateDepth(arrangement, arrangement.faces[start], 0);
    for (std::size_t k = 1; k < n; ++k) {
        const Face& face = arrangement.faces[k];
        if (k == start || face.depth != 0 || !face.free) continue;
        Region region;
        faceOutline(face, region, curveTolerance, outlineMergeTolerance);
        result.regions.push_back(std::move(region));
    }
}

OptionalRegionList loopPairFreeSpace(const Part& p, const std::vector<Loop>& loopsA,
                                     const std::vector<Loop>& loopsB, const Part& q,
                                     const ParamBox& box, double curveTolerance) {
    RegionList result;
    const Point offset = q.refPoint - p.refPoint;
    for (std::size_t i = 0; i < loopsA.size(); ++i) {
        for (std::size_t j = 0; j < loopsB.size(); ++j) {
            if (i != 0 && j != 0) continue;  // a hole is never combined with a hole
            // Curves, pieces and arrangement live for this loop pair only.
            std::vector<ContactCurve> curves;
            loopContactCurves(loopsA[i], loopsB[j], p.rotating, q.rotating, offset, curves);
            PieceList pieces;
            makeCurvePieces(q.rotating, box, curveTolerance, pieces, curves);
            std::unique_ptr<Arrangement> arrangement = buildArrangement(pieces);
            selectFreeFaces(p, *arrangement, q, loopsA[i], i == 0, loopsB[j], j == 0, result,
                            curveTolerance);
        }
    }
    if (result.regions.empty()) return std::nullopt;
    return result;
}

}  // namespace kinemap
