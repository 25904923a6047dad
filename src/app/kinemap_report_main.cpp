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
#include "pictures/pages.h"
#include "pictures/plots.h"
#include "pipeline/driver.h"
#include "pipeline/html_report.h"
#include "pipeline/report.h"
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

// The command line as given: each option's value as written, before any check.
struct CommandLine {
    // FILE: the mechanism files, at least one (several make a batch).
    std::vector<std::string> fileNames;
    // --json: the JSON report's file, '-' for standard output; empty for none. A batch
    // sets it to DIR/NAME.json.
    std::string jsonPath;
    // --ps: the directory of the PostScript pages; empty for none.
    std::string psDir;
    // --csv: the trace CSV's file, '-' for standard output; empty for none.
    std::string csvPath;
    // --timings: print the time of each phase to standard error.
    bool timings = false;
    // --files-from: the list of a batch's files, '-' for standard input; empty for none.
    std::string fileList;
    // --out-dir: the directory of a batch's outputs; empty for none.
    std::string outDir;
    // --jobs, as written: the most files of a batch analysed at a time.
    std::string jobsText;
    // --shard, as written: "K/N".
    std::string shardText;
    // --batch-worker: a batch's worker, which tells the batch the pairs and their free
    // area once analysed.
    bool batchWorker = false;
    // --zones: the width of the contact zones, positive and finite; 0 for none.
    double zoneWidth = 0.0;
    // --path: X1 Y1 X2 Y2, the ends of the planned path; empty for none.
    std::vector<double> pathEnds;
    // --pair, as written: the pair number for --path.
    std::string pairText = "0";
    // --verify, as written: the sample count.
    std::string verifyText;
    // --measure: measure every pair along the trace into the JSON.
    bool measure = false;
    // --measure-step: the measure step in time units, positive and finite; 0 for none.
    double measureStep = 0.0;
    // --measures-csv: the measures CSV's file, '-' for standard output; empty for none.
    std::string measuresCsvPath;
    // --png: the directory of the PNG pages; empty for none.
    std::string pngDir;
    // --svg: the directory of the SVG pages; empty for none.
    std::string svgDir;
    // --pdf: the PDF document's file; empty for none.
    std::string pdfPath;
    // --size, as written: the picture size.
    std::string sizeText;
    // --at, as written: the time the pages show.
    std::string atText;
    // --radians: label the angle axes in radians.
    bool radians = false;
    // --frames: the directory of the frames; empty for none.
    std::string framesDir;
    // --fps, as written: frames per unit of trace time.
    std::string fpsText;
    // --html: the HTML report's file, '-' for standard output; empty for none.
    std::string htmlPath;
    // --threads, as written: the most threads of the analysis.
    std::string threadsText;

    // Declares every option of the program on app, its value going into the field
    // above; app and this record must outlive the parse.
    void declare(CLI::App& app);
};

