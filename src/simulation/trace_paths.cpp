#include "simulation/trace_paths.h"

#include <cmath>

#include "geometry/predicates.h"

namespace kinemap {

namespace {

// A jump across the cut: one of the two positions lies exactly on ±π and they are
// further apart than this. Not 2π: a jump of exactly one full turn exceeds it.
constexpr double jumpThreshold = 6.28;

bool jumps(bool rotating, double previous, double current) {
    return rotating && (std::fabs(previous) == pi || std::fabs(current) == pi) &&
           std::fabs(previous - current) > jumpThreshold;
}

}  // namespace

void buildTracePaths(Mechanism& mechanism, const Trace& trace) {
    const std::size_t stride = mechanism.parts.size() + 1;
    const std::size_t recordCount = traceRecordCount(trace, mechanism.parts.size());
    for (Pair& pair : mechanism.pairs) {
        const std::size_t ia = static_cast<std::size_t>(partNumber(mechanism, *pair.first));
        const std::size_t ib = static_cast<std::size_t>(partNumber(mechanism, *pair.second));
        Drawable& path = pair.tracePath;
        path.loopStarts.assign(1, 0);
        path.outlineVertices.clear();
        path.outlineVertices.reserve(3 * recordCount);
        path.triangleVertexCount = 0;
        path.triangleVertices.clear();
        double prevA = 0;
        double prevB = 0;
        for (std::size_t i = 0; i < recordCount; ++i) {
            const double a = trace.values[i * stride + 1 + ia];
            const double b = trace.values[i * stride + 1 + ib];
            if (jumps(pair.first->rotating, prevA, a) || jumps(pair.second->rotating, prevB, b))
                path.loopStarts.push_back(static_cast<std::int32_t>(i));
            path.outlineVertices.push_back(a);
            path.outlineVertices.push_back(b);
            path.outlineVertices.push_back(0.0);
            prevA = a;
            prevB = b;
        }
        path.loopStarts.push_back(static_cast<std::int32_t>(recordCount));
    }
}

}  // namespace kinemap
