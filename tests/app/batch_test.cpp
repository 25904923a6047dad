// Batches of kinemap-report: the shards of a list, the names of the outputs, and the
// program run on several files as a sweep runs it (a bad file among good ones, shards
// that cover the list once, outputs equal to those of single runs).

#include "app/batch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../test_files.h"

namespace kinemap {
namespace {

namespace fs = std::filesystem;

const fs::path examples = fs::path(KINEMAP_SOURCE_DIR) / "examples";

using testing::linesOf;
using testing::slurp;

// A scratch directory of this test, emptied.
fs::path scratch() {
    return testing::scratchDirectory("app-batch-test");
}

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs kinemap-report with arguments (shell text) in dir, its standard input from input
// (relative to dir), its standard output and error kept in dir/stdout.txt and
// dir/stderr.txt.
ProgramRun report(const fs::path& dir, const std::string& arguments,
                  const std::string& input = "/dev/null") {
    const std::string script = "cd '" + dir.string() + "' && '" KINEMAP_REPORT "' " + arguments +
                               " > stdout.txt 2> stderr.txt < '" + input + "'";
    const int raw = std::system(("sh -c \"" + script + "\"").c_str());
    ProgramRun result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(dir / "stdout.txt");
    result.err = slurp(dir / "stderr.txt");
    return result;
}

std::string example(const char* name) {
    return (examples / name).string();
}

// Small examples that analyse quickly, even under the sanitizers.
const std::vector<std::string> quickExamples = {
    example("blocks.mech"), example("cam-plate.mech"), example("eccentric-cam.mech"),
    example("holed-part.mech"), example("two-layers.mech")};

TEST(BatchShard, ParsedOrRefused) {
    const struct {
        const char* text;
        bool ok;
        std::size_t index;
        std::size_t count;
    } cases[] = {
        {"0/1", true, 0, 1},
        {"0/4", true, 0, 4},
        {"3/4", true, 3, 4},
        {"007/10", true, 7, 10},
        {"999999998/999999999", true, 999999998, 999999999},
        {"4/4", false, 0, 0},
        {"5/4", false, 0, 0},
        {"0/0", false, 0, 0},
        {"1/0", false, 0, 0},
        {"", false, 0, 0},
        {"/", false, 0, 0},
        {"1", false, 0, 0},
        {"1/", false, 0, 0},
        {"/4", false, 0, 0},
        {"-1/4", false, 0, 0},
        {"+1/4", false, 0, 0},
        {"1/4/5", false, 0, 0},
        {" 1/4", false, 0, 0},
        {"1/4 ", false, 0, 0},
        {"1.0/4", false, 0, 0},
        {"a/b", false, 0, 0},
        {"0/1000000000", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ShardParse parsed = parseShard(c.text);
        ASSERT_EQ(parsed.shard.has_value(), c.ok) << parsed.message;
        if (!c.ok) {
            EXPECT_FALSE(parsed.message.empty());
            continue;
        }
        EXPECT_EQ(parsed.shard->index, c.index);
        EXPECT_EQ(parsed.shard->count, c.count);
    }
}

TEST(BatchShard, EveryFileInExactlyOneShard) {
    const struct {
        std::size_t files;
        Shard shard;
        std::vector<std::size_t> taken;
    } cases[] = {
        {7, {0, 3}, {0, 3, 6}}, {7, {1, 3}, {1, 4}}, {7, {2, 3}, {2, 5}},
        {3, {0, 1}, {0, 1, 2}}, {2, {2, 4}, {}},     {0, {0, 2}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.shard.index) + "/" + std::to_string(c.shard.count) + " of " +
                     std::to_string(c.files));
        EXPECT_EQ(shardFiles(c.files, c.shard), c.taken);
    }
    // Every count of shards covers every list once.
    for (std::size_t files = 0; files <= 9; ++files)
        for (std::size_t count = 1; count <= 5; ++count) {
            std::vector<int> seen(files, 0);
            for (std::size_t k = 0; k < count; ++k)
                for (const std::size_t i : shardFiles(files, {k, count})) ++seen.at(i);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(files))
                << files << " files, " << count << " shards";
        }
}

TEST(BatchNames, BaseNamesAndClashes) {
    const struct {
        const char* file;
        const char* name;
    } names[] = {
        {"gears.mech", "gears"}, {"a/b/gears.mech", "gears"}, {"x.y.mech", "x.y"},
        {"plain", "plain"},      {"dir/.mech", ".mech"},      {"./cam", "cam"},
    };
    for (const auto& c : names) EXPECT_EQ(batchName(c.file), c.name) << c.file;

    EXPECT_EQ(batchNameClash({"a/x.mech", "b/y.mech", "x.y.mech", "z"}), std::nullopt);
    const struct {
        std::vector<std::string> files;
        const char* first;
        const char* second;
    } clashes[] = {
        {{"a/x.mech", "b/x.mech"}, "a/x.mech", "b/x.mech"},
        {{"x.mech", "y.mech", "x.mech"}, "x.mech", "x.mech"},
        {{"x.mech", "x.txt"}, "x.mech", "x.txt"},
        // The clash told is the one that comes first in the list.
        {{"p.mech", "q.mech", "d/q.mech", "d/p.mech"}, "q.mech", "d/q.mech"},
    };
    for (const auto& c : clashes) {
        const std::optional<std::string> clash = batchNameClash(c.files);
        ASSERT_TRUE(clash.has_value()) << c.first;
        EXPECT_NE(clash->find(std::string(c.first) + " and " + c.second), std::string::npos)
            << *clash;
    }
}

// A stand-in for the program, run by runBatch as it runs kinemap-report: it behaves as
// its file's name says (the file is the last argument) and tells what it was given.
fs::path fakeWorker(const fs::path& dir) {
    const fs::path script = dir / "worker.sh";
    std::ofstream(script) << R"sh(#!/bin/sh
for file; do :; done
case "$file" in
  *slow*) sleep 0.5 ;;
esac
case "$file" in
  *disagree*) echo "pairs 2 free 0.25 0.5"; echo "pair 1 (a/b): 1 configuration disagrees" >&2; exit 2 ;;
  *kill*) kill -9 $$ ;;
  *fail*) echo "warning: first" >&2; echo "$file: the error" >&2; exit 1 ;;
  *quiet*) exit 3 ;;
