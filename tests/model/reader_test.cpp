#include "model/reader.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "model/driver.h"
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
    return "0 0 1 0 0 0\np " + std::to_string(bodies) + " 255 255 255 0\n" + motion + "\n" +
           body + "\n0\n0\n0 0 -1 1 -1 1 0\n";
}

bool isCorner(const Element& e) { return e.kind == ElementKind::Arc && e.radius == 0; }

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
    // Two segments, displacements 0, 1, 2: as read, then turned by 1, then by 2.
    const std::string body =
        "1 0 1\n1\n2\n0 0 1 0 2 0 1\n0 0 2 0 2 1 1\n3 0 1 2";
    const Loaded r = load(onePart("3 0 0 0 0 0 0", body));
    ASSERT_TRUE(r.status.ok) << r.status.message;
    const std::vector<Element> e = fileElements(r.session.mechanism.parts[0].bodies[0].loops[0]);
    ASSERT_EQ(e.size(), 6u);
    EXPECT_EQ(e[0].start, (Point{1, 0}));
    EXPECT_EQ(e[1].start, (Point{2, 0}));
    for (int k = 1; k <= 2; ++k) {
        const double c = std::cos(k), s = std::sin(k);
        expectNear(e[2 * k].start, {c, s});
        expectNear(e[2 * k + 1].start, {2 * c, 2 * s});
        expectNear(e[2 * k].startNormal, {s, -c});
    }
}

TEST(Reader, TranslatingChainCopiesMoveAlongTheDirection) {
    // Type 4 at 90°: copies move along (0, 1), after the geometry angle turned the points.
    const std::string motion = "4 0 0 1.5707963267948966 0 0 1.5707963267948966";
    const std::string body = "1 0 1\n1\n1\n0 0 1 0 2 0 1\n2 0 3";
    const Loaded r = load(onePart(motion, body));
    ASSERT_TRUE(r.status.ok) << r.status.message;
    const std::vector<Element>& e = r.session.mechanism.parts[0].bodies[0].loops[0].elements;
    ASSERT_EQ(e.size(), 2u);
    expectNear(e[0].start, {0, 1});  // (1, 0) turned by the geometry angle
    expectNear(e[1].start, {0, 4}, 1e-15);
    expectNear(e[1].end, {0, 5}, 1e-15);
}

TEST(Reader, ZeroCopiesAndRepeatedZeroDisplacements) {
    // A chain with no displacement contributes nothing; a list holding 0 twice places
    // the elements twice, each as an independent record.
    const std::string body =
        "1 0 1\n2\n1\n0 0 0 0 1 0 1\n0\n1\n0 0 1 0 1 1 1\n2 0 0";
    const Loaded r = load(onePart("3 0 0 0 0 0 0", body));
    ASSERT_TRUE(r.status.ok) << r.status.message;
    const std::vector<Element>& e = r.session.mechanism.parts[0].bodies[0].loops[0].elements;
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].start, (Point{1, 0}));
    EXPECT_EQ(e[1].start, (Point{1, 0}));
    EXPECT_NE(&e[0], &e[1]);
}

TEST(Reader, LoopsAfterTheFirstAreReversed) {
    // Outer loop and one hole with three elements each, written in the same order.
    const std::string loop = "1\n3\n0 0 0 0 1 0 1\n0 0 1 0 0 1 1\n0 0 0 1 0 0 1\n1 0";
    const Loaded r = load(onePart("3 0 0 0 0 0 0", "2 0 1\n" + loop + "\n" + loop));
    ASSERT_TRUE(r.status.ok) << r.status.message;
    const Body& b = r.session.mechanism.parts[0].bodies[0];
    ASSERT_EQ(b.loops.size(), 2u);
    const std::vector<Element> outer = fileElements(b.loops[0]);
    const std::vector<Element> hole = fileElements(b.loops[1]);
    EXPECT_EQ(outer[0].start, (Point{0, 0}));
    EXPECT_EQ(outer[2].start, (Point{0, 1}));
    // Only the order changes; the records are as read.
    EXPECT_EQ(hole[0].start, outer[2].start);
    EXPECT_EQ(hole[1].start, outer[1].start);
    EXPECT_EQ(hole[2].start, outer[0].start);
    EXPECT_EQ(hole[0].startNormal, outer[2].startNormal);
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
    const std::string body = "1 0 1\n1\n1\n1 7 1 0 0 0 1 0 0 1 0 0\n1 0";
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
        {0, "0 0 2 -1 0 0", "t.mech: header: expected a count of 0 or more (pairCount), found -1"},
        {0, "0 0 99999999999 1 0 0",
         "t.mech: header: expected an integer (partCount), found \"99999999999\""},
        {1, "cam -1 200 40 40 0",
         "t.mech: part 0 \"cam\": expected a count of 0 or more (bodyCount), found -1"},
        {7, "-4 0 1.5707963267948966 3.141592653589793 -1.5707963267948966",
         "t.mech: part 0 \"cam\", body 0, loop 0, chain 0: expected a count of 0 or more "
         "(copyCount), found -4"},
        {18, "0 2 0.001", "t.mech: pair 0: expected a part number 0 to 1 (indexB), found 2"},
        {18, "-1 1 0.001", "t.mech: pair 0: expected a part number 0 to 1 (indexA), found -1"},
        {18, "0 1 nan", "t.mech: pair 0: expected a real (tolerance), found \"nan\""},
        {18, "0 1 0", "t.mech: pair 0: expected a tolerance greater than 0 (tolerance), found 0"},
        {18, "0 1 -0.1",
         "t.mech: pair 0: expected a tolerance greater than 0 (tolerance), found -0.1"},
        {18, "1 1 0.001", "t.mech: pair 0: expected a part other than part 1 (indexB), found 1"},
        {19, "1 6.283185307179586 1 5 1",
         "t.mech: script entry 0, drive 0: expected a part number 0 to 1 (partIndex), found 5"},
        {19, "1 6.283185307179586 -1 0 1",
         "t.mech: script entry 0: expected a count of 0 or more (driveCount), found -1"},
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
    const std::string bowTie = "1 0 1\n1\n4\n0 0 0 0 1 1 1\n0 0 1 1 1 0 1\n0 0 1 0 0 1 1\n"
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
        "1\n4\n0 0 0.5 0.5 0.5 1.5 1\n0 0 0.5 1.5 1.5 1.5 1\n0 0 1.5 1.5 1.5 0.5 1\n"
        "0 0 1.5 0.5 0.5 0.5 1\n1 0";
    const Loaded read = load(onePart("3 0 0 0 0 0 0", rounded));
    EXPECT_TRUE(read.status.ok) << read.status.message;
    // The mechanism the outside check found wrong: a concave arc runs into a segment at
    // a hairpin and crosses it 0.019 from their junction.
    Session session;
    const ReadStatus status = loadMechanismFile(
        std::string(KINEMAP_SOURCE_DIR) +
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

}  // namespace
}  // namespace kinemap
