// The program in a real X server: its windows found by title, their screenshots held
// against the geometry (the parts' outlines placed at the displayed positions, the
// pairs' free regions), and keys, mouse and menu sent to it as a user would.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cspace/regions.h"
#include "display/display_state.h"
#include "display/overlay.h"
#include "display/relative_view.h"
#include "display/subsystem_hooks.h"
#include "pipeline/driver.h"
#include "x_harness.h"

namespace kinemap {
namespace {

using namespace xtest;

const std::string examples = std::string(KINEMAP_SOURCE_DIR) + "/examples";

constexpr Rgb white{255, 255, 255};
constexpr Rgb black{0, 0, 0};
constexpr Rgb grey{217, 217, 217};  // 0.85 of full scale
constexpr Rgb red{255, 0, 0};
constexpr Rgb green{0, 255, 0};
constexpr Rgb blue{0, 0, 255};

Rgb rgbOf(Color c) {
    return {static_cast<int>(std::lround(c.red * 255.0f)),
            static_cast<int>(std::lround(c.green * 255.0f)),
            static_cast<int>(std::lround(c.blue * 255.0f))};
}

// The world point at the centre of pixel (px, py) of a window showing box in w × h
// pixels, as the orthographic projection maps it.
Point pixelCentre(const WindowBox& box, int w, int h, double px, double py) {
    return {box.xmin + (px + 0.5) / w * (box.xmax - box.xmin),
            box.ymax - (py + 0.5) / h * (box.ymax - box.ymin)};
}

// The pixel position (fractional) of a world point.
Point toPixel(const WindowBox& box, int w, int h, Point p) {
    return {(p.x - box.xmin) / (box.xmax - box.xmin) * w,
            (box.ymax - p.y) / (box.ymax - box.ymin) * h};
}

double segmentDistance(Point p, Point a, Point b) {
    return std::sqrt(segmentNearestPoint(a, b, p).squaredDistance);
}

// Whether some pixel of the (2r + 1)² block around (x, y) has colour c.
bool blockHas(const Image& image, Point at, Rgb c, int r) {
    const int cx = static_cast<int>(std::floor(at.x));
    const int cy = static_cast<int>(std::floor(at.y));
    for (int y = cy - r; y <= cy + r; ++y) {
        for (int x = cx - r; x <= cx + r; ++x) {
            if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
            if (near(image.at(x, y), c)) return true;
        }
    }
    return false;
}

std::string describe(Rgb c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// A part drawn in the parts window: where its frame stands and whether it is filled.
struct PlacedPart {
    const Part* part = nullptr;
    Placement place;
    bool filled = true;
};

std::vector<PlacedPart> partsAt(const Mechanism& mechanism, const std::vector<double>& positions,
                                bool filled) {
    std::vector<PlacedPart> placed;
    for (std::size_t j = 0; j < mechanism.parts.size(); ++j) {
        placed.push_back(
            {&mechanism.parts[j], placePart(mechanism.parts[j], positions[j]), filled});
    }
    return placed;
}

Point toPartFrame(Point w, const Placement& p) {
    const Point d = w - p.origin;
    const double c = std::cos(p.angle);
    const double s = std::sin(p.angle);
    return {c * d.x + s * d.y, -s * d.x + c * d.y};
}

Point toWorld(Point local, const Placement& p) {
    const double c = std::cos(p.angle);
    const double s = std::sin(p.angle);
    return {p.origin.x + c * local.x - s * local.y, p.origin.y + s * local.x + c * local.y};
}

// What covers a world point in the parts window: the filled body whose fill lies
// highest (fills are drawn at the middle of their depth interval), or nothing. tie:
// two bodies of different parts fill it at the same depth, so either may show.
struct Cover {
    int part = -1;
    int body = -1;
    double depth = -1e300;
    bool tie = false;
};

Cover coverAt(const std::vector<PlacedPart>& placed, Point w) {
    Cover cover;
    for (std::size_t j = 0; j < placed.size(); ++j) {
        const Part& part = *placed[j].part;
        const Point local = toPartFrame(w, placed[j].place);
        for (std::size_t b = 0; b < part.outlines.size(); ++b) {
            if (!placed[j].filled || !regionContains(part.outlines[b], local)) continue;
            const double depth = (part.bodies[b].depthLow + part.bodies[b].depthHigh) * 0.5;
            if (depth > cover.depth) {
                cover = {static_cast<int>(j), static_cast<int>(b), depth, false};
            } else if (depth == cover.depth && static_cast<int>(j) != cover.part) {
                cover.tie = true;
            }
        }
    }
    return cover;
}

// Pixels of a window marked as lying near a drawn line (an outline, an axis, the trace),
// where the colour depends on how the line is rasterised; samples avoid them.
struct LineMask {
    int width = 0;
    int height = 0;
    std::vector<char> marked;

    LineMask(int w, int h) : width(w), height(h), marked(static_cast<std::size_t>(w * h), 0) {}

    // Marks every pixel whose centre lies within margin of the segment a → b (pixels).
    void markSegment(Point a, Point b, double margin) {
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x) - margin)));
        const int x1 =
            std::min(width - 1, static_cast<int>(std::ceil(std::max(a.x, b.x) + margin)));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - margin)));
        const int y1 =
            std::min(height - 1, static_cast<int>(std::ceil(std::max(a.y, b.y) + margin)));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                if (segmentDistance({x + 0.5, y + 0.5}, a, b) <= margin) {
                    marked[static_cast<std::size_t>(y * width + x)] = 1;
                }
            }
        }
    }
    // Marks the pixels of a rectangle widened by margin on every side.
    void markRect(const PixelRect& r, int margin) {
        for (int y = std::max(0, r.top - margin); y < std::min(height, r.bottom + margin); ++y) {
            for (int x = std::max(0, r.left - margin); x < std::min(width, r.right + margin); ++x) {
                marked[static_cast<std::size_t>(y * width + x)] = 1;
            }
        }
    }
    bool at(int x, int y) const { return marked[static_cast<std::size_t>(y * width + x)] != 0; }
};

