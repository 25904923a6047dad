// The thread count of both programs: every number of threads gives the same bytes, and
// a count that is not a positive integer is refused in one line.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../test_files.h"

namespace kinemap {
namespace {

namespace fs = std::filesystem;

// Checks the thread count by running the built programs as child processes and comparing what they
// leave behind: exit status, standard error and the JSON file. The tests go through run(), which
// works inside the scratch directory and returns the status with the captured error text. One test
// compares one thread with sixteen, one feeds in bad counts, and one makes sure a good count lets
// the program go on. The source tree and the program paths come from macros that the build must
// define.
const fs::path source = fs::path(KINEMAP_SOURCE_DIR);

using testing::slurp;

// A scratch directory of this test, emptied.
fs::path scratch() {
    return testing::scratchDirectory("app-threads-test");
}

// The status stays -1 when the program did not exit normally, so it can't be mistaken for a real
// exit code.
struct ProgramRun {
    int status = -1;
    std::string err;
};

// Runs "PREFIX 'PROGRAM' ARGUMENTS" through sh in dir, standard error kept; the arguments
// are shell text.
ProgramRun run(const fs::path& dir, const std::string& program, const std::string& arguments,
               const std::string& prefix = "") {
    const fs::path err = dir / "stderr.txt";
    const std::string script = "cd '" + dir.string() + "' && " + prefix + " '" + program + "' " +
                               arguments + " 2> '" + err.string() + "' < /dev/null > /dev/null";
    // The script sits in double quotes for the inner sh, and its paths in single quotes, so
    // neither paths nor arguments may hold a quote of their own kind. The error file is rewritten
    // by each run and must be read before the next one starts.
    const int raw = std::system(("sh -c \"" + script + "\"").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(err)};
}

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

TEST(Threads, OneAndSixteenThreadsWriteTheSameJsonAndWarnings) {
    const fs::path dir = scratch();
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(source / "examples"))
        if (entry.path().extension() == ".mech" || entry.path().extension() == ".toml")
            files.push_back(entry.path());
    // A row of eight meshing gears: seven pairs analysed side by side.
    const fs::path train = dir / "train.mech";
    ASSERT_EQ(std::system(("python3 " + quoted(source / "bench/scenes/gear_scenes.py") +
                           " train 12 8 " + quoted(train))
                              .c_str()),
              0)
        << "python3 is needed to write the gear train (test.sh installs it)";
    files.push_back(train);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const ProgramRun one =
            run(dir, KINEMAP_REPORT, quoted(file) + " --json one.json --threads 1");
        const ProgramRun many =
            run(dir, KINEMAP_REPORT, quoted(file) + " --json many.json --threads 16");
        // A failure here ends the test, since there would be no reference output to compare with.
        ASSERT_EQ(one.status, 0) << one.err;
        EXPECT_EQ(many.status, 0);
        EXPECT_EQ(one.err, many.err);
        const std::string json = slurp(dir / "one.json");
        // Two empty or missing files would compare equal, so the reference must have real content
        // first.
        EXPECT_GT(json.size(), 100u);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both whole documents.
        EXPECT_TRUE(json == slurp(dir / "many.json")) << "the JSON differs";
    }
}

TEST(Threads, CountsThatAreNotPositiveIntegersAreOneLine) {
    const fs::path dir = scratch();
    const std::string file = quoted(source / "examples" / "cam-plate.mech");
    // Zero, a sign, letters, a fraction, trailing text after a valid digit, and a value too large
    // for 32 bits.
    for (const std::string count : {"0", "-2", "x", "1.5", "2x", "99999999999"}) {
        SCOPED_TRACE(count);
        const ProgramRun report =
            run(dir, KINEMAP_REPORT, file + " --json out.json --threads=" + count);
        EXPECT_EQ(report.status, 1);
        EXPECT_EQ(report.err,
                  "--threads: the thread count must be a positive integer, not " + count + "\n");
        // The refusal has to come before any output is written.
        EXPECT_FALSE(fs::exists(dir / "out.json"));
        // The count may follow as a separate word or after an equals sign, and both must give the
        // same message.
        const std::string forms[] = {"--threads " + count, "--threads=" + count};
        for (const std::string& form : forms) {
            const ProgramRun shown = run(dir, KINEMAP_PROGRAM, form + " " + file);
            EXPECT_EQ(shown.status, 1);
            EXPECT_EQ(shown.err,
                      "kinemap: --threads: the thread count must be a positive "
                      "integer, not " +
                          count + "\n");
        }
    }
    const ProgramRun missing = run(dir, KINEMAP_PROGRAM, "--threads");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "kinemap: --threads: a thread count must follow\n");
}

TEST(Threads, KinemapTakesTheCountBeforeTheFileAndGoesOnToTheDisplay) {
    // Past the count and the analysis, the program stops only for want of a display.
    const fs::path dir = scratch();
    const std::string file = quoted(source / "examples" / "gears.mech");
    // The prefix is a pair of shell assignments, so they hold for this one command only.
    const ProgramRun shown =
        run(dir, KINEMAP_PROGRAM, "--threads 3 " + file, "DISPLAY=:9999 XAUTHORITY=/dev/null");
    EXPECT_EQ(shown.status, 1);
    // Status 1 is also what a refused count gives, so the error text has to tell the two apart: it
    // must speak of the display and not of threads.
    EXPECT_EQ(shown.err.find("threads"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("display"), std::string::npos) << shown.err;
}

}  // namespace
}  // namespace kinemap
