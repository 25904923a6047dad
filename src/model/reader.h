#pragma once

#include <functional>
#include <string>

#include "model/mechanism.h"
#include "model/tokens.h"

namespace kinemap {

// Outcome of reading a file or a part of one. On failure message holds the one line
// to show the user (file, place, what was expected and found) and the model must not
// be used.
struct ReadStatus {
    bool ok = true;
    std::string message;
};

// Most parts a mechanism may have: the table of initial positions has this many rows.
inline constexpr int maxParts = 100;

// Told before each pair record is analysed: its index, the number of pair records, and
// the two parts in the record's order.
using PairProgress = std::function<void(int index, int count, const Part& a, const Part& b)>;

// Reads sections 1 to 7 of a mechanism file (header, parts, pairs) from the reader's
// stream into an empty mechanism, leaving the stream at the motion script. Every pair
// record is analysed as it is read; progress, when set, hears of each one first.
ReadStatus readMechanism(TokenReader& reader, Mechanism& mechanism,
                         const PairProgress& progress = {});

}  // namespace kinemap
