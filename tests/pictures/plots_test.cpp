// The plots of the measures against what they plot: the collector's columns against the
// readouts they were gathered from and against the textbook laws of an eccentric cam and
// of spur gears, the pixels of the pictures against the columns (ink only where data
// are, so no line runs across a gap or the ±π seam, and data never left out), jams
// marked on every panel, and the columns' memory independent of the number of readouts.

#include "pictures/plots.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "../examples.h"
#include "geometry/predicates.h"
#include "postscript/initial_pages.h"

namespace kinemap::testing {
namespace {

// At exit Cairo and fontconfig let go of their font caches, so that the leak check sees
// only what the plots leave.
struct ReleaseFonts : ::testing::Environment {
    void TearDown() override { releasePictureFonts(); }
};
::testing::Environment* const releaseFonts = ::testing::AddGlobalTestEnvironment(new ReleaseFonts);

constexpr double pi = std::numbers::pi;

std::string fixture(const std::string& name) {
    return std::string(KINEMAP_SOURCE_DIR) + "/tests/fixtures/measures/" + name;
}

// A file loaded, simulated and measured along its trace once into the collector (twice
// where the transmission error asks for it), the readouts kept for the checks.
struct PlotRun {
    LoadedFile file;
    PairPlots plots;
    PairSummary summary;
    std::vector<Readout> readouts;
    bool secondPass = false;
    const Mechanism& mechanism() const { return file.session.mechanism; }
};

std::unique_ptr<PlotRun> plotFile(const std::string& path, double step,
                                  const PlotOptions& options = {}) {
    auto run = std::make_unique<PlotRun>();
    run->file = loadFile(path);
    if (!run->file.status.ok) return run;
    runSimulation(run->file.session);
    const Session& session = run->file.session;
    MeasureOptions measure;
    measure.step = step;
    run->plots = startPairPlots(session.mechanism, 0, session.trace, options);
    measurePair(
        session.mechanism, 0, session.trace, measure,
        [&](const Readout& r) {
            run->readouts.push_back(r);
            collectReadout(run->plots, r);
        },
        &run->summary);
    if (finishPairPlots(run->plots, options)) {
        run->secondPass = true;
        restartTransmissionError(run->plots);
        measurePair(
            session.mechanism, 0, session.trace, measure,
            [&](const Readout& r) { collectReadout(run->plots, r); }, nullptr);
    }
    return run;
}

double plotX(const PairPlots& plots, const Readout& r) {
    return plots.firstRotating ? wrapAngle(r.configuration.x) : r.configuration.x;
}

// Whether v lies within slack of an interval the column of x is drawn with.
bool columnHolds(const PairPlots& plots, const PlotSeries& series, double x, double v,
                 double slack) {
    for (const auto& [lo, hi] : plottedColumn(plots, series, plotColumnOf(series, x)))
        if (v >= lo - slack && v <= hi + slack) return true;
    return false;
}

// The transmission error of every in-contact readout as the summary defines it: y less
// the least-squares line through the in-contact (x, y), both unwrapped along the trace;
// none where out of contact.
std::vector<std::optional<double>> transmissionErrors(const PairPlots& plots,
                                                      const std::vector<Readout>& readouts) {
    std::vector<Point> unwrapped;
    Point offset;
    for (std::size_t i = 0; i < readouts.size(); ++i) {
        const Point raw = readouts[i].configuration;
        if (i > 0) {
            const Point before = readouts[i - 1].configuration;
            if (plots.firstRotating && raw.x - before.x > pi) offset.x -= 2 * pi;
            if (plots.firstRotating && raw.x - before.x < -pi) offset.x += 2 * pi;
            if (plots.secondRotating && raw.y - before.y > pi) offset.y -= 2 * pi;
            if (plots.secondRotating && raw.y - before.y < -pi) offset.y += 2 * pi;
        }
        unwrapped.push_back(raw + offset);
    }
    double n = 0, mx = 0, my = 0;
    for (std::size_t i = 0; i < readouts.size(); ++i)
        if (readouts[i].contact) {
            ++n;
            mx += unwrapped[i].x;
            my += unwrapped[i].y;
        }
    mx /= n;
    my /= n;
    double sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < readouts.size(); ++i)
        if (readouts[i].contact) {
            sxx += (unwrapped[i].x - mx) * (unwrapped[i].x - mx);
            sxy += (unwrapped[i].x - mx) * (unwrapped[i].y - my);
        }
    const double slope = sxx > 0 ? sxy / sxx : 0.0;
    std::vector<std::optional<double>> errors;
    for (std::size_t i = 0; i < readouts.size(); ++i) {
        if (!readouts[i].contact) {
            errors.emplace_back();
            continue;
        }
        errors.emplace_back(unwrapped[i].y - (my + slope * (unwrapped[i].x - mx)));
    }
    return errors;
}

// Every readout's values are in the columns of its x, exactly (they are the ends of the
// lines cut into the columns); the transmission error to the rounding of two fits.
void expectReadoutsHeld(const PlotRun& run) {
    const PairPlots& p = run.plots;
    const auto errors = transmissionErrors(p, run.readouts);
    const double errorSlack = 1e-9 * (1 + std::fabs(run.readouts.back().configuration.y));
    for (std::size_t i = 0; i < run.readouts.size(); ++i) {
        const Readout& r = run.readouts[i];
        SCOPED_TRACE("readout " + std::to_string(i) + " at (" + std::to_string(r.configuration.x) +
                     ", " + std::to_string(r.configuration.y) + ")");
        const double x = plotX(p, r);
        const double y = p.secondRotating ? wrapAngle(r.configuration.y) : r.configuration.y;
        EXPECT_TRUE(columnHolds(p, p.lift, x, y, 0.0));
        if (r.contact && r.contact->ratio) {
            EXPECT_TRUE(columnHolds(p, p.ratio, x, *r.contact->ratio, 0.0));
        }
        if (r.contact && r.contact->d2ydx2) {
            EXPECT_TRUE(columnHolds(p, p.d2ydx2, x, *r.contact->d2ydx2, 0.0));
        }
        if (r.playSecond) {
            const bool open = r.playSecond->openBelow || r.playSecond->openAbove;
            EXPECT_TRUE(columnHolds(p, open ? p.playSecondOpen : p.playSecond, x,
                                    playWidth(*r.playSecond), 0.0));
        }
        if (errors[i]) {
            EXPECT_TRUE(columnHolds(p, p.transmissionError, x, *errors[i], errorSlack));
        }
    }
}

// The eccentric cam of examples/eccentric-cam.mech (a disc of radius 1 about a centre 0.4
// from the pivot, a flat-faced follower): in contact the follower stands at
// 0.4·sin θ + 1, dy/dθ = 0.4·cos θ and d²y/dθ² = −0.4·sin θ. Every column that the
// lines between in-contact readouts cross draws the derivatives' laws, and only them, to
// what the laws change across a column and a chord departs from them, and the lift's law
// among its strands; no other column draws a ratio.
TEST(CamPlots, TheColumnsHoldTheTextbookLaws) {
    const auto run = plotFile(examplePath("eccentric-cam.mech"), 0.01);
    ASSERT_TRUE(run->file.status.ok) << run->file.status.message;
    const PairPlots& p = run->plots;
    ASSERT_TRUE(p.firstRotating);
    EXPECT_EQ(p.lift.xLo, -pi) << "the cam turns all round";
    EXPECT_EQ(p.lift.xHi, pi);
    expectReadoutsHeld(*run);
    const std::size_t n = p.ratio.columns.size();
    const double w = (p.ratio.xHi - p.ratio.xLo) / static_cast<double>(n);
    // The columns the lines between successive in-contact readouts cross, and the
    // longest of those lines.
    std::vector<bool> inContact(n, false);
    double longest = 0;
    for (std::size_t i = 0; i < run->readouts.size(); ++i) {
        const Readout& r = run->readouts[i];
        if (!r.contact) continue;
        double from = plotX(p, r);
        double to = from;
        if (i > 0 && run->readouts[i - 1].contact) {
            const double before = plotX(p, run->readouts[i - 1]);
            if (std::fabs(before - from) <= pi) {
                to = before;
                longest = std::max(longest, std::fabs(to - from));
            }
        }
        for (std::size_t c = plotColumnOf(p.ratio, std::min(from, to));
             c <= plotColumnOf(p.ratio, std::max(from, to)); ++c)
            inContact[c] = true;
    }
    std::size_t checked = 0;
    const struct {
        const PlotSeries* series;
        double (*law)(double);
    } laws[] = {
        {&p.ratio, [](double t) { return 0.4 * std::cos(t); }},
        {&p.d2ydx2, [](double t) { return -0.4 * std::sin(t); }},
    };
    for (std::size_t c = 0; c < n; ++c) {
        if (!inContact[c]) continue;
        const double centre = p.ratio.xLo + (static_cast<double>(c) + 0.5) * w;
        SCOPED_TRACE("column " + std::to_string(c) + " at " + std::to_string(centre));
        // The laws change by at most 0.4 per radian across the column, and a chord between
        // readouts departs from them by at most 0.4·Δx²/8.
        const double slack = 0.4 * (w + longest * longest / 8) + 1e-9;
        for (const auto& law : laws) {
            const auto strands = plottedColumn(p, *law.series, c);
            ASSERT_FALSE(strands.empty());
            const double v = law.law(centre);
            EXPECT_TRUE(std::any_of(strands.begin(), strands.end(), [&](const auto& s) {
                return v >= s.first - slack && v <= s.second + slack;
            }));
            // In contact there is one law: every strand is on it.
            for (const auto& s : strands) {
                EXPECT_NEAR(s.first, v, slack);
                EXPECT_NEAR(s.second, v, slack);
            }
        }
        // The lift is on its law in contact, and elsewhere where the follower is lifted
        // or resting at the same cam angle in another turn.
        const auto lifts = plottedColumn(p, p.lift, c);
        const double lift = 0.4 * std::sin(centre) + 1;
        const double liftSlack = slack + 2 * run->mechanism().pairs[0].curveTolerance;
        EXPECT_TRUE(std::any_of(lifts.begin(), lifts.end(),
                                [&](const auto& s) {
                                    return lift >= s.first - liftSlack &&
                                           lift <= s.second + liftSlack;
                                }))
            << "lift " << lift;
        ++checked;
    }
    EXPECT_GT(checked, n / 3) << "the cam is in contact over a good part of its turn";
    // Out of contact the follower stands still (lifted, or resting): no ratio is drawn
    // where no readout is in contact.
    for (std::size_t c = 0; c < n; ++c)
        if (!inContact[c]) {
            EXPECT_EQ(p.ratio.columns[c].count, 0) << "column " << c;
        }
}

// Spur gears of N1 and N2 teeth turned one revolution in contact: the plotted ratio
// averages −N1/N2 over the turn (the integral of dy/dx over a turn is the gear's turn),
// although arc flanks make it vary within a tooth.
struct GearCase {
    const char* name;
    const char* file;
    int teeth1;
    int teeth2;
};

void PrintTo(const GearCase& c, std::ostream* os) {
    *os << c.name;
}

class GearPlots : public ::testing::TestWithParam<GearCase> {};

TEST_P(GearPlots, RatioAveragesTheToothRatio) {
    const GearCase& c = GetParam();
    const auto run = plotFile(fixture(c.file), 0.002);
    ASSERT_TRUE(run->file.status.ok) << run->file.status.message;
    const PairPlots& p = run->plots;
    expectReadoutsHeld(*run);
    // Per column the middle of its lowest strand; the backlash run at the start leaves
    // no ratio (out of contact) or lies on the same flanks.
    double sum = 0;
    std::size_t columns = 0;
    for (std::size_t k = 0; k < p.ratio.columns.size(); ++k) {
        const auto strands = plottedColumn(p, p.ratio, k);
        if (strands.empty()) continue;
        sum += 0.5 * (strands.front().first + strands.front().second);
        ++columns;
    }
    ASSERT_GT(columns, p.ratio.columns.size() * 9 / 10) << "in contact all round";
    const double expected = -static_cast<double>(c.teeth1) / c.teeth2;
    EXPECT_NEAR(sum / static_cast<double>(columns), expected, 0.01 * std::fabs(expected));
    ASSERT_TRUE(run->summary.meanRatio);
    EXPECT_NEAR(sum / static_cast<double>(columns), *run->summary.meanRatio, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Gears, GearPlots,
                         ::testing::Values(GearCase{"equal", "gears-12x12.mech", 12, 12},
                                           GearCase{"reducing", "gears-12x18.mech", 12, 18}),
                         [](const ::testing::TestParamInfo<GearCase>& p) {
                             return std::string(p.param.name);
                         });

// The transmission error drawn is the summary's: its range over the columns is the
// summary's peak-to-peak, on every example, whether the reference line the first pass
// took was close enough or the error was gathered again against the exact line.
class ErrorPlots : public ::testing::TestWithParam<std::string> {};

TEST_P(ErrorPlots, RangeIsTheSummarysPeakToPeak) {
    const auto run = plotFile(examplePath(GetParam()), 0.01);
    ASSERT_TRUE(run->file.status.ok) << run->file.status.message;
    const PairPlots& p = run->plots;
    expectReadoutsHeld(*run);
    ASSERT_TRUE(run->summary.transmissionError);
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t k = 0; k < p.transmissionError.columns.size(); ++k)
        for (const auto& [a, b] : plottedColumn(p, p.transmissionError, k)) {
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
    const double peak = run->summary.transmissionError->peakToPeak;
    // Carried over from the reference line, the columns may be widened by up to a quarter
    // pixel of the panel on either side; gathered against the exact line they are exact.
    const double widening = 0.5 * peak / PlotOptions{}.panelHeight;
    EXPECT_GE(hi - lo, peak - 1e-9);
    EXPECT_LE(hi - lo, peak + widening + 1e-9) << (run->secondPass ? "two passes" : "one pass");
}

INSTANTIATE_TEST_SUITE_P(Examples, ErrorPlots,
                         ::testing::Values("eccentric-cam.mech", "gears.mech", "rack-pinion.mech",
                                           "cam-plate.mech", "holed-part.mech"),
                         exampleTestName);

// ---- pixels

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    // 0x00RRGGBB at (x, y); white outside.
    std::uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0xffffff;
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

struct PngReader {
    const std::string* bytes;
    std::size_t at = 0;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    if (reader->at + length > reader->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(reader->bytes->data() + reader->at, length, data);
    reader->at += length;
    return CAIRO_STATUS_SUCCESS;
}

Image decode(const std::string& png) {
    PngReader reader{&png};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readPng, &reader);
    Image image;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        image.width = cairo_image_surface_get_width(surface);
        image.height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                std::uint32_t v;
                std::copy_n(data + y * stride + x * 4, 4, reinterpret_cast<unsigned char*>(&v));
                image.pixels.push_back(v & 0xffffff);
            }
    }
    cairo_surface_destroy(surface);
    return image;
}

