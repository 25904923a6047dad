#pragma once

#include <iosfwd>

#include <nlohmann/json.hpp>

#include "model/driver.h"

namespace kinemap {

// The analysis and simulation of a session as one JSON document:
//   parts: [{name, rotating, refPoint: [x, y], direction: [x, y]}, …] in file order
//   pairs: [{first, second (part numbers), box: [xmin, xmax, ymin, ymax], curveTolerance,
//            freeRegions: [[ring, …], …] with rings of [x, y] points, or null}, …]
//   trace: [[time, position of part 0, position of part 1, …], …]
// Doubles are written in the shortest form that reads back as the same double.
nlohmann::json reportJson(const Session& session);

// The trace as CSV: a header line "time" followed by every part's name (quoted when it
// holds a comma or a quote), then one line per record, doubles in the shortest form
// that reads back as the same double.
void writeTraceCsv(const Session& session, std::ostream& out);

}  // namespace kinemap