esac
echo "pairs 1 free 0.125 0.125"
eval "json=\${$(($# - 3))}"
echo "$@" > "$(dirname "$json")/args-$(basename "$file")"
)sh";
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

// The pool: lines in input order whatever order the workers end in, each kind of end
// told, and the status of the worst.
TEST(BatchRun, LinesInInputOrderAndTheWorstStatus) {
    const fs::path dir = scratch();
    const struct {
        std::vector<std::string> files;
        int status;
        std::vector<std::string> lines;
    } cases[] = {
        {{"slow-a", "b", "c"},
         0,
         {"slow-a: ok, 1 pair, free 12.5 % of the box, ", "b: ok, 1 pair, free 12.5 % of the box, ",
          "c: ok, 1 pair, free 12.5 % of the box, ",
          "3 files: 3 ok, 0 with disagreements, 0 failed, "}},
        {{"a", "slow-disagree"},
         2,
         {"a: ok, ", "slow-disagree: disagrees, 2 pairs, free 25–50 % of the box, ",
          "2 files: 1 ok, 1 with disagreements, 0 failed, "}},
        {{"slow-disagree", "kill", "fail", "quiet", "e"},
         1,
         {"slow-disagree: disagrees, ", "kill: failed, killed by signal 9 (Killed)",
          "fail: failed, fail: the error", "quiet: failed, exit status 3", "e: ok, ",
          "5 files: 1 ok, 1 with disagreements, 3 failed, "}},
        {{}, 0, {"0 files: 0 ok, 0 with disagreements, 0 failed, "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.empty() ? std::string("none") : c.files.front());
        for (const unsigned jobs : {1u, 3u}) {
            SCOPED_TRACE(jobs);
            BatchRequest request;
            request.files = c.files;
            request.outDir = (dir / "out").string();
            request.jobs = jobs;
            request.program = fakeWorker(dir).string();
            std::ostringstream out;
            std::ostringstream err;
            EXPECT_EQ(runBatch(request, out, err), c.status);
            const std::vector<std::string> lines = linesOf(out.str());
            ASSERT_EQ(lines.size(), c.lines.size()) << out.str();
            for (std::size_t i = 0; i < lines.size(); ++i)
                EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i];
            EXPECT_NE(lines.back().find(" s with " + std::to_string(jobs) + " job"),
                      std::string::npos);
            // What the workers said on standard error, in input order, with their names.
            std::string expected;
            for (const std::string& file : c.files) {
                if (file.find("disagree") != std::string::npos)
                    expected += file + ": pair 1 (a/b): 1 configuration disagrees\n";
                if (file == "fail") expected += "fail: warning: first\nfail: the error\n";
            }
            EXPECT_EQ(err.str(), expected);
        }
    }
}