void CommandLine::declare(CLI::App& app) {
    app.add_option("FILE", fileNames, "the mechanism file (several with --out-dir)");
    app.add_option("--files-from", fileList,
                   "take the batch's files from this list, one name a line as given, blank "
                   "lines skipped ('-' for standard input), before any FILE; with --out-dir")
        ->type_name("LIST");
    app.add_option("--out-dir", outDir,
                   "analyse every FILE as a batch, in parallel, writing DIR/NAME.json for each "
                   "(NAME its base name without the extension) and its other outputs under "
                   "DIR/NAME/ (their values taken relative to it); one line per file on "
                   "standard output")
        ->type_name("DIR");
    app.add_option("--jobs", jobsText,
                   "analyse at most J files of a batch at a time (default: the cores the program "
                   "may run on)")
        ->type_name("J");
    app.add_option("--shard", shardText,
                   "take only the files at positions K, K + N, K + 2N, ... of the batch's list, "
                   "counted from 0, for spreading a sweep over N runs")
        ->type_name("K/N");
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
    app.add_option("--zones", zoneWidth,
                   "compute every pair's contact zones for this width (the configurations "
                   "in which the parts are within it of touching), write them into the JSON "
                   "as each pair's 'zones' and show them on the --ps pages")
        ->check(positiveFinite("the zone width"));
    app.add_option("--path", pathEnds,
                   "plan a path from the configuration (X1, Y1) to (X2, Y2) through the free "
                   "space of the pair given by --pair, and write it into the JSON as that "
                   "pair's 'path': {points, complete}")
        ->expected(4)
        ->type_name("X1 Y1 X2 Y2");
    app.add_option("--pair", pairText, "the pair number for --path (default 0)")
        ->needs("--path")
        ->type_name("K");
    app.add_option("--verify", verifyText,
                   "check every pair's free space by placing the parts directly at the "
                   "interior point of every free region and at N configurations drawn "
                   "uniformly in its box, and its readouts at every trace record, N boundary "
                   "points and N configurations; writes each pair's 'verification' into the "
                   "JSON, "
                   "names the pairs that disagree on standard error and exits with status 2 "
                   "when any does")
        ->type_name("N");
    app.add_flag("--measure", measure,
                 "measure every pair along the trace (touching elements, play of each part, "
                 "transmission ratio, pressure angle) and write the readouts and a summary "
                 "into the JSON as each pair's 'measures'");
    app.add_option("--measure-step", measureStep,
                   "also measure every S time units between two trace records, the positions "
                   "interpolated linearly (for --measure, --measures-csv and the summary)")
        ->check(positiveFinite("the measure step"))
        ->type_name("S");
    app.add_option("--measures-csv", measuresCsvPath,
                   "write every pair's measures as CSV to this file ('-' for standard "
                   "output), one line per readout");
    app.add_option("--png", pngDir,
                   "write the parts page and every pair's configuration-space page as PNG "
                   "pictures to this directory (created when missing): parts.png and one "
                   "pair-K-FIRST-SECOND.png per pair, named as the --ps pages")
        ->type_name("DIR");
    app.add_option("--svg", svgDir,
                   "write the same pages as SVG pictures to this directory (created when "
                   "missing): parts.svg and one pair-K-FIRST-SECOND.svg per pair")
        ->type_name("DIR");
    app.add_option("--pdf", pdfPath,
                   "write the same pages into one PDF document at this file: the parts page, "
                   "then every pair's page in pair order")
        ->type_name("FILE");
    app.add_option("--size", sizeText,
                   "the width and height of every picture, in pixels (PNG) or points (SVG, "
                   "PDF): an integer from 16 to 8192 (default 800)")
        ->type_name("PIXELS");
    app.add_option("--at", atText,
                   "show the parts, the configurations and the time on the --png, --svg and "
                   "--pdf pages at this time of the trace, from 0 to the last record's time "
                   "(default 0, the start), the positions interpolated as the windows do")
        ->type_name("TIME");
    app.add_flag("--radians", radians,
                 "label the angle axes of the pictures in radians instead of degrees");
    app.add_option("--frames", framesDir,
                   "write numbered PNG frames of the parts page and of every pair's page over "
                   "the whole trace to this directory (created when missing): frame k shows "
                   "the time k/N, N of --fps, for k = 0 up to the trace's duration times N, as "
                   "parts-000000.png and pair-K-FIRST-SECOND-000000.png; at most 100000 "
                   "frames in all, fewer for pictures larger than 800 pixels")
        ->type_name("DIR");
    app.add_option("--fps", fpsText,
                   "frames per unit of trace time for --frames, a positive number (default 30, "
                   "as the windows animate)")
        ->needs("--frames")
        ->type_name("N");
    app.add_option("--html", htmlPath,
                   "write one self-contained HTML report to this file ('-' for standard "
                   "output): the mechanism's name and the program version, the summary of "
                   "every pair, the diagnostics, every page and every plot of the measures as "
                   "inline SVG, and the timings; it fetches and runs nothing")
        ->type_name("FILE");
    app.add_option("--threads", threadsText,
                   "analyse on at most N threads, a positive integer (default: one per core); "
                   "the results are the same for every N")
        ->type_name("N");
}

// Parses the command line into the fields declare gave app. Returns the exit status
// when the run ends here: 0 after --help, 1 after the line that refuses the command
// line; none when it goes on.
std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv) {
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
    return std::nullopt;
}

// Puts the files of --files-from ahead of those on the command line, and checks that some
// file is named. Returns 1 after the line that refuses the list or its absence; none when
// the run goes on.
std::optional<int> takeFileList(const CLI::App& app, CommandLine& line) {
    if (app.count("--files-from") > 0) {
        kinemap::FileListRead list = kinemap::readFileList(line.fileList, std::cin);
        if (!list.message.empty()) {
            std::cerr << list.message << std::endl;
            return 1;
        }
        if (list.files.empty() && line.fileNames.empty()) {
            std::cerr << "--files-from " << line.fileList << ": the list names no file"
                      << std::endl;
            return 1;
        }
        line.fileNames.insert(line.fileNames.begin(), list.files.begin(), list.files.end());
    }
    if (line.fileNames.empty()) {
        std::cerr << "kinemap-report: FILE is required (see --help)" << std::endl;
        return 1;
    }
    return std::nullopt;
}

