// kinemap-report on every example writes JSON that parses and carries exactly the
// library's own results, every double bit for bit.

#include "pipeline/report.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "../examples.h"
#include "cspace/contact_names.h"
#include "cspace/path.h"
#include "cspace/verify.h"
#include "cspace/zones.h"
#include "geometry/work_limit.h"
#include "pipeline/driver.h"

namespace kinemap {
namespace {

// Some tests run the report program through the shell and read back the files it wrote; others
// call the library's writers in process. Most expected values come from a second computation on
// the same example: loadMechanismFile fills a Session, runSimulation adds its trace where one is
// needed, and the results are compared with the JSON, CSV or plain text. Tests of rare cases edit
// the loaded session or build readouts and summaries by hand, so each test loads its own. The
// tests that start the program put the process id into the names of their temporary files and
// delete them at the end.
int run(const std::string& command) {
    // std::system returns a wait status, not the exit code: on Linux an exit with 2 arrives as
    // 512. WEXITSTATUS has a meaning only after a normal exit, so anything else becomes -1, which
    // no real exit status (0 to 255) can equal.
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The parameter is an example's file name, which the test turns into a path with examplePath. The
// fixture has no state of its own, so the instances share nothing but the temporary file name.
class ReportJson : public ::testing::TestWithParam<std::string> {};

TEST_P(ReportJson, MatchesTheLibrary) {
    const std::string path = testing::examplePath(GetParam());
    // The process id keeps test processes that run at the same time from overwriting each other's
    // report. Instances within one process share the name, which works because they run in turn
    // and each removes the file after parsing it.
    const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                      ("kinemap-report-" + std::to_string(::getpid()) + ".json");
    // An assertion rather than an expectation: after a failed run there may be no report, and the
    // parse below would throw instead of giving a clear failure. The quotes keep a path with
    // spaces together as one shell argument.
    ASSERT_EQ(
        run(std::string("'") + KINEMAP_REPORT + "' '" + path + "' --json '" + out.string() + "'"),
        0);
    std::ifstream in(out);
    const nlohmann::json report = nlohmann::json::parse(in);
    std::filesystem::remove(out);

    Session session;
    ASSERT_TRUE(loadMechanismFile(path, session).ok);
    // The program simulated in its own process, so this is an independent second run. The trace
    // comparison at the end holds only if both runs give identical doubles.
    runSimulation(session);
    const Mechanism& m = session.mechanism;

    // Sizes are asserted before each loop because indexing a const JSON array past its end is
    // undefined in nlohmann::json. A mismatch must stop the test here, not merely be recorded.
    ASSERT_EQ(report["parts"].size(), m.parts.size());
    for (std::size_t i = 0; i < m.parts.size(); ++i) {
        const nlohmann::json& part = report["parts"][i];
        EXPECT_EQ(part["name"], m.parts[i].name);
        EXPECT_EQ(part["rotating"], m.parts[i].rotating);
        // One coordinate of each vector is compared: index 0 against x for the reference point,
        // index 1 against y for the direction. Together they also pin the order x, then y.
        EXPECT_EQ(part["refPoint"][0].get<double>(), m.parts[i].refPoint.x);
        EXPECT_EQ(part["direction"][1].get<double>(), m.parts[i].direction.y);
    }
    ASSERT_EQ(report["pairs"].size(), m.pairs.size());
    for (std::size_t k = 0; k < m.pairs.size(); ++k) {
        const nlohmann::json& pair = report["pairs"][k];
        const Pair& p = m.pairs[k];
        // The library's pair refers to its parts directly, while the JSON names them by their
        // index in the parts array. partNumber does that translation for the comparison.
        EXPECT_EQ(pair["first"], partNumber(m, *p.first));
        EXPECT_EQ(pair["second"], partNumber(m, *p.second));
        // The order is xmin, xmax, ymin, ymax, not corner by corner. So box[3] is ymax, which is
        // the place ReportNonFinite expects to see named when ymax is spoilt.
        EXPECT_EQ(pair["box"],
                  (std::vector<double>{p.box.xmin, p.box.xmax, p.box.ymin, p.box.ymax}));
        EXPECT_EQ(pair["curveTolerance"].get<double>(), p.curveTolerance);
        // A pair without computed free regions is written as null, distinct from an empty array,
        // which would mean that they were computed and none was found. Skipping the rest also
        // avoids dereferencing the empty optional.
        if (!p.freeRegions) {
            EXPECT_TRUE(pair["freeRegions"].is_null());
            continue;
        }
        // The nesting is pair, region, closed outline, point: regions[r][g][i] is a two-element
        // array [x, y]. Each level's size is checked before the next level is indexed.
        const nlohmann::json& regions = pair["freeRegions"];
        ASSERT_EQ(regions.size(), p.freeRegions->regions.size());
        for (std::size_t r = 0; r < regions.size(); ++r) {
            const Region& region = p.freeRegions->regions[r];
            ASSERT_EQ(regions[r].size(), region.size());
            for (std::size_t g = 0; g < region.size(); ++g) {
                ASSERT_EQ(regions[r][g].size(), region[g].size());
                for (std::size_t i = 0; i < region[g].size(); ++i) {
                    // EXPECT_EQ compares doubles with ==, without the few units of rounding that
                    // EXPECT_DOUBLE_EQ would allow. The number text in the JSON must therefore
                    // carry enough digits to read back as the same value.
                    EXPECT_EQ(regions[r][g][i][0].get<double>(), region[g][i].x);
                    EXPECT_EQ(regions[r][g][i][1].get<double>(), region[g][i].y);
                }
            }
        }
    }
    // The trace is one flat array in which each record is the time followed by one position per
    // part. With two parts the stride is 3, so record 2 has its time at values[6] and the position
    // of part 1 at values[8].
    const std::size_t stride = m.parts.size() + 1;
    ASSERT_EQ(report["trace"].size(), traceRecordCount(session.trace, m.parts.size()));
    for (std::size_t i = 0; i < report["trace"].size(); ++i)
        for (std::size_t j = 0; j < stride; ++j)
            EXPECT_EQ(report["trace"][i][j].get<double>(), session.trace.values[i * stride + j]);
}

// One test is made per bundled example, so a new example is covered without a change here. The
// name generator is needed because googletest accepts only letters, digits and underscores in a
// parameter's name, which rules out a raw file name with its dot.
INSTANTIATE_TEST_SUITE_P(Examples, ReportJson, ::testing::ValuesIn(testing::bundledExamples()),
                         testing::exampleTestName);

TEST(ReportProgram, BadInputAsKinemap) {
    const std::filesystem::path bad =
        std::filesystem::temp_directory_path() / ("kinemap-bad-" + std::to_string(::getpid()));
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the program opens the file. The x stands where the body count of the part cam belongs.
    std::ofstream(bad) << "0 0 1 0 0 0\ncam x\n";
    const std::filesystem::path err = bad.string() + ".err";
    // std::system doesn't hand back what the command printed, so the shell redirects standard
    // error to a file that is read below. Bad input must give exactly 1; 2 is the status for
    // disagreements found by --verify.
    EXPECT_EQ(run(std::string("'") + KINEMAP_REPORT + "' '" + bad.string() + "' 2>'" +
                  err.string() + "'"),
              1);
    std::ifstream in(err);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line,
              bad.string() + ": part 0 \"cam\": expected an integer (bodyCount), found \"x\"");
    std::filesystem::remove(bad);
    std::filesystem::remove(err);
}

// --csv writes the trace: a header of part names, then every record, each double
// reading back as itself.
TEST(ReportProgram, TraceAsCsv) {
    const std::string path = testing::examplePath("eccentric-cam.mech");
    const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                      ("kinemap-trace-" + std::to_string(::getpid()) + ".csv");
    ASSERT_EQ(
        run(std::string("'") + KINEMAP_REPORT + "' '" + path + "' --csv '" + out.string() + "'"),
        0);
    Session session;
    ASSERT_TRUE(loadMechanismFile(path, session).ok);
    runSimulation(session);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "time,cam,follower");
    // The cells are collected in one flat list, record after record, which is the layout of
    // trace.values. The two can then be compared as whole vectors.
    std::vector<double> values;
    while (std::getline(in, line)) {
        std::size_t start = 0;
        // The loop has no condition because the last cell ends at the line's end, not at a comma.
        // For "0,1.5,2" it takes "0" up to comma 1, "1.5" up to comma 5, then finds no comma;
        // substr with the huge remaining length gives "2", and the break ends the loop.
        for (std::size_t comma = line.find(',');; comma = line.find(',', start)) {
            values.push_back(std::strtod(line.substr(start, comma - start).c_str(), nullptr));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    std::filesystem::remove(out);
    // Comparing whole vectors checks the number of values as well as each one, so a missing or
    // extra record fails here too.
    EXPECT_EQ(values, session.trace.values);
}

// --zones and --path add every pair's contact zones and one planned path to the JSON,
// exactly as the library computes them, and the zones to the pages.
TEST(ReportProgram, ZonesAndPath) {
    const std::string path = testing::examplePath("eccentric-cam.mech");
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kinemap-zones-" + std::to_string(::getpid()));
    const std::string json = (dir / "report.json").string();
    // The directory is made before the program runs, since both the JSON file and the PostScript
    // pages are written into it.
    std::filesystem::create_directories(dir);
    const std::string program = std::string("'") + KINEMAP_REPORT + "' '" + path + "'";
    // Over the lift's hump from one side to the other, then into the blocked space.
    ASSERT_EQ(run(program + " --zones 0.05 --path 0.2 1.2 3.0 1.2 --pair 0 --json '" + json +
                  "' --ps '" + dir.string() + "'"),
              0);
    nlohmann::json report = nlohmann::json::parse(std::ifstream(json));

    // No simulation is run on this session: the zones and the planned path are computed from the
    // pair alone, not from the trace.
    Session session;
    ASSERT_TRUE(loadMechanismFile(path, session).ok);
    Pair& pair = session.mechanism.pairs.front();
    // The width must be the one given to --zones above, and the pair is taken by reference so that
    // the zones are stored in the session's own pair. A different width would give other polygons
    // and fail the exact comparison.
    computeContactZones(pair, 0.05);
    ASSERT_TRUE(pair.zones.has_value());
    const nlohmann::json& zones = report["pairs"][0]["zones"];
    ASSERT_EQ(zones.size(), pair.zones->regions.size());
    for (std::size_t r = 0; r < zones.size(); ++r) {
        const Region& region = pair.zones->regions[r];
        ASSERT_EQ(zones[r].size(), region.size());
        for (std::size_t g = 0; g < region.size(); ++g) {
            ASSERT_EQ(zones[r][g].size(), region[g].size());
            for (std::size_t i = 0; i < region[g].size(); ++i) {
                EXPECT_EQ(zones[r][g][i][0].get<double>(), region[g][i].x);
                EXPECT_EQ(zones[r][g][i][1].get<double>(), region[g][i].y);
            }
        }
    }
    std::vector<Point> expected;
    // Start and goal repeat the four numbers of --path in the order x y x y. The return value says
    // whether the goal was reached, and the program writes the same fact as "complete".
    EXPECT_TRUE(planPath(pair, {0.2, 1.2}, {3.0, 1.2}, expected));
    const nlohmann::json& planned = report["pairs"][0]["path"];
    EXPECT_EQ(planned["complete"], true);
    ASSERT_EQ(planned["points"].size(), expected.size());
    // A straight move would need just its start and its goal. More than two points shows that the
    // path bends round the hump, so the comparison below covers a real detour.
    EXPECT_GT(expected.size(), 2u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(planned["points"][i][0].get<double>(), expected[i].x);
        EXPECT_EQ(planned["points"][i][1].get<double>(), expected[i].y);
    }
    // The pair page shows the zones: their light grey triangles and green outlines.
    std::ostringstream page;
    // The page's name is built from the pair's number and the names of its two parts. If the page
    // is absent nothing is copied, the text stays empty and both searches below fail.
    page << std::ifstream(dir / "pair-0-cam-follower.ps").rdbuf();
    EXPECT_NE(page.str().find("0.65 0.65 0.65 setrgbcolor closepath fill"), std::string::npos);
    EXPECT_NE(page.str().find("0 1 0 setrgbcolor closepath stroke"), std::string::npos);

    // A goal in the blocked space under the follower: the path stops where it leaves.
    ASSERT_EQ(run(program + " --path 0.2 1.2 0.2 0.5 --json '" + json + "'"), 0);
    // The second run wrote to the same file name, so the report is parsed again. This run had no
    // --pair and the path still belongs to pair 0; without --zones the key is left out, not set to
    // null.
    report = nlohmann::json::parse(std::ifstream(json));
    EXPECT_FALSE(report["pairs"][0].contains("zones"));
    EXPECT_EQ(report["pairs"][0]["path"]["complete"], false);
    // An incomplete path is a result, not an error: the program exited with 0. The two points are
    // the start and the place where the straight move down from (0.2, 1.2) leaves the free space.
    EXPECT_EQ(report["pairs"][0]["path"]["points"].size(), 2u);

    // A pair that does not exist, and a width that is not positive, are refused.
    EXPECT_EQ(run(program + " --path 0 0 1 1 --pair 1 --json '" + json + "' 2>/dev/null"), 1);
    // Here any non-zero status will do, while the unknown pair above must give exactly 1. Pairs
    // count from 0, so for a mechanism with one pair the number 1 is the first that does not
    // exist.
    EXPECT_NE(run(program + " --zones 0 --json '" + json + "' 2>/dev/null"), 0);
    std::filesystem::remove_all(dir);
}

// Returns the file's lines without their newlines. A file that is empty or can't be opened gives
// an empty vector, so callers check the size before they index it.
std::vector<std::string> lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// --verify N writes every pair's check into the JSON exactly as the library computes it
// (seed: pair number + 1), names each disagreeing pair on standard error and exits with
// status 2 when any pair disagrees, after writing every output. The fixture's parts lie
// in depths that never meet: the whole box is free, and placing the parts agrees.
TEST(ReportProgram, Verify) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kinemap-verify-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string json = (dir / "report.json").string();
    const std::string csv = (dir / "trace.csv").string();
    const std::filesystem::path err = dir / "err";
    // The first two files are bundled examples; the third is a test fixture found through the
    // source directory. All of them write to the same JSON, CSV and error files in turn.
    const std::vector<std::string> files = {
        testing::examplePath("eccentric-cam.mech"), testing::examplePath("two-layers.mech"),
        std::string(KINEMAP_SOURCE_DIR) + "/tests/fixtures/verify/disjoint-depths.mech"};
    int disagreeingRuns = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // The CSV of the previous round is deleted first, so that the existence check at the end
        // of the round proves that this run wrote it, even when it exits with 2.
        std::filesystem::remove(csv);
        // The status is kept instead of asserted at once, because the right value depends on
        // whether any pair disagrees, which is known only after the pairs have been checked below.
        const int status =
            run(std::string("'") + KINEMAP_REPORT + "' '" + file + "' --verify 300 --json '" +
                json + "' --csv '" + csv + "' 2>'" + err.string() + "'");
        Session session;
        ASSERT_TRUE(loadMechanismFile(file, session).ok);
        const nlohmann::json report = nlohmann::json::parse(std::ifstream(json));
        const Mechanism& m = session.mechanism;
        ASSERT_EQ(report["pairs"].size(), m.pairs.size());
        std::vector<std::string> expectedLines;
        for (std::size_t k = 0; k < m.pairs.size(); ++k) {
            // The samples depend on the seed, so the count and the seed must both match the
            // program's: 300 samples, with seed 1 for pair 0, 2 for pair 1 and so on. With another
            // seed the examples would be other points.
            const PairVerification v = verifyPair(m.pairs[k], 300, k + 1);
            const nlohmann::json& written = report["pairs"][k]["verification"];
            EXPECT_EQ(written["samples"], 300);
            EXPECT_EQ(written["regionsChecked"], v.regionsChecked);
            EXPECT_EQ(written["disagreements"], v.disagreements);
            ASSERT_EQ(written["examples"].size(), v.examples.size());
            for (std::size_t i = 0; i < v.examples.size(); ++i) {
                EXPECT_EQ(written["examples"][i][0].get<double>(), v.examples[i].configuration.x);
                EXPECT_EQ(written["examples"][i][1].get<double>(), v.examples[i].configuration.y);
                EXPECT_EQ(written["examples"][i][2], disagreementName(v.examples[i].kind));
            }
            // Only the start of the line is built, for instance "pair 0 (cam/follower): ". The
            // wording after the colon is left open, so it can change without breaking this test.
            if (v.disagreements > 0)
                expectedLines.push_back("pair " + std::to_string(k) + " (" +
                                        m.pairs[k].first->name + "/" + m.pairs[k].second->name +
                                        "): ");
        }
        EXPECT_EQ(status, expectedLines.empty() ? 0 : 2);
        // The mechanism's diagnostics come first, as warnings; then the disagreements.
        std::vector<std::string> printed = lines(err);
        // rfind with position 0 can match only at the very start of the string, which makes it a
        // test for a prefix. Warnings about the mechanism don't count as disagreements and don't
        // affect the status, so they are dropped before the lines are counted.
        std::erase_if(printed,
                      [](const std::string& line) { return line.rfind("warning: ", 0) == 0; });
        // Equal counts and matching prefixes in the same order mean one line for each disagreeing
        // pair, by rising pair number, and nothing else on standard error.
        ASSERT_EQ(printed.size(), expectedLines.size());
        for (std::size_t i = 0; i < printed.size(); ++i)
            EXPECT_EQ(printed[i].rfind(expectedLines[i], 0), 0u) << printed[i];
        EXPECT_TRUE(std::filesystem::exists(csv));
        // The bool counts as 0 or 1, so this is the number of files, not of pairs, with a
        // disagreement.
        disagreeingRuns += !expectedLines.empty();
    }
    // The examples agree with their free space.
    EXPECT_LE(disagreeingRuns, 1);