// What a worker gets: the options, each per-file output under DIR/NAME, the JSON as
// DIR/NAME.json, and the file after "--" (so that a name starting with '-' is a file).
TEST(BatchRun, WorkerArguments) {
    const fs::path dir = scratch();
    BatchRequest request;
    request.files = {"sub/-x.mech"};
    request.outDir = (dir / "out").string();
    request.program = fakeWorker(dir).string();
    request.arguments = {"--zones", "0.5", "--measure"};
    request.outputs = {{"--png", "."}, {"--csv", "t/trace.csv"}};
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(runBatch(request, out, err), 0) << err.str();
    const std::string o = request.outDir;
    EXPECT_EQ(slurp(dir / "out" / "args--x.mech"),
              "--zones 0.5 --measure --png " + o + "/-x/. --csv " + o + "/-x/t/trace.csv --json " +
                  o + "/-x.json --batch-worker -- sub/-x.mech\n");
    // The directory made for the outputs, left empty by this worker, is removed again.
    EXPECT_FALSE(fs::exists(dir / "out" / "-x"));
}

// A program that cannot start fails every file, and the rest of the batch still ends.
TEST(BatchRun, ProgramThatCannotStart) {
    const fs::path dir = scratch();
    BatchRequest request;
    request.files = {"a.mech", "b.mech"};
    request.outDir = (dir / "out").string();
    request.jobs = 2;
    request.program = (dir / "missing").string();
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(runBatch(request, out, err), 1);
    const std::vector<std::string> lines = linesOf(out.str());
    ASSERT_EQ(lines.size(), 3u) << out.str();
    EXPECT_EQ(lines[0],
              "a.mech: failed, cannot start " + request.program + ": No such file or directory");
    EXPECT_EQ(lines[2].rfind("2 files: 0 ok, 0 with disagreements, 2 failed, ", 0), 0u);
}

// A file that cannot be read among good ones: every good file is analysed and written,
// one line each in input order, the bad one's line gives its error, and the status says
// a file failed.
TEST(BatchFileList, NamesAsGivenBlankLinesSkipped) {
    const fs::path dir = scratch();
    // Spaces inside and around a name, shell patterns and variables are the name's; a
    // CR ending a line is not, nor are lines of spaces and tabs.
    const std::string text =
        "a.mech\n\n  \n\t\nwith space.mech\n  lead.mech\n*.mech\n"
        "$HOME/x.mech\r\n~/y.mech\nlast.mech";
    const std::vector<std::string> names = {"a.mech",   "with space.mech", "  lead.mech",
                                            "*.mech",   "$HOME/x.mech",    "~/y.mech",
                                            "last.mech"};
    std::ofstream(dir / "list.txt") << text;
    std::istringstream unused;
    const FileListRead fromFile = readFileList((dir / "list.txt").string(), unused);
    EXPECT_EQ(fromFile.message, "");
    EXPECT_EQ(fromFile.files, names);
    std::istringstream input(text);
    const FileListRead fromInput = readFileList("-", input);
    EXPECT_EQ(fromInput.files, names);

    std::ofstream(dir / "empty.txt") << "\n \n";
    EXPECT_TRUE(readFileList((dir / "empty.txt").string(), unused).files.empty());
    for (const auto& [path, reason] : {std::pair{dir / "missing.txt", "No such file or directory"},
                                       {dir, "it is a directory"}}) {
        const FileListRead refused = readFileList(path.string(), unused);
        EXPECT_TRUE(refused.files.empty());
        EXPECT_EQ(refused.message,
                  "--files-from " + path.string() + ": cannot read the list: " + reason);
    }
}

