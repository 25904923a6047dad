// The DXF reader and writer of profiles: fixtures written by ezdxf (dxf_fixtures.py) read
// into the expected exact elements, the places of gaps and bad input, and the writer's
// files read back both by ezdxf and by the reader.

#include "design/dxf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../test_files.h"

namespace kinemap {
namespace {

namespace fs = std::filesystem;

// The path is taken from the source tree and not from the working directory, so the tests find the
// script wherever they are started. It is run in two modes: "write DIR" makes the fixtures, and
// "read FILE" prints what ezdxf finds in a file we wrote.
const fs::path script = fs::path(KINEMAP_SOURCE_DIR) / "tests/design/dxf_fixtures.py";

// A python3 that has ezdxf: the first on the PATH, else Debian's own (a PATH may put a
// python of its own first).
std::string pythonWithEzdxf() {
    // The import itself is the probe: the shell returns 0 only when the interpreter exists and can
    // load ezdxf, so a python3 without the module falls through to the next candidate. Its output
    // is discarded, as a failed probe is not yet an error.
    for (const std::string candidate : {"python3", "/usr/bin/python3"})
        if (std::system((candidate + " -c 'import ezdxf' >/dev/null 2>&1").c_str()) == 0)
            return candidate;
    // Empty stands for "none found"; SetUpTestSuite turns it into the setup error.
    return "";
}

// The output of a command, with whether it succeeded.
bool run(const std::string& command, std::string& output) {
    // The process id keeps test processes that run at the same time from overwriting each other's
    // output file.
    const fs::path out = fs::temp_directory_path() / ("kinemap_dxf_" + std::to_string(::getpid()));
    // Redirecting stdout first and then pointing stderr at it puts both in the one file, so a
    // Python traceback ends up in the output that a failing test prints.
    const int status = std::system((command + " >" + out.string() + " 2>&1").c_str());
    output = testing::slurp(out);
    fs::remove(out);
    return status == 0;
}

// Shares one set of generated fixtures among the cases that need Python. The suite's setup cannot
// fail a case by itself in a readable way, so it records the reason in setupError_, and SetUp then
// fails each case with it. The cases go through readFixture for a result and through fixtureError
// for a refusal.
class DxfTest : public ::testing::Test {
protected:
    // Runs once per process, before the first case of the suite. On a missing Python it returns
    // with dir_ still empty, which tells TearDownTestSuite that there is nothing to remove.
    static void SetUpTestSuite() {
        python_ = pythonWithEzdxf();
        if (python_.empty()) {
            setupError_ = "python3 with ezdxf is missing (install Debian's python3-ezdxf)";
            return;
        }
        // CTest runs each case in its own process, several at once: each writes its own
        // copy of the fixtures.
        dir_ =
            fs::path(KINEMAP_BINARY_DIR) / "tests/design/dxf_fixtures" / std::to_string(::getpid());
        // Process ids are reused, so a directory left by an earlier run that was killed could
        // carry the same name. Clearing it keeps old fixtures out; the script then starts without
        // the directory and has to create it.
        fs::remove_all(dir_);
        std::string output;
        if (!run(python_ + " " + script.string() + " write " + dir_.string(), output))
            setupError_ = "the fixture script failed: " + output;
    }

