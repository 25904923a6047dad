// The pages as pictures, held against the geometry: the parts page read back from its
// PNG shows each part's colour where the placed part lies on top and white elsewhere;
// the pair page shows white where the parts placed at the configuration are apart and
// grey where they overlap, red along the trace, green at the configuration and in the
// contact zones. The SVG parses and renders as the PNG does, the PDF holds every page,
// and names from the file land in the pictures as glyphs only.

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../examples.h"
#include "cspace/drawable.h"
#include "cspace/placement.h"
#include "cspace/regions.h"
#include "cspace/zones.h"
#include "pictures/pages.h"
#include "postscript/initial_pages.h"
#include "simulation/trace_state.h"

namespace kinemap {
namespace {

namespace fs = std::filesystem;

struct ReleaseFonts : ::testing::Environment {
    void TearDown() override { releasePictureFonts(); }
};
::testing::Environment* const releaseFonts = ::testing::AddGlobalTestEnvironment(new ReleaseFonts);

// A scratch directory of this test, emptied.
fs::path scratch() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    const fs::path dir = fs::path(KINEMAP_BINARY_DIR) / "pictures-pages-test" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command; its status, with standard output and error in out.
struct CommandRun {
    int status = -1;
    std::string out;
};
CommandRun shell(const std::string& command, const fs::path& dir) {
    const fs::path out = dir / "command-output.txt";
    const int raw = std::system((command + " > '" + out.string() + "' 2>&1").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out)};
}

bool haveProgram(const std::string& name) {
    return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

struct Rgb8 {
    int r = 0;
    int g = 0;
    int b = 0;
};

std::string describe(Rgb8 c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

bool near(Rgb8 a, Rgb8 b, int slack = 3) {
    return std::abs(a.r - b.r) <= slack && std::abs(a.g - b.g) <= slack &&
           std::abs(a.b - b.b) <= slack;
}

Rgb8 rgb8(double r, double g, double b) {
    return {static_cast<int>(std::lround(r * 255)), static_cast<int>(std::lround(g * 255)),
            static_cast<int>(std::lround(b * 255))};
}

// A PNG read back through Cairo.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb8> pixels;
    Rgb8 at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

Image readPng(const fs::path& path) {
    Image image;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        image.width = cairo_image_surface_get_width(surface);
        image.height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                std::uint32_t v;
                std::memcpy(&v, data + y * stride + x * 4, 4);
                image.pixels.push_back({static_cast<int>((v >> 16) & 0xff),
                                        static_cast<int>((v >> 8) & 0xff),
                                        static_cast<int>(v & 0xff)});
            }
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

// Whether some pixel within r of (x, y) satisfies what.
template <typename Test>
bool someNear(const Image& image, Point at, int r, const Test& what) {
    const int cx = static_cast<int>(std::floor(at.x));
    const int cy = static_cast<int>(std::floor(at.y));
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x)
            if (x >= 0 && y >= 0 && x < image.width && y < image.height && what(image.at(x, y)))
                return true;
    return false;
}

// The data point at the centre of pixel (px, py) of a frame.
Point dataAt(const PlotFrame& frame, int px, int py) {
    const double u = (px + 0.5 - frame.left) / frame.width;
    const double v = 1.0 - (py + 0.5 - frame.top) / frame.height;
    return {frame.x.lo + u * (frame.x.hi - frame.x.lo), frame.y.lo + v * (frame.y.hi - frame.y.lo)};
}

double segmentDistance(Point p, Point a, Point b) {
    const Point d = b - a;
    const double length2 = d.x * d.x + d.y * d.y;
    double t = length2 > 0 ? ((p.x - a.x) * d.x + (p.y - a.y) * d.y) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const Point q = a + t * d;
    return std::hypot(p.x - q.x, p.y - q.y);
}

// The frame a page is drawn in, from drawing it once more on a scratch surface.
template <typename Draw>
PlotFrame frameOf(const Draw& draw, int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size, size);
    cairo_t* cr = cairo_create(surface);
    const PlotFrame frame = draw(cr, size);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return frame;
}

// An example read, analysed and simulated, its parts' outlines sampled finely for the
// tests' own containment checks.
std::unique_ptr<testing::LoadedFile> loadAndRun(const std::string& path) {
    auto loaded = std::make_unique<testing::LoadedFile>(testing::loadFile(path));
    EXPECT_TRUE(loaded->status.ok) << path << ": " << loaded->status.message;
    if (!loaded->status.ok) return loaded;
    runSimulation(loaded->session);
    DepthRange range;
    for (Part& part : loaded->session.mechanism.parts) preparePartOutlines(part, range, 1e-4);
    return loaded;
}

Point toPartFrame(Point w, const Placement& p) {
    const Point d = w - p.origin;
    const double c = std::cos(p.angle);
    const double s = std::sin(p.angle);
    return {c * d.x + s * d.y, -s * d.x + c * d.y};
}

// The smallest distance from a point of the part's frame to the body's outline.
double outlineDistance(const std::vector<std::vector<Point>>& rings, Point local) {
    double best = 1e300;
    for (const std::vector<Point>& ring : rings)
        for (std::size_t k = 0; k + 1 < ring.size(); ++k)
            best = std::min(best, segmentDistance(local, ring[k], ring[k + 1]));
    return best;
}

class PagesOfExample : public ::testing::TestWithParam<std::string> {};

// Away from every outline (3 pixels), each pixel of the plot shows the colour of the
// part whose body, placed at the trace's state, lies highest there (fills at the middle
// of their depth interval), or white; at two instants of the trace.
TEST_P(PagesOfExample, PartsPageShowsThePlacedPartsInDepthOrder) {
    const auto loaded = loadAndRun(testing::examplePath(GetParam()));
    ASSERT_TRUE(loaded->status.ok);
    const Session& session = loaded->session;
    const Mechanism& mechanism = session.mechanism;
    const fs::path dir = scratch();
    const double duration = traceDuration(session.trace, mechanism.parts.size());
    for (const double time : {0.0, duration / 3}) {
        PageOptions options;
        options.size = 600;
        options.time = time;
        const std::vector<NamedPicture> pages = reportPages(session, options);
        ASSERT_EQ(pages.size(), 1 + mechanism.pairs.size());
        ASSERT_EQ(pages[0].name, "parts");
        const fs::path file = dir / "parts.png";
        const PictureResult written =
            writePicture(file.string(), PictureFormat::Png, pages[0].picture);
        ASSERT_TRUE(written.ok) << written.message;
        const Image image = readPng(file);
        ASSERT_EQ(image.width, 600);
        ASSERT_EQ(image.height, 600);
        const std::vector<double> positions =
            positionsAt(session.trace, mechanism.parts.size(), time);
        const PlotFrame frame = frameOf(
            [&](cairo_t* cr, int size) {
                return drawPartsPage(cr, size, size, mechanism, positions, session.view, "", time);
            },
            600);
        const double unitsPerPixel = (frame.x.hi - frame.x.lo) / frame.width;
        std::vector<int> seen(mechanism.parts.size(), 0);
        int whites = 0;
        int wrong = 0;
        std::ostringstream complaints;
        for (int py = static_cast<int>(frame.top) + 3; py < frame.top + frame.height - 3; py += 5) {
            for (int px = static_cast<int>(frame.left) + 3; px < frame.left + frame.width - 3;
                 px += 5) {
                const Point w = dataAt(frame, px, py);
                int top = -1;
                double topDepth = -1e300;
                bool nearOutline = false;
                bool tie = false;
                for (std::size_t j = 0; j < mechanism.parts.size(); ++j) {
                    const Part& part = mechanism.parts[j];
                    const Point local = toPartFrame(w, placePart(part, positions[j]));
                    for (std::size_t b = 0; b < part.outlines.size(); ++b) {
                        if (outlineDistance(part.outlines[b], local) < 3 * unitsPerPixel)
                            nearOutline = true;
                        if (!hasMaterial(part.bodies[b]) ||
                            !regionContains(part.outlines[b], local))
                            continue;
                        const double depth =
                            (part.bodies[b].depthLow + part.bodies[b].depthHigh) / 2;
                        if (depth > topDepth) {
                            tie = top >= 0 && depth == topDepth;
                            top = static_cast<int>(j);
                            topDepth = depth;
                        } else if (depth == topDepth && static_cast<int>(j) != top) {
                            tie = true;
                        }
                    }
                }
                if (nearOutline || tie) continue;
                Rgb8 expected{255, 255, 255};
                if (top >= 0) {
                    const Color c = mechanism.parts[static_cast<std::size_t>(top)].color;
                    expected = rgb8(c.red, c.green, c.blue);
                    ++seen[static_cast<std::size_t>(top)];
                } else {
                    ++whites;
                }
                if (!near(image.at(px, py), expected) && wrong++ < 5)
                    complaints << "pixel (" << px << "," << py << ") at (" << w.x << "," << w.y
                               << ") is " << describe(image.at(px, py)) << ", expected "
                               << describe(expected) << "\n";
            }
        }
        EXPECT_EQ(wrong, 0) << GetParam() << " at t = " << time << "\n" << complaints.str();
        EXPECT_GT(whites, 0) << GetParam();
        for (std::size_t j = 0; j < mechanism.parts.size(); ++j)
            EXPECT_GT(seen[j], 0) << GetParam() << ": no pixel of " << mechanism.parts[j].name;

        // Every outline point inside the plot that no fill covers from at or above the
        // outline's depth has a black pixel next to it, on a page large enough for the
        // outlines to be two pixels wide.
        options.size = 1600;
        const fs::path large = dir / "parts-large.png";
        ASSERT_TRUE(writePicture(large.string(), PictureFormat::Png,
                                 reportPages(session, options)[0].picture)
                        .ok);
        const Image outlines = readPng(large);
        const PlotFrame largeFrame = frameOf(
            [&](cairo_t* cr, int size) {
                return drawPartsPage(cr, size, size, mechanism, positions, session.view, "", time);
            },
            1600);
        const double largeUnits = (largeFrame.x.hi - largeFrame.x.lo) / largeFrame.width;
        // Whether a fill at or above depth covers w, clear of that fill's outline.
        const auto covered = [&](Point w, double depth) {
            for (std::size_t j = 0; j < mechanism.parts.size(); ++j) {
                const Part& part = mechanism.parts[j];
                const Point local = toPartFrame(w, placePart(part, positions[j]));
                for (std::size_t b = 0; b < part.outlines.size(); ++b)
                    if (hasMaterial(part.bodies[b]) &&
                        (part.bodies[b].depthLow + part.bodies[b].depthHigh) / 2 >= depth &&
                        regionContains(part.outlines[b], local) &&
                        outlineDistance(part.outlines[b], local) > 1.5 * largeUnits)
                        return true;
            }
            return false;
        };
        int probes = 0;
        int missing = 0;
        for (std::size_t j = 0; j < mechanism.parts.size(); ++j) {
            const Part& part = mechanism.parts[j];
            const Placement place = placePart(part, positions[j]);
            const double c = std::cos(place.angle);
            const double sn = std::sin(place.angle);
            const auto world = [&](Point local) {
                return Point{place.origin.x + c * local.x - sn * local.y,
                             place.origin.y + sn * local.x + c * local.y};
            };
            for (std::size_t b = 0; b < part.outlines.size(); ++b) {
                if (!hasMaterial(part.bodies[b])) continue;
                for (const std::vector<Point>& ring : part.outlines[b]) {
                    for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
                        // A probe every 8 pixels or so along each outline segment.
                        const Point a = world(ring[k]);
                        const Point e = world(ring[k + 1]);
                        const int steps = 1 + static_cast<int>(std::hypot(e.x - a.x, e.y - a.y) /
                                                               (8 * largeUnits));
                        for (int i = 0; i < steps; ++i) {
                            const Point w = a + (static_cast<double>(i) / steps) * (e - a);
                            const Point px = toPicture(largeFrame, w);
                            if (px.x < largeFrame.left + 3 ||
                                px.x > largeFrame.left + largeFrame.width - 3 ||
                                px.y < largeFrame.top + 3 ||
                                px.y > largeFrame.top + largeFrame.height - 3 ||
                                covered(w, part.bodies[b].depthHigh))
                                continue;
                            ++probes;
                            if (!someNear(
                                    outlines, px, 1,
                                    [](Rgb8 p) { return p.r < 60 && p.g < 60 && p.b < 60; }) &&
                                missing++ < 5)
                                ADD_FAILURE() << GetParam() << ": no outline of " << part.name
                                              << " near pixel (" << px.x << "," << px.y << ")";
                        }
                    }
                }
            }
        }
        EXPECT_GT(probes, 50) << GetParam();
    }
}

