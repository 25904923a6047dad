// kinemap-report and kinemap run as a user runs them: every output that cannot be
// written is one line and a failing status, and no partial file is left; refused option
// combinations; warnings on standard error and in the JSON; JSON that always parses.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../test_files.h"

namespace kinemap {
namespace {

namespace fs = std::filesystem;

const fs::path fixtures = fs::path(KINEMAP_SOURCE_DIR) / "tests" / "fixtures" / "output";
const fs::path examples = fs::path(KINEMAP_SOURCE_DIR) / "examples";

using testing::linesOf;
using testing::slurp;

// A scratch directory of this test, emptied.
fs::path scratch() {
    return testing::scratchDirectory("app-output-test");
}

struct ProgramRun {
    int status = -1;
    std::string err;
};

// Runs `sh -c` on "PROGRAM ARGUMENTS" in dir, standard error kept in dir/stderr.txt;
// the arguments are shell text (quote what needs it). prefix runs before the program in
// the same shell (limits, traps).
ProgramRun run(const fs::path& dir, const std::string& program, const std::string& arguments,
               const std::string& prefix = "") {
    const fs::path err = dir / "stderr.txt";
    const std::string script = "cd '" + dir.string() + "' && " + prefix + " '" + program + "' " +
                               arguments + " 2> '" + err.string() + "' < /dev/null";
    const std::string command = "sh -c \"" + script + "\"";
    const int raw = std::system(command.c_str());
    ProgramRun result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.err = slurp(err);
    return result;
}

std::string quoted(const fs::path& path) {
    std::string text = "'";
    text += path.string();
    text += '\'';
    return text;
}

// The names in dir other than the ones the test put there.
std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name != "stderr.txt" && name != "stdout.txt" && name != "old.json")
            names.push_back(name);
    }
    return names;
}

// Standard output that is full or closed: the report says so in one line and fails,
// for the JSON and for the CSVs.
TEST(ReportOutput, StandardOutputThatCannotBeWrittenIsOneLineAndStatusOne) {
    const fs::path dir = scratch();
    const std::string file = quoted(examples / "cam-plate.mech");
    const struct {
        const char* option;
        const char* redirection;
        const char* reason;
    } cases[] = {
        {"--json -", "> /dev/full", "No space left on device"},
        {"--csv -", "> /dev/full", "No space left on device"},
        {"--json -", ">&-", "Bad file descriptor"},
        {"--csv -", ">&-", "Bad file descriptor"},
        {"--measure --json -", "> /dev/full", "No space left on device"},
        {"--measures-csv -", ">&-", "Bad file descriptor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.redirection);
        const ProgramRun result =
            run(dir, KINEMAP_REPORT, file + " " + c.option + " " + c.redirection);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, std::string("kinemap-report: standard output: cannot write the "
                                          "report: ") +
                                  c.reason + "\n");
    }
    // Standard output closed while a file is asked for: the file gets the report, not a
    // stray descriptor.
    const ProgramRun closed = run(dir, KINEMAP_REPORT, file + " --json out.json >&-");
    EXPECT_EQ(closed.status, 0) << closed.err;
    EXPECT_TRUE(nlohmann::json::accept(slurp(dir / "out.json")));
}

// A file whose writing fails (here past the file size limit) is not left half written:
// what was there stays, and no temporary file remains.
TEST(ReportOutput, FailedFileLeavesWhatWasThere) {
    const fs::path dir = scratch();
    const std::string file = quoted(examples / "gears.mech");
    // The JSON of gears is far larger than the 512 bytes allowed; the signal of a write
    // past the limit is ignored, so that the write fails with EFBIG instead.
    const std::string limit = "trap '' XFSZ; ulimit -f 1;";
    const std::string old(300, 'x');
    for (const char* option : {"--json", "--csv"}) {
        SCOPED_TRACE(option);
        std::ofstream(dir / "old.json") << old;
        const ProgramRun result =
            run(dir, KINEMAP_REPORT, file + " " + option + " old.json", limit);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "old.json: cannot write the report: File too large\n");
        EXPECT_EQ(slurp(dir / "old.json"), old);
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
    const ProgramRun pages = run(dir, KINEMAP_REPORT, file + " --ps pages", limit);
    EXPECT_EQ(pages.status, 1);
    EXPECT_EQ(linesOf(pages.err).size(), 1u) << pages.err;
    EXPECT_EQ(pages.err.find(": cannot write the page: File too large"), pages.err.size() - 40)
        << pages.err;
    // The pages that were complete stay; nothing half written does.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir / "pages")) {
        const std::string page = slurp(entry.path());
        EXPECT_TRUE(page.size() > 9 && page.substr(page.size() - 9) == "showpage\n")
            << entry.path();
    }
}

