#include "simulation/trace_state.h"

namespace kinemap {

double traceDuration(const Trace& trace, std::size_t partCount) {
    const std::size_t records = traceRecordCount(trace, partCount);
    if (records == 0) return 0.0;
    return trace.values[(records - 1) * (partCount + 1)];
}

std::vector<double> positionsAt(const Trace& trace, std::size_t partCount, double t) {
    std::vector<double> positions(partCount, 0.0);
    const std::size_t records = traceRecordCount(trace, partCount);
    if (records == 0) return positions;
    const std::size_t stride = partCount + 1;
    const auto timeOf = [&](std::size_t record) { return trace.values[record * stride]; };
    // The last record whose time is at most t, by bisection over the non-decreasing
    // times: lo keeps a record at or before t (or record 0), hi one after it.
    std::size_t lo = 0;
    std::size_t hi = records;
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (timeOf(mid) <= t)
            lo = mid;
        else
            hi = mid;
    }
    const double* at = &trace.values[lo * stride + 1];
    const double t0 = timeOf(lo);
    // Before the first record, at or past the last, and for a t that is not a number
    // (every comparison false) the record itself stands.
    if (lo + 1 == records || !(t > t0)) {
        positions.assign(at, at + partCount);
        return positions;
    }
    // t0 < t < t1: the records span time, so the fraction is finite and in (0, 1).
    const double* next = at + stride;
    const double alpha = (t - t0) / (timeOf(lo + 1) - t0);
    for (std::size_t j = 0; j < partCount; ++j)
        positions[j] = (1.0 - alpha) * at[j] + alpha * next[j];
    return positions;
}

}  // namespace kinemap