// Whether a pixel is (nearly) the colour: within a third of the way from it to white or
// black, which the anti-aliased core of a line of 1.8 px keeps.
bool ink(std::uint32_t pixel, Rgb colour) {
    const double r = ((pixel >> 16) & 0xff) / 255.0 - colour.r;
    const double g = ((pixel >> 8) & 0xff) / 255.0 - colour.g;
    const double b = (pixel & 0xff) / 255.0 - colour.b;
    return r * r + g * g + b * b < 0.02;
}

// What one panel plots of each readout (none where it has no value), and whether the
// value wraps at ±π (the angle of a rotating second part).
struct PanelCheck {
    Rgb colour;
    std::function<std::optional<double>(std::size_t)> value;
    bool wraps = false;
};

double distanceToSegment(Point p, Point a, Point b) {
    const Point d = b - a;
    const double l = dot(d, d);
    const double t = l > 0 ? std::clamp(dot(p - a, d) / l, 0.0, 1.0) : 0.0;
    const Point e = p - (a + t * d);
    return std::sqrt(dot(e, e));
}

// The panel against the readouts, with the lines the plot should hold worked out here
// from them: one between successive readouts that both have the value, unless the first
// parameter (or a wrapping value) jumps by more than π between them. Every pixel of the
// series' colour lies within 3 px of such a line or a readout's point (so no line runs
// across a gap or the seam), and every readout's point is inked within 2 px.
void expectInkOnlyAtData(const Image& image, const PlotRun& run, const PlotFrame& frame,
                         const PanelCheck& check) {
    const PairPlots& plots = run.plots;
    const std::vector<Readout>& readouts = run.readouts;
    struct Line {
        Point a;
        Point b;
    };
    // Lines by the pixel columns they pass, 3 px either side.
    std::vector<std::vector<Line>> byColumn(static_cast<std::size_t>(image.width));
    std::vector<Point> points;
    const auto addLine = [&](Point a, Point b) {
        const int from = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x))) - 3);
        const int to =
            std::min(image.width - 1, static_cast<int>(std::ceil(std::max(a.x, b.x))) + 3);
        for (int c = from; c <= to; ++c) byColumn[static_cast<std::size_t>(c)].push_back({a, b});
    };
    for (std::size_t i = 0; i < readouts.size(); ++i) {
        const auto v = check.value(i);
        if (!v) continue;
        const Point p = toPicture(frame, {plotX(plots, readouts[i]), *v});
        points.push_back(p);
        addLine(p, p);
        if (i == 0) continue;
        const auto before = check.value(i - 1);
        if (!before) continue;
        if (std::fabs(plotX(plots, readouts[i]) - plotX(plots, readouts[i - 1])) > pi) continue;
        if (check.wraps && std::fabs(*v - *before) > pi) continue;
        addLine(toPicture(frame, {plotX(plots, readouts[i - 1]), *before}), p);
    }
    std::size_t stray = 0;
    std::size_t inked = 0;
    for (int py = static_cast<int>(frame.top) + 2; py < frame.top + frame.height - 2; ++py)
        for (int px = static_cast<int>(frame.left) + 2; px < frame.left + frame.width - 2; ++px) {
            if (!ink(image.at(px, py), check.colour)) continue;
            ++inked;
            const Point centre{px + 0.5, py + 0.5};
            bool near = false;
            for (const Line& l : byColumn[static_cast<std::size_t>(px)])
                if (distanceToSegment(centre, l.a, l.b) <= 3.0) {
                    near = true;
                    break;
                }
            if (!near && ++stray <= 5)
                ADD_FAILURE() << "ink at (" << px << ", " << py << ") away from the data";
        }
    EXPECT_EQ(stray, 0u);
    EXPECT_EQ(inked > 0, !points.empty());
    std::size_t missing = 0;
    for (const Point p : points) {
        if (p.y < frame.top + 3 || p.y > frame.top + frame.height - 3) continue;
        bool found = false;
        for (int dy = -2; dy <= 2 && !found; ++dy)
            for (int dx = -2; dx <= 2 && !found; ++dx)
                found = ink(image.at(static_cast<int>(p.x) + dx, static_cast<int>(p.y) + dy),
                            check.colour);
        if (!found && ++missing <= 5) ADD_FAILURE() << "no ink at (" << p.x << ", " << p.y << ")";
    }
    EXPECT_EQ(missing, 0u);
}

