// kinemap: reads a mechanism file, computes every pair's configuration space, runs the
// motion script and shows the result.

#include <iostream>
#include <string>
#include <vector>

#include "pipeline/driver.h"
#include "pipeline/report.h"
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
    // --threads N (or --threads=N) comes before the file name; what follows the file
    // name belongs to the window system.
    int consumed = 0;
    if (!args.empty() && (args[0] == "--threads" || args[0].rfind("--threads=", 0) == 0)) {
        std::string text;
        if (args[0] == "--threads") {
            if (args.size() < 2) {
                std::cerr << "kinemap: --threads: a thread count must follow" << std::endl;
                return 1;
            }
            text = args[1];
            consumed = 2;
        } else {
            text = args[0].substr(std::string("--threads=").size());
            consumed = 1;
        }
        options.threads = kinemap::parseThreadCount(text);
        if (options.threads < 0) {
            std::cerr << "kinemap: --threads: the thread count must be a positive integer, not "
                      << text << std::endl;
            return 1;
        }
        args.erase(args.begin(), args.begin() + consumed);
    }
    if (kinemap::standardErrorIsTerminal()) options.progress = kinemap::terminalProgress(std::cerr);
    const kinemap::PhaseResult result =
        kinemap::runPhases(args, std::cin, std::cout, std::cerr, session, options);
    if (!result.ok) return result.exitStatus;
    // What the analysis and the simulation found goes to the console before any window.
    kinemap::writeDiagnosticLines(session.mechanism, std::cerr);
#ifdef KINEMAP_WITH_DISPLAY
    // The window system gets the whole command line but --threads, program name and file
    // name included; it takes the options it knows and ignores the rest.
    std::vector<std::string> arguments(argv, argv + argc);
    arguments.erase(arguments.begin() + 1, arguments.begin() + 1 + consumed);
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