// An upper bound of the width of a string in the windows' font: no glyph of 12-point
// Helvetica is wider than 12 pixels. Boxes laid out with it hold the drawn strings:
// the layout keeps a string's box within the wider one, whether it is left-aligned,
// centred or right-aligned, and its tick labels shown do not depend on widths.
int widestText(std::string_view latin1) {
    return 12 * static_cast<int>(latin1.size());
}

bool insideRect(const PixelRect& r, Point p, double margin) {
    return p.x >= r.left - margin && p.x < r.right + margin && p.y >= r.top - margin &&
           p.y < r.bottom + margin;
}

// The overlay's strings (shown or not) and tick marks taken out of what a picture is
// checked on: samples there are not taken, and a probe under a string is dropped, since
// the black glyphs may cover a line or point there.
void markOverlay(LineMask& mask, const WindowOverlay& overlay) {
    for (const OverlayText& t : overlay.texts) mask.markRect(t.box, 1);
    for (const OverlayLine& m : overlay.marks) {
        mask.markSegment({m.x0 + 0.5, m.y0 + 0.5}, {m.x1 + 0.5, m.y1 + 0.5}, 2.0);
    }
}

// What a picture must show: sampled pixels of a known colour, and probes, points next
// to which some pixel has a given colour (a line or a marked point).
struct Sample {
    int x = 0;
    int y = 0;
    Rgb colour;
    std::string what;
};
struct Probe {
    Point pixel;
    Rgb colour;
    int radius = 1;
    std::string what;
};
struct PictureExpectation {
    std::vector<Sample> samples;
    std::vector<Probe> probes;
};

void dropProbesUnder(PictureExpectation& expected, const WindowOverlay& overlay) {
    std::erase_if(expected.probes, [&](const Probe& p) {
        for (const OverlayText& t : overlay.texts) {
            if (insideRect(t.box, p.pixel, p.radius + 1.0)) return true;
        }
        return false;
    });
}

// The complaints of a picture against its expectation; empty when it matches.
std::string compare(const Image& image, const PictureExpectation& expected) {
    std::ostringstream complaints;
    int wrong = 0;
    for (const Sample& s : expected.samples) {
        if (s.x >= image.width || s.y >= image.height) continue;
        if (!near(image.at(s.x, s.y), s.colour) && wrong++ < 5) {
            complaints << "pixel (" << s.x << "," << s.y << ") " << s.what << " is "
                       << describe(image.at(s.x, s.y)) << ", expected " << describe(s.colour)
                       << "\n";
        }
    }
    if (wrong > 0) {
        complaints << wrong << " of " << expected.samples.size() << " sampled pixels wrong\n";
    }
    int missing = 0;
    for (const Probe& p : expected.probes) {
        if (!blockHas(image, p.pixel, p.colour, p.radius) && missing++ < 5) {
            complaints << "no " << describe(p.colour) << " near pixel (" << p.pixel.x << ","
                       << p.pixel.y << "): " << p.what << "\n";
        }
    }
    if (missing > 0) {
        complaints << missing << " of " << expected.probes.size() << " probes missing\n";
    }
    return complaints.str();
}

bool insideWindow(Point pixel, int w, int h, double margin) {
    return pixel.x >= margin && pixel.y >= margin && pixel.x <= w - margin && pixel.y <= h - margin;
}

// The parts window against the geometry: away from outlines every pixel shows white or
// the colour of the part whose filled body lies on top there; every outline point not
// hidden under a higher fill has an outline pixel next to it, black for a filled part,
// the part's colour for a wireframe one.
PictureExpectation expectParts(const WindowBox& box, int w, int h,
                               const std::vector<PlacedPart>& placed,
                               const WindowOverlay& overlay) {
    PictureExpectation expected;
    LineMask mask(w, h);
    markOverlay(mask, overlay);
    for (const PlacedPart& p : placed) {
        const Part& part = *p.part;
        for (std::size_t b = 0; b < part.outlines.size(); ++b) {
            for (const auto& ring : part.outlines[b]) {
                for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
                    mask.markSegment(toPixel(box, w, h, toWorld(ring[k], p.place)),
                                     toPixel(box, w, h, toWorld(ring[k + 1], p.place)), 3.0);
                }
                for (const Point& local : ring) {
                    const Point world = toWorld(local, p.place);
                    const Point pixel = toPixel(box, w, h, world);
                    if (!insideWindow(pixel, w, h, 3)) continue;
                    // A fill drawn above the outline's depth hides it.
                    const Cover cover = coverAt(placed, world);
                    if (cover.part >= 0 && cover.depth > part.bodies[b].depthHigh) continue;
                    expected.probes.push_back({pixel, p.filled ? black : rgbOf(part.color), 1,
                                               "outline of " + part.name});
                }
            }
        }
    }
    for (int py = 2; py < h - 2; py += 4) {
        for (int px = 2; px < w - 2; px += 4) {
            if (mask.at(px, py)) continue;
            const Cover cover = coverAt(placed, pixelCentre(box, w, h, px, py));
            if (cover.tie) continue;
            if (cover.part < 0) {
                expected.samples.push_back({px, py, white, "background"});
            } else {
                const Part& part = *placed[static_cast<std::size_t>(cover.part)].part;
                expected.samples.push_back({px, py, rgbOf(part.color), "inside " + part.name});
            }
        }
    }
    dropProbesUnder(expected, overlay);
    return expected;
}

