#pragma once

#include <vector>

#include "model/part.h"

namespace kinemap {

// One pair record of the file: the two parts (numbers in file order) whose contacts
// are analysed, and the pair's approximation tolerance in configuration space.
struct PairRecord {
    int indexA = 0;
    int indexB = 0;
    double tolerance = 0.0;
};

// The model of one mechanism file. Parts are never added or removed after reading, so
// references to them stay valid for the whole run.
struct Mechanism {
    // Part number = index in this list = order in the file.
    std::vector<Part> parts;
    // Every pair record, in file order.
    std::vector<PairRecord> pairRecords;
};

// The number of a part of the mechanism: its index in parts, or -1 when the part does
// not belong to it.
int partNumber(const Mechanism& mechanism, const Part& part);

}  // namespace kinemap
