// kinemap-report --png, --svg, --pdf and --frames as a user runs them: every refused
// option and every picture that cannot be written is one line on standard error and
// status 1, with nothing written; frames are counted and timed as the trace says; every
// example gives every picture.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../examples.h"

namespace kinemap {
namespace {

namespace fs = std::filesystem;

const fs::path examples = fs::path(KINEMAP_SOURCE_DIR) / "examples";
const fs::path camPlate = examples / "cam-plate.mech";
const fs::path fixtures = fs::path(KINEMAP_SOURCE_DIR) / "tests" / "fixtures";

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch directory of this test (and case), emptied.
fs::path scratch(const std::string& name = "") {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');
    const fs::path dir = fs::path(KINEMAP_BINARY_DIR) / "pictures-report-test" / test / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

struct ProgramRun {
    int status = -1;
    std::string err;
};

// kinemap-report on file with arguments (shell text) in dir; standard error kept.
ProgramRun report(const fs::path& dir, const fs::path& file, const std::string& arguments) {
    const fs::path err = dir / "stderr.txt";
    const std::string command = "cd '" + dir.string() + "' && '" KINEMAP_REPORT_PROGRAM "' '" +
                                file.string() + "' " + arguments + " > /dev/null 2> '" +
                                err.string() + "' < /dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(err)};
}

int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The names in dir, but standard error's file.
std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name != "stderr.txt") names.insert(name);
    }
    return names;
}

TEST(ReportPictures, RefusedOptionsAreOneLineAndWriteNothing) {
    const fs::path tinyView = fixtures / "output" / "tiny-view.mech";
    const struct {
        fs::path file;
        std::string arguments;
        std::string message;  // the start of the one line
    } cases[] = {
        {camPlate, "--png out --size abc",
         "--size: the picture size must be an integer from 16 to 8192, not abc"},
        {camPlate, "--png out --size 15",
         "--size: the picture size must be an integer from 16 to 8192, not 15"},
        {camPlate, "--png out --size 8193",
         "--size: the picture size must be an integer from 16 to 8192, not 8193"},
        {camPlate, "--png out --size 1.5",
         "--size: the picture size must be an integer from 16 to 8192, not 1.5"},
        {camPlate, "--png out --size ''",
         "--size: the picture size must be an integer from 16 to 8192, not \n"},
        {camPlate, "--png out --size=-20",
         "--size: the picture size must be an integer from 16 to 8192, not -20"},
        {camPlate, "--png out --at nan", "--at: the time must be a finite number, not nan"},
        {camPlate, "--svg out --at inf", "--at: the time must be a finite number, not inf"},
        {camPlate, "--png out --at 1x", "--at: the time must be a finite number, not 1x"},
        {camPlate, "--png out --at=-0.5",
         "--at -0.5: the trace runs from 0 to 6.283185307179586\n"},
        {camPlate, "--pdf out --at 6.2831853071795869",
         "--at 6.2831853071795869: the trace runs from 0 to 6.283185307179586\n"},
        {camPlate, "--frames out --fps 0",
         "--fps: the frame rate must be a positive finite number, not 0"},
        {camPlate, "--frames out --fps=-2",
         "--fps: the frame rate must be a positive finite number, not -2"},
        {camPlate, "--frames out --fps nan",
         "--fps: the frame rate must be a positive finite number, not nan"},
        {camPlate, "--frames out --fps inf",
         "--fps: the frame rate must be a positive finite number, not inf"},
        {camPlate, "--frames out --fps 2fps",
         "--fps: the frame rate must be a positive finite number, not 2fps"},
        {camPlate, "--frames out --fps 1e300",
         "--frames: 1e+300 frames per time unit over the trace's 6.283185307179586 time units make "
         "too many "
         "frames"},
        {camPlate, "--frames out --fps 8000",
         "--frames: 8000 frames per time unit over the trace's 6.283185307179586 time units make "
         "50266 "
         "frames of each of the 2 pages, more than the 100000 frames allowed in all"},
        // Larger frames are allowed fewer, in proportion to their pixels.
        {camPlate, "--frames out --fps 800 --size 8000",
         "--frames: 800 frames per time unit over the trace's 6.283185307179586 time units make "
         "5027 frames of each of the 2 pages, more than the 1000 frames of 8000 pixels allowed "
         "in all; give a smaller --fps or --size\n"},
        {camPlate, "--fps 3", "kinemap-report: --fps requires --frames"},
        {camPlate, "--png", "kinemap-report: --png"},
        {camPlate, "--size 100", "--size: used only by the pictures"},
        {camPlate, "--radians --json out", "--radians: used only by the pictures"},
        {camPlate, "--frames out --at 1",
         "--at: the time is used only by the --png, --svg, --pdf and --html pages"},
        {tinyView, "--png out",
         "out/parts.png: cannot write the picture: the view: the box [0, 5e-324]"},
        {tinyView, "--svg out", "out/parts.svg: cannot write the picture: the view: the box"},
        {tinyView, "--pdf out", "out: cannot write the picture: page parts: the view: the box"},
        {tinyView, "--frames out",
         "out/parts-000000.png: cannot write the picture: the view: the box"},
        // A refused picture stops the other outputs too.
        {tinyView, "--json out --png pictures", "pictures/parts.png: cannot write the picture"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path dir = scratch(std::to_string(n++));
        const ProgramRun run = report(dir, c.file, c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments << "\n" << run.err;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << c.arguments << "\n" << run.err;
        EXPECT_EQ(lineCount(run.err), 1) << c.arguments << "\n" << run.err;
        EXPECT_EQ(namesIn(dir), std::set<std::string>()) << c.arguments;
    }
}

// A picture that cannot be written is one line naming it and the reason, status 1, and
// leaves no temporary file behind.
TEST(ReportPictures, UnwritablePicturesAreOneLine) {
    const fs::path dir = scratch();
    std::ofstream(dir / "blocker") << "a file, not a directory\n";
    fs::create_directories(dir / "svg" / "parts.svg");
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"--png blocker/png", "blocker/png: cannot create the directory: "},
        {"--frames blocker/frames", "blocker/frames: cannot create the directory: "},
        {"--svg svg", "svg/parts.svg: cannot write the picture: "},
        {"--pdf missing/pages.pdf",
         "missing/pages.pdf: cannot write the picture: No such file or directory"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = report(dir, camPlate, c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << c.arguments << "\n" << run.err;
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
    }
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"blocker", "svg"}));
    EXPECT_EQ(namesIn(dir / "svg"), (std::set<std::string>{"parts.svg"}));
}

