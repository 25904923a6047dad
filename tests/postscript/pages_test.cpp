/*
 * Checks the PostScript that the page writers produce as text, number by number, without rendering
 * it. The primitives (header, polyline, dot, arrow) are compared with complete expected strings,
 * while whole pages are split into lines, picked out by the style each line ends with and ordered
 * by index. The expected numbers follow from stretching the data box onto a page of 108 by 108
 * points, so a change of box or number format in the writers shows up in many tests at once. Pair
 * pages get their mechanism and trace from one fixture, built afresh in each test or case. The
 * last tests go through savePage with real files and check the outcome and the message on failure.
 */
#include "postscript/pages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kinemap {
namespace {

// The double nearest to π. The seam tests put exactly this value into the trace, because a cut
// depends on a record lying on ±π.
constexpr double piValue = 3.141592653589793;

// Newlines are dropped and the one ending the page adds no empty entry, so the number of entries
// is the number of lines written. The blank line inside the header is kept as an empty string.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The lines of a page ending with the given painting suffix, in page order.
std::vector<std::string> linesEndingWith(const std::vector<std::string>& lines,
                                         const std::string& suffix) {
    std::vector<std::string> found;
    // The length is tested first because the start position is an unsigned subtraction: a line
    // shorter than the suffix would wrap it round to a huge value, and compare would throw.
    for (const std::string& line : lines)
        if (line.size() >= suffix.size() &&
            line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.push_back(line);
    return found;
}

// Index of the first line equal to line, or -1.
int lineIndex(const std::vector<std::string>& lines, const std::string& line) {
    // With equal lines the first one counts, so the order checks below need lines whose text
    // occurs once on the page.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line) return static_cast<int>(i);
    return -1;
}

constexpr Color black{0.0f, 0.0f, 0.0f};
constexpr Color red{1.0f, 0.0f, 0.0f};
constexpr Color green{0.0f, 1.0f, 0.0f};

// Ten units each way, centred on 0: a value v lands at 54 + 10.8 v on either axis, so -5 goes to
// 0, 0 to 54 and 5 to 108.
const ParamBox tenBox{-5, 5, -5, 5};

// Compared both as a whole, with a newline after each entry, and by index. The empty fourth entry
// is a real blank line; dropping it would shift the clip line from index 4 and make page content
// start one line early.
const char* const headerLines[] = {
    "%! plox output",
    "%%BoundingBox: 0 0 108 108",
    "%%EndComments",
    "",
    "newpath 0 0 moveto 108 0 lineto 108 108 lineto 0 108 lineto closepath clip",
};

TEST(PageHeader, FiveLinesWhateverTheBox) {
    // A square and a wide box must give the same header: the page and its clip path have a fixed
    // size, and the box only affects the scaling of what follows.
    for (const ParamBox& box : {tenBox, ParamBox{0, 20, 0, 10}}) {
        std::ostringstream out;
        writePageHeader(makePsContext(out, box));
        std::string expected;
        for (const char* line : headerLines) expected += std::string(line) + "\n";
        EXPECT_EQ(out.str(), expected);
    }
}

TEST(PsContext, BoxIsStretchedOntoTheSquarePage) {
    std::ostringstream out;
    const PsContext square = makePsContext(out, tenBox);
    EXPECT_EQ(square.width, 108);
    EXPECT_EQ(square.height, 108);
    // Compared exactly, not within a tolerance: 108 / 10 gives 10.8, and the left edge -5 must
    // land on 0, so the offset is 5 · 10.8 = 54.
    EXPECT_EQ(square.sx, 10.8);
    EXPECT_EQ(square.ox, 54.0);
    EXPECT_EQ(square.sy, 10.8);
    EXPECT_EQ(square.oy, 54.0);
    EXPECT_EQ(square.out, &out);

    // 20 units wide and 10 high: 108 / 20 = 5.4 across but 108 / 10 = 10.8 up. The scales are
    // independent, so shapes are distorted rather than fitted with a margin.
    const PsContext wide = makePsContext(out, {0, 20, 0, 10});
    EXPECT_EQ(wide.sx, 5.4);
    EXPECT_EQ(wide.sy, 10.8);
    EXPECT_NE(wide.sx, wide.sy);
}

// One case of a primitive: the data, the box, and the exact line it writes.
struct PolylineCase {
    const char* name;
    ParamBox box;
    // In data coordinates; the expected text holds them after scaling to page points.
    std::vector<Point> points;
    Color color;
    bool closed;
    // A filled polyline ends in "closepath fill" even when closed is false; closed only matters
    // for stroked ones.
    bool filled;
    double lineWidth;
    // The complete output with its final newline, or an empty string where nothing at all may be
    // written.
    const char* expected;
};

TEST(Polyline, ExactLines) {
    // For the six-digit case the box is 3 by 7, so the scales are 36 and 108 / 7 = 15.42857…; the
    // point (1, 1) is written as 36 15.4286 and (2, 0.5) as 72 7.71429.
    const PolylineCase cases[] = {
        {"empty list writes nothing", tenBox, {}, black, true, true, 1.0, ""},
        {"one point: only the moveto, then the style",
         tenBox,
         {{0, 0}},
         red,
         false,
         false,
         1.0,
         "newpath 54 54 moveto 1 setlinewidth 1 0 0 setrgbcolor stroke\n"},
        {"origin to the page centre, corner to the page corner",
         tenBox,
         {{0, 0}, {5, 5}},
         black,
         false,
         false,
         1.0,
         "newpath 54 54 moveto 108 108 lineto 1 setlinewidth 0 0 0 setrgbcolor stroke\n"},
        {"closed",
         tenBox,
         {{-5, -5}, {5, -5}, {5, 5}},
         black,
         true,
         false,
         0.5,
         "newpath 0 0 moveto 108 0 lineto 108 108 lineto 0.5 setlinewidth 0 0 0 setrgbcolor "
         "closepath stroke\n"},
        {"filled wins over closed",
         tenBox,
         {{-5, -5}, {5, -5}, {5, 5}},
         {0.85f, 0.85f, 0.85f},
         false,
         true,
         1.0,
         "newpath 0 0 moveto 108 0 lineto 108 108 lineto 1 setlinewidth 0.85 0.85 0.85 "
         "setrgbcolor closepath fill\n"},
        {"wide box stretched: x and y scaled apart",
         {0, 20, 0, 10},
         {{10, 5}, {20, 10}, {1, 1}},
         green,
         false,
         false,
         1.0,
         "newpath 54 54 moveto 108 108 lineto 5.4 10.8 lineto 1 setlinewidth 0 1 0 setrgbcolor "
         "stroke\n"},
        {"six significant digits, no trailing zeros",
         {0, 3, 0, 7},
         {{1, 1}, {2, 0.5}},
         black,
         false,
         false,
         0.25,
         "newpath 36 15.4286 moveto 72 7.71429 lineto 0.25 setlinewidth 0 0 0 setrgbcolor "
         "stroke\n"},
        {"exponent form of very large and very small numbers",
         {0, 108, 0, 108},
         {{1e20, 1.5e-7}, {-2.5e6, 0.0001}},
         black,
         false,
         false,
         1.0,
         "newpath 1e+20 1.5e-07 moveto -2.5e+06 0.0001 lineto 1 setlinewidth 0 0 0 setrgbcolor "
         "stroke\n"},
    };
    for (const PolylineCase& c : cases) {
        // A fresh stream for each case, so the comparison also catches extra text before or after
        // the line.
        std::ostringstream out;
        writePolyline(makePsContext(out, c.box), c.points, c.color, c.closed, c.filled,
                      c.lineWidth);
        EXPECT_EQ(out.str(), c.expected) << c.name;
    }
}

TEST(PageLines, NumbersIgnoreTheStreamsOwnFormatting) {
    std::ostringstream out;
    // If the writers used these settings, 67.3333 would come out as +67.33. They must format
    // numbers on their own, because a caller may hand over a stream in any state.
    out.setf(std::ios::fixed | std::ios::showpos);
    out.precision(2);
    const PsContext ps = makePsContext(out, tenBox);
    writePageHeader(ps);
    writePolyline(ps, std::vector<Point>{{1.23456789, 0}}, black, false, false, 1.0);
    writeDot(ps, {0, 0}, green);
    const std::vector<std::string> lines = splitLines(out.str());
    // Five header lines, the polyline and the dot. The later checks index into the vector, so a
    // wrong count has to stop the test here.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1], headerLines[1]);
    EXPECT_EQ(lines[4], headerLines[4]);
    EXPECT_EQ(lines[5], "newpath 67.3333 54 moveto 1 setlinewidth 0 0 0 setrgbcolor stroke");
    EXPECT_EQ(lines[6], "newpath 54 54 2 0 360 arc 1 setlinewidth 0 1 0 setrgbcolor fill");
}

TEST(Dot, FilledCircleOfRadiusTwo) {
    std::ostringstream out;
    // The centre is scaled to the page but the radius is not: it stays 2 page points although this
    // box has 10.8 points to a unit, so the dot is round in stretched boxes too.
    writeDot(makePsContext(out, tenBox), {0, 0}, green);
    EXPECT_EQ(out.str(), "newpath 54 54 2 0 360 arc 1 setlinewidth 0 1 0 setrgbcolor fill\n");
}

TEST(Arrow, ExactLines) {
    // The ends are in data coordinates, the barbs in page points. Each barb is a relative move
    // from the head, and since rlineto moves the current point, the path has to go back to the
    // head with a second moveto before the other barb is drawn.
    const struct {
        const char* name;
        ParamBox box;
        Point from;
        Point to;
        double lineWidth;
        const char* expected;
    } cases[] = {
        {"rightwards: barbs back up-left and down-left",
         tenBox,
         {-5, 0},
         {5, 0},
         1.0,
         "newpath 0 54 moveto 108 54 lineto -5 5 rlineto 108 54 moveto -5 -5 rlineto "
         "1 setlinejoin 1 setlinewidth 0 0 0 setrgbcolor stroke\n"},
        {"upwards",
         tenBox,
         {0, -5},
         {0, 5},
         2.0,
         "newpath 54 0 moveto 54 108 lineto -5 -5 rlineto 54 108 moveto 5 -5 rlineto "
         "1 setlinejoin 2 setlinewidth 0 0 0 setrgbcolor stroke\n"},
        // At 45° the barbs run straight back along the axes; the rounding of cos and
        // sin at π/4 leaves a component of about 5.6e-16, written in exponent form.
        {"diagonal",
         tenBox,
         {0, 0},
         {5, 5},
         1.0,
         "newpath 54 54 moveto 108 108 lineto -7.07107 5.55112e-16 rlineto 108 108 moveto "
         "-5.55112e-16 -7.07107 rlineto 1 setlinejoin 1 setlinewidth 0 0 0 setrgbcolor "
         "stroke\n"},
        // The direction comes from the data, before scaling: in a box twice as wide as
        // tall the data diagonal is still taken at 45°, though the page shaft is steeper.
        {"direction from the data on a stretched page",
         {0, 20, 0, 10},
         {0, 0},
         {10, 10},
         1.0,
         "newpath 0 0 moveto 54 108 lineto -7.07107 5.55112e-16 rlineto 54 108 moveto "
         "-5.55112e-16 -7.07107 rlineto 1 setlinejoin 1 setlinewidth 0 0 0 setrgbcolor "
         "stroke\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        writeArrow(makePsContext(out, c.box), c.from, c.to, black, c.lineWidth);
        EXPECT_EQ(out.str(), c.expected) << c.name;
    }
}

// The barbs, as relative moves from the arrow's head, for any direction: 5·√2 long and
// 45° off the backward direction on either side.
TEST(Arrow, BarbsAreAtFortyFiveDegreesOffTheBackwardDirection) {
    // Seventeen directions, from -3 to 2.92 radians, spread over all four quadrants.
    for (double phi = -3.0; phi < 3.2; phi += 0.37) {
        std::ostringstream out;
        const Point to{std::cos(phi), std::sin(phi)};
        writeArrow(makePsContext(out, tenBox), {0, 0}, to, black, 1.0);
        std::istringstream in(out.str());
        std::string word;
        // Start and head of the shaft, first barb, the head repeated by the second moveto, second
        // barb, in the order in which the line holds them; word swallows the operators in between.
        double x1, y1, x2, y2, b1x, b1y, hx, hy, b2x, b2y;
        in >> word >> x1 >> y1 >> word >> x2 >> y2 >> word >> b1x >> b1y >> word >> hx >> hy >>
            word >> b2x >> b2y >> word;
        ASSERT_EQ(word, "rlineto") << out.str();
        // Both are the same number printed twice, so they must agree exactly, rounding included.
        EXPECT_EQ(hx, x2);
        EXPECT_EQ(hy, y2);
        // The direction from the head back to the start. It is taken from the data, as the writer
        // does; the box scales both axes alike, so it is also the direction on the page.
        const double back = std::atan2(-to.y, -to.x);
        for (const Point barb : {Point{b1x, b1y}, Point{b2x, b2y}}) {
            // The tolerance allows for the six significant digits the components were written
            // with.
            EXPECT_NEAR(std::hypot(barb.x, barb.y), 5 * std::sqrt(2.0), 1e-4);
            const Point u{std::cos(back), std::sin(back)};
            // The angle between the two vectors without its sign, from 0 to π, so one expected
            // value serves both barbs. That they lie on different sides is tested separately
            // below.
            const double angle = std::atan2(std::fabs(cross(u, barb)), dot(u, barb));
            EXPECT_NEAR(angle, piValue / 4, 1e-4) << phi;
        }
        // One barb on either side of the shaft.
        EXPECT_LT(cross(to, {b1x, b1y}) * cross(to, {b2x, b2y}), 0.0) << phi;
    }
}

// A body of one square loop of four segments, corner c, side a, counter-clockwise.
Body squareBody(Point c, double a) {
    // c is the lower left corner. The order of the corners makes the loop run counter-clockwise.
    const Point p[4] = {c, {c.x + a, c.y}, {c.x + a, c.y + a}, {c.x, c.y + a}};
    Body body;
    body.depthLow = 0;
    body.depthHigh = 1;
    Loop loop;
    // The index wraps round, so the fourth segment ends on the very point where the first one
    // starts and the loop closes without a gap.
    for (int k = 0; k < 4; ++k) loop.elements.push_back(makeSegment(p[k], p[(k + 1) % 4], true));
    body.loops.push_back(loop);
    return body;
}

// A unit square with its lower left corner at the part's own origin. For a sliding part the
// position is a distance along (1, 0); for a rotating one it is an angle, and the part's origin is
// placed on refPoint.
Mechanism oneBlock(bool rotating, Point refPoint) {
    Mechanism mechanism;
    Part part;
    part.name = "block";
    // As floats these are not exactly 0.2, 0.4 and 0.6, but six significant digits hide the
    // difference on the page.
    part.color = {0.2f, 0.4f, 0.6f};
    part.rotating = rotating;
    part.refPoint = refPoint;
    part.direction = {1, 0};
    part.bodies.push_back(squareBody({0, 0}, 1));
    mechanism.parts.push_back(part);
    return mechanism;
}

TEST(PartsPage, FilledSquareAtItsDisplayedPosition) {
    // Sliding along +x to 2: the square covers [2, 3] × [0, 1]; the box [0, 4]² scales by
    // 27. Triangles come in the order of the triangulation, then the black outline.
    const Mechanism mechanism = oneBlock(false, {0, 0});
    std::ostringstream out;
    writePartsPage(out, mechanism, {2.0}, {0, 4, 0, 4}, true);
    // The corner (0, 0) slides to (2, 0) and is written as 54 0; (1, 1) goes to (3, 1), written as
    // 81 27. The outline repeats its first point at the end and is still closed with closepath, so
    // it has five points, not four.
    std::string expected;
    for (const char* line : headerLines) expected += std::string(line) + "\n";
    expected +=
        "newpath 54 0 moveto 81 27 lineto 54 27 lineto 1 setlinewidth 0.2 0.4 0.6 setrgbcolor "
        "closepath fill\n"
        "newpath 81 0 moveto 54 0 lineto 81 27 lineto 1 setlinewidth 0.2 0.4 0.6 setrgbcolor "
        "closepath fill\n"
        "newpath 54 0 moveto 81 0 lineto 81 27 lineto 54 27 lineto 54 0 lineto 1 setlinewidth "
        "0 0 0 setrgbcolor closepath stroke\n"
        "showpage\n";
    EXPECT_EQ(out.str(), expected);
}

TEST(PartsPage, WireframeRotatedPartInItsColour) {
    // Turned a quarter about (1, 1): the unit square's corners go to (1, 1), (1, 2),
    // (0, 2), (0, 1). The box [-5, 5]² puts data (x, y) at (54 + 10.8 x, 54 + 10.8 y).
    const Mechanism mechanism = oneBlock(true, {1, 1});
    std::ostringstream out;
    writePartsPage(out, mechanism, {piValue / 2}, tenBox, false);
    const std::vector<std::string> lines = splitLines(out.str());
    // Five header lines, one outline and showpage: in wireframe there are no triangles and no
    // second, black outline.
    ASSERT_EQ(lines.size(), 7u) << out.str();
    EXPECT_EQ(lines[6], "showpage");
    const std::string style = " 1 setlinewidth 0.2 0.4 0.6 setrgbcolor closepath stroke";
    ASSERT_EQ(linesEndingWith(lines, style).size(), 1u) << lines[5];
    std::istringstream in(lines[5]);
    std::string word;
    in >> word;
    // The quarter turn acts in the part's own frame, whose origin then lies on (1, 1), so (x, y)
    // goes to (1 - y, 1 + x): the corner (1, 0) ends at (1, 2). The first point comes again at the
    // end.
    const Point expected[5] = {{1, 1}, {1, 2}, {0, 2}, {0, 1}, {1, 1}};
    for (const Point p : expected) {
        double x, y;
        in >> x >> y >> word;
        EXPECT_NEAR(x, 54 + 10.8 * p.x, 1e-4);
        EXPECT_NEAR(y, 54 + 10.8 * p.y, 1e-4);
    }
}

// A pair of a rotating part (x) and a translating part (y) with given free regions,
// for writing its page; the parts carry no geometry, the page needs none.
struct PairFixture {
    Mechanism mechanism;
    // A flat list of records, each holding the time and then one position per part, which makes
    // three values per record here.
    Trace trace;

    PairFixture() {
        // Both parts must exist before the pair takes their addresses. Adding parts later could
        // move them and leave first and second dangling.
        mechanism.parts.resize(2);
        mechanism.parts[0].name = "cam";
        mechanism.parts[0].rotating = true;
        mechanism.parts[1].name = "plate";
        mechanism.parts[1].direction = {0, 1};
        Pair pair;
        pair.first = &mechanism.parts[0];
        pair.second = &mechanism.parts[1];
        // The first part's position runs across the page and the second's up it. 108 / 8 gives
        // 13.5 points per unit across and 108 / 2 gives 54 up, so (a, b) lands at (54 + 13.5 a, 54
        // + 54 b).
        pair.box = {-4, 4, -1, 1};
        // Free space: the square [-2, 2] × [-0.5, 0.5], so the blocked space is the box
        // with a square hole.
        pair.freeRegions = RegionList{{Region{Ring{{-2, -0.5}, {2, -0.5}, {2, 0.5}, {-2, 0.5}}}}};
        mechanism.pairs.push_back(std::move(pair));
    }

    // A reference, so that a test can change regions and zones in place before it writes the page.
    Pair& pair() { return mechanism.pairs[0]; }

    void addRecord(double time, double a, double b) {
        trace.values.insert(trace.values.end(), {time, a, b});
    }

    // The box is passed apart from the pair's own, so a test can show another section. The
    // positions place the dot only and need not occur in the trace.
    std::vector<std::string> page(const ParamBox& box, bool zonesShown,
                                  const std::vector<double>& positions = {0.5, 0.25}) {
        std::ostringstream out;
        writePairPage(out, mechanism, pair(), positions, box, zonesShown, trace);
        return splitLines(out.str());
    }
};

// These endings tell the layers apart by width, colour and painting operator. The leading space
// makes the width match as a whole number, so that 0.1 or 11 would not pass for 1.
const std::string blockedFill = " 1 setlinewidth 0.85 0.85 0.85 setrgbcolor closepath fill";
const std::string zoneFill = " 1 setlinewidth 0.65 0.65 0.65 setrgbcolor closepath fill";
const std::string traceStroke = " 1 setlinewidth 1 0 0 setrgbcolor stroke";

TEST(PairPage, LayersInOrderWithZonesHidden) {
    PairFixture f;
    f.addRecord(0, 0, 0);
    f.addRecord(1, 1, 0.5);
    const std::vector<std::string> lines = f.page(f.pair().box, false);
    ASSERT_GE(lines.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)], headerLines[i]);
    EXPECT_EQ(lines.back(), "showpage");

    // The blocked space (the box less the square) is filled, at least the eight
    // triangles of a square ring, each a closed three-point polyline.
    const std::vector<std::string> fills = linesEndingWith(lines, blockedFill);
    // The box and its hole have eight corners together, and a polygon with one hole splits into 8
    // + 2 - 2 = 8 triangles. More are accepted, since a triangulation may add points.
    EXPECT_GE(fills.size(), 8u);
    // Searching backwards from position 0 can only match at the start of the line.
    for (const std::string& line : fills) EXPECT_EQ(line.rfind("newpath ", 0), 0u) << line;
    // Its outlines at width 1: the outer ring and the hole.
    EXPECT_EQ(linesEndingWith(lines, " 1 setlinewidth 0 0 0 setrgbcolor closepath stroke").size(),
              2u);
    EXPECT_TRUE(
        linesEndingWith(lines, " 0.5 setlinewidth 0 0 0 setrgbcolor closepath stroke").empty());
    EXPECT_TRUE(linesEndingWith(lines, zoneFill).empty());

    // Axes through 0, the trace, the dot: x = 13.5 X + 54, y = 54 Y + 54.
    const std::string xAxis =
        "newpath 0 54 moveto 108 54 lineto -5 5 rlineto 108 54 moveto -5 -5 rlineto "
        "1 setlinejoin 1 setlinewidth 0 0 0 setrgbcolor stroke";
    const std::string yAxis =
        "newpath 54 0 moveto 54 108 lineto -5 -5 rlineto 54 108 moveto 5 -5 rlineto "
        "1 setlinejoin 1 setlinewidth 0 0 0 setrgbcolor stroke";
    // The records (0, 0) and (1, 0.5) land at 54 54 and at 54 + 13.5 = 67.5, 54 + 27 = 81.
    const std::string trace = "newpath 54 54 moveto 67.5 81 lineto" + traceStroke;
    // The default positions 0.5 and 0.25 give 54 + 6.75 = 60.75 and 54 + 13.5 = 67.5.
    const std::string dot = "newpath 60.75 67.5 2 0 360 arc 1 setlinewidth 0 1 0 setrgbcolor fill";
    const int lastFill = lineIndex(lines, fills.back());
    const int x = lineIndex(lines, xAxis);
    const int y = lineIndex(lines, yAxis);
    const int t = lineIndex(lines, trace);
    const int d = lineIndex(lines, dot);
    // A missing line has index -1, which would turn the neighbour checks below into comparisons
    // with the wrong lines, so the test stops here.
    ASSERT_GE(x, 0);
    EXPECT_EQ(y, x + 1);
    EXPECT_EQ(t, y + 1);
    EXPECT_EQ(d, t + 1);
    // The dot is the last thing painted, directly before showpage; painted earlier, it could be
    // hidden by the trace.
    EXPECT_EQ(d + 2, static_cast<int>(lines.size()));
    // Outlines lie between the fills and the axes.
    EXPECT_EQ(x, lastFill + 3);
}

TEST(PairPage, ZonesShownThinTheOutlines) {
    PairFixture f;
    f.addRecord(0, 0, 0);
    // A zone of one triangle, a degenerate zone of two points (no outline), and one zone
    // triangle drawn from zoneTriangles.
    f.pair().zones =
        RegionList{{Region{Ring{{-2, -0.5}, {0, -0.5}, {0, 0}}}, Region{Ring{{1, 0}, {2, 0}}}}};
    // Fills come from this list and outlines from zones, so the two are set separately: two zones
    // but one triangle give one fill.
    f.pair().zoneTriangles = {Triangle{{-2, -0.5}, {0, -0.5}, {0, 0}}};
    const std::vector<std::string> lines = f.page(f.pair().box, true);

    const std::vector<std::string> zoneFills = linesEndingWith(lines, zoneFill);
    ASSERT_EQ(zoneFills.size(), 1u);
    EXPECT_EQ(zoneFills[0], "newpath 27 27 moveto 54 27 lineto 54 54 lineto" + zoneFill);
    const std::vector<std::string> zoneOutlines =
        linesEndingWith(lines, " 0.5 setlinewidth 0 1 0 setrgbcolor closepath stroke");
    // The two-point ring leaves no line at all, not even a bare moveto.
    ASSERT_EQ(zoneOutlines.size(), 1u);
    EXPECT_EQ(zoneOutlines[0],
              "newpath 27 27 moveto 54 27 lineto 54 54 lineto 0.5 setlinewidth 0 1 0 setrgbcolor "
              "closepath stroke");
    // The box and its hole again, now at half the width because the zones are shown.
    EXPECT_EQ(linesEndingWith(lines, " 0.5 setlinewidth 0 0 0 setrgbcolor closepath stroke").size(),
              2u);
    EXPECT_TRUE(
        linesEndingWith(lines, " 1 setlinewidth 0 0 0 setrgbcolor closepath stroke").empty());
    // Blocked fills, then the zone fills, then the zone outlines, then the blocked ones.
    const int lastBlockedFill = lineIndex(lines, linesEndingWith(lines, blockedFill).back());
    EXPECT_EQ(lineIndex(lines, zoneFills[0]), lastBlockedFill + 1);
    EXPECT_EQ(lineIndex(lines, zoneOutlines[0]), lastBlockedFill + 2);
    // A trace of one record draws no path.
    EXPECT_TRUE(linesEndingWith(lines, traceStroke).empty());
}

TEST(PairPage, AxesInTheMiddleOfABoxWithoutZero) {
    PairFixture f;
    f.addRecord(0, 0, 0);
    // x in [1, 3] (no 0): the vertical axis at x = 2, the page's middle; y in [-1, 1]
    // holds 0. Then the other way round, and a box with 0 on its edge, which counts as
    // containing it.
    const struct {
        ParamBox box;
        const char* horizontal;
        // Each is the start of the arrow's line, up to the head; the barbs are left to the arrow
        // tests. In the third case y = 0 is the top edge and x = 0 the left one, so the axes run
        // along 108 and 0.
        const char* vertical;
    } cases[] = {
        {{1, 3, -1, 1}, "newpath 0 54 moveto 108 54 lineto", "newpath 54 0 moveto 54 108 lineto"},
        {{-1, 1, 2, 6}, "newpath 0 54 moveto 108 54 lineto", "newpath 54 0 moveto 54 108 lineto"},
        {{0, 4, -2, 0}, "newpath 0 108 moveto 108 108 lineto", "newpath 0 0 moveto 0 108 lineto"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = f.page(c.box, false);
        const std::vector<std::string> arrows = linesEndingWith(
            lines, " rlineto 1 setlinejoin 1 setlinewidth 0 0 0 setrgbcolor stroke");
        // The horizontal axis comes first. The suffix contains the line join, which in these pages
        // only arrows set.
        ASSERT_EQ(arrows.size(), 2u);
        EXPECT_EQ(arrows[0].rfind(c.horizontal, 0), 0u) << arrows[0];
        EXPECT_EQ(arrows[1].rfind(c.vertical, 0), 0u) << arrows[1];
    }
}

TEST(PairPage, TraceIsCutAtTheSeamByValueAlone) {
    // Box [-4, 4] × [-1, 1]: X = 13.5 x + 54, Y = 54 y + 54.
    const struct {
        const char* name;
        std::vector<double> records;  // time, first part's position, second's, …
        // One entry for each piece of the path, without the common style. The jump from π to -π is
        // 6.283, above the limit of 6.28, and ends on ±π, so the path is cut; π to -3.1 is only
        // 6.2416 and is drawn. A last record cut off from the rest leaves a lone moveto, whereas a
        // trace of a single record writes nothing.
        std::vector<std::string> strokes;
    } cases[] = {
        {"wrap of the rotating part: +π then −π at the same time",
         {0, 0, 0, 1, piValue, 0.5, 1, -piValue, 0.5, 2, -3, 0.5},
         {"newpath 54 54 moveto 96.4115 81 lineto", "newpath 11.5885 81 moveto 13.5 81 lineto"}},
        {"the translating part's ±π cuts too: the values decide",
         {0, 0, 0, 1, 0, piValue, 2, 0, -piValue},
         {"newpath 54 54 moveto 54 223.646 lineto", "newpath 54 -115.646 moveto"}},
        {"a jump across π of less than 6.28 is drawn",
         {0, piValue, 0, 1, -3.1, 0},
         {"newpath 96.4115 54 moveto 12.15 54 lineto"}},
        {"a big jump with neither end on ±π is drawn",
         {0, 4, 0, 1, -4, 0},
         {"newpath 108 54 moveto 0 54 lineto"}},
        {"one record: no path", {0, 1, 0}, {}},
    };
    for (const auto& c : cases) {
        PairFixture f;
        f.trace.values = c.records;
        const std::vector<std::string> strokes =
            linesEndingWith(f.page(f.pair().box, false), traceStroke);
        // The loop below indexes both lists with the same k, so their lengths must agree first.
        ASSERT_EQ(strokes.size(), c.strokes.size()) << c.name;
        for (std::size_t k = 0; k < strokes.size(); ++k)
            EXPECT_EQ(strokes[k], c.strokes[k] + traceStroke) << c.name;
    }
}

TEST(PairPage, AbsentFreeSpaceIsAllBlocked) {
    PairFixture f;
    f.addRecord(0, 0, 0);
    // No region list at all, as opposed to a list with regions in it, means that no configuration
    // is free.
    f.pair().freeRegions.reset();
    const std::vector<std::string> lines = f.page(f.pair().box, false);
    // The whole box: its triangles cover area 8 × 2, one outline, no hole.
    double area = 0;
    for (const std::string& line : linesEndingWith(lines, blockedFill)) {
        std::istringstream in(line);
        std::string word;
        double x[3], y[3];
        in >> word;
        for (int k = 0; k < 3; ++k) in >> x[k] >> y[k] >> word;
        // Half the cross product of two sides, taken as an absolute value so that the orientation
        // of a triangle does not matter.
        area += 0.5 * std::fabs((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]));
    }
    // In page points the box of 8 by 2 units covers 8 · 13.5 by 2 · 54, which is the full page.
    // The sum does not depend on how the box is split into triangles.
    EXPECT_NEAR(area, 108.0 * 108.0, 1e-9);
    EXPECT_EQ(linesEndingWith(lines, " 1 setlinewidth 0 0 0 setrgbcolor closepath stroke").size(),
              1u);
}

TEST(SavePage, WritesAndReplacesTheFile) {
    const std::filesystem::path dir =
        std::filesystem::path(KINEMAP_BINARY_DIR) / "postscript-save-test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "page.ps").string();
    {
        // Longer than the new page, so anything left of the old content would show in the
        // comparison. The block closes this stream, and so writes its text out, before savePage
        // opens the same path.
        std::ofstream old(path);
        old << std::string(1000, 'x');
    }
    const PageFileResult result =
        savePage(path, [](std::ostream& out) { out << "%! plox output\n"; });
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "");
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "%! plox output\n");
}

