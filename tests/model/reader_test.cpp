#include "pipeline/reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>

#include "cspace/placement.h"
#include "cspace/regions.h"
#include "pipeline/driver.h"
#include "simulation/motion_script.h"

namespace kinemap {
namespace {

// The worked example of the file format: a square cam turning about the origin and a
// plate sliding along +y. One group of tokens per line; the tests edit single lines.
const char* const camPlate = R"(0 0 2 1 0 0
cam 1 200 40 40 0
3 0 0 0 0 0 0
1 0 1
1
1
0 0 1 -1 1 1 1
4 0 1.5707963267948966 3.141592653589793 -1.5707963267948966
plate 1 40 40 200 0
2 0 0 0 0 0 0
1 0 1
1
4
0 0 -2 0 2 0 1
0 0 2 0 2 0.5 1
0 0 2 0.5 -2 0.5 1
0 0 -2 0.5 -2 0 1
1 0
0 1 0.001
1 6.283185307179586 1 0 1
0 1.2
0 0 -5 5 -5 5 0
)";

struct Loaded {
    ReadStatus status;
    Session session;
};

// Reads all ten sections from text, as the driver does from a file named t.mech.
Loaded load(const std::string& text) {
    Loaded result;
    std::istringstream in(text);
    TokenReader reader;
    reader.in = &in;
    reader.fileName = "t.mech";
    Session& s = result.session;
    result.status = readMechanism(reader, s.mechanism);
    if (result.status.ok)
        result.status = readScriptAndView(reader, s.mechanism, s.script, s.initial, s.view);
    return result;
}

// Replaces line `index` (0-based) of text by `line`.
std::string withLine(std::string text, int index, const std::string& line) {
    std::size_t begin = 0;
    for (int i = 0; i < index; ++i) begin = text.find('\n', begin) + 1;
    const std::size_t end = text.find('\n', begin);
    return text.replace(begin, end - begin, line);
}

// A one-part mechanism (rotating unless motion says otherwise) whose single body is
// given as tokens, followed by an empty script and a view.
std::string onePart(const std::string& motion, const std::string& body, int bodies = 1) {
    return "0 0 1 0 0 0\np " + std::to_string(bodies) + " 255 255 255 0\n" + motion + "\n" + body +
           "\n0\n0\n0 0 -1 1 -1 1 0\n";
}

bool isCorner(const Element& e) {
    return e.kind == ElementKind::Arc && e.radius == 0;
}

// The elements as read from the file, without the corners the reader adds.
std::vector<Element> fileElements(const Loop& loop) {
    std::vector<Element> out;
    for (const Element& e : loop.elements)
        if (!isCorner(e)) out.push_back(e);
    return out;
}

void expectNear(Point actual, Point expected, double tol = 1e-15) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
}

TEST(Reader, WorkedExample) {
    const Loaded r = load(camPlate);
    ASSERT_TRUE(r.status.ok) << r.status.message;
    const Mechanism& m = r.session.mechanism;
    ASSERT_EQ(m.parts.size(), 2u);
    const Part& cam = m.parts[0];
    EXPECT_EQ(cam.name, "cam");
    EXPECT_TRUE(cam.rotating);
    ASSERT_EQ(cam.bodies.size(), 1u);
    const std::vector<Element> square = fileElements(cam.bodies[0].loops[0]);
    ASSERT_EQ(square.size(), 4u);
    // The first placement is the record itself; the others are turned copies that close
    // the square end to end.
    EXPECT_EQ(square[0].start, (Point{1, -1}));
    for (std::size_t i = 0; i < 4; ++i) {
        expectNear(exitPoint(square[i]), entryPoint(square[(i + 1) % 4]));
        // Outward normals of a counter-clockwise square point away from the origin.
        const Point mid = 0.5 * (square[i].start + square[i].end);
        EXPECT_GT(dot(mid, square[i].startNormal), 0.9);
    }
    const Part& plate = m.parts[1];
    EXPECT_FALSE(plate.rotating);
    EXPECT_EQ(plate.direction, (Point{0, 1}));
    EXPECT_EQ(fileElements(plate.bodies[0].loops[0]).size(), 4u);
    EXPECT_EQ(plate.bodies[0].loops[0].elements.size(), 8u);  // and four corners
    EXPECT_EQ(plate.color.blue, 200.0f / 255.0f);

    ASSERT_EQ(m.pairs.size(), 1u);
    EXPECT_EQ(m.pairs[0].first, &m.parts[0]);
    EXPECT_EQ(m.pairs[0].second, &m.parts[1]);
    EXPECT_EQ(m.pairs[0].curveTolerance, 0.001);
    EXPECT_TRUE(m.diagnostics.empty());

    const MotionScript& script = r.session.script;
    ASSERT_EQ(script.entries.size(), 1u);
    EXPECT_EQ(script.entries[0].duration, 6.283185307179586);
    ASSERT_EQ(script.entries[0].drives.size(), 1u);
    EXPECT_EQ(script.entries[0].drives[0].part, 0);
    EXPECT_EQ(script.entries[0].drives[0].rate, 1.0);
    EXPECT_EQ(r.session.initial[0], 0.0);
    EXPECT_EQ(r.session.initial[1], 1.2);
    EXPECT_EQ(r.session.view.xmin, -5.0);
    EXPECT_EQ(r.session.view.ymax, 5.0);
}

TEST(Reader, ChainPlacesElementsOncePerDisplacementInOrder) {
    // Two segments, displacements 0, 2π/3, 4π/3: as read, then turned by a third of a
    // turn, then by two; the second segment ends where the next copy starts.
    const std::string body =
        "1 0 1\n1\n2\n0 0 1 0 2 0 1\n0 0 2 0 -0.4999999999999998 0.8660254037844387 1\n"
        "3 0 2.0943951023931953 4.1887902047863905";
    const Loaded r = load(onePart("3 0 0 0 0 0 0", body));
    ASSERT_TRUE(r.status.ok) << r.status.message;
    const std::vector<Element> e = fileElements(r.session.mechanism.parts[0].bodies[0].loops[0]);
    ASSERT_EQ(e.size(), 6u);
    EXPECT_EQ(e[0].start, (Point{1, 0}));
    EXPECT_EQ(e[1].start, (Point{2, 0}));
    for (int k = 1; k <= 2; ++k) {
        const double angle = k * 2.0943951023931953;
        const double c = std::cos(angle), s = std::sin(angle);
        expectNear(e[2 * k].start, {c, s});
        expectNear(e[2 * k + 1].start, {2 * c, 2 * s});
        expectNear(e[2 * k].startNormal, {s, -c});
    }
}

