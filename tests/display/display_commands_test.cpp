#include "display/display_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "pictures/figure.h"
#include "pictures/pages.h"
#include "pipeline/driver.h"
#include "postscript/pages.h"

namespace kinemap {
namespace {

// At exit Cairo and fontconfig let go of their font caches, so that the leak check sees
// only what the display leaves.
struct ReleaseFonts : ::testing::Environment {
    void TearDown() override { releasePictureFonts(); }
};
::testing::Environment* const releaseFonts = ::testing::AddGlobalTestEnvironment(new ReleaseFonts);

// An absolute path fixed at build time, so the tests do not depend on the directory they are run
// from.
const std::string examples = std::string(KINEMAP_SOURCE_DIR) + "/examples";

struct RealCase {
    // The text offered, the result readReal should return, and the value the variable should hold
    // afterwards.
    const char* input;
    bool read;
    double value;
};

TEST(ReadReal, ReadsOrLeavesTheValue) {
    // Leading blanks and text after the number are accepted. Failures cover text that is no
    // number, an empty stream, a number too large for a double (1e999) and a sign with no digits.
    const RealCase cases[] = {
        {"2.5\n", true, 2.5}, {"  -1e-3 x\n", true, -1e-3}, {"abc\n", false, 7.0},
        {"", false, 7.0},     {"1e999\n", false, 7.0},      {"-\n", false, 7.0},
    };
    for (const RealCase& c : cases) {
        std::istringstream in(c.input);
        // The failing cases expect 7.0 back, which shows that a failed read leaves the caller's
        // variable untouched.
        double value = 7.0;
        EXPECT_EQ(readReal(in, value), c.read) << c.input;
        EXPECT_EQ(value, c.value) << c.input;
        // Whatever happened, the stream can be read again.
        EXPECT_FALSE(in.fail()) << c.input;
    }
}

TEST(ReadReal, AFailedLineIsDiscardedAndTheNextAnswerRead) {
    // The 5 on the first line tells the two possible recoveries apart: skipping just the bad word
    // would make the next read return 5, while dropping the whole line makes it return 3.
    std::istringstream in("abc 5\n3\n");
    double value = 1.0;
    EXPECT_FALSE(readReal(in, value));
    EXPECT_TRUE(readReal(in, value));
    EXPECT_EQ(value, 3.0);
    // End of input: no wait, no error left behind, the value kept.
    EXPECT_FALSE(readReal(in, value));
    EXPECT_FALSE(readReal(in, value));
    EXPECT_EQ(value, 3.0);
    EXPECT_FALSE(in.fail());
}

// A session read from an example, with its display state; the parts window is window 1
// and the pair window 2.
struct Loaded {
    // The state goes on referring to the mechanism in this session, so the two belong together and
    // a Loaded should be used where it was built, not copied.
    Session session;
    DisplayState state;

    explicit Loaded(const std::string& name) {
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        const PhaseResult result = runPhases({examples + "/" + name}, in, out, err, session);
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor. A failed load is reported and the constructor goes on.
        EXPECT_TRUE(result.ok) << err.str();
        // The depth range is an argument of makeDisplayState, so the parts have to be prepared
        // first.
        const DepthRange depth = prepareParts(session.mechanism);
        state = makeDisplayState(session.mechanism, session.view, session.trace, depth);
        for (std::size_t i = 0; i < state.windows.size(); ++i) {
            // No window system hands out ids here. Commands name their window by id, so each needs
            // a distinct one: index 0 gets id 1, index 1 gets id 2.
            state.windows[i].windowId = static_cast<int>(i) + 1;
        }
    }
};

struct Exchange {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;