// Away from the region boundaries, the trace and the dot, a configuration is white when
// a free region holds it and grey otherwise, and placing the parts there agrees; every
// trace record in the plot has red next to it, and the configuration a green dot.
TEST_P(PagesOfExample, PairPageShowsFreeAndBlockedSpaceAndTheTrace) {
    const auto loaded = loadAndRun(testing::examplePath(GetParam()));
    ASSERT_TRUE(loaded->status.ok);
    const Session& session = loaded->session;
    const Mechanism& mechanism = session.mechanism;
    const fs::path dir = scratch();
    const double time = traceDuration(session.trace, mechanism.parts.size()) / 2;
    PageOptions options;
    options.size = 700;
    options.time = time;
    const std::vector<NamedPicture> pages = reportPages(session, options);
    const std::vector<double> positions = positionsAt(session.trace, mechanism.parts.size(), time);
    for (std::size_t k = 0; k < mechanism.pairs.size(); ++k) {
        const Pair& pair = mechanism.pairs[k];
        const fs::path file = dir / (pages[1 + k].name + ".png");
        ASSERT_TRUE(writePicture(file.string(), PictureFormat::Png, pages[1 + k].picture).ok);
        const Image image = readPng(file);
        ASSERT_EQ(image.width, 700);
        const PlotFrame frame = frameOf(
            [&](cairo_t* cr, int size) {
                return drawPairPage(cr, size, size, mechanism, k, positions, options);
            },
            700);
        const auto pixelOf = [&](Point c) { return toPicture(frame, c); };
        const Point dot =
            pixelOf({positions[static_cast<std::size_t>(partNumber(mechanism, *pair.first))],
                     positions[static_cast<std::size_t>(partNumber(mechanism, *pair.second))]});
        // Pixel segments of every line drawn over the regions.
        std::vector<std::pair<Point, Point>> lines;
        if (pair.freeRegions)
            for (const Region& region : pair.freeRegions->regions)
                for (const Ring& ring : region)
                    for (std::size_t i = 0; i < ring.size(); ++i)
                        lines.push_back({pixelOf(ring[i]), pixelOf(ring[(i + 1) % ring.size()])});
        const Drawable& trace = pair.tracePath;
        std::vector<Point> traceVertices;
        for (std::size_t p = 0; p + 1 < trace.loopStarts.size(); ++p)
            for (int v = trace.loopStarts[p]; v < trace.loopStarts[p + 1]; ++v) {
                const std::size_t at = static_cast<std::size_t>(v) * 3;
                traceVertices.push_back(
                    pixelOf({trace.outlineVertices[at], trace.outlineVertices[at + 1]}));
                if (v > trace.loopStarts[p])
                    lines.push_back(
                        {traceVertices[traceVertices.size() - 2], traceVertices.back()});
                else
                    lines.push_back({traceVertices.back(), traceVertices.back()});
            }
        const auto clear = [&](Point px, double margin) {
            if (std::hypot(px.x - dot.x, px.y - dot.y) < 10) return false;
            for (const auto& [a, b] : lines)
                if (segmentDistance(px, a, b) < margin) return false;
            return true;
        };
        int wrong = 0;
        int whites = 0;
        int greys = 0;
        int placed = 0;
        int disagreements = 0;
        std::ostringstream complaints;
        for (int py = static_cast<int>(frame.top) + 3; py < frame.top + frame.height - 3; py += 7) {
            for (int px = static_cast<int>(frame.left) + 3; px < frame.left + frame.width - 3;
                 px += 7) {
                if (!clear({px + 0.5, py + 0.5}, 3.0)) continue;
                const Point c = dataAt(frame, px, py);
                bool free = false;
                if (pair.freeRegions)
                    for (const Region& region : pair.freeRegions->regions)
                        free = free || regionContains(region, c);
                const Rgb8 expected = free ? Rgb8{255, 255, 255} : Rgb8{217, 217, 217};
                ++(free ? whites : greys);
                if (!near(image.at(px, py), expected) && wrong++ < 5)
                    complaints << "pixel (" << px << "," << py << ") at (" << c.x << "," << c.y
                               << ") is " << describe(image.at(px, py)) << ", expected "
                               << describe(expected) << "\n";
                // Every fifth sample is placed as well: the parts there overlap exactly
                // where the page shows blocked space.
                if ((px + py) % 5 == 0) {
                    ++placed;
                    if (partsOverlapAt(pair, c) == free && disagreements++ < 5)
                        complaints << "placing the parts at (" << c.x << "," << c.y << ") says "
                                   << (free ? "overlap" : "apart") << "\n";
                }
            }
        }
        EXPECT_EQ(wrong, 0) << GetParam() << " pair " << k << "\n" << complaints.str();
        EXPECT_EQ(disagreements, 0) << GetParam() << " pair " << k << "\n" << complaints.str();
        // The gear pairs' free space is a band thinner than the margins: no white sample
        // there.
        if (GetParam() != "gears.mech" && GetParam() != "gears.toml") {
            EXPECT_GT(whites, 0) << GetParam();
        }
        EXPECT_GT(greys, 0) << GetParam();
        EXPECT_GT(placed, 20);
        const auto reddish = [](Rgb8 c) { return c.r > 150 && c.g < 110 && c.b < 110; };
        int missing = 0;
        int probes = 0;
        for (const Point& v : traceVertices) {
            if (v.x < frame.left + 3 || v.x > frame.left + frame.width - 3 || v.y < frame.top + 3 ||
                v.y > frame.top + frame.height - 3 || std::hypot(v.x - dot.x, v.y - dot.y) < 10)
                continue;
            ++probes;
            if (!someNear(image, v, 2, reddish) && missing++ < 5)
                ADD_FAILURE() << GetParam() << ": no red near trace vertex (" << v.x << "," << v.y
                              << ")";
        }
        EXPECT_GT(probes, 0) << GetParam();
        EXPECT_TRUE(
            someNear(image, dot, 1, [](Rgb8 c) { return c.g > 120 && c.r < 60 && c.b < 60; }))
            << GetParam() << ": no green configuration at (" << dot.x << "," << dot.y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, PagesOfExample, ::testing::ValuesIn(testing::bundledExamples()),
                         testing::exampleTestName);

// Shown zones are green away from every boundary; without the option the same
// configurations are white or grey.
TEST(PairPage, ContactZonesAreGreenWhenShown) {
    auto loaded = loadAndRun(testing::examplePath("eccentric-cam.mech"));
    ASSERT_TRUE(loaded->status.ok);
    Session& session = loaded->session;
    Pair& pair = session.mechanism.pairs[0];
    computeContactZones(pair, 0.05);
    ASSERT_TRUE(pair.zones && !pair.zones->regions.empty());
    const fs::path dir = scratch();
    PageOptions options;
    options.zonesShown = true;
    const std::vector<double> positions = pagePositions(session, 0.0);
    const PlotFrame frame = frameOf(
        [&](cairo_t* cr, int size) {
            return drawPairPage(cr, size, size, session.mechanism, 0, positions, options);
        },
        800);
    const fs::path shown = dir / "shown.png";
    const fs::path hidden = dir / "hidden.png";
    ASSERT_TRUE(
        writePicture(shown.string(), PictureFormat::Png, reportPages(session, options)[1].picture)
            .ok);
    options.zonesShown = false;
    ASSERT_TRUE(
        writePicture(hidden.string(), PictureFormat::Png, reportPages(session, options)[1].picture)
            .ok);
    const Image withZones = readPng(shown);
    const Image without = readPng(hidden);
    std::vector<std::pair<Point, Point>> lines;
    for (const RegionList* list : {&*pair.zones, &*pair.freeRegions})
        for (const Region& region : list->regions)
            for (const Ring& ring : region)
                for (std::size_t i = 0; i < ring.size(); ++i)
                    lines.push_back(
                        {toPicture(frame, ring[i]), toPicture(frame, ring[(i + 1) % ring.size()])});
    // The trace and the configuration are drawn over the zones.
    const Drawable& trace = pair.tracePath;
    for (std::size_t v = 0; v + 1 < trace.outlineVertices.size() / 3; ++v)
        lines.push_back(
            {toPicture(frame, {trace.outlineVertices[3 * v], trace.outlineVertices[3 * v + 1]}),
             toPicture(frame,
                       {trace.outlineVertices[3 * v + 3], trace.outlineVertices[3 * v + 4]})});
    const Point dot = toPicture(frame, {positions[0], positions[1]});
    int greens = 0;
    for (int py = static_cast<int>(frame.top) + 3; py < frame.top + frame.height - 3; py += 4) {
        for (int px = static_cast<int>(frame.left) + 3; px < frame.left + frame.width - 3;
             px += 4) {
            const Point c = dataAt(frame, px, py);
            bool inZone = false;
            for (const Region& region : pair.zones->regions)
                inZone = inZone || regionContains(region, c);
            if (!inZone) continue;
            bool clear = std::hypot(px + 0.5 - dot.x, py + 0.5 - dot.y) >= 10;
            for (const auto& [a, b] : lines)
                clear = clear && segmentDistance({px + 0.5, py + 0.5}, a, b) >= 4;
            if (!clear) continue;
            ++greens;
            EXPECT_TRUE(near(withZones.at(px, py), {140, 217, 140}))
                << describe(withZones.at(px, py));
            const Rgb8 plain = without.at(px, py);
            EXPECT_TRUE(near(plain, {255, 255, 255}) || near(plain, {217, 217, 217}))
                << describe(plain);
        }
    }
    EXPECT_GT(greens, 10);
}

// A trace that runs over the same line again and again (a part turning so fast that
// every record lands on the ±π seam, its own piece) is drawn once: the SVG of 200000
// such records is about as large as that of the plain trace.
TEST(PairPage, TraceDrawnOverItselfIsDrawnOnce) {
    auto loaded = loadAndRun(testing::examplePath("cam-plate.mech"));
    ASSERT_TRUE(loaded->status.ok);
    Session& session = loaded->session;
    Pair& pair = session.mechanism.pairs[0];
    PageOptions options;
    options.size = 300;
    const std::string plainSvg = svgText(reportPages(session, options)[1].picture);
    Drawable& trace = pair.tracePath;
    const std::vector<double> plainVertices = trace.outlineVertices;
    // The plain trace, then 200000 records alternating between the two ends of the seam
    // at the height of the trace's last record.
    const double y = plainVertices[plainVertices.size() - 2];
    for (int i = 0; i < 200000; ++i) {
        const double x = i % 2 == 0 ? -3.141592653589793 : 3.141592653589793;
        trace.outlineVertices.insert(trace.outlineVertices.end(), {x, y, 0.0});
        trace.loopStarts.push_back(static_cast<std::int32_t>(trace.outlineVertices.size() / 3));
    }
    const std::string repeatedSvg = svgText(reportPages(session, options)[1].picture);
    EXPECT_LT(repeatedSvg.size(), plainSvg.size() + 2000);
}

// The SVG of a page parses as XML and, rendered by rsvg-convert, gives the PNG's picture
// up to the smoothing of edges and glyphs. Part names that look like markup (the names
// of this fixture are "<script>alert(1)</script>" and "(a)show") are drawn as glyphs:
// neither the names nor any script element appear in the document.
TEST(SvgPages, ParseAndRenderAsThePng) {
    ASSERT_TRUE(haveProgram("python3"))
        << "python3 is needed to parse the SVG (./test.sh installs it)";
    ASSERT_TRUE(haveProgram("rsvg-convert"))
        << "rsvg-convert is needed to render the SVG (librsvg2-bin; ./test.sh installs it)";
    const fs::path dir = scratch();
    for (const std::string& file :
         {testing::examplePath("cam-plate.mech"),
          std::string(KINEMAP_SOURCE_DIR) + "/tests/fixtures/pictures/markup-names.mech"}) {
        const auto loaded = loadAndRun(file);
        ASSERT_TRUE(loaded->status.ok);
        PageOptions options;
        options.size = 400;
        options.time = 1.0;
        for (const NamedPicture& page : reportPages(loaded->session, options)) {
            const fs::path svg = dir / "page.svg";
            const fs::path png = dir / "page.png";
            const fs::path rendered = dir / "rendered.png";
            ASSERT_TRUE(writePicture(svg.string(), PictureFormat::Svg, page.picture).ok);
            ASSERT_TRUE(writePicture(png.string(), PictureFormat::Png, page.picture).ok);
            const std::string text = slurp(svg);
            EXPECT_EQ(text.find("script"), std::string::npos) << file;
            EXPECT_EQ(text.find("show"), std::string::npos) << file;
            const CommandRun parsed = shell(
                "python3 -c \"import sys, xml.etree.ElementTree as E; root = "
                "E.parse(sys.argv[1]).getroot(); "
                "print(root.tag); print(sum(1 for e in root.iter() if "
                "e.tag.lower().endswith('script')))\" '" +
                    svg.string() + "'",
                dir);
            EXPECT_EQ(parsed.status, 0) << parsed.out;
            EXPECT_EQ(parsed.out, "{http://www.w3.org/2000/svg}svg\n0\n") << file;
            const CommandRun render = shell("rsvg-convert -w 400 -h 400 -b white -o '" +
                                                rendered.string() + "' '" + svg.string() + "'",
                                            dir);
            ASSERT_EQ(render.status, 0) << render.out;
            const Image a = readPng(png);
            const Image b = readPng(rendered);
            ASSERT_EQ(a.width, b.width);
            ASSERT_EQ(a.height, b.height);
            // A pixel differs when nothing within one pixel of it in the rendering is
            // near its colour: glyphs and edges smoothed a little apart still match.
            int differing = 0;
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x)
                    if (!someNear(b, {x + 0.5, y + 0.5}, 1,
                                  [&](Rgb8 c) { return near(c, a.at(x, y), 60); }))
                        ++differing;
            EXPECT_LT(differing, static_cast<int>(a.pixels.size() / 1000))
                << page.name << ": " << differing << " of " << a.pixels.size() << " pixels differ";
        }
    }
}

