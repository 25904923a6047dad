/*
 * Checks how TOML designs are turned into mechanisms: the exact text and line of error messages,
 * the limits on what a design may build, and the agreement of a design with the same mechanism in
 * other formats. Text is either written to a scratch directory and loaded from there, or handed
 * straight to the design reader with a made-up file name. Three stages are exercised in turn: the
 * design reader, the mechanism text written from its result, and the analysis run on that text.
 * Two tests also run the kinemap-build program, and need its output file before they can compare
 * anything.
 */
#include "design/design_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../test_files.h"
#include "pipeline/driver.h"
#include "pipeline/report.h"

namespace kinemap {
namespace {

using testing::scratchDirectory;

// The root comes from a build-time macro, so the fixtures are found whatever directory the test
// runs in. File names are appended directly, so the trailing slash must stay.
const std::string fixtures = std::string(KINEMAP_SOURCE_DIR) + "/tests/fixtures/design/";

// A part every error case can lean on.
const std::string disc = R"([[part]]
name = "disc"
rotate = [0, 0]
profile = { circle = { radius = 1 } }
)";

// The name only labels a failure. The text is a complete file, so the line number that opens the
// expected message counts from the first line of that text.
struct ErrorCase {
    const char* name;
    std::string text;
    // The message after "FILE:".
    std::string expected;
};

// Each case is written to a file and loaded as the programs load it, so that what the
// design reader finds and what the mechanism reader finds later are both told at the
// design's line.
TEST(DesignFile, ErrorsAreOneLineAtTheDesignLine) {
    const std::vector<ErrorCase> cases = {
        {"syntax", "[[part]\n", "1: Error while parsing table header: expected ']', saw '\\n'"},
        {"no parts", "tolerance = 0.1\n", "1: part: missing"},
        {"unknown top key", "tolerence = 0.1\n" + disc,
         "1: tolerence: unknown key (known here: tolerance, part, pair, step, start, view, unit)"},
        {"typo in a part", "[[part]]\nname = \"a\"\nrotate = [0, 0]\ncolr = \"red\"\n",
         "4: part[0].colr: unknown key (known here: name, colour, color, rotate, slide, through, "
         "angle, depth, profile, body, mesh, line)"},
        {"typo in a profile",
         "[[part]]\nname = \"a\"\nrotate = [0, 0]\nprofile = { circle = { radius = 1, centre = [0, "
         "0] } }\n",
         "4: part[0].profile.circle.centre: unknown key (known here: center, radius)"},
        {"wrong type",
         "[[part]]\nname = \"a\"\nrotate = \"0, 0\"\nprofile = { circle = { radius = 1 } }\n",
         "3: part[0].rotate: expected an array, found a string"},
        {"missing name", "[[part]]\nrotate = [0, 0]\n", "1: part[0].name: missing"},
        {"name with a space", "[[part]]\nname = \"a b\"\nrotate = [0, 0]\n",
         "2: part[0].name: expected a name without spaces or control characters"},
        {"two motions",
         "[[part]]\nname = \"a\"\nrotate = [0, 0]\nslide = \"x\"\nprofile = { circle = { radius = "
         "1 } }\n",
         "1: part[0]: expected one of rotate = [x, y] (the pivot) or slide = \"x\", \"y\" or an "
         "angle"},
        {"bad axis",
         "[[part]]\nname = \"a\"\nslide = \"z\"\nprofile = { circle = { radius = 1 } }\n",
         "3: part[0].slide: expected \"x\", \"y\" or an angle in degrees"},
        {"negative radius",
         "[[part]]\nname = \"a\"\nrotate = [0, 0]\nprofile = { circle = { radius = -1 } }\n",
         "4: part[0].profile.circle.radius: expected a length greater than 0"},
        {"not finite",
         "[[part]]\nname = \"a\"\nrotate = [0, nan]\nprofile = { circle = { radius = 1 } }\n",
         "3: part[0].rotate[1]: expected a finite number"},
        {"too long",
         "[[part]]\nname = \"a\"\nrotate = [1e13, 0]\nprofile = { circle = { radius = 1 } }\n",
         "3: part[0].rotate[0]: expected a length of magnitude at most 1e12"},
        {"unknown colour", disc + "colour = \"mauve\"\n",
         "5: part[0].colour: unknown colour \"mauve\" (known: red, green, blue, yellow, orange, "
         "purple, cyan, magenta, brown, grey, gray, black, white, steel, brass; or [r, g, b])"},
        {"colour channel", disc + "colour = [0, 300, 0]\n",
         "5: part[0].colour[1]: expected an integer from 0 to 255, found 300"},
        {"two profile kinds",
         "[[part]]\nname = \"a\"\nrotate = [0, 0]\nprofile = { circle = { radius = 1 }, polygon = "
         "[] }\n",
         "4: part[0].profile: expected only one of polygon, elements, circle, dxf, gear, rack, "
         "cam, "
         "follower, ratchet, pawl, geneva_wheel, geneva_driver"},
        {"short polygon",
         "[[part]]\nname = \"a\"\nrotate = [0, 0]\nprofile = { polygon = [[0, 0], [1, 0]] }\n",
         "4: part[0].profile.polygon: expected at least 3 points"},
        {"repeated point",
         "[[part]]\nname = \"a\"\nrotate = [0, 0]\nprofile = { polygon = [[0, 0], [1, 0], [1, 0], "
         "[0, 1]] }\n",
         "4: part[0].profile.polygon[1]: the point repeats the one before it"},
        {"gap",
         "[[part]]\nname = \"a\"\nrotate = [0, 0]\nprofile = { elements = [\n"
         "  { line = [[0, 0], [1, 0]] },\n  { line = [[1, 0.001], [0, 0]] },\n] }\n",
         "4: part[0].profile.elements: elements 0 and 1 do not meet: the end (1.000000, 0.000000) "
         "is 0.001000 from the next start"},
        {"arc past a turn",
         "[[part]]\nname = \"a\"\nrotate = [0, 0]\nprofile = { elements = [\n"
         "  { arc = { center = [0, 0], radius = 1, from = 0, to = 400 } },\n] }\n",
         "5: part[0].profile.elements[0].arc: the arc turns more than once"},
        {"no area",
         "[[part]]\nname = \"a\"\nrotate = [0, 0]\nprofile = { polygon = [[0, 0], [1, 0], [2, 0]] "
         "}\n",
         "4: part[0].profile: the outline encloses no area"},
        {"nested too deep",
         "[[part]]\nname = \"a\"\nrotate = [0, 0]\nprofile = [\n  { circle = { radius = 3 } },\n"
         "  { circle = { radius = 2 } },\n  { circle = { radius = 1 } },\n]\n",
         "7: part[0].profile[2]: the outline lies inside a hole of the body: an island within a "
         "hole must be a body of its own"},
        {"profile and bodies",
         "[[part]]\nname = \"a\"\nrotate = [0, 0]\nprofile = { circle = { radius = 1 } }\n"
         "[[part.body]]\nprofile = { circle = { radius = 1 } }\n",
         "1: part[0]: expected one of profile (a part of one body) or [[part.body]] tables"},
        {"flat depth", disc + "depth = [1, 1]\n", "5: part[0].depth: expected low below high"},
        {"same name twice", disc + disc, "5: part[1].name: another part is named \"disc\""},
        {"pair of an unknown part", disc + "[[pair]]\nparts = [\"disc\", \"disk\"]\n",
         "6: pair[0].parts[1]: no part is named \"disk\""},
        {"pair of one part", disc + "[[pair]]\nparts = [\"disc\", \"disc\"]\n",
         "6: pair[0].parts: expected two different parts"},
        {"drive of an unknown part", disc + "[[step]]\nduration = 1\ndrive = { dics = 90 }\n",
         "7: step[0].drive.dics: no part is named \"dics\""},
        {"no duration", disc + "[[step]]\ndrive = { disc = 90 }\n", "5: step[0].duration: missing"},
        {"zero duration", disc + "[[step]]\nduration = 0\n",
         "6: step[0].duration: expected a duration above 0 and at most 1e12"},
        {"start of an unknown part", disc + "[start]\nwheel = 10\n",
         "6: start.wheel: no part is named \"wheel\""},
        {"view turned over", disc + "[view]\nx = [1, -1]\ny = [-1, 1]\n",
         "6: view.x: expected low below high"},
        {"unit", "unit = \"furlong\"\n" + disc,
         "1: unit: expected one of \"mm\", \"cm\", \"m\", \"in\", \"ft\""},
        {"DXF from a URL",
         "[[part]]\nname = \"a\"\nrotate = [0, 0]\nprofile = { dxf = \"https://example.org/a.dxf\" "
         "}\n",
         "4: part[0].profile.dxf: expected a file name, not a URL"},
        {"mesh with an unknown part", disc + "[[part]]\nname = \"b\"\nmesh = \"disk\"\n",
         "7: part[1].mesh: no part before this one is named \"disk\""},
        {"mesh and a pivot", disc + "[[part]]\nname = \"b\"\nmesh = \"disc\"\nrotate = [0, 0]\n",
         "8: part[1].rotate: a part that meshes with another is placed by it: give no rotate, "
         "slide, through or angle"},
        {"mesh of a circle",
         disc + "[[part]]\nname = \"b\"\nmesh = \"disc\"\nprofile = { circle = { radius = 1 } }\n",
         "7: part[1].mesh: only a gear, rack, follower, pawl or geneva_driver profile meshes with "
         "another part"},
        {"follower without a cam",
         disc + "[[part]]\nname = \"b\"\nslide = \"y\"\nprofile = { follower = {} }\n",
         "8: part[1].profile.follower: a follower takes its sizes from the cam it meshes with: "
         "give the part mesh = \"PART\""},
        {"pawl of a disc",
         disc + "[[part]]\nname = \"b\"\nmesh = \"disc\"\nprofile = { pawl = {} }\n",
         "8: part[1].profile.pawl: a pawl meshes with a part whose profile is a ratchet"},
        {"gear without teeth",
         "[[part]]\nname = \"a\"\nrotate = [0, 0]\nprofile = { gear = { module = 1 } }\n",
         "4: part[0].profile.gear.teeth: missing"},
        {"cam law",
         "[[part]]\nname = \"a\"\nrotate = [0, 0]\nprofile = { cam = { base_radius = 1, motion = "
         "[\n"
         "  { law = \"sine\", span = 360 },\n] } }\n",
         "5: part[0].profile.cam.motion[0].law: expected dwell, uniform, harmonic, cycloidal or "
         "modified_trapezoid"},
        // Found by the mechanism reader in the text written for the design.
        {"crossing outline",
         "[[part]]\nname = \"a\"\nrotate = [0, 0]\nprofile = { polygon = [[3, -2], [-1, 1], [2, "
         "1], [-1, -1]] }\n",
         "4: part[0].profile: part 0 \"a\", body 0, loop 0: expected a loop that does not cross "
         "itself (elements 0 and 2), found a crossing at (0.4117647058823527, "
         "-0.05882352941176486)"},
    };
    // The expected messages start with the path built from this directory, so the comparison
    // covers the file name as well as the line and the text.
    const std::filesystem::path dir = scratchDirectory("design");
    // All cases reuse one file name. Opening the stream truncates the file, so nothing of a longer
    // earlier case is left behind a shorter one. The checks do not stop the loop, so one run shows
    // every case that fails, each by its name.
    for (const ErrorCase& c : cases) {
        const std::string path = (dir / "case.toml").string();
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before it is loaded below. A named stream would have to be closed
        // first.
        std::ofstream(path) << c.text;
        // A new session for each case keeps what one load leaves behind out of the next.
        Session session;
        const ReadStatus status = loadMechanismFile(path, session);
        EXPECT_FALSE(status.ok) << c.name;
        // The whole message is compared, so an extra line or a second error after the first would
        // fail here too.
        EXPECT_EQ(status.message, path + ":" + c.expected) << c.name;
    }
}

// A missing DXF file is named with the reason, at the line that names it.
TEST(DesignFile, MissingDxfFileIsNamedRelativeToTheDesign) {
    // The design names just "no.dxf", while the message must give it joined to the design's own
    // directory. The test therefore relies on no file of that name being in the scratch directory.
    const std::filesystem::path dir = scratchDirectory("design");
    const std::string path = (dir / "a.toml").string();
    std::ofstream(path)
        << "[[part]]\nname = \"a\"\nrotate = [0, 0]\nprofile = { dxf = \"no.dxf\" }\n";
    const DesignRead read = readDesignFile(path);
    EXPECT_FALSE(read.ok);
    // The line is that of the profile, the fourth line of the text written above. The end of the
    // message is the system's own wording for a file that does not exist.
    EXPECT_EQ(read.message, path + ":4: part[0].profile.dxf: " + (dir / "no.dxf").string() +
                                ": cannot open the file: No such file or directory");
}

// Counts are bounded before anything large is built.
TEST(DesignFile, LimitsBoundWhatAFileBuilds) {
    std::string many;
    for (int i = 0; i <= 100; ++i)
        many += "[[part]]\nname = \"p" + std::to_string(i) +
                "\"\nrotate = [0, 0]\n"
                "profile = { circle = { radius = 1 } }\n";
    EXPECT_EQ(readDesignText(many, "m.toml", ".").message,
              "m.toml:1: part: expected at most 100 parts");

    DesignLimits small;
    small.maxElements = 5;
    const std::string big =
        "[[part]]\nname = \"a\"\nrotate = [0, 0]\nprofile = [\n"
        "  { polygon = [[0, 0], [1, 0], [0, 1]] },\n"
        "  { polygon = [[5, 0], [6, 0], [5, 1]] },\n]\n";
    EXPECT_EQ(readDesignText(big, "b.toml", ".", small).message,
              "b.toml:6: part[0].profile[1].polygon: the design has more than 5 elements");
    // The element limit of 5 is still set, so this text breaks both limits. Expecting the size
    // message shows that the file's size is tested first.
    small.maxFileBytes = 10;
    EXPECT_EQ(readDesignText(big, "b.toml", ".", small).message,
              "b.toml:1: the file is larger than 10 bytes");
}

// A pair's analysis runs after every pair record is read, so its messages are placed by
// the record they name, not by where the reader stopped.
TEST(DesignFile, ReaderMessagesArePlacedByRecord) {
    const DesignRead read = readDesignText(disc +
                                               "[[part]]\nname = \"b\"\nslide = \"y\"\n"
                                               "profile = { circle = { radius = 1 } }\n"
                                               "[[pair]]\nparts = [\"disc\", \"b\"]\n"
                                               "[[pair]]\nparts = [\"b\", \"disc\"]\n",
                                           "p.toml", ".");
    ASSERT_TRUE(read.ok) << read.message;
    const MechanismText text = writeMechanismText(read.design);
    EXPECT_EQ(placeReaderMessage(text, "p.toml", text.text.size(), "p.toml: pair 1: too much work"),
              "p.toml:11: pair[1]: pair 1: too much work");
    // Any other message takes the record the reader had read last.
    const std::size_t secondPart = text.text.find("\nb ") + 3;
    EXPECT_EQ(placeReaderMessage(text, "p.toml", secondPart, "p.toml: part 1: bad"),
              "p.toml:5: part[1]: part 1: bad");
}

// Runs the full path from file to report, for designs and mechanism files alike, so two results
// can be compared as whole JSON values. The load is checked with EXPECT because the ASSERT macros
// return without a value and cannot be used in a function that returns one.
nlohmann::json analysed(const std::string& path) {
    Session session;
    const ReadStatus status = loadMechanismFile(path, session);
    EXPECT_TRUE(status.ok) << status.message;
    runSimulation(session);
    return reportJson(session);
}

// Loops given the wrong way round, a hole, two outer loops in one body, two bodies, a
// slide at an angle, arcs joined to segments, starts and rates in degrees: the design
// gives the analysis of the same mechanism written by hand, and so does the mechanism
// file kinemap-build writes for it.
TEST(DesignFile, SameAnalysisAsTheMechanismFileByHand) {
    const nlohmann::json design = analysed(fixtures + "equivalent.toml");
    const nlohmann::json byHand = analysed(fixtures + "equivalent.mech");
    // One pair with free regions must be present before the reports are compared; otherwise two
    // reports that both lack an analysis would count as equal.
    ASSERT_EQ(design["pairs"].size(), 1u);
    ASSERT_FALSE(design["pairs"][0]["freeRegions"].is_null());
    EXPECT_EQ(design["parts"][1]["rotating"], false);
    EXPECT_EQ(design, byHand);

    const std::filesystem::path dir = scratchDirectory("design");
    const std::string built = (dir / "built.mech").string();
    const std::string command =
        std::string(KINEMAP_BUILD) + " " + fixtures + "equivalent.toml -o " + built;
    // The built file is read next, so a failed command ends the test here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(analysed(built), design);
}

// kinemap-build --dxf writes a part's outline, here a generated gear with a bore (a
// hole), as a DXF file that a design reads back as the same loops: the same ends bit for
// bit, the arcs' centres and radii, which the DXF file holds as bulges, within rounding.
TEST(DesignFile, DxfOfAPartReadsBackAsItsOutline) {
    const std::filesystem::path dir = scratchDirectory("design");
    std::ofstream(dir / "gear.toml")
        << "unit = \"mm\"\n[[part]]\nname = \"gear\"\nrotate = [0, 0]\n"
           "profile = { gear = { teeth = 9, module = 1, shift = 0.5, bore = 1 } }\n";
    // This design takes its profile from a file that does not exist yet; the command below writes
    // it, so the design may be read only after that. Both designs give the same unit, so lengths
    // should come back unscaled.
    std::ofstream(dir / "back.toml")
        << "unit = \"mm\"\n[[part]]\nname = \"gear\"\nrotate = [0, 0]\n"
           "profile = { dxf = \"gear.dxf\" }\n";
    const std::string command = std::string(KINEMAP_BUILD) + " " + (dir / "gear.toml").string() +
                                " --dxf gear " + (dir / "gear.dxf").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    const DesignRead made = readDesignFile((dir / "gear.toml").string());
    const DesignRead back = readDesignFile((dir / "back.toml").string());
    ASSERT_TRUE(made.ok) << made.message;
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_TRUE(back.warnings.empty());
    // Asking for the body with at() makes a part without bodies fail by an exception instead of
    // reading past the end.
    const DesignBody& a = made.design.parts[0].bodies.at(0);
    const DesignBody& b = back.design.parts[0].bodies.at(0);
    ASSERT_EQ(a.loops.size(), 2u);
    ASSERT_EQ(b.loops.size(), 2u);
    // Loops and elements are matched by index, so the DXF file must also keep their order and the
    // element each loop starts with. The count is asserted first because the inner loop indexes
    // both lists.
    for (std::size_t l = 0; l < 2; ++l) {
        ASSERT_EQ(a.loops[l].elements.size(), b.loops[l].elements.size());
        for (std::size_t k = 0; k < a.loops[l].elements.size(); ++k) {
            const ProfileElement& e = a.loops[l].elements[k];
            const ProfileElement& f = b.loops[l].elements[k];
            EXPECT_EQ(e.kind, f.kind);
            EXPECT_EQ(e.start, f.start);
            EXPECT_EQ(e.end, f.end);
            // Only arcs have a direction, centre and radius to compare; for segments the ends say
            // everything.
            if (e.kind != ElementKind::Arc) continue;
            EXPECT_EQ(e.counterClockwise, f.counterClockwise);
            // A bulge is the tangent of a quarter of the arc's angle, so the reader has to work
            // out centre and radius from it and the two ends. With ends 2 apart and bulge 1, a
            // half circle, the radius is 2 · (1 + 1²) / (4 · 1) = 1. That arithmetic rounds, hence
            // a tolerance here where the ends are compared exactly.
            EXPECT_NEAR(vectorLength(e.center - f.center), 0, 1e-12);
            EXPECT_NEAR(e.radius, f.radius, 1e-12);
        }
    }
}

}  // namespace
}  // namespace kinemap
