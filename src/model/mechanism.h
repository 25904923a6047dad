#pragma once

#include <vector>

#include "cspace/pair.h"
#include "model/diagnostic.h"
#include "model/part.h"

namespace kinemap {

// Most parts a mechanism may have: the table of initial positions has this many rows.
inline constexpr int maxParts = 100;

// The model of one mechanism file. Parts are never added or removed after reading, so
// references to them stay valid for the whole run.
struct Mechanism {
    // Part number = index in this list = order in the file.
    std::vector<Part> parts;
    // The pairs built from the records, in file order; refused records leave no gap.
    std::vector<Pair> pairs;
    // What the reading, the analysis and the simulation found that the user must be
    // told, in the order found.
    std::vector<Diagnostic> diagnostics;
};

// The number of a part of the mechanism: its index in parts, or -1 when the part does
// not belong to it.
int partNumber(const Mechanism& mechanism, const Part& part);

}  // namespace kinemap