// cam-plate turns the cam once in 2π time units: at 2 frames per unit, frames 0 … 12 of
// each page (12 / 2 = 6 ≤ 2π < 6.5), at 0.7 frames 0 … 4. The cam turns all along, so
// every parts frame differs from the one before; frame k is the page at time k / fps.
TEST(ReportPictures, FramesCoverTheTraceAtTheirRate) {
    for (const auto& [fps, count] : {std::pair<std::string, int>{"2", 13}, {"0.7", 5}}) {
        const fs::path dir = scratch(fps);
        const ProgramRun run =
            report(dir, camPlate, "--frames frames --fps " + fps + " --size 120");
        ASSERT_EQ(run.status, 0) << run.err;
        std::set<std::string> expected;
        for (int k = 0; k < count; ++k) {
            char number[16];
            std::snprintf(number, sizeof number, "%06d", k);
            expected.insert(std::string("parts-") + number + ".png");
            expected.insert(std::string("pair-0-cam-plate-") + number + ".png");
        }
        EXPECT_EQ(namesIn(dir / "frames"), expected) << fps;
        std::string previous;
        for (int k = 0; k < count; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "parts-%06d.png", k);
            const std::string frame = slurp(dir / "frames" / name);
            EXPECT_NE(frame, previous) << name;
            previous = frame;
        }
    }
    const fs::path dir = scratch("at");
    ASSERT_EQ(report(dir, camPlate, "--frames frames --fps 2 --size 120").status, 0);
    ASSERT_EQ(report(dir, camPlate, "--png png --at 1.5 --size 120").status, 0);
    EXPECT_EQ(slurp(dir / "frames" / "parts-000003.png"), slurp(dir / "png" / "parts.png"));
    // The bound a refusal names is taken: the last record's time.
    EXPECT_EQ(report(dir, camPlate, "--png end --at 6.283185307179586 --size 120").status, 0);
    EXPECT_EQ(slurp(dir / "frames" / "pair-0-cam-plate-000003.png"),
              slurp(dir / "png" / "pair-0-cam-plate.png"));
}