// What the command line makes of the files: a single run, a batch, or a refused batch.
struct BatchChoice {
    // The batch; empty for a single run or a refused batch.
    std::optional<kinemap::BatchRequest> request;
    // The batch's options were refused, in one line on standard error.
    bool refused = false;
};

// Several files, or a batch's options, make a batch of single runs. Its options are
// checked here, once, as for one file that writes its JSON: a batch sets line.jsonPath
// to DIR/NAME.json for the checks that follow.
BatchChoice chooseBatch(const CLI::App& app, CommandLine& line) {
    BatchChoice choice;
    if (line.fileNames.size() > 1 || app.count("--out-dir") > 0 || app.count("--jobs") > 0 ||
        app.count("--shard") > 0 || app.count("--files-from") > 0) {
        kinemap::BatchParse parsed =
            kinemap::batchRequest(app, line.fileNames, line.outDir, line.jobsText, line.shardText);
        if (!parsed.request) {
            std::cerr << parsed.message << std::endl;
            choice.refused = true;
            return choice;
        }
        choice.request = std::move(parsed.request);
        line.jsonPath = (std::filesystem::path(line.outDir) / "NAME.json").string();
    }
    return choice;
}

// The command line once checked: what the outputs ask for and the values read from text.
struct Settings {
    // The pages drawn at one time as picture files: --png, --svg or --pdf.
    bool pictures = false;
    // The pages drawn at one time: the picture files, and the HTML report that shows them.
    bool pagesDrawn = false;
    // Any page drawn: those of pagesDrawn, or the frames.
    bool anyPicture = false;
    // No output asked for: a summary of the measures is printed instead.
    bool plainSummary = false;
    // The size and the angle unit of the pages; the rest is set by the run.
    kinemap::PageOptions pageOptions;
    // --at: the time the pages show, finite; none for the start.
    std::optional<double> at;
    // --fps: frames per unit of trace time, positive and finite.
    double fps = 30.0;
    // --pair: the pair number for --path, not yet checked against the mechanism.
    long long pairNumber = 0;
    // --verify: the sample count, 0 … 2³¹ − 1; -1 for no verification.
    int verifySamples = -1;
};

