/*
 * Checks how a file name is taken from the arguments or from a prompt, and how failures show in
 * the exit status and messages. The earlier tests call runPhases in this process through runWith,
 * which feeds input from a string and captures both output streams. The later ones start the built
 * executable through a shell with runProgram, which redirects its standard streams to temporary
 * files and reads them back. Between them, one test passes a progress callback straight to
 * loadMechanismFile.
 */
#include "pipeline/driver.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kinemap {
namespace {

const std::string examples = std::string(KINEMAP_SOURCE_DIR) + "/examples";

struct DriverRun {
    PhaseResult result;
    std::string out;
    std::string err;
};

// The arguments start at the file name, without a program name in front. The session is local and
// discarded, so a test sees only the result and the two texts.
DriverRun runWith(const std::vector<std::string>& args, const std::string& input) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    Session session;
    DriverRun run;
    run.result = runPhases(args, in, out, err, session);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The empty output shows that an argument suppresses the prompt and that the extra display
// arguments cause no message.
TEST(Driver, FileNameFromTheArgument) {
    const DriverRun run = runWith({examples + "/cam-plate.mech", "-display", ":0"}, "");
    EXPECT_TRUE(run.result.ok) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST(Driver, FileNameFromThePrompt) {
    const DriverRun run = runWith({}, examples + "/cam-plate.mech\n");
    EXPECT_TRUE(run.result.ok) << run.err;
    EXPECT_EQ(run.out, "Enter filename: ");
}

// A file that cannot be opened is a failure the user must see, not a silent success.
TEST(Driver, UnopenableFileIsReportedWithTheReason) {
    const DriverRun run = runWith({}, "no-such-file.mech\n");
    EXPECT_FALSE(run.result.ok);
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_EQ(run.out, "Enter filename: ");
    EXPECT_EQ(run.err, "no-such-file.mech: cannot open the file: No such file or directory\n");
}

// What is not a readable file is said for what it is, never "end of file".
TEST(Driver, DirectoriesAndFailedReadsAreNamed) {
    // The process id keeps test processes that run at the same time from sharing a directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kinemap-dir-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const DriverRun run = runWith({dir.string()}, "");
    std::filesystem::remove(dir);
    EXPECT_FALSE(run.result.ok);
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_EQ(run.err, dir.string() + ": is a directory\n");
    // Reading a process's memory at offset 0 fails (nothing is mapped there).
    if (std::filesystem::exists("/proc/self/mem")) {
        const DriverRun mem = runWith({"/proc/self/mem"}, "");
        EXPECT_EQ(mem.result.exitStatus, 1);
        EXPECT_EQ(mem.err, "/proc/self/mem: cannot read the file: Input/output error\n");
    }
}

// Empty input ends before any name is read. There is no file to blame, so the message begins with
// the program's name.
TEST(Driver, EndOfInputAtThePrompt) {
    const DriverRun run = runWith({}, "");
    EXPECT_FALSE(run.result.ok);
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_EQ(run.err, "kinemap: no file name given\n");
}

// On a terminal the analysis names the pair it works on, rewriting one line.
TEST(Driver, ProgressNamesThePairBeingAnalysed) {
    // Declared before the options, so the stream outlives the callback that was given it.
    std::ostringstream err;
    RunOptions options;
    options.progress = terminalProgress(err);
    Session session;
    ASSERT_TRUE(loadMechanismFile(examples + "/cam-plate.mech", session, options).ok);
    // The carriage return goes back to the line's start and the escape sequence clears to its end,
    // so a shorter name leaves no remains of a longer one.
    EXPECT_EQ(err.str(), "\r\033[Kanalysing pair 1 of 1: cam/plate");
}

// The program itself: exit status and the one line on standard error.
struct Program {
    // Stays -1 unless the command exits normally; real exit statuses run from 0 to 255.
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The arguments go into the shell command as they are, so callers quote paths themselves. A prefix
// stands directly before the quoted program and must end with a space.
Program runProgram(const std::string& arguments, const std::string& input,
                   const std::string& prefix = "") {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kinemap-driver-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command reads it.
    std::ofstream(dir / "in") << input;
    const std::string command = prefix + "'" + KINEMAP_PROGRAM + "' " + arguments + " <'" +
                                (dir / "in").string() + "' >'" + (dir / "out").string() + "' 2>'" +
                                (dir / "err").string() + "'";
    const int raw = std::system(command.c_str());
    Program p;
    // std::system returns a wait status, not the exit code, so the code has to be extracted with
    // the macros.
    p.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    p.out = slurp(dir / "out");
    p.err = slurp(dir / "err");
    std::filesystem::remove_all(dir);
    return p;
}

TEST(Program, BadFileStopsWithOneLineAndStatusOne) {
    const std::filesystem::path bad =
        std::filesystem::temp_directory_path() / ("kinemap-bad-" + std::to_string(::getpid()));
    // The header announces one part, and the 7 on the third line lies outside the motion types 1
    // to 5.
    std::ofstream(bad) << "0 0 1 0 0 0\ncam 1 200 40 40 0\n7 0 0 0 0 0 0\n";
    const Program p = runProgram("'" + bad.string() + "'", "");
    std::filesystem::remove(bad);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, bad.string() +
                         ": part 0 \"cam\": expected a motion type 1, 2, 3, 4 or 5 (motionType), "
                         "found 7\n");
}

TEST(Program, PromptThenMissingFile) {
    const Program p = runProgram("", "missing.mech\n");
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.out, "Enter filename: ");
    EXPECT_EQ(p.err, "missing.mech: cannot open the file: No such file or directory\n");
}

// Without a window system the program reads and analyses the file, then says in one
// line that it cannot show it and where to turn instead.
TEST(Program, WithoutADisplayPointsToTheReport) {
    // Unsetting DISPLAY for this command alone makes the test behave the same on a machine with a
    // desktop.
    const Program p = runProgram("'" + examples + "/cam-plate.mech'", "", "env -u DISPLAY ");
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
    EXPECT_NE(p.err.find("kinemap-report"), std::string::npos) << p.err;
}

}  // namespace
}  // namespace kinemap
