// kinemap-report: the analysis and simulation of a mechanism file without a display,
// for scripts, batch analysis and checking results.

#include <CLI/CLI.hpp>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/batch.h"
#include "cspace/path.h"
#include "cspace/verify.h"
#include "cspace/zones.h"
#include "model/driver.h"
#include "model/report.h"
#include "pictures/html_report.h"
#include "pictures/pages.h"
#include "pictures/plots.h"
#include "postscript/initial_pages.h"
#include "simulation/trace_state.h"

namespace {

// Writes one output: "-" is standard output, anything else a file that appears only when
// complete. A failure is one line on standard error, naming the output and the reason.
bool writeText(const std::string& path, const std::function<void(std::ostream&)>& write) {
    const bool toStandardOutput = path == "-";
    const kinemap::OutputStatus status = toStandardOutput
                                             ? kinemap::writeOutputStream(std::cout, write)
                                             : kinemap::writeOutputFile(path, write);
    if (status.ok) return true;
    std::cerr << (toStandardOutput ? "kinemap-report: standard output" : path)
              << ": cannot write the report: " << kinemap::outputFailureReason(status) << std::endl;
    return false;
}

// A validator for an option that takes a positive finite number; what names the number
// in the message.
CLI::Validator positiveFinite(const std::string& what) {
    return CLI::Validator(
        [what](const std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0' || !(value > 0) || !std::isfinite(value))
                return what + " must be a positive finite number, not " + text;
            return {};
        },
        "POSITIVE");
}

// Whether writeText writes path through a temporary file renamed into place, so that
// what an exception interrupts leaves nothing: a file name that is not '-' and names
// nothing yet or a regular file (not a device, a pipe or a symbolic link).
bool writesThroughTemporary(const std::string& path) {
    if (path == "-") return false;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    return !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
}

// The sample count of --verify: digits only, at most 2³¹ − 1; -1 for anything else.
int parseSampleCount(const std::string& text) {
    if (text.empty() || text.size() > 10) return -1;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value <= 2147483647 ? static_cast<int>(value) : -1;
}

// A pair number as written: an optional '-' and at most 18 digits, so that the message
// about a pair that does not exist shows what was given; empty for anything else.
std::optional<long long> parsePairNumber(const std::string& text) {
    const std::size_t digits = text.size() - (text.rfind('-', 0) == 0 ? 1 : 0);
    if (digits == 0 || digits > 18) return std::nullopt;
    long long value = 0;
    const char* end = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(text.data(), end, value);
    if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return value;
}

// The picture size of --size: digits only, from 16 to 8192; -1 for anything else.
int parsePictureSize(const std::string& text) {
    if (text.empty() || text.size() > 4) return -1;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value >= 16 && value <= 8192 ? value : -1;
}

// A number as strtod reads it, the whole text taken; none for anything else.
std::optional<double> parseNumber(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

// A number in the shortest form that reads back as the same double ("6.283185307179586"),
// so that a time a message gives as a bound is one the options take.
std::string shortest(double value) {
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

// The most frames --frames writes in all, over every page, at the default size or less;
// larger frames are allowed fewer, in proportion to their pixels, so that a run of frames
// never encodes more than 100000 pictures of 800 × 800 pixels.
constexpr std::uint64_t maxFrames = 100000;
constexpr std::uint64_t maxFramePixels = maxFrames * 800 * 800;

// The program after the standard descriptors are reserved; runGuarded turns what escapes
// it into one line.
int reportMain(int argc, char** argv) {
    CLI::App app{
        "Analyses a mechanism file without a display: reads it, computes every pair's "
        "configuration space, runs the motion script and reports the results."};
    std::vector<std::string> fileNames;
    std::string jsonPath;
    std::string psDir;
    std::string csvPath;
    bool timings = false;
    app.add_option("FILE", fileNames, "the mechanism file (several with --out-dir)");
    std::string fileList;
    app.add_option("--files-from", fileList,
                   "take the batch's files from this list, one name a line as given, blank "
                   "lines skipped ('-' for standard input), before any FILE; with --out-dir")
        ->type_name("LIST");
    std::string outDir;
    app.add_option("--out-dir", outDir,
                   "analyse every FILE as a batch, in parallel, writing DIR/NAME.json for each "
                   "(NAME its base name without the extension) and its other outputs under "
                   "DIR/NAME/ (their values taken relative to it); one line per file on "
                   "standard output")
        ->type_name("DIR");
    std::string jobsText;
    app.add_option("--jobs", jobsText,
                   "analyse at most J files of a batch at a time (default: the cores the program "
                   "may run on)")
        ->type_name("J");
    std::string shardText;
    app.add_option("--shard", shardText,
                   "take only the files at positions K, K + N, K + 2N, ... of the batch's list, "
                   "counted from 0, for spreading a sweep over N runs")
        ->type_name("K/N");
    // A batch's worker: tells the batch the pairs and their free area once analysed.
    bool batchWorker = false;
    app.add_flag("--batch-worker", batchWorker)->group("");
    app.add_option("--json", jsonPath,
                   "write the parts, the pairs with their boxes and free regions, the trace "
                   "and the diagnostics as one JSON document to this file ('-' for standard "
                   "output)");
    app.add_option("--csv", csvPath,
                   "write the trace as CSV to this file ('-' for standard output): a header "
                   "line (time, then each part's name), then one line per record");
    app.add_flag("--timings", timings, "print the time of each phase to standard error");
    app.add_option("--ps", psDir,
                   "write the PostScript pages the windows show at their start to this "
                   "directory (created when missing): parts.ps and one "
                   "pair-K-FIRST-SECOND.ps per pair");
    double zoneWidth = 0.0;
    app.add_option("--zones", zoneWidth,
                   "compute every pair's contact zones for this width (the configurations "
                   "in which the parts are within it of touching), write them into the JSON "
                   "as each pair's 'zones' and show them on the --ps pages")
        ->check(positiveFinite("the zone width"));
    std::vector<double> pathEnds;
    app.add_option("--path", pathEnds,
                   "plan a path from the configuration (X1, Y1) to (X2, Y2) through the free "
                   "space of the pair given by --pair, and write it into the JSON as that "
                   "pair's 'path': {points, complete}")
        ->expected(4)
        ->type_name("X1 Y1 X2 Y2");
    std::string pairText = "0";
    app.add_option("--pair", pairText, "the pair number for --path (default 0)")
        ->needs("--path")
        ->type_name("K");
    std::string verifyText;
    app.add_option("--verify", verifyText,
                   "check every pair's free space by placing the parts directly at the "
                   "interior point of every free region and at N configurations drawn "
                   "uniformly in its box, and its readouts at every trace record, N boundary "
                   "points and N configurations; writes each pair's 'verification' into the "
                   "JSON, "
                   "names the pairs that disagree on standard error and exits with status 2 "
                   "when any does")
        ->type_name("N");
    bool measure = false;
    app.add_flag("--measure", measure,
                 "measure every pair along the trace (touching elements, play of each part, "
                 "transmission ratio, pressure angle) and write the readouts and a summary "
                 "into the JSON as each pair's 'measures'");
    double measureStep = 0.0;
    app.add_option("--measure-step", measureStep,
                   "also measure every S time units between two trace records, the positions "
                   "interpolated linearly (for --measure, --measures-csv and the summary)")
        ->check(positiveFinite("the measure step"))
        ->type_name("S");
    std::string measuresCsvPath;
    app.add_option("--measures-csv", measuresCsvPath,
                   "write every pair's measures as CSV to this file ('-' for standard "
                   "output), one line per readout");
    std::string pngDir;
    app.add_option("--png", pngDir,
                   "write the parts page and every pair's configuration-space page as PNG "
                   "pictures to this directory (created when missing): parts.png and one "
                   "pair-K-FIRST-SECOND.png per pair, named as the --ps pages")
        ->type_name("DIR");
    std::string svgDir;
    app.add_option("--svg", svgDir,
                   "write the same pages as SVG pictures to this directory (created when "
                   "missing): parts.svg and one pair-K-FIRST-SECOND.svg per pair")
        ->type_name("DIR");
    std::string pdfPath;
    app.add_option("--pdf", pdfPath,
                   "write the same pages into one PDF document at this file: the parts page, "
                   "then every pair's page in pair order")
        ->type_name("FILE");
    std::string sizeText;
    app.add_option("--size", sizeText,
                   "the width and height of every picture, in pixels (PNG) or points (SVG, "
                   "PDF): an integer from 16 to 8192 (default 800)")
        ->type_name("PIXELS");
    std::string atText;
    app.add_option("--at", atText,
                   "show the parts, the configurations and the time on the --png, --svg and "
                   "--pdf pages at this time of the trace, from 0 to the last record's time "
                   "(default 0, the start), the positions interpolated as the windows do")
        ->type_name("TIME");
    bool radians = false;
    app.add_flag("--radians", radians,
                 "label the angle axes of the pictures in radians instead of degrees");
    std::string framesDir;
    app.add_option("--frames", framesDir,
                   "write numbered PNG frames of the parts page and of every pair's page over "
                   "the whole trace to this directory (created when missing): frame k shows "
                   "the time k/N, N of --fps, for k = 0 up to the trace's duration times N, as "
                   "parts-000000.png and pair-K-FIRST-SECOND-000000.png; at most 100000 "
                   "frames in all, fewer for pictures larger than 800 pixels")
        ->type_name("DIR");
    std::string fpsText;
    app.add_option("--fps", fpsText,
                   "frames per unit of trace time for --frames, a positive number (default 30, "
                   "as the windows animate)")
        ->needs("--frames")
        ->type_name("N");
    std::string htmlPath;
    app.add_option("--html", htmlPath,
                   "write one self-contained HTML report to this file ('-' for standard "
                   "output): the mechanism's name and the program version, the summary of "
                   "every pair, the diagnostics, every page and every plot of the measures as "
                   "inline SVG, and the timings; it fetches and runs nothing")
        ->type_name("FILE");
    std::string threadsText;
    app.add_option("--threads", threadsText,
                   "analyse on at most N threads, a positive integer (default: one per core); "
                   "the results are the same for every N")
        ->type_name("N");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --help-all: the text on standard output, checked as every output.
        if (e.get_exit_code() == 0) {
            const kinemap::OutputStatus shown = kinemap::writeOutputStream(
                std::cout, [&app, &e](std::ostream& out) { app.exit(e, out, std::cerr); });
            if (shown.ok) return 0;
            std::cerr << "kinemap-report: standard output: cannot write the help: "
                      << kinemap::outputFailureReason(shown) << std::endl;
            return 1;
        }
        // Anything else wrong with the command line is one line.
        std::cerr << "kinemap-report: " << e.what() << " (see --help)" << std::endl;
        return 1;
    }
    if (app.count("--files-from") > 0) {
        kinemap::FileListRead list = kinemap::readFileList(fileList, std::cin);
        if (!list.message.empty()) {
            std::cerr << list.message << std::endl;
            return 1;
        }
        if (list.files.empty() && fileNames.empty()) {
            std::cerr << "--files-from " << fileList << ": the list names no file" << std::endl;
            return 1;
        }
        fileNames.insert(fileNames.begin(), list.files.begin(), list.files.end());
    }
    if (fileNames.empty()) {
        std::cerr << "kinemap-report: FILE is required (see --help)" << std::endl;
        return 1;
    }
    // Several files, or a batch's options, make a batch of single runs. Its options are
    // checked here, once, as for one file that writes its JSON.
    std::optional<kinemap::BatchRequest> batch;
    if (fileNames.size() > 1 || app.count("--out-dir") > 0 || app.count("--jobs") > 0 ||
        app.count("--shard") > 0 || app.count("--files-from") > 0) {
        kinemap::BatchParse parsed =
            kinemap::batchRequest(app, fileNames, outDir, jobsText, shardText);
        if (!parsed.request) {
            std::cerr << parsed.message << std::endl;
            return 1;
        }
        batch = std::move(parsed.request);
        jsonPath = (std::filesystem::path(outDir) / "NAME.json").string();
    }
    const std::string& fileName = fileNames.front();
    // Results that would be computed and then thrown away are refused.
    // The pages drawn at one time: the picture files, and the HTML report that shows them.
    const bool pictures = !pngDir.empty() || !svgDir.empty() || !pdfPath.empty();
    const bool pagesDrawn = pictures || !htmlPath.empty();
    const bool anyPicture = pagesDrawn || !framesDir.empty();
    if (!pathEnds.empty() && jsonPath.empty() && !anyPicture) {
        std::cerr << "--path: the path is written only into the JSON and the pictures; give "
                     "--json OUT, --png DIR, --svg DIR, --pdf FILE, --html FILE or --frames DIR "
                     "too"
                  << std::endl;
        return 1;
    }
    if (app.count("--zones") > 0 && jsonPath.empty() && psDir.empty() && !anyPicture) {
        std::cerr << "--zones: the zones are written only into the JSON and the pages; give "
                     "--json OUT, --ps DIR, --png DIR, --svg DIR, --pdf FILE, --html FILE or "
                     "--frames DIR too"
                  << std::endl;
        return 1;
    }
    for (const char* option : {"--size", "--radians"}) {
        if (app.count(option) > 0 && !anyPicture) {
            std::cerr << option
                      << ": used only by the pictures; give --png DIR, --svg DIR, --pdf FILE, "
                         "--html FILE or --frames DIR too"
                      << std::endl;
            return 1;
        }
    }
    if (app.count("--at") > 0 && !pagesDrawn) {
        std::cerr << "--at: the time is used only by the --png, --svg, --pdf and --html pages "
                     "(the frames cover the whole trace); give one of them too"
                  << std::endl;
        return 1;
    }
    kinemap::PageOptions pageOptions;
    pageOptions.radians = radians;
    if (app.count("--size") > 0) {
        pageOptions.size = parsePictureSize(sizeText);
        if (pageOptions.size < 0) {
            std::cerr << "--size: the picture size must be an integer from 16 to 8192, not "
                      << sizeText << std::endl;
            return 1;
        }
    }
    std::optional<double> at;
    if (app.count("--at") > 0) {
        at = parseNumber(atText);
        if (!at || !std::isfinite(*at)) {
            std::cerr << "--at: the time must be a finite number, not " << atText << std::endl;
            return 1;
        }
    }
    double fps = 30.0;
    if (app.count("--fps") > 0) {
        const std::optional<double> rate = parseNumber(fpsText);
        if (!rate || !(*rate > 0) || !std::isfinite(*rate)) {
            std::cerr << "--fps: the frame rate must be a positive finite number, not " << fpsText
                      << std::endl;
            return 1;
        }
        fps = *rate;
    }
    // Without any output a summary of the measures is printed instead.
    const bool plainSummary = jsonPath.empty() && csvPath.empty() && psDir.empty() &&
                              measuresCsvPath.empty() && !anyPicture;
    // The HTML report always holds the summary and the plots of the measures.
    if (measure && jsonPath.empty() && !pagesDrawn) {
        std::cerr << "--measure: the measures are written only into the JSON and the pictures; "
                     "give --json OUT, --png DIR, --svg DIR, --pdf FILE or --html FILE too"
                  << std::endl;
        return 1;
    }
    if (app.count("--measure-step") > 0 && !measure && measuresCsvPath.empty() &&
        htmlPath.empty() && !plainSummary) {
        std::cerr << "--measure-step: the step is used only by the measures; give --measure, "
                     "--measures-csv OUT or --html FILE too"
                  << std::endl;
        return 1;
    }
    for (const double end : pathEnds) {
        if (!std::isfinite(end)) {
            std::cerr << "--path: the configurations must be finite numbers, not " << end
                      << std::endl;
            return 1;
        }
    }
    const std::optional<long long> pairNumber = parsePairNumber(pairText);
    if (!pairNumber) {
        std::cerr << "--pair: the pair number must be an integer, not " << pairText << std::endl;
        return 1;
    }
    int verifySamples = -1;
    if (app.count("--verify") > 0) {
        verifySamples = parseSampleCount(verifyText);
        if (verifySamples < 0) {
            std::cerr << "--verify: the sample count must be a non-negative integer, not "
                      << verifyText << std::endl;
            return 1;
        }
    }
    if (batch) return kinemap::runBatch(*batch, std::cout, std::cerr);

    kinemap::Session session;
    kinemap::PhaseTimings phaseTimings;
    kinemap::RunOptions options;
    if (app.count("--threads") > 0) {
        options.threads = kinemap::parseThreadCount(threadsText);
        if (options.threads < 0) {
            std::cerr << "--threads: the thread count must be a positive integer, not "
                      << threadsText << std::endl;
            return 1;
        }
    }
    // The HTML report shows the phases' times too.
    if (timings || !htmlPath.empty()) options.timings = &phaseTimings;
    if (kinemap::standardErrorIsTerminal()) options.progress = kinemap::terminalProgress(std::cerr);
    const kinemap::PhaseResult result =
        kinemap::runPhases({fileName}, std::cin, std::cout, std::cerr, session, options);
    if (!result.ok) return result.exitStatus;
    kinemap::writeDiagnosticLines(session.mechanism, std::cerr);
    if (batchWorker) std::cout << kinemap::batchWorkerLine(session.mechanism) << std::flush;

    if (timings) {
        std::cerr << "analysis: " << phaseTimings.analysis << " s\n"
                  << "script: " << phaseTimings.script << " s\n"
                  << "simulation: " << phaseTimings.simulation << " s\n"
                  << "trace paths: " << phaseTimings.tracePaths << " s\n";
    }
    kinemap::ReportAdditions additions;
    if (zoneWidth > 0) {
        for (kinemap::Pair& pair : session.mechanism.pairs)
            kinemap::computeContactZones(pair, zoneWidth);
        additions.zones = true;
    }
    if (pathEnds.size() == 4) {
        const std::size_t pairCount = session.mechanism.pairs.size();
        if (*pairNumber < 0 || static_cast<unsigned long long>(*pairNumber) >= pairCount) {
            std::cerr << "--pair " << *pairNumber << ": the mechanism has " << pairCount
                      << (pairCount == 1 ? " pair" : " pairs") << std::endl;
            return 1;
        }
        const std::size_t pairIndex = static_cast<std::size_t>(*pairNumber);
        kinemap::ReportPath path;
        path.pair = pairIndex;
        path.complete =
            kinemap::planPath(session.mechanism.pairs[pairIndex], {pathEnds[0], pathEnds[1]},
                              {pathEnds[2], pathEnds[3]}, path.points);
        pageOptions.pathPair = static_cast<int>(pairIndex);
        pageOptions.path = path.points;
        additions.path = std::move(path);
    }
    pageOptions.zonesShown = additions.zones;
    // The pictures are checked before any output is written: a time outside the trace,
    // a box that cannot be drawn, more frames than allowed.
    const double duration = kinemap::traceDuration(session.trace, session.mechanism.parts.size());
    if (at) {
        if (*at < 0.0 || *at > duration) {
            std::cerr << "--at " << atText << ": the trace runs from 0 to " << shortest(duration)
                      << std::endl;
            return 1;
        }
        pageOptions.time = *at;
    }
    if (anyPicture) {
        if (const std::optional<kinemap::PageProblem> problem = kinemap::pagesProblem(session)) {
            const std::filesystem::path file =
                !pngDir.empty()    ? std::filesystem::path(pngDir) / (problem->name + ".png")
                : !svgDir.empty()  ? std::filesystem::path(svgDir) / (problem->name + ".svg")
                : !pdfPath.empty() ? std::filesystem::path(pdfPath)
                : !htmlPath.empty()
                    ? std::filesystem::path(htmlPath)
                    : std::filesystem::path(framesDir) / (problem->name + "-000000.png");
            std::cerr << file.string() << ": cannot write the picture: "
                      << (pngDir.empty() && svgDir.empty() &&
                                  (!pdfPath.empty() || !htmlPath.empty())
                              ? "page " + problem->name + ": "
                              : std::string())
                      << problem->reason << std::endl;
            return 1;
        }
    }
    if (!framesDir.empty()) {
        const std::uint64_t perPage = kinemap::framesPerPage(session, fps);
        const std::uint64_t pageCount = 1 + session.mechanism.pairs.size();
        const std::uint64_t side = static_cast<std::uint64_t>(pageOptions.size);
        const std::uint64_t allowed =
            side <= 800 ? maxFrames : std::max<std::uint64_t>(1, maxFramePixels / (side * side));
        if (perPage > allowed / pageCount) {
            std::cerr << "--frames: " << shortest(fps) << " frames per time unit over the trace's "
                      << shortest(duration) << " time units make "
                      << (perPage == UINT64_MAX ? std::string("too many") : std::to_string(perPage))
                      << " frames of each of the " << pageCount << " pages, more than the "
                      << allowed << " frames"
                      << (side <= 800 ? std::string() : " of " + std::to_string(side) + " pixels")
                      << " allowed in all; give a smaller --fps"
                      << (side <= 800 ? "" : " or --size") << std::endl;
            return 1;
        }
    }
    bool disagreement = false;
    if (verifySamples >= 0) {
        const kinemap::Mechanism& mechanism = session.mechanism;
        std::vector<kinemap::PairVerification> checks;
        for (std::size_t k = 0; k < mechanism.pairs.size(); ++k) {
            const kinemap::Pair& pair = mechanism.pairs[k];
            // A fixed seed per pair: the same report on every run.
            checks.push_back(kinemap::verifyPair(pair, verifySamples, k + 1));
            const kinemap::PairVerification& check = checks.back();
            if (check.disagreements == 0) continue;
            disagreement = true;
            std::cerr << "pair " << k << " (" << pair.first->name << "/" << pair.second->name
                      << "): " << check.disagreements
                      << (check.disagreements == 1 ? " configuration disagrees"
                                                   : " configurations disagree")
                      << " with placing the parts (" << check.samples << " samples, "
                      << check.regionsChecked << " free regions checked)" << std::endl;
        }
        additions.verification = std::move(checks);
        // The readouts are held against placing the parts too: at every trace record, at
        // boundary points and at samples in the box (as many of each as --verify asks).
        std::vector<kinemap::MeasureVerification> measureChecks;
        for (std::size_t k = 0; k < mechanism.pairs.size(); ++k) {
            const kinemap::Pair& pair = mechanism.pairs[k];
            measureChecks.push_back(
                kinemap::verifyMeasures(mechanism, k, session.trace, verifySamples, k + 1));
            const kinemap::MeasureVerification& check = measureChecks.back();
            if (check.disagreements == 0) continue;
            disagreement = true;
            std::cerr << "pair " << k << " (" << pair.first->name << "/" << pair.second->name
                      << "): " << check.disagreements
                      << (check.disagreements == 1 ? " readout disagrees" : " readouts disagree")
                      << " with placing the parts (" << check.readouts << " readouts checked)"
                      << std::endl;
        }
        additions.measureVerification = std::move(measureChecks);
    }
    kinemap::MeasureOptions measureOptions;
    measureOptions.step = measureStep;
    // The measures are never held whole: each output computes them as it writes, and a
    // trace too long for them is refused before anything is written, or told in the
    // summary.
    const std::size_t readouts = kinemap::measureReadoutCount(session, measureOptions);
    const bool tooManyReadouts = readouts > measureOptions.maxReadouts;
    const std::string readoutsText =
        (readouts == SIZE_MAX ? "at least " : "") + std::to_string(readouts) + " readouts (" +
        std::to_string(kinemap::readoutsPerPair(session.mechanism, session.trace, measureOptions)) +
        " per pair), more than the " + std::to_string(measureOptions.maxReadouts) + " allowed";
    if (tooManyReadouts && (measure || !measuresCsvPath.empty())) {
        std::cerr << (measure ? "--measure" : "--measures-csv") << ": the trace gives "
                  << readoutsText
                  << (measureStep > 0 ? "; give a larger --measure-step or none" : "") << std::endl;
        return 1;
    }
    // The phases timed here, for the HTML report.
    std::vector<kinemap::HtmlTiming> additionalTimings;
    // Runs compute, and with --timings prints how long it took as "LABEL: S s".
    const auto timed = [&](const char* label, const auto& compute) {
        const auto start = std::chrono::steady_clock::now();
        auto value = compute();
        if (timings)
            std::cerr
                << label << ": "
                << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
                << " s" << std::endl;
        return value;
    };
    if (plainSummary) {
        std::vector<kinemap::PairSummary> summaries;
        if (!tooManyReadouts)
            summaries = timed("measures",
                              [&] { return kinemap::measureSummaries(session, measureOptions); });
        if (!writeText("-", [&](std::ostream& out) {
                kinemap::writePlainSummary(session, summaries, measureOptions,
                                           "the trace gives " + readoutsText, out);
            }))
            return 1;
        return disagreement ? 2 : 0;
    }

    // Every output is checked before the first is written: a number that is not finite
    // has no JSON or CSV form, and no output is left half made. The measures are checked
    // by the output that writes them first when that one is written first and through a
    // temporary file (the writer throws before a bad number, and the file is removed);
    // otherwise by a pass of their own. The measures CSV repeats numbers of the JSON's
    // measures, so one check covers both.
    const std::string& firstMeasured = measure ? jsonPath : measuresCsvPath;
    const bool measuresWrittenFirst = (measure || jsonPath.empty()) && !firstMeasured.empty();
    const bool checkWhileWriting = measuresWrittenFirst && writesThroughTemporary(firstMeasured);
    if (!jsonPath.empty()) {
        if (const std::optional<std::string> bad = kinemap::reportNonFinite(session, additions)) {
            std::cerr << fileName << ": " << *bad << ", which JSON cannot hold; nothing written"
                      << std::endl;
            return 1;
        }
    }
    if (!csvPath.empty() || !measuresCsvPath.empty()) {
        if (const std::optional<std::string> bad = kinemap::traceNonFinite(session)) {
            std::cerr << fileName << ": " << *bad << "; nothing written" << std::endl;
            return 1;
        }
    }
    if (!firstMeasured.empty() && !checkWhileWriting) {
        if (const std::optional<std::string> bad = timed(
                "measures", [&] { return kinemap::measuresNonFinite(session, measureOptions); })) {
            std::cerr << fileName << ": " << *bad << (measure ? ", which JSON cannot hold" : "")
                      << "; nothing written" << std::endl;
            return 1;
        }
    }
    if (measure) additions.measures = measureOptions;
    try {
        if (!jsonPath.empty() && !timed(measure ? "measures and the JSON" : "the JSON", [&] {
                return writeText(jsonPath, [&session, &additions](std::ostream& out) {
                    kinemap::writeReportJson(session, additions, out);
                });
            }))
            return 1;
        // Before the trace CSV, so that it is the first output when there is no JSON.
        if (!measuresCsvPath.empty() && !timed("measures and the CSV", [&] {
                return writeText(measuresCsvPath, [&session, &measureOptions](std::ostream& out) {
                    kinemap::writeMeasuresCsv(session, measureOptions, out);
                });
            }))
            return 1;
    } catch (const kinemap::NonFiniteMeasure& bad) {
        std::cerr << fileName << ": " << bad.message << (measure ? ", which JSON cannot hold" : "")
                  << "; nothing written" << std::endl;
        return 1;
    }
    if (!csvPath.empty() && !writeText(csvPath, [&session](std::ostream& out) {
            kinemap::writeTraceCsv(session, out);
        }))
        return 1;
    if (!psDir.empty()) {
        const kinemap::PageFileResult written =
            kinemap::writeInitialPages(session, psDir, additions.zones);
        if (!written.ok) {
            std::cerr << written.message << std::endl;
            return 1;
        }
    }
    // A picture that cannot be written is one line and status 1.
    const auto failed = [](const kinemap::PictureResult& written) {
        if (!written.ok) std::cerr << written.message << std::endl;
        return !written.ok;
    };
    // The plots of the measures: beside the pages with --measure, and always in the HTML
    // report, whose summary comes from the same pass.
    const bool plotsDrawn = !tooManyReadouts && ((measure && pictures) || !htmlPath.empty());
    kinemap::SessionPlots plots;
    if (plotsDrawn) {
        kinemap::PlotOptions plotOptions;
        // As wide as a page and a little more, panels in proportion.
        plotOptions.width = pageOptions.size * 9.0 / 8.0;
        plotOptions.panelHeight = pageOptions.size * 23.0 / 80.0;
        const auto start = std::chrono::steady_clock::now();
        plots = timed("measures and plots", [&] {
            return kinemap::sessionPlotPictures(session, measureOptions, plotOptions);
        });
        additionalTimings.push_back(
            {"measures and plots",
             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()});
    }
    std::vector<kinemap::NamedPicture> pages;
    if (pagesDrawn) pages = kinemap::reportPages(session, pageOptions);
    if (pictures) {
        std::vector<kinemap::NamedPicture> files = pages;
        if (measure)
            for (const kinemap::NamedPlot& plot : plots.plots)
                files.push_back({plot.name, plot.picture});
        if (!pngDir.empty() && failed(timed("PNG pages", [&] {
                return kinemap::writePages(files, pngDir, kinemap::PictureFormat::Png);
            })))
            return 1;
        if (!svgDir.empty() && failed(timed("SVG pages", [&] {
                return kinemap::writePages(files, svgDir, kinemap::PictureFormat::Svg);
            })))
            return 1;
        if (!pdfPath.empty()) {
            std::vector<kinemap::PictureSpec> document;
            for (const kinemap::NamedPicture& page : files) document.push_back(page.picture);
            if (failed(timed("PDF document",
                             [&] { return kinemap::writePdfDocument(pdfPath, document); })))
                return 1;
        }
    }
    if (!framesDir.empty() && failed(timed("frames", [&] {
            return kinemap::writeFrames(session, pageOptions, framesDir, fps);
        })))
        return 1;
    if (!htmlPath.empty()) {
        const std::vector<kinemap::PairSummary> noSummaries;
        kinemap::HtmlReport html =
            kinemap::htmlReport(session, plotsDrawn ? plots.summaries : noSummaries, measureOptions,
                                "the trace gives " + readoutsText, &phaseTimings);
        html.timings.insert(html.timings.end(), additionalTimings.begin(), additionalTimings.end());
        // The parts page in the first section, each pair's page and plots in its own.
        const std::size_t pairCount = session.mechanism.pairs.size();
        for (std::size_t i = 0; i < pages.size() && i <= pairCount; ++i) {
            const std::string title =
                i == 0 ? "The parts" : "pair " + std::to_string(i - 1) + ": configuration space";
            html.sections[i].figures.push_back(kinemap::htmlFigure(title, pages[i].picture));
        }
        // Three plots a pair, in pair order.
        for (std::size_t i = 0; i < plots.plots.size(); ++i) {
            const std::size_t section = i / 3 + 1;
            if (section < html.sections.size())
                html.sections[section].figures.push_back(
                    kinemap::htmlFigure(plots.plots[i].title, plots.plots[i].picture));
        }
        if (!timed("the HTML report", [&] {
                return writeText(
                    htmlPath, [&html](std::ostream& out) { kinemap::writeHtmlReport(out, html); });
            }))
            return 1;
    }
    return disagreement ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    kinemap::reserveStandardDescriptors();
    const int status = kinemap::runGuarded("kinemap-report", std::cerr,
                                           [argc, argv] { return reportMain(argc, argv); });
    kinemap::releasePictureFonts();
    return status;
}