// Checks the options against each other and reads the numbers given as text. Results
// that would be computed and then thrown away are refused. Returns none after the line
// that refuses the command line.
std::optional<Settings> checkOptions(const CLI::App& app, const CommandLine& line) {
    Settings settings;
    settings.pictures = !line.pngDir.empty() || !line.svgDir.empty() || !line.pdfPath.empty();
    settings.pagesDrawn = settings.pictures || !line.htmlPath.empty();
    settings.anyPicture = settings.pagesDrawn || !line.framesDir.empty();
    const bool anyPicture = settings.anyPicture;
    const std::string& jsonPath = line.jsonPath;
    if (!line.pathEnds.empty() && jsonPath.empty() && !anyPicture) {
        std::cerr << "--path: the path is written only into the JSON and the pictures; give "
                     "--json OUT, --png DIR, --svg DIR, --pdf FILE, --html FILE or --frames DIR "
                     "too"
                  << std::endl;
        return std::nullopt;
    }
    if (app.count("--zones") > 0 && jsonPath.empty() && line.psDir.empty() && !anyPicture) {
        std::cerr << "--zones: the zones are written only into the JSON and the pages; give "
                     "--json OUT, --ps DIR, --png DIR, --svg DIR, --pdf FILE, --html FILE or "
                     "--frames DIR too"
                  << std::endl;
        return std::nullopt;
    }
    for (const char* option : {"--size", "--radians"}) {
        if (app.count(option) > 0 && !anyPicture) {
            std::cerr << option
                      << ": used only by the pictures; give --png DIR, --svg DIR, --pdf FILE, "
                         "--html FILE or --frames DIR too"
                      << std::endl;
            return std::nullopt;
        }
    }
    if (app.count("--at") > 0 && !settings.pagesDrawn) {
        std::cerr << "--at: the time is used only by the --png, --svg, --pdf and --html pages "
                     "(the frames cover the whole trace); give one of them too"
                  << std::endl;
        return std::nullopt;
    }
    settings.pageOptions.radians = line.radians;
    if (app.count("--size") > 0) {
        settings.pageOptions.size = parsePictureSize(line.sizeText);
        if (settings.pageOptions.size < 0) {
            std::cerr << "--size: the picture size must be an integer from 16 to 8192, not "
                      << line.sizeText << std::endl;
            return std::nullopt;
        }
    }
    if (app.count("--at") > 0) {
        settings.at = parseNumber(line.atText);
        if (!settings.at || !std::isfinite(*settings.at)) {
            std::cerr << "--at: the time must be a finite number, not " << line.atText << std::endl;
            return std::nullopt;
        }
    }
    if (app.count("--fps") > 0) {
        const std::optional<double> rate = parseNumber(line.fpsText);
        if (!rate || !(*rate > 0) || !std::isfinite(*rate)) {
            std::cerr << "--fps: the frame rate must be a positive finite number, not "
                      << line.fpsText << std::endl;
            return std::nullopt;
        }
        settings.fps = *rate;
    }
    settings.plainSummary = jsonPath.empty() && line.csvPath.empty() && line.psDir.empty() &&
                            line.measuresCsvPath.empty() && !anyPicture;
    // The HTML report always holds the summary and the plots of the measures.
    if (line.measure && jsonPath.empty() && !settings.pagesDrawn) {
        std::cerr << "--measure: the measures are written only into the JSON and the pictures; "
                     "give --json OUT, --png DIR, --svg DIR, --pdf FILE or --html FILE too"
                  << std::endl;
        return std::nullopt;
    }
    if (app.count("--measure-step") > 0 && !line.measure && line.measuresCsvPath.empty() &&
        line.htmlPath.empty() && !settings.plainSummary) {
        std::cerr << "--measure-step: the step is used only by the measures; give --measure, "
                     "--measures-csv OUT or --html FILE too"
                  << std::endl;
        return std::nullopt;
    }
    for (const double end : line.pathEnds) {
        if (!std::isfinite(end)) {
            std::cerr << "--path: the configurations must be finite numbers, not " << end
                      << std::endl;
            return std::nullopt;
        }
    }
    const std::optional<long long> pairNumber = parsePairNumber(line.pairText);
    if (!pairNumber) {
        std::cerr << "--pair: the pair number must be an integer, not " << line.pairText
                  << std::endl;
        return std::nullopt;
    }
    settings.pairNumber = *pairNumber;
    if (app.count("--verify") > 0) {
        settings.verifySamples = parseSampleCount(line.verifyText);
        if (settings.verifySamples < 0) {
            std::cerr << "--verify: the sample count must be a non-negative integer, not "
                      << line.verifyText << std::endl;
            return std::nullopt;
        }
    }
    return settings;
}

// Runs compute, and when timings is set prints how long it took to standard error as
// "LABEL: S s"; returns what compute returns.
template <typename Compute>
auto timed(bool timings, const char* label, const Compute& compute) {
    const auto start = std::chrono::steady_clock::now();
    auto value = compute();
    if (timings)
        std::cerr << label << ": "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
                  << " s" << std::endl;
    return value;
}

// What a single run has computed by the time its outputs are written.
struct SingleRun {
    // The mechanism, its pairs' free space and the trace.
    kinemap::Session session;
    // The phases' times, kept with --timings or --html.
    kinemap::PhaseTimings phaseTimings;
    // What the JSON holds besides the session: zones, path, verification, measures.
    kinemap::ReportAdditions additions;
    // How the pages are drawn: the settings' size and unit, the time, zones and path.
    kinemap::PageOptions pageOptions;
    // The measure step and the most readouts.
    kinemap::MeasureOptions measureOptions;
    // Some pair's free space or readouts disagree with placing the parts (status 2).
    bool disagreement = false;
    // The trace gives more readouts than measureOptions allows.
    bool tooManyReadouts = false;
    // "N readouts (M per pair), more than the L allowed", for the lines that tell it.
    std::string readoutsText;
};

