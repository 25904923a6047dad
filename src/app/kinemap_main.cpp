// kinemap: reads a mechanism file, computes every pair's configuration space, runs the
// motion script and shows the result.

#include <iostream>
#include <string>
#include <vector>

#include "model/driver.h"
#include "model/report.h"
#ifdef KINEMAP_WITH_DISPLAY
#include "display/display.h"
#endif

namespace {

// The program after the standard descriptors are reserved; runGuarded turns what escapes
// it into one line.
int kinemapMain(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    kinemap::Session session;
    kinemap::RunOptions options;
    if (kinemap::standardErrorIsTerminal()) options.progress = kinemap::terminalProgress(std::cerr);
    const kinemap::PhaseResult result =
        kinemap::runPhases(args, std::cin, std::cout, std::cerr, session, options);
    if (!result.ok) return result.exitStatus;
    // What the analysis and the simulation found goes to the console before any window.
    kinemap::writeDiagnosticLines(session.mechanism, std::cerr);
#ifdef KINEMAP_WITH_DISPLAY
    // The window system gets the whole command line, program name and file name included;
    // it takes the options it knows and ignores the rest.
    const std::vector<std::string> arguments(argv, argv + argc);
    return kinemap::startDisplay(session.mechanism, session.view, arguments, session.trace);
#else
    std::cerr << "kinemap: built without the display; use kinemap-report to analyse the "
                 "mechanism without a display"
              << std::endl;
    return 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    kinemap::reserveStandardDescriptors();
    return kinemap::runGuarded("kinemap", std::cerr,
                               [argc, argv] { return kinemapMain(argc, argv); });
}
