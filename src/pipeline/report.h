#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cspace/verify.h"
#include "measures/measure_verify.h"
#include "measures/measures.h"
#include "model/output_file.h"
#include "pipeline/driver.h"

namespace kinemap {

// A path planned through one pair's free space, for the report.
struct ReportPath {
    // Index of the pair in the mechanism's pair list.
    std::size_t pair = 0;
    // The shortened path, start first; empty when no free region holds the start.
    std::vector<Point> points;
    // The path reaches the goal.
    bool complete = false;
};

// What a report carries beyond the analysis and the trace.
struct ReportAdditions {
    // Write every pair's contact zones (as they are in the pairs) as `zones`.
    bool zones = false;
    // A planned path, written into its pair as `path`.
    std::optional<ReportPath> path;
    // One check per pair, in pair order, written into each pair as `verification`.
    std::optional<std::vector<PairVerification>> verification;
    // One check of the readouts per pair, in pair order, written into each pair's
    // verification as `measures`.
    std::optional<std::vector<MeasureVerification>> measureVerification;
    // Measure every pair along the trace with these options (measurePair) and write
    // the readouts and the summary into each pair as `measures`.
    std::optional<MeasureOptions> measures;
};

// The analysis and simulation of a session as one JSON document:
//   parts: [{name, rotating, refPoint: [x, y], direction: [x, y]}, …] in file order
//   pairs: [{first, second (part numbers), box: [xmin, xmax, ymin, ymax], curveTolerance,
//            freeRegions: [[ring, …], …] with rings of [x, y] points, or null}, …]
//   trace: [[time, position of part 0, position of part 1, …], …]
//   diagnostics: [{kind, pair, parts, entry, time, configuration, message}, …], the
//            mechanism's diagnostics in the order found: kind as diagnosticKindName,
//            pair (index) or null, parts [names], entry (0 = first) or null, time or
//            null, configuration [x, y] or null, message without the "warning: " prefix
//            (an empty array when there is nothing to tell)
// With additions.zones every pair also has zones, in the form of freeRegions (null
// when the pair has none); with additions.path its pair has
// path: {points: [[x, y], …], complete: bool}; with additions.verification every pair
// that has a check gets verification: {samples, regionsChecked, disagreements,
// examples: [[x, y, "free-but-unreported" | "reported-free-but-blocked"], …]}, which
// with additions.measureVerification also holds measures: {readouts, contacts,
// disagreements, examples: [[x, y, kind as measureFaultName], …]}; with
// additions.measures every pair gets measures: {records: [readoutJson, …] in time
// order, summary: pairSummaryJson}.
// The members of every object are in name order. Doubles are written in the shortest
// form that reads back as the same double. A number that is not finite would be written
// as null; reportNonFinite finds it first.
nlohmann::json reportJson(const Session& session, const ReportAdditions& additions = {});

// One readout of pair k of the mechanism:
//   {configuration: [x, y], contact: CONTACT | null, d2ydx2, otherSide: null |
//    {contact: CONTACT, d2ydx2, pressureAngle, ratio}, play: {first: [lo, hi] | null,
//    firstOpen: [below, above], second: [lo, hi] | null, secondOpen: [below, above]},
//    pressureAngle, ratio, time}
// where CONTACT is {first: ELEMENT, normal: [x, y], point: [x, y], second: ELEMENT},
// ratio, d2ydx2 and pressureAngle (radians) are those of contact, null where it has none
// or there is no contact, and each open array is there only when the play of its part is.
// ELEMENT is elementJson of the element.
nlohmann::json readoutJson(const Mechanism& mechanism, std::size_t k, const Readout& readout);

// The text of readoutJson(mechanism, k, readout), as the report holds it, made without
// building the object (the streamed report writes its readouts this way).
std::string readoutJsonText(const Mechanism& mechanism, std::size_t k, const Readout& readout);

// An element of part named for the reader of a report: {name: elementShortName, part:
// the part's name, body, loop, element, copy} with element and copy as read (null for a
// loop without sources), or for a corner the reader added {name, part, body, loop,
// corner: [{element, copy}, {element, copy}]}, the elements on either side in loop order.
nlohmann::json elementJson(const Part& part, ElementRef ref);

// The summary of one pair: {contactChanges, freeAreaFraction, inContact,
// jams: [{configuration, contact, entry (null when not known), otherSide, time}, …]
// (contact and otherSide as in readoutJson), maxPressureAngle, meanRatio,
// playFirst: {max, mean, min} | null, playSecond: same, readouts, toothChanges,
// transmissionError: {peakToPeak, rms} | null}; null for what the summary does not have.
nlohmann::json pairSummaryJson(const Mechanism& mechanism, std::size_t k,
                               const PairSummary& summary);

// The text of a report document, one line with its newline. Strings that are not UTF-8
// (a part name is any run of bytes in the file) have each bad byte replaced by U+FFFD, so
// that the text is always valid JSON; valid UTF-8 is written as it is.
std::string reportJsonText(const nlohmann::json& report);

// Writes reportJsonText(reportJson(session, additions)) to out, byte for byte, without
// holding the whole document: each pair, the parts, the diagnostics and each trace
// record is made and written in turn, so that a long trace costs no more than its own
// values. Numbers that are not finite are written as null, except in the measures, where
// NonFiniteMeasure is thrown before one is written; check reportNonFinite first.
void writeReportJson(const Session& session, const ReportAdditions& additions, std::ostream& out);

// The first number of the report of the session that is not finite, named for the user:
// its place in the document, the pair or part it belongs to, and the value, e.g.
// "pairs[0].box[2] of pair 0 (cam/plate) is inf", or for the trace as traceNonFinite
// names it; empty when every number is finite.
std::optional<std::string> reportNonFinite(const Session& session,
                                           const ReportAdditions& additions = {});

// Thrown by the writers that stream the measures (writeReportJson, writeMeasuresCsv) at
// the first number of the measures that is not finite, before it is written; message as
// measuresNonFinite gives it. Never thrown when measuresNonFinite finds nothing, so that
// a caller who cannot take back what was written (standard output, a device) checks
// first, and one writing through writeOutputFile, which removes its temporary file on
// an exception, may let the writer check.
struct NonFiniteMeasure {
    std::string message;
};

// The first number of the measures of the session (measurePair of every pair with
// options) that is not finite, named by its place in the report as reportNonFinite
// names it, e.g. "pairs[0].measures.records[3].ratio of pair 0 (cam/plate) is inf";
// empty when every number is finite. Computes the measures once, holding no readout.
std::optional<std::string> measuresNonFinite(const Session& session, const MeasureOptions& options);

// The readouts of every pair together under options, saturating at SIZE_MAX.
std::size_t measureReadoutCount(const Session& session, const MeasureOptions& options);

// The first trace value that is not finite, e.g. "trace record 3: the position of part 1
// (plate) is nan"; empty when every value is finite.
std::optional<std::string> traceNonFinite(const Session& session);

// The trace as CSV: a header line "time" followed by every part's name (quoted when it
// holds a comma, a quote or a line break), then one line per record, doubles in the
// shortest form that reads back as the same double.
void writeTraceCsv(const Session& session, std::ostream& out);

// The measures of every pair as CSV: the header
//   pair,time,x,y,first,second,play_second_lo,play_second_hi,play_first_lo,play_first_hi,
//   ratio,d2ydx2,pressure_angle
// then one line per readout, pairs in order and each pair's readouts in time order:
// first and second the touching elements' elementShortName (CSV-quoted when needed),
// empty cells for what a readout does not have, doubles in the shortest form that reads
// back as the same double. Holds no readout; throws NonFiniteMeasure at a number that is
// not finite.
void writeMeasuresCsv(const Session& session, const MeasureOptions& options, std::ostream& out);

// Every pair's summary under options, in pair order, holding no readout.
std::vector<PairSummary> measureSummaries(const Session& session, const MeasureOptions& options);

// What a line of a pair's summary tells, in the order the summary gives them.
enum class SummaryItem {
    Motion,
    // The measures were not computed; the value says why.
    NotMeasured,
    FreeArea,
    Readouts,
    PlaySecond,
    PlayFirst,
    MeanRatio,
    TransmissionError,
    MaxPressureAngle,
    ContactChanges,
    ToothChanges,
    // The number of jams, or "none"; each jam is told apart in PairSummaryText::jams.
    Jams,
};

// One line of a pair's summary as writePlainSummary writes it.
struct SummaryLine {
    SummaryItem item = SummaryItem::Motion;
    // "free area", "play of gear", ...: part names as diagnostics show them.
    std::string label;
    // The value with its units, e.g. "5.334 % of the box", "35.67°".
    std::string value;
};

// A jam of a pair as the summary tells it.
struct JamText {
    // The trace time, 6 significant digits.
    std::string time;
    // "(x, y)", 6 significant digits each.
    std::string configuration;
    // The script entry (0 first) that jammed, -1 when not known.
    std::int64_t entry = -1;
    // One line per side in contact, "FIRST:b0.l0.e1#3 touches SECOND:b0.l0.e0#0" (element
    // names as elementShortName gives them), or the one line "no contact found there".
    std::vector<std::string> contacts;
};

// The text of one pair's block of the plain summary, for writers that lay it out their
// own way (the HTML report). Part names are shown as diagnostics show them (shortened,
// control bytes escaped); the text is not escaped for any markup.
struct PairSummaryText {
    // "pair K: FIRST/SECOND".
    std::string heading;
    // The first and second part's names as shown.
    std::string first;
    std::string second;
    // Motion first; then either NotMeasured alone or FreeArea through Jams, in the
    // order of SummaryItem.
    std::vector<SummaryLine> lines;
    // Each jam in the order found; empty when not measured or none.
    std::vector<JamText> jams;
};

// Pair k's block of the summary; summary null when the measures were not computed, with
// notMeasured saying why. Precondition: k < session.mechanism.pairs.size().
PairSummaryText pairSummaryText(const Session& session, std::size_t k, const PairSummary* summary,
                                const std::string& notMeasured);

// The two lines under the summary's title: the mechanism and the trace ("2 parts, 1 pair;
// trace of 57 records from t = 0 to 7.28319") and where the readouts are taken
// ("readouts at every trace record", with the step when options has one).
std::vector<std::string> summaryOverview(const Session& session, const MeasureOptions& options);

// The summary a person reads when no output is asked for: a title line with the file
// name, the mechanism and the trace in one line, where the readouts are taken (options),
// then one block per pair ("pair K: FIRST/SECOND" and aligned label-value lines: motion,
// free area, readouts, play of each part, mean ratio, transmission error, largest
// pressure angle, contact and tooth changes, jams with what touches there), then the diagnostics
// or "diagnostics: none". Angles in radians and degrees, lengths in the file's units.
// summaries has one per pair; when empty, notMeasured says why the measures were not
// computed and each block says so.
void writePlainSummary(const Session& session, const std::vector<PairSummary>& summaries,
                       const MeasureOptions& options, const std::string& notMeasured,
                       std::ostream& out);

// Every diagnostic of the mechanism as one line "warning: MESSAGE", in order.
void writeDiagnosticLines(const Mechanism& mechanism, std::ostream& err);

// Makes sure descriptors 0, 1 and 2 are open: a closed one gets /dev/null opened in the
// opposite direction (standard output and error read-only, standard input write-only),
// so that every write to a closed standard output still fails (EBADF) and no file the
// program opens later takes its number and receives what was meant for it.
void reserveStandardDescriptors();

// Runs body and returns its exit status; an exception escaping it becomes one line on
// err, "PROGRAM: out of memory" for std::bad_alloc, "PROGRAM: " followed by the message
// for any other std::exception or a WorkLimitExceeded, "PROGRAM: internal error"
// otherwise, and status 1.
int runGuarded(const char* program, std::ostream& err, const std::function<int()>& body);

}  // namespace kinemap
