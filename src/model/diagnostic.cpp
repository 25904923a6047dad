/*
 * Turns diagnostic kinds and pairs into text for the user. A pair label passes both part names
 * through the quoting used for tokens, so control bytes in a name cannot break the one-line
 * message.
 */
#include "model/diagnostic.h"

#include "model/tokens.h"

namespace kinemap {

const char* diagnosticKindName(DiagnosticKind kind) {
    switch (kind) {
        case DiagnosticKind::StartOverlap:
            return "start-overlap";
        case DiagnosticKind::NoFreeSpace:
            return "no-free-space";
        case DiagnosticKind::PairSkipped:
            return "pair-skipped";
        case DiagnosticKind::Jam:
            return "jam";
        case DiagnosticKind::EntryCutShort:
            return "entry-cut-short";
        case DiagnosticKind::ToleranceRaised:
            return "tolerance-raised";
        case DiagnosticKind::RecordCap:
            return "record-cap";
        case DiagnosticKind::DesignLeftOut:
            return "design-left-out";
    }
    // Reached only by a value outside the enumerators, each of which returns above.
    return "unknown";
}

std::string shownPartName(const std::string& name) {
    const std::string quoted = quoteToken(name);
    // Keeps what lies between the quotes: a quoted cam has 5 characters, so 3 are taken from index
    // 1.
    return quoted.substr(1, quoted.size() - 2);
}

std::string pairLabel(int pair, const std::string& first, const std::string& second) {
    return "pair " + std::to_string(pair) + " (" + shownPartName(first) + "/" +
           shownPartName(second) + ")";
}

}  // namespace kinemap
