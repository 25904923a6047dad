#include "model/diagnostic.h"

#include "model/tokens.h"

namespace kinemap {

const char* diagnosticKindName(DiagnosticKind kind) {
    switch (kind) {
        case DiagnosticKind::StartOverlap: return "start-overlap";
        case DiagnosticKind::NoFreeSpace: return "no-free-space";
        case DiagnosticKind::PairSkipped: return "pair-skipped";
        case DiagnosticKind::Jam: return "jam";
        case DiagnosticKind::EntryCutShort: return "entry-cut-short";
        case DiagnosticKind::ToleranceRaised: return "tolerance-raised";
        case DiagnosticKind::RecordCap: return "record-cap";
    }
    return "unknown";
}

namespace {

// A part name as a one-line message may show it: shortened and with control bytes
// escaped as in a quoted token, without the quotes (names hold no whitespace).
std::string shownName(const std::string& name) {
    const std::string quoted = quoteToken(name);
    return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

std::string pairLabel(int pair, const std::string& first, const std::string& second) {
    return "pair " + std::to_string(pair) + " (" + shownName(first) + "/" + shownName(second) +
           ")";
}

}  // namespace kinemap