// Reads the file and analyses it: every pair's free space, the script and the trace;
// then prints the diagnostics, the worker's line and the phases' times. Returns the exit
// status when the run ends here; none when it goes on.
std::optional<int> analyse(const CLI::App& app, const CommandLine& line, SingleRun& run) {
    kinemap::RunOptions options;
    if (app.count("--threads") > 0) {
        options.threads = kinemap::parseThreadCount(line.threadsText);
        if (options.threads < 0) {
            std::cerr << "--threads: the thread count must be a positive integer, not "
                      << line.threadsText << std::endl;
            return 1;
        }
    }
    // The HTML report shows the phases' times too.
    if (line.timings || !line.htmlPath.empty()) options.timings = &run.phaseTimings;
    if (kinemap::standardErrorIsTerminal()) options.progress = kinemap::terminalProgress(std::cerr);
    const kinemap::PhaseResult result = kinemap::runPhases(
        {line.fileNames.front()}, std::cin, std::cout, std::cerr, run.session, options);
    if (!result.ok) return result.exitStatus;
    kinemap::writeDiagnosticLines(run.session.mechanism, std::cerr);
    if (line.batchWorker)
        std::cout << kinemap::batchWorkerLine(run.session.mechanism) << std::flush;

    if (line.timings) {
        const kinemap::PhaseTimings& phaseTimings = run.phaseTimings;
        std::cerr << "analysis: " << phaseTimings.analysis << " s\n"
                  << "script: " << phaseTimings.script << " s\n"
                  << "simulation: " << phaseTimings.simulation << " s\n"
                  << "trace paths: " << phaseTimings.tracePaths << " s\n";
    }
    return std::nullopt;
}

// Computes the contact zones and plans the path the command line asks for, into the
// JSON's additions and the pages. Returns false after the line that refuses --pair.
bool addZonesAndPath(const CommandLine& line, const Settings& settings, SingleRun& run) {
    if (line.zoneWidth > 0) {
        for (kinemap::Pair& pair : run.session.mechanism.pairs)
            kinemap::computeContactZones(pair, line.zoneWidth);
        run.additions.zones = true;
    }
    const std::vector<double>& pathEnds = line.pathEnds;
    if (pathEnds.size() == 4) {
        const std::size_t pairCount = run.session.mechanism.pairs.size();
        const long long pairNumber = settings.pairNumber;
        if (pairNumber < 0 || static_cast<unsigned long long>(pairNumber) >= pairCount) {
            std::cerr << "--pair " << pairNumber << ": the mechanism has " << pairCount
                      << (pairCount == 1 ? " pair" : " pairs") << std::endl;
            return false;
        }
        const std::size_t pairIndex = static_cast<std::size_t>(pairNumber);
        kinemap::ReportPath path;
        path.pair = pairIndex;
        path.complete =
            kinemap::planPath(run.session.mechanism.pairs[pairIndex], {pathEnds[0], pathEnds[1]},
                              {pathEnds[2], pathEnds[3]}, path.points);
        run.pageOptions.pathPair = static_cast<int>(pairIndex);
        run.pageOptions.path = path.points;
        run.additions.path = std::move(path);
    }
    run.pageOptions.zonesShown = run.additions.zones;
    return true;
}

// The pictures are checked before any output is written: a time outside the trace, a
// box that cannot be drawn, more frames than allowed. Returns false after the line that
// refuses them.
bool checkPictures(const CommandLine& line, const Settings& settings, SingleRun& run) {
    const kinemap::Session& session = run.session;
    const double duration = kinemap::traceDuration(session.trace, session.mechanism.parts.size());
    if (const std::optional<double>& at = settings.at) {
        if (*at < 0.0 || *at > duration) {
            std::cerr << "--at " << line.atText << ": the trace runs from 0 to "
                      << shortest(duration) << std::endl;
            return false;
        }
        run.pageOptions.time = *at;
    }
    if (settings.anyPicture) {
        if (const std::optional<kinemap::PageProblem> problem = kinemap::pagesProblem(session)) {
            const std::string& pngDir = line.pngDir;
            const std::string& svgDir = line.svgDir;
            const std::string& pdfPath = line.pdfPath;
            const std::string& htmlPath = line.htmlPath;
            const std::filesystem::path file =
                !pngDir.empty()    ? std::filesystem::path(pngDir) / (problem->name + ".png")
                : !svgDir.empty()  ? std::filesystem::path(svgDir) / (problem->name + ".svg")
                : !pdfPath.empty() ? std::filesystem::path(pdfPath)
                : !htmlPath.empty()
                    ? std::filesystem::path(htmlPath)
                    : std::filesystem::path(line.framesDir) / (problem->name + "-000000.png");
            std::cerr << file.string() << ": cannot write the picture: "
                      << (pngDir.empty() && svgDir.empty() &&
                                  (!pdfPath.empty() || !htmlPath.empty())
                              ? "page " + problem->name + ": "
                              : std::string())
                      << problem->reason << std::endl;
            return false;
        }
    }
    if (!line.framesDir.empty()) {
        const double fps = settings.fps;
        const std::uint64_t perPage = kinemap::framesPerPage(session, fps);
        const std::uint64_t pageCount = 1 + session.mechanism.pairs.size();
        const std::uint64_t side = static_cast<std::uint64_t>(run.pageOptions.size);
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
            return false;
        }
    }
    return true;
}

