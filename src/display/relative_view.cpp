#include "display/relative_view.h"

#include <cmath>

namespace kinemap {

namespace {

// p turned by angle radians about the origin. cos 0 and sin 0 are exactly 1 and 0, so a
// placement without rotation moves points without rounding from the sines.
Point rotated(Point p, double angle) {
    return angle == 0.0 ? p : rotateByAngle(p, angle);
}

}  // namespace

Placement composePlacements(const Placement& a, const Placement& b) {
    return {a.origin + rotated(b.origin, a.angle), a.angle + b.angle};
}

Placement inversePlacement(const Placement& p) {
    const Point back = rotated(p.origin, -p.angle);
    return {{-back.x, -back.y}, -p.angle};
}

RelativePlacements relativePlacements(const Pair& pair, const std::vector<Point>& path) {
    RelativePlacements result;
    const double held = path.empty() ? 0.0 : path.front().y;
    result.second = placePart(*pair.second, held);
    result.first.reserve(path.size());
    for (const Point& p : path) {
        // At the held position there is nothing to undo: the placement is exactly P1.
        if (p.y == held) {
            result.first.push_back(placePart(*pair.first, p.x));
            continue;
        }
        // The second part's motion from p.y back to the held position, applied to the
        // first part placed at p.x: the two keep their relative placement at p.
        const Placement undo =
            composePlacements(result.second, inversePlacement(placePart(*pair.second, p.y)));
        result.first.push_back(composePlacements(undo, placePart(*pair.first, p.x)));
    }
    return result;
}

}  // namespace kinemap
