/*
 * Drives the display's state through plain function calls, with window ids set by hand where a
 * command or mouse event has to find its window. Scene builds a small mechanism and trace, state()
 * turns them into a DisplayState, and the tests feed it time steps, menu entries, keys and mouse
 * events. They then read the outcome from the state's fields and from the CommandResult a command
 * returns. The state refers to the scene's mechanism instead of holding its own copy, so a Scene
 * has to outlive the states made from it.
 */
#include "display/display_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "display/display_commands.h"

namespace kinemap {
namespace {

constexpr double pi = 3.141592653589793;

// A square loop of side 2 centred at the origin, counter-clockwise.
Loop squareLoop() {
    Loop loop;
    const Point corners[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; ++k) {
        // The modulo closes the loop: for k = 3 the segment runs from corner 3 back to corner 0.
        loop.elements.push_back(makeSegment(corners[k], corners[(k + 1) % 4], true));
    }
    return loop;
}

// A rotating cam (part 0) and a plate sliding along +y (part 1), one pair of them, and
// a trace given as records of (time, cam angle, plate position).
struct Scene {
    // The pairs point into this object's own parts, so a copied Scene would hold pairs that still
    // point at the parts of the original.
    Mechanism mechanism;
    // A flat list with three numbers per record, so record k starts at index 3k.
    Trace trace;
    ViewBox view{-5, 5, -5, 5};

    // No pair leaves only the parts window; two pairs serve the check that the relative view wants
    // exactly one.
    explicit Scene(const std::vector<double>& records, int pairCount = 1) {
        Part cam;
        cam.name = "cam";
        cam.rotating = true;
        Part plate;
        plate.name = "plate";
        plate.direction = {0, 1};
        // Both parts have to be in place before the loop takes their addresses; adding parts later
        // could move them and leave the pairs dangling.
        mechanism.parts = {cam, plate};
        for (int i = 0; i < pairCount; ++i) {
            Pair pair;
            pair.first = &mechanism.parts[0];
            pair.second = &mechanism.parts[1];
            // The first part's coordinate runs along x and the second's along y: here the cam
            // angle over one full turn, and the plate position from -1 to 3.
            pair.box = {-pi, pi, -1, 3};
            mechanism.pairs.push_back(std::move(pair));
        }
        trace.values = records;
    }

