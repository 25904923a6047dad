// The numbers drawn over the windows: text made fit for the bitmap fonts, the readout
// lines held against placing the parts, the readout cache, and where the ticks and their
// labels go.

#include "display/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cspace/placement.h"
#include "pictures/figure.h"
#include "pipeline/driver.h"

namespace kinemap {
namespace {

const std::string examples = std::string(KINEMAP_SOURCE_DIR) + "/examples";

// An example read and analysed as the program does, with its display state.
struct Loaded {
    Session session;
    DisplayState state;

    explicit Loaded(const std::string& name) {
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        const PhaseResult result = runPhases({examples + "/" + name}, in, out, err, session);
        EXPECT_TRUE(result.ok) << err.str();
        const DepthRange depth = prepareParts(session.mechanism);
        state = makeDisplayState(session.mechanism, session.view, session.trace, depth);
    }
    Pair& pair() { return session.mechanism.pairs.front(); }
};

// A width of 7 pixels a byte, near the font's digits.
int sevenPerByte(std::string_view text) {
    return 7 * static_cast<int>(text.size());
}

bool intersects(const PixelRect& a, const PixelRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(BitmapFontText, Latin1ForTheFont) {
    const struct {
        const char* utf8;
        const char* latin1;
    } cases[] = {
        {"cam 45.0\u00b0", "cam 45.0\xb0"},
        {"\u22120.5", "-0.5"},  // the typographic minus of the tick labels
        {"r\u00e4der",
         "r\xe4"
         "der"},                      // Latin-1 letters stay
        {"\u03c0/2", "?/2"},          // beyond Latin-1
        {"a\x01z", "a?z"},            // a control character
        {"bad\xff\xc3", "bad??"},     // invalid UTF-8, a sequence cut short
        {"\xf0\x9f\x99\x82!", "?!"},  // four bytes, one code point
    };
    for (const auto& c : cases) EXPECT_EQ(bitmapFontText(c.utf8), c.latin1) << c.utf8;
}

TEST(PositionText, DegreesForTurningPartsLengthsForSliding) {
    Part cam;
    cam.name = "cam";
    cam.rotating = true;
    Part plate;
    plate.name = "plate";
    EXPECT_EQ(positionText(cam, std::numbers::pi / 4), "cam 45.0\u00b0");
    EXPECT_EQ(positionText(cam, -std::numbers::pi), "cam -180.0\u00b0");
    EXPECT_EQ(positionText(plate, 0.3125), "plate 0.312");
    plate.name = "p\x02";
    EXPECT_EQ(positionText(plate, 1.0), "p\ufffd 1.000");
}

void expectSamePlay(const std::optional<PlayInterval>& a, const std::optional<PlayInterval>& b) {
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a) return;
    EXPECT_EQ(a->lo, b->lo);
    EXPECT_EQ(a->hi, b->hi);
    EXPECT_EQ(a->full, b->full);
    EXPECT_EQ(a->openBelow, b->openBelow);
    EXPECT_EQ(a->openAbove, b->openAbove);
}

void expectSameContact(const std::optional<ContactReadout>& a,
                       const std::optional<ContactReadout>& b) {
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a) return;
    EXPECT_EQ(a->curve, b->curve);
    EXPECT_EQ(a->first.element, b->first.element);
    EXPECT_EQ(a->second.element, b->second.element);
    EXPECT_EQ(a->point, b->point);
    EXPECT_EQ(a->ratio, b->ratio);
    EXPECT_EQ(a->pressureAngle, b->pressureAngle);
}

// Readouts equal bit for bit.
void expectSameReadout(const Readout& a, const Readout& b) {
    expectSameContact(a.contact, b.contact);
    expectSameContact(a.otherSide, b.otherSide);
    expectSamePlay(a.playFirst, b.playFirst);
    expectSamePlay(a.playSecond, b.playSecond);
}

// What the first readout line says at a configuration, and the placed parts: a pair
// said to be free does not overlap, one said to be blocked overlaps, one said to be in
// contact has its parts within a few tolerances of touching.
void expectLinesAgreeWithPlacement(Loaded& loaded, int steps) {
    Pair& pair = loaded.pair();
    const ParamBox& b = pair.box;
    const PreparedMeasures prepared = prepareMeasures(pair);
    int free = 0, blocked = 0, contact = 0;
    for (int i = 0; i <= steps; ++i) {
        for (int j = 0; j <= steps; ++j) {
            const Point c{b.xmin + (b.xmax - b.xmin) * (i + 0.5) / (steps + 1),
                          b.ymin + (b.ymax - b.ymin) * (j + 0.5) / (steps + 1)};
            const Readout readout = measureAt(prepared, c, 0.0);
            // The prepared form gives what measureAt gives.
            expectSameReadout(readout, measureAt(loaded.session.mechanism, pair, c, 0.0));
            if (::testing::Test::HasFatalFailure()) return;
            const std::vector<std::string> lines = readoutLines(pair, readout);
            ASSERT_FALSE(lines.empty());
            const PlacedPair placed = placePairParts(pair, c);
            // The boundary polylines lie within the curve tolerance of the contact
            // curves: nearer than a few tolerances to touching, placing may tell either.
            const double near = nearContactFactor * pair.curveTolerance;
            const bool overlap = placedPartsOverlap(placed);
            if (lines[0] == "free") {
                ++free;
                EXPECT_TRUE(!overlap || placedBlockedDistance(placed, 1.0) <= near)
                    << c.x << " " << c.y;
                EXPECT_EQ(lines.size(), 2u);
            } else if (lines[0] == "blocked") {
                ++blocked;
                EXPECT_TRUE(overlap || placedFreeDistance(placed, 1.0) <= near)
                    << c.x << " " << c.y;
                EXPECT_EQ(lines.size(), 1u);
            } else {
                ++contact;
                EXPECT_EQ(lines[0].rfind("contact ", 0), 0u) << lines[0];
                EXPECT_EQ(lines.size(), 2u);
                EXPECT_TRUE(overlap ? placedBlockedDistance(placed, 1.0) <= near
                                    : placedFreeDistance(placed, 1.0) <= near)
                    << c.x << " " << c.y;
            }
        }
    }
    EXPECT_GT(free, 0);
    EXPECT_GT(blocked, 0);
    (void)contact;
}

TEST(ReadoutLines, AgreeWithThePlacedParts) {
    for (const char* name : {"cam-plate.mech", "gears.mech", "blocks.mech"}) {
        SCOPED_TRACE(name);
        Loaded loaded(name);
        expectLinesAgreeWithPlacement(loaded, 24);
    }
}

TEST(ReadoutLines, ContactAndPlayAlongTheTrace) {
    // The cam-plate trace: the plate rests on the cam from the start of the lift on, the
    // cam turning freely with the plate held.
    Loaded loaded("cam-plate.mech");
    const Pair& pair = loaded.pair();
    const PreparedMeasures prepared = prepareMeasures(pair);
    // The first trace record at which the plate rests on the cam.
    const std::size_t stride = loaded.session.mechanism.parts.size() + 1;
    const std::vector<double>& values = loaded.session.trace.values;
    std::optional<Readout> found;
    for (std::size_t at = 0; at + stride <= values.size() && !found; at += stride) {
        const Readout r = measureAt(prepared, {values[at + 1], values[at + 2]}, values[at]);
        if (r.contact) found = r;
    }
    ASSERT_TRUE(found) << "the plate never touches the cam along the trace";
    const Readout& at = *found;
    const std::vector<std::string> lines = readoutLines(pair, at);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("contact cam:", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" / plate:"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("  ratio "), std::string::npos) << lines[0];
    // The plate can rise without bound in the box: open above, in lengths; the cam's
    // play in degrees.
    EXPECT_EQ(lines[1].rfind("play cam ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("\u00b0, plate "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("(open above)"), std::string::npos) << lines[1];
    // High above the cam the cam turns all the way round.
    const std::vector<std::string> high =
        readoutLines(pair, measureAt(prepared, {0.3, pair.box.ymax - 0.01}, 0.0));
    ASSERT_EQ(high.size(), 2u);
    EXPECT_EQ(high[0], "free");
    EXPECT_NE(high[1].find("(full turn)"), std::string::npos) << high[1];
}

TEST(PairStatus, ComputedOnlyWhenTheConfigurationChanges) {
    Loaded loaded("cam-plate.mech");
    DisplayState& state = loaded.state;
    refreshAllPairStatus(state);
    ASSERT_EQ(state.pairStatus.size(), 1u);
    const PairStatus& status = state.pairStatus[0];
    EXPECT_EQ(status.readouts, 1);
    ASSERT_FALSE(status.lines.empty());
    EXPECT_EQ(
        status.lines,
        readoutLines(loaded.pair(), measureAt(loaded.session.mechanism, loaded.pair(),
                                              displayedConfiguration(state, loaded.pair()), 0.0)));
    // Frames of the same configuration compute nothing.
    for (int k = 0; k < 5; ++k) refreshAllPairStatus(state);
    EXPECT_EQ(status.readouts, 1);
    // A step moves the cam: one readout more, then none again.
    advanceTime(state, state.step);
    refreshAllPairStatus(state);
    refreshAllPairStatus(state);
    EXPECT_EQ(status.readouts, 2);
    EXPECT_EQ(status.configuration, displayedConfiguration(state, loaded.pair()));
}

TEST(PairStatus, NoReadoutWithoutFreeSpace) {
    Loaded loaded("cam-plate.mech");
    loaded.pair().freeRegions.reset();
    refreshAllPairStatus(loaded.state);
    EXPECT_TRUE(loaded.state.pairStatus[0].lines.empty());
    EXPECT_EQ(loaded.state.pairStatus[0].readouts, 0);
    // The window still has its ticks and axis names, and no status line.
    ViewWindow window = loaded.state.windows[1];
    const WindowOverlay overlay = pairOverlay(loaded.session.mechanism, window, {}, sevenPerByte);
    for (const OverlayText& t : overlay.texts) EXPECT_NE(t.kind, OverlayTextKind::StatusLine);
}

// The ticks of one axis drawn in an overlay: their labels as axisTicks gives them and
// the pixel of each mark along the axis.
struct DrawnTicks {
    std::vector<std::string> labels;
    std::vector<int> marks;
};

DrawnTicks ticksOf(const WindowOverlay& overlay, OverlayTextKind kind) {
    DrawnTicks drawn;
    for (const OverlayText& t : overlay.texts) {
        if (t.kind == kind) drawn.labels.push_back(t.text);
    }
    for (const OverlayLine& m : overlay.marks) {
        if ((kind == OverlayTextKind::XTick) == (m.y0 != m.y1)) {
            drawn.marks.push_back(kind == OverlayTextKind::XTick ? m.x0 : m.y0);
        }
    }
    return drawn;
}

DrawnTicks expectedTicks(const Axis& axis, int pixels, bool alongX) {
    DrawnTicks expected;
    for (const Tick& tick : axisTicks(axis, std::clamp(pixels / 80, 2, 10))) {
        expected.labels.push_back(bitmapFontText(tick.label));
        const double f = (tick.at - axis.lo) / (axis.hi - axis.lo);
        expected.marks.push_back(static_cast<int>(std::lround((alongX ? f : 1.0 - f) * pixels)));
    }
    return expected;
}

TEST(PairOverlay, TicksFollowTheBoxAndLabelsStayApart) {
    Loaded loaded("cam-plate.mech");
    const Mechanism& mechanism = loaded.session.mechanism;
    const std::vector<std::string> lines = {"contact cam:b0.l0.e0#1 / plate:b0.l0.e0#0",
                                            "play cam 26.2\u00b0, plate 0.747 (open above)"};
    struct Case {
        int width;
        int height;
        WindowBox box;
    };
    const Case cases[] = {
        {500, 500, loaded.state.windows[1].box},
        {500, 500, {0.2, 0.9, 1.1, 1.45, 0, 0}},  // zoomed in: other ticks, more decimals
        {300, 700, {-3.0, 3.0, -2.0, 4.0, 0, 0}},
        {120, 90, {-3.0, 3.0, -2.0, 4.0, 0, 0}},  // too small for most labels
    };
    for (const Case& c : cases) {
        ViewWindow window = loaded.state.windows[1];
        window.width = c.width;
        window.height = c.height;
        window.box = c.box;
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " box x " +
                     std::to_string(c.box.xmin) + " " + std::to_string(c.box.xmax));
        const WindowOverlay overlay = pairOverlay(mechanism, window, lines, sevenPerByte);
        const Axis x = partAxis("cam", true, c.box.xmin, c.box.xmax);
        const Axis y = partAxis("plate", false, c.box.ymin, c.box.ymax);
        const DrawnTicks xs = ticksOf(overlay, OverlayTextKind::XTick);
        const DrawnTicks ys = ticksOf(overlay, OverlayTextKind::YTick);
        const DrawnTicks wantX = expectedTicks(x, c.width, true);
        const DrawnTicks wantY = expectedTicks(y, c.height, false);
        EXPECT_EQ(xs.labels, wantX.labels);
        EXPECT_EQ(xs.marks, wantX.marks);
        EXPECT_EQ(ys.labels, wantY.labels);
        EXPECT_EQ(ys.marks, wantY.marks);
        EXPECT_GE(xs.labels.size(), 1u);

        std::vector<const OverlayText*> shown;
        int names = 0;
        for (const OverlayText& t : overlay.texts) {
            if (t.kind == OverlayTextKind::XName) {
                EXPECT_EQ(t.text, "cam angle (\xb0)");
                ++names;
            }
            if (t.kind == OverlayTextKind::YName) {
                EXPECT_EQ(t.text, "plate position (length)");
                ++names;
            }
            if (t.kind == OverlayTextKind::StatusLine) {
                EXPECT_EQ(t.text, bitmapFontText(lines[t.baseline < 20 ? 0 : 1]));
            }
            // The box holds the measured text, from the ascent to the descent.
            EXPECT_EQ(t.box.right - t.box.left, sevenPerByte(t.text) + 3);
            EXPECT_EQ(t.box.bottom - t.box.top, overlayAscent + overlayDescent);
            if (t.shown) shown.push_back(&t);
        }
        EXPECT_EQ(names, 2);
        // Shown tick labels lie in the window, next to their marks, and clear of the
        // other strings, except that a name wider than the window cannot be.
        for (const OverlayText* t : shown) {
            if (t->kind == OverlayTextKind::XTick || t->kind == OverlayTextKind::YTick) {
                EXPECT_GE(t->box.top, 0);
                EXPECT_LE(t->box.bottom, c.height);
            }
            if (t->kind == OverlayTextKind::XTick && t->box.right - t->box.left < c.width - 8) {
                EXPECT_GE(t->box.left, 0);
                EXPECT_LE(t->box.right, c.width);
            }
            for (const OverlayText* u : shown) {
                if (u == t || t->kind != OverlayTextKind::YTick) continue;
                EXPECT_FALSE(intersects(t->box, u->box)) << t->text << " and " << u->text;
            }
        }
        // Each x label sits over its mark unless the window edge pushed it aside.
        int index = 0;
        for (const OverlayText& t : overlay.texts) {
            if (t.kind != OverlayTextKind::XTick) continue;
            const int mark = xs.marks[static_cast<std::size_t>(index++)];
            const bool pushed = t.box.left <= 4 || t.box.right >= c.width - 4;
            if (!pushed) {
                EXPECT_NEAR((t.box.left + t.box.right) * 0.5, mark, 1.0) << t.text;
            }
        }
    }
}

TEST(PartsOverlay, TimeAndPositions) {
    Loaded loaded("cam-plate.mech");
    DisplayState& state = loaded.state;
    advanceTime(state, 1.25);
    const WindowOverlay overlay = partsOverlay(state, sevenPerByte);
    ASSERT_EQ(overlay.texts.size(), 3u);
    EXPECT_EQ(overlay.texts[0].text, "t = 1.250");
    EXPECT_EQ(overlay.texts[1].text,
              bitmapFontText(positionText(state.mechanism->parts[0], state.displayPositions[0])));
    EXPECT_EQ(overlay.texts[1].text, "cam 71.6\xb0");
    EXPECT_EQ(overlay.texts[2].text.rfind("plate ", 0), 0u);
    // One line under the other, from the top left corner.
    EXPECT_EQ(overlay.texts[1].baseline - overlay.texts[0].baseline, overlayLineHeight);
    EXPECT_GE(overlay.texts[0].box.top, 0);
    EXPECT_TRUE(overlay.marks.empty());
    // The relative view names what it shows instead.
    state.relativeView = true;
    state.pickMode = 2;
    const WindowOverlay relative = partsOverlay(state, sevenPerByte);
    ASSERT_EQ(relative.texts.size(), 1u);
    EXPECT_EQ(relative.texts[0].text, "relative view: cam along the path, plate held");
}

}  // namespace
}  // namespace kinemap