// What a configuration-space window shows besides the pair's own regions and trace:
// the picked configurations, the planned path between them (drawn when two are
// picked), and the contact zones when they are shown.
struct PairExtras {
    std::vector<Point> picks;
    std::vector<Point> path;
    const RegionList* zones = nullptr;
};

// A configuration-space window against the pair's regions: away from region
// boundaries, the axes, the trace path and the marked points, free configurations are
// white and blocked ones grey, or green in a shown contact zone; every trace vertex has
// red next to it; the current configuration is a green point and the picked ones blue,
// when inside the window, and the planned path is a blue line.
PictureExpectation expectPair(const WindowBox& box, int w, int h, const Pair& pair, Point current,
                              const PairExtras& extras, const WindowOverlay& overlay) {
    PictureExpectation expected;
    LineMask mask(w, h);
    markOverlay(mask, overlay);
    const auto markRings = [&](const RegionList& list) {
        for (const Region& r : list.regions) {
            for (const Ring& ring : r) {
                for (std::size_t k = 0; k < ring.size(); ++k) {
                    mask.markSegment(toPixel(box, w, h, ring[k]),
                                     toPixel(box, w, h, ring[(k + 1) % ring.size()]), 2.5);
                }
            }
        }
    };
    if (pair.freeRegions) markRings(*pair.freeRegions);
    if (extras.zones) markRings(*extras.zones);
    const Point axes = toPixel(box, w, h, axisOrigin(box));
    mask.markSegment({axes.x, 0}, {axes.x, static_cast<double>(h)}, 3.0);
    mask.markSegment({0, axes.y}, {static_cast<double>(w), axes.y}, 3.0);
    const Point currentPixel = toPixel(box, w, h, current);
    mask.markSegment(currentPixel, currentPixel, 6.0);
    // The planned path hides the trace where it runs over it.
    const auto nearPath = [&](Point p) {
        for (std::size_t i = 1; i < extras.path.size(); ++i) {
            if (segmentDistance(p, toPixel(box, w, h, extras.path[i - 1]),
                                toPixel(box, w, h, extras.path[i])) < 4) {
                return true;
            }
        }
        return false;
    };
    const Drawable& path = pair.tracePath;
    const auto vertex = [&](int i) {
        const std::size_t at = static_cast<std::size_t>(i) * 3;
        return toPixel(box, w, h, {path.outlineVertices[at], path.outlineVertices[at + 1]});
    };
    for (std::size_t k = 0; k + 1 < path.loopStarts.size(); ++k) {
        for (int i = path.loopStarts[k]; i < path.loopStarts[k + 1]; ++i) {
            const Point p = vertex(i);
            mask.markSegment(i > path.loopStarts[k] ? vertex(i - 1) : p, p, 4.0);
            if (insideWindow(p, w, h, 3) && segmentDistance(p, currentPixel, currentPixel) > 4 &&
                !nearPath(p)) {
                expected.probes.push_back({p, red, 2, "trace path"});
            }
        }
    }
    if (insideWindow(currentPixel, w, h, 0)) {
        expected.probes.push_back({currentPixel, green, 2, "current configuration"});
    }
    for (const Point& pick : extras.picks) {
        const Point p = toPixel(box, w, h, pick);
        mask.markSegment(p, p, 6.0);
        expected.probes.push_back({p, blue, 2, "picked configuration"});
    }
    // The path is drawn last, over everything else: blue along every leg.
    for (std::size_t i = 1; i < extras.path.size(); ++i) {
        const Point a = toPixel(box, w, h, extras.path[i - 1]);
        const Point b = toPixel(box, w, h, extras.path[i]);
        mask.markSegment(a, b, 3.0);
        const int steps = std::max(1, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / 10));
        for (int k = 0; k <= steps; ++k) {
            const double t = static_cast<double>(k) / steps;
            const Point p{(1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y};
            if (insideWindow(p, w, h, 3)) expected.probes.push_back({p, blue, 2, "planned path"});
        }
    }
    for (int py = 2; py < h - 2; py += 4) {
        for (int px = 2; px < w - 2; px += 4) {
            if (mask.at(px, py)) continue;
            const Point c = pixelCentre(box, w, h, px, py);
            bool free = false;
            if (pair.freeRegions) {
                for (const Region& r : pair.freeRegions->regions) {
                    if (regionContains(r, c)) free = true;
                }
            }
            bool zone = false;
            if (extras.zones) {
                for (const Region& r : extras.zones->regions) {
                    if (regionContains(r, c)) zone = true;
                }
            }
            std::ostringstream what;
            what << "at configuration (" << c.x << "," << c.y << ")"
                 << (zone   ? " (contact zone)"
                     : free ? " (free)"
                            : " (blocked)");
            expected.samples.push_back({px, py, zone ? green : free ? white : grey, what.str()});
        }
    }
    dropProbesUnder(expected, overlay);
    return expected;
}

// The centre of the green pixels of a picture (the current configuration), in pixels.
std::optional<Point> greenCentre(const Image& image) {
    double sx = 0;
    double sy = 0;
    int n = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (near(image.at(x, y), green)) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
        }
    }
    if (n == 0) return std::nullopt;
    return Point{sx / n, sy / n};
}

// The analysis of a file as the program makes it, and a display state that the tests
// move as they move the program's, for the pictures to expect.
struct Expected {
    Session session;
    DisplayState state;

    explicit Expected(const std::string& file) {
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        const PhaseResult result = runPhases({file}, in, out, err, session);
        EXPECT_TRUE(result.ok) << err.str();
        const DepthRange depth = prepareParts(session.mechanism);
        state = makeDisplayState(session.mechanism, session.view, session.trace, depth);
    }

    const Pair& pair() const { return session.mechanism.pairs.front(); }
    Point configuration() const { return displayedConfiguration(state, pair()); }
};