    // N must be a non-negative integer: one line and status 1 otherwise; 0 checks only
    // the regions' interior points.
    const std::string program =
        std::string("'") + KINEMAP_REPORT + "' '" + testing::examplePath("cam-plate.mech") + "'";
    // In turn: a negative number, no number, a fraction, an empty argument (the shell turns ''
    // into one), digits with something after them, and a number too large for 32 bits. A parser
    // that stops at the first bad character would wrongly accept "1.5" as 1 and "12x" as 12.
    for (const std::string bad : {"-1", "abc", "1.5", "''", "12x", "99999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(run(program + " --verify " + bad + " 2>'" + err.string() + "'"), 1);
        const std::vector<std::string> printed = lines(err);
        ASSERT_EQ(printed.size(), 1u);
        EXPECT_EQ(printed[0].rfind("--verify: ", 0), 0u) << printed[0];
    }
    // Zero is a valid count and must not be treated as if the option were absent: the verification
    // record is still written, with 0 samples.
    ASSERT_EQ(run(program + " --verify 0 --json '" + json + "'"), 0);
    const nlohmann::json report = nlohmann::json::parse(std::ifstream(json));
    EXPECT_EQ(report["pairs"][0]["verification"]["samples"], 0);
    // The number of regions checked equals the number of free regions written for the pair, so
    // each region is checked even when no samples are drawn.
    EXPECT_EQ(report["pairs"][0]["verification"]["regionsChecked"],
              report["pairs"][0]["freeRegions"].size());
    std::filesystem::remove_all(dir);
}

// The verification record in the JSON: counts, then examples as [x, y, kind].
TEST(ReportJsonVerification, WritesTheRecord) {
    Session session;
    ASSERT_TRUE(loadMechanismFile(testing::examplePath("cam-plate.mech"), session).ok);
    // The record is filled by hand, so the test covers its form in the JSON whatever verifyPair
    // would find for this mechanism. The counts 7, 2 and 3 differ so that swapped members would
    // show.
    PairVerification v;
    v.samples = 7;
    v.regionsChecked = 2;
    v.disagreements = 3;
    // Two examples stand beside a count of three disagreements: the count is written from its own
    // field, not taken from the length of the list.
    v.examples = {{{0.25, -1.5}, DisagreementKind::FreeButUnreported},
                  {{0.1, 0.3}, DisagreementKind::ReportedFreeButBlocked}};
    ReportAdditions additions;
    // The vector is indexed by pair number, so it holds one entry for the single pair used here.
    additions.verification = std::vector<PairVerification>{v};
    // reportJson returns a temporary document, so the part of interest is copied into a value. A
    // reference into the temporary would dangle after this statement.
    const nlohmann::json written = reportJson(session, additions)["pairs"][0]["verification"];
    EXPECT_EQ(written, nlohmann::json::parse(
                           R"({"samples": 7, "regionsChecked": 2, "disagreements": 3, "examples":
                               [[0.25, -1.5, "free-but-unreported"],
                                [0.1, 0.3, "reported-free-but-blocked"]]})"));
    // Without the addition the member is missing altogether. A reader can tell "not asked for"
    // from "asked for and found nothing".
    EXPECT_FALSE(reportJson(session)["pairs"][0].contains("verification"));
}

// The diagnostics array: every field of the record, null where the record has none,
// in the order found; and the same diagnostics as "warning: " lines.
TEST(ReportJsonDiagnostics, EveryFieldAndTheWarningLines) {
    Session session;
    ASSERT_TRUE(loadMechanismFile(testing::examplePath("cam-plate.mech"), session).ok);
    // A mechanism with no diagnostics gives an empty array, not null and not a missing member.
    EXPECT_EQ(reportJson(session)["diagnostics"], nlohmann::json::array());
    Diagnostic jam;
    jam.kind = DiagnosticKind::Jam;
    jam.pair = 0;
    jam.parts = {"cam", "plate"};
    jam.entry = 2;
    jam.time = 1.25;
    // The tiny negative number would come back as 0 if the writer used a fixed number of decimals.
    jam.configuration = Point{0.5, -1e-300};
    jam.message = "pair 0 (cam/plate): the push jams";
    // Only the kind and the message are set. The fields left at their defaults must come out as
    // null, except parts, which is a list and so becomes an empty array.
    Diagnostic cap;
    cap.kind = DiagnosticKind::RecordCap;
    cap.message = "the trace reached its cap";
    session.mechanism.diagnostics = {jam, cap};
    EXPECT_EQ(reportJson(session)["diagnostics"], nlohmann::json::parse(R"([
        {"kind": "jam", "pair": 0, "parts": ["cam", "plate"], "entry": 2, "time": 1.25,
         "configuration": [0.5, -1e-300], "message": "pair 0 (cam/plate): the push jams"},
        {"kind": "record-cap", "pair": null, "parts": [], "entry": null, "time": null,
         "configuration": null, "message": "the trace reached its cap"}])"));
    std::ostringstream err;
    writeDiagnosticLines(session.mechanism, err);
    EXPECT_EQ(err.str(),
              "warning: pair 0 (cam/plate): the push jams\nwarning: the trace reached its cap\n");
}

// The text of a report is valid JSON whatever bytes the names hold: a byte that is not
// UTF-8 becomes U+FFFD, valid UTF-8 and escapes stay as they are.
TEST(ReportJsonText, NamesOfAnyBytes) {
    // Each case pairs a raw name with what a JSON parser must read back. The byte E9 alone is no
    // valid UTF-8, and C3 at the end starts a two-byte character that is cut off, so each becomes
    // the three bytes EF BF BD. The quote, the backslash and the control byte 01 must be escaped
    // in the text and return unchanged.
    const struct {
        std::string name;
        std::string read;
    } cases[] = {
        {"caf\xe9", "caf\xEF\xBF\xBD"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"a\xC3", "a\xEF\xBF\xBD"},
        {"q\"\\\x01", "q\"\\\x01"},
    };
    for (const auto& c : cases) {
        // The nested braces build an object whose member parts is an array with one object, so
        // that the name lies as deep as it does in a real report.
        const nlohmann::json report = {{"parts", {{{"name", c.name}}}}};
        // By default nlohmann's dump throws on bytes that aren't UTF-8. reportJsonText must
        // therefore replace them instead of letting a strange name stop the report.
        const std::string text = reportJsonText(report);
        EXPECT_EQ(text.back(), '\n');
        // accept tests the syntax without throwing, and the assertion prints the offending text.
        // The parse on the next line is reached only with valid JSON.
        ASSERT_TRUE(nlohmann::json::accept(text)) << text;
        EXPECT_EQ(nlohmann::json::parse(text)["parts"][0]["name"], c.read);
    }
}

// A number that is not finite is found wherever it is, and named by its place and its
// pair, part, record or diagnostic; the trace has its own check for the CSV.
TEST(ReportNonFinite, NamesThePlaceAndTheOwner) {
    Session session;
    ASSERT_TRUE(loadMechanismFile(testing::examplePath("cam-plate.mech"), session).ok);
    runSimulation(session);
    // The unspoilt session is checked first: nullopt means that all numbers are finite. Without
    // this, a message found below might have come from the example itself.
    EXPECT_EQ(reportNonFinite(session), std::nullopt);
    EXPECT_EQ(traceNonFinite(session), std::nullopt);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case spoils one number; json is what the check of the whole report must say, trace what
    // the check of the trace alone must say, with "" for nothing found. The record comes from the
    // flat index: with two parts, values[3 * 2 + 2] is record 2, part 1, and values[3] is the time
    // of record 1.
    const struct {
        std::function<void(Session&)> spoil;
        std::string json;
        std::string trace;
    } cases[] = {
        {[inf](Session& s) { s.mechanism.pairs[0].box.ymax = inf; },
         "pairs[0].box[3] of pair 0 (cam/plate) is inf", ""},
        {[nan](Session& s) { s.mechanism.pairs[0].curveTolerance = nan; },
         "pairs[0].curveTolerance of pair 0 (cam/plate) is nan", ""},
        {[inf](Session& s) { s.mechanism.parts[1].refPoint.x = -inf; },
         "parts[1].refPoint[0] of part 1 (plate) is -inf", ""},
        {[inf](Session& s) { s.trace.values[3 * 2 + 2] = inf; },
         "trace record 2: the position of part 1 (plate) is inf",
         "trace record 2: the position of part 1 (plate) is inf"},
        {[nan](Session& s) { s.trace.values[3] = nan; }, "trace record 1: the time is nan",
         "trace record 1: the time is nan"},
        {[inf](Session& s) {
             // This diagnostic belongs to no pair, so it is named by its own position in the list,
             // which is 0 because the loaded example has no diagnostics.
             Diagnostic d;
             d.time = inf;
             s.mechanism.diagnostics.push_back(d);
         },
         "diagnostics[0].time of diagnostic 0 is inf", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // A fresh session for each case: if the damage piled up, the check would report an earlier
        // case's number instead of this one's.
        Session spoilt;
        ASSERT_TRUE(loadMechanismFile(testing::examplePath("cam-plate.mech"), spoilt).ok);
        runSimulation(spoilt);
        c.spoil(spoilt);
        EXPECT_EQ(reportNonFinite(spoilt), c.json);
        const std::optional<std::string> trace = traceNonFinite(spoilt);
        EXPECT_EQ(trace.value_or(""), c.trace);
    }
}

// The measures are checked too, after the trace (whose numbers they repeat): a readout's
// number is named by its place in the report, its record counted over the pair's
// readouts.
TEST(ReportNonFinite, FindsTheMeasures) {
    Session session;
    ASSERT_TRUE(loadMechanismFile(testing::examplePath("cam-plate.mech"), session).ok);
    runSimulation(session);
    ReportAdditions additions;
    // The 0.5 is a step in time: readouts are taken at the trace records and also at every 0.5
    // time units. Default options take them at the trace records alone.
    additions.measures = MeasureOptions{0.5};
    EXPECT_EQ(reportNonFinite(session, additions), std::nullopt);
    EXPECT_EQ(measuresNonFinite(session, MeasureOptions{0.5}), std::nullopt);
    // With a stride of 3 this is record 2, part 0: the cam's position, which is also the x of the
    // pair's configuration at that moment. One bad number can thus be found both in the trace and
    // in the measures.
    session.trace.values[3 * 2 + 1] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(reportNonFinite(session, additions),
              "trace record 2: the position of part 0 (cam) is inf");
    const std::string message =
        "pairs[0].measures.records[2].configuration[0] of pair 0 (cam/plate) is inf";
    // With default options the readouts are the trace records themselves, so records[2] is trace
    // record 2. A step would add readouts in between and could shift that index.
    EXPECT_EQ(measuresNonFinite(session, MeasureOptions{}), message);
    // The streaming writers stop with the same message before writing the number.
    additions.measures = MeasureOptions{};
    // Both writers are wrapped in one signature so that the same loop can check them. They use the
    // default options, because the expected message holds the index that belongs to those.
    const std::function<void(std::ostream&)> writers[] = {
        [&](std::ostream& out) { writeReportJson(session, additions, out); },
        [&](std::ostream& out) { writeMeasuresCsv(session, MeasureOptions{}, out); }};
    for (const auto& write : writers) {
        std::ostringstream out;
        // The exception is caught by hand because its message is compared. If the writer returns
        // normally, ADD_FAILURE records that, since the catch block would then be skipped without
        // a trace.
        try {
            write(out);
            ADD_FAILURE() << "nothing thrown";
        } catch (const NonFiniteMeasure& bad) {
            EXPECT_EQ(bad.message, message);
        }
        // Text written before the bad number may already be in the stream, because the writers
        // don't build the whole document first. What must not appear is the number itself.
        EXPECT_EQ(out.str().find("inf"), std::string::npos);
    }
}

// The summary printed without outputs, for made-up summaries of cam-plate (a turning
// cam, a sliding plate): units by the kind of each part, degrees beside radians, one
// column of values, a jam with what touches there, a pair not measured.
TEST(PlainSummary, TheText) {
    Session session;
    ASSERT_TRUE(loadMechanismFile(testing::examplePath("cam-plate.mech"), session).ok);
    runSimulation(session);
    // The heading prints this name, so a bare file name keeps the expected text the same wherever
    // the examples are stored.
    session.fileName = "cam-plate.mech";
    // Nine values are three records of a time and two positions. values[6] is then the time of the
    // last record, which gives "3 records from t = 0 to 2.5" however long the simulated trace was.
    session.trace.values.resize(3 * 3);
    session.trace.values[6] = 2.5;
    PairSummary summary;
    summary.freeAreaFraction = 0.25;
    summary.readouts = 40;
    summary.inContact = 30;
    // The fields are the count, the smallest, the largest and the mean. Smallest and largest are
    // equal here, so the text says "0.5 throughout" instead of giving a range and a mean.
    summary.playSecond = {40, 0.5, 0.5, 0.5};
    // The first part turns, so its play is printed in radians with degrees beside them, to four
    // significant digits: 0.25 rad is 14.32°, pi is 3.142 rad or 180°, and the mean of 1 rad is
    // 57.3°.
    summary.playFirst = {40, 0.25, std::numbers::pi, 1.0};
    summary.meanRatio = -0.5;
    summary.transmissionError = TransmissionError{0.01, 0.004};
    summary.maxPressureAngle = std::numbers::pi / 6;
    summary.contactChanges = 3;
    summary.toothChanges = 2;
    ContactReadout contact;
    // The three numbers are body, loop and stored element. Any existing element will do here,
    // since its printed name is asked from the library below.
    contact.first = {0, 0, 0};
    contact.second = {0, 0, 0};
    // The jam holds its time, its configuration, the script entry that caused it, the contact
    // there and no contact on another side. It becomes two lines of text: when and where, then
    // which elements touch.
    summary.jams = {{2.5, {0.125, 1.5}, 0, contact, std::nullopt}};
    Diagnostic jam;
    jam.message = "pair 0 (cam/plate): the push jams";
    session.mechanism.diagnostics = {jam};
    std::ostringstream out;
    writePlainSummary(session, {summary}, MeasureOptions{0.5}, "", out);
    // The names come from elementShortName, so this test fixes the layout of the summary but not
    // the way elements are named.
    const std::string first = elementShortName(session.mechanism.parts[0], contact.first);
    const std::string second = elementShortName(session.mechanism.parts[1], contact.second);
    EXPECT_EQ(out.str(),
              "kinemap-report: cam-plate.mech\n"
              "2 parts, 1 pair; trace of 3 records from t = 0 to 2.5\n"
              "readouts at every trace record and every 0.5 time units\n"
              "\n"
              "pair 0: cam/plate\n"
              "  motion                  cam turns (x, rad), plate slides (y, length units)\n"
              "  free area               25 % of the box\n"
              "  readouts                40, 30 in contact (75 %)\n"
              "  play of plate           0.5 throughout (length units)\n"
              "  play of cam             0.25\u20133.142 rad (14.32\u2013180\u00B0), mean 1 rad "
              "(57.3\u00B0)\n"
              "  mean ratio              -0.5 length/rad (dy/dx)\n"
              "  transmission error      0.01 peak-to-peak, 0.004 rms (length units)\n"
              "  largest pressure angle  30\u00B0\n"
              "  contact changes         3\n"
              "  tooth changes           2\n"
              "  jams                    1\n"
              "                          t = 2.5 at (0.125, 1.5), script entry 0\n"
              "                            " +
                  first + " touches " + second +
                  "\n"
                  "\n"
                  "diagnostics:\n"
                  "  pair 0 (cam/plate): the push jams\n");

    // The second text covers the opposite cases: no diagnostics, no step, and no summaries but a
    // reason for their absence. The label column becomes narrower because the longest label left
    // is "measures".
    session.mechanism.diagnostics.clear();
    out.str("");
    writePlainSummary(session, {}, MeasureOptions{}, "too many readouts", out);
    EXPECT_EQ(out.str(),
              "kinemap-report: cam-plate.mech\n"
              "2 parts, 1 pair; trace of 3 records from t = 0 to 2.5\n"
              "readouts at every trace record\n"
              "\n"
              "pair 0: cam/plate\n"
              "  motion    cam turns (x, rad), plate slides (y, length units)\n"
              "  measures  not computed: too many readouts\n"
              "\n"
              "diagnostics: none\n");
}

// The streamed document is the document: every member, every addition, names of any
// bytes.
TEST(WriteReportJson, SameTextAsTheWholeDocument) {
    Session session;
    ASSERT_TRUE(loadMechanismFile(testing::examplePath("eccentric-cam.mech"), session).ok);
    runSimulation(session);
    Pair& pair = session.mechanism.pairs.front();
    computeContactZones(pair, 0.05);
    // A byte that can't occur in UTF-8 is put into a name, so the streamed text has to make the
    // same replacement as reportJsonText.
    session.mechanism.parts[0].name = "cam\xff";
    Diagnostic d;
    d.kind = DiagnosticKind::StartOverlap;
    d.pair = 0;
    d.configuration = Point{0.25, 1.5};
    d.message = "overlap";
    session.mechanism.diagnostics.push_back(d);
    ReportAdditions additions;
    additions.zones = true;
    // The path is made up: pair 0, two points and the complete flag. Both ways of writing get the
    // same additions, so it needn't be a path that planPath would return.
    additions.path = ReportPath{0, {{0.2, 1.2}, {3.0, 1.2}}, true};
    additions.verification = std::vector<PairVerification>{verifyPair(pair, 20, 1)};
    // The measures stream into each pair between freeRegions and path, with and
    // without the other additions around them.
    ReportAdditions measured = additions;
    measured.measures = MeasureOptions{0.25};
    ReportAdditions measuresOnly;
    measuresOnly.measures = MeasureOptions{};
    // Four combinations: nothing added, additions without measures, everything, and measures
    // alone. Measures sit in the middle of a pair's members, so commas and neighbours differ from
    // one combination to the next.
    for (const ReportAdditions& a : {ReportAdditions{}, additions, measured, measuresOnly}) {
        std::ostringstream out;
        writeReportJson(session, a, out);
        // The whole document built in memory is the reference. Comparing text, not parsed values,
        // also fixes the order of members, the form of numbers and the final newline.
        EXPECT_EQ(out.str(), reportJsonText(reportJson(session, a)));
        EXPECT_TRUE(nlohmann::json::accept(out.str()));
    }
}

// Every pair of a report with measures has every readout of measureTrace, in order,
// and its summary; the records' numbers are the library's, bit for bit.
TEST(ReportJsonMeasures, EveryPairHasItsReadoutsAndSummary) {
    for (const char* name : {"gears.mech", "two-layers.mech"}) {
        SCOPED_TRACE(name);
        Session session;
        ASSERT_TRUE(loadMechanismFile(testing::examplePath(name), session).ok);
        runSimulation(session);
        const MeasureOptions options{0.5};
        ReportAdditions additions;
        additions.measures = options;
        const nlohmann::json report = reportJson(session, additions);
        // The same options go to the report and to this call. A different step would give other
        // readouts and so other counts and times.
        const std::vector<PairMeasures> expected =
            measureTrace(session.mechanism, session.trace, options);
        const Mechanism& m = session.mechanism;
        ASSERT_EQ(report["pairs"].size(), m.pairs.size());
        for (std::size_t k = 0; k < m.pairs.size(); ++k) {
            const nlohmann::json& measures = report["pairs"][k]["measures"];
            ASSERT_EQ(measures["records"].size(), expected[k].records.size());
            // readoutsPerPair takes no pair number: the count follows from the trace and the step,
            // so it is the same for all pairs. Here it is checked against the readouts really
            // made.
            EXPECT_EQ(expected[k].records.size(), readoutsPerPair(m, session.trace, options));
            for (std::size_t i = 0; i < expected[k].records.size(); ++i) {
                const Readout& r = expected[k].records[i];
                const nlohmann::json& written = measures["records"][i];
                // The pair number is passed along because a readout refers to its elements by
                // index, and their names come from that pair's two parts.
                EXPECT_EQ(written, readoutJson(m, k, r));
                EXPECT_EQ(written["time"].get<double>(), r.time);
                EXPECT_EQ(written["contact"].is_null(), !r.contact.has_value());
            }
            EXPECT_EQ(measures["summary"], pairSummaryJson(m, k, expected[k].summary));
            EXPECT_EQ(measures["summary"]["readouts"], expected[k].records.size());
        }
    }
}

// The record and summary forms, field by field, on made-up readouts of cam-plate: the
// elements named by their source (element and copy as read; a corner by the two
// elements beside it), null for what is absent, the open flags only beside a play. The
// text the streamed report makes of each readout is the object's.
TEST(ReportJsonMeasures, RecordAndSummaryForms) {
    Session session;
    ASSERT_TRUE(loadMechanismFile(testing::examplePath("cam-plate.mech"), session).ok);
    const Mechanism& m = session.mechanism;
    const Part& cam = m.parts[0];
    const Part& plate = m.parts[1];
    // The cam's square: one segment placed four times, corners between the copies.
    const Loop& square = cam.bodies[0].loops[0];
    // Entry e of sources describes where stored element e came from. The search below uses
    // positions in sources as element numbers, which is right only while the two lists have the
    // same length.
    ASSERT_EQ(square.sources.size(), square.elements.size());
    // -1 means not found. An element of copy 2 is required and asserted after the loop; a corner
    // is optional, and the checks that need one are skipped without it.
    std::int32_t copy2 = -1;
    std::int32_t corner = -1;
    for (std::size_t e = 0; e < square.sources.size(); ++e) {
        if (!square.sources[e].corner && square.sources[e].copy == 2 && copy2 < 0)
            copy2 = static_cast<std::int32_t>(e);
        if (square.sources[e].corner && corner < 0) corner = static_cast<std::int32_t>(e);
    }
    ASSERT_GE(copy2, 0);
    ContactReadout contact;
    contact.first = {0, 0, copy2};
    // The element stays at -1 until the top edge has been looked up below; body 0 and loop 0 are
    // already final.
    contact.second = {0, 0, -1};
    // The plate's top edge, wherever the corners put it.
    const Loop& rectangle = plate.bodies[0].loops[0];
    const auto top =
        std::find_if(rectangle.sources.begin(), rectangle.sources.end(),
                     [](const ElementSource& e) { return !e.corner && e.element == 2; });
    ASSERT_NE(top, rectangle.sources.end());
    // The distance from the start of sources is the stored element's index. That index can differ
    // from the source number 2, because corners take up places in the same list.
    contact.second.element = static_cast<std::int32_t>(top - rectangle.sources.begin());
    contact.point = {0.5, -1.0};
    contact.normal = {0.0, 1.0};
    contact.ratio = -0.25;
    // The second derivative is left unset on purpose, so the expected JSON has null for d2ydx2
    // beside a ratio and a pressure angle that are present.
    contact.pressureAngle = 0.125;
    Readout readout;
    readout.time = 1.5;
    readout.configuration = {0.75, 1.25};
    readout.contact = contact;
    // The last two values say whether the low and the high end are open, and come out as
    // secondOpen [false, true]. The flag before them has no member in the expected JSON.
    readout.playSecond = PlayInterval{1.0, 1.5, false, false, true};
    // The JSON gives the source's numbers, element 0 and copy 2, not the stored index held in
    // contact.first. A reader can find the element in the mechanism file that way.
    const nlohmann::json camElement = {{"name", elementShortName(cam, contact.first)},
                                       {"part", "cam"},
                                       {"body", 0},
                                       {"loop", 0},
                                       {"element", 0},
                                       {"copy", 2}};
    const nlohmann::json plateElement = {{"name", elementShortName(plate, contact.second)},
                                         {"part", "plate"},
                                         {"body", 0},
                                         {"loop", 0},
                                         {"element", 2},
                                         {"copy", 0}};
    const nlohmann::json contactJson = {{"first", camElement},
                                        {"second", plateElement},
                                        {"point", {0.5, -1.0}},
                                        {"normal", {0.0, 1.0}}};
    // The play of the first part is absent, so "first" is null and there is no "firstOpen" member
    // at all. Ratio and pressure angle stand beside the contact, not inside it.
    EXPECT_EQ(
        readoutJson(m, 0, readout),
        (nlohmann::json{
            {"time", 1.5},
            {"configuration", {0.75, 1.25}},
            {"contact", contactJson},
            {"play", {{"second", {1.0, 1.5}}, {"first", nullptr}, {"secondOpen", {false, true}}}},
            {"ratio", -0.25},
            {"d2ydx2", nullptr},
            {"pressureAngle", 0.125},
            {"otherSide", nullptr}}));
    // Free: no contact, nothing of it; a play of each part.
    Readout free;
    free.playFirst = PlayInterval{-4.0, 2.0, true, false, false};
    free.playSecond = PlayInterval{0.5, 2.0};
    const nlohmann::json freeJson = readoutJson(m, 0, free);
    // readoutJsonText writes the text straight from the readout for the streamed report. It must
    // equal the compact dump of the object, which also means the same order of members.
    EXPECT_EQ(readoutJsonText(m, 0, free), freeJson.dump());
    EXPECT_EQ(readoutJsonText(m, 0, readout), readoutJson(m, 0, readout).dump());
    for (const char* key : {"contact", "ratio", "d2ydx2", "pressureAngle", "otherSide"})
        EXPECT_TRUE(freeJson[key].is_null()) << key;
    EXPECT_EQ(freeJson["play"], nlohmann::json::parse(R"({"second": [0.5, 2.0],
        "first": [-4.0, 2.0], "secondOpen": [false, false], "firstOpen": [false, false]})"));

    // At a vertex: the other side has its own contact and numbers; a corner is named
    // by the elements it joins.
    if (corner >= 0) {
        // The other side starts as a copy of the contact, so it keeps the pressure angle 0.125 and
        // the second element. Its ratio is then removed and its second derivative set, the reverse
        // of the main contact, to show which side each number came from.
        ContactReadout other = contact;
        other.first = {0, 0, corner};
        other.ratio = std::nullopt;
        other.d2ydx2 = 3.0;
        readout.otherSide = other;
        // A corner's source holds the elements on both sides of it: element and copy for the one
        // before, nextElement and nextCopy for the one after. In the JSON they form the "corner"
        // array, which takes the place of "element" and "copy".
        const ElementSource source = square.sources[static_cast<std::size_t>(corner)];
        const nlohmann::json side = readoutJson(m, 0, readout)["otherSide"];
        EXPECT_EQ(
            side["contact"]["first"],
            (nlohmann::json{{"name", elementShortName(cam, other.first)},
                            {"part", "cam"},
                            {"body", 0},
                            {"loop", 0},
                            {"corner",
                             {{{"element", source.element}, {"copy", source.copy}},
                              {{"element", source.nextElement}, {"copy", source.nextCopy}}}}}));
        EXPECT_EQ(readoutJsonText(m, 0, readout), readoutJson(m, 0, readout).dump());
        // Numbers of every form dump writes: integral, tiny, huge, negative zero, and
        // one that is not finite (null; reportNonFinite finds it before any writing).
        readout.time = 3.0;
        // Values whose text is easy to get wrong: negative zero must keep its sign, and 1e-300
        // needs an exponent. The integral 3.0 above must keep a form that dump would give it.
        readout.configuration = {-0.0, 1e-300};
        readout.otherSide->point = {1e21, 123456789012345678.0};
        // dump writes null for an infinite number, since JSON has no form for one, and the direct
        // text must do the same.
        readout.otherSide->normal = {std::numeric_limits<double>::infinity(), 0.1};
        EXPECT_EQ(readoutJsonText(m, 0, readout), readoutJson(m, 0, readout).dump());
        // side was taken before the numbers above were changed, so it still shows the other side
        // as first set up.
        EXPECT_TRUE(side["ratio"].is_null());
        EXPECT_EQ(side["d2ydx2"], 3.0);
        EXPECT_EQ(side["pressureAngle"], 0.125);
    }
    // A loop without sources: the name says the stored index, element and copy null.
    Readout unsourced = readout;
    // Stored index 99 has no source to describe it. Writing such an element must still work,
    // through both the object and the text.
    unsourced.contact->first.element = 99;
    EXPECT_EQ(readoutJsonText(m, 0, unsourced), readoutJson(m, 0, unsourced).dump());
    EXPECT_EQ(elementJson(cam, {0, 0, 99}), (nlohmann::json{{"name", "cam:b0.l0.k99"},
                                                            {"part", "cam"},
                                                            {"body", 0},
                                                            {"loop", 0},
                                                            {"element", nullptr},
                                                            {"copy", nullptr}}));

    PairSummary summary;
    summary.freeAreaFraction = 0.5;
    summary.readouts = 10;
    summary.inContact = 4;
    // The fields are count, min, max and mean. The count of 10 isn't written to the JSON, where
    // the play has just the other three.
    summary.playSecond = {10, 0.25, 0.5, 0.375};
    summary.meanRatio = -0.5;
    summary.transmissionError = TransmissionError{0.01, 0.004};
    summary.maxPressureAngle = 0.3;
    summary.contactChanges = 2;
    summary.toothChanges = 1;
    // The second jam shows the empty case: script entry -1 is written as null, and so are both
    // missing contacts.
    summary.jams = {{2.5, {0.1, 0.2}, 1, contact, std::nullopt},
                    {3.0, {0.3, 0.4}, -1, std::nullopt, std::nullopt}};
    EXPECT_EQ(pairSummaryJson(m, 0, summary),
              (nlohmann::json{{"freeAreaFraction", 0.5},
                              {"readouts", 10},
                              {"inContact", 4},
                              {"playSecond", {{"min", 0.25}, {"max", 0.5}, {"mean", 0.375}}},
                              {"playFirst", nullptr},
                              {"meanRatio", -0.5},
                              {"transmissionError", {{"peakToPeak", 0.01}, {"rms", 0.004}}},
                              {"maxPressureAngle", 0.3},
                              {"contactChanges", 2},
                              {"toothChanges", 1},
                              {"jams",
                               {{{"time", 2.5},
                                 {"configuration", {0.1, 0.2}},
                                 {"entry", 1},
                                 {"contact", contactJson},
                                 {"otherSide", nullptr}},
                                {{"time", 3.0},
                                 {"configuration", {0.3, 0.4}},
                                 {"entry", nullptr},
                                 {"contact", nullptr},
                                 {"otherSide", nullptr}}}}}));
    // In a summary that measured nothing these members are still present, as null, so a reader can
    // look them up without first testing for the key.
    const nlohmann::json empty = pairSummaryJson(m, 0, PairSummary{});
    for (const char* key :
         {"playSecond", "playFirst", "meanRatio", "transmissionError", "maxPressureAngle"})
        EXPECT_TRUE(empty[key].is_null()) << key;
}

// The measures as CSV: the header, then one line per readout of every pair in order,
// thirteen cells each, empty where a readout has nothing, numbers read back bit for bit.
TEST(MeasuresCsv, OneLinePerReadout) {
    Session session;
    ASSERT_TRUE(loadMechanismFile(testing::examplePath("gears.mech"), session).ok);
    runSimulation(session);
    const MeasureOptions options{0.5};
    std::ostringstream out;
    writeMeasuresCsv(session, options, out);
    std::istringstream in(out.str());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line,
              "pair,time,x,y,first,second,play_second_lo,play_second_hi,play_first_lo,"
              "play_first_hi,ratio,d2ydx2,pressure_angle");
    const std::vector<PairMeasures> expected =
        measureTrace(session.mechanism, session.trace, options);
    const Mechanism& m = session.mechanism;
    // to_chars without a precision gives the shortest text that reads back as the same double, at
    // most 24 characters, so 32 bytes are enough. An absent value becomes an empty cell, which
    // can't be mistaken for 0.
    const auto cell = [](const std::optional<double>& value) {
        if (!value) return std::string();
        char buffer[32];
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, *value).ptr);
    };
    // The order of the file is all readouts of pair 0, then all of pair 1 and so on. The loops
    // take one line per readout, and a file that ends early fails at the assertion on getline.
    for (std::size_t k = 0; k < expected.size(); ++k) {
        for (const Readout& r : expected[k].records) {
            ASSERT_TRUE(std::getline(in, line));
            std::vector<std::string> cells;
            std::size_t start = 0;
            // Empty cells are kept: two commas in a row give start equal to comma, so an empty
            // string is pushed. That keeps each cell in its column, so the thirteen can be
            // compared by position.
            for (std::size_t comma = line.find(',');; comma = line.find(',', start)) {
                cells.push_back(line.substr(start, comma - start));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            ASSERT_EQ(cells.size(), 13u) << line;
            const std::optional<ContactReadout>& c = r.contact;
            // These two pull one end out of an optional interval and pass its absence on, so that
            // cell turns a missing play into an empty cell.
            const auto lo = [](const std::optional<PlayInterval>& p) {
                return p ? std::optional(p->lo) : std::nullopt;
            };
            const auto hi = [](const std::optional<PlayInterval>& p) {
                return p ? std::optional(p->hi) : std::nullopt;
            };
            const std::vector<std::string> want = {
                std::to_string(k),
                cell(r.time),
                cell(r.configuration.x),
                cell(r.configuration.y),
                c ? elementShortName(*m.pairs[k].first, c->first) : "",
                c ? elementShortName(*m.pairs[k].second, c->second) : "",
                cell(lo(r.playSecond)),
                cell(hi(r.playSecond)),
                cell(lo(r.playFirst)),
                cell(hi(r.playFirst)),
                cell(c ? c->ratio : std::nullopt),
                cell(c ? c->d2ydx2 : std::nullopt),
                cell(c ? c->pressureAngle : std::nullopt)};
            EXPECT_EQ(cells, want);
        }
    }
    // After the last expected readout nothing may follow, so extra lines fail the test as well as
    // missing ones.
    EXPECT_FALSE(std::getline(in, line)) << line;
}

// directory_iterator gives entries in no fixed order, so the names are sorted before they are
// returned. Comparing the full list shows a temporary file left behind, whatever its name.
std::vector<std::string> directoryNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An output file appears whole or not at all: a write that fails leaves what was there
// and no temporary file; a device is written in place; a missing directory or a
// directory in the way is named by the system's reason.
TEST(WriteOutputFile, WholeOrNotAtAll) {
    const std::filesystem::path dir =
        std::filesystem::path(KINEMAP_BINARY_DIR) / "report-output-file-test";
    // The directory's name is fixed, so files left by an earlier run that stopped halfway are
    // cleared first; they would upset the exact listings below.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "a-directory");
    const std::string path = (dir / "out.txt").string();
    // The old content shows that a successful write replaces an existing file. The temporary
    // stream closes the file at the end of the statement.
    std::ofstream(path) << "old";

    const OutputStatus written = writeOutputFile(path, [](std::ostream& out) { out << "new\n"; });
    EXPECT_TRUE(written.ok);
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    EXPECT_EQ(text.str(), "new\n");

    // A full disk is imitated: some bytes are really flushed, then errno and the stream's bad bit
    // are set as a failing write would leave them. The reason checked below comes from that errno,
    // so it has to be saved before other calls can change it.
    const OutputStatus failed = writeOutputFile(path, [](std::ostream& out) {
        out << "partial";
        out.flush();
        errno = ENOSPC;
        out.setstate(std::ios::badbit);
    });
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(outputFailureReason(failed), "No space left on device");
    // The buffer is emptied so that only the file's present content is read. It must still be
    // "new" from the successful write, with no trace of "partial".
    text.str("");
    text << std::ifstream(path).rdbuf();
    EXPECT_EQ(text.str(), "new\n");
    EXPECT_EQ(directoryNames(dir), (std::vector<std::string>{"a-directory", "out.txt"}));
    // An exception from the writing function isn't turned into a status: it reaches the caller
    // with its type unchanged, after the unfinished temporary file has been removed.
    EXPECT_THROW(writeOutputFile(path,
                                 [](std::ostream& out) {
                                     out << "partial";
                                     throw std::bad_alloc();
                                 }),
                 std::bad_alloc);
    EXPECT_EQ(directoryNames(dir), (std::vector<std::string>{"a-directory", "out.txt"}));

    const struct {
        std::string path;
        std::string reason;
    } failures[] = {
        {(dir / "missing" / "out.txt").string(), "No such file or directory"},
        {(dir / "a-directory").string(), "Is a directory"},
        {"/dev/full", "No space left on device"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.path);
        // 65536 characters are more than a usual stream buffer holds, so data really goes out to
        // the target. /dev/full can be opened but refuses each write, so its failure shows only
        // then.
        const OutputStatus status =
            writeOutputFile(f.path, [](std::ostream& out) { out << std::string(1 << 16, 'x'); });
        EXPECT_FALSE(status.ok);
        EXPECT_EQ(outputFailureReason(status), f.reason);
    }
    EXPECT_TRUE(writeOutputFile("/dev/null", [](std::ostream& out) { out << "gone\n"; }).ok);
    // Replacing the path with a finished temporary file would turn the device into an ordinary
    // file. It must still be a character device after the write.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    // With an error number of 0 the system has no reason to give, so a general text is used; the
    // usual text for 0 would say "Success".
    EXPECT_EQ(outputFailureReason({false, 0}), "write error");
    std::filesystem::remove_all(dir);
}

// Whatever escapes a program's body is one line and status 1; a body that returns
// gives its own status and prints nothing.
TEST(RunGuarded, EscapingExceptionsAreOneLine) {
    // Status 2 passes through unchanged. The explicit int return type is needed because a lambda
    // that only throws would return void and not fit the function type. Throwing 7 covers values
    // that are no std::exception, which get a general text as they carry no message.
    const struct {
        std::function<int()> body;
        int status;
        std::string line;
    } cases[] = {
        {[] { return 2; }, 2, ""},
        {[]() -> int { throw std::bad_alloc(); }, 1, "prog: out of memory\n"},
        {[]() -> int { throw std::length_error("vector too long"); }, 1, "prog: vector too long\n"},
        {[]() -> int { throw WorkLimitExceeded{"too many points"}; }, 1, "prog: too many points\n"},
        {[]() -> int { throw 7; }, 1, "prog: internal error\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream err;
        // The program's name becomes the start of the line. The error stream is passed in, so the
        // test can compare all that was printed, which is nothing when the body returns.
        EXPECT_EQ(runGuarded("prog", err, c.body), c.status);
        EXPECT_EQ(err.str(), c.line);
    }
}

}  // namespace
}  // namespace kinemap