// Holds every pair's free space and readouts against placing the parts, with samples
// draws of each kind, into the JSON's additions; names the pairs that disagree on
// standard error.
void verifyPairs(int samples, SingleRun& run) {
    const kinemap::Mechanism& mechanism = run.session.mechanism;
    std::vector<kinemap::PairVerification> checks;
    for (std::size_t k = 0; k < mechanism.pairs.size(); ++k) {
        const kinemap::Pair& pair = mechanism.pairs[k];
        // A fixed seed per pair: the same report on every run.
        checks.push_back(kinemap::verifyPair(pair, samples, k + 1));
        const kinemap::PairVerification& check = checks.back();
        if (check.disagreements == 0) continue;
        run.disagreement = true;
        std::cerr << "pair " << k << " (" << pair.first->name << "/" << pair.second->name
                  << "): " << check.disagreements
                  << (check.disagreements == 1 ? " configuration disagrees"
                                               : " configurations disagree")
                  << " with placing the parts (" << check.samples << " samples, "
                  << check.regionsChecked << " free regions checked)" << std::endl;
    }
    run.additions.verification = std::move(checks);
    // The readouts are held against placing the parts too: at every trace record, at
    // boundary points and at samples in the box (as many of each as --verify asks).
    std::vector<kinemap::MeasureVerification> measureChecks;
    for (std::size_t k = 0; k < mechanism.pairs.size(); ++k) {
        const kinemap::Pair& pair = mechanism.pairs[k];
        measureChecks.push_back(
            kinemap::verifyMeasures(mechanism, k, run.session.trace, samples, k + 1));
        const kinemap::MeasureVerification& check = measureChecks.back();
        if (check.disagreements == 0) continue;
        run.disagreement = true;
        std::cerr << "pair " << k << " (" << pair.first->name << "/" << pair.second->name
                  << "): " << check.disagreements
                  << (check.disagreements == 1 ? " readout disagrees" : " readouts disagree")
                  << " with placing the parts (" << check.readouts << " readouts checked)"
                  << std::endl;
    }
    run.additions.measureVerification = std::move(measureChecks);
}

// Counts the readouts the measures will give. The measures are never held whole: each
// output computes them as it writes, and a trace too long for them is refused before
// anything is written, or told in the summary. Returns false after the line that refuses
// --measure or --measures-csv.
bool countReadouts(const CommandLine& line, SingleRun& run) {
    kinemap::MeasureOptions& measureOptions = run.measureOptions;
    measureOptions.step = line.measureStep;
    const std::size_t readouts = kinemap::measureReadoutCount(run.session, measureOptions);
    run.tooManyReadouts = readouts > measureOptions.maxReadouts;
    run.readoutsText =
        (readouts == SIZE_MAX ? "at least " : "") + std::to_string(readouts) + " readouts (" +
        std::to_string(
            kinemap::readoutsPerPair(run.session.mechanism, run.session.trace, measureOptions)) +
        " per pair), more than the " + std::to_string(measureOptions.maxReadouts) + " allowed";
    if (run.tooManyReadouts && (line.measure || !line.measuresCsvPath.empty())) {
        std::cerr << (line.measure ? "--measure" : "--measures-csv") << ": the trace gives "
                  << run.readoutsText
                  << (line.measureStep > 0 ? "; give a larger --measure-step or none" : "")
                  << std::endl;
        return false;
    }
    return true;
}

// Without any output: the summary of the measures on standard output. Returns the exit
// status.
int printSummary(const CommandLine& line, const SingleRun& run) {
    std::vector<kinemap::PairSummary> summaries;
    if (!run.tooManyReadouts)
        summaries = timed(line.timings, "measures", [&] {
            return kinemap::measureSummaries(run.session, run.measureOptions);
        });
    if (!writeText("-", [&](std::ostream& out) {
            kinemap::writePlainSummary(run.session, summaries, run.measureOptions,
                                       "the trace gives " + run.readoutsText, out);
        }))
        return 1;
    return run.disagreement ? 2 : 0;
}

