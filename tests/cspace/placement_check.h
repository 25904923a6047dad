#pragma once

// Placing the two parts of a pair in the plane at a configuration and testing whether
// they overlap, independently of the configuration-space machinery: the library's
// direct placement (cspace/placement.h), which places every element by the parts' own
// frame rules and tests the outlines element against element.

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "../geometry/reference_geometry.h"
#include "cspace/pair.h"
#include "cspace/placement.h"
#include "model/part.h"

namespace kinemap::testing {

// Whether first at x and second at y overlap, over every two bodies whose depth
// intervals overlap.
inline bool partsOverlap(const Part& first, const Part& second, Point c) {
    return partsOverlapAt(first, second, c);
}

// The same for the pair's parts.
inline bool partsOverlap(const Pair& pair, Point c) {
    return partsOverlapAt(pair, c);
}

// Where random configurations of a pair's box are drawn for cross-checks: spread over
// the box, and near the vertices of some regions, where thin regions (meshing teeth)
// and the configurations just outside them lie.
struct ConfigurationSampler {
    ParamBox box;
    // Every ring point of the regions; empty: all samples spread over the box.
    std::vector<Point> vertices;
    // How far a sample near a vertex may lie from it in each coordinate.
    double spread = 0;
};

inline ConfigurationSampler makeSampler(const ParamBox& box, const OptionalRegionList& regions,
                                        double spread) {
    ConfigurationSampler sampler{box, {}, spread};
    if (regions)
        for (const Region& region : regions->regions)
            for (const Ring& ring : region)
                sampler.vertices.insert(sampler.vertices.end(), ring.begin(), ring.end());
    return sampler;
}

// Sample i: uniform over the box when i is even or there are no vertices, else a random
// vertex moved by up to ±spread in each coordinate and kept in the box. The draws from
// random are the same whatever the sampler, so one seed gives one sequence.
inline Point sampleConfiguration(const ConfigurationSampler& s, std::mt19937_64& random, int i) {
    std::uniform_real_distribution<double> ux(s.box.xmin, s.box.xmax);
    std::uniform_real_distribution<double> uy(s.box.ymin, s.box.ymax);
    Point c{ux(random), uy(random)};
    if (i % 2 == 1 && !s.vertices.empty()) {
        std::uniform_real_distribution<double> near(-s.spread, s.spread);
        const Point v = s.vertices[random() % s.vertices.size()];
        c = {std::clamp(v.x + near(random), s.box.xmin, s.box.xmax),
             std::clamp(v.y + near(random), s.box.ymin, s.box.ymax)};
    }
    return c;
}

}  // namespace kinemap::testing
