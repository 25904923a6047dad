#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "pipeline/reader.h"
#include "simulation/session.h"

namespace kinemap {

// Seconds spent in each phase of a run.
struct PhaseTimings {
    double analysis = 0;    // reading the parts and pairs, and every pair's free space
    double script = 0;      // reading the motion script, positions and view
    double simulation = 0;  // stepping the script
    double tracePaths = 0;  // the pairs' trace paths
};

// How a run reports on itself; every member may be left empty.
struct RunOptions {
    // Called before each pair's analysis; see PairProgress.
    PairProgress progress;
    // Filled with the time of each phase when not null.
    PhaseTimings* timings = nullptr;
    // The most threads runPhases lets the analysis use; 0 for one per core.
    int threads = 0;
};

// The thread count of --threads: digits only, from 1 to 2³¹ − 1; -1 for anything else.
int parseThreadCount(const std::string& text);

// Opens the file and reads all ten sections into an empty session, analysing every pair
// on the way. A file that cannot be opened, or any bad token, gives a failed status with
// its one-line message.
ReadStatus loadMechanismFile(const std::string& fileName, Session& session,
                             const RunOptions& options = {});

// Simulates the script from the initial positions into session.trace and gives every
// pair its trace path.
void runSimulation(Session& session, const RunOptions& options = {});

// A progress reporter for a terminal: "analysing pair k of n: first/second" on one line
// of err, rewritten for each pair and cleared after the last.
PairProgress terminalProgress(std::ostream& err);

// Whether standard error is a terminal (progress is shown only there).
bool standardErrorIsTerminal();

// The phases before the display. The file name is args[0] when given, otherwise it is
// read from in after the prompt "Enter filename: " on out. On failure one line goes to
// err and the result is false with exitStatus 1; on success the session is complete
// (analysed, simulated, trace paths made) and the display may start. The work runs on
// at most options.threads threads (all cores for 0); the results do not depend on it.
struct PhaseResult {
    bool ok = false;
    int exitStatus = 0;
};
PhaseResult runPhases(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                      std::ostream& err, Session& session, const RunOptions& options = {});

}  // namespace kinemap
