#pragma once

#include <string>

namespace kinemap {

// Thrown from inside the analysis when one pair would need more work or memory than any
// real mechanism does (for example polylines of tens of millions of points). The reader
// catches it at the pair record and reports the message, located, as a bad input.
struct WorkLimitExceeded {
    // What was exceeded, in the user's terms, e.g. "the contact curves need more than
    // 20000000 polyline points at tolerance 1e-09".
    std::string message;
};

}  // namespace kinemap