// The list's files come first, then those on the command line, each analysed as named.
TEST(BatchProgram, FilesFromAListOrStandardInput) {
    const fs::path dir = scratch();
    fs::copy_file(quickExamples[1], dir / "cam plate.mech");
    std::ofstream(dir / "list.txt") << quickExamples[0] << "\n\ncam plate.mech\n";
    for (const auto& [list, input] : {std::pair{"list.txt", "/dev/null"}, {"-", "list.txt"}}) {
        SCOPED_TRACE(list);
        fs::remove_all(dir / "out");
        const ProgramRun run = report(
            dir, "--files-from " + std::string(list) + " --out-dir out '" + quickExamples[2] + "'",
            input);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = linesOf(run.out);
        ASSERT_EQ(lines.size(), 4u) << run.out;
        EXPECT_EQ(lines[0].rfind(quickExamples[0] + ": ok, ", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind("cam plate.mech: ok, ", 0), 0u) << lines[1];
        EXPECT_EQ(lines[2].rfind(quickExamples[2] + ": ok, ", 0), 0u) << lines[2];
        EXPECT_EQ(lines[3].rfind("3 files: 3 ok, ", 0), 0u) << lines[3];
        EXPECT_TRUE(fs::is_regular_file(dir / "out" / "cam plate.json"));
    }
}

TEST(BatchProgram, BadFileAmongGoodOnes) {
    const fs::path dir = scratch();
    std::ofstream(dir / "bad.mech") << "garbage\n";
    const std::vector<std::string> files = {quickExamples[0], (dir / "bad.mech").string(),
                                            quickExamples[1], quickExamples[2]};
    std::string arguments = "--out-dir out --jobs 3 --png png --csv trace.csv";
    for (const std::string& file : files) arguments += " '" + file + "'";
    const ProgramRun result = report(dir, arguments);
    EXPECT_EQ(result.status, 1) << result.err;
    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), files.size() + 1) << result.out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(lines[i].rfind(files[i] + ": " + (i == 1 ? "failed, " : "ok, 1 pair, free "), 0),
                  0u)
            << lines[i];
    }
    const std::string badError =
        files[1] + ": header: expected an integer (reserved), found \"garbage\"";
    EXPECT_EQ(lines[1], files[1] + ": failed, " + badError);
    EXPECT_EQ(lines.back().rfind("4 files: 3 ok, 0 with disagreements, 1 failed, ", 0), 0u)
        << lines.back();
    EXPECT_NE(result.err.find(badError + "\n"), std::string::npos) << result.err;

    for (const char* name : {"blocks", "cam-plate", "eccentric-cam"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(nlohmann::json::accept(slurp(dir / "out" / (std::string(name) + ".json"))));
        EXPECT_TRUE(fs::is_regular_file(dir / "out" / name / "png" / "parts.png"));
        EXPECT_FALSE(slurp(dir / "out" / name / "trace.csv").empty());
    }
    // Nothing of the bad file: no JSON, and no empty directory of its outputs.
    EXPECT_FALSE(fs::exists(dir / "out" / "bad.json"));
    EXPECT_FALSE(fs::exists(dir / "out" / "bad"));
}

// Each DIR/NAME.json is the JSON the single run writes, byte for byte, with or without
// options that add to it; the summary line's free area is the JSON's.
TEST(BatchProgram, SameJsonAsSingleRuns) {
    const fs::path dir = scratch();
    for (const char* options : {"", "--zones 0.05 --measure --verify 20"}) {
        SCOPED_TRACE(options);
        std::string arguments = std::string("--out-dir out --jobs 4 ") + options;
        for (const std::string& file : quickExamples) arguments += " '" + file + "'";
        const ProgramRun batch = report(dir, arguments);
        ASSERT_EQ(batch.status, 0) << batch.err;
        const std::vector<std::string> lines = linesOf(batch.out);
        ASSERT_EQ(lines.size(), quickExamples.size() + 1) << batch.out;
        for (std::size_t i = 0; i < quickExamples.size(); ++i) {
            const std::string& file = quickExamples[i];
            SCOPED_TRACE(file);
            const ProgramRun single =
                report(dir, "'" + file + "' --json single.json " + std::string(options));
            ASSERT_EQ(single.status, 0) << single.err;
            const std::string json = slurp(dir / "single.json");
            EXPECT_EQ(slurp(dir / "out" / (batchName(file) + ".json")), json);
            if (std::string(options).find("--measure") == std::string::npos) continue;
            const double fraction =
                nlohmann::json::parse(json)["pairs"][0]["measures"]["summary"]["freeAreaFraction"];
            std::ostringstream percent;
            percent << std::setprecision(4) << 100.0 * fraction;
            EXPECT_NE(lines[i].find(", free " + percent.str() + " % of the box, "),
                      std::string::npos)
                << lines[i];
        }
    }
}

// Running every shard of a list analyses every file once, in the order of the list
// within a shard.
TEST(BatchProgram, ShardsCoverTheListOnce) {
    const fs::path dir = scratch();
    std::string files;
    for (const std::string& file : quickExamples) files += " '" + file + "'";
    std::vector<std::string> analysed;
    for (int k = 0; k < 3; ++k) {
        const ProgramRun shard =
            report(dir, "--out-dir out --shard " + std::to_string(k) + "/3" + files);
        ASSERT_EQ(shard.status, 0) << shard.err;
        const std::vector<std::string> lines = linesOf(shard.out);
        ASSERT_FALSE(lines.empty());
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            analysed.push_back(lines[i].substr(0, lines[i].find(": ok,")));
    }
    const std::vector<std::string> expected = {quickExamples[0], quickExamples[3], quickExamples[1],
                                               quickExamples[4], quickExamples[2]};
    EXPECT_EQ(analysed, expected);
}

