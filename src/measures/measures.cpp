#include "measures/measures.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kinemap {

std::size_t readoutsPerPair(const Mechanism& mechanism, const Trace& trace,
                            const MeasureOptions& options) {
    (void)options;
    return traceRecordCount(trace, mechanism.parts.size());
}

double contactTolerance(const Pair& pair) {
    const ParamBox& b = pair.box;
    const double scale = std::max({1.0, std::fabs(b.xmin), std::fabs(b.xmax), std::fabs(b.ymin),
                                   std::fabs(b.ymax)});
    return 1e-9 * scale;
}

Readout measureAt(const Mechanism& mechanism, const Pair& pair, Point configuration, double time) {
    (void)mechanism;
    (void)pair;
    Readout readout;
    readout.time = time;
    readout.configuration = configuration;
    return readout;
}

void measurePair(const Mechanism& mechanism, std::size_t pairIndex, const Trace& trace,
                 const MeasureOptions& options, const std::function<void(const Readout&)>& each,
                 PairSummary* summary) {
    (void)options;
    const Pair& pair = mechanism.pairs[pairIndex];
    const std::size_t width = mechanism.parts.size() + 1;
    const std::size_t n = traceRecordCount(trace, mechanism.parts.size());
    const int a = partNumber(mechanism, *pair.first);
    const int b = partNumber(mechanism, *pair.second);
    for (std::size_t k = 0; k < n; ++k) {
        const double* r = &trace.values[k * width];
        const Readout readout = measureAt(mechanism, pair, {r[1 + a], r[1 + b]}, r[0]);
        if (summary) ++summary->readouts;
        if (each) each(readout);
    }
}

std::vector<PairMeasures> measureTrace(const Mechanism& mechanism, const Trace& trace,
                                       const MeasureOptions& options) {
    std::vector<PairMeasures> result(mechanism.pairs.size());
    for (std::size_t i = 0; i < mechanism.pairs.size(); ++i)
        measurePair(
            mechanism, i, trace, options,
            [&](const Readout& r) { result[i].records.push_back(r); }, &result[i].summary);
    return result;
}

}  // namespace kinemap
