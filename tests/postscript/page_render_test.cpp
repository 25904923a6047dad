// Renders the pages of every bundled example with Ghostscript and checks the pixels
// against the data the pages were drawn from: in a configuration-space page every point
// away from the drawn lines is white where a free region holds it and grey where none
// does, the trace is red, the current configuration a green dot; in the parts page
// every point shows the colour of the last body painted over it, and outlines are black
// (or in the part's colour in wireframe).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cspace/drawable.h"
#include "cspace/region_ops.h"
#include "pipeline/driver.h"
#include "postscript/initial_pages.h"
#include "postscript/pages.h"

namespace kinemap {
namespace {

namespace fs = std::filesystem;

// Pixels per page point of the rendering (288 dpi).
constexpr int pixelsPerPoint = 4;
constexpr int pagePixels = 108 * pixelsPerPoint;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

Rgb toRgb(Color c) {
    return {static_cast<int>(std::lround(c.red * 255.0f)),
            static_cast<int>(std::lround(c.green * 255.0f)),
            static_cast<int>(std::lround(c.blue * 255.0f))};
}

// Colour conversion in the renderer may round either way.
bool near(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
}

std::string describe(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

// The next header field of a PPM, passing over comments ("#" to the end of the line).
void skipPpmComments(std::istream& in) {
    while (true) {
        in >> std::ws;
        if (in.peek() != '#') return;
        std::string comment;
        std::getline(in, comment);
    }
}

// A binary PPM (P6) with maxval 255, as Ghostscript's ppmraw device writes it.
std::optional<Image> readPpm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    Image image;
    in >> magic;
    skipPpmComments(in);
    in >> image.width;
    skipPpmComments(in);
    in >> image.height;
    skipPpmComments(in);
    in >> maxval;
    if (!in || magic != "P6" || maxval != 255 || image.width <= 0 || image.height <= 0)
        return std::nullopt;
    in.get();  // the single whitespace byte before the raster
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    in.read(reinterpret_cast<char*>(image.rgb.data()),
            static_cast<std::streamsize>(image.rgb.size()));
    if (!in) return std::nullopt;
    return image;
}

// The pixel under page point (X, Y), the page's origin at its lower left.
Rgb pixelAt(const Image& image, Point page) {
    const int col =
        std::clamp(static_cast<int>(std::floor(page.x * pixelsPerPoint)), 0, image.width - 1);
    const int row = std::clamp(static_cast<int>(std::floor((108.0 - page.y) * pixelsPerPoint)), 0,
                               image.height - 1);
    const std::size_t k = (static_cast<std::size_t>(row) * image.width + col) * 3;
    return {image.rgb[k], image.rgb[k + 1], image.rgb[k + 2]};
}

struct Rendering {
    bool ok = false;
    std::string log;
    Image image;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Renders page.ps onto a 108 × 108 point medium. A PostScript error makes Ghostscript
// print it and exit with a failure; a clean page prints nothing under -q.
Rendering render(const fs::path& page) {
    Rendering rendering;
#ifdef KINEMAP_GHOSTSCRIPT
    const fs::path ppm = fs::path(page).replace_extension(".ppm");
    const fs::path log = fs::path(page).replace_extension(".log");
    const std::string command =
        std::string("'") + KINEMAP_GHOSTSCRIPT +
        "' -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r" + std::to_string(72 * pixelsPerPoint) +
        " -dDEVICEWIDTHPOINTS=108 -dDEVICEHEIGHTPOINTS=108 -dFIXEDMEDIA '-sOutputFile=" +
        ppm.string() + "' '" + page.string() + "' > '" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    rendering.log = slurp(log);
    const std::optional<Image> image = readPpm(ppm);
    rendering.ok = status == 0 && rendering.log.empty() && image.has_value();
    if (image) rendering.image = *image;
#else
    (void)page;
#endif
    return rendering;
}

double segmentDistance(Point p, Point a, Point b) {
    const Point d = b - a;
    const double len2 = dot(d, d);
    const double t = len2 > 0 ? std::clamp(dot(p - a, d) / len2, 0.0, 1.0) : 0.0;
    const Point q = a + t * d;
    return std::hypot(p.x - q.x, p.y - q.y);
}

// What the page paints with lines, in page points: every stroked segment with its half
// width, and the reach of the joins (a miter join at a sharp corner sticks out up to the
// miter limit of 10 half widths). Samples near any of it are not checked.
struct Ink {
    struct Stroke {
        Point a;
        Point b;
        double reach = 0;
    };
    std::vector<Stroke> strokes;

