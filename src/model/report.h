#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cspace/verify.h"
#include "model/driver.h"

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
// examples: [[x, y, "free-but-unreported" | "reported-free-but-blocked"], …]}.
// Doubles are written in the shortest form that reads back as the same double. A number
// that is not finite would be written as null; reportNonFinite finds it first.
nlohmann::json reportJson(const Session& session, const ReportAdditions& additions = {});

// The text of a report document, one line with its newline. Strings that are not UTF-8
// (a part name is any run of bytes in the file) have each bad byte replaced by U+FFFD, so
// that the text is always valid JSON; valid UTF-8 is written as it is.
std::string reportJsonText(const nlohmann::json& report);

// Writes reportJsonText(reportJson(session, additions)) to out, byte for byte, without
// holding the whole document: each pair, the parts, the diagnostics and each trace
// record is made and written in turn, so that a long trace costs no more than its own
// values. Numbers that are not finite are written as null; check reportNonFinite first.
void writeReportJson(const Session& session, const ReportAdditions& additions, std::ostream& out);

// The first number of the report of the session that is not finite, named for the user:
// its place in the document, the pair or part it belongs to, and the value, e.g.
// "pairs[0].box[2] of pair 0 (cam/plate) is inf", or for the trace as traceNonFinite
// names it; empty when every number is finite.
std::optional<std::string> reportNonFinite(const Session& session,
                                           const ReportAdditions& additions = {});

// The first trace value that is not finite, e.g. "trace record 3: the position of part 1
// (plate) is nan"; empty when every value is finite.
std::optional<std::string> traceNonFinite(const Session& session);

// The trace as CSV: a header line "time" followed by every part's name (quoted when it
// holds a comma, a quote or a line break), then one line per record, doubles in the
// shortest form that reads back as the same double.
void writeTraceCsv(const Session& session, std::ostream& out);

// Every diagnostic of the mechanism as one line "warning: MESSAGE", in order.
void writeDiagnosticLines(const Mechanism& mechanism, std::ostream& err);

// Outcome of writing one output.
struct OutputStatus {
    bool ok = true;
    // When not ok, the system's error number of the failure (errno), 0 when the stream
    // gave no reason.
    int error = 0;
};

// Writes one output file through write, so that no partial file is ever left at path:
// the text goes to a new file in path's directory (".kinemap-PID-N.tmp"), which is
// renamed over path only when every write and the closing succeeded, and removed
// otherwise. A path that exists and is not a regular file (a device such as /dev/null or
// /dev/full, a pipe, a symbolic link, a directory) is written in place instead, since
// renaming would replace the thing itself; a directory then fails to open. write is not
// called when nothing could be opened; an exception from write removes the temporary
// file and goes on. The new file has the mode a new file gets (0666 less the umask),
// whatever the mode of the one it replaces.
OutputStatus writeOutputFile(const std::string& path,
                             const std::function<void(std::ostream&)>& write);

// Writes through write to out (standard output) and flushes it; fails when the stream
// fails (a full device, a closed descriptor), with errno as the reason.
OutputStatus writeOutputStream(std::ostream& out, const std::function<void(std::ostream&)>& write);

// The system's text for an output failure: strerror of its error, or "write error" when
// it has none.
std::string outputFailureReason(const OutputStatus& status);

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