TEST(Reader, TranslatingChainCopiesMoveAlongTheDirection) {
    // Type 4 at 90°: copies move along (0, 1), after the geometry angle turned the points.
    const std::string motion = "4 0 0 1.5707963267948966 0 0 1.5707963267948966";
    // A zigzag of two copies up the right side, closed by a chain down the left:
    // (0, 1) (1, 2) (0, 4) (1, 5) (0, 7) (−1, 4) once turned.
    const std::string body =
        "1 0 1\n2\n2\n0 0 1 0 2 -1 1\n0 0 2 -1 4 0 1\n2 0 3\n2\n0 0 7 0 4 1 1\n"
        "0 0 4 1 1 0 1\n1 0";
    const Loaded r = load(onePart(motion, body));
    ASSERT_TRUE(r.status.ok) << r.status.message;
    const std::vector<Element> e = fileElements(r.session.mechanism.parts[0].bodies[0].loops[0]);
    ASSERT_EQ(e.size(), 6u);
    expectNear(e[0].start, {0, 1});  // (1, 0) turned by the geometry angle
    expectNear(e[2].start, {0, 4}, 1e-15);
    expectNear(e[2].end, {1, 5}, 1e-15);
}

TEST(Reader, ZeroCopiesAndRepeatedZeroDisplacements) {
    // A chain with no displacement contributes nothing; a list holding 0 twice places
    // the elements twice, each as an independent record.
    // The placed chain is a spike there and back, so that its two placements close.
    const std::string body =
        "1 0 1\n2\n1\n0 0 0 0 1 0 1\n0\n2\n0 0 1 0 1 1 1\n0 0 1 1 1 0 1\n2 0 0";
    const Loaded r = load(onePart("3 0 0 0 0 0 0", body));
    ASSERT_TRUE(r.status.ok) << r.status.message;
    const std::vector<Element> e = fileElements(r.session.mechanism.parts[0].bodies[0].loops[0]);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].start, (Point{1, 0}));
    EXPECT_EQ(e[2].start, (Point{1, 0}));
    EXPECT_EQ(e[3].end, (Point{1, 0}));
}

TEST(Reader, LoopsAfterTheFirstAreReversed) {
    // Outer loop and one hole with three elements each, written in the same order, the
    // hole's run from end to start (side 0): reversed, it closes clockwise.
    const std::string loop = "1\n3\n0 0 0 0 1 0 1\n0 0 1 0 0 1 1\n0 0 0 1 0 0 1\n1 0";
    const std::string holeLoop =
        "1\n3\n0 0 0.2 0.2 0.6 0.2 0\n0 0 0.6 0.2 0.2 0.6 0\n0 0 0.2 0.6 0.2 0.2 0\n1 0";
    const Loaded r = load(onePart("3 0 0 0 0 0 0", "2 0 1\n" + loop + "\n" + holeLoop));
    ASSERT_TRUE(r.status.ok) << r.status.message;
    const Body& b = r.session.mechanism.parts[0].bodies[0];
    ASSERT_EQ(b.loops.size(), 2u);
    const std::vector<Element> outer = fileElements(b.loops[0]);
    const std::vector<Element> hole = fileElements(b.loops[1]);
    EXPECT_EQ(outer[0].start, (Point{0, 0}));
    EXPECT_EQ(outer[2].start, (Point{0, 1}));
    // Only the order changes; the records are as read.
    EXPECT_EQ(hole[0].start, (Point{0.2, 0.6}));
    EXPECT_EQ(hole[1].start, (Point{0.6, 0.2}));
    EXPECT_EQ(hole[2].start, (Point{0.2, 0.2}));
    EXPECT_EQ(hole[0].startNormal, -outer[2].startNormal);
}

// A hole that reaches outside its outer loop, or into another hole, leaves material whose
// sides disagree; each is refused in one line that names the loops.
TEST(Reader, HolesLieInsideTheOuterLoopAndApart) {
    const std::string outer =
        "1\n4\n0 0 0 0 4 0 1\n0 0 4 0 4 4 1\n0 0 4 4 0 4 1\n0 0 0 4 0 0 1\n1 0";
    // A clockwise square hole of side 1 with its lower left corner at (x, y).
    const auto hole = [](double x, double y) {
        const auto p = [](double a, double b) {
            std::ostringstream out;
            out << a << " " << b;
            return out.str();
        };
        return "1\n4\n0 0 " + p(x, y) + " " + p(x + 1, y) + " 0\n0 0 " + p(x + 1, y) + " " +
               p(x + 1, y + 1) + " 0\n0 0 " + p(x + 1, y + 1) + " " + p(x, y + 1) + " 0\n0 0 " +
               p(x, y + 1) + " " + p(x, y) + " 0\n1 0";
    };
    struct Case {
        std::string loops;
        std::string message;  // empty: accepted
    };
    const Case cases[] = {
        {"3 0 1\n" + outer + "\n" + hole(0.5, 0.5) + "\n" + hole(2.5, 2.5), ""},
        {"2 0 1\n" + outer + "\n" + hole(5, 5),
         "loop 1: expected a hole inside the outer loop (loop 0), found one that reaches "
         "outside it"},
        {"2 0 1\n" + outer + "\n" + hole(3.5, 1),
         "loop 1: expected a hole inside the outer loop (loop 0), found one that reaches "
         "outside it"},
        {"3 0 1\n" + outer + "\n" + hole(1, 1) + "\n" + hole(1.5, 1.5),
         "loop 2: expected a hole apart from the other holes (loop 1), found one that meets it"},
    };
    for (const Case& c : cases) {
        const Loaded r = load(onePart("3 0 0 0 0 0 0", c.loops));
        if (c.message.empty()) {
            EXPECT_TRUE(r.status.ok) << r.status.message;
        } else {
            EXPECT_FALSE(r.status.ok);
            EXPECT_NE(r.status.message.find(c.message), std::string::npos) << r.status.message;
            EXPECT_EQ(r.status.message.find('\n'), std::string::npos) << r.status.message;
        }
    }
}

// A sharp convex vertex can push another part at a single point, which only a corner
// element's contact curves describe: the reader adds one at every left turn.
TEST(Reader, SharpConvexVerticesGetCorners) {
    // An L-shaped outline: five convex vertices and one concave one at (1, 1).
    const std::string body =
        "1 0 1\n1\n6\n0 0 0 0 2 0 1\n0 0 2 0 2 1 1\n0 0 2 1 1 1 1\n0 0 1 1 1 2 1\n"
        "0 0 1 2 0 2 1\n0 0 0 2 0 0 1\n1 0";
    const Loaded r = load(onePart("3 0 0 0 0 0 0", body));
    ASSERT_TRUE(r.status.ok) << r.status.message;
    const std::vector<Element>& e = r.session.mechanism.parts[0].bodies[0].loops[0].elements;
    ASSERT_EQ(e.size(), 11u);
    int corners = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        const Element& next = e[(i + 1) % e.size()];
        // The loop stays closed end to end, normals continuous through each corner.
        EXPECT_EQ(exitPoint(e[i]), entryPoint(next));
        if (!isCorner(e[i])) continue;
        ++corners;
        EXPECT_TRUE(e[i].forward);
        EXPECT_NE(e[i].start, (Point{1, 1}));
        EXPECT_EQ(e[i].startNormal, exitNormal(e[(i + e.size() - 1) % e.size()]));
        EXPECT_EQ(e[i].endNormal, entryNormal(next));
    }
    EXPECT_EQ(corners, 5);
}