TEST(SavePage, FailureNamesTheFileAndTheReason) {
    const std::filesystem::path dir =
        std::filesystem::path(KINEMAP_BINARY_DIR) / "postscript-save-test";
    // Creates the second case's target, a directory where a file is expected. The directory
    // no-such-dir must stay absent for the first case to fail.
    std::filesystem::create_directories(dir / "a-directory");
    const struct {
        std::string path;
        // The system's own wording for ENOENT and EISDIR, which the message carries after the
        // path.
        std::string reason;
    } cases[] = {
        {(dir / "no-such-dir" / "page.ps").string(), "No such file or directory"},
        {(dir / "a-directory").string(), "Is a directory"},
    };
    for (const auto& c : cases) {
        // Set by the writer, so it shows whether savePage called it although the file could not be
        // opened.
        bool called = false;
        const PageFileResult result = savePage(c.path, [&called](std::ostream&) { called = true; });
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(called) << "nothing is written to a file that did not open";
        EXPECT_EQ(result.message, c.path + ": cannot write the page: " + c.reason);
    }
}

TEST(SavePage, WriteFailureIsReported) {
    // /dev/full opens but fails every write with ENOSPC.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Even a mechanism without parts gives some text to write. A page this short can stay in the
    // stream's buffer until it is flushed or closed, so the error may appear only after the writer
    // has returned.
    const PageFileResult result = savePage(
        "/dev/full", [](std::ostream& out) { writePartsPage(out, Mechanism{}, {}, tenBox, true); });
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "/dev/full: cannot write the page: No space left on device");
}

}  // namespace
}  // namespace kinemap