// One test: a private X server, the program on one file, and its windows.
class Windows : public ::testing::Test {
protected:
    std::filesystem::path dir;
    VirtualDisplay x;
    Child program;
    std::unique_ptr<Expected> expected;
    WindowId partsWindow = 0;
    WindowId pairWindow = 0;

    void SetUp() override {
        if (findProgram("Xvfb").empty()) {
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): no X server to open "
                            "the windows in";
        }
        if (findProgram("xdotool").empty()) {
            GTEST_SKIP() << "xdotool is not installed (Debian package xdotool): no way to send "
                            "keys and clicks";
        }
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        dir = std::filesystem::temp_directory_path() /
              ("kinemap-windows-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::create_directories(dir);
        std::string why;
        ASSERT_TRUE(startVirtualDisplay(x, dir, 20.0, why)) << why;
    }

    void TearDown() override {
        stop(program);
        if (!HasFailure() && !dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        } else if (!dir.empty()) {
            std::cerr << "screenshots and logs kept in " << dir << "\n";
        }
    }

    // Starts the program on file and waits for its windows.
    void launch(const std::string& file) {
        expected = std::make_unique<Expected>(file);
        ASSERT_TRUE(spawn(program, {KINEMAP_PROGRAM, file},
                          {"DISPLAY=" + x.name(), sanitizerOptions()}, true, dir / "out",
                          dir / "err"));
        partsWindow = findWindow(x.connection, "parts", 30.0);
        ASSERT_NE(partsWindow, 0u)
            << "no window \"parts\"; standard error: " << readFile(dir / "err");
        if (!expected->session.mechanism.pairs.empty()) {
            const std::string title = windowTitle(expected->session.mechanism, 0);
            pairWindow = findWindow(x.connection, title, 10.0);
            ASSERT_NE(pairWindow, 0u) << "no window \"" << title << "\"";
        }
    }

    std::optional<Image> shot(WindowId window) {
        std::optional<Image> image;
        waitUntil([&] { return (image = capture(x.connection, window)).has_value(); }, 5.0);
        return image;
    }

    // Waits until the window's picture matches (the program works on events
    // asynchronously); on time-out the last picture is kept and the complaints shown.
    void expectPicture(WindowId window, const PictureExpectation& picture, const std::string& what,
                       double seconds = 10.0) {
        std::string complaints = "no picture";
        std::optional<Image> last;
        waitUntil(
            [&] {
                last = capture(x.connection, window);
                if (!last) return false;
                complaints = compare(*last, picture);
                return complaints.empty();
            },
            seconds);
        if (const char* keep = std::getenv("KINEMAP_WINDOW_SHOTS"); keep != nullptr && last) {
            writePpm(*last, std::filesystem::path(keep) / (what + ".ppm"));
        }
        if (!complaints.empty()) {
            if (last) writePpm(*last, dir / (what + ".ppm"));
            ADD_FAILURE() << what << ":\n" << complaints;
        }
    }

    // The parts window's overlay as the program lays it out for the test's state.
    WindowOverlay partsTextOf() const { return partsOverlay(expected->state, widestText); }

    // The pair window's overlay, its readout brought up to date with the test's state.
    WindowOverlay pairTextOf() const {
        DisplayState& state = expected->state;
        refreshAllPairStatus(state);
        return pairOverlay(expected->session.mechanism, state.windows[1], state.pairStatus[0].lines,
                           widestText);
    }

    void expectPartsAt(const std::vector<double>& positions, bool filled, const std::string& what) {
        const WindowBox box = expected->state.windows[0].box;
        const PictureExpectation picture = expectParts(
            box, 500, 500, partsAt(expected->session.mechanism, positions, filled), partsTextOf());
        expectPicture(partsWindow, picture, what);
    }

    void expectPairAt(Point configuration, const std::string& what, const PairExtras& extras = {}) {
        const PictureExpectation picture =
            expectPair(expected->state.windows[1].box, 500, 500, expected->pair(), configuration,
                       extras, pairTextOf());
        expectPicture(pairWindow, picture, what);
    }

    // Moves the pointer into the window (keys go to the window under the pointer), then
    // runs the xdotool commands.
    void send(WindowId window, std::vector<std::string> commands, int px = 250, int py = 250) {
        std::vector<std::string> arguments = {"mousemove", "--window", std::to_string(window),
                                              std::to_string(px), std::to_string(py)};
        arguments.insert(arguments.end(), commands.begin(), commands.end());
        ASSERT_TRUE(xdotool(x.name(), arguments)) << "xdotool failed";
    }

    void keys(WindowId window, const std::string& sequence) {
        std::vector<std::string> commands = {"key", "--delay", "15"};
        for (char c : sequence) commands.push_back(std::string(1, c));
        send(window, commands);
    }

    void expectOutput(const std::string& text) {
        EXPECT_TRUE(waitUntil([&] { return readFile(dir / "out") == text; }, 10.0))
            << "standard output: \"" << readFile(dir / "out") << "\", expected \"" << text << "\"";
    }

    // q ends the program with status 0, also while it animates.
    void quit(WindowId window) {
        keys(window, "q");
        ASSERT_TRUE(waitForExit(program, 10.0)) << "the program did not end after q";
        EXPECT_EQ(program.exitStatus, 0) << readFile(dir / "err");
    }
};

class ExampleWindows : public Windows, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExampleWindows, PicturesMatchTheGeometry) {
    launch(examples + "/" + GetParam());
    if (HasFatalFailure()) return;
    const std::string name = std::string(GetParam()).substr(0, std::string(GetParam()).find('.'));
    expectPartsAt(expected->state.displayPositions, true, name + "-parts");
    expectPairAt(expected->configuration(), name + "-cspace");
    quit(partsWindow);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleWindows,
                         ::testing::Values("cam-plate.mech", "eccentric-cam.mech", "gears.mech",
                                           "holed-part.mech", "two-layers.mech", "blocks.mech",
                                           "rack-pinion.mech"),
                         [](const auto& example) {
                             std::string n = example.param;
                             n = n.substr(0, n.find('.'));
                             std::erase(n, '-');
                             return n;
                         });

