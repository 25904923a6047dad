#pragma once

#include <cstddef>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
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
// With additions.zones every pair also has zones, in the form of freeRegions (null
// when the pair has none); with additions.path its pair has
// path: {points: [[x, y], …], complete: bool}; with additions.verification every pair
// that has a check gets verification: {samples, regionsChecked, disagreements,
// examples: [[x, y, "free-but-unreported" | "reported-free-but-blocked"], …]}.
// Doubles are written in the shortest form that reads back as the same double.
nlohmann::json reportJson(const Session& session, const ReportAdditions& additions = {});

// The trace as CSV: a header line "time" followed by every part's name (quoted when it
// holds a comma or a quote), then one line per record, doubles in the shortest form
// that reads back as the same double.
void writeTraceCsv(const Session& session, std::ostream& out);

}  // namespace kinemap