// The value of a "Name:   value" line of pdfinfo's output; empty when there is none.
std::string infoField(const std::string& out, const std::string& name) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name + ":", 0) != 0) continue;
        const std::size_t start = line.find_first_not_of(' ', name.size() + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return {};
}

// One PDF page per picture, each of the size asked for.
TEST(PdfDocument, OnePagePerPicture) {
    ASSERT_TRUE(haveProgram("pdfinfo"))
        << "pdfinfo is needed to read the PDF (poppler-utils; ./test.sh installs it)";
    const auto loaded = loadAndRun(testing::examplePath("gears.mech"));
    ASSERT_TRUE(loaded->status.ok);
    const fs::path dir = scratch();
    PageOptions options;
    options.size = 300;
    std::vector<PictureSpec> document;
    for (const NamedPicture& page : reportPages(loaded->session, options))
        document.push_back(page.picture);
    document.push_back(document.front());
    const fs::path pdf = dir / "pages.pdf";
    ASSERT_TRUE(writePdfDocument(pdf.string(), document).ok);
    const CommandRun info = shell("pdfinfo '" + pdf.string() + "'", dir);
    ASSERT_EQ(info.status, 0) << info.out;
    EXPECT_EQ(infoField(info.out, "Pages"), "3") << info.out;
    EXPECT_EQ(infoField(info.out, "Page size"), "300 x 300 pts") << info.out;
    // Undated, so that the same pages give the same bytes on every run.
    EXPECT_EQ(slurp(pdf).find("/CreationDate"), std::string::npos);
}