// Every output is checked before the first is written: a number that is not finite has
// no JSON or CSV form, and no output is left half made. The measures are checked by the
// output that writes them first when that one is written first and through a temporary
// file (the writer throws before a bad number, and the file is removed); otherwise by a
// pass of their own. The measures CSV repeats numbers of the JSON's measures, so one
// check covers both. Returns false after the line that tells the first bad number.
bool checkFinite(const CommandLine& line, const SingleRun& run) {
    const bool measure = line.measure;
    const std::string& fileName = line.fileNames.front();
    const std::string& firstMeasured = measure ? line.jsonPath : line.measuresCsvPath;
    const bool measuresWrittenFirst = (measure || line.jsonPath.empty()) && !firstMeasured.empty();
    const bool checkWhileWriting = measuresWrittenFirst && writesThroughTemporary(firstMeasured);
    if (!line.jsonPath.empty()) {
        if (const std::optional<std::string> bad =
                kinemap::reportNonFinite(run.session, run.additions)) {
            std::cerr << fileName << ": " << *bad << ", which JSON cannot hold; nothing written"
                      << std::endl;
            return false;
        }
    }
    if (!line.csvPath.empty() || !line.measuresCsvPath.empty()) {
        if (const std::optional<std::string> bad = kinemap::traceNonFinite(run.session)) {
            std::cerr << fileName << ": " << *bad << "; nothing written" << std::endl;
            return false;
        }
    }
    if (!firstMeasured.empty() && !checkWhileWriting) {
        if (const std::optional<std::string> bad = timed(line.timings, "measures", [&] {
                return kinemap::measuresNonFinite(run.session, run.measureOptions);
            })) {
            std::cerr << fileName << ": " << *bad << (measure ? ", which JSON cannot hold" : "")
                      << "; nothing written" << std::endl;
            return false;
        }
    }
    return true;
}

// Writes the JSON, the measures CSV, the trace CSV and the PostScript pages, those the
// command line asks for, in that order. Returns false after the line that tells the first
// that cannot be written.
bool writeDataOutputs(const CommandLine& line, const SingleRun& run) {
    const bool measure = line.measure;
    const kinemap::Session& session = run.session;
    const kinemap::ReportAdditions& additions = run.additions;
    const kinemap::MeasureOptions& measureOptions = run.measureOptions;
    try {
        if (!line.jsonPath.empty() &&
            !timed(line.timings, measure ? "measures and the JSON" : "the JSON", [&] {
                return writeText(line.jsonPath, [&session, &additions](std::ostream& out) {
                    kinemap::writeReportJson(session, additions, out);
                });
            }))
            return false;
        // Before the trace CSV, so that it is the first output when there is no JSON.
        if (!line.measuresCsvPath.empty() && !timed(line.timings, "measures and the CSV", [&] {
                return writeText(line.measuresCsvPath,
                                 [&session, &measureOptions](std::ostream& out) {
                                     kinemap::writeMeasuresCsv(session, measureOptions, out);
                                 });
            }))
            return false;
    } catch (const kinemap::NonFiniteMeasure& bad) {
        std::cerr << line.fileNames.front() << ": " << bad.message
                  << (measure ? ", which JSON cannot hold" : "") << "; nothing written"
                  << std::endl;
        return false;
    }
    if (!line.csvPath.empty() && !writeText(line.csvPath, [&session](std::ostream& out) {
            kinemap::writeTraceCsv(session, out);
        }))
        return false;
    if (!line.psDir.empty()) {
        const kinemap::PageFileResult written =
            kinemap::writeInitialPages(session, line.psDir, additions.zones);
        if (!written.ok) {
            std::cerr << written.message << std::endl;
            return false;
        }
    }
    return true;
}

