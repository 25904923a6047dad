#pragma once

#include <cstddef>
#include <vector>

namespace kinemap {

// The simulation's output: a flat list of records of 1 + partCount doubles each, the
// time and then every part's position in part order. Time starts at 0 and never
// decreases; two consecutive records may carry the same time (after a wrap-around).
struct Trace {
    std::vector<double> values;
};

// The number of whole records of a trace of a mechanism with partCount parts.
inline std::size_t traceRecordCount(const Trace& trace, std::size_t partCount) {
    return trace.values.size() / (partCount + 1);
}

}  // namespace kinemap