// Page names as the PostScript pages have them for every suffix: '/' and control bytes
// made '_', the index first so that no name starts with '.' or '-', and overlong names
// cut so that the name with any suffix of up to pageSuffixRoom bytes fits in 255 bytes,
// which the file system then takes.
TEST(PageNames, SafeForEverySuffix) {
    const struct {
        std::string first;
        std::string second;
        std::string name;  // empty: only the length is known
    } cases[] = {
        {"cam", "plate", "pair-0-cam-plate"},
        {"<script>alert(1)</script>", "(a)show", "pair-0-<script>alert(1)<_script>-(a)show"},
        {"../..", "-rf", "pair-0-.._..--rf"},
        {"tab\tbell\x07", "del\x7f", "pair-0-tab_bell_-del_"},
        {std::string(300, 'a'), std::string(300, 'b'), ""},
        {std::string(120, 'a') + "\xC3\xA9" + std::string(200, 'z'), "b", ""},
    };
    const fs::path dir = scratch();
    for (const auto& c : cases) {
        Session session;
        session.mechanism.parts.resize(2);
        session.mechanism.parts[0].name = c.first;
        session.mechanism.parts[1].name = c.second;
        Pair pair;
        pair.first = &session.mechanism.parts[0];
        pair.second = &session.mechanism.parts[1];
        session.mechanism.pairs.push_back(std::move(pair));
        const std::vector<NamedPicture> pages = reportPages(session, {});
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages[0].name, "parts");
        const std::string& name = pages[1].name;
        if (!c.name.empty()) {
            EXPECT_EQ(name, c.name);
            // Short names are those of the PostScript page, whatever the suffix.
            for (const char* suffix : {".ps", ".png", ".svg", "-000000.png"})
                EXPECT_EQ(pairPageName(0, session.mechanism.pairs[0], suffix), name + suffix);
        }
        EXPECT_EQ(name.rfind("pair-0-", 0), 0u);
        EXPECT_LE(name.size() + pageSuffixRoom, 255u);
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_EQ(displayText(name), name) << "valid UTF-8 without control characters";
        for (const char* suffix : {".png", ".svg", "-123456.png"}) {
            std::ofstream out(dir / (name + suffix));
            EXPECT_TRUE(out.good()) << name + suffix;
        }
    }
}

// A file name that names a directory is refused in one line naming the file, and the
// directory is left as it was.
TEST(WritePages, FailureNamesTheFile) {
    const auto loaded = loadAndRun(testing::examplePath("cam-plate.mech"));
    ASSERT_TRUE(loaded->status.ok);
    const fs::path dir = scratch();
    fs::create_directories(dir / "parts.png");
    const PictureResult result =
        writePages(reportPages(loaded->session, {}), dir.string(), PictureFormat::Png);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(
        result.message.rfind((dir / "parts.png").string() + ": cannot write the picture: ", 0), 0u)
        << result.message;
    EXPECT_EQ(result.message.find('\n'), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir / "parts.png"));
}

}  // namespace
}  // namespace kinemap
