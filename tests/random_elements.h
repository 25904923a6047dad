#pragma once

// Seeded random elements of every shape for the property tests of the contact curves, the
// curve derivatives and the closest points: the same numbers on every library.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

#include "geometry/element.h"

namespace kinemap::testing {

// Doubles from a seeded 64-bit generator, uniform in [lo, hi).
struct Random {
    std::mt19937_64 engine;
    explicit Random(std::uint64_t seed) : engine(seed) {}
    double uniform(double lo, double hi) {
        return lo + (hi - lo) * double(engine() >> 11) * 0x1.0p-53;
    }
};

enum class Shape { Segment, Convex, Concave, Circle, Corner };
inline constexpr Shape kShapes[] = {Shape::Segment, Shape::Convex, Shape::Concave, Shape::Circle,
                                    Shape::Corner};

inline const char* shapeName(Shape s) {
    switch (s) {
        case Shape::Segment:
            return "segment";
        case Shape::Convex:
            return "convex arc";
        case Shape::Concave:
            return "concave arc";
        case Shape::Circle:
            return "full circle";
        case Shape::Corner:
            return "corner";
    }
    return "?";
}

inline Point polarPoint(Point c, double r, double a) {
    return {c.x + r * std::cos(a), c.y + r * std::sin(a)};
}

// The ranges randomElement draws from.
struct ElementRanges {
    // The segment start, arc centre or corner vertex lies in [−centre, centre]².
    double centre = 1.2;
    double segmentMin = 0.3;
    double segmentMax = 1.6;
    double arcRadiusMin = 0.15;
    double arcRadiusMax = 0.9;
    // Sweep of an arc that is not a full circle, in radians.
    double sweepMin = 0.4;
    double sweepMax = 4.5;
    double circleRadiusMin = 0.15;
    double circleRadiusMax = 0.8;
    // Share of full circles with their material inside.
    double circleInside = 0.7;
};

// An element of the shape drawn from ranges: segments and arcs of either orientation,
// full circles, and corners opening 0.3 to 2.8 rad.
inline Element randomElement(Shape shape, Random& rng, const ElementRanges& ranges = {}) {
    constexpr double pi = std::numbers::pi;
    const Point p{rng.uniform(-ranges.centre, ranges.centre),
                  rng.uniform(-ranges.centre, ranges.centre)};
    switch (shape) {
        case Shape::Segment: {
            const double a = rng.uniform(-pi, pi);
            const double length = rng.uniform(ranges.segmentMin, ranges.segmentMax);
            return makeSegment(p, polarPoint(p, length, a), rng.uniform(0, 1) < 0.5);
        }
        case Shape::Convex:
        case Shape::Concave: {
            const double r = rng.uniform(ranges.arcRadiusMin, ranges.arcRadiusMax);
            const double a0 = rng.uniform(-pi, pi);
            const double a1 = a0 + rng.uniform(ranges.sweepMin, ranges.sweepMax);
            return makeArc(polarPoint(p, r, a0), polarPoint(p, r, a1), p, r,
                           shape == Shape::Convex);
        }
        case Shape::Circle: {
            const double r = rng.uniform(ranges.circleRadiusMin, ranges.circleRadiusMax);
            const Point q = polarPoint(p, r, rng.uniform(-pi, pi));
            return makeArc(q, q, p, r, rng.uniform(0, 1) < ranges.circleInside);
        }
        case Shape::Corner: {
            const double a0 = rng.uniform(-pi, pi);
            const double a1 = a0 + rng.uniform(0.3, 2.8);
            return makeCorner(p, {std::cos(a0), std::sin(a0)}, {std::cos(a1), std::sin(a1)}, true);
        }
    }
    return {};
}

}  // namespace kinemap::testing
