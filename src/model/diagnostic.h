#pragma once

#include <optional>
#include <string>
#include <vector>

#include "geometry/element.h"

namespace kinemap {

// Conditions a designer must be told about although the run goes on.
enum class DiagnosticKind {
    // The initial positions put the two parts of a pair inside each other.
    StartOverlap,
    // A pair's parts are blocked at every configuration of its box.
    NoFreeSpace,
    // A pair is not analysed: its bodies never share a depth, or its parts cannot be paired.
    PairSkipped,
    // A push could not go on; the script entry ended there.
    Jam,
    // A script entry ended early for another reason (a run of tiny events).
    EntryCutShort,
    // A pair's curve tolerance was below what doubles resolve at its scale and was raised.
    ToleranceRaised,
    // The trace reached its record cap and the simulation ended there.
    RecordCap,
    // A design file's drawing held entities that were left out (text, points, shapes
    // that bound nothing); the message is the line kinemap-build prints.
    DesignLeftOut,
};

// One condition with where and when it happened; the optional fields are empty where
// the condition has no such thing.
struct Diagnostic {
    DiagnosticKind kind = DiagnosticKind::NoFreeSpace;
    // Index of the pair in the mechanism's pair list; empty for a pair record that was
    // not built, or for a condition of no pair.
    std::optional<int> pair;
    // The names of the parts concerned, first part first.
    std::vector<std::string> parts;
    // The script entry (0 = first) and the trace time, in script time units.
    std::optional<int> entry;
    std::optional<double> time;
    // The pair's configuration (x = first part's parameter, y = second's).
    std::optional<Point> configuration;
    // One sentence for the user, without the "warning: " prefix, e.g.
    // "pair 0 (cam/plate): the initial positions put the parts inside each other at (0, 0.5)".
    std::string message;
};

// The kebab-case name of a kind, as written in the JSON: "start-overlap", "no-free-space",
// "pair-skipped", "jam", "entry-cut-short", "tolerance-raised", "record-cap".
const char* diagnosticKindName(DiagnosticKind kind);

// A part name as a one-line message shows it: shortened and with control bytes escaped
// as in a quoted token, without the quotes.
std::string shownPartName(const std::string& name);

// "pair K (FIRST/SECOND)", the way diagnostics name a pair; a name longer than a message
// quotes, or holding control bytes, is shortened and escaped as quoted tokens are.
std::string pairLabel(int pair, const std::string& first, const std::string& second);

}  // namespace kinemap
