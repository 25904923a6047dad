// Design files through the whole program: generated gears mesh with the ratio of their
// teeth and the backlash they were made with, a generated cam lifts its follower by the
// law it was made from, and a part drawn in a DXF file gives the free space of the same
// part written by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "../examples.h"
#include "../test_files.h"
#include "cspace/placement.h"
#include "cspace/verify.h"
#include "design/design_file.h"
#include "measures/measures.h"
#include "pipeline/report.h"

namespace kinemap {
namespace {

using testing::examplePath;
using testing::scratchDirectory;

constexpr double pi = std::numbers::pi;

Session simulated(const std::string& path) {
    Session session;
    const ReadStatus status = loadMechanismFile(path, session);
    EXPECT_TRUE(status.ok) << status.message;
    runSimulation(session);
    return session;
}

// Position of part k at trace record i.
double positionAt(const Session& s, std::size_t i, std::size_t k) {
    return s.trace.values[i * (1 + s.mechanism.parts.size()) + 1 + k];
}

std::size_t records(const Session& s) {
    return s.trace.values.size() / (1 + s.mechanism.parts.size());
}

// The angles of a rotating part along the trace, unwrapped across ±π: each the nearest to
// the one before, or with forward, the next at or above it (records of a part turning
// one way may lie half a turn apart).
std::vector<double> unwrapped(const Session& s, std::size_t k, bool forward = false) {
    std::vector<double> angles;
    for (std::size_t i = 0; i < records(s); ++i) {
        double a = positionAt(s, i, k);
        if (!angles.empty()) {
            double step = std::remainder(a - angles.back(), 2 * pi);
            if (forward && step < -1e-9) step += 2 * pi;
            a = angles.back() + step;
        }
        angles.push_back(a);
    }
    return angles;
}

// examples/gears.toml: a pinion of 20 teeth and a wheel of 30, module 0.25, backlash
// 0.04, the pinion driven through one turn. The wheel turns back by 20/30 of the
// pinion's angle up to the play between the teeth; the play of either gear, the other
// held, is the backlash on its pitch circle; and placing the gears says the same: just
// past either end of the play the teeth overlap, in its middle they do not.
TEST(DesignEndToEnd, GearPairMeshesWithItsRatioAndBacklash) {
    const Session s = simulated(examplePath("gears.toml"));
    ASSERT_EQ(s.mechanism.pairs.size(), 1u);
    ASSERT_TRUE(s.mechanism.diagnostics.empty()) << s.mechanism.diagnostics.front().message;
    const Pair& pair = s.mechanism.pairs.front();
    const double backlash = 0.04;
    const double pinionRadius = 0.25 * 20 / 2;
    const double wheelRadius = 0.25 * 30 / 2;
    // Each side of the channel lies within the curve tolerance of its contact curve, and
    // the flanks within a tenth of it of their involutes.
    const double tolerance = 2.2 * pair.curveTolerance;

    const std::vector<double> pinion = unwrapped(s, 0);
    const std::vector<double> wheel = unwrapped(s, 1);
    EXPECT_NEAR(pinion.back() - pinion.front(), 2 * pi, 1e-12);
    for (std::size_t i = 0; i < pinion.size(); ++i)
        EXPECT_NEAR(wheel[i] - wheel.front(), -(pinion[i] - pinion.front()) * 20 / 30,
                    backlash / wheelRadius + tolerance)
            << "record " << i;

    const PreparedMeasures prepared = prepareMeasures(pair);
    const double beyond = 3 * pair.curveTolerance;
    for (std::size_t i = 0; i < records(s); i += 10) {
        const Point c{positionAt(s, i, 0), positionAt(s, i, 1)};
        const Readout r = measureAt(prepared, c, 0);
        ASSERT_TRUE(r.playFirst && r.playSecond) << "record " << i;
        EXPECT_NEAR(playWidth(*r.playFirst) * pinionRadius, backlash, tolerance * pinionRadius);
        EXPECT_NEAR(playWidth(*r.playSecond) * wheelRadius, backlash, tolerance * wheelRadius);
        EXPECT_TRUE(partsOverlapAt(pair, {r.playFirst->lo - beyond, c.y})) << "record " << i;
        EXPECT_TRUE(partsOverlapAt(pair, {r.playFirst->hi + beyond, c.y})) << "record " << i;
        EXPECT_FALSE(partsOverlapAt(pair, {0.5 * (r.playFirst->lo + r.playFirst->hi), c.y}));
        EXPECT_TRUE(partsOverlapAt(pair, {c.x, r.playSecond->lo - beyond})) << "record " << i;
        EXPECT_TRUE(partsOverlapAt(pair, {c.x, r.playSecond->hi + beyond})) << "record " << i;
    }
}

// The cycloidal rise of examples/cam-follower.toml: lift h over span b.
double cycloidal(double angle, double h, double b) {
    return h * (angle / b - std::sin(2 * pi * angle / b) / (2 * pi));
}

// examples/cam-follower.toml: a cycloidal rise of 1 over 120°, a dwell of 60°, a
// cycloidal return over 120° and a dwell, for a roller of radius 0.4 on a base circle of
// radius 2, the cam turned once. The roller's centre starts on the base circle plus the
// roller, and at every record the follower is where the rise puts it (and, since nothing
// pulls it down, at the top from the end of the rise on); placing the parts, it touches
// the cam there: a little lower they overlap, a little higher they are apart.
TEST(DesignEndToEnd, CamLiftsItsFollowerByTheLaw) {
    const Session s = simulated(examplePath("cam-follower.toml"));
    ASSERT_EQ(s.mechanism.pairs.size(), 1u);
    ASSERT_TRUE(s.mechanism.diagnostics.empty()) << s.mechanism.diagnostics.front().message;
    const Pair& pair = s.mechanism.pairs.front();
    const double tolerance = 1.1 * pair.curveTolerance + 1e-4;
    EXPECT_NEAR(positionAt(s, 0, 1), 2.4, 1e-12);
    const std::vector<double> cam = unwrapped(s, 0, true);
    EXPECT_NEAR(cam.back(), 2 * pi, 1e-12);
    const double rise = 2 * pi / 3;
    std::size_t touching = 0;
    for (std::size_t i = 0; i < records(s); ++i) {
        const double angle = cam[i] - cam.front();
        const double lift = angle < rise ? cycloidal(angle, 1.0, rise) : 1.0;
        const double y = positionAt(s, i, 1);
        EXPECT_NEAR(y, 2.4 + lift, tolerance) << "at " << angle * 180 / pi << "°";
        // From the start of the rise to the end of the dwell the roller rests on the cam.
        if (angle > 0.01 && angle < pi - 0.01) {
            const double x = positionAt(s, i, 0);
            EXPECT_TRUE(partsOverlapAt(pair, {x, y - 3 * pair.curveTolerance}));
            EXPECT_FALSE(partsOverlapAt(pair, {x, y + 3 * pair.curveTolerance}));
            ++touching;
        }
    }
    EXPECT_GT(touching, 30u);
}

// The plate of a DXF file written here with ezdxf (Debian's python3-ezdxf): its outline
// as four LINEs in no order, one of them backwards, a CIRCLE hole and a slot drawn as a
// closed LWPOLYLINE with two half-circle bulges, beside a TEXT of the layer and a LINE of
// another layer, which are not read. The design that reads it (moved by at) gives the
// analysis of the same plate written by hand as a mechanism file.
TEST(DesignEndToEnd, DxfPartGivesTheFreeSpaceOfTheSamePartByHand) {
    const std::filesystem::path dir = scratchDirectory("design");
    const std::string python = "/usr/bin/python3";
    ASSERT_EQ(std::system((python + " -c 'import ezdxf' 2>/dev/null").c_str()), 0)
        << python << " cannot import ezdxf: install Debian's python3-ezdxf";
    std::ofstream(dir / "plate.py") << R"(import sys
import ezdxf
doc = ezdxf.new("R2000")
msp = doc.modelspace()
on = {"layer": "plate"}
msp.add_line((4, 0), (4, 2), dxfattribs=on)
msp.add_line((0, 0), (4, 0), dxfattribs=on)
msp.add_text("plate", dxfattribs=on)
msp.add_line((0, 2), (4, 2), dxfattribs=on)
msp.add_circle((1, 1), 0.5, dxfattribs=on)
msp.add_line((0, 2), (0, 0), dxfattribs=on)
msp.add_lwpolyline([(2.5, 0.75, 0, 0, 0), (3.25, 0.75, 0, 0, 1), (3.25, 1.25, 0, 0, 0),
                    (2.5, 1.25, 0, 0, 1)], format="xyseb", close=True, dxfattribs=on)
msp.add_line((10, 10), (11, 11), dxfattribs={"layer": "other"})
doc.saveas(sys.argv[1])
)";
    std::filesystem::create_directories(dir / "drawing");
    ASSERT_EQ(std::system((python + " " + (dir / "plate.py").string() + " " +
                           (dir / "drawing" / "plate.dxf").string())
                              .c_str()),
              0);
    std::ofstream(dir / "plate.toml") << R"([[part]]
name = "plate"
colour = [1, 2, 3]
rotate = [0, 0]
profile = { dxf = "drawing/plate.dxf", layer = "PLATE", at = [-2, -1] }

[[part]]
name = "follower"
colour = [4, 5, 6]
slide = "y"
profile = { polygon = [[-0.5, 0], [0.5, 0], [0.5, 0.5], [-0.5, 0.5]] }

[[pair]]
parts = ["plate", "follower"]

[[step]]
duration = 1
drive = { plate = 90 }

[start]
follower = 1.5

[view]
x = [-4, 4]
y = [-4, 4]
)";
    const DesignRead read = readDesignFile((dir / "plate.toml").string());
    ASSERT_TRUE(read.ok) << read.message;
    ASSERT_EQ(read.warnings.size(), 1u);
    EXPECT_NE(read.warnings[0].find("TEXT"), std::string::npos) << read.warnings[0];