    void addPolyline(const std::vector<Point>& page, bool closed, double width) {
        const std::size_t n = page.size();
        const std::size_t segments = closed ? n : (n == 0 ? 0 : n - 1);
        for (std::size_t k = 0; k < segments; ++k)
            strokes.push_back({page[k], page[(k + 1) % n], 0.5 * width});
        for (std::size_t k = 0; k < n; ++k) {
            if (!closed && (k == 0 || k + 1 == n)) continue;
            const Point u = page[(k + n - 1) % n] - page[k];
            const Point w = page[(k + 1) % n] - page[k];
            const double lu = std::hypot(u.x, u.y);
            const double lw = std::hypot(w.x, w.y);
            if (lu == 0 || lw == 0) continue;
            const double theta = std::acos(std::clamp(dot(u, w) / (lu * lw), -1.0, 1.0));
            const double ratio = 1.0 / std::max(std::sin(0.5 * theta), 1e-12);
            const double reach = ratio <= 10 ? 0.5 * width * ratio : 0.5 * width;
            strokes.push_back({page[k], page[k], reach});
        }
    }

    double clearance(Point p) const {
        double best = 1e300;
        for (const Stroke& s : strokes)
            best = std::min(best, segmentDistance(p, s.a, s.b) - s.reach);
        return best;
    }
};

// Page points of a data polyline.
std::vector<Point> toPage(const PsContext& ps, const std::vector<Point>& data) {
    std::vector<Point> page;
    page.reserve(data.size());
    for (const Point& p : data) page.push_back({ps.sx * p.x + ps.ox, ps.sy * p.y + ps.oy});
    return page;
}

Point toData(const PsContext& ps, Point page) {
    return {(page.x - ps.ox) / ps.sx, (page.y - ps.oy) / ps.sy};
}

// Sample points of the page, 1.5 points apart, kept 1.5 points inside its edges.
std::vector<Point> pageSamples() {
    std::vector<Point> samples;
    for (int i = 1; i < 72; ++i)
        for (int j = 1; j < 72; ++j) samples.push_back({1.5 * i, 1.5 * j});
    return samples;
}

bool insidePage(Point p, double margin) {
    return p.x >= margin && p.x <= 108 - margin && p.y >= margin && p.y <= 108 - margin;
}

// Clearance from every drawn line below which a sample is not judged: the half width
// is in the reach, this covers the pixel grid and the renderer's rounding.
constexpr double lineClearance = 1.0;

constexpr Rgb white{255, 255, 255};
const Rgb blockedGrey = toRgb({0.85f, 0.85f, 0.85f});
constexpr Rgb red{255, 0, 0};
constexpr Rgb green{0, 255, 0};
constexpr Rgb black{0, 0, 0};

std::vector<std::string> exampleNames() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(KINEMAP_SOURCE_DIR) / "examples"))
        if (entry.path().extension() == ".mech") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PageRender : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
#ifndef KINEMAP_GHOSTSCRIPT
        GTEST_SKIP() << "Ghostscript (gs) was not found when the build was configured";
#endif
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        const fs::path file = fs::path(KINEMAP_SOURCE_DIR) / "examples" / (GetParam() + ".mech");
        const PhaseResult result = runPhases({file.string()}, in, out, err, session);
        ASSERT_TRUE(result.ok) << err.str();
        // One directory per test: CTest runs the tests of one example side by side.
        dir = fs::path(KINEMAP_BINARY_DIR) / "postscript-pages" / GetParam() /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        const PageFileResult written = writeInitialPages(session, dir.string());
        ASSERT_TRUE(written.ok) << written.message;
    }

    Session session;
    fs::path dir;
};

// One body as painted: its outline polylines in page points and in data, in paint order.
struct PaintedBody {
    std::vector<std::vector<Point>> data;
    Color color;
};