    explicit Exchange(const std::string& input) : in(input) {}
    // The Console holds pointers to this object's streams, so the Exchange must outlive every use
    // of it.
    Console console() { return {&in, &out, &err}; }
};

TEST(Prompts, SpeedFromTheMenuAndTheKey) {
    Loaded loaded("cam-plate.mech");
    DisplayState& state = loaded.state;
    // The menu takes 2.5, the first key press rejects "fast" and keeps 2.5, the second takes
    // 1.23456789, and the third finds the input at its end and keeps that.
    Exchange io("2.5\nfast\n1.23456789\n");
    chooseMenuEntry(state, 4, 1, io.console());
    EXPECT_EQ(state.speed, 2.5);
    pressKey(state, 's', 1, io.console());
    EXPECT_EQ(state.speed, 2.5);
    pressKey(state, 's', 1, io.console());
    EXPECT_EQ(state.speed, 1.23456789);
    pressKey(state, 's', 1, io.console());
    // The prompt prints the speed with the stream's default six significant digits, 1.23457, while
    // the state keeps the full value.
    EXPECT_EQ(io.out.str(),
              "Enter animation speed [current = 1] "
              "Enter animation speed [current = 2.5] "
              "Enter animation speed [current = 2.5] "
              "Enter animation speed [current = 1.23457] ");
    EXPECT_EQ(state.speed, 1.23456789);
    // The step follows the speed: one step is speed / 30 time units.
    pressKey(state, 'n', 1, io.console());
    EXPECT_DOUBLE_EQ(state.displayTime, 1.23456789 / 30.0);
}

TEST(Prompts, ZoneWidthFromTheMenuAndTheKey) {
    Loaded loaded("cam-plate.mech");
    DisplayState& state = loaded.state;
    // Three prompts but two lines: 0.05 is taken, x is rejected, and the last prompt meets the end
    // of input. Neither failure writes to the error stream.
    Exchange io("0.05\nx\n");
    chooseMenuEntry(state, 8, 1, io.console());
    EXPECT_EQ(state.zoneWidth, 0.05);
    pressKey(state, 'w', 1, io.console());
    EXPECT_EQ(state.zoneWidth, 0.05);
    pressKey(state, 'w', 1, io.console());
    EXPECT_EQ(io.out.str(),
              "Enter contact zone width [current = 0.01]"
              "Enter contact zone width [current = 0.05]"
              "Enter contact zone width [current = 0.05]");
    EXPECT_EQ(io.err.str(), "");
}

std::string slurp(const std::filesystem::path& path) {
    // Stream buffer iterators copy each character, blanks and newlines included, which the exact
    // page comparison needs. A file that cannot be opened gives an empty string.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SavePostScript, TheCurrentWindowsPage) {
    Loaded loaded("cam-plate.mech");
    DisplayState& state = loaded.state;
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kinemap-display-ps-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string parts = (dir / "parts.ps").string();
    const std::string pair = (dir / "pair.ps").string();
    Exchange io(parts + "\n" + pair + "\n");
    // The window id passed with the command decides the page: id 1 writes the parts page, id 2 the
    // page of the first pair.
    pressKey(state, 'o', 1, io.console());
    chooseMenuEntry(state, 9, 2, io.console());
    EXPECT_EQ(io.out.str(), "Enter filename: Enter filename: ");
    EXPECT_EQ(io.err.str(), "");

    // Each page is the one its window shows, in the window's current box.
    const auto page = [&](const std::string& file, std::size_t window) {
        std::ostringstream expected;
        const WindowBox& b = state.windows[window].box;
        // A page takes the four sides of the window's box; the depth limits are not passed on.
        const ParamBox box{b.xmin, b.xmax, b.ymin, b.ymax};
        if (window == 0) {
            writePartsPage(expected, loaded.session.mechanism, state.displayPositions, box,
                           state.filled);
        } else {
            writePairPage(expected, loaded.session.mechanism, loaded.session.mechanism.pairs[0],
                          state.displayPositions, box, state.zonesShown, loaded.session.trace);
        }
        EXPECT_EQ(slurp(file), expected.str()) << file;
        // Searching backwards from position 0 can match nowhere but at the start, so this checks
        // the file's prefix without scanning the rest.
        EXPECT_EQ(slurp(file).rfind("%! plox output\n", 0), 0u) << file;
    };
    page(parts, 0);
    page(pair, 1);

    // A file that cannot be written: one line naming it, and the display goes on.
    const std::string bad = (dir / "missing" / "x.ps").string();
    // The directory "missing" is not created, so opening the file fails.
    Exchange failing(bad + "\n");
    pressKey(state, 'o', 1, failing.console());
    const std::string message = failing.err.str();
    EXPECT_EQ(message.find(bad), 0u) << message;
    // The first newline being the last character means exactly one line. For an empty message both
    // sides would be npos and agree; the check before this one rules that case out.
    EXPECT_EQ(message.find('\n'), message.size() - 1) << message;

    // No name at all: nothing is written and nothing said beyond the prompt.
    Exchange ended("");
    chooseMenuEntry(state, 9, 1, ended.console());
    EXPECT_EQ(ended.out.str(), "Enter filename: ");
    EXPECT_EQ(ended.err.str(), "");
    EXPECT_FALSE(ended.in.fail());
    std::filesystem::remove_all(dir);
}

// A name ending in .png, .svg or .pdf writes that picture of the page the window shows:
// in the window's current box, at the displayed time.
TEST(SavePicture, TheCurrentWindowsPageByTheNamesEnding) {
    Loaded loaded("cam-plate.mech");
    DisplayState& state = loaded.state;
    const Mechanism& mechanism = loaded.session.mechanism;
    advanceTime(state, 0.5);
    // The pair window zoomed into the lower left quarter of its box.
    WindowBox& zoomed = state.windows[1].box;
    zoomed.xmax = 0.5 * (zoomed.xmin + zoomed.xmax);
    zoomed.ymax = 0.5 * (zoomed.ymin + zoomed.ymax);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kinemap-display-pictures-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string parts = (dir / "parts.PNG").string();
    const std::string pair = (dir / "pair.png").string();
    const std::string svg = (dir / "pair.svg").string();
    const std::string pdf = (dir / "pair.pdf").string();
    Exchange io(parts + "\n" + pair + "\n" + svg + "\n" + pdf + "\n");
    pressKey(state, 'o', 1, io.console());
    for (int i = 0; i < 3; ++i) pressKey(state, 'o', 2, io.console());
    EXPECT_EQ(io.err.str(), "");

    PictureSpec expectedParts{
        windowPictureSize, windowPictureSize, [&](cairo_t* cr, double w, double h) {
            const WindowBox& b = state.windows[0].box;
            drawPartsPage(cr, w, h, mechanism, state.displayPositions,
                          {b.xmin, b.xmax, b.ymin, b.ymax}, "parts", state.displayTime);
        }};
    EXPECT_EQ(slurp(parts), pngBytes(expectedParts));
    PageOptions options;
    options.time = state.displayTime;
    options.box = ParamBox{zoomed.xmin, zoomed.xmax, zoomed.ymin, zoomed.ymax};
    PictureSpec expectedPair{
        windowPictureSize, windowPictureSize, [&](cairo_t* cr, double w, double h) {
            drawPairPage(cr, w, h, mechanism, 0, state.displayPositions, options);
        }};
    EXPECT_EQ(slurp(pair), pngBytes(expectedPair));
    // Not the whole box: the zoom is on the picture.
    options.box.reset();
    EXPECT_NE(slurp(pair), pngBytes(expectedPair));
    EXPECT_NE(slurp(svg).find("<svg"), std::string::npos);
    EXPECT_EQ(slurp(pdf).rfind("%PDF-", 0), 0u);

    // A picture that cannot be written: one line naming it.
    const std::string bad = (dir / "missing" / "x.svg").string();
    Exchange failing(bad + "\n");
    pressKey(state, 'o', 2, failing.console());
    const std::string message = failing.err.str();
    EXPECT_EQ(message.find(bad), 0u) << message;
    EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kinemap