// "eE#C" for an element as read, "eE#C+eF#D" for a corner between two.
std::string sourceText(const ElementSource& s) {
    std::string text = "e" + std::to_string(s.element) + "#" + std::to_string(s.copy);
    if (s.corner) text += "+e" + std::to_string(s.nextElement) + "#" + std::to_string(s.nextCopy);
    return text;
}

// Every element knows the pattern element of its loop's chains and the copy that placed
// it: chains number their patterns on from the previous ones (a chain without copies
// too), holes keep their sources in step when reversed, and corners name the elements
// before and after them.
TEST(Reader, ElementsKnowTheirPlaceInTheFile) {
    // Outer square: chain 0 (two halves of the right side, turned once more for the
    // top), chain 1 (one element, no copies), chain 2 (the left side, turned for the
    // bottom). Hole: one side turned four times, written in the file's order.
    const std::string body =
        "2 0 1\n"
        "3\n"
        "2\n0 0 1 -1 1 0 1\n0 0 1 0 1 1 1\n2 0 1.5707963267948966\n"
        "1\n0 0 5 5 6 6 1\n0\n"
        "1\n0 0 -1 1 -1 -1 1\n2 0 1.5707963267948966\n"
        "1\n"
        "1\n0 0 0.5 -0.5 0.5 0.5 0\n4 0 1.5707963267948966 3.141592653589793 4.71238898038469";
    const Loaded r = load(onePart("3 0 0 0 0 0 0", body));
    ASSERT_TRUE(r.status.ok) << r.status.message;
    const Body& b = r.session.mechanism.parts[0].bodies[0];
    ASSERT_EQ(b.loops.size(), 2u);
    const std::vector<std::string> outer = {"e0#0",      "e1#0", "e1#0+e0#1", "e0#1", "e1#1",
                                            "e1#1+e3#0", "e3#0", "e3#0+e3#1", "e3#1", "e3#1+e0#0"};
    const std::vector<std::string> hole = {"e0#3", "e0#2", "e0#1", "e0#0"};
    const std::vector<std::string>* expected[] = {&outer, &hole};
    for (std::size_t k = 0; k < 2; ++k) {
        const Loop& loop = b.loops[k];
        ASSERT_EQ(loop.sources.size(), loop.elements.size()) << "loop " << k;
        ASSERT_EQ(loop.sources.size(), expected[k]->size()) << "loop " << k;
        for (std::size_t i = 0; i < loop.sources.size(); ++i) {
            const std::string at = "loop " + std::to_string(k) + " element " + std::to_string(i);
            EXPECT_EQ(sourceText(loop.sources[i]), (*expected[k])[i]) << at;
            EXPECT_EQ(loop.sources[i].corner, isCorner(loop.elements[i])) << at;
        }
    }
    // The sources name the geometry: the first copy of e0 is the record itself, the
    // second its turn to the top; the hole's first element is the last copy (the bottom).
    EXPECT_EQ(b.loops[0].elements[0].start, (Point{1, -1}));
    expectNear(b.loops[0].elements[3].start, Point{1, 1});
    expectNear(b.loops[0].elements[3].end, Point{0, 1});
    expectNear(entryPoint(b.loops[1].elements[0]), Point{0.5, -0.5});
    expectNear(exitPoint(b.loops[1].elements[0]), Point{-0.5, -0.5});
}