void checkPartsPage(const Session& session, const fs::path& page, bool filled) {
    const Rendering rendering = render(page);
    ASSERT_TRUE(rendering.ok) << page << ": " << rendering.log;
    ASSERT_EQ(rendering.image.width, pagePixels);
    ASSERT_EQ(rendering.image.height, pagePixels);
    std::ostringstream sink;
    const PsContext ps = makePsContext(
        sink, {session.view.xmin, session.view.xmax, session.view.ymin, session.view.ymax});

    // The bodies where the page puts them: each part's geometry turned and moved to its
    // placement at the first record, sampled as the display samples it.
    const std::vector<double> positions = firstRecordPositions(session);
    std::vector<PaintedBody> bodies;
    std::vector<Ink> bodyInk;
    Ink ink;
    for (std::size_t i = 0; i < session.mechanism.parts.size(); ++i) {
        const Part& part = session.mechanism.parts[i];
        const Placement placement = placePart(part, positions[i]);
        const std::unique_ptr<Part> placed = alignedCopy(
            part, std::cos(placement.angle), std::sin(placement.angle), placement.origin);
        DepthRange scratch;
        preparePartOutlines(*placed, scratch, 0.01);
        for (const std::vector<std::vector<Point>>& outline : placed->outlines) {
            bodies.push_back({outline, part.color});
            bodyInk.emplace_back();
            for (const std::vector<Point>& loop : outline) {
                ink.addPolyline(toPage(ps, loop), true, 1.0);
                bodyInk.back().addPolyline(toPage(ps, loop), true, 1.0);
            }
        }
    }

    // Away from the outlines: the colour of the last body containing the point, or
    // white (the interior stays white in wireframe).
    int checked = 0;
    int coloured = 0;
    std::vector<std::string> faults;
    for (const Point s : pageSamples()) {
        if (ink.clearance(s) < lineClearance) continue;
        const Point q = toData(ps, s);
        Rgb expected = white;
        if (filled)
            for (const PaintedBody& body : bodies)
                if (regionContains(body.data, q)) expected = toRgb(body.color);
        const Rgb seen = pixelAt(rendering.image, s);
        ++checked;
        if (!(expected.r == 255 && expected.g == 255 && expected.b == 255)) ++coloured;
        if (!near(seen, expected) && faults.size() < 10)
            faults.push_back("page (" + std::to_string(s.x) + ", " + std::to_string(s.y) +
                             "): " + describe(seen) + " instead of " + describe(expected));
    }
    EXPECT_TRUE(faults.empty()) << page << ":\n" << ::testing::PrintToString(faults);
    EXPECT_GT(checked, 1000) << page;

    // On the outlines: black (the part's colour in wireframe), where no body painted
    // later covers the point or passes near it.
    int outlinePoints = 0;
    for (std::size_t k = 0; k < bodies.size(); ++k) {
        for (const std::vector<Point>& loop : bodies[k].data) {
            for (const Point v : loop) {
                const Point pv{ps.sx * v.x + ps.ox, ps.sy * v.y + ps.oy};
                if (!insidePage(pv, 1.0)) continue;
                bool covered = false;
                for (std::size_t later = k + 1; later < bodies.size() && !covered; ++later)
                    covered = bodyInk[later].clearance(pv) < lineClearance ||
                              (filled && regionContains(bodies[later].data, v));
                if (covered) continue;
                ++outlinePoints;
                const Rgb expected = filled ? black : toRgb(bodies[k].color);
                const Rgb seen = pixelAt(rendering.image, pv);
                EXPECT_TRUE(near(seen, expected))
                    << page << ": outline point (" << pv.x << ", " << pv.y << ") is "
                    << describe(seen) << " instead of " << describe(expected);
                if (!near(seen, expected)) return;
            }
        }
    }
    std::cout << "[ page     ] " << page.filename().string() << ": " << checked << " samples, "
              << coloured << " inside parts, " << outlinePoints << " outline points\n";
}

TEST_P(PageRender, PartsPageShowsThePartsInTheirColoursWithBlackOutlines) {
    checkPartsPage(session, dir / "parts.ps", true);
}

TEST_P(PageRender, WireframePartsPageShowsOutlinesInThePartsColours) {
    const fs::path page = dir / "parts-wireframe.ps";
    const ParamBox view{session.view.xmin, session.view.xmax, session.view.ymin, session.view.ymax};
    const std::vector<double> positions = firstRecordPositions(session);
    const PageFileResult written = savePage(page.string(), [&](std::ostream& out) {
        writePartsPage(out, session.mechanism, positions, view, false);
    });
    ASSERT_TRUE(written.ok) << written.message;
    checkPartsPage(session, page, false);
}

