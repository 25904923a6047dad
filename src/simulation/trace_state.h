#pragma once

#include <cstddef>
#include <vector>

#include "simulation/trace.h"

namespace kinemap {

// The time of the trace's last record: its duration, since time starts at 0. 0 for a
// trace without records.
double traceDuration(const Trace& trace, std::size_t partCount);

// Every part's position at time t, as the display shows it: interpolated linearly
// between the last record at or before t and the record after it. Where several records
// carry one time (a wrap-around) the later record stands for that instant. Before the
// first record's time the first record's positions, from the last record's time on the
// last record's. A trace without records gives partCount zeros, as the display does.
// A t that is not a number gives the first record.
std::vector<double> positionsAt(const Trace& trace, std::size_t partCount, double t);

}  // namespace kinemap