TEST(Reader, MotionTypesDirectionsAndReferencePoints) {
    struct Case {
        const char* motion;
        bool rotating;
        Point direction;
        Point refPoint;
    };
    const double h = std::numbers::sqrt2 / 2;
    const Case cases[] = {
        {"1 3 7 0 0 0 0", false, {1, 0}, {0, 7}},
        {"5 3 7 0 0 0 0", false, {1, 0}, {0, 7}},
        {"2 3 7 0 0 0 0", false, {0, 1}, {3, 0}},
        {"4 1 1 0 0 0 0.7853981633974483", false, {h, h}, {0, 0}},
        // A rotating part keeps its pivot and ignores both angles.
        {"3 3 7 0.5 0 0 0.5", true, {0, 0}, {3, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.motion);
        const Loaded r = load(onePart(c.motion, "", 0));
        ASSERT_TRUE(r.status.ok) << r.status.message;
        const Part& p = r.session.mechanism.parts[0];
        EXPECT_EQ(p.rotating, c.rotating);
        if (!c.rotating) expectNear(p.direction, c.direction);
        expectNear(p.refPoint, c.refPoint, 1e-15);
        EXPECT_EQ(p.color.red, 1.0f);
        EXPECT_EQ(p.color.green, 1.0f);
    }
}

TEST(Reader, GeometryAngleTurnsOnlyTranslatingParts) {
    const std::string body = "1 0 1\n1\n1\n1 7 1 0 1 0 1 0 0 1 0 0\n1 0";
    const Loaded turned = load(onePart("1 0 0 1.5707963267948966 0 0 0", body));
    ASSERT_TRUE(turned.status.ok) << turned.status.message;
    const Element& arc = turned.session.mechanism.parts[0].bodies[0].loops[0].elements[0];
    EXPECT_EQ(arc.kind, ElementKind::Arc);  // any kind but 0 is an arc
    expectNear(arc.start, {0, 1});
    expectNear(arc.startNormal, {0, 1});
    const Loaded pivoting = load(onePart("3 0 0 1.5707963267948966 0 0 0", body));
    ASSERT_TRUE(pivoting.status.ok);
    EXPECT_EQ(pivoting.session.mechanism.parts[0].bodies[0].loops[0].elements[0].start,
              (Point{1, 0}));
}

// Every kind of bad input stops with one line naming the file, the place, what was
// expected and what was found.
TEST(Reader, BadInputNamesThePlace) {
    struct Case {
        int line;  // line of camPlate to replace
        const char* replacement;
        const char* message;
    };
    const Case cases[] = {
        {15, "0 0 2 0.5 -2 0.5 1.O",
         "t.mech: part 1 \"plate\", body 0, loop 0, chain 0, element 2: expected a flag 0 or 1 "
         "(side), found \"1.O\""},
        {15, "0 0 2 0.5 -2 0.5x 1",
         "t.mech: part 1 \"plate\", body 0, loop 0, chain 0, element 2: expected a real (y2), "
         "found \"0.5x\""},
        {6, "0 0 1 -1 1 1 2",
         "t.mech: part 0 \"cam\", body 0, loop 0, chain 0, element 0: expected a flag 0 or 1 "
         "(side), found \"2\""},
        {2, "6 0 0 0 0 0 0",
         "t.mech: part 0 \"cam\": expected a motion type 1, 2, 3, 4 or 5 (motionType), found 6"},
        {2, "3.5 0 0 0 0 0 0",
         "t.mech: part 0 \"cam\": expected a motion type 1, 2, 3, 4 or 5 (motionType), found 3.5"},
        {0, "0 0 2.5 1 0 0", "t.mech: header: expected an integer (partCount), found \"2.5\""},
        {0, "0 0 101 1 0 0", "t.mech: header: expected at most 100 parts (partCount), found 101"},
        {0, "0 0 2 4951 0 0",
         "t.mech: header: expected at most 4950 pair records (pairCount), found 4951"},
        {0, "0 0 99999999999 1 0 0",
         "t.mech: header: expected an integer from -2147483648 to 2147483647 (partCount), "
         "found \"99999999999\""},
        {1, "cam 1 2147483648 40 40 0",
         "t.mech: part 0 \"cam\": expected an integer from -2147483648 to 2147483647 (red), "
         "found \"2147483648\""},
        {1, "cam 1 200 -2147483649 40 0",
         "t.mech: part 0 \"cam\": expected an integer from -2147483648 to 2147483647 (green), "
         "found \"-2147483649\""},
        {1, "cam 1 200 40 40x 0",
         "t.mech: part 0 \"cam\": expected an integer (blue), found \"40x\""},
        // Lengths and angles past the bounds: squares of such lengths overflow, and the
        // cosine of such an angle means nothing.
        {6, "0 0 1e200 -1 1 1 1",
         "t.mech: part 0 \"cam\", body 0, loop 0, chain 0, element 0: expected a length of "
         "magnitude at most 1e12 (x1), found 1e+200"},
        {6, "0 0 1 -1 1 -1.0000001e12 1",
         "t.mech: part 0 \"cam\", body 0, loop 0, chain 0, element 0: expected a length of "
         "magnitude at most 1e12 (y2), found -1000000100000"},
        {14, "0 1 2 0 2 0.5 1 0 0 1e20 0 0",
         "t.mech: part 1 \"plate\", body 0, loop 0, chain 0, element 1: expected a length of "
         "magnitude at most 1e12 (radius), found 1e+20"},
        {14, "0 1 2 0 2 0.5 1 0 -2e12 1 0 0",
         "t.mech: part 1 \"plate\", body 0, loop 0, chain 0, element 1: expected a length of "
         "magnitude at most 1e12 (cy), found -2e+12"},
        {2, "3 1.4e154 0 0 0 0 0",
         "t.mech: part 0 \"cam\": expected a length of magnitude at most 1e12 (refX), found "
         "1.4e+154"},
        {10, "1 0 1e13",
         "t.mech: part 1 \"plate\", body 0: expected a length of magnitude at "
         "most 1e12 (depthHigh), found 1e+13"},
        {17, "1 5e12",
         "t.mech: part 1 \"plate\", body 0, loop 0, chain 0: expected a length of magnitude "
         "at most 1e12 (displacement), found 5e+12"},
        {7, "2 0 -1e7",
         "t.mech: part 0 \"cam\", body 0, loop 0, chain 0: expected an angle of magnitude "
         "at most 1e6 (displacement), found -1e+07"},
        {9, "4 0 0 2e6 0 0 0",
         "t.mech: part 1 \"plate\": expected an angle of magnitude at most 1e6 "
         "(geometryAngle), found 2e+06"},
        {9, "4 0 0 0 0 0 1e300",
         "t.mech: part 1 \"plate\": expected an angle of magnitude at most 1e6 "
         "(directionAngle), found 1e+300"},
        {18, "0 2 0.001", "t.mech: pair 0: expected a part number 0 to 1 (indexB), found 2"},
        {18, "-1 1 0.001", "t.mech: pair 0: expected a part number 0 to 1 (indexA), found -1"},
        {18, "0 1 nan", "t.mech: pair 0: expected a real (tolerance), found \"nan\""},
        {18, "0 1 0", "t.mech: pair 0: expected a tolerance greater than 0 (tolerance), found 0"},
        {18, "0 1 -0.1",
         "t.mech: pair 0: expected a tolerance greater than 0 (tolerance), found -0.1"},
        {18, "1 1 0.001", "t.mech: pair 0: expected a part other than part 1 (indexB), found 1"},
        {19, "1 6.283185307179586 1 5 1",
         "t.mech: script entry 0, drive 0: expected a part number 0 to 1 (partIndex), found 5"},
        {20, "0 x", "t.mech: initial positions: expected a real (part 1), found \"x\""},
        {21, "0 0 -5 5 -5", "t.mech: view: expected a real (ymax), found end of file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string text = withLine(camPlate, c.line, c.replacement);
        const std::string expected = c.message;
        const Loaded r = load(text);
        EXPECT_FALSE(r.status.ok);
        EXPECT_EQ(r.status.message, expected);
        EXPECT_EQ(r.status.message.find('\n'), std::string::npos);
    }
}

// A loop that crosses itself bounds no material and is refused, naming the elements in
// file order; loops whose neighbours only meet at their junctions, tangentially or not,
// and holes (listed against their traversal) are read.
TEST(Reader, ALoopThatCrossesItselfIsRefused) {
    const std::string bowTie =
        "1 0 1\n1\n4\n0 0 0 0 1 1 1\n0 0 1 1 1 0 1\n0 0 1 0 0 1 1\n"
        "0 0 0 1 0 0 1\n1 0";
    const Loaded crossed = load(onePart("3 0 0 0 0 0 0", bowTie));
    EXPECT_FALSE(crossed.status.ok);
    EXPECT_EQ(crossed.status.message,
              "t.mech: part 0 \"p\", body 0, loop 0: expected a loop that does not cross "
              "itself (elements 0 and 2), found a crossing at (0.5, 0.5)");
    // A rounded square (every joint tangent) with a square hole.
    const std::string rounded =
        "2 0 1\n1\n8\n0 0 0.5 0 1.5 0 1\n0 1 1.5 0 2 0.5 1 1.5 0.5 0.5 0 0\n"
        "0 0 2 0.5 2 1.5 1\n0 1 2 1.5 1.5 2 1 1.5 1.5 0.5 0 0\n0 0 1.5 2 0.5 2 1\n"
        "0 1 0.5 2 0 1.5 1 0.5 1.5 0.5 0 0\n0 0 0 1.5 0 0.5 1\n"
        "0 1 0 0.5 0.5 0 1 0.5 0.5 0.5 0 0\n1 0\n"
        "1\n4\n0 0 1.5 0.5 0.5 0.5 1\n0 0 1.5 1.5 1.5 0.5 1\n0 0 0.5 1.5 1.5 1.5 1\n"
        "0 0 0.5 0.5 0.5 1.5 1\n1 0";
    const Loaded read = load(onePart("3 0 0 0 0 0 0", rounded));
    EXPECT_TRUE(read.status.ok) << read.status.message;
    // The mechanism the outside check found wrong: a concave arc runs into a segment at
    // a hairpin and crosses it 0.019 from their junction.
    Session session;
    const ReadStatus status =
        loadMechanismFile(std::string(KINEMAP_SOURCE_DIR) +
                              "/tests/fixtures/free-space/D-open-boundary-rot-t4-concave-arc.mech",
                          session);
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.message.find("loop 0: expected a loop that does not cross itself "
                                  "(elements 1 and 2)"),
              std::string::npos)
        << status.message;
}

TEST(Reader, EndOfFileInsideARecord) {
    std::string text = camPlate;
    text.resize(text.find("0 0 2 0.5 -2 0.5 1") + 9);  // cut inside element 2 of plate
    const Loaded r = load(text);
    EXPECT_FALSE(r.status.ok);
    EXPECT_EQ(r.status.message,
              "t.mech: part 1 \"plate\", body 0, loop 0, chain 0, element 2: expected a real "
              "(x2), found end of file");
}

TEST(Reader, EveryBundledExampleReads) {
    int count = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(KINEMAP_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() != ".mech") continue;
        SCOPED_TRACE(entry.path().string());
        Session session;
        const ReadStatus status = loadMechanismFile(entry.path().string(), session);
        EXPECT_TRUE(status.ok) << status.message;
        EXPECT_FALSE(session.mechanism.parts.empty());
        ++count;
    }
    EXPECT_GE(count, 1);
}