TEST_P(PageRender, PairPagesShowBlockedSpaceTraceAndConfiguration) {
    const Mechanism& mechanism = session.mechanism;
    const std::vector<double> positions = firstRecordPositions(session);
    const std::size_t stride = mechanism.parts.size() + 1;
    const std::size_t records = traceRecordCount(session.trace, mechanism.parts.size());
    for (std::size_t k = 0; k < mechanism.pairs.size(); ++k) {
        const Pair& pair = mechanism.pairs[k];
        const fs::path page = dir / pairPageName(static_cast<int>(k), pair);
        const Rendering rendering = render(page);
        ASSERT_TRUE(rendering.ok) << page << ": " << rendering.log;
        std::ostringstream sink;
        const PsContext ps = makePsContext(sink, pair.box);
        const int ia = partNumber(mechanism, *pair.first);
        const int ib = partNumber(mechanism, *pair.second);

        // Everything stroked: the free regions' boundaries (which the blocked outlines
        // follow), the blocked outlines themselves, the axes with their barbs, the
        // trace, and the dot.
        Ink ink;
        if (pair.freeRegions)
            for (const Region& region : pair.freeRegions->regions)
                for (const Ring& ring : region) ink.addPolyline(toPage(ps, ring), true, 1.0);
        const OptionalRegionList blocked = blockedRegions(pair.freeRegions, pair.box);
        if (blocked)
            for (const Region& region : blocked->regions)
                for (const Ring& ring : region) ink.addPolyline(toPage(ps, ring), true, 1.0);
        const ParamBox& b = pair.box;
        const double ax = b.xmin <= 0 && 0 <= b.xmax ? 0 : (b.xmin + b.xmax) / 2;
        const double ay = b.ymin <= 0 && 0 <= b.ymax ? 0 : (b.ymin + b.ymax) / 2;
        for (const auto& [from, to] : {std::pair<Point, Point>{{b.xmin, ay}, {b.xmax, ay}},
                                       std::pair<Point, Point>{{ax, b.ymin}, {ax, b.ymax}}}) {
            const std::vector<Point> shaft = toPage(ps, {from, to});
            const Point head = shaft[1];
            ink.addPolyline(shaft, false, 1.0);
            const Point u = shaft[1] - shaft[0];
            const double len = std::hypot(u.x, u.y);
            for (const double turn : {3 * 0.7853981633974483, -3 * 0.7853981633974483}) {
                const Point d{(u.x * std::cos(turn) - u.y * std::sin(turn)) / len,
                              (u.x * std::sin(turn) + u.y * std::cos(turn)) / len};
                ink.addPolyline({head, head + 5 * std::sqrt(2.0) * d}, false, 1.0);
            }
        }
        std::vector<Point> trace;
        for (std::size_t i = 0; i < records; ++i)
            trace.push_back({session.trace.values[i * stride + 1 + static_cast<std::size_t>(ia)],
                             session.trace.values[i * stride + 1 + static_cast<std::size_t>(ib)]});
        const std::vector<Point> tracePage = toPage(ps, trace);
        ink.addPolyline(tracePage, false, 1.0);
        const Point dot = toPage(ps, {{positions[static_cast<std::size_t>(ia)],
                                       positions[static_cast<std::size_t>(ib)]}})[0];
        ink.strokes.push_back({dot, dot, 2.0});

        // Away from all lines: white where a free region holds the configuration, grey
        // where none does.
        int checked = 0;
        int grey = 0;
        std::vector<std::string> faults;
        for (const Point s : pageSamples()) {
            if (ink.clearance(s) < lineClearance) continue;
            const Point q = toData(ps, s);
            bool isFree = false;
            if (pair.freeRegions)
                for (const Region& region : pair.freeRegions->regions)
                    isFree = isFree || regionContains(region, q);
            const Rgb expected = isFree ? white : blockedGrey;
            const Rgb seen = pixelAt(rendering.image, s);
            ++checked;
            if (!isFree) ++grey;
            if (!near(seen, expected) && faults.size() < 10)
                faults.push_back("configuration (" + std::to_string(q.x) + ", " +
                                 std::to_string(q.y) + "): " + describe(seen) + " instead of " +
                                 (isFree ? "white (free)" : "grey (blocked)"));
        }
        EXPECT_TRUE(faults.empty()) << page << ":\n" << ::testing::PrintToString(faults);
        EXPECT_GT(checked, 500) << page;

        // The trace is red along every step that stays on the page and is not cut at the
        // seam, except under the dot, which is painted last.
        int redChecked = 0;
        for (std::size_t i = 0; i + 1 < records; ++i) {
            if (std::fabs(trace[i].x - trace[i + 1].x) > 6.28 ||
                std::fabs(trace[i].y - trace[i + 1].y) > 6.28)
                continue;
            const Point m = 0.5 * (tracePage[i] + tracePage[i + 1]);
            if (!insidePage(m, 0.5) || std::hypot(m.x - dot.x, m.y - dot.y) < 3.0) continue;
            ++redChecked;
            EXPECT_TRUE(near(pixelAt(rendering.image, m), red))
                << page << ": trace step " << i << " at page (" << m.x << ", " << m.y << ") is "
                << describe(pixelAt(rendering.image, m));
        }
        if (insidePage(dot, 2.0)) {
            EXPECT_TRUE(near(pixelAt(rendering.image, dot), green))
                << page << ": the dot is " << describe(pixelAt(rendering.image, dot));
        }
        std::cout << "[ page     ] " << page.filename().string() << ": " << checked << " samples, "
                  << grey << " blocked, " << redChecked << " trace steps\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, PageRender, ::testing::ValuesIn(exampleNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// A page whose PostScript is broken is caught by the rendering itself.
TEST(PageRenderCheck, BrokenPageIsReported) {
#ifndef KINEMAP_GHOSTSCRIPT
    GTEST_SKIP() << "Ghostscript (gs) was not found when the build was configured";
#endif
    const fs::path dir = fs::path(KINEMAP_BINARY_DIR) / "postscript-pages";
    fs::create_directories(dir);
    const fs::path page = dir / "broken.ps";
    {
        std::ofstream out(page);
        out << "%! plox output\nnewpath 0 0 moveto inf 1 lineto stroke\nshowpage\n";
    }
    const Rendering rendering = render(page);
    EXPECT_FALSE(rendering.ok);
    EXPECT_NE(rendering.log.find("undefined"), std::string::npos) << rendering.log;
}

// A mechanism file of the page fixtures, run as the programs run it.
Session loadFixture(const std::string& name) {
    Session session;
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    const fs::path file = fs::path(KINEMAP_SOURCE_DIR) / "tests" / "fixtures" / "output" / name;
    const PhaseResult result = runPhases({file.string()}, in, out, err, session);
    EXPECT_TRUE(result.ok) << err.str();
    return session;
}

// Every page coordinate of a page (the numbers before moveto and lineto), as read.
std::vector<double> pageCoordinates(const std::string& page) {
    std::vector<double> values;
    std::istringstream in(page);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        if ((word == "moveto" || word == "lineto") && words.size() >= 2) {
            values.push_back(std::strtod(words[words.size() - 2].c_str(), nullptr));
            values.push_back(std::strtod(words[words.size() - 1].c_str(), nullptr));
        }
        words.push_back(word);
    }
    return values;
}

// Parts that reach far out of the view (a disc of radius 300 whose top crosses the
// view, a ring of radius 50 whose inside edge does, a slice of radius 200 about the
// view's centre) are clipped to a box around the view, and the page shows exactly what
// the whole outlines show: the same check of every sample and outline point as for the
// examples, against the unclipped outlines.
TEST(PageRenderClipped, PartsReachingFarOutOfTheViewLookUnclipped) {
#ifndef KINEMAP_GHOSTSCRIPT
    GTEST_SKIP() << "Ghostscript (gs) was not found when the build was configured";
#endif
    const Session session = loadFixture("far-arcs.mech");
    const fs::path dir = fs::path(KINEMAP_BINARY_DIR) / "postscript-pages" / "far-arcs";
    fs::remove_all(dir);
    ASSERT_TRUE(writeInitialPages(session, dir.string()).ok);
    checkPartsPage(session, dir / "parts.ps", true);
    const ParamBox view{session.view.xmin, session.view.xmax, session.view.ymin, session.view.ymax};
    const PageFileResult wireframe =
        savePage((dir / "wireframe.ps").string(), [&](std::ostream& out) {
            writePartsPage(out, session.mechanism, firstRecordPositions(session), view, false);
        });
    ASSERT_TRUE(wireframe.ok) << wireframe.message;
    checkPartsPage(session, dir / "wireframe.ps", false);
    // Nothing is drawn beyond four view sizes off the page.
    for (const double v : pageCoordinates(slurp(dir / "parts.ps"))) {
        EXPECT_GE(v, -432.0);
        EXPECT_LE(v, 540.0);
    }
}

// An arc of radius 1e12 runs almost all the way round its circle, from one end of a
// chord of length 2 in the view to the other: drawn whole it made a parts page of
// gigabytes; the page is a few kilobytes and renders without error.
TEST(PageRenderClipped, HugeArcGivesASmallPage) {
    const Session session = loadFixture("huge-arc-lens.mech");
    const fs::path dir = fs::path(KINEMAP_BINARY_DIR) / "postscript-pages" / "huge-radius";
    fs::remove_all(dir);
    ASSERT_TRUE(writeInitialPages(session, dir.string()).ok);
    const std::string page = slurp(dir / "parts.ps");
    EXPECT_LT(page.size(), 20000u);
    for (const double v : pageCoordinates(page)) {
        EXPECT_GE(v, -432.0);
        EXPECT_LE(v, 540.0);
    }
#ifdef KINEMAP_GHOSTSCRIPT
    const Rendering rendering = render(dir / "parts.ps");
    EXPECT_TRUE(rendering.ok) << rendering.log;
#endif
}

}  // namespace
}  // namespace kinemap