const NamedPlot& plotNamed(const std::vector<NamedPlot>& plots, const std::string& name) {
    for (const NamedPlot& p : plots)
        if (p.name == name) return p;
    static const NamedPlot none;
    ADD_FAILURE() << "no plot " << name;
    return none;
}

struct PixelCase {
    const char* file;
    // The pair's page name without its extension.
    const char* base;
};

void PrintTo(const PixelCase& c, std::ostream* os) {
    *os << c.file;
}

class PlotPixels : public ::testing::TestWithParam<PixelCase> {};

// The pictures of each example draw their series where the columns say and nowhere else:
// the cam's turns wrap at ±π, the gear's angle wraps at ±π while the pinion turns, the
// ratio has gaps where the cam leaves the follower; a line across any of them would be
// ink away from the data.
TEST_P(PlotPixels, InkOnlyWhereTheDataAre) {
    const PixelCase& c = GetParam();
    const auto run = plotFile(examplePath(c.file), 0.01);
    ASSERT_TRUE(run->file.status.ok) << run->file.status.message;
    const PairPlots& p = run->plots;
    const auto pictures = pairPlotPictures(run->mechanism(), 0, p, run->summary);
    ASSERT_EQ(pictures.size(), 3u);
    const std::string base = c.base;
    const std::vector<Readout>& rs = run->readouts;
    const auto errors = transmissionErrors(p, rs);
    using Value = std::optional<double>;
    const auto closed = [](const std::optional<PlayInterval>& play) {
        if (!play || play->openBelow || play->openAbove) return Value();
        return Value(playWidth(*play));
    };
    const struct {
        std::string name;
        std::vector<PanelCheck> panels;
    } expected[] = {
        {base + "-lift",
         {{plotLiftColour,
           [&](std::size_t i) {
               const double y = rs[i].configuration.y;
               return Value(p.secondRotating ? wrapAngle(y) : y);
           },
           p.secondRotating},
          {plotRatioColour,
           [&](std::size_t i) { return rs[i].contact ? rs[i].contact->ratio : Value(); }},
          {plotD2Colour,
           [&](std::size_t i) { return rs[i].contact ? rs[i].contact->d2ydx2 : Value(); }}}},
        {base + "-play",
         {{plotPlaySecondColour, [&](std::size_t i) { return closed(rs[i].playSecond); }},
          {plotPlayFirstColour, [&](std::size_t i) { return closed(rs[i].playFirst); }}}},
        {base + "-transmission-error",
         {{plotErrorColour, [&](std::size_t i) { return errors[i]; }}}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const NamedPlot& plot = plotNamed(pictures, e.name);
        ASSERT_EQ(plot.panels.size(), e.panels.size());
        const Image image = decode(pngBytes(plot.picture));
        ASSERT_EQ(image.width, std::lround(plot.picture.width));
        for (std::size_t k = 0; k < e.panels.size(); ++k) {
            SCOPED_TRACE("panel " + std::to_string(k));
            if (!std::isfinite(plot.panels[k].y.lo)) continue;
            // One column per pixel of the plotting area.
            EXPECT_EQ(static_cast<double>(p.lift.columns.size()), std::round(plot.panels[k].width));
            expectInkOnlyAtData(image, *run, plot.panels[k], e.panels[k]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, PlotPixels,
                         ::testing::Values(PixelCase{"eccentric-cam.mech", "pair-0-cam-follower"},
                                           PixelCase{"gears.mech", "pair-0-pinion-gear"},
                                           PixelCase{"rack-pinion.mech", "pair-0-pinion-rack"},
                                           PixelCase{"cam-plate.mech", "pair-0-cam-plate"}),
                         [](const ::testing::TestParamInfo<PixelCase>& p) {
                             std::string name = p.param.file;
                             name = name.substr(0, name.find('.'));
                             std::erase(name, '-');
                             return name;
                         });

// A pair that jams has the jam marked on every panel of its three pictures: a dashed
// vertical line at the jam's x over most of the panel's height, and a cross on the lift.
TEST(PlotJams, MarkedOnEveryPanel) {
    for (const char* file : {"cam-jam.mech", "square-jam.mech"}) {
        SCOPED_TRACE(file);
        const auto run = plotFile(fixture(file), 0.0);
        ASSERT_TRUE(run->file.status.ok) << run->file.status.message;
        ASSERT_FALSE(run->summary.jams.empty());
        const auto pictures = pairPlotPictures(run->mechanism(), 0, run->plots, run->summary);
        for (const NamedPlot& plot : pictures) {
            SCOPED_TRACE(plot.name);
            const Image image = decode(pngBytes(plot.picture));
            for (const PlotFrame& frame : plot.panels)
                for (const JamReadout& jam : run->summary.jams) {
                    const double x = run->plots.firstRotating ? wrapAngle(jam.configuration.x)
                                                              : jam.configuration.x;
                    const int px = static_cast<int>(toPicture(frame, {x, 0}).x);
                    int red = 0;
                    for (int py = static_cast<int>(frame.top); py < frame.top + frame.height; ++py)
                        for (int dx = -1; dx <= 1; ++dx)
                            if (ink(image.at(px + dx, py), plotJamColour)) {
                                ++red;
                                break;
                            }
                    // Dashes of 0.45 on, 0.3 off, less where the data cross them.
                    EXPECT_GT(red, frame.height * 0.4);
                }
        }
    }
}

// A million readouts running to and fro over the cam's turn, with noise, gaps and wraps,
// leave the columns as they were made (one per pixel, each at most a fixed number of
// strands), and every value still lies in its column: the memory of a series depends on
// the plot's width alone.
TEST(PlotMemory, AMillionReadoutsKeepTheColumns) {
    const LoadedFile file = loadFile(examplePath("eccentric-cam.mech"));
    ASSERT_TRUE(file.status.ok) << file.status.message;
    PairPlots plots = startPairPlots(file.session.mechanism, 0, Trace{});
    const std::size_t columns = plots.ratio.columns.size();
    const std::size_t capacity = plots.ratio.columns.capacity();
    const auto readout = [](std::mt19937_64& rng, std::size_t i) {
        std::uniform_real_distribution<double> noise(-0.05, 0.05);
        Readout r;
        // Forty turns forward and back, unwrapped as a trace gives them.
        const double t = static_cast<double>(i) * 1e-6;
        const double x = 40 * 2 * pi * std::sin(t * 2.0);
        r.configuration = {x, 1 + 0.4 * std::sin(x) + noise(rng)};
        if (i % 1000 < 900) {
            r.contact = ContactReadout{};
            r.contact->ratio = 0.4 * std::cos(x) + noise(rng);
            r.contact->d2ydx2 = (i % 7 == 0) ? 50.0 * noise(rng) : -0.4 * std::sin(x);
        }
        r.playSecond = PlayInterval{0, 0.1 + noise(rng)};
        return r;
    };
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i < 1'000'000; ++i) collectReadout(plots, readout(rng, i));
    finishPairPlots(plots);
    for (const PlotSeries* s : {&plots.lift, &plots.ratio, &plots.d2ydx2, &plots.playSecond}) {
        EXPECT_EQ(s->columns.size(), columns);
        EXPECT_EQ(s->columns.capacity(), capacity);
        for (const PlotColumn& c : s->columns) EXPECT_LE(c.count, plotStrandsPerColumn);
    }
    std::mt19937_64 again(7);
    std::size_t missed = 0;
    for (std::size_t i = 0; i < 1'000'000; ++i) {
        const Readout r = readout(again, i);
        const double x = wrapAngle(r.configuration.x);
        if (!columnHolds(plots, plots.lift, x, r.configuration.y, 0.0)) ++missed;
        if (r.contact && !columnHolds(plots, plots.ratio, x, *r.contact->ratio, 0.0)) ++missed;
        if (r.contact && !columnHolds(plots, plots.d2ydx2, x, *r.contact->d2ydx2, 0.0)) ++missed;
    }
    EXPECT_EQ(missed, 0u);
}

}  // namespace
}  // namespace kinemap::testing

namespace kinemap::testing {
namespace {

// One call plots every pair of a session: three pictures a pair, in pair order, named
// after the pair's page (a '/' in a part name kept out of the file name), with the
// summary of each pair. Pairs that never touch (a random mechanism's three rotating
// pairs) draw their lift and play and leave the contact panels empty, without ticks.
TEST(SessionPlots, EveryPairNamedAfterItsPage) {
    LoadedFile file = loadFile(std::string(KINEMAP_SOURCE_DIR) +
                               "/tests/fixtures/measures-soak/spike-on-the-line.mech");
    ASSERT_TRUE(file.status.ok) << file.status.message;
    Session& session = file.session;
    runSimulation(session);
    session.mechanism.parts[1].name = "p1/arm";
    const SessionPlots all = sessionPlotPictures(session);
    const std::size_t pairs = session.mechanism.pairs.size();
    ASSERT_EQ(pairs, 3u);
    ASSERT_EQ(all.plots.size(), 3 * pairs);
    ASSERT_EQ(all.summaries.size(), pairs);
    const char* quantities[] = {"-lift", "-play", "-transmission-error"};
    for (std::size_t k = 0; k < pairs; ++k) {
        std::string page = pairPageName(static_cast<int>(k), session.mechanism.pairs[k]);
        page.resize(page.size() - 3);
        EXPECT_EQ(page.find('/'), std::string::npos);
        EXPECT_EQ(all.summaries[k].inContact, 0u);
        for (std::size_t q = 0; q < 3; ++q) {
            const NamedPlot& plot = all.plots[3 * k + q];
            EXPECT_EQ(plot.name, page + quantities[q]);
            EXPECT_EQ(plot.title.rfind("pair " + std::to_string(k) + ": ", 0), 0u) << plot.title;
            const Image image = decode(pngBytes(plot.picture));
            EXPECT_EQ(image.width, std::lround(plot.picture.width)) << plot.name;
            EXPECT_EQ(image.height, std::lround(plot.picture.height)) << plot.name;
            // The panels stacked top to bottom inside the picture, apart, sharing their x.
            for (std::size_t i = 0; i < plot.panels.size(); ++i) {
                const PlotFrame& f = plot.panels[i];
                EXPECT_GT(f.left, 0);
                EXPECT_LT(f.left + f.width, plot.picture.width);
                EXPECT_GT(f.top, 0);
                EXPECT_EQ(f.x.lo, plot.panels[0].x.lo);
                EXPECT_EQ(f.x.hi, plot.panels[0].x.hi);
                if (i + 1 < plot.panels.size()) {
                    EXPECT_LT(f.top + f.height, plot.panels[i + 1].top);
                } else {
                    EXPECT_LT(f.top + f.height, plot.picture.height);
                }
            }
        }
        const NamedPlot& lift = all.plots[3 * k];
        ASSERT_EQ(lift.panels.size(), 3u);
        EXPECT_TRUE(std::isfinite(lift.panels[0].y.lo) &&
                    lift.panels[0].y.lo < lift.panels[0].y.hi);
        EXPECT_FALSE(std::isfinite(lift.panels[1].y.lo)) << "no ratio without contact";
        EXPECT_TRUE(axisTicks(lift.panels[1].y).empty());
        EXPECT_FALSE(std::isfinite(all.plots[3 * k + 2].panels[0].y.lo));
    }
}

}  // namespace
}  // namespace kinemap::testing