    // The check matters when Python was not found: dir_ is then an empty path that names no
    // directory of ours.
    static void TearDownTestSuite() {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // A fatal assertion in SetUp keeps the body of the case from running, so a missing ezdxf shows
    // up as one clear failure per case and not as a row of unreadable files. It is a failure on
    // purpose of the macro, not a skip.
    void SetUp() override { ASSERT_TRUE(setupError_.empty()) << setupError_; }

    // The default unit, Unitless, asks for the lengths as the file holds them, so expected values
    // can be written in the fixture's own numbers. The stream is opened in binary mode so that the
    // reader sees the line ends and control bytes unchanged.
    static DxfReadResult readFixture(const std::string& name, const std::string& layer,
                                     LengthUnit unit = LengthUnit::Unitless,
                                     double tolerance = 1e-9) {
        std::ifstream in(dir_ / name, std::ios::binary);
        DxfReadOptions options;
        options.layer = layer;
        options.unit = unit;
        options.joinTolerance = tolerance;
        return readDxfProfile(in, options);
    }

    // The message of reading a fixture, "" when it reads.
    static std::string fixtureError(const std::string& name, const std::string& layer,
                                    double tolerance = 1e-9) {
        // Only ProfileError is turned into a message. Any other exception passes through and fails
        // the case, so an error of the wrong type is not mistaken for a refusal.
        try {
            readFixture(name, layer, LengthUnit::Unitless, tolerance);
        } catch (const ProfileError& error) {
            return error.message;
        }
        return "";
    }

    // These are static because GoogleTest builds a new DxfTest object for each case, while
    // SetUpTestSuite is static and fills them once for all of them.
    static std::string python_;
    static std::string setupError_;
    static fs::path dir_;
};

std::string DxfTest::python_;
std::string DxfTest::setupError_;
fs::path DxfTest::dir_;

// Every loop closed with shared ends bitwise equal, and every arc's ends on its circle.
void expectJoined(const Profile& profile) {
    for (std::size_t l = 0; l < profile.loops.size(); ++l) {
        const std::vector<ProfileElement>& es = profile.loops[l].elements;
        // A fatal assertion here leaves only this helper, not the test that called it. Tests
        // therefore assert sizes themselves before they index into a loop.
        ASSERT_FALSE(es.empty());
        for (std::size_t k = 0; k < es.size(); ++k) {
            const ProfileElement& e = es[k];
            // The index wraps, so the last element is compared with the first. A loop of one
            // element is compared with itself, which means that a full circle must have an end
            // equal to its start. The comparison is exact: a tolerance here would hide ends that
            // were only brought close together.
            EXPECT_TRUE(e.end == es[(k + 1) % es.size()].start) << "loop " << l << " element " << k;
            if (e.kind == ElementKind::Arc) {
                // Rounding errors grow with the size of the numbers that are subtracted, so the
                // allowance grows with them: a radius of 1000 around (5000, 0) gives a scale of
                // 6000 and allows 6e-10.
                const double scale = e.radius + std::hypot(e.center.x, e.center.y);
                EXPECT_NEAR(std::hypot(e.start.x - e.center.x, e.start.y - e.center.y), e.radius,
                            1e-13 * scale);
                EXPECT_NEAR(std::hypot(e.end.x - e.center.x, e.end.y - e.center.y), e.radius,
                            1e-13 * scale);
            }
        }
    }
}

// The difference may equal the tolerance, so a tolerance of 0 demands equal coordinates. A NaN
// fails at any tolerance.
void expectPoint(Point actual, Point expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

void expectSegment(const ProfileElement& e, Point a, Point b, double tolerance = 1e-12) {
    EXPECT_EQ(e.kind, ElementKind::Segment);
    expectPoint(e.start, a, tolerance);
    expectPoint(e.end, b, tolerance);
}

void expectArc(const ProfileElement& e, Point a, Point b, Point c, double r, bool ccw,
               double tolerance = 1e-12) {
    // This one is fatal because the centre, radius and sense compared below mean nothing for a
    // segment.
    ASSERT_EQ(e.kind, ElementKind::Arc);
    expectPoint(e.start, a, tolerance);
    expectPoint(e.end, b, tolerance);
    expectPoint(e.center, c, tolerance);
    EXPECT_NEAR(e.radius, r, tolerance);
    EXPECT_EQ(e.counterClockwise, ccw);
}

// The 1-based number of the first line of text holding token.
long long lineOf(const std::string& text, const std::string& token) {
    // The token may stand anywhere in a line, so a marker must not also occur inside an earlier
    // line of the text. A token that is not found gives -1, which matches no line number a message
    // can carry.
    const std::vector<std::string> lines = testing::linesOf(text);
    for (std::size_t k = 0; k < lines.size(); ++k)
        if (lines[k].find(token) != std::string::npos) return static_cast<long long>(k) + 1;
    return -1;
}

// The N of a message "line N: ...", -1 when it does not start so.
long long messageLine(const std::string& message) {
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    if (message.rfind("line ", 0) != 0) return -1;
    const std::size_t colon = message.find(':');
    if (colon == std::string::npos) return -1;
    return std::atoll(message.substr(5, colon - 5).c_str());
}

TEST_F(DxfTest, LinesAndArcsOutOfOrderMakeOneLoopInTheFirstPiecesSense) {
    const DxfReadResult read = readFixture("mm.dxf", "cut");  // layer names ignore case
    expectJoined(read.profile);
    ASSERT_EQ(read.profile.loops.size(), 1u);
    const std::vector<ProfileElement>& es = read.profile.loops[0].elements;
    ASSERT_EQ(es.size(), 4u);
    // The arcs' ends at multiples of 90° are exact, so every coordinate is.
    expectSegment(es[0], {0, 0}, {40, 0}, 0);
    // The tolerance of 0 checks that the reader takes the ends at quarter turns without the
    // rounding of sine and cosine: in doubles, the cosine of π/2 is about 6e-17 and not 0.
    expectArc(es[1], {40, 0}, {40, 20}, {40, 10}, 10, true, 0);
    expectSegment(es[2], {40, 20}, {0, 20}, 0);  // the LINE drawn the other way
    expectArc(es[3], {0, 20}, {0, 0}, {0, 10}, 10, true, 0);
    // Two TEXT and a POINT on the layer: one warning a kind, each at its first entity.
    ASSERT_EQ(read.warnings.size(), 2u);
    const std::string text = testing::slurp(dir_ / "mm.dxf");
    EXPECT_NE(read.warnings[0].find("TEXT entities on layer 'cut' are skipped"), std::string::npos)
        << read.warnings[0];
    // The expected line is found in the fixture itself and not written down as a number, because
    // what ezdxf puts before the entities decides it. Starting at ENTITIES skips any equal line in
    // the sections before it, and the added 1 turns the index into a line number.
    const std::vector<std::string> lines = testing::linesOf(text);
    const auto entities = std::find(lines.begin(), lines.end(), "ENTITIES");
    const auto firstText = std::find(entities, lines.end(), "TEXT");
    EXPECT_EQ(messageLine(read.warnings[0]), firstText - lines.begin() + 1) << read.warnings[0];
    EXPECT_NE(read.warnings[1].find("POINT"), std::string::npos) << read.warnings[1];
}

TEST_F(DxfTest, BulgesBecomeArcsWithTheirExactCentres) {
    const DxfReadResult read = readFixture("mm.dxf", "HOLES");
    expectJoined(read.profile);
    EXPECT_TRUE(read.warnings.empty());
    ASSERT_EQ(read.profile.loops.size(), 3u);
    // The closed D: a half turn (centre on its chord) and a clockwise quarter turn, whose
    // centre lies half a chord to the right of it: (3, 7), radius 2√2.
    const std::vector<ProfileElement>& d = read.profile.loops[0].elements;
    ASSERT_EQ(d.size(), 4u);
    expectSegment(d[0], {5, 5}, {9, 5});
    expectArc(d[1], {9, 5}, {9, 9}, {9, 7}, 2, true);
    expectSegment(d[2], {9, 9}, {5, 9});
    expectArc(d[3], {5, 9}, {5, 5}, {3, 7}, 2 * std::numbers::sqrt2, false);
    // The circle.
    ASSERT_EQ(read.profile.loops[1].elements.size(), 1u);
    // A circle has no ends of its own, so the reader gives it the point at 0° for both: 20 + 3 =
    // 23.
    expectArc(read.profile.loops[1].elements[0], {23, 10}, {23, 10}, {20, 10}, 3, true);
    // An open polyline closed by a LINE: bulge 0.5 over a chord of 4 is an arc of radius
    // 4 (1 + 0.25) / (4 × 0.5) = 2.5 whose centre is 1.5 above the chord's middle.
    const std::vector<ProfileElement>& t = read.profile.loops[2].elements;
    ASSERT_EQ(t.size(), 3u);
    // As a check on the centre: the arc's height over the chord is 0.5 × 4 / 2 = 1, and a
    // counter-clockwise arc lies to the right of its chord, here below it. Its lowest point is
    // thus at y = 5 - 1 = 4, and the centre at 4 + 2.5 = 6.5.
    expectArc(t[0], {30, 5}, {34, 5}, {32, 6.5}, 2.5, true);
    expectSegment(t[1], {34, 5}, {34, 9});
    expectSegment(t[2], {34, 9}, {30, 5});
}

TEST_F(DxfTest, OldStylePolylinesWithVertices) {
    const DxfReadResult plate = readFixture("inch.dxf", "PLATE");
    expectJoined(plate.profile);
    ASSERT_EQ(plate.profile.loops.size(), 1u);
    const std::vector<ProfileElement>& p = plate.profile.loops[0].elements;
    // Four elements from a closed polyline means that the closing span, from the last vertex back
    // to the first, counts as an element too.
    ASSERT_EQ(p.size(), 4u);
    expectSegment(p[0], {0, 0}, {2, 0});
    expectArc(p[1], {2, 0}, {2, 1}, {2, 0.5}, 0.5, true);
    expectSegment(p[2], {2, 1}, {0, 1});
    expectSegment(p[3], {0, 1}, {0, 0});
    // An open quarter-turn polyline and its chord.
    const DxfReadResult lens = readFixture("inch.dxf", "LENS");
    expectJoined(lens.profile);
    ASSERT_EQ(lens.profile.loops.size(), 1u);
    ASSERT_EQ(lens.profile.loops[0].elements.size(), 2u);
    // The arc runs from -90° at (3, 0) to 0° at (4, 1), and the chord listed after it is what
    // closes the loop.
    expectArc(lens.profile.loops[0].elements[0], {3, 0}, {4, 1}, {3, 1}, 1, true);
    expectSegment(lens.profile.loops[0].elements[1], {4, 1}, {3, 0});
}

TEST_F(DxfTest, EntitiesSeenFromBelowAreMirrored) {
    // Extrusion (0, 0, -1): the entity's own x runs against the drawing's.
    const DxfReadResult circle = readFixture("mm.dxf", "MIRRORED");
    ASSERT_EQ(circle.profile.loops.size(), 1u);
    // In the entity's own coordinates the centre is (5, 0) and the 0° point (6, 0). Negating x
    // gives (-5, 0) and (-6, 0), and a mirror reverses the sense, so the circle comes out
    // clockwise.
    expectArc(circle.profile.loops[0].elements[0], {-6, 0}, {-6, 0}, {-5, 0}, 1, false);
    // Its arc from 0° to 180° runs, in the drawing, clockwise over the top from (-2, 0).
    const DxfReadResult arc = readFixture("mm.dxf", "MIRRORED_ARC");
    expectJoined(arc.profile);
    ASSERT_EQ(arc.profile.loops.size(), 1u);
    ASSERT_EQ(arc.profile.loops[0].elements.size(), 2u);
    expectArc(arc.profile.loops[0].elements[0], {-2, 0}, {2, 0}, {0, 0}, 2, false);
    expectSegment(arc.profile.loops[0].elements[1], {2, 0}, {-2, 0});
}

// The profile with every length multiplied by k.
Profile scaled(Profile profile, double k) {
    // The profile was passed by value, so the caller's copy keeps its lengths. The sense of an arc
    // needs no change, as the factors used here are positive.
    for (ProfileLoop& loop : profile.loops)
        for (ProfileElement& e : loop.elements) {
            e.start = k * e.start;
            e.end = k * e.end;
            e.center = k * e.center;
            e.radius *= k;
        }
    return profile;
}

// Same loops, same elements in the same order and sense, lengths within tolerance.
void expectSameProfile(const Profile& actual, const Profile& expected, double tolerance) {
    // The counts are checked fatally before the loops, since the indexing below would run past the
    // end of the shorter profile.
    ASSERT_EQ(actual.loops.size(), expected.loops.size());
    for (std::size_t l = 0; l < actual.loops.size(); ++l) {
        const std::vector<ProfileElement>& a = actual.loops[l].elements;
        const std::vector<ProfileElement>& b = expected.loops[l].elements;
        ASSERT_EQ(a.size(), b.size()) << "loop " << l;
        for (std::size_t k = 0; k < a.size(); ++k) {
            // The helpers below report only their own lines, so the trace is what tells which
            // element of which loop differed.
            SCOPED_TRACE("loop " + std::to_string(l) + " element " + std::to_string(k));
            // A full circle is written as a CIRCLE, which has no sense: it reads back
            // counter-clockwise.
            const bool ccw = b[k].start == b[k].end || b[k].counterClockwise;
            // The kind is taken from the expected element; expectArc and expectSegment then check
            // that the actual one has the same kind.
            if (b[k].kind == ElementKind::Arc)
                expectArc(a[k], b[k].start, b[k].end, b[k].center, b[k].radius, ccw, tolerance);
            else
                expectSegment(a[k], b[k].start, b[k].end, tolerance);
        }
    }
}

TEST_F(DxfTest, LengthsAreScaledFromTheFilesUnitToTheCallers) {
    struct Case {
        const char* file;
        const char* layer;
        LengthUnit unit;
        double scale;        // from the lengths as written
        bool noUnitWarning;  // the file has no unit while one is asked for
    };
    const Case cases[] = {
        {"inch.dxf", "PLATE", LengthUnit::Millimetre, 25.4, false},
        {"inch.dxf", "PLATE", LengthUnit::Inch, 1, false},
        {"inch.dxf", "PLATE", LengthUnit::Foot, 1.0 / 12, false},
        {"inch.dxf", "PLATE", LengthUnit::Metre, 0.0254, false},
        {"mm.dxf", "CUT", LengthUnit::Centimetre, 0.1, false},
        {"mm.dxf", "CUT", LengthUnit::Inch, 1 / 25.4, false},
        {"mm.dxf", "CUT", LengthUnit::Unitless, 1, false},
        {"unitless.dxf", "0", LengthUnit::Millimetre, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " in " + lengthUnitName(c.unit));
        // The same layer read without a unit is the reference. The case thus tests the scaling
        // alone, and the shapes themselves are left to the cases above.
        const DxfReadResult asWritten = readFixture(c.file, c.layer);
        const DxfReadResult read = readFixture(c.file, c.layer, c.unit);
        expectJoined(read.profile);
        // The tolerance is 1e-12 relative to lengths of about 50, such as the plate's 2 inches,
        // which become 50.8 mm.
        expectSameProfile(read.profile, scaled(asWritten.profile, c.scale), 1e-12 * 50);
        // Only the last warning is examined, because the layer CUT also yields warnings about
        // skipped entities, which say nothing about units.
        const bool warned =
            !read.warnings.empty() && read.warnings.back().find("no unit") != std::string::npos;
        EXPECT_EQ(warned, c.noUnitWarning);
    }
    // These are compared exactly, not within a tolerance, so the factor itself must not carry the
    // rounding of a detour through another unit.
    EXPECT_EQ(lengthUnitScale(LengthUnit::Inch, LengthUnit::Millimetre), 25.4);
    EXPECT_EQ(lengthUnitScale(LengthUnit::Foot, LengthUnit::Inch), 12);
    EXPECT_EQ(lengthUnitFromName("cm"), LengthUnit::Centimetre);
    EXPECT_EQ(lengthUnitFromName("inch"), std::nullopt);
}

TEST_F(DxfTest, AGapIsToldWithBothEndsAndTheirPlaces) {
    const std::string text = testing::slurp(dir_ / "mm.dxf");
    // The join tolerance of 0.1 is wider than the default but still below the gap of 0.5, so the
    // pieces must be reported as open.
    const std::string message = fixtureError("mm.dxf", "OPEN", 0.1);
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message.find('\n'), std::string::npos);
    EXPECT_NE(message.find("does not close: a gap of 0.5 between the end (0, 0.5) of LINE "
                           "(handle "),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("the start (0, 0) of LINE"), std::string::npos) << message;
    // The place is the third line of the layer: its kind, then its handle and layer.
    const std::vector<std::string> lines = testing::linesOf(text);
    const long long n = messageLine(message);
    ASSERT_GT(n, 0) << message;
    // This guards the indexing below, which would otherwise read past the end if the message named
    // a line near the end of the file.
    ASSERT_LT(n + 5, static_cast<long long>(lines.size()));
    // The line number counts from 1, so lines[n - 1] is the line named. lines[n] holds the group
    // code of the handle, and lines[n + 1] its value.
    EXPECT_EQ(lines[n - 1], "LINE");
    const std::string handle = lines[n + 1];
    EXPECT_NE(message.find("handle " + handle + ", line " + std::to_string(n)), std::string::npos)
        << message;
    // A tolerance past the gap closes it, the ends copied.
    const DxfReadResult closed = readFixture("mm.dxf", "OPEN", LengthUnit::Unitless, 0.6);
    expectJoined(closed.profile);
    ASSERT_EQ(closed.profile.loops.size(), 1u);
    // Still three elements: the gap is closed by moving ends together, not by adding a short
    // segment across it.
    EXPECT_EQ(closed.profile.loops[0].elements.size(), 3u);
}

TEST_F(DxfTest, FilesThatCannotMakeAnOutlineAreRefused) {
    struct Case {
        const char* file;
        const char* layer;
        const char* expected;
    };
    const Case cases[] = {
        {"mm.dxf", "TWICE", "three or more piece ends meet within the join tolerance"},
        {"mm.dxf", "SPLINE", "SPLINE on layer 'SPLINE': only LINE, ARC, CIRCLE"},
        {"mm.dxf", "NOPE",
         "no LINE, ARC, CIRCLE, LWPOLYLINE or POLYLINE on layer 'NOPE' "
         "(layers with entities: 'CUT', 'HOLES'"},
        {"binary.dxf", "CUT", "line 1: a binary DXF file"},
    };
    for (const Case& c : cases) {
        const std::string message = fixtureError(c.file, c.layer);
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.layer << ": " << message;
        // Even a refusal that concerns the whole file, such as a layer without entities, must
        // start with a line number.
        EXPECT_GT(messageLine(message), 0) << message;
    }
}

// ---- Bad input, written by hand --------------------------------------------------------

// A DXF file with the given HEADER groups and ENTITIES groups, as lines.
std::string dxf(const std::string& header, const std::string& entities) {
    return "0\nSECTION\n2\nHEADER\n" + header + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities +
           "0\nENDSEC\n0\nEOF\n";
}

// A closed LWPOLYLINE on layer 0 through the given "10\nX\n20\nY\n" groups.
std::string lwpolyline(const std::string& vertices, const std::string& count = "3") {
    // Group 70 with value 1 marks the polyline as closed. The count is a separate text and is not
    // derived from the vertices, so that a case can declare a false count or one that is no
    // number.
    return "0\nLWPOLYLINE\n8\n0\n90\n" + count + "\n70\n1\n" + vertices;
}

const std::string triangle = "10\n0\n20\n0\n10\n1\n20\n0\n10\n0\n20\n1\n";

std::string readError(const std::string& text, const DxfLimits& limits = {},
                      double tolerance = 1e-9) {
    std::istringstream in(text);
    DxfReadOptions options;
    options.layer = "0";
    options.joinTolerance = tolerance;
    options.limits = limits;
    // An empty result means that the text was read. Exceptions other than ProfileError are not
    // caught here, so they fail the calling test.
    try {
        readDxfProfile(in, options);
    } catch (const ProfileError& error) {
        return error.message;
    }
    return "";
}

TEST(DxfBadInput, EachIsOneLineNamingItsPlace) {
    const std::string good = dxf("9\n$INSUNITS\n70\n4\n", lwpolyline(triangle));
    // The cases below are this text, or close relatives of it, with one thing spoiled. If it did
    // not read cleanly, they could be refused for some other reason.
    ASSERT_EQ(readError(good), "");
    DxfLimits fewPieces;
    // The limits sit just below what the cases hold: a triangle has three vertices against 2
    // pieces, a line of 65 characters is one over 64, and two POINTs are one over a single entity.
    fewPieces.maxPieces = 2;
    DxfLimits shortLines;
    shortLines.maxLineLength = 64;
    DxfLimits fewEntities;
    fewEntities.maxEntities = 1;
    // The marker ties the message to its place: the line number must be that of the first line
    // that contains it. It stays empty where the fault is in what is absent, such as a missing
    // section. The two defaults let most cases leave out limits and tolerance.
    struct Case {
        const char* name;
        std::string text;
        std::string expected;  // part of the message
        std::string marker;    // the message's line is the first holding it ("" for any)
        DxfLimits limits = {};
        double tolerance = 1e-9;
    };
    // Texts with a NUL byte are built with an explicit length, as a plain literal would end at the
    // NUL. The truncated texts are cut by position: "LWPOLYLINE" has 10 characters and "\n8\n" has
    // 3, so keeping 13 leaves group code 8 without a value. The arc past the limit has a centre
    // and a radius of 9e11, each within 1e12, but it reaches 1.8e12 along x.
    const Case cases[] = {
        {"empty", "", "an empty file", ""},
        {"not DXF", "hello\nworld\n",
         "expected a group code (an integer), found 'hello': not a "
         "DXF file",
         "hello"},
        {"binary", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + "\x01\x02", "binary DXF",
         "AutoCAD"},
        {"NUL byte", dxf("", lwpolyline(triangle + std::string("999\nab\0c\n", 9))), "NUL byte",
         "ab"},
        {"truncated in a group", good.substr(0, good.find("LWPOLYLINE") + 13),
         "the file ends after group code 8 without its value", ""},
        {"truncated in the entities", good.substr(0, good.rfind("0\nENDSEC")),
         "the file ends inside the ENTITIES section (a truncated file)", ""},
        {"truncated in the header", good.substr(0, good.find("0\nENDSEC")),
         "the file ends inside the HEADER section", ""},
        {"no entities", "0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nEOF\n", "no ENTITIES section", ""},
        {"NaN", dxf("", lwpolyline("10\n0\n20\nnan\n10\n1\n20\n0\n10\n0\n20\n1\n")),
         "the coordinate 'nan' of LWPOLYLINE is not a finite number", "nan"},
        {"infinite", dxf("", lwpolyline("10\n-inf\n20\n0\n10\n1\n20\n0\n10\n0\n20\n1\n")),
         "not a finite number", "inf"},
        {"overflowing", dxf("", lwpolyline("10\n1e400\n20\n0\n10\n1\n20\n0\n10\n0\n20\n1\n")),
         "not a finite number", "1e400"},
        {"too large", dxf("", lwpolyline("10\n2e12\n20\n0\n10\n1\n20\n0\n10\n0\n20\n1\n")),
         "the coordinate '2e12' of LWPOLYLINE is beyond the limit 1e+12", "2e12"},
        {"not a number", dxf("", lwpolyline("10\n0\n20\n1,5\n10\n1\n20\n0\n10\n0\n20\n1\n")),
         "expected a number for group code 20 of LWPOLYLINE, found '1,5'", "1,5"},
        {"huge count", dxf("", lwpolyline(triangle, "999999999999")),
         "a LWPOLYLINE of 999999999999 vertices (at most 1000000)", "LWPOLYLINE"},
        {"count not an integer", dxf("", lwpolyline(triangle, "3.5")),
         "expected an integer for group code 90", "3.5"},
        {"too many vertices", good, "a LWPOLYLINE of more than 2 vertices", "", fewPieces},
        {"too many entities", dxf("", "0\nPOINT\n8\n1\n0\nPOINT\n8\n2\n"), "more than 1 entities",
         "", fewEntities},
        {"too long a line", dxf("", lwpolyline(triangle) + "999\n" + std::string(65, 'x') + "\n"),
         "a line longer than 64 characters", "xxx", shortLines},
        {"unknown unit", dxf("9\n$INSUNITS\n70\n99\n", lwpolyline(triangle)),
         "$INSUNITS 99 is not a known unit", "99"},
        {"radius 0", dxf("", "0\nCIRCLE\n8\n0\n10\n1\n20\n1\n40\n0\n"), "CIRCLE of radius 0",
         "CIRCLE"},
        {"tilted", dxf("", "0\nCIRCLE\n8\n0\n10\n1\n20\n1\n40\n1\n210\n1\n220\n0\n230\n1\n"),
         "CIRCLE not in the drawing plane: its extrusion is (1, 0, 1)", "CIRCLE"},
        {"3D polyline", dxf("", "0\nPOLYLINE\n8\n0\n70\n8\n0\nVERTEX\n8\n0\n0\nSEQEND\n"),
         "a 3D or mesh POLYLINE", "POLYLINE"},
        {"arc past the limit", dxf("", "0\nARC\n8\n0\n10\n9e11\n20\n0\n40\n9e11\n51\n90\n"),
         "ARC (line 12) reaches beyond the length limit 1e+12", "ARC"},
        {"bulge too large",
         dxf("", lwpolyline("10\n0\n20\n0\n42\n1e200\n10\n1\n20\n0\n10\n0\n20\n1\n")),
         "the bulge '1e200' of LWPOLYLINE is beyond the limit", "1e200"},
        {"join tolerance",
         good,
         "the join tolerance nan is not a finite number",
         "",
         {},
         std::nan("")},
        {"entity expected", dxf("", "8\n0\n"), "expected an entity (group code 0)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = readError(c.text, c.limits, c.tolerance);
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        // The join tolerance comes from the caller's options and not from the file, so its message
        // has no line to name.
        if (c.name == std::string("join tolerance")) continue;
        const long long n = messageLine(message);
        EXPECT_GT(n, 0) << message;
        if (!c.marker.empty()) {
            EXPECT_EQ(n, lineOf(c.text, c.marker)) << message;
        }
    }
}

// Unlike readError this lets a ProfileError escape, so a text that should read but does not fails
// the test. The layer is left at its default, which the messages below name as '0'.
DxfReadResult readText(const std::string& text, double tolerance) {
    std::istringstream in(text);
    DxfReadOptions options;
    options.joinTolerance = tolerance;
    return readDxfProfile(in, options);
}

TEST(DxfPieces, ThoseWithinTheToleranceAreDroppedOrClosed) {
    // A square with an extra vertex 1e-7 past a corner: the short span is dropped, told.
    const DxfReadResult square =
        readText(dxf("", lwpolyline("10\n0\n20\n0\n10\n1\n20\n0\n10\n1.0000001\n20\n0\n10\n1\n20\n"
                                    "1\n10\n0\n20\n1\n",
                                    "5")),
                 1e-6);
    // The neighbours of the dropped span no longer share a vertex as written, so this also checks
    // that the reader joined them exactly.
    expectJoined(square.profile);
    ASSERT_EQ(square.profile.loops.size(), 1u);
    EXPECT_EQ(square.profile.loops[0].elements.size(), 4u);
    ASSERT_EQ(square.warnings.size(), 1u);
    EXPECT_NE(square.warnings[0].find("1 piece on layer '0' no longer than the join tolerance "
                                      "1e-06 is dropped"),
              std::string::npos)
        << square.warnings[0];
    // Nothing but such pieces is no outline.
    EXPECT_NE(readError(dxf("", "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1e-12\n21\n0\n"))
                  .find("no outline on layer '0': its 1 pieces are all no longer than the join "
                        "tolerance"),
              std::string::npos);
    // An arc short of a full turn by less than the tolerance, or by less than a billionth
    // of its radius, is the full circle; one turning by less than a billionth of a radian
    // is its chord.
    const std::string nearlyClosed =
        dxf("",
            "0\nARC\n8\n0\n10\n0\n20\n0\n40\n1\n50\n10\n51\n9.9999999\n"
            "0\nARC\n8\n0\n10\n5000\n20\n0\n40\n1000\n50\n0\n51\n359.9999999999\n"
            "0\nARC\n8\n0\n10\n0\n20\n-1e6\n40\n1e6\n50\n90\n51\n90.00000001\n"
            "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n-1.7453292519943296e-4\n21\n0\n");
    // At radius 1, the first arc is 1e-7° short, a gap of about 1.7e-9. The second is 1e-10° short
    // at radius 1000, again about 1.7e-9, where a billionth of the radius is 1e-6. The third turns
    // 1e-8°, or 1.7e-10 radians, but at radius 1e6 its chord is 1.7e-4 long: too long to be
    // dropped as a short piece, so it has to survive as a segment, and the LINE closes it.
    const DxfReadResult arcs = readText(nearlyClosed, 1e-6);
    expectJoined(arcs.profile);
    ASSERT_EQ(arcs.profile.loops.size(), 3u);
    for (const std::size_t l : {0u, 1u}) {
        ASSERT_EQ(arcs.profile.loops[l].elements.size(), 1u);
        const ProfileElement& circle = arcs.profile.loops[l].elements[0];
        EXPECT_TRUE(circle.kind == ElementKind::Arc && circle.start == circle.end) << l;
    }
    ASSERT_EQ(arcs.profile.loops[2].elements.size(), 2u);
    EXPECT_EQ(arcs.profile.loops[2].elements[0].kind, ElementKind::Segment);
}

// Every prefix of a file, and copies with bytes changed at random, either read or end
// in one located line: nothing else escapes, and the reads end.
TEST(DxfBadInput, CutAndMangledFilesEndInOneLine) {
    const std::string good = dxf(
        "9\n$INSUNITS\n70\n1\n",
        lwpolyline("10\n0\n20\n0\n42\n0.5\n10\n1\n20\n0\n10\n0\n20\n1\n") +
            "0\nARC\n8\n0\n10\n5\n20\n5\n40\n1\n50\n0\n51\n180\n0\nLINE\n8\n0\n10\n4\n20\n5\n11\n"
            "6\n21\n5\n0\nPOLYLINE\n8\n0\n70\n1\n0\nVERTEX\n8\n0\n10\n9\n20\n9\n42\n-1\n0\nVERTEX\n"
            "8\n0\n10\n9\n20\n10\n0\nSEQEND\n");
    std::istringstream in(good);
    DxfReadOptions options;
    options.unit = LengthUnit::Millimetre;
    const DxfReadResult read = readDxfProfile(in, options);
    // The three loops are the polyline with a bulge, the half circle closed by the LINE, and the
    // old-style polyline of two vertices, whose bulge of -1 gives a half turn back along a
    // straight span. Reading it whole first shows that the cuts and changes start from a good
    // file.
    ASSERT_EQ(read.profile.loops.size(), 3u);
    expectJoined(read.profile);
    // A changed file may still be a valid one, so an empty message is accepted. What is tested is
    // the form of a refusal, and through readError that nothing but a ProfileError is thrown.
    const auto check = [](const std::string& text) {
        const std::string message = readError(text, {}, 1e-6);
        if (message.empty()) return;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_GT(messageLine(message), 0) << message;
    };
    // This starts at 0, the empty file, and stops one byte short of the whole, so each cut is
    // tried, in the middle of a code, a value or a line break.
    for (std::size_t n = 0; n < good.size(); ++n) check(good.substr(0, n));
    // The fixed seed makes each run try the same files, so a failure can be repeated.
    std::mt19937 random(7);
    // The bytes are chosen to get past the first checks: digits, signs and exponents make other
    // numbers, n, a, i and f can spell nan and inf, line breaks shift codes against values, and
    // the last two are bytes that plain text would not hold.
    const std::string bytes = "0123456789.-+eE \n\r\tnaifLINEARC\x01\xff";
    for (int trial = 0; trial < 3000; ++trial) {
        std::string text = good;
        // The language evaluates the right side of an assignment first, so the new byte is drawn
        // before its position and the sequence does not depend on the compiler. The three
        // positions may coincide.
        for (int k = 0; k < 3; ++k) text[random() % text.size()] = bytes[random() % bytes.size()];
        check(text);
    }
}

// ---- Writing -----------------------------------------------------------------------------

ProfileElement segment(Point a, Point b) {
    // The kind is left at its default, which the comparisons in these tests treat as Segment.
    ProfileElement e;
    e.start = a;
    e.end = b;
    return e;
}

ProfileElement arc(Point c, double r, double fromDegrees, double toDegrees, bool ccw) {
    // The ends are computed with rounding, so two elements meant to meet may differ in their last
    // bits; chain() removes such differences.
    const auto at = [&](double degrees) {
        const double t = degrees * std::numbers::pi / 180;
        return Point{c.x + r * std::cos(t), c.y + r * std::sin(t)};
    };
    ProfileElement e;
    e.kind = ElementKind::Arc;
    e.start = at(fromDegrees);
    e.end = at(toDegrees);
    e.center = c;
    e.radius = r;
    e.counterClockwise = ccw;
    return e;
}

// Elements end to end, each start copied from the end before it.
ProfileLoop chain(std::vector<ProfileElement> es) {
    // The index wraps, so the first element's start is replaced by the last one's end. The writer
    // refuses a loop whose neighbours differ even by 1e-9, so ends that only nearly agree would
    // not do. An arc's start may thereby move by a rounding error from its circle, which the
    // tolerances of the tests absorb.
    for (std::size_t k = 0; k < es.size(); ++k) es[(k + 1) % es.size()].start = es[k].end;
    return ProfileLoop{es};
}

// A profile with segments, arcs both ways, an arc of more than a half turn and a circle.
Profile sampleProfile() {
    Profile p;
    // The first arc bulges out to the right. The second goes clockwise from 90° to -90°, through
    // 0°, so it cuts a notch into the plate that reaches x = 5.
    p.loops.push_back(chain({segment({0, 0}, {10, 0}), arc({10, 5}, 5, -90, 90, true),
                             segment({10, 10}, {0, 10}), arc({0, 5}, 5, 90, -90, false)}));
    // Counter-clockwise from 30° to 330° is a turn of 300°, which a writer or reader that took the
    // shorter way round would turn into 60°.
    ProfileElement keyhole = arc({30, 0}, 2, 30, 330, true);
    p.loops.push_back(chain({keyhole, segment(keyhole.end, keyhole.start)}));
    // It is clockwise on purpose of the comparison in expectSameProfile: the sense is lost in a
    // CIRCLE, and the circle must come back counter-clockwise.
    ProfileElement circle = arc({20, 0}, 1.5, 0, 0, false);
    circle.end = circle.start;
    p.loops.push_back(ProfileLoop{{circle}});
    // A radius of 1/3 and ends at 200° and 100° have no short decimal form, so the file must carry
    // enough digits for the vertices to come back bit for bit. The two segments copy the arc's
    // ends, so this loop needs no chain().
    const ProfileElement odd = arc({0, -10}, 1.0 / 3, 200, 100, false);
    const Point p1{0.3, -10.7};
    p.loops.push_back(ProfileLoop{{odd, segment(odd.end, p1), segment(p1, odd.start)}});
    return p;
}

TEST_F(DxfTest, WrittenProfilesReadBackTheSame) {
    const fs::path dir = testing::scratchDirectory("tests/design/dxf_written");
    const Profile profile = sampleProfile();
    const fs::path file = dir / "out.dxf";
    {
        // The inner block closes the stream, which writes out its buffer before the file is opened
        // for reading.
        std::ofstream out(file, std::ios::binary);
        writeDxfProfile(profile, out, {"OUT", LengthUnit::Inch});
    }
    // Ours: the same loops in the same order and sense; vertices keep their bits.
    std::ifstream in(file, std::ios::binary);
    DxfReadOptions options;
    options.layer = "OUT";
    options.unit = LengthUnit::Inch;
    const DxfReadResult read = readDxfProfile(in, options);
    EXPECT_TRUE(read.warnings.empty());
    expectJoined(read.profile);
    expectSameProfile(read.profile, profile, 1e-12 * 40);
    // Checking the starts is enough for all vertices, since expectJoined has shown each end equal
    // to the next start. Centres and radii are held only to the tolerance, as an arc in a polyline
    // is stored as a bulge and they are computed anew from it.
    for (std::size_t l = 0; l < profile.loops.size(); ++l)
        for (std::size_t k = 0; k < profile.loops[l].elements.size(); ++k)
            EXPECT_TRUE(read.profile.loops[l].elements[k].start ==
                        profile.loops[l].elements[k].start);
    // In millimetres, 25.4 times larger.
    std::ifstream again(file, std::ios::binary);
    // The same file is opened again because the first stream has been read through. Only the unit
    // asked for changes, so the difference must be the factor 25.4 alone.
    options.unit = LengthUnit::Millimetre;
    expectSameProfile(readDxfProfile(again, options).profile, scaled(profile, 25.4), 1e-9);

    // ezdxf: the unit, a closed polyline a loop exploding into our lines and arcs (its
    // arcs counter-clockwise from the start angle), a circle for the circle.
    std::string output;
    ASSERT_TRUE(run(python_ + " " + script.string() + " read " + file.string(), output)) << output;
    std::vector<std::vector<std::string>> rows;
    // Each line of the script's output becomes a row of words, which the loops below walk with a
    // single cursor, row, in step with the profile's elements.
    for (const std::string& line : testing::linesOf(output)) {
        std::istringstream words(line);
        rows.emplace_back();
        for (std::string w; words >> w;) rows.back().push_back(w);
    }
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"units", "1"}));
    std::size_t row = 1;
    // The checked access throws when a row has too few words, which fails the test and does not
    // read past the row's end.
    const auto number = [&](std::size_t r, std::size_t k) { return std::stod(rows[r].at(k)); };
    for (std::size_t l = 0; l < profile.loops.size(); ++l) {
        SCOPED_TRACE("loop " + std::to_string(l));
        const std::vector<ProfileElement>& es = profile.loops[l].elements;
        ASSERT_LT(row, rows.size());
        // In the sample profile the only loop of one element is the circle, which has a single row
        // and no polyline row before it.
        if (es.size() == 1) {
            ASSERT_EQ(rows[row].at(1), "circle");
            expectPoint({number(row, 2), number(row, 3)}, es[0].center, 1e-12);
            EXPECT_NEAR(number(row, 4), es[0].radius, 1e-12);
            ++row;
            continue;
        }
        // The number of vertices equals the number of elements: the polyline is closed, so its
        // first point is not repeated at the end.
        ASSERT_EQ(rows[row],
                  (std::vector<std::string>{"OUT", "polyline", "1", std::to_string(es.size())}));
        ++row;
        for (const ProfileElement& e : es) {
            ASSERT_LT(row, rows.size());
            if (e.kind == ElementKind::Segment) {
                ASSERT_EQ(rows[row].at(1), "line");
                expectPoint({number(row, 2), number(row, 3)}, e.start, 1e-12);
                expectPoint({number(row, 4), number(row, 5)}, e.end, 1e-12);
            } else {
                ASSERT_EQ(rows[row].at(1), "arc");
                const Point c{number(row, 2), number(row, 3)};
                const double r = number(row, 4);
                const auto at = [&](double degrees) {
                    const double t = degrees * std::numbers::pi / 180;
                    return Point{c.x + r * std::cos(t), c.y + r * std::sin(t)};
                };
                expectPoint(c, e.center, 1e-12);
                EXPECT_NEAR(r, e.radius, 1e-12);
                // A clockwise element therefore matches with its ends exchanged: the notch from
                // (0, 10) to (0, 0) appears as an arc that starts at the angle of (0, 0) and ends
                // at that of (0, 10).
                expectPoint(at(number(row, 5)), e.counterClockwise ? e.start : e.end, 1e-12);
                expectPoint(at(number(row, 6)), e.counterClockwise ? e.end : e.start, 1e-12);
            }
            ++row;
        }
    }
    // The cursor must have reached the end, or the file holds entities that the profile does not.
    EXPECT_EQ(row, rows.size()) << output;
}

TEST(DxfWriter, RefusesWhatItCannotWrite) {
    const Profile good = sampleProfile();
    Profile open = good;
    // The end of element 2 moves, but the message names element 3, since the break is found where
    // the next start fails to match.
    open.loops[0].elements[2].end.x += 1e-9;
    Profile nan = good;
    // The loop has two elements, and this end and the start below are the same shared point. Both
    // are set, and the message must speak of a coordinate that is not finite, not of a loop that
    // does not close, although a NaN is unequal even to itself.
    nan.loops[1].elements[1].end.y = std::nan("");
    nan.loops[1].elements[0].start.y = std::nan("");
    Profile empty = good;
    empty.loops[2].elements.clear();
    Profile zeroRadius = good;
    zeroRadius.loops[2].elements[0].radius = 0;
    struct Case {
        const char* name;
        // This is a reference, so the profiles above must outlive the table; they are locals of
        // the same function.
        const Profile& profile;
        std::string layer;
        std::string expected;
    };
    // For the layer with a line break, the message shows '?' in place of the break, which keeps it
    // on one line.
    const Case cases[] = {
        {"layer with a colon", good, "A:B", "the layer name 'A:B' holds the character ':'"},
        {"empty layer", good, "", "must have 1 to 255 characters"},
        {"layer with a line break", good, "A\nB", "the layer name 'A?B' holds the character '?'"},
        {"open loop", open, "0", "loop 0, element 3: does not start where the element before it"},
        {"NaN", nan, "0", "loop 1, element 0: a coordinate that is not finite"},
        {"empty loop", empty, "0", "loop 2: no elements"},
        {"zero radius", zeroRadius, "0", "loop 2, element 0: an arc without a finite centre"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        try {
            writeDxfProfile(c.profile, out, {c.layer, LengthUnit::Millimetre});
            // Reached only when the writer did not throw; without it, a profile wrongly accepted
            // would pass this block unnoticed.
            ADD_FAILURE() << "written";
        } catch (const ProfileError& error) {
            EXPECT_NE(error.message.find(c.expected), std::string::npos) << error.message;
            EXPECT_EQ(error.message.find('\n'), std::string::npos);
        }
        // The writer has to check everything before its first output, so that a refusal does not
        // leave half a file in the stream.
        EXPECT_TRUE(out.str().empty());
    }
}

}  // namespace
}  // namespace kinemap
