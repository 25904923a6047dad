#include "contact/trans_trans.h"

#include <cmath>
#include <iterator>

#include "geometry/predicates.h"

namespace kinemap {

namespace {

// Lexicographic order of configurations: smaller x, then smaller y.
// The signed radius: positive for a convex arc (material inside the circle), negative
// for a concave one.
// A direction of the closed upper half-plane of a cone piece: (1, 0) starts the upper
// half turn, (−1, 0) the lower one.
bool isUpper(Point d) {
    return (d.x == 1 && d.y == 0) || d.y > 0;
}

// A Line curve from a to b; its coefficients stay 0 (only the two ends describe it).
ContactCurve lineCurve(const Element& e1, const Element& e2, Point a, Point b, bool blockedLeft) {
    ContactCurve curve;
    curve.firstElement = &e1;
    curve.secondElement = &e2;
    curve.start = a;
    curve.end = b;
    curve.shape.kind = CurveKind::Line;
    curve.shape.blockedLeft = blockedLeft;
    return curve;
}

// Appends piece to result, split at the direction axis when axis lies strictly inside
// it. Returns false, appending nothing, when the pieces would not fit.
bool appendSplitAt(ConePiece piece, Point axis, ConePieces& result) {
    const int capacity = static_cast<int>(std::size(result.pieces));
    if (axis != piece.from && axis != piece.to && normalInCone(axis, piece.from, piece.to)) {
        if (result.count + 2 > capacity) return false;
        result.pieces[result.count++] = {piece.from, axis};
        result.pieces[result.count++] = {axis, piece.to};
        return true;
    }
    if (result.count + 1 > capacity) return false;
    result.pieces[result.count++] = piece;
    return true;
}

}  // namespace

void transTransArcSegment(const Element& e1, const Element& e2, std::vector<ContactCurve>& out) {
    const Point m = e2.startNormal;
    // The arc must have a point whose outward normal is −m.
    if (!normalInCone(m, -e1.startNormal, -e1.endNormal)) return;
    const Point q = pointWithNormal(e1, -m);
    // Configurations at which q meets the segment's end and its start.
    const Point a{e2.end.x - q.x, q.y - e2.end.y};
    const Point b{e2.start.x - q.x, q.y - e2.start.y};
    const bool s = e1.forward == e2.forward;
    if (lexLess(a, b))
        out.push_back(lineCurve(e1, e2, a, b, s));
    else
        out.push_back(lineCurve(e1, e2, b, a, !s));
}

void transTransSegmentArc(const Element& e1, const Element& e2, std::vector<ContactCurve>& out) {
    const Point m = e1.startNormal;
    if (!normalInCone(-m, e2.startNormal, e2.endNormal)) return;
    const Point q = pointWithNormal(e2, -m);
    // Configurations at which the arc point q meets the segment's start and its end.
    const Point a{q.x - e1.start.x, e1.start.y - q.y};
    const Point b{q.x - e1.end.x, e1.end.y - q.y};
    const bool s = e1.forward == e2.forward;
    if (lexLess(a, b))
        out.push_back(lineCurve(e1, e2, a, b, !s));
    else
        out.push_back(lineCurve(e1, e2, b, a, s));
}

ConePieces splitConeAtAxis(const Element& arc) {
    ConePieces result;
    // An undefined normal (an arc end on its centre) bounds no cone.
    if (!hasDirection(arc.startNormal) || !hasDirection(arc.endNormal)) return result;
    if (arc.startNormal == arc.endNormal) {
        result.count = 2;
        result.pieces[0] = {{1, 0}, {-1, 0}};
        result.pieces[1] = {{-1, 0}, {1, 0}};
        return result;
    }
    ConePieces first;
    appendSplitAt({arc.startNormal, arc.endNormal}, {1, 0}, first);
    // (−1, 0) lies strictly inside at most one of the pieces, so three suffice; should
    // rounding ever put it inside both, the split gives up and the arc makes no curve
    // rather than a wrong one.
    for (int i = 0; i < first.count; ++i) {
        if (!appendSplitAt(first.pieces[i], {-1, 0}, result)) return ConePieces{};
    }
    return result;
}

NormalRange commonNormalRange(ConePiece first, ConePiece second) {
    NormalRange range;
    // The negated piece of e1, still counter-clockwise.
    const Point f = -first.from;
    const Point g = -first.to;
    if (isUpper(f) != isUpper(second.from)) return range;
    if (normalInCone(f, second.from, second.to)) {
        range.found = true;
        range.from = f;
        range.to = normalInCone(g, second.from, second.to) ? g : second.to;
    } else if (normalInCone(second.from, f, g)) {
        range.found = true;
        range.from = second.from;
        range.to = normalInCone(second.to, f, g) ? second.to : g;
    }
    return range;
}

void transTransArcArc(const Element& e1, const Element& e2, std::vector<ContactCurve>& out) {
    const double g = signedRadius(e1) + signedRadius(e2);
    // Signed radii that cancel (a convex arc against a concave one of its radius) touch
    // only with their centres on one point: isolated configurations, which the curves of
    // the neighbouring elements already bound.
    if (g == 0.0) return;
    const ConePieces firstPieces = splitConeAtAxis(e1);
    const ConePieces secondPieces = splitConeAtAxis(e2);
    for (int i = 0; i < firstPieces.count; ++i) {
        for (int j = 0; j < secondPieces.count; ++j) {
            const NormalRange range =
                commonNormalRange(firstPieces.pieces[i], secondPieces.pieces[j]);
            if (!range.found) continue;
            // The configuration at which e2's point with normal d touches e1's point with
            // normal −d.
            const auto configuration = [&](Point d) {
                const Point p2 = pointWithNormal(e2, d);
                const Point p1 = pointWithNormal(e1, -d);
                return Point{p2.x - p1.x, p1.y - p2.y};
            };
            const Point a = configuration(range.from);
            const Point b = configuration(range.to);
            ContactCurve curve;
            curve.firstElement = &e1;
            curve.secondElement = &e2;
            curve.shape.kind = CurveKind::Circle;
            curve.shape.c[0] = e1.center.y - e2.center.y;
            // Upper normals of e2 map to the lower half of the configuration circle when
            // g > 0, and to the upper half when g < 0.
            curve.shape.c[1] = isUpper(range.from) == (g > 0) ? -1.0 : 1.0;
            curve.shape.c[2] = std::fabs(g);
            curve.shape.c[3] = e2.center.x - e1.center.x;
            // As d turns counter-clockwise the configuration runs clockwise around the
            // circle, so with a → b the inside lies on the right: blocked there for
            // g > 0 (convex against convex), outside (on the left) otherwise.
            const bool blockedLeft = !(g > 0);
            if (lexLess(a, b)) {
                curve.start = a;
                curve.end = b;
                curve.shape.blockedLeft = blockedLeft;
            } else {
                curve.start = b;
                curve.end = a;
                curve.shape.blockedLeft = !blockedLeft;
            }
            out.push_back(curve);
        }
    }
}

}  // namespace kinemap