// Command lines a batch cannot use are one line and status 1, and nothing is written.
TEST(BatchProgram, RefusedCommandLines) {
    const fs::path dir = scratch();
    const std::string a = "'" + quickExamples[0] + "'";
    const std::string b = "'" + quickExamples[1] + "'";
    const struct {
        std::string arguments;
        const char* message;
    } cases[] = {
        {a + " " + b, "several FILEs are analysed only as a batch; give --out-dir DIR too"},
        {a + " --shard 0/2", "--shard: used only by a batch; give --out-dir DIR too"},
        {a + " --jobs 2", "--jobs: used only by a batch; give --out-dir DIR too"},
        {a + " " + a + " --out-dir out", "would both write blocks.json"},
        {a + " --out-dir out --json x.json", "--json: with --out-dir every file's JSON is"},
        {a + " --out-dir out --csv -", "--csv -: with --out-dir an output is named relative"},
        {a + " --out-dir out --png ../png", "--png ../png: with --out-dir an output is named"},
        {a + " --out-dir out --pdf /tmp/x.pdf", "--pdf /tmp/x.pdf: with --out-dir"},
        {a + " --out-dir out --shard 2/2", "--shard 2/2: the shard K must be less than N"},
        {a + " --out-dir out --shard 0/0", "--shard 0/0: the shard count N must be at least 1"},
        {a + " --out-dir out --shard one", "--shard one: K/N expected"},
        {a + " --out-dir out --jobs 0", "--jobs: the number of workers must be an integer"},
        {a + " --out-dir out --jobs 2x", "--jobs: the number of workers must be an integer"},
        {a + " --out-dir ''", "--out-dir: the directory name is empty"},
        {"--files-from missing.txt --out-dir out",
         "--files-from missing.txt: cannot read the list: No such file or directory"},
        {"--files-from /dev/null --out-dir out", "--files-from /dev/null: the list names no file"},
        {"--files-from /dev/null", "--files-from /dev/null: the list names no file"},
        {"--files-from /dev/null " + a, "--files-from: used only by a batch; give --out-dir"},
        // The options are checked once, as for a single run, before any file is read.
        {a + " --out-dir out --png . --size 3", "--size: the picture size must be an integer"},
        {a + " --out-dir out --size 100", "--size: used only by the pictures"},
        {a + " --out-dir out --frames f --fps 0", "--fps: the frame rate must be a positive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun result = report(dir, c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

// Standard output that is full or closed fails the batch in one line, though every
// file's outputs are written.
TEST(BatchProgram, StandardOutputThatCannotBeWritten) {
    const fs::path dir = scratch();
    const struct {
        const char* redirection;
        const char* reason;
    } cases[] = {{"> /dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.redirection);
        fs::remove_all(dir / "out");
        const std::string script = "cd '" + dir.string() + "' && '" KINEMAP_REPORT "' '" +
                                   quickExamples[0] + "' --out-dir out " + c.redirection +
                                   " 2> stderr.txt";
        const int raw = std::system(("sh -c \"" + script + "\"").c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
        EXPECT_EQ(slurp(dir / "stderr.txt"),
                  std::string("kinemap-report: standard output: cannot write the batch's "
                              "lines: ") +
                      c.reason + "\n");
        EXPECT_TRUE(fs::is_regular_file(dir / "out" / "blocks.json"));
    }
}

// Options that need the JSON are taken in a batch, which always writes it; a file's
// warnings reach standard error with its name.
TEST(BatchProgram, OptionsPassedToEveryFile) {
    const fs::path dir = scratch();
    const std::string file =
        (fs::path(KINEMAP_SOURCE_DIR) / "tests/fixtures/simulation/corner-turned-back.mech")
            .string();
    const ProgramRun batch =
        report(dir, "--out-dir out --path 0 0 0.1 0.1 --measure-step 0.5 --measure '" + file +
                        "' '" + quickExamples[2] + "'");
    ASSERT_EQ(batch.status, 0) << batch.err;
    const ProgramRun single = report(
        dir, "'" + file + "' --json single.json --path 0 0 0.1 0.1 --measure-step 0.5 --measure");
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(slurp(dir / "out" / "corner-turned-back.json"), slurp(dir / "single.json"));
    ASSERT_FALSE(single.err.empty());
    for (const std::string& line : linesOf(single.err))
        EXPECT_NE(batch.err.find(file + ": " + line + "\n"), std::string::npos) << line;
}

}  // namespace
}  // namespace kinemap
