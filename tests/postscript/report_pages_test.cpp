// kinemap-report FILE --ps DIR: the pages of the windows at their start, written without
// a display; a page that cannot be written is one line on standard error and status 1.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "pipeline/driver.h"
#include "postscript/initial_pages.h"

namespace kinemap {
namespace {

namespace fs = std::filesystem;

const fs::path examples = fs::path(KINEMAP_SOURCE_DIR) / "examples";

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch directory of this test, emptied.
fs::path scratch(const std::string& name) {
    const fs::path dir = fs::path(KINEMAP_BINARY_DIR) / "postscript-report-test" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

struct Program {
    int status = -1;
    std::string out;
    std::string err;
};

Program runReport(const fs::path& file, const fs::path& dir, const fs::path& work) {
    const fs::path out = work / "stdout.txt";
    const fs::path err = work / "stderr.txt";
    const std::string command = std::string("'") + KINEMAP_REPORT_PROGRAM + "' '" + file.string() +
                                "' --ps '" + dir.string() + "' > '" + out.string() + "' 2> '" +
                                err.string() + "' < /dev/null";
    const int raw = std::system(command.c_str());
    Program program;
    program.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    program.out = slurp(out);
    program.err = slurp(err);
    return program;
}

Session load(const fs::path& file) {
    Session session;
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    const PhaseResult result = runPhases({file.string()}, in, out, err, session);
    EXPECT_TRUE(result.ok) << err.str();
    return session;
}

TEST(ReportPages, WritesTheStartPagesIntoANewDirectory) {
    const fs::path work = scratch("writes");
    const fs::path dir = work / "nested" / "pages";
    const Program program = runReport(examples / "cam-plate.mech", dir, work);
    EXPECT_EQ(program.status, 0) << program.err;
    EXPECT_EQ(program.err, "");
    EXPECT_EQ(program.out, "");

    // Exactly the pages the library writes for the same session.
    const Session session = load(examples / "cam-plate.mech");
    const fs::path expected = work / "expected";
    ASSERT_TRUE(writeInitialPages(session, expected.string()).ok);
    for (const char* name : {"parts.ps", "pair-0-cam-plate.ps"}) {
        const std::string page = slurp(dir / name);
        EXPECT_EQ(page.rfind("%! plox output\n%%BoundingBox: 0 0 108 108\n", 0), 0u) << name;
        EXPECT_TRUE(page.size() > 9 && page.substr(page.size() - 9) == "showpage\n") << name;
        EXPECT_EQ(page, slurp(expected / name)) << name;
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 2u);
}

TEST(ReportPages, StartPagesShowTheFirstRecordAndThePairsBox) {
    // The dot of the pair page is the first record's configuration, the parts page is
    // in the file's viewing box.
    const Session session = load(examples / "eccentric-cam.mech");
    const fs::path dir = scratch("content");
    ASSERT_TRUE(writeInitialPages(session, dir.string()).ok);
    const Pair& pair = session.mechanism.pairs[0];
    const std::vector<double> positions = firstRecordPositions(session);
    std::ostringstream dot;
    writeDot(makePsContext(dot, pair.box), {positions[0], positions[1]}, {0.0f, 1.0f, 0.0f});
    const std::string page = slurp(dir / pairPageName(0, pair));
    EXPECT_NE(page.find(dot.str() + "showpage\n"), std::string::npos);

    std::ostringstream parts;
    writePartsPage(parts, session.mechanism, positions,
                   {session.view.xmin, session.view.xmax, session.view.ymin, session.view.ymax},
                   true);
    EXPECT_EQ(slurp(dir / "parts.ps"), parts.str());
}

TEST(ReportPages, PairPageNamesCarryTheIndexAndBothNames) {
    Part cam;
    cam.name = "cam";
    Part odd;
    odd.name = "a/b";
    Pair pair;
    pair.first = &cam;
    pair.second = &odd;
    EXPECT_EQ(pairPageName(3, pair), "pair-3-cam-a_b.ps");
}

// Names that do not fit in 255 bytes are cut, half the room each (a short name leaves
// the rest to the other), never inside a UTF-8 sequence; control characters become '_'.
TEST(ReportPages, PairPageNamesFitInAFileName) {
    const std::string e = "\xC3\xA9";  // é, two bytes
    const struct {
        int index;
        std::string first;
        std::string second;
        std::string expected;
    } cases[] = {
        {0, "tab\tbell\x07", "del\x7f", "pair-0-tab_bell_-del_.ps"},
        // 255 - "pair-0-" - "-" - ".ps" = 244 bytes for the names.
        {0, std::string(122, 'a'), std::string(122, 'b'),
         "pair-0-" + std::string(122, 'a') + "-" + std::string(122, 'b') + ".ps"},
        {0, std::string(300, 'a'), std::string(300, 'b'),
         "pair-0-" + std::string(122, 'a') + "-" + std::string(122, 'b') + ".ps"},
        {0, "cam", std::string(300, 'b'), "pair-0-cam-" + std::string(241, 'b') + ".ps"},
        {12, std::string(300, 'a'), "cam", "pair-12-" + std::string(240, 'a') + "-cam.ps"},
        // An é across the cut at byte 122 is left out whole.
        {0, std::string(121, 'a') + e + "z", std::string(300, 'b'),
         "pair-0-" + std::string(121, 'a') + "-" + std::string(122, 'b') + ".ps"},
    };
    for (const auto& c : cases) {
        Part a;
        a.name = c.first;
        Part b;
        b.name = c.second;
        Pair pair;
        pair.first = &a;
        pair.second = &b;
        const std::string name = pairPageName(c.index, pair);
        EXPECT_EQ(name, c.expected);
        EXPECT_LE(name.size(), 255u);
    }
}

TEST(ReportPages, DirectoryThatCannotBeMadeIsOneLineAndStatusOne) {
    const fs::path work = scratch("no-dir");
    const fs::path blocker = work / "a-file";
    std::ofstream(blocker) << "not a directory\n";
    const Program program = runReport(examples / "cam-plate.mech", blocker / "pages", work);
    EXPECT_EQ(program.status, 1);
    EXPECT_EQ(
        program.err.rfind((blocker / "pages").string() + ": cannot create the directory: ", 0), 0u)
        << program.err;
    EXPECT_EQ(std::count(program.err.begin(), program.err.end(), '\n'), 1) << program.err;
    EXPECT_EQ(program.err.back(), '\n');
}

// A view 5e-324 wide has no finite page scale: its page would hold "nan" where the
// coordinates belong. It is refused before any page is written, in one line.
TEST(ReportPages, ViewTooSmallToDrawIsOneLineAndNoPage) {
    const fs::path work = scratch("tiny-view");
    const fs::path dir = work / "pages";
    const Program program =
        runReport(fs::path(KINEMAP_SOURCE_DIR) / "tests/fixtures/output/tiny-view.mech", dir, work);
    EXPECT_EQ(program.status, 1);
    EXPECT_EQ(program.err, (dir / "parts.ps").string() +
                               ": cannot write the page: the view: the box [0, 5e-324] x [-5, 5] "
                               "cannot be drawn on a page\n");
    EXPECT_TRUE(fs::is_empty(dir));
    const struct {
        ParamBox box;
        bool drawable;
    } boxes[] = {
        {{-5, 5, -5, 5}, true},
        {{-1e12, 1e12, -1e-9, 1e-9}, true},
        {{0, 5e-324, -5, 5}, false},
        {{1, 1, -5, 5}, false},
        {{5, -5, -5, 5}, false},
        {{-1e308, 1e308, 0, 1}, false},
        {{0, std::numeric_limits<double>::quiet_NaN(), 0, 1}, false},
    };
    for (const auto& b : boxes)
        EXPECT_EQ(!pageBoxProblem(b.box).has_value(), b.drawable)
            << b.box.xmin << " " << b.box.xmax << " " << b.box.ymin << " " << b.box.ymax;
}

TEST(ReportPages, PageThatCannotBeWrittenIsOneLineAndStatusOne) {
    const fs::path work = scratch("no-page");
    const fs::path dir = work / "pages";
    fs::create_directories(dir / "parts.ps");
    const Program program = runReport(examples / "cam-plate.mech", dir, work);
    EXPECT_EQ(program.status, 1);
    EXPECT_EQ(program.err,
              (dir / "parts.ps").string() + ": cannot write the page: Is a directory\n");
}

}  // namespace
}  // namespace kinemap