// Part names that look like markup or PostScript land in safe file names ('/' made '_')
// and never as markup in the SVG.
TEST(ReportPictures, MarkupNamesGiveSafeFilesAndNoMarkup) {
    const fs::path dir = scratch();
    const ProgramRun run = report(dir, fixtures / "pictures" / "markup-names.mech",
                                  "--svg svg --png png --pdf pages.pdf --html report.html");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string pair = "pair-0-<script>alert(1)<_script>-(a)show";
    EXPECT_EQ(namesIn(dir / "svg"), (std::set<std::string>{"parts.svg", pair + ".svg"}));
    EXPECT_EQ(namesIn(dir / "png"), (std::set<std::string>{"parts.png", pair + ".png"}));
    for (const std::string& name : {std::string("parts.svg"), pair + ".svg"}) {
        const std::string svg = slurp(dir / "svg" / name);
        EXPECT_EQ(svg.find("<script"), std::string::npos) << name;
        EXPECT_EQ(svg.find("alert"), std::string::npos) << name;
    }
    // The report shows the names as text.
    const std::string html = slurp(dir / "report.html");
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
}

// The number of times what occurs in text.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Part names too long for a file name: the pages and the plots are cut so that every
// name with its suffix fits in 255 bytes.
TEST(ReportPictures, LongNamesFitEveryPicture) {
    const fs::path dir = scratch();
    const ProgramRun run =
        report(dir, fixtures / "output" / "ps-name-too-long.mech", "--measure --png png");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::set<std::string> names = namesIn(dir / "png");
    EXPECT_EQ(names.size(), 5u);
    for (const std::string& name : names) EXPECT_LE(name.size(), 255u) << name;
}

// The number of pages pdfinfo finds in a PDF; -1 when it cannot read it.
int pdfPages(const fs::path& pdf, const fs::path& dir) {
    const fs::path info = dir / "pdfinfo.txt";
    const std::string command = "pdfinfo '" + pdf.string() + "' > '" + info.string() + "' 2>&1";
    if (std::system(command.c_str()) != 0) return -1;
    const std::string text = slurp(info);
    const std::size_t at = text.find("\nPages:");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 8);
}

class EveryExample : public ::testing::TestWithParam<std::string> {};

// Every option on every example: the pages and the plots of the measures in PNG and SVG,
// the PDF with one page per picture, the frames, and the HTML report with every page and
// plot inline.
TEST_P(EveryExample, GivesEveryPicture) {
    ASSERT_EQ(std::system("command -v pdfinfo > /dev/null 2>&1"), 0)
        << "pdfinfo is needed to read the PDF (poppler-utils; ./test.sh installs it)";
    const std::string& name = GetParam();
    const fs::path dir = scratch();
    const ProgramRun run = report(dir, examples / name,
                                  "--png png --svg svg --pdf pages.pdf --frames frames --fps 0.5 "
                                  "--size 160 --at 0.5 --radians --zones 0.05 --measure "
                                  "--html report.html");
    ASSERT_EQ(run.status, 0) << name << "\n" << run.err;
    // Each example has one pair: the parts page, the pair page and its three plots.
    EXPECT_EQ(namesIn(dir / "png").size(), 5u) << name;
    EXPECT_EQ(namesIn(dir / "svg").size(), 5u) << name;
    EXPECT_TRUE(namesIn(dir / "png").count("parts.png")) << name;
    for (const char* plot : {"-lift.png", "-play.png", "-transmission-error.png"}) {
        const std::set<std::string> names = namesIn(dir / "png");
        EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                [plot](const std::string& n) {
                                    return n.size() > std::string(plot).size() &&
                                           n.compare(n.size() - std::string(plot).size(),
                                                     std::string::npos, plot) == 0;
                                }),
                  1)
            << name << " " << plot;
    }
    EXPECT_GE(namesIn(dir / "frames").size(), 2u) << name;
    EXPECT_EQ(pdfPages(dir / "pages.pdf", dir), 5) << name;
    const std::string html = slurp(dir / "report.html");
    EXPECT_EQ(occurrences(html, "<svg"), 5u) << name;
    EXPECT_EQ(html.find("<script"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Examples, EveryExample, ::testing::ValuesIn(testing::bundledExamples()),
                         testing::exampleTestName);

}  // namespace
}  // namespace kinemap