    DisplayState state() { return makeDisplayState(mechanism, view, trace, {-1, 2}); }
};

// Times 0, 1, 2, 3 with the cam turning and the plate rising, then resting.
const std::vector<double> fourRecords = {0, 0.0, 1.0, 1, 0.5, 1.5, 2, 1.0, 1.5, 3, 1.5, 2.0};

TEST(DisplaySetUp, WindowsTitlesBoxesAndFirstPositions) {
    Scene scene(fourRecords);
    const DisplayState state = scene.state();
    // One parts window comes first, then one window for each pair.
    ASSERT_EQ(state.windows.size(), 2u);
    EXPECT_EQ(windowTitle(scene.mechanism, state.windows[0].pairIndex), "parts");
    EXPECT_EQ(windowTitle(scene.mechanism, state.windows[1].pairIndex), "cam/plate cspace");
    const WindowBox& parts = state.windows[0].box;
    EXPECT_EQ((std::vector<double>{parts.xmin, parts.xmax, parts.ymin, parts.ymax, parts.depthLow,
                                   parts.depthHigh}),
              (std::vector<double>{-5, 5, -5, 5, -1, 2}));
    const WindowBox& pair = state.windows[1].box;
    EXPECT_EQ((std::vector<double>{pair.xmin, pair.xmax, pair.ymin, pair.ymax}),
              (std::vector<double>{-pi, pi, -1, 3}));
    EXPECT_EQ(state.windows[1].width, 500);
    EXPECT_EQ(state.windows[1].height, 500);
    // The first record's positions without its time: the cam at 0.0 and the plate at 1.0.
    EXPECT_EQ(state.displayPositions, (std::vector<double>{0.0, 1.0}));
    // Menu entries count from 1 and the labels from 0, so entry 1 has label 0 and entry 12 has
    // label 11.
    EXPECT_EQ(state.menuLabels[0], "Start animation");
    EXPECT_EQ(state.menuLabels[9], "Exit");
    EXPECT_EQ(state.menuLabels[10], "Start picking configurations");
    EXPECT_EQ(state.menuLabels[11], "Show relative view");
}

TEST(DisplaySetUp, PreparePartsOnceAndTheDepthRange) {
    Scene scene(fourRecords);
    Body high;
    high.depthLow = 0.5;
    high.depthHigh = 2.0;
    high.loops.push_back(squareLoop());
    // The copy brings the square loop along, so both bodies can be drawn and only their depths
    // differ.
    Body low = high;
    low.depthLow = -1.0;
    low.depthHigh = 1.0;
    scene.mechanism.parts[0].bodies = {high};
    scene.mechanism.parts[1].bodies = {low};

    DepthRange range = prepareParts(scene.mechanism);
    // The bodies together span -1 to 2, and the range adds a margin of 1 at either end: -2 to 3.
    EXPECT_EQ(range.low, -2.0);
    EXPECT_EQ(range.high, 3.0);
    ASSERT_EQ(scene.mechanism.parts[0].drawables.size(), 1u);
    // Four corners and the closing copy of the first; two triangles fill the square.
    EXPECT_EQ(scene.mechanism.parts[0].drawables[0].loopStarts, (std::vector<std::int32_t>{0, 5}));
    EXPECT_EQ(scene.mechanism.parts[0].drawables[0].triangleVertexCount, 6);

    // Prepared parts are not prepared again; the range is the same.
    range = prepareParts(scene.mechanism);
    EXPECT_EQ(range.low, -2.0);
    EXPECT_EQ(range.high, 3.0);
    // A second preparation that appended its results would give two drawables here.
    EXPECT_EQ(scene.mechanism.parts[0].drawables.size(), 1u);
    EXPECT_EQ(scene.mechanism.parts[1].outlines.size(), 1u);

    // Nothing to draw still gives a usable depth interval.
    Mechanism empty;
    range = prepareParts(empty);
    EXPECT_EQ(range.low, -1.0);
    EXPECT_EQ(range.high, 1.0);
    // Unlike the empty mechanism, this one has parts, but none of them has a body; the fallback
    // interval has to cover both cases.
    Scene bodiless(fourRecords);
    range = prepareParts(bodiless.mechanism);
    EXPECT_EQ(range.low, -1.0);
    EXPECT_EQ(range.high, 1.0);
}

// One step of the time from a start time: where the time, the cursor and the positions
// end up.
struct StepCase {
    const char* what;
    // Reached by a first step from 0, so that the cursor is one that advanceTime itself has set.
    double from;
    double dt;
    double time;
    // An index into the trace values, not a record number: the start of the record that opens the
    // current interval, so 0, 3 or 6 for four records.
    int cursor;
    double cam;
    double plate;
};

// Positions are interpolated linearly between the records around the time. At 2.5, halfway from
// record 2 to record 3, the cam is at 1.0 + 0.5 · 0.5 = 1.25 and the plate at 1.5 + 0.5 · 0.5 =
// 1.75. A time that falls on a record belongs to the interval ending there, so time 1 keeps cursor
// 0 and time 3 has cursor 6. Going forward, reaching the last time already wraps to 0.
TEST(AdvanceTime, StepsWrapsAndInterpolates) {
    const StepCase cases[] = {
        {"within the first interval", 0.0, 0.5, 0.5, 0, 0.25, 1.25},
        {"over two records", 0.0, 2.5, 2.5, 6, 1.25, 1.75},
        {"onto a record's time", 0.0, 1.0, 1.0, 0, 0.5, 1.5},
        {"past the end wraps to 0", 2.5, 0.5, 0.0, 0, 0.0, 1.0},
        {"before 0 wraps to the last time", 0.0, -0.25, 3.0, 6, 1.5, 2.0},
        {"back over records", 2.5, -2.0, 0.5, 0, 0.25, 1.25},
        {"back within an interval", 2.5, -0.25, 2.25, 6, 1.125, 1.625},
        {"no step", 1.5, 0.0, 1.5, 3, 0.75, 1.5},
    };
    for (const StepCase& c : cases) {
        Scene scene(fourRecords);
        DisplayState state = scene.state();
        if (c.from != 0.0) advanceTime(state, c.from);
        advanceTime(state, c.dt);
        // Exact comparison works because the times and steps in the table are sums of halves and
        // quarters, which a double holds without rounding.
        EXPECT_EQ(state.displayTime, c.time) << c.what;
        EXPECT_EQ(state.traceCursor, c.cursor) << c.what;
        EXPECT_DOUBLE_EQ(state.displayPositions[0], c.cam) << c.what;
        EXPECT_DOUBLE_EQ(state.displayPositions[1], c.plate) << c.what;
    }
}

// A wrap lands exactly on the other end and drops the rest of the step: back from 0 gives 3.0, not
// 3.0 less one step. The next step forward passes the end and gives exactly 0 again, with the
// cursor reset too.
TEST(AdvanceTime, ForwardAndBackWrapsAreInverse) {
    Scene scene(fourRecords);
    DisplayState state = scene.state();
    // From the start one step back shows the end; one step on shows the start again.
    advanceTime(state, -state.step);
    EXPECT_EQ(state.displayTime, 3.0);
    EXPECT_EQ(state.displayPositions, (std::vector<double>{1.5, 2.0}));
    advanceTime(state, state.step);
    EXPECT_EQ(state.displayTime, 0.0);
    EXPECT_EQ(state.traceCursor, 0);
    EXPECT_EQ(state.displayPositions, (std::vector<double>{0.0, 1.0}));
}

TEST(AdvanceTime, RecordsOfOneTimeGiveNoNaN) {
    // A wrap-around at the end: the last two records share their time, so stepping back
    // from 0 lands on an interval of no length.
    Scene scene({0, 0.0, 1.0, 1, pi, 1.0, 1, -pi, 1.0});
    DisplayState state = scene.state();
    advanceTime(state, -0.1);
    EXPECT_EQ(state.displayTime, 1.0);
    EXPECT_EQ(state.traceCursor, 3);
    // Both ends of the interval have time 1, so dividing by its length would be 0 / 0. The
    // position comes from the record at the cursor, pi, and not from the later one at -pi.
    EXPECT_EQ(state.displayPositions[0], pi);
    EXPECT_FALSE(std::isnan(state.displayPositions[1]));
}

// With a single record the last time is 0, so a step of either sign and any size has nowhere to
// go.
TEST(AdvanceTime, OneRecordOrNoneStays) {
    Scene one({0, 0.3, 1.0});
    DisplayState state = one.state();
    for (double dt : {0.5, -0.5, 10.0}) {
        advanceTime(state, dt);
        EXPECT_EQ(state.displayTime, 0.0);
        EXPECT_EQ(state.traceCursor, 0);
        EXPECT_EQ(state.displayPositions, (std::vector<double>{0.3, 1.0}));
    }
    state.animating = true;
    // An animation that cannot advance ends itself: the frame reports false and clears the flag.
    EXPECT_FALSE(animationFrame(state));
    EXPECT_FALSE(state.animating);

    Scene none({});
    DisplayState empty = none.state();
    // Without a record to read, the positions still have one entry per part, set to 0.
    EXPECT_EQ(empty.displayPositions, (std::vector<double>{0.0, 0.0}));
    advanceTime(empty, 1.0);
    empty.animating = true;
    EXPECT_FALSE(animationFrame(empty));
    EXPECT_FALSE(empty.animating);
}

TEST(Animation, StopsOneStepBeforeTheEndWithoutWrapping) {
    for (double speed : {1.0, 2.0, 0.7}) {
        Scene scene({0, 0.0, 0.0, 1, 1.0, 0.0});
        DisplayState state = scene.state();
        state.speed = speed;
        state.animating = true;
        // The time one frame covers: the speed scales the step, so 2.0 needs about half as many
        // frames as 1.0.
        const double dt = speed * state.step;
        int frames = 0;
        double previous = state.displayTime;
        // The cap ends the loop, and lets the checks below fail, should the animation never stop.
        while (animationFrame(state) && frames < 1000) {
            ++frames;
            EXPECT_GT(state.displayTime, previous) << "speed " << speed;
            previous = state.displayTime;
        }
        // Counts the call that returned false, which the loop body did not see.
        ++frames;
        EXPECT_FALSE(state.animating);
        EXPECT_LT(state.displayTime, 1.0) << "speed " << speed;
        // The stop comes at the last frame that fits: one more step would reach the end and wrap
        // to 0.
        EXPECT_GE(state.displayTime + dt, 1.0) << "speed " << speed;
        EXPECT_GT(state.displayTime, 0.0) << "speed " << speed;
        // One time unit at speed s takes about 30 / s frames.
        EXPECT_NEAR(frames, 30.0 / speed - 1.0, 1.0) << "speed " << speed;
    }
}

// The argument is the time already spent on the frame, and the result is what remains of a
// thirtieth of a second, kept between 0 and the full period. A frame that took 0.5 gets no wait,
// and a negative time, as from a clock set back, cannot lengthen the wait.
TEST(Animation, FramePacing) {
    EXPECT_DOUBLE_EQ(frameWait(0.0), 1.0 / 30.0);
    EXPECT_DOUBLE_EQ(frameWait(0.01), 1.0 / 30.0 - 0.01);
    EXPECT_EQ(frameWait(1.0 / 30.0), 0.0);
    EXPECT_EQ(frameWait(0.5), 0.0);
    EXPECT_DOUBLE_EQ(frameWait(-2.0), 1.0 / 30.0);
}

Console nullConsole(std::istream& in, std::ostream& out) {
    // Both output streams of the console are the same one, so a single check for empty text covers
    // the two. The console only points at the streams, which have to outlive it.
    return {&in, &out, &out};
}

// A menu entry and the key doing the same, with the flag they toggle and the entry's
// two labels.
struct ToggleCase {
    // Counted from 1, as chooseMenuEntry takes it; the label sits at entry - 1.
    int entry;
    unsigned char key;
    // A pointer to member, so that one loop can check four different flags.
    bool DisplayState::*flag;
    const char* labelWhenSet;
    const char* labelWhenClear;
};

// Each case goes menu, key, menu, menu. The flag flips every time, while the label is rewritten
// only by the menu, from the flag's new value; after the key the two are therefore out of step
// until the next choice.
TEST(Menu, LabelsChangeOnlyWhenChosenFromTheMenu) {
    const ToggleCase cases[] = {
        {1, 'a', &DisplayState::animating, "Stop animation", "Start animation"},
        {5, 'f', &DisplayState::filled, "Draw parts in wireframe", "Draw parts filled"},
        {7, 'z', &DisplayState::zonesShown, "Hide contact zones", "Show contact zones"},
        {12, 'm', &DisplayState::relativeView, "Hide relative view", "Show relative view"},
    };
    std::istringstream in;
    std::ostringstream out;
    for (const ToggleCase& c : cases) {
        Scene scene(fourRecords);
        DisplayState state = scene.state();
        const std::string initial = state.menuLabels[c.entry - 1];
        // Read from the state instead of assumed, since the flags need not all start with the same
        // value.
        const bool start = state.*c.flag;

        CommandResult r = chooseMenuEntry(state, c.entry, 0, nullConsole(in, out));
        EXPECT_EQ(state.*c.flag, !start);
        EXPECT_EQ(r.relabelEntry, c.entry);
        EXPECT_TRUE(r.redisplay);
        // The label names what choosing the entry would do next, so a set flag shows the text for
        // clearing it.
        EXPECT_EQ(state.menuLabels[c.entry - 1], !start ? c.labelWhenSet : c.labelWhenClear);

        // The key toggles back, the label stays as the menu left it.
        const std::string chosen = state.menuLabels[c.entry - 1];
        r = pressKey(state, c.key, 0, nullConsole(in, out));
        EXPECT_EQ(state.*c.flag, start);
        // 0 means that no entry needs a new label, which works because entries count from 1.
        EXPECT_EQ(r.relabelEntry, 0);
        EXPECT_TRUE(r.redisplay);
        EXPECT_EQ(state.menuLabels[c.entry - 1], chosen);

        // Chosen again, the label follows the state once more.
        chooseMenuEntry(state, c.entry, 0, nullConsole(in, out));
        EXPECT_EQ(state.*c.flag, !start);
        EXPECT_EQ(state.menuLabels[c.entry - 1], chosen);
        chooseMenuEntry(state, c.entry, 0, nullConsole(in, out));
        EXPECT_EQ(state.menuLabels[c.entry - 1], initial);
    }
}

// Pick mode is a state of four values rather than a flag: the menu entry and the key
// switch it between off and waiting for the first point, whatever was picked.
TEST(Menu, PickModeFromTheMenuAndTheKey) {
    std::istringstream in;
    std::ostringstream out;
    Scene scene(fourRecords);
    DisplayState state = scene.state();
    CommandResult r = chooseMenuEntry(state, 11, 0, nullConsole(in, out));
    // The modes: -1 is off, 0 waits for the first point, 1 has one point and 2 has both.
    EXPECT_EQ(state.pickMode, 0);
    EXPECT_EQ(r.relabelEntry, 11);
    EXPECT_TRUE(r.redisplay);
    EXPECT_EQ(state.menuLabels[10], "Stop picking configurations");
    // Set directly to stand for two picked points; the key then has to switch off from 2, not
    // merely step to another mode.
    state.pickMode = 2;
    r = pressKey(state, 'P', 0, nullConsole(in, out));
    EXPECT_EQ(state.pickMode, -1);
    EXPECT_EQ(r.relabelEntry, 0);
    // The key turned picking off but left the label, just as with the plain flags.
    EXPECT_EQ(state.menuLabels[10], "Stop picking configurations");
    // The menu has to switch off from a half-finished pick as well, and this time the label
    // follows.
    state.pickMode = 1;
    chooseMenuEntry(state, 11, 0, nullConsole(in, out));
    EXPECT_EQ(state.pickMode, -1);
    EXPECT_EQ(state.menuLabels[10], "Start picking configurations");
    chooseMenuEntry(state, 11, 0, nullConsole(in, out));
    EXPECT_EQ(state.pickMode, 0);
    // The entries before the new ones keep their values.
    EXPECT_EQ(state.menuLabels[9], "Exit");
}

TEST(Menu, StepsRestoreAndExit) {
    std::istringstream in;
    std::ostringstream out;
    Scene scene(fourRecords);
    DisplayState state = scene.state();
    // A copy to compare with later: stepping and restoring must not touch any label.
    const auto labels = state.menuLabels;
    state.speed = 15.0;  // half a time unit per step
    EXPECT_EQ(chooseMenuEntry(state, 2, 0, nullConsole(in, out)).relabelEntry, 0);
    EXPECT_DOUBLE_EQ(state.displayTime, 0.5);
    // Two steps back from 0.5: the first lands on 0 and stays there, the second goes below 0 and
    // wraps to 3.
    chooseMenuEntry(state, 3, 0, nullConsole(in, out));
    chooseMenuEntry(state, 3, 0, nullConsole(in, out));
    EXPECT_EQ(state.displayTime, 3.0);
    pressKey(state, 'n', 0, nullConsole(in, out));
    EXPECT_EQ(state.displayTime, 0.0);
    pressKey(state, 'p', 0, nullConsole(in, out));
    EXPECT_EQ(state.displayTime, 3.0);

    state.windows[0].windowId = 1;
    state.windows[1].windowId = 2;
    // Stands for a zoom in both windows, so that a restore in one can be told from a restore in
    // the other.
    state.windows[0].box.xmin = -1;
    state.windows[1].box.xmin = -2;
    // The third argument is the id of the window the menu was opened in: id 2 is windows[1], and
    // windows[0] keeps its changed box.
    chooseMenuEntry(state, 6, 2, nullConsole(in, out));
    EXPECT_EQ(state.windows[1].box.xmin, -pi);
    EXPECT_EQ(state.windows[0].box.xmin, -1);
    pressKey(state, 'r', 1, nullConsole(in, out));
    EXPECT_EQ(state.windows[0].box.xmin, -5);
    EXPECT_EQ(state.menuLabels, labels);

    // Leaving is only reported through the result, so the test itself goes on running, and no
    // redraw is asked for.
    for (const CommandResult r : {chooseMenuEntry(state, 10, 1, nullConsole(in, out)),
                                  pressKey(state, 'q', 1, nullConsole(in, out))}) {
        EXPECT_TRUE(r.exitProgram);
        EXPECT_FALSE(r.redisplay);
    }
    // A key without a command still asks for a redraw and changes nothing else that is checked
    // here.
    const CommandResult other = pressKey(state, 'x', 1, nullConsole(in, out));
    EXPECT_TRUE(other.redisplay);
    EXPECT_FALSE(other.exitProgram);
    EXPECT_EQ(out.str(), "");
}

// With no pair there is only the parts window, yet the flag still has to flip from both the key
// and the menu.
TEST(Menu, ContactZonesToggleWithoutPairs) {
    std::istringstream in;
    std::ostringstream out;
    Scene scene(fourRecords, 0);
    DisplayState state = scene.state();
    EXPECT_EQ(state.windows.size(), 1u);
    pressKey(state, 'z', 0, nullConsole(in, out));
    EXPECT_TRUE(state.zonesShown);
    chooseMenuEntry(state, 7, 0, nullConsole(in, out));
    EXPECT_FALSE(state.zonesShown);
}

// The box is 8 wide over 400 pixels and 2 high over 200, so a pixel is 0.02 by 0.01. Pixel (100,
// 150) gives x = -2 + 100 · 0.02 = 0 and y = 3 - 150 · 0.01 = 1.5.
TEST(WorldPoint, PixelsMapOntoTheBox) {
    ViewWindow window;
    window.box = {-2, 6, 1, 3, 0, 0};
    window.width = 400;
    window.height = 200;
    struct Case {
        int x, y;
        double wx, wy;
    };
    // Pixel y grows downwards: the top row is ymax.
    const Case cases[] = {{0, 0, -2, 3}, {400, 200, 6, 1}, {200, 100, 2, 2}, {100, 150, 0, 1.5}};
    for (const Case& c : cases) {
        const Point w = worldPoint(window, c.x, c.y);
        EXPECT_DOUBLE_EQ(w.x, c.wx) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(w.y, c.wy) << c.x << "," << c.y;
    }
}

TEST(WorldPoint, FollowsReshape) {
    Scene scene(fourRecords);
    DisplayState state = scene.state();
    state.windows[1].windowId = 7;
    reshapeWindow(state, 7, 250, 100);
    EXPECT_EQ(state.windows[1].width, 250);
    EXPECT_EQ(state.windows[1].height, 100);
    EXPECT_EQ(state.windows[0].width, 500);
    // The new size must be used: y = 3 - 4 · 25 / 100 = 2. With the old height of 500 the same
    // pixel would give 2.8.
    const Point w = worldPoint(state.windows[1], 125, 25);
    EXPECT_DOUBLE_EQ(w.x, 0.0);
    EXPECT_DOUBLE_EQ(w.y, 2.0);
}

TEST(Axes, AlongZeroOrTheBoxEdge) {
    struct Case {
        WindowBox box;
        Point expected;
    };
    // Each coordinate is decided by itself: 0 when it lies strictly inside the range, else the
    // lower edge. The second box leaves 0 out in x only, which gives (0.5, 0).
    const Case cases[] = {
        {{-1, 1, -1, 1, 0, 0}, {0, 0}},
        {{0.5, 2, -1, 1, 0, 0}, {0.5, 0}},
        {{-2, 0, 0, 3, 0, 0}, {-2, 0}},  // 0 on an edge is not inside
        {{1, 2, 3, 4, 0, 0}, {1, 3}},
    };
    for (const Case& c : cases) EXPECT_EQ(axisOrigin(c.box), c.expected);
}

// The parts window, 500 × 500 pixels over [−5, 5]², window id 1; the pair window id 2.
DisplayState zoomState(Scene& scene) {
    DisplayState state = scene.state();
    // The ids differ from the indices, so a test notices if one is used for the other.
    state.windows[0].windowId = 1;
    state.windows[1].windowId = 2;
    return state;
}

// The two corners are sorted into a box, whichever was pressed first; otherwise a drag to the left
// or upwards would turn the view over.
TEST(Zoom, EitherDragDirectionGivesTheSameBox) {
    // Pixel (100, 400) is the world point (−3, −3), pixel (300, 200) is (1, 1).
    const int drags[][4] = {
        {100, 400, 300, 200}, {300, 200, 100, 400}, {100, 200, 300, 400}, {300, 400, 100, 200}};
    for (const auto& d : drags) {
        Scene scene(fourRecords);
        DisplayState state = zoomState(scene);
        EXPECT_TRUE(mouseButton(state, 1, MouseButton::Left, true, d[0], d[1]));
        // Holds the window's id, not its index, and -1 when no drag is going on.
        EXPECT_EQ(state.dragWindow, 1);
        EXPECT_TRUE(mouseMotion(state, 1, 250, 250));
        // The corner follows the pointer in world coordinates. The final box comes from the
        // release point instead, which is why this stop at the centre leaves no trace in it.
        EXPECT_EQ(state.dragCorner, (Point{0, 0}));
        EXPECT_TRUE(mouseButton(state, 1, MouseButton::Left, false, d[2], d[3]));
        EXPECT_EQ(state.dragWindow, -1);
        const WindowBox& b = state.windows[0].box;
        EXPECT_EQ((std::vector<double>{b.xmin, b.xmax, b.ymin, b.ymax}),
                  (std::vector<double>{-3, 1, -3, 1}));
        // A zoom changes x and y only; the depth range and the other window's box stay.
        EXPECT_EQ(b.depthLow, -1);
        EXPECT_EQ(state.windows[1].box.xmin, -pi);
    }
}

TEST(Zoom, ClicksAndStrayReleasesKeepTheBox) {
    Scene scene(fourRecords);
    // A box without width or height would leave nothing to scale pixels by, so such a drag ends
    // without a zoom.
    DisplayState state = zoomState(scene);
    // A click, a drag along one pixel row and one along a column: no area to zoom to.
    const int releases[][2] = {{100, 300}, {400, 300}, {100, 50}};
    for (const auto& r : releases) {
        mouseButton(state, 1, MouseButton::Left, true, 100, 300);
        mouseButton(state, 1, MouseButton::Left, false, r[0], r[1]);
        EXPECT_EQ(state.windows[0].box.xmin, -5);
        EXPECT_EQ(state.windows[0].box.ymax, 5);
        EXPECT_EQ(state.dragWindow, -1);
    }
    // A release without a press, and motion without a drag.
    EXPECT_FALSE(mouseButton(state, 1, MouseButton::Left, false, 10, 10));
    EXPECT_FALSE(mouseMotion(state, 1, 20, 20));
    EXPECT_EQ(state.windows[0].box.xmin, -5);
}

TEST(MiddleButton, ShowsTheConfigurationUnderThePointer) {
    Scene scene(fourRecords);
    DisplayState state = zoomState(scene);
    // Pixel (375, 125) of the pair window [−π, π] × [−1, 3].
    EXPECT_FALSE(mouseButton(state, 2, MouseButton::Middle, true, 375, 125));
    EXPECT_EQ(state.displayPositions, (std::vector<double>{0.0, 1.0}));
    EXPECT_TRUE(mouseButton(state, 2, MouseButton::Middle, false, 375, 125));
    // Three quarters across and one quarter down: x = -π + 0.75 · 2π = π/2 and y = 3 - 0.25 · 4 =
    // 2. These become the positions of the pair's first and second part.
    EXPECT_DOUBLE_EQ(state.displayPositions[0], pi / 2);
    EXPECT_DOUBLE_EQ(state.displayPositions[1], 2.0);
    EXPECT_EQ(displayedConfiguration(state, scene.mechanism.pairs[0]),
              (Point{state.displayPositions[0], state.displayPositions[1]}));
    // In the parts window a point is no configuration: nothing changes.
    EXPECT_FALSE(mouseButton(state, 1, MouseButton::Middle, false, 10, 10));
    EXPECT_DOUBLE_EQ(state.displayPositions[1], 2.0);
    // The wheel and the right button do nothing.
    EXPECT_FALSE(mouseButton(state, 2, MouseButton::Wheel, false, 10, 10));
    EXPECT_FALSE(mouseButton(state, 2, MouseButton::Right, false, 10, 10));
    EXPECT_DOUBLE_EQ(state.displayPositions[1], 2.0);
}

// Follows the pick mode through 0, 1, 2, back to 1 and off. While picking is on, the middle button
// stores points instead of moving the parts.
TEST(Pick, TwoPointsThenAgain) {
    std::istringstream in;
    std::ostringstream out;
    Scene scene(fourRecords);
    DisplayState state = zoomState(scene);
    pressKey(state, 'P', 2, nullConsole(in, out));
    EXPECT_EQ(state.pickMode, 0);
    mouseButton(state, 2, MouseButton::Middle, false, 250, 250);
    EXPECT_EQ(state.pickMode, 1);
    EXPECT_DOUBLE_EQ(state.pick1.y, 1.0);
    // Picking does not move the parts.
    EXPECT_EQ(state.displayPositions, (std::vector<double>{0.0, 1.0}));
    mouseButton(state, 2, MouseButton::Middle, false, 375, 125);
    EXPECT_EQ(state.pickMode, 2);
    EXPECT_DOUBLE_EQ(state.pick2.x, pi / 2);
    // Two points are not enough: the view also needs its flag, which the next key sets.
    EXPECT_FALSE(relativeViewShown(state));
    pressKey(state, 'm', 2, nullConsole(in, out));
    EXPECT_TRUE(relativeViewShown(state));
    // A third pick starts over.
    mouseButton(state, 2, MouseButton::Middle, false, 0, 0);
    EXPECT_EQ(state.pickMode, 1);
    // The flag is still set, but with only one point picked there is no relative view.
    EXPECT_FALSE(relativeViewShown(state));
    // The second point picked in the parts window plans nothing and stays at mode 1.
    mouseButton(state, 1, MouseButton::Middle, false, 250, 250);
    EXPECT_EQ(state.pickMode, 1);
    // Pixel (250, 250) of the parts window is the world point (0, 0), so the (π/2, 2) of the first
    // round is gone.
    EXPECT_EQ(state.pick2, (Point{0, 0}));
    EXPECT_TRUE(state.plannedPath.empty());
    pressKey(state, 'P', 2, nullConsole(in, out));
    EXPECT_EQ(state.pickMode, -1);
}

TEST(Pick, RelativeViewNeedsExactlyOnePair) {
    std::istringstream in;
    std::ostringstream out;
    Scene scene(fourRecords, 2);
    DisplayState state = scene.state();
    state.relativeView = true;
    // Flag and mode are set by hand, which leaves the number of pairs as the only condition still
    // open.
    state.pickMode = 2;
    EXPECT_FALSE(relativeViewShown(state));
    // Removing the pair from the scene changes the answer for the existing state, because the
    // state looks at the scene's own mechanism.
    scene.mechanism.pairs.pop_back();
    EXPECT_TRUE(relativeViewShown(state));
}

}  // namespace
}  // namespace kinemap
