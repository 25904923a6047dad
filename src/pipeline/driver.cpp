/*
 * Takes a mechanism from a file name to a simulated session. runPhases gets the name from its
 * arguments or a prompt, loads the file with loadMechanismFile and then calls runSimulation, which
 * needs the mechanism, script and initial positions that loading put into the session. A design
 * file is first turned into mechanism text in memory, so both kinds of input pass through
 * readSession. A failed load comes back as a ReadStatus with its message, which runPhases prints
 * and turns into an exit status.
 */
#include "pipeline/driver.h"

#include <tbb/global_control.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "design/design_file.h"
#include "simulation/simulate.h"
#include "simulation/trace_paths.h"

namespace kinemap {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads all ten sections from in, analysing every pair on the way.
ReadStatus readSession(std::istream& in, const std::string& fileName, Session& session,
                       const RunOptions& options) {
    // One reader over one stream serves both calls: the second goes on where readMechanism
    // stopped, so the calls must keep the order of the sections.
    TokenReader reader;
    reader.in = &in;
    reader.fileName = fileName;
    Clock::time_point start = Clock::now();
    ReadStatus status = readMechanism(reader, session.mechanism, options.progress);
    if (options.timings) options.timings->analysis = secondsSince(start);
    if (!status.ok) return status;
    start = Clock::now();
    status =
        readScriptAndView(reader, session.mechanism, session.script, session.initial, session.view);
    if (options.timings) options.timings->script = secondsSince(start);
    return status;
}

}  // namespace

ReadStatus loadMechanismFile(const std::string& fileName, Session& session,
                             const RunOptions& options) {
    session.fileName = fileName;
    // A design file is read as the mechanism text it stands for; what the reader finds
    // wrong there is told at the design's line.
    if (isDesignFileName(fileName)) {
        const DesignRead design = readDesignFile(fileName);
        if (!design.ok) return {false, design.message};
        const MechanismText text = writeMechanismText(design.design);
        std::istringstream in(text.text);
        ReadStatus status = readSession(in, fileName, session, options);
        if (!status.ok) {
            // The reader knows only the generated text, so the stream's position at the failure is
            // mapped back to the design. Nothing may read from or move the stream before this.
            status.message = placeReaderMessage(text, fileName, consumedOffset(in), status.message);
            return status;
        }
        // What the design's drawings held that was left out comes first, as the
        // design is read before the pairs are analysed.
        std::vector<Diagnostic> leftOut;
        for (const std::string& warning : design.warnings) {
            Diagnostic d;
            d.kind = DiagnosticKind::DesignLeftOut;
            d.message = warning;
            leftOut.push_back(std::move(d));
        }
        std::vector<Diagnostic>& diagnostics = session.mechanism.diagnostics;
        diagnostics.insert(diagnostics.begin(), std::make_move_iterator(leftOut.begin()),
                           std::make_move_iterator(leftOut.end()));
        return status;
    }
    // A directory opens on some systems and then fails at the first read; say what it is.
    std::error_code kindError;
    // With an error code the test does not throw: a missing file gives false and is reported by
    // the open below.
    if (std::filesystem::is_directory(fileName, kindError))
        return {false, fileName + ": is a directory"};
    // Cleared first, or a failed open that sets no errno would be explained by an error left from
    // an earlier call.
    errno = 0;
    std::ifstream file(fileName);
    if (!file) {
        const char* reason = errno != 0 ? std::strerror(errno) : "cannot be opened";
        return {false, fileName + ": cannot open the file: " + reason};
    }
    return readSession(file, fileName, session, options);
}

void runSimulation(Session& session, const RunOptions& options) {
    Clock::time_point start = Clock::now();
    simulate(session.mechanism, session.initial, session.script, session.trace);
    if (options.timings) options.timings->simulation = secondsSince(start);
    start = Clock::now();
    buildTracePaths(session.mechanism, session.trace);
    if (options.timings) options.timings->tracePaths = secondsSince(start);
}

PairProgress terminalProgress(std::ostream& err) {
    // The stream is captured by reference and must outlive the returned function. index counts
    // from 0, so index 0 of 3 shows as pair 1 of 3.
    return [&err](int index, int count, const Part& a, const Part& b) {
        // Rewrites one line of the terminal; runPhases clears it when the analysis ends.
        err << "\r\033[Kanalysing pair " << index + 1 << " of " << count << ": " << a.name << "/"
            << b.name << std::flush;
    };
}

int parseThreadCount(const std::string& text) {
    // Ten digits are enough for 2147483647 and keep value at 9999999999 or less, well inside long
    // long, so the range test sees the true number: 2147483648 gives -1, and so does 0.
    if (text.empty() || text.size() > 10) return -1;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 2147483647 ? static_cast<int>(value) : -1;
}

bool standardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

PhaseResult runPhases(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                      std::ostream& err, Session& session, const RunOptions& options) {
    // The limit holds only while this object lives, so it is declared at function level to last
    // through loading and simulation. Without a positive count it stays empty and sets no limit.
    std::optional<tbb::global_control> threadLimit;
    if (options.threads > 0)
        threadLimit.emplace(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(options.threads));
    std::string fileName;
    if (!args.empty()) {
        fileName = args[0];
    } else {
        out << "Enter filename: " << std::flush;
        if (!(in >> fileName)) {
            err << "kinemap: no file name given" << std::endl;
            return {false, 1};
        }
    }
    const ReadStatus status = loadMechanismFile(fileName, session, options);
    // Comes before the status test so that an error message, too, starts on a cleared line.
    if (options.progress) err << "\r\033[K" << std::flush;
    if (!status.ok) {
        err << status.message << std::endl;
        return {false, 1};
    }
    runSimulation(session, options);
    return {true, 0};
}

}  // namespace kinemap