// Options that would compute what nothing writes, or that name what does not exist, are
// refused with one line naming the option, as given.
TEST(ReportOptions, RefusedCombinationsAndValuesAreOneLine) {
    const fs::path dir = scratch();
    const std::string file = quoted(examples / "cam-plate.mech");
    const struct {
        std::string arguments;
        std::string line;
    } cases[] = {
        {"--path 0 0 1 1",
         "--path: the path is written only into the JSON and the pictures; give --json OUT, "
         "--png DIR, --svg DIR, --pdf FILE, --html FILE or --frames DIR too"},
        {"--path 0 0 1 1 --pair -1 --json out.json", "--pair -1: the mechanism has 1 pair"},
        {"--path 0 0 1 1 --pair 1 --json out.json", "--pair 1: the mechanism has 1 pair"},
        {"--path 0 0 1 1 --pair 99999999999999999999 --json out.json",
         "--pair: the pair number must be an integer, not 99999999999999999999"},
        {"--path 0 0 1 1 --pair x --json out.json",
         "--pair: the pair number must be an integer, not x"},
        {"--path 0 nan 1 1 --json out.json",
         "--path: the configurations must be finite numbers, not nan"},
        {"--zones 0.1",
         "--zones: the zones are written only into the JSON and the pages; give "
         "--json OUT, --ps DIR, --png DIR, --svg DIR, --pdf FILE, --html FILE or "
         "--frames DIR too"},
        {"--measure",
         "--measure: the measures are written only into the JSON and the pictures; "
         "give --json OUT, --png DIR, --svg DIR, --pdf FILE or --html FILE too"},
        {"--measure --csv out.json",
         "--measure: the measures are written only into the JSON and the pictures; give --json "
         "OUT, --png DIR, --svg DIR, --pdf FILE or --html FILE too"},
        // Frames cover the whole trace: no plots go with them.
        {"--measure --frames out",
         "--measure: the measures are written only into the JSON and the pictures; give --json "
         "OUT, --png DIR, --svg DIR, --pdf FILE or --html FILE too"},
        {"--measure-step 0.5 --json out.json",
         "--measure-step: the step is used only by the measures; give --measure, "
         "--measures-csv OUT or --html FILE too"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun result = run(dir, KINEMAP_REPORT, file + " " + c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.line + "\n");
        EXPECT_FALSE(fs::exists(dir / "out.json"));
    }
    // What the command-line parser refuses is one line too, with a pointer to the help.
    const struct {
        std::string arguments;
        std::string line;
    } parserCases[] = {
        {file + " --zones inf --json out.json",
         "--zones: the zone width must be a positive finite number, not inf"},
        {file + " --zones -1 --json out.json",
         "--zones: the zone width must be a positive finite number, not -1"},
        {file + " --bogus", "The following argument was not expected: --bogus"},
        {"", "FILE is required"},
        {file + " --path 0 0 1 --json out.json", "--path: At least 4 required but received 3"},
        {file + " --measure --json out.json --measure-step 0",
         "--measure-step: the measure step must be a positive finite number, not 0"},
        {file + " --measures-csv out.json --measure-step -0.5",
         "--measure-step: the measure step must be a positive finite number, not -0.5"},
        {file + " --measure --json out.json --measure-step nan",
         "--measure-step: the measure step must be a positive finite number, not nan"},
        {file + " --measure --json out.json --measure-step 1e999",
         "--measure-step: the measure step must be a positive finite number, not 1e999"},
        {file + " --measure --json out.json --measure-step 2x",
         "--measure-step: the measure step must be a positive finite number, not 2x"},
    };
    for (const auto& c : parserCases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun result = run(dir, KINEMAP_REPORT, c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "kinemap-report: " + c.line + " (see --help)\n");
        EXPECT_FALSE(fs::exists(dir / "out.json"));
    }
    // The help goes to standard output, and a full one is said.
    EXPECT_EQ(run(dir, KINEMAP_REPORT, "--help > help.txt").status, 0);
    EXPECT_NE(slurp(dir / "help.txt").find("--verify"), std::string::npos);
    const ProgramRun full = run(dir, KINEMAP_REPORT, "--help > /dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err,
              "kinemap-report: standard output: cannot write the help: No space left on device\n");
}

// A step so fine that the measures would pass their cap (20 million readouts) is
// refused before anything is written, naming the option and the count; the summary
// printed without outputs says so instead and the run goes on.
TEST(ReportOptions, MeasuresPastTheirCap) {
    const fs::path dir = scratch();
    const std::string file = quoted(examples / "cam-plate.mech");
    for (const char* option : {"--measure --json out.json", "--measures-csv out.json"}) {
        SCOPED_TRACE(option);
        const ProgramRun result =
            run(dir, KINEMAP_REPORT, file + " " + option + " --measure-step 1e-7");
        EXPECT_EQ(result.status, 1);
        const std::string name = std::string(option).substr(0, std::string(option).find(' '));
        EXPECT_EQ(result.err.rfind(name + ": the trace gives ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find("more than the 20000000 allowed; give a larger "
                                  "--measure-step or none\n"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
        EXPECT_FALSE(fs::exists(dir / "out.json"));
    }
    const ProgramRun plain = run(dir, KINEMAP_REPORT, file + " --measure-step 1e-7 > stdout.txt");
    EXPECT_EQ(plain.status, 0) << plain.err;
    const std::string printed = slurp(dir / "stdout.txt");
    EXPECT_NE(printed.find("\n  measures  not computed: the trace gives "), std::string::npos)
        << printed;
}

// Every example with the measures in the JSON and as CSV: status 0, JSON that parses
// with measures in every pair, one CSV line per readout; and the summary printed.
TEST(ReportMeasures, EveryExample) {
    const fs::path dir = scratch();
    for (const fs::directory_entry& entry : fs::directory_iterator(examples)) {
        if (entry.path().extension() != ".mech") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string file = quoted(entry.path());
        const ProgramRun result =
            run(dir, KINEMAP_REPORT,
                file + " --measure --measure-step 0.5 --json out.json --measures-csv out.csv");
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string text = slurp(dir / "out.json");
        ASSERT_TRUE(nlohmann::json::accept(text));
        const nlohmann::json report = nlohmann::json::parse(text);
        std::size_t readouts = 0;
        for (const nlohmann::json& pair : report["pairs"]) {
            const nlohmann::json& measures = pair["measures"];
            ASSERT_TRUE(measures["records"].is_array());
            EXPECT_EQ(measures["summary"]["readouts"], measures["records"].size());
            EXPECT_GE(measures["records"].size(), report["trace"].size());
            readouts += measures["records"].size();
        }
        const std::vector<std::string> csv = linesOf(slurp(dir / "out.csv"));
        ASSERT_FALSE(csv.empty());
        EXPECT_EQ(csv[0],
                  "pair,time,x,y,first,second,play_second_lo,play_second_hi,"
                  "play_first_lo,play_first_hi,ratio,d2ydx2,pressure_angle");
        EXPECT_EQ(csv.size(), readouts + 1);

        const ProgramRun plain = run(dir, KINEMAP_REPORT, file + " > stdout.txt");
        EXPECT_EQ(plain.status, 0) << plain.err;
        const std::string printed = slurp(dir / "stdout.txt");
        EXPECT_EQ(printed.rfind("kinemap-report: " + entry.path().string() + "\n", 0), 0u)
            << printed;
        EXPECT_NE(printed.find("\ndiagnostics:"), std::string::npos) << printed;
    }
}

// The summary a person reads when no output is asked for: a title, one block per pair
// with its aligned labels, the diagnostics; standard output that fails is one line.
TEST(ReportSummary, BlocksLabelsAndDiagnostics) {
    const fs::path dir = scratch();
    const ProgramRun gears =
        run(dir, KINEMAP_REPORT, quoted(examples / "gears.mech") + " > stdout.txt");
    ASSERT_EQ(gears.status, 0) << gears.err;
    EXPECT_EQ(gears.err, "");
    const std::vector<std::string> lines = linesOf(slurp(dir / "stdout.txt"));
    ASSERT_GE(lines.size(), 18u);
    EXPECT_EQ(lines[0], "kinemap-report: " + (examples / "gears.mech").string());
    EXPECT_EQ(lines[1].rfind("2 parts, 1 pair; trace of ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "readouts at every trace record");
    EXPECT_EQ(lines[4], "pair 0: pinion/gear");
    const std::vector<std::string> labels = {"motion",
                                             "free area",
                                             "readouts",
                                             "play of gear",
                                             "play of pinion",
                                             "mean ratio",
                                             "transmission error",
                                             "largest pressure angle",
                                             "contact changes",
                                             "tooth changes",
                                             "jams"};
    // Every value starts in one column: two spaces past the longest label.
    const std::size_t column = 2 + std::string("largest pressure angle").size() + 2;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::string& line = lines[5 + i];
        SCOPED_TRACE(line);
        EXPECT_EQ(line.rfind("  " + labels[i] + "  ", 0), 0u);
        ASSERT_GT(line.size(), column);
        EXPECT_NE(line[column], ' ');
        EXPECT_EQ(line[column - 1], ' ');
    }
    EXPECT_EQ(lines.back(), "diagnostics: none");

    // The pair skipped for its depths: its block, then the warning under diagnostics.
    const ProgramRun skipped =
        run(dir, KINEMAP_REPORT, quoted(fixtures / "disjoint-depths.mech") + " > stdout.txt");
    ASSERT_EQ(skipped.status, 0) << skipped.err;
    const std::vector<std::string> warnings = linesOf(skipped.err);
    ASSERT_FALSE(warnings.empty());
    const std::vector<std::string> printed = linesOf(slurp(dir / "stdout.txt"));
    const auto heading = std::find(printed.begin(), printed.end(), "diagnostics:");
    ASSERT_NE(heading, printed.end());
    std::vector<std::string> listed(heading + 1, printed.end());
    for (std::string& line : listed) line = "warning: " + line.substr(2);
    EXPECT_EQ(listed, warnings);

    const ProgramRun full =
        run(dir, KINEMAP_REPORT, quoted(examples / "gears.mech") + " > /dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err,
              "kinemap-report: standard output: cannot write the report: No space left on "
              "device\n");
}

// A part name that is not UTF-8 still gives JSON that parses; the bad byte reads as
// U+FFFD and the rest of the name is kept.
TEST(ReportJsonText, PartNameThatIsNotUtf8) {
    const fs::path dir = scratch();
    const ProgramRun result =
        run(dir, KINEMAP_REPORT, quoted(fixtures / "non-utf8-part-name.mech") + " --json out.json");
    ASSERT_EQ(result.status, 0) << result.err;
    const nlohmann::json report = nlohmann::json::parse(slurp(dir / "out.json"));
    EXPECT_EQ(report["parts"][0]["name"], "Nocken\xEF\xBF\xBD");
}

// The diagnostics of a run: one "warning: " line each on standard error, before
// anything else the programs print, and the same messages in the JSON's diagnostics.
// The fixture's two parts never share a depth, so its pair is reported as skipped.
TEST(ProgramDiagnostics, WarningLinesMatchTheJson) {
    const fs::path dir = scratch();
    const std::string file = quoted(fixtures / "disjoint-depths.mech");
    const ProgramRun report = run(dir, KINEMAP_REPORT, file + " --json out.json");
    ASSERT_EQ(report.status, 0) << report.err;
    const nlohmann::json json = nlohmann::json::parse(slurp(dir / "out.json"));
    const nlohmann::json& diagnostics = json["diagnostics"];
    ASSERT_TRUE(diagnostics.is_array());
    ASSERT_FALSE(diagnostics.empty());
    std::vector<std::string> expected;
    for (const nlohmann::json& d : diagnostics) {
        expected.push_back("warning: " + d["message"].get<std::string>());
        for (const char* key : {"kind", "pair", "parts", "entry", "time", "configuration"})
            EXPECT_TRUE(d.contains(key)) << key;
    }
    EXPECT_EQ(diagnostics[0]["kind"], "pair-skipped");
    EXPECT_EQ(diagnostics[0]["parts"], nlohmann::json::parse(R"(["high", "low"])"));
    EXPECT_EQ(linesOf(report.err), expected);

    // The window program prints them first, whether or not a window can open after.
    const ProgramRun windows =
        run(dir, KINEMAP_PROGRAM, file, "DISPLAY=:9999 XAUTHORITY=/dev/null");
    const std::vector<std::string> lines = linesOf(windows.err);
    ASSERT_GE(lines.size(), expected.size()) << windows.err;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
}

// Running out of memory is one line and status 1, not an abort. The fixture's drive rate
// of 1e7 fills the trace with records past the 90 MB of address space allowed.
TEST(ProgramMemory, OutOfMemoryIsOneLine) {
#ifdef KINEMAP_SANITIZED
    GTEST_SKIP() << "a sanitized program aborts on a failed allocation";
#endif
    const fs::path dir = scratch();
    const ProgramRun result =
        run(dir, KINEMAP_REPORT,
            quoted(fixtures / "trace-unbounded-rate-1e7-memory.mech") + " --json out.json",
            "ulimit -v 90000;");
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> lines = linesOf(result.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "kinemap-report: out of memory") << result.err;
    EXPECT_FALSE(fs::exists(dir / "out.json"));
}

// Part names too long for a page file name are shortened, and every page is written.
TEST(ReportPagesNames, LongPartNamesGiveShortenedPageNames) {
    const fs::path dir = scratch();
    const ProgramRun result =
        run(dir, KINEMAP_REPORT, quoted(fixtures / "ps-name-too-long.mech") + " --ps pages");
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir / "pages"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "parts.ps");
    EXPECT_EQ(names[0].size(), 255u);
    EXPECT_EQ(names[0].rfind("pair-0-ccc", 0), 0u);
}

}  // namespace
}  // namespace kinemap