TEST_F(Windows, StepKeysMoveTheTimeBothWays) {
    launch(examples + "/eccentric-cam.mech");
    if (HasFatalFailure()) return;
    DisplayState& state = expected->state;
    keys(partsWindow, std::string(15, 'n'));
    for (int k = 0; k < 15; ++k) advanceTime(state, state.step);
    expectPartsAt(state.displayPositions, true, "after-n");
    expectPairAt(expected->configuration(), "after-n-cspace");
    // Back past the start: the end of the trace.
    keys(pairWindow, std::string(16, 'p'));
    for (int k = 0; k < 16; ++k) advanceTime(state, -state.step);
    ASSERT_GT(state.displayTime, 1.0);
    expectPartsAt(state.displayPositions, true, "after-p");
    expectPairAt(expected->configuration(), "after-p-cspace");
    quit(pairWindow);
}

TEST_F(Windows, WireframeZoomAndRestore) {
    launch(examples + "/cam-plate.mech");
    if (HasFatalFailure()) return;
    const std::vector<double> positions = expected->state.displayPositions;
    keys(partsWindow, "f");
    expectPartsAt(positions, false, "wireframe");
    keys(partsWindow, "f");
    expectPartsAt(positions, true, "filled-again");
    // Pixels (200, 200) and (350, 350) of [−5, 5]² are (−1, 1) and (2, −2): the cam's
    // lower right corner in view. Dragged either way, the
    // rectangle gives the same view.
    const std::vector<std::vector<int>> drags = {{200, 200, 350, 350}, {350, 350, 200, 200}};
    DisplayState& state = expected->state;
    for (const auto& d : drags) {
        const std::string window = std::to_string(partsWindow);
        send(partsWindow,
             {"mousedown", "1", "mousemove", "--window", window, "260", "270", "mousemove",
              "--window", window, std::to_string(d[2]), std::to_string(d[3])},
             d[0], d[1]);
        // While the button is held the rectangle is drawn in blue over the parts.
        PictureExpectation rectangle;
        const double mid = (d[0] + d[2]) * 0.5;
        for (const Point& p :
             {Point{mid, 200.0}, Point{mid, 350.0}, Point{200.0, mid}, Point{350.0, mid}}) {
            rectangle.probes.push_back({p, blue, 1, "zoom rectangle"});
        }
        expectPicture(partsWindow, rectangle, "dragging");
        ASSERT_TRUE(xdotool(x.name(), {"mouseup", "1"}));
        state.windows[0].box.xmin = -1;
        state.windows[0].box.xmax = 2;
        state.windows[0].box.ymin = -2;
        state.windows[0].box.ymax = 1;
        expectPartsAt(positions, true, "zoomed");
        keys(partsWindow, "r");
        state.windows[0].box = state.windows[0].initialBox;
        expectPartsAt(positions, true, "restored");
    }
    // A click without a drag leaves the view as it is.
    send(partsWindow, {"click", "1"}, 100, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    expectPartsAt(positions, true, "after-click");
    quit(partsWindow);
}

TEST_F(Windows, AnimationRunsAtOneTimeUnitPerSecondAndStaysResponsive) {
    launch(examples + "/cam-plate.mech");
    if (HasFatalFailure()) return;
    const WindowBox box = expected->state.windows[1].box;
    const auto angle = [&]() -> std::optional<double> {
        const std::optional<Image> image = shot(pairWindow);
        if (!image) return std::nullopt;
        const std::optional<Point> c = greenCentre(*image);
        if (!c) return std::nullopt;
        return pixelCentre(box, image->width, image->height, c->x - 0.5, c->y - 0.5).x;
    };
    keys(partsWindow, "a");
    // The cam turns at rate 1: the configuration moves along x by one radian per second.
    ASSERT_TRUE(waitUntil([&] { return angle().value_or(0.0) > 0.1; }, 5.0)) << "no animation";
    const auto t0 = std::chrono::steady_clock::now();
    const double a0 = angle().value_or(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double a1 = angle().value_or(0.0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double rate = (a1 - a0) / seconds;
    // Slow frames (a loaded machine, the sanitizers) may only slow it down.
    EXPECT_GT(rate, 0.25) << "the animation is too slow";
    EXPECT_LT(rate, 1.25) << "the animation is faster than one time unit per second";
    // a stops it: the picture then stands still.
    keys(partsWindow, "a");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::optional<Image> still = shot(pairWindow);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(still && shot(pairWindow) == still) << "the animation did not stop";
    keys(partsWindow, "a");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // While it animates, q still ends the program at once.
    quit(pairWindow);
}

TEST_F(Windows, SpeedPromptAndTheAnimationStoppingAtTheEnd) {
    launch(examples + "/cam-plate.mech");
    if (HasFatalFailure()) return;
    keys(partsWindow, "s");
    expectOutput("Enter animation speed [current = 1] ");
    ASSERT_TRUE(writeInput(program, "30\n"));
    keys(partsWindow, "a");
    // At speed 30 a frame advances one time unit; the trace lasts 2π, so the animation
    // stops at time 6, one frame before the end, and stays there.
    DisplayState& state = expected->state;
    state.speed = 30;
    state.animating = true;
    while (animationFrame(state)) {
    }
    ASSERT_EQ(state.displayTime, 6.0);
    expectPartsAt(state.displayPositions, true, "stopped-at-end");
    expectPairAt(expected->configuration(), "stopped-at-end-cspace");
    const std::optional<Image> end = shot(partsWindow);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(end && shot(partsWindow) == end) << "the animation went on after the end";

    // End of input: the prompt reads nothing, keeps the speed, and the program goes on.
    closeInput(program);
    keys(pairWindow, "s");
    expectOutput("Enter animation speed [current = 1] Enter animation speed [current = 30] ");
    keys(pairWindow, "n");
    advanceTime(state, state.speed * state.step);
    ASSERT_EQ(state.displayTime, 0.0);  // 6 + 1 is past the end: the start again
    expectPartsAt(state.displayPositions, true, "after-eof");
    quit(pairWindow);
}

TEST_F(Windows, MiddleButtonAndPicks) {
    launch(examples + "/cam-plate.mech");
    if (HasFatalFailure()) return;
    DisplayState& state = expected->state;
    state.windows[1].windowId = 2;
    // A middle click in the configuration space shows the parts at that configuration.
    send(pairWindow, {"click", "2"}, 300, 150);
    mouseButton(state, 2, MouseButton::Middle, false, 300, 150);
    expectPartsAt(state.displayPositions, true, "clicked-configuration");
    expectPairAt(expected->configuration(), "clicked-cspace");
    // A middle click in the parts window does nothing.
    send(partsWindow, {"click", "2"}, 100, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expectPartsAt(state.displayPositions, true, "parts-click-ignored");

    // Pick mode: two points, drawn in blue, with the path planned between them; then
    // the relative view of the pair along that path. Both points lie in the free
    // region where the plate is above the cam, and the straight line between them
    // crosses two of the cam's lift humps: the path climbs over them.
    keys(pairWindow, "P");
    send(pairWindow, {"click", "2"}, 100, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    expectPairAt(expected->configuration(), "first-pick",
                 {{worldPoint(state.windows[1], 100, 50)}, {}, nullptr});
    send(pairWindow, {"click", "2"}, 400, 50);
    // The same picks in the test's own display state, which plans the same path.
    state.pickMode = 0;
    mouseButton(state, 2, MouseButton::Middle, false, 100, 50);
    mouseButton(state, 2, MouseButton::Middle, false, 400, 50);
    ASSERT_EQ(state.pickMode, 2);
    const Point pick1 = state.pick1;
    const Point pick2 = state.pick2;
    ASSERT_GT(state.plannedPath.size(), 2u) << "the path should go round the blocked humps";
    EXPECT_EQ(state.plannedPath.front(), pick1);
    EXPECT_EQ(state.plannedPath.back(), pick2);
    expectPairAt(expected->configuration(), "picked", {{pick1, pick2}, state.plannedPath, nullptr});
    keys(pairWindow, "m");
    state.relativeView = true;
    const Pair& pair = expected->pair();
    const WindowBox box = state.windows[0].box;
    // The second part held where the first pick has it; the planned path adds the first
    // part's outlines, each placed against it as at its configuration.
    const RelativePlacements placements = relativePlacements(pair, state.plannedPath);
    std::vector<PlacedPart> relative = {{pair.second, placements.second, true}};
    for (const Placement& p : placements.first) relative.push_back({pair.first, p, false});
    expectPicture(partsWindow, expectParts(box, 500, 500, relative, partsTextOf()),
                  "relative-view");
    keys(pairWindow, "m");
    state.relativeView = false;
    expectPartsAt(state.displayPositions, true, "relative-view-off");
    quit(partsWindow);
}

TEST_F(Windows, ContactZonesShownAndRecomputedForANewWidth) {
    launch(examples + "/eccentric-cam.mech");
    if (HasFatalFailure()) return;
    Mechanism& mechanism = expected->session.mechanism;
    const Point current = expected->configuration();
    const std::string computing = "computing contact zones: pair 1 of 1 (cam/follower)\n";
    std::ostringstream ignored;
    // z shows the zones, computed at the first showing with the initial width 0.01.
    keys(pairWindow, "z");
    expectOutput(computing);
    computeZonesOfAllPairs(mechanism, 0.01, ignored);
    ASSERT_TRUE(expected->pair().zones.has_value());
    expectPairAt(current, "zones", {{}, {}, &*expected->pair().zones});
    // A new width recomputes them at once.
    keys(pairWindow, "w");
    const std::string prompt = "Enter contact zone width [current = 0.01]";
    expectOutput(computing + prompt);
    ASSERT_TRUE(writeInput(program, "0.1\n"));
    expectOutput(computing + prompt + computing);
    computeZonesOfAllPairs(mechanism, 0.1, ignored);
    const RegionList& zones = *expected->pair().zones;
    const PictureExpectation wide =
        expectPair(expected->state.windows[1].box, 500, 500, expected->pair(), current,
                   {{}, {}, &zones}, pairTextOf());
    const auto greenSamples = std::count_if(wide.samples.begin(), wide.samples.end(),
                                            [](const Sample& s) { return near(s.colour, green); });
    EXPECT_GT(greenSamples, 100) << "the zones of width 0.1 should cover a band of the window";
    expectPicture(pairWindow, wide, "wide-zones");
    // z hides them again, without computing anything.
    keys(pairWindow, "z");
    expectPairAt(current, "zones-hidden");
    EXPECT_EQ(readFile(dir / "out"), computing + prompt + computing);
    quit(pairWindow);
}

// How many pixels of a rectangle are black.
int blackPixels(const Image& image, const PixelRect& r) {
    int n = 0;
    for (int y = std::max(0, r.top); y < std::min(image.height, r.bottom); ++y) {
        for (int x = std::max(0, r.left); x < std::min(image.width, r.right); ++x) {
            if (near(image.at(x, y), black, 40)) ++n;
        }
    }
    return n;
}

TEST_F(Windows, NumbersOnScreenFollowTheViewAndTheTime) {
    launch(examples + "/cam-plate.mech");
    if (HasFatalFailure()) return;
    DisplayState& state = expected->state;
    state.windows[1].windowId = 2;
    const WindowOverlay initial = pairTextOf();
    // Zoomed into blocked space only, left of the cam's lift humps and above the plate's
    // lowest position: grey everywhere but for the axes, so that every black pixel off
    // the axes is text or a tick mark.
    const std::string window = std::to_string(pairWindow);
    send(pairWindow,
         {"mousedown", "1", "mousemove", "--window", window, "300", "300", "mousemove", "--window",
          window, "440", "370", "mouseup", "1"},
         60, 130);
    mouseButton(state, 2, MouseButton::Left, true, 60, 130);
    mouseButton(state, 2, MouseButton::Left, false, 440, 370);
    const WindowBox& box = state.windows[1].box;
    ASSERT_LT(box.xmax - box.xmin,
              state.windows[1].initialBox.xmax - state.windows[1].initialBox.xmin);
    expectPairAt(expected->configuration(), "zoomed-blocked");
    const WindowOverlay zoomed = pairTextOf();
    std::vector<std::string> before;
    std::vector<std::string> after;
    for (const OverlayText& t : initial.texts) {
        if (t.kind == OverlayTextKind::XTick) before.push_back(t.text);
    }
    for (const OverlayText& t : zoomed.texts) {
        if (t.kind == OverlayTextKind::XTick) after.push_back(t.text);
    }
    EXPECT_NE(before, after) << "the ticks should follow the zoomed box";

    const std::optional<Image> image = shot(pairWindow);
    ASSERT_TRUE(image.has_value());
    const auto keep = [&] { writePpm(*image, dir / "numbers.ppm"); };
    // Every tick label shown and the axis names have glyphs in their boxes, every tick
    // mark is drawn, and nothing else is black but the axes.
    int labels = 0;
    for (const OverlayText& t : zoomed.texts) {
        if (!t.shown) continue;
        if (t.kind == OverlayTextKind::XTick || t.kind == OverlayTextKind::YTick) ++labels;
        // A digit or letter of the font has at least five pixels.
        EXPECT_GE(blackPixels(*image, t.box),
                  5 * static_cast<int>(std::min<std::size_t>(t.text.size(), 3)))
            << "no text \"" << t.text << "\" in its box",
            keep();
    }
    EXPECT_GE(labels, 6);
    for (const OverlayLine& m : zoomed.marks) {
        const PixelRect at{std::min(m.x0, m.x1), std::min(m.y0, m.y1), std::max(m.x0, m.x1) + 1,
                           std::max(m.y0, m.y1) + 1};
        EXPECT_GE(blackPixels(*image, at), overlayTickLength - 1)
            << "tick mark at " << m.x0 << "," << m.y0,
            keep();
    }
    LineMask drawn(image->width, image->height);
    markOverlay(drawn, zoomed);
    const Point axes = toPixel(box, image->width, image->height, axisOrigin(box));
    drawn.markSegment({axes.x, 0}, {axes.x, static_cast<double>(image->height)}, 2.0);
    drawn.markSegment({0, axes.y}, {static_cast<double>(image->width), axes.y}, 2.0);
    int stray = 0;
    for (int y = 0; y < image->height; ++y) {
        for (int px = 0; px < image->width; ++px) {
            if (!drawn.at(px, y) && near(image->at(px, y), black, 40)) ++stray;
        }
    }
    EXPECT_EQ(stray, 0) << "black pixels away from the text, the tick marks and the axes", keep();

    // The parts window's time and positions, at the top left, change with a step.
    const WindowOverlay parts = partsTextOf();
    const std::optional<Image> first = shot(partsWindow);
    ASSERT_TRUE(first.has_value());
    for (const OverlayText& t : parts.texts) {
        EXPECT_GE(blackPixels(*first, t.box), 10) << "no text \"" << t.text << "\"";
    }
    keys(partsWindow, "n");
    advanceTime(state, state.step);
    expectPartsAt(state.displayPositions, true, "stepped");
    const std::optional<Image> second = shot(partsWindow);
    ASSERT_TRUE(second.has_value());
    const auto differ = [&](const PixelRect& r) {
        for (int y = r.top; y < r.bottom; ++y) {
            for (int px = std::max(0, r.left); px < r.right; ++px) {
                if (!near(first->at(px, y), second->at(px, y))) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(differ(parts.texts[0].box)) << "the time did not change";
    EXPECT_TRUE(differ(parts.texts[1].box)) << "the cam's angle did not change";
    quit(partsWindow);
}

TEST_F(Windows, MenuPicksAndShowsTheRelativeView) {
    launch(examples + "/cam-plate.mech");
    if (HasFatalFailure()) return;
    // The menu opens in the parts window, at the screen's top left corner: under Xvfb
    // without a window manager, a menu opened in a window placed elsewhere took no
    // choice at all (no callback), whatever the entry.
    const auto choose = [&](int entry) {
        send(partsWindow, {"mousedown", "3"}, 60, 60);
        const WindowId menu = findWindow(x.connection, "freeglut menu", 5.0);
        ASSERT_NE(menu, 0u) << "no menu";
        const std::optional<Geometry> g = windowGeometry(x.connection, menu);
        ASSERT_TRUE(g.has_value());
        const int y = g->y + static_cast<int>((entry - 0.5) * g->height / menuEntryCount);
        ASSERT_TRUE(xdotool(x.name(), {"mousemove", std::to_string(g->x + 30), std::to_string(y),
                                       "sleep", "0.2", "mouseup", "3"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    DisplayState& state = expected->state;
    state.windows[1].windowId = 2;
    choose(11);
    if (HasFatalFailure()) return;
    send(pairWindow, {"click", "2"}, 100, 50);
    // The first point is drawn in blue, and the parts stay where they are.
    expectPairAt(expected->configuration(), "menu-first-pick",
                 {{worldPoint(state.windows[1], 100, 50)}, {}, nullptr});
    send(pairWindow, {"click", "2"}, 400, 50);
    state.pickMode = 0;
    mouseButton(state, 2, MouseButton::Middle, false, 100, 50);
    mouseButton(state, 2, MouseButton::Middle, false, 400, 50);
    ASSERT_EQ(state.pickMode, 2);
    expectPairAt(expected->configuration(), "menu-picked",
                 {{state.pick1, state.pick2}, state.plannedPath, nullptr});
    choose(12);
    if (HasFatalFailure()) return;
    state.relativeView = true;
    const Pair& pair = expected->pair();
    const RelativePlacements placements = relativePlacements(pair, state.plannedPath);
    std::vector<PlacedPart> relative = {{pair.second, placements.second, true}};
    for (const Placement& p : placements.first) relative.push_back({pair.first, p, false});
    expectPicture(partsWindow, expectParts(state.windows[0].box, 500, 500, relative, partsTextOf()),
                  "menu-relative-view");
    quit(partsWindow);
}

TEST_F(Windows, MenuStartsTheAnimationAndExits) {
    launch(examples + "/cam-plate.mech");
    if (HasFatalFailure()) return;
    // The menu opens on the right button with its top left corner at the pointer; its
    // menuEntryCount entries share its height.
    const auto choose = [&](int entry) {
        send(partsWindow, {"mousedown", "3"}, 60, 60);
        const WindowId menu = findWindow(x.connection, "freeglut menu", 5.0);
        ASSERT_NE(menu, 0u) << "no menu";
        const std::optional<Geometry> g = windowGeometry(x.connection, menu);
        ASSERT_TRUE(g.has_value());
        const int y = g->y + static_cast<int>((entry - 0.5) * g->height / menuEntryCount);
        ASSERT_TRUE(xdotool(x.name(), {"mousemove", std::to_string(g->x + 30), std::to_string(y),
                                       "sleep", "0.2", "mouseup", "3"}));
    };
    choose(1);
    if (HasFatalFailure()) return;
    const std::optional<Image> first = shot(pairWindow);
    EXPECT_TRUE(waitUntil([&] { return shot(pairWindow) != first; }, 5.0)) << "no animation";
    choose(10);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForExit(program, 10.0)) << "Exit did not end the program";
    EXPECT_EQ(program.exitStatus, 0);
}

TEST_F(Windows, SaveWindowInPostScript) {
    launch(examples + "/holed-part.mech");
    if (HasFatalFailure()) return;
    const std::string page = (dir / "cspace.ps").string();
    keys(pairWindow, "o");
    expectOutput("Enter filename: ");
    ASSERT_TRUE(writeInput(program, page + "\n"));
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::string text = readFile(page);
            return text.rfind("%! plox output\n", 0) == 0 &&
                   text.find("showpage\n") != std::string::npos;
        },
        10.0))
        << "no page written";
    // A file that cannot be written: one line naming it, and the program goes on.
    const std::string bad = (dir / "missing" / "parts.ps").string();
    keys(partsWindow, "o");
    expectOutput("Enter filename: Enter filename: ");
    ASSERT_TRUE(writeInput(program, bad + "\n"));
    EXPECT_TRUE(waitUntil([&] { return readFile(dir / "err").find(bad) == 0; }, 10.0))
        << "standard error: " << readFile(dir / "err");
    quit(partsWindow);
}

TEST_F(Windows, WithoutPairsOnlyThePartsWindow) {
    // cam-plate without its pair record.
    std::string text = readFile(examples + "/cam-plate.mech");
    ASSERT_EQ(text.rfind("0 0 2 1 0 0\n", 0), 0u);
    text.replace(0, 12, "0 0 2 0 0 0\n");
    const std::size_t pairRecord = text.find("\n0 1 0.001\n");
    ASSERT_NE(pairRecord, std::string::npos);
    text.erase(pairRecord, 10);
    const std::filesystem::path file = dir / "no-pairs.mech";
    std::ofstream(file) << text;
    launch(file.string());
    if (HasFatalFailure()) return;
    ASSERT_TRUE(expected->session.mechanism.pairs.empty());
    expectPartsAt(expected->state.displayPositions, true, "no-pairs");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const std::string& title : windowTitles(x.connection)) {
        EXPECT_EQ(title.find(" cspace"), std::string::npos) << title;
    }
    keys(partsWindow, "z");  // contact zones without pairs: nothing to show
    keys(partsWindow, "n");
    advanceTime(expected->state, expected->state.step);
    expectPartsAt(expected->state.displayPositions, true, "no-pairs-step");
    quit(partsWindow);
}

// Without an X server to talk to, the program says so in one line and ends with 1.
TEST(WithoutDisplay, OneLineNamingKinemapReport) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kinemap-nodisplay-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // A display number no server listens on.
    int unused = 150;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(unused)) ||
           std::filesystem::exists("/tmp/.X" + std::to_string(unused) + "-lock")) {
        ++unused;
    }
    for (const std::string& setting : {std::string("DISPLAY="), ":" + std::to_string(unused)}) {
        const std::string env = setting == "DISPLAY=" ? setting : "DISPLAY=" + setting;
        Child program;
        ASSERT_TRUE(spawn(program, {KINEMAP_PROGRAM, examples + "/cam-plate.mech"},
                          {env, sanitizerOptions()}, false, dir / "out", dir / "err"));
        ASSERT_TRUE(waitForExit(program, 30.0)) << env;
        EXPECT_EQ(program.exitStatus, 1) << env;
        const std::string err = readFile(dir / "err");
        EXPECT_NE(err.find("kinemap-report"), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        EXPECT_EQ(readFile(dir / "out"), "") << env;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kinemap