// Draws and writes the PNG, SVG and PDF pages (with the plots of the measures beside
// them under --measure), the frames and the HTML report, those the command line asks
// for, in that order. Returns false after the line that tells the first that cannot be
// written.
bool writePictureOutputs(const CommandLine& line, const Settings& settings, const SingleRun& run) {
    const bool measure = line.measure;
    const kinemap::Session& session = run.session;
    const kinemap::PageOptions& pageOptions = run.pageOptions;
    // The phases timed here, for the HTML report.
    std::vector<kinemap::HtmlTiming> additionalTimings;
    // A picture that cannot be written is one line and status 1.
    const auto failed = [](const kinemap::PictureResult& written) {
        if (!written.ok) std::cerr << written.message << std::endl;
        return !written.ok;
    };
    // The plots of the measures: beside the pages with --measure, and always in the HTML
    // report, whose summary comes from the same pass.
    const bool plotsDrawn =
        !run.tooManyReadouts && ((measure && settings.pictures) || !line.htmlPath.empty());
    kinemap::SessionPlots plots;
    if (plotsDrawn) {
        kinemap::PlotOptions plotOptions;
        // As wide as a page and a little more, panels in proportion.
        plotOptions.width = pageOptions.size * 9.0 / 8.0;
        plotOptions.panelHeight = pageOptions.size * 23.0 / 80.0;
        const auto start = std::chrono::steady_clock::now();
        plots = timed(line.timings, "measures and plots", [&] {
            return kinemap::sessionPlotPictures(session, run.measureOptions, plotOptions);
        });
        additionalTimings.push_back(
            {"measures and plots",
             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()});
    }
    std::vector<kinemap::NamedPicture> pages;
    if (settings.pagesDrawn) pages = kinemap::reportPages(session, pageOptions);
    if (settings.pictures) {
        std::vector<kinemap::NamedPicture> files = pages;
        if (measure)
            for (const kinemap::NamedPlot& plot : plots.plots)
                files.push_back({plot.name, plot.picture});
        if (!line.pngDir.empty() && failed(timed(line.timings, "PNG pages", [&] {
                return kinemap::writePages(files, line.pngDir, kinemap::PictureFormat::Png);
            })))
            return false;
        if (!line.svgDir.empty() && failed(timed(line.timings, "SVG pages", [&] {
                return kinemap::writePages(files, line.svgDir, kinemap::PictureFormat::Svg);
            })))
            return false;
        if (!line.pdfPath.empty()) {
            std::vector<kinemap::PictureSpec> document;
            for (const kinemap::NamedPicture& page : files) document.push_back(page.picture);
            if (failed(timed(line.timings, "PDF document",
                             [&] { return kinemap::writePdfDocument(line.pdfPath, document); })))
                return false;
        }
    }
    if (!line.framesDir.empty() && failed(timed(line.timings, "frames", [&] {
            return kinemap::writeFrames(session, pageOptions, line.framesDir, settings.fps);
        })))
        return false;
    if (!line.htmlPath.empty()) {
        const std::vector<kinemap::PairSummary> noSummaries;
        kinemap::HtmlReport html = kinemap::htmlReport(
            session, plotsDrawn ? plots.summaries : noSummaries, run.measureOptions,
            "the trace gives " + run.readoutsText, &run.phaseTimings);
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
        if (!timed(line.timings, "the HTML report", [&] {
                return writeText(line.htmlPath, [&html](std::ostream& out) {
                    kinemap::writeHtmlReport(out, html);
                });
            }))
            return false;
    }
    return true;
}

// One file's run, once the command line is checked: the analysis, the checks that need
// it, the verification, then the summary or the outputs. Returns the exit status: 0, 1
// when something is refused or cannot be written, 2 when some pair disagrees with
// placing the parts.
int singleRun(const CLI::App& app, const CommandLine& line, const Settings& settings) {
    SingleRun run;
    run.pageOptions = settings.pageOptions;
    if (const std::optional<int> status = analyse(app, line, run)) return *status;
    if (!addZonesAndPath(line, settings, run) || !checkPictures(line, settings, run)) return 1;
    if (settings.verifySamples >= 0) verifyPairs(settings.verifySamples, run);
    if (!countReadouts(line, run)) return 1;
    if (settings.plainSummary) return printSummary(line, run);
    if (!checkFinite(line, run)) return 1;
    if (line.measure) run.additions.measures = run.measureOptions;
    if (!writeDataOutputs(line, run) || !writePictureOutputs(line, settings, run)) return 1;
    return run.disagreement ? 2 : 0;
}

// The program after the standard descriptors are reserved; runGuarded turns what escapes
// it into one line.
int reportMain(int argc, char** argv) {
    CLI::App app{
        "Analyses a mechanism file without a display: reads it, computes every pair's "
        "configuration space, runs the motion script and reports the results."};
    CommandLine line;
    line.declare(app);
    if (const std::optional<int> status = parseCommandLine(app, argc, argv)) return *status;
    if (const std::optional<int> status = takeFileList(app, line)) return *status;
    const BatchChoice batch = chooseBatch(app, line);
    if (batch.refused) return 1;
    const std::optional<Settings> settings = checkOptions(app, line);
    if (!settings) return 1;
    if (batch.request) return kinemap::runBatch(*batch.request, std::cout, std::cerr);
    return singleRun(app, line, *settings);
}

}  // namespace

int main(int argc, char** argv) {
    kinemap::reserveStandardDescriptors();
    const int status = kinemap::runGuarded("kinemap-report", std::cerr,
                                           [argc, argv] { return reportMain(argc, argv); });
    kinemap::releasePictureFonts();
    return status;
}