    const nlohmann::json fromDxf = reportJson(simulated((dir / "plate.toml").string()));
    const nlohmann::json byHand = reportJson(
        simulated(std::string(KINEMAP_SOURCE_DIR) + "/tests/fixtures/design/dxf-plate.mech"));
    ASSERT_FALSE(byHand["pairs"][0]["freeRegions"].is_null());
    EXPECT_EQ(fromDxf["pairs"], byHand["pairs"]);
    EXPECT_EQ(fromDxf["trace"], byHand["trace"]);
    // The analysis tells what the drawing held that was left out, as kinemap-build does.
    ASSERT_EQ(fromDxf["diagnostics"].size(), byHand["diagnostics"].size() + 1);
    EXPECT_EQ(fromDxf["diagnostics"][0]["kind"], "design-left-out");
    EXPECT_EQ(fromDxf["diagnostics"][0]["message"], read.warnings[0]);
    EXPECT_TRUE(fromDxf["diagnostics"][0]["pair"].is_null());
}

// Every design file of examples/ reads without a warning, its free space agrees with
// placing the parts, and the mechanism file kinemap-build writes for it gives the same
// analysis.
TEST(DesignEndToEnd, EveryExampleBuildsToTheSameAnalysis) {
    const std::filesystem::path dir = scratchDirectory("design");
    int designs = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(KINEMAP_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() != ".toml") continue;
        ++designs;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const Session design = simulated(entry.path().string());
        EXPECT_TRUE(design.mechanism.diagnostics.empty());
        for (const Pair& pair : design.mechanism.pairs)
            EXPECT_EQ(verifyPair(pair, 200, 1).disagreements, 0);
        const std::string built = (dir / (name + ".mech")).string();
        ASSERT_EQ(
            std::system((std::string(KINEMAP_BUILD) + " " + entry.path().string() + " -o " + built)
                            .c_str()),
            0);
        EXPECT_EQ(reportJson(simulated(built)), reportJson(design));
    }
    EXPECT_GE(designs, 6);
}

}  // namespace
}  // namespace kinemap