const std::string inputFixtures = std::string(KINEMAP_SOURCE_DIR) + "/tests/fixtures/input/";

// The numbers at both bounds are read; the bounds are magnitudes, so both signs are.
TEST(Reader, LengthsAndAnglesAtTheBoundsAreRead) {
    std::string text = withLine(camPlate, 2, "3 1e12 -1e12 0 0 0 0");
    text = withLine(text, 7, "4 -1e6 -999998.4292036731 -999996.8584073464 -999995.2876110196");
    text = withLine(text, 9, "4 0 0 -1e6 0 0 1e6");
    text = withLine(text, 17, "1 -1e12");
    // Without the pair: parts 1e12 from the origin are too small to be analysed there
    // (tests/cspace/free_space_test.cpp), which is not what this reads.
    text = withLine(withLine(text, 18, ""), 0, "0 0 2 0 0 0");
    const Loaded r = load(text);
    ASSERT_TRUE(r.status.ok) << r.status.message;
    EXPECT_EQ(r.session.mechanism.parts[0].refPoint, (Point{1e12, -1e12}));
}

// The case files that overflowed squared lengths downstream (a stack buffer overflow in
// the cone split), ran out of memory in the face walk, or put non-finite numbers into
// the JSON now stop at the reader, and so does an integer out of range.
TEST(Reader, CaseFilesPastTheBoundsStopAtTheField) {
    struct Case {
        const char* file;
        const char* message;  // after the file name
    };
    const Case cases[] = {
        {"stack-overflow-split-cone.mech",
         ": part 0 \"pusher\", body 0, loop 0, chain 0, element 2: expected a length of "
         "magnitude at most 1e12 (x1), found 1e+200"},
        {"face-walk-memory-huge-radius.mech",
         ": part 0 \"pusher\", body 0, loop 0, chain 0, element 2: expected a length of "
         "magnitude at most 1e12 (radius), found 1e+20"},
        {"nonfinite-box-in-json.mech",
         ": part 0 \"double-cam\", body 0, loop 0, chain 0, element 0: expected a length of "
         "magnitude at most 1e12 (x1), found 1.4e+154"},
        {"integer-out-of-range-message.mech",
         ": part 0 \"cam\": expected an integer from -2147483648 to 2147483647 (red), found "
         "\"2147483648\""},
        // An outline that is two shapes at once: an arc of radius 1e12 whose ends lie 1
        // from its centre (its parts page was 1.24 GB, its free space wrong), and loops
        // that do not close (one of them made gigabytes of polylines, the other, two
        // token edits from a valid gear, an arrangement that grew until memory ran out).
        {"parts-page-huge-radius.mech",
         ": part 1 \"p1\", body 0, loop 0, chain 0, element 2: expected an arc whose ends lie "
         "on its circle (x1, y1), found a point 999999999997.8324 off the circle of radius "
         "1e+12"},
        {"polyline-memory-huge-coordinate.mech",
         ": part 0 \"cam\", body 0, loop 0: expected a closed loop (elements 0 and 1), found a "
         "gap of 99999999 at (1, 1)"},
        {"arrangement-blowup-gear-pair.mech",
         ": part 0 \"gear\", body 0, loop 0: expected a closed loop (elements 4 and 5), found a "
         "gap of 0.6650403645835695 at (16.296607939334145, -0.33252018229178476)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = inputFixtures + c.file;
        Session session;
        const ReadStatus status = loadMechanismFile(path, session);
        EXPECT_FALSE(status.ok);
        EXPECT_EQ(status.message, path + c.message);
    }
}

// An arc's ends lie on its circle and a loop closes, up to rounding: ends off by a
// millionth of the radius already made wrong free space, and a loop with a gap has no
// inside. A hole is named in the file's order although it is run the other way. Outer
// loops run counter-clockwise and holes clockwise, or their material lies outside them.
TEST(Reader, ArcsAndLoopsMustBeWhole) {
    const std::string square = "0 0 -1 -1 1 -1 1\n0 0 1 -1 1 1 1\n0 0 1 1 -1 1 1\n";
    struct Case {
        std::string body;
        const char* message;  // after "t.mech: part 0 \"p\", body 0, "; empty when read
    };
    const Case cases[] = {
        // The top side as an arc about (0, -1) through both upper corners: ends on it.
        {"1 0 1\n1\n4\n0 0 -1 -1 1 -1 1\n0 0 1 -1 1 1 1\n"
         "0 1 1 1 -1 1 1 0 -1 2.23606797749979 0 0\n0 0 -1 1 -1 -1 1\n1 0",
         ""},
        // The same with the radius a millionth too large.
        {"1 0 1\n1\n4\n0 0 -1 -1 1 -1 1\n0 0 1 -1 1 1 1\n"
         "0 1 1 1 -1 1 1 0 -1 2.236070213568 0 0\n0 0 -1 1 -1 -1 1\n1 0",
         "loop 0, chain 0, element 2: expected an arc whose ends lie on its circle (x1, y1), "
         "found a point 2.236068210148545e-06 off the circle of radius 2.236070213568"},
        {"1 0 1\n1\n4\n" + square + "0 1 -1 1 -1 -1 1 0 0 -1 0 0\n1 0",
         "loop 0, chain 0, element 3: expected a radius of 0 or more (radius), found -1"},
        // The fourth side stops short of the first corner.
        {"1 0 1\n1\n4\n" + square + "0 0 -1 1 -1 -0.5 1\n1 0",
         "loop 0: expected a closed loop (elements 0 and 3), found a gap of 0.5 at (-1, -0.5)"},
        // A hole listed against its run, with its first element (the last run) short.
        {"2 0 1\n1\n4\n" + square +
             "0 0 -1 1 -1 -1 1\n1 0\n1\n4\n"
             "0 0 0.5 -0.5 -0.5 -0.4 1\n0 0 0.5 0.5 0.5 -0.5 1\n0 0 -0.5 0.5 0.5 0.5 1\n"
             "0 0 -0.5 -0.5 -0.5 0.5 1\n1 0",
         "loop 1: expected a closed loop (elements 0 and 3), found a gap of 0.09999999999999998 at "
         "(-0.5, -0.4)"},
        // The square run clockwise, its material outside it.
        {"1 0 1\n1\n4\n0 0 -1 -1 -1 1 1\n0 0 -1 1 1 1 1\n0 0 1 1 1 -1 1\n0 0 1 -1 -1 -1 1\n1 0",
         "loop 0: expected an outer loop that runs counter-clockwise (4 elements), found one that "
         "runs clockwise (signed area -4)"},
        // A full circle with its material outside.
        {"1 0 1\n1\n1\n0 1 1 0 1 0 0 0 0 1 0 0\n1 0",
         "loop 0: expected an outer loop that runs counter-clockwise (1 elements), found one that "
         "runs clockwise (signed area -3.141592653589793)"},
        // A hole run counter-clockwise (listed against its run), full of material.
        {"2 0 1\n1\n4\n" + square +
             "0 0 -1 1 -1 -1 1\n1 0\n1\n4\n"
             "0 0 -0.5 0.5 -0.5 -0.5 1\n0 0 0.5 0.5 -0.5 0.5 1\n0 0 0.5 -0.5 0.5 0.5 1\n"
             "0 0 -0.5 -0.5 0.5 -0.5 1\n1 0",
         "loop 1: expected a hole that runs clockwise (4 elements), found one that runs "
         "counter-clockwise (signed area 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const Loaded r = load(onePart("3 0 0 0 0 0 0", c.body));
        if (*c.message == '\0')
            EXPECT_TRUE(r.status.ok) << r.status.message;
        else
            EXPECT_EQ(r.status.message, std::string("t.mech: part 0 \"p\", body 0, ") + c.message);
    }
}

// A count of zero or less means none: a negative count reads exactly as 0, wherever it
// stands, and the rest of the file is read from the same place.
TEST(Reader, NegativeCountsMeanNone) {
    struct Case {
        const char* field;
        std::string negative;
        std::string zero;
    };
    const std::string plain = "3 0 0 0 0 0 0";
    const std::string segment = "0 0 0 0 1 0 1";
    std::string noPair = withLine(camPlate, 18, "");
    const Case cases[] = {
        {"pairCount", withLine(noPair, 0, "0 0 2 -5 0 0"), withLine(noPair, 0, "0 0 2 0 0 0")},
        {"bodyCount", onePart(plain, "", -1), onePart(plain, "", 0)},
        {"loopCount", onePart(plain, "-3 0 1"), onePart(plain, "0 0 1")},
        {"chainCount", onePart(plain, "1 0 1\n-1"), onePart(plain, "1 0 1\n0")},
        {"elementCount", onePart(plain, "1 0 1\n1\n-2\n1 0"), onePart(plain, "1 0 1\n1\n0\n1 0")},
        {"copyCount", onePart(plain, "1 0 1\n1\n1\n" + segment + "\n-4"),
         onePart(plain, "1 0 1\n1\n1\n" + segment + "\n0")},
        {"entryCount", withLine(camPlate, 19, "-2147483648"), withLine(camPlate, 19, "0")},
        {"driveCount", withLine(camPlate, 19, "1 6.283185307179586 -1"),
         withLine(camPlate, 19, "1 6.283185307179586 0")},
    };
    // What the reader made of a file, as one line.
    const auto summary = [](const Loaded& r) {
        std::string line = r.status.message;
        const Mechanism& m = r.session.mechanism;
        for (const Part& part : m.parts) {
            line += " part " + part.name + ":";
            for (const Body& body : part.bodies) {
                line += " body";
                for (const Loop& loop : body.loops)
                    line += " " + std::to_string(loop.elements.size());
            }
        }
        line += " pairs " + std::to_string(m.pairs.size());
        for (const ScriptEntry& entry : r.session.script.entries)
            line += " entry " + std::to_string(entry.drives.size());
        return line + " initial " + formatReal(r.session.initial[0]) + " " +
               formatReal(r.session.initial[1]);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const Loaded negative = load(c.negative);
        const Loaded zero = load(c.zero);
        EXPECT_TRUE(zero.status.ok) << zero.status.message;
        EXPECT_TRUE(negative.status.ok) << negative.status.message;
        EXPECT_EQ(summary(negative), summary(zero));
    }
    // The case file that was refused: two parts and no pair record.
    Session session;
    const ReadStatus status =
        loadMechanismFile(inputFixtures + "negative-pair-count.mech", session);
    ASSERT_TRUE(status.ok) << status.message;
    EXPECT_EQ(session.mechanism.parts.size(), 2u);
    EXPECT_TRUE(session.mechanism.pairs.empty());
    EXPECT_EQ(session.script.entries.size(), 1u);
    EXPECT_EQ(session.initial[1], 1.2);
}

TEST(Reader, MessagesQuoteAShortPrefixOfAToken) {
    struct Case {
        std::string token;
        std::string quoted;
    };
    const std::string forty(40, 'a');
    const Case cases[] = {
        {"1.O", "\"1.O\""},
        {forty, "\"" + forty + "\""},
        {forty + "b", "\"" + forty + "\u2026\""},
        // Not inside a character: "é" is two bytes, the second would be the 41st.
        {std::string(39, 'a') + "\u00e9z", "\"" + std::string(39, 'a') + "\u2026\""},
        {std::string(38, 'a') + "\u00e9z", "\"" + std::string(38, 'a') + "\u00e9\u2026\""},
        // Control bytes would break the line or drive the terminal.
        {std::string("a\x01\x1b[2J\x7f", 7), "\"a\\x01\\x1b[2J\\x7f\""},
        {std::string(2, '\0'), "\"\\x00\\x00\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quoted);
        EXPECT_EQ(quoteToken(c.token), c.quoted);
    }
}

// A token has at most maxTokenLength characters: a longer one is refused where it stands
// without being read to its end, and the message quotes only its start. A name of the
// full length is kept whole, and messages show its start only.
TEST(Reader, TokensHaveABoundedLength) {
    const std::string huge(4 * maxTokenLength, '7');
    const Loaded longReal = load(withLine(camPlate, 6, "0 0 " + huge + " -1 1 1 1"));
    EXPECT_FALSE(longReal.status.ok);
    EXPECT_EQ(longReal.status.message,
              "t.mech: part 0 \"cam\", body 0, loop 0, chain 0, element 0: expected a real (x1), "
              "found a token longer than 4096 characters, \"" +
                  std::string(40, '7') + "\u2026\"");

    const std::string longest(maxTokenLength, 'n');
    const Loaded longName = load(withLine(camPlate, 1, longest + " 1 200 40 40 0"));
    ASSERT_TRUE(longName.status.ok) << longName.status.message;
    EXPECT_EQ(longName.session.mechanism.parts[0].name, longest);
    const Loaded badAfterName =
        load(withLine(withLine(camPlate, 1, longest + " 1 200 40 40 0"), 2, "7 0 0 0 0 0 0"));
    EXPECT_EQ(badAfterName.status.message,
              "t.mech: part 0 \"" + std::string(40, 'n') +
                  "\u2026\": expected a motion type 1, 2, 3, 4 or 5 (motionType), found 7");
    const Loaded tooLongName = load(withLine(camPlate, 1, longest + "n 1 200 40 40 0"));
    EXPECT_EQ(tooLongName.status.message,
              "t.mech: part 0: expected a name (name), found a token longer than 4096 "
              "characters, \"" +
                  std::string(40, 'n') + "\u2026\"");
}

// Bytes without any whitespace, without end: refused after maxTokenLength of them.
TEST(Reader, DevZeroIsRefusedAtTheFirstToken) {
    if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
    Session session;
    const ReadStatus status = loadMechanismFile("/dev/zero", session);
    EXPECT_FALSE(status.ok);
    std::string zeros;
    for (int i = 0; i < 40; ++i) zeros += "\\x00";
    EXPECT_EQ(status.message,
              "/dev/zero: header: expected an integer (reserved), found a token longer than "
              "4096 characters, \"" +
                  zeros + "\u2026\"");
}

// A stream buffer that gives its text and then fails the way the standard file buffer
// does when read(2) fails: std::ios_base::failure carrying errno.
class FailingBuffer : public std::streambuf {
public:
    FailingBuffer(std::string text, std::error_code code) : text_(std::move(text)), code_(code) {
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

protected:
    int_type underflow() override { throw std::ios_base::failure("read failed", code_); }

private:
    std::string text_;
    std::error_code code_;
};

// A failed read is not the end of the file: the message gives the system's reason,
// wherever in the file it happens.
TEST(Reader, AFailedReadIsNotEndOfFile) {
    struct Case {
        std::string text;
        std::error_code code;
        const char* message;
    };
    const std::string half = camPlate;
    const Case cases[] = {
        {"", std::error_code(EISDIR, std::generic_category()),
         "t.mech: cannot read the file: Is a directory"},
        {half.substr(0, half.find("plate") + 2), std::error_code(EIO, std::generic_category()),
         "t.mech: cannot read the file: Input/output error"},
        {"0 0 2", std::make_error_code(std::io_errc::stream),
         "t.mech: cannot read the file: the read failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        FailingBuffer buffer(c.text, c.code);
        std::istream in(&buffer);
        TokenReader reader;
        reader.in = &in;
        reader.fileName = "t.mech";
        Mechanism mechanism;
        const ReadStatus status = readMechanism(reader, mechanism);
        EXPECT_FALSE(status.ok);
        EXPECT_EQ(status.message, c.message);
        EXPECT_TRUE(in.bad());
    }
}

// The chains of a file place at most limits.maxElements elements in all: a chain that
// would pass the limit is refused at its count, before its pattern or its copies are
// made, so that no count makes the reader hold more.
TEST(Reader, ElementsOfAFileAreBounded) {
    ReadLimits limits;
    limits.maxElements = 10;
    const std::string segment = "0 0 0 0 0 1 1\n";
    // A chain of n segments end to end up x = 0 from y = base, placed `copies` times
    // along x (displacements 0, 1, 2, …): no two elements of a loop cross.
    const auto chain = [](int n, int copies, int base = 0) {
        std::string text = std::to_string(n) + "\n";
        for (int i = 0; i < n; ++i)
            text +=
                "0 0 0 " + std::to_string(base + i) + " 0 " + std::to_string(base + i + 1) + " 1\n";
        text += std::to_string(copies);
        for (int k = 0; k < copies; ++k) text += " " + std::to_string(k);
        return text + "\n";
    };
    struct Case {
        std::string chains;   // chainCount and the chains of one loop
        const char* message;  // empty when all elements are placed
    };
    const Case cases[] = {
        {"1\n" + chain(5, 2), ""},
        {"2\n" + chain(3, 2) + chain(2, 2, 10), ""},
        {"1\n" + chain(3, 4),
         "t.mech: part 0 \"p\", body 0, loop 0, chain 0: expected at most 10 elements in the "
         "file (copyCount), found 12 (4 copies of 3)"},
        {"2\n" + chain(3, 3) + chain(1, 2, 10),
         "t.mech: part 0 \"p\", body 0, loop 0, chain 1: expected at most 10 elements in the "
         "file (copyCount), found 2 (2 copies of 1) after 9"},
        {"1\n" + chain(11, 0),
         "t.mech: part 0 \"p\", body 0, loop 0, chain 0: expected at most 10 elements in the "
         "file (elementCount), found 11"},
        // Ten million copies are refused at their count, without a displacement to read.
        {"1\n1\n" + segment + "10000000\n",
         "t.mech: part 0 \"p\", body 0, loop 0, chain 0: expected at most 10 elements in the "
         "file (copyCount), found 10000000 (10000000 copies of 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chains);
        std::istringstream in(onePart("1 0 0 0 0 0 0", "1 0 1\n" + c.chains));
        TokenReader reader;
        reader.in = &in;
        reader.fileName = "t.mech";
        Mechanism mechanism;
        const ReadStatus status = readMechanism(reader, mechanism, {}, limits);
        // The chains within the limit are placed whole; the loop they make is open, which
        // the reader finds only once all its elements are placed.
        if (*c.message == '\0')
            EXPECT_EQ(status.message.rfind(
                          "t.mech: part 0 \"p\", body 0, loop 0: expected a closed loop", 0),
                      0u)
                << status.message;
        else
            EXPECT_EQ(status.message, c.message);
    }
    // The default limit, a million: the ten million copies of the case file are refused.
    std::istringstream in(onePart("3 0 0 0 0 0 0", "1 0 1\n1\n1\n" + segment + "10000000"));
    TokenReader reader;
    reader.in = &in;
    reader.fileName = "t.mech";
    Mechanism mechanism;
    EXPECT_EQ(readMechanism(reader, mechanism).message,
              "t.mech: part 0 \"p\", body 0, loop 0, chain 0: expected at most 1000000 elements "
              "in the file (copyCount), found 10000000 (10000000 copies of 1)");
}

// A pair whose analysis would pass the analysis' work limits is refused at its record,
// as a bad input: two rotating parts of 5000 spokes each (15000 elements with their
// corners) make over 10^8 element pairs, far past the limit.
TEST(Reader, APairPastTheWorkLimitIsRefusedAtItsRecord) {
    const int spokes = 5000;
    std::string displacements;
    for (int k = 0; k < spokes; ++k)
        displacements += " " + formatReal(2 * std::numbers::pi * k / spokes);
    // Each spoke runs out from radius 1 and back to the next spoke's foot.
    const double step = 2 * std::numbers::pi / spokes;
    const std::string back =
        "0 0 2 0 " + formatReal(std::cos(step)) + " " + formatReal(std::sin(step)) + " 1\n";
    const auto part = [&](const std::string& name, const std::string& pivotX) {
        return name + " 1 200 40 40 0\n3 " + pivotX + " 0 0 0 0 0\n1 0 1\n1\n2\n0 0 1 0 2 0 1\n" +
               back + std::to_string(spokes) + displacements + "\n";
    };
    const Loaded r = load("0 0 2 1 0 0\n" + part("a", "0") + part("b", "5") +
                          "0 1 0.001\n0\n0 0\n0 0 -5 5 -5 5 0\n");
    EXPECT_FALSE(r.status.ok);
    EXPECT_EQ(r.status.message.rfind("t.mech: pair 0: the loops have ", 0), 0u) << r.status.message;
    EXPECT_NE(r.status.message.find("element pairs"), std::string::npos) << r.status.message;
    EXPECT_EQ(r.status.message.find('\n'), std::string::npos);
}

// The work limits given to the reader bound each pair's analysis: the worked example,
// whose loop pair makes several contact curves, is refused at its pair record when one
// curve is allowed.
TEST(Reader, ReadLimitsBoundThePairAnalysis) {
    ReadLimits limits;
    limits.work.curves = 1;
    std::istringstream in(camPlate);
    TokenReader reader;
    reader.in = &in;
    reader.fileName = "t.mech";
    Mechanism mechanism;
    const ReadStatus status = readMechanism(reader, mechanism, {}, limits);
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.message.rfind("t.mech: pair 0: ", 0), 0u) << status.message;
    EXPECT_NE(status.message.find("curves"), std::string::npos) << status.message;
    EXPECT_EQ(status.message.find('\n'), std::string::npos);
}

// Configurations spread over the pair's box, off its edges and off any simple fraction
// of it, where exact contacts of symmetric parts sit.
std::vector<Point> samplesOf(const ParamBox& box) {
    std::vector<Point> points;
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j)
            points.push_back({box.xmin + (box.xmax - box.xmin) * (i + 0.5137) / 9,
                              box.ymin + (box.ymax - box.ymin) * (j + 0.4271) / 9});
    return points;
}

bool inFreeSpace(const Pair& pair, Point configuration) {
    if (!pair.freeRegions) return false;
    for (const Region& region : pair.freeRegions->regions)
        if (regionContains(region, configuration)) return true;
    return false;
}

// What a pair's analysis finds that the user must be told goes into the mechanism's
// diagnostics, each held against the parts themselves placed in the pair's box.
TEST(Reader, PairsTellWhatTheUserMustKnow) {
    struct Case {
        const char* file;
        DiagnosticKind kind;
        std::optional<int> pair;
        std::vector<std::string> parts;
        const char* message;
    };
    const Case cases[] = {
        {"tiny-tolerance.mech",
         DiagnosticKind::ToleranceRaised,
         0,
         {"cam", "plate"},
         "pair 0 (cam/plate): the curve tolerance 1e-14 is below what doubles resolve at this "
         "pair's scale; raised to 3.14e-09"},
        {"tolerance-1e-300.mech",
         DiagnosticKind::ToleranceRaised,
         0,
         {"cam", "plate"},
         "pair 0 (cam/plate): the curve tolerance 1e-300 is below what doubles resolve at this "
         "pair's scale; raised to 3.14e-09"},
        // Just below the floor (pi times 1e-9): the raised value is shown with the digits
        // that keep it above.
        {"tolerance-near-floor.mech",
         DiagnosticKind::ToleranceRaised,
         0,
         {"cam", "plate"},
         "pair 0 (cam/plate): the curve tolerance 3.14159e-09 is below what doubles resolve "
         "at this pair's scale; raised to 3.142e-09"},
        // Depths [2, 3] and [0, 1]; and [0, 1] and [1, 2], which only touch.
        {"disjoint-depths.mech",
         DiagnosticKind::PairSkipped,
         0,
         {"high", "low"},
         "pair 0 (high/low): their bodies never share a depth, so they cannot touch; the pair "
         "is not analysed and its whole box is free"},
        {"no-free-space.mech",
         DiagnosticKind::PairSkipped,
         0,
         {"cam", "plate"},
         "pair 0 (cam/plate): their bodies never share a depth, so they cannot touch; the pair "
         "is not analysed and its whole box is free"},
        // The plate's one loop has no chain: it occupies nothing.
        {"empty-outline.mech",
         DiagnosticKind::PairSkipped,
         0,
         {"cam", "plate"},
         "pair 0 (cam/plate): part plate has no outline, so they cannot touch; the pair is "
         "not analysed and its whole box is free"},
        // Two squares of half-side 1 turning about pivots 0.5 apart: their inscribed
        // circles always overlap.
        {"no-free-space-squares.mech",
         DiagnosticKind::NoFreeSpace,
         0,
         {"left", "right"},
         "pair 0 (left/right): the parts overlap at every configuration of the pair's box; "
         "the simulation cannot start, and no part moves"},
        // Both along +x: the record is not in the pair list; the next record is pair 0.
        {"translating-pair-refused.mech",
         DiagnosticKind::PairSkipped,
         std::nullopt,
         {"slide", "rail"},
         "pair record 0 (slide/rail): two translating parts are paired only when one moves "
         "along +x and the other along +y; the record is skipped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Session session;
        const ReadStatus status = loadMechanismFile(inputFixtures + c.file, session);
        ASSERT_TRUE(status.ok) << status.message;
        const Mechanism& m = session.mechanism;
        ASSERT_EQ(m.diagnostics.size(), 1u);
        const Diagnostic& d = m.diagnostics[0];
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.pair, c.pair);
        EXPECT_EQ(d.parts, c.parts);
        EXPECT_EQ(d.message, c.message);
        EXPECT_FALSE(d.entry || d.time || d.configuration);
        if (!c.pair) {
            ASSERT_EQ(m.pairs.size(), 1u);
            EXPECT_EQ(m.pairs[0].second->name, "lift");
            continue;
        }
        ASSERT_EQ(m.pairs.size(), 1u);
        const Pair& pair = m.pairs[0];
        switch (c.kind) {
            case DiagnosticKind::ToleranceRaised:
                EXPECT_EQ(pair.curveTolerance, curveToleranceFloor(pair.box));
                // The raised tolerance still draws the free space where the parts are apart.
                for (Point q : samplesOf(pair.box))
                    EXPECT_EQ(inFreeSpace(pair, q), !partsOverlapAt(pair, q)) << q.x << " " << q.y;
                break;
            case DiagnosticKind::PairSkipped: {
                // The whole box is free, and rightly: the parts never meet.
                ASSERT_TRUE(pair.freeRegions);
                ASSERT_EQ(pair.freeRegions->regions.size(), 1u);
                const ParamBox& b = pair.box;
                EXPECT_DOUBLE_EQ(regionArea(pair.freeRegions->regions[0]),
                                 (b.xmax - b.xmin) * (b.ymax - b.ymin));
                for (Point q : samplesOf(pair.box)) EXPECT_FALSE(partsOverlapAt(pair, q));
                break;
            }
            case DiagnosticKind::NoFreeSpace:
                EXPECT_FALSE(pair.freeRegions);
                for (Point q : samplesOf(pair.box)) EXPECT_TRUE(partsOverlapAt(pair, q));
                break;
            default:
                ADD_FAILURE() << "no check for this kind";
        }
    }
}

}  // namespace
}  // namespace kinemap
