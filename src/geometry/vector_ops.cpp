#include "geometry/vector_ops.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kinemap {

double vectorLength(Point v) {
    const double squared = v.x * v.x + v.y * v.y;
    if (squared >= std::numeric_limits<double>::min() &&
        squared <= std::numeric_limits<double>::max())
        return std::sqrt(squared);
    // The squares overflowed, or underflowed into subnormals (or to zero) where they lose
    // digits: scale by the larger component, which keeps every square in [0, 2].
    const double ax = std::fabs(v.x);
    const double ay = std::fabs(v.y);
    if (std::isinf(ax) || std::isinf(ay)) return std::numeric_limits<double>::infinity();
    const double m = std::max(ax, ay);
    if (!(m > 0)) return m + ax + ay;  // zero, or NaN passed on
    const double x = ax / m;
    const double y = ay / m;
    return m * std::sqrt(x * x + y * y);
}

Point unitVector(Point v) {
    if (!hasDirection(v)) return {0, 0};
    const double squared = v.x * v.x + v.y * v.y;
    if (squared >= std::numeric_limits<double>::min() &&
        squared <= std::numeric_limits<double>::max()) {
        const double length = std::sqrt(squared);
        return {v.x / length, v.y / length};
    }
    // Scaled first, so that even a vector whose length overflows has a direction.
    const double m = std::max(std::fabs(v.x), std::fabs(v.y));
    const Point w{v.x / m, v.y / m};
    const double length = std::sqrt(w.x * w.x + w.y * w.y);
    return {w.x / length, w.y / length};
}

}  // namespace kinemap
