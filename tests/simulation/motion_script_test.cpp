#include "simulation/motion_script.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kinemap {
namespace {

// Sections 8 to 10 read for a mechanism of a rotating part 0 and a translating part 1,
// from a file named t.mech.
struct Read {
    ReadStatus status;
    MotionScript script;
    InitialPositions initial{};
    ViewBox view;
};

Read readScript(const std::string& text) {
    Mechanism mechanism;
    mechanism.parts.resize(2);
    mechanism.parts[0].rotating = true;
    std::istringstream in(text);
    TokenReader reader;
    reader.in = &in;
    reader.fileName = "t.mech";
    Read read;
    read.status = readScriptAndView(reader, mechanism, read.script, read.initial, read.view);
    return read;
}

const std::string positions = "0 1.2\n";
const std::string view = "0 0 -5 5 -5 5 0\n";

// Values at the bounds are read; beyond them, and counts past theirs, are refused with
// the place, what was expected and what was found.
TEST(MotionScript, ValuesAndCountsBeyondTheirBoundsAreRefused) {
    struct Case {
        std::string text;
        // Empty: the text is read.
        std::string message;
    };
    const Case cases[] = {
        {"1 1e12 1 0 -1e12\n" + positions + view, ""},
        {"1 -1e12 1 1 1e12\n1e6 -1e12\n0 0 -1e12 1e12 -1e12 1e12 0\n", ""},
        {"100000\n", "t.mech: script entry 0: expected a real (duration), found end of file"},
        {"100001\n" + positions + view,
         "t.mech: motion script: expected at most 100000 entries (entryCount), found 100001"},
        {"1 1 1001\n",
         "t.mech: script entry 0: expected at most 1000 drives in an entry (driveCount), found "
         "1001"},
        {"1 1.5e12 0\n" + positions + view,
         "t.mech: script entry 0: expected a duration of magnitude at most 1e12 (duration), "
         "found 1.5e+12"},
        {"1 -1e300 0\n" + positions + view,
         "t.mech: script entry 0: expected a duration of magnitude at most 1e12 (duration), "
         "found -1e+300"},
        {"2 1 0 1 1 1 -2e12\n" + positions + view,
         "t.mech: script entry 1, drive 0: expected a rate of magnitude at most 1e12 (rate), "
         "found -2e+12"},
        {"1 1 1 0 inf\n", "t.mech: script entry 0, drive 0: expected a real (rate), found \"inf\""},
        {"0\n2e6 0\n" + view,
         "t.mech: initial positions: expected an angle of magnitude at most 1e6 (part 0), "
         "found 2e+06"},
        {"0\n0 -3e12\n" + view,
         "t.mech: initial positions: expected a position of magnitude at most 1e12 (part 1), "
         "found -3e+12"},
        {"0\n" + positions + "0 0 -5 1e13 -5 5 0\n",
         "t.mech: view: expected a coordinate of magnitude at most 1e12 (xmax), found 1e+13"},
        {"0\n" + positions + "0 0 5 5 -5 5 0\n",
         "t.mech: view: expected xmax above xmin 5 (xmax), found 5"},
        {"0\n" + positions + "0 0 -5 5 5 -5 0\n",
         "t.mech: view: expected ymax above ymin 5 (ymax), found -5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const Read r = readScript(c.text);
        EXPECT_EQ(r.status.ok, c.message.empty());
        EXPECT_EQ(r.status.message, c.message);
    }
}

// The drives of the whole script are bounded too: a thousand entries of a thousand
// drives are read, one drive more is refused at the entry that brings it.
TEST(MotionScript, TheDrivesOfTheWholeScriptAreBounded) {
    std::string entries;
    for (int k = 0; k < maxEntryDrives; ++k) entries += k % 2 == 0 ? " 0 1" : " 1 -1";
    std::string full;
    for (int i = 0; i < 1000; ++i) full += "1 " + std::to_string(maxEntryDrives) + entries + "\n";
    const Read read = readScript("1000\n" + full + positions + view);
    ASSERT_TRUE(read.status.ok) << read.status.message;
    ASSERT_EQ(read.script.entries.size(), 1000u);
    EXPECT_EQ(read.script.entries.back().drives.size(), static_cast<std::size_t>(maxEntryDrives));
    const Read over = readScript("1001\n" + full + "1 1 0 1\n" + positions + view);
    EXPECT_FALSE(over.status.ok);
    EXPECT_EQ(over.status.message,
              "t.mech: script entry 1000: expected at most 1000000 drives in the script "
              "(driveCount), found 1 after 1000000 in earlier entries");
}

}  // namespace
}  // namespace kinemap
