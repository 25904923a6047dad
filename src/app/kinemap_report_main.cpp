// kinemap-report: the analysis and simulation of a mechanism file without a display,
// for scripts, batch analysis and checking results.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "model/driver.h"
#include "model/report.h"
#include "postscript/initial_pages.h"

namespace {

// Writes to the file at path, or to standard output for "-"; a file that cannot be
// written is reported in one line on standard error.
bool writeText(const std::string& path, const std::function<void(std::ostream&)>& write) {
    if (path == "-") {
        write(std::cout);
        return static_cast<bool>(std::cout);
    }
    errno = 0;
    std::ofstream out(path);
    if (out) write(out);
    out.close();
    if (!out) {
        std::cerr << path << ": cannot write the report: "
                  << (errno != 0 ? std::strerror(errno) : "write failed") << std::endl;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Analyses a mechanism file without a display: reads it, computes every pair's "
        "configuration space, runs the motion script and reports the results."};
    std::string fileName;
    std::string jsonPath;
    std::string psDir;
    std::string csvPath;
    bool timings = false;
    app.add_option("FILE", fileName, "the mechanism file")->required();
    app.add_option("--json", jsonPath,
                   "write the parts, the pairs with their boxes and free regions, and the "
                   "trace as one JSON document to this file ('-' for standard output)");
    app.add_option("--csv", csvPath,
                   "write the trace as CSV to this file ('-' for standard output): a header "
                   "line (time, then each part's name), then one line per record");
    app.add_flag("--timings", timings, "print the time of each phase to standard error");
    app.add_option("--ps", psDir,
                   "write the PostScript pages the windows show at their start to this "
                   "directory (created when missing): parts.ps and one "
                   "pair-K-FIRST-SECOND.ps per pair");
    CLI11_PARSE(app, argc, argv);

    kinemap::Session session;
    kinemap::PhaseTimings phaseTimings;
    kinemap::RunOptions options;
    if (timings) options.timings = &phaseTimings;
    if (kinemap::standardErrorIsTerminal()) options.progress = kinemap::terminalProgress(std::cerr);
    const kinemap::PhaseResult result =
        kinemap::runPhases({fileName}, std::cin, std::cout, std::cerr, session, options);
    if (!result.ok) return result.exitStatus;

    if (timings) {
        std::cerr << "analysis: " << phaseTimings.analysis << " s\n"
                  << "script: " << phaseTimings.script << " s\n"
                  << "simulation: " << phaseTimings.simulation << " s\n"
                  << "trace paths: " << phaseTimings.tracePaths << " s\n";
    }
    if (!jsonPath.empty() &&
        !writeText(jsonPath, [&session](std::ostream& out) {
            out << kinemap::reportJson(session).dump() << '\n';
        }))
        return 1;
    if (!csvPath.empty() &&
        !writeText(csvPath, [&session](std::ostream& out) { kinemap::writeTraceCsv(session, out); }))
        return 1;
    if (!psDir.empty()) {
        const kinemap::PageFileResult written = kinemap::writeInitialPages(session, psDir);
        if (!written.ok) {
            std::cerr << written.message << std::endl;
            return 1;
        }
    }
    return 0;
}
