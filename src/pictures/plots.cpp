#include "pictures/plots.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "geometry/predicates.h"
#include "postscript/initial_pages.h"

namespace kinemap {

namespace {

// The width and panel height the options ask for, within what a plot can use: a few
// hundred columns at least, and no more than a few thousand, whose memory (a few
// hundred bytes a column and series) stays small whatever the options say; NaN gives
// the least.
double plotWidth(const PlotOptions& options) {
    return std::clamp(std::isnan(options.width) ? 0.0 : options.width, 200.0, 4000.0);
}

double plotPanelHeight(const PlotOptions& options) {
    return std::clamp(std::isnan(options.panelHeight) ? 0.0 : options.panelHeight, 40.0, 4000.0);
}

// The style of every plot picture: from the width alone, so that all plots of a report
// share their font and their number of pixel columns.
FigureStyle plotStyle(const PlotOptions& options) {
    return figureStyle(plotWidth(options) * 0.9);
}

// The number of pixel columns of a plot's plotting area for these options.
std::size_t plotColumns(const PlotOptions& options) {
    const PlotFrame frame =
        layoutFrame(plotWidth(options), 1000.0, Axis{}, Axis{}, plotStyle(options), 0);
    return static_cast<std::size_t>(std::max(1L, std::lround(frame.width)));
}

void startSeries(PlotSeries& series, double lo, double hi, std::size_t columns) {
    series = PlotSeries{};
    series.xLo = lo;
    series.xHi = hi;
    series.columns.assign(columns, PlotColumn{});
}

double columnWidth(const PlotSeries& series) {
    return (series.xHi - series.xLo) / static_cast<double>(series.columns.size());
}

// The column holding x; x outside the range goes to the nearest end column.
std::size_t columnOf(const PlotSeries& series, double x) {
    const double k = (x - series.xLo) / columnWidth(series);
    if (!(k > 0)) return 0;
    const double last = static_cast<double>(series.columns.size() - 1);
    if (k >= last) return series.columns.size() - 1;
    return static_cast<std::size_t>(k);
}

// The left edge of column c; also the right edge of column c − 1, by the same formula,
// so that a line crossing from one to the other gets the same value on both sides.
double columnEdge(const PlotSeries& series, std::size_t c) {
    return series.xLo + static_cast<double>(c) * columnWidth(series);
}

// Joins b into a.
void absorb(PlotStrand& a, const PlotStrand& b) {
    a.lo = std::min(a.lo, b.lo);
    a.hi = std::max(a.hi, b.hi);
    a.xuLo = std::min(a.xuLo, b.xuLo);
    a.xuHi = std::max(a.xuHi, b.xuHi);
}

// Adds the interval [s.lo, s.hi] to a column: every strand it meets (closed intervals)
// is joined with it; past the limit the two strands with the smallest gap are joined.
// The strands being sorted and disjoint, those it meets are consecutive, from the first
// whose hi reaches s.lo.
void insertStrand(PlotColumn& column, const PlotStrand& s) {
    PlotStrand* strands = column.strands.data();
    std::size_t n = column.count;
    std::size_t i = 0;
    while (i < n && strands[i].hi < s.lo) ++i;
    if (i < n && strands[i].lo <= s.hi) {
        absorb(strands[i], s);
        // The grown strand may now reach the ones above it.
        std::size_t j = i + 1;
        while (j < n && strands[j].lo <= strands[i].hi) absorb(strands[i], strands[j++]);
        if (j > i + 1) {
            std::copy(strands + j, strands + n, strands + i + 1);
            n -= j - i - 1;
        }
        column.count = static_cast<std::uint8_t>(n);
        return;
    }
    if (n == plotStrandsPerColumn) {
        // Full: s joins its nearer neighbour, or the two closest strands make room.
        std::size_t best = plotStrandsPerColumn;
        double gap = INFINITY;
        for (std::size_t k = 0; k + 1 < n; ++k)
            if (strands[k + 1].lo - strands[k].hi < gap) {
                gap = strands[k + 1].lo - strands[k].hi;
                best = k;
            }
        const double below = i > 0 ? s.lo - strands[i - 1].hi : INFINITY;
        const double above = i < n ? strands[i].lo - s.hi : INFINITY;
        if (std::min(below, above) <= gap) {
            // s lies outside every strand, so this joins no further strand.
            absorb(below <= above ? strands[i - 1] : strands[i], s);
            return;
        }
        absorb(strands[best], strands[best + 1]);
        std::copy(strands + best + 2, strands + n, strands + best + 1);
        --n;
        if (best < i) --i;
    }
    std::copy_backward(strands + i, strands + n, strands + n + 1);
    strands[i] = s;
    column.count = static_cast<std::uint8_t>(n + 1);
}

// Adds the value v at x (xu unwrapped), joined by a line to the last point when join is
// set and there is one.
void addPoint(PlotSeries& series, double x, double v, double xu, bool join) {
    if (!std::isfinite(x) || !std::isfinite(v) || !std::isfinite(xu)) {
        series.hasLast = false;
        return;
    }
    ++series.points;
    if (!(join && series.hasLast)) {
        insertStrand(series.columns[columnOf(series, x)], {v, v, xu, xu});
    } else {
        double x1 = series.lastX;
        double v1 = series.lastValue;
        double u1 = series.lastXu;
        double x2 = x;
        double v2 = v;
        double u2 = xu;
        if (x2 < x1) {
            std::swap(x1, x2);
            std::swap(v1, v2);
            std::swap(u1, u2);
        }
        const std::size_t c1 = columnOf(series, x1);
        const std::size_t c2 = columnOf(series, x2);
        // The line's value and unwrapped x at an edge strictly between its ends.
        const auto valueAt = [&](double e) { return v1 + (v2 - v1) * ((e - x1) / (x2 - x1)); };
        const auto xuAt = [&](double e) { return u1 + (u2 - u1) * ((e - x1) / (x2 - x1)); };
        for (std::size_t c = c1; c <= c2; ++c) {
            const double va = c == c1 ? v1 : valueAt(columnEdge(series, c));
            const double vb = c == c2 ? v2 : valueAt(columnEdge(series, c + 1));
            const double ua = c == c1 ? u1 : xuAt(columnEdge(series, c));
            const double ub = c == c2 ? u2 : xuAt(columnEdge(series, c + 1));
            insertStrand(series.columns[c],
                         {std::min(va, vb), std::max(va, vb), std::min(ua, ub), std::max(ua, ub)});
        }
    }
    series.hasLast = true;
    series.lastX = x;
    series.lastValue = v;
    series.lastXu = xu;
}

// The value shift that turns a series' stored values into the plotted ones: value − a −
// b·xu. Zero for every series but the transmission error gathered against a reference
// line other than the exact one.
struct Correction {
    double a = 0.0;
    double b = 0.0;
};

// A strand as plotted: its interval after the correction, widened by what the
// correction cannot place within it (b times half its unwrapped x range).
std::pair<double, double> plotted(const PlotStrand& s, Correction k) {
    if (k.a == 0.0 && k.b == 0.0) return {s.lo, s.hi};
    const double mid = 0.5 * (s.xuLo + s.xuHi);
    const double half = std::fabs(k.b) * 0.5 * (s.xuHi - s.xuLo);
    const double shift = k.a + k.b * mid;
    return {s.lo - shift - half, s.hi - shift + half};
}

// Range of the plotted values of a series; none without values.
std::optional<std::pair<double, double>> seriesRange(const PlotSeries& series, Correction k) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const PlotColumn& column : series.columns)
        for (std::size_t i = 0; i < column.count; ++i) {
            const auto [a, b] = plotted(column.strands[i], k);
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
    if (!(lo <= hi)) return std::nullopt;
    return std::pair{lo, hi};
}

// The largest amount by which a plotted strand of the series is widened by the
// correction.
double correctionSlack(const PlotSeries& series, Correction k) {
    double worst = 0.0;
    for (const PlotColumn& column : series.columns)
        for (std::size_t i = 0; i < column.count; ++i) {
            const PlotStrand& s = column.strands[i];
            worst = std::max(worst, std::fabs(k.b) * 0.5 * (s.xuHi - s.xuLo));
        }
    return worst;
}

// The line of least squares through the points summed; b = 0 when their x do not vary
// (beyond what the sums resolve).
PlotLine fitLine(const LineSums& s) {
    if (s.n == 0) return {};
    const double n = static_cast<double>(s.n);
    const double mx = s.sx / n;
    const double my = s.sy / n;
    const double sxx = s.sxx - n * mx * mx;
    const double sxy = s.sxy - n * mx * my;
    // The centred sum is a difference of two sums; where it keeps less than about 1e-10 of
    // them the x values are the same up to rounding.
    const double b = sxx > 1e-10 * s.sxx ? sxy / sxx : 0.0;
    return {(s.y0 + my) - b * (s.x0 + mx), b};
}

void addToLine(LineSums& s, double x, double y) {
    if (s.n == 0) {
        s.x0 = x;
        s.y0 = y;
    }
    const double dx = x - s.x0;
    const double dy = y - s.y0;
    ++s.n;
    s.sx += dx;
    s.sy += dy;
    s.sxx += dx * dx;
    s.sxy += dx * dy;
}

// The correction from the transmission error's reference line to the exact one, in the
// stored values' terms (the reference sums are about (x0, y0) too).
Correction errorCorrection(const PairPlots& plots) {
    if (!plots.exactKnown) return {};
    return {plots.exact.a - plots.reference.a, plots.exact.b - plots.reference.b};
}

// The unwrapping step along the trace: a jump of more than π between successive raw
// values of a rotating parameter is a turn through the seam.
double unwrapStep(double now, double before) {
    const double d = now - before;
    if (d > pi) return -twoPi;
    if (d < -pi) return twoPi;
    return 0.0;
}

// ---- drawing

constexpr Rgb liftColour = plotLiftColour;
constexpr Rgb ratioColour = plotRatioColour;
constexpr Rgb d2Colour = plotD2Colour;
constexpr Rgb playSecondColour = plotPlaySecondColour;
constexpr Rgb playFirstColour = plotPlayFirstColour;
constexpr Rgb errorColour = plotErrorColour;
constexpr Rgb jamColour = plotJamColour;

// Whether two strands of neighbouring columns share a value: the line of the data runs
// from one to the other.
bool touches(const PlotStrand& a, const PlotStrand& b) {
    return !(a.hi < b.lo || b.hi < a.lo);
}

// A series as a finished picture keeps it: the strands of all columns one after the
// other, most columns holding one strand or none.
struct PackedSeries {
    double xLo = 0.0;
    double xHi = 1.0;
    std::size_t points = 0;
    // Column c's strands are strands[offsets[c] … offsets[c + 1]); one more offset than
    // columns.
    std::vector<std::uint32_t> offsets{0};
    std::vector<PlotStrand> strands;
    std::size_t columns() const { return offsets.size() - 1; }
    std::size_t count(std::size_t c) const { return offsets[c + 1] - offsets[c]; }
    const PlotStrand& strand(std::size_t c, std::size_t i) const { return strands[offsets[c] + i]; }
};

PackedSeries pack(const PlotSeries& series) {
    PackedSeries packed;
    packed.xLo = series.xLo;
    packed.xHi = series.xHi;
    packed.points = series.points;
    packed.offsets.reserve(series.columns.size() + 1);
    for (const PlotColumn& column : series.columns) {
        packed.strands.insert(packed.strands.end(), column.strands.begin(),
                              column.strands.begin() + column.count);
        packed.offsets.push_back(static_cast<std::uint32_t>(packed.strands.size()));
    }
    packed.strands.shrink_to_fit();
    return packed;
}

// The series of one pair's pictures, shared by the three.
struct PackedPlots {
    PackedSeries lift;
    PackedSeries ratio;
    PackedSeries d2ydx2;
    PackedSeries playSecond;
    PackedSeries playFirst;
    PackedSeries playSecondOpen;
    PackedSeries playFirstOpen;
    PackedSeries transmissionError;
};

// Range of the plotted strands; none without strands.
std::optional<std::pair<double, double>> packedRange(const PackedSeries& series, Correction k) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const PlotStrand& s : series.strands) {
        const auto [a, b] = plotted(s, k);
        lo = std::min(lo, a);
        hi = std::max(hi, b);
    }
    if (!(lo <= hi)) return std::nullopt;
    return std::pair{lo, hi};
}

// Strokes the series in the frame: chains of strands joined one to one as polylines
// through their middles, every other join as a segment, strands taller than half a pixel
// as vertical strokes; lone values as dots of three line widths.
void drawSeries(cairo_t* cr, const PlotFrame& frame, const PackedSeries& series, Correction k,
                Rgb colour, double lineWidth) {
    const std::size_t n = series.columns();
    if (n == 0) return;
    const double w = (series.xHi - series.xLo) / static_cast<double>(n);
    using LinkCounts = std::array<std::uint8_t, plotStrandsPerColumn>;
    std::vector<LinkCounts> in(n, LinkCounts{});
    std::vector<LinkCounts> out(n, LinkCounts{});
    for (std::size_t c = 0; c + 1 < n; ++c) {
        for (std::size_t i = 0; i < series.count(c); ++i)
            for (std::size_t j = 0; j < series.count(c + 1); ++j)
                if (touches(series.strand(c, i), series.strand(c + 1, j))) {
                    ++out[c][i];
                    ++in[c + 1][j];
                }
    }
    const auto point = [&](std::size_t c, std::size_t i) {
        const auto [lo, hi] = plotted(series.strand(c, i), k);
        return toPicture(frame, {series.xLo + (static_cast<double>(c) + 0.5) * w, 0.5 * (lo + hi)});
    };
    // The one strand of column c + 1 that strand i of column c runs into.
    const auto successor = [&](std::size_t c, std::size_t i) {
        for (std::size_t j = 0; j < series.count(c + 1); ++j)
            if (touches(series.strand(c, i), series.strand(c + 1, j))) return j;
        return std::size_t{0};
    };
    const auto predecessor = [&](std::size_t c, std::size_t j) {
        for (std::size_t i = 0; i < series.count(c - 1); ++i)
            if (touches(series.strand(c - 1, i), series.strand(c, j))) return i;
        return std::size_t{0};
    };
    // A chain link: the only join out of one strand and the only join into the next.
    const auto chained = [&](std::size_t c, std::size_t i) {
        return c + 1 < n && out[c][i] == 1 && in[c + 1][successor(c, i)] == 1;
    };
    std::vector<Point> lone;
    cairo_save(cr);
    clipToFrame(cr, frame);
    setColour(cr, colour);
    cairo_set_line_width(cr, lineWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (std::size_t c = 0; c < n; ++c) {
        for (std::size_t i = 0; i < series.count(c); ++i) {
            const Point p = point(c, i);
            // The strand's own extent.
            const auto [lo, hi] = plotted(series.strand(c, i), k);
            const double top = toPicture(frame, {0.0, hi}).y;
            const double bottom = toPicture(frame, {0.0, lo}).y;
            if (bottom - top > 0.5) {
                cairo_move_to(cr, p.x, bottom);
                cairo_line_to(cr, p.x, top);
            }
            // Joins that are not chain links, each on its own.
            if (c + 1 < n && !chained(c, i)) {
                for (std::size_t j = 0; j < series.count(c + 1); ++j) {
                    if (!touches(series.strand(c, i), series.strand(c + 1, j))) continue;
                    const Point q = point(c + 1, j);
                    cairo_move_to(cr, p.x, p.y);
                    cairo_line_to(cr, q.x, q.y);
                }
            }
            // A chain starts where the strand is not the end of a chain link.
            const bool continues = c > 0 && in[c][i] == 1 && chained(c - 1, predecessor(c, i));
            if (continues) continue;
            cairo_move_to(cr, p.x, p.y);
            if (in[c][i] == 0 && out[c][i] == 0) {
                // A lone value (a readout between two gaps): a dot wider than the line,
                // filled after the stroke.
                lone.push_back(p);
                continue;
            }
            std::size_t cc = c;
            std::size_t ii = i;
            while (chained(cc, ii)) {
                ii = successor(cc, ii);
                ++cc;
                const Point q = point(cc, ii);
                cairo_line_to(cr, q.x, q.y);
            }
        }
    }
    cairo_stroke(cr);
    for (const Point p : lone) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, p.x, p.y, lineWidth * 1.5, 0.0, twoPi);
    }
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_restore(cr);
}

// One series of a panel as it is drawn.
struct Layer {
    const PackedSeries* series = nullptr;
    Correction correction;
    Rgb colour;
};

// What one panel shows.
struct Panel {
    std::vector<Layer> layers;
    Axis y;
    // Shown in the panel when the series has no value.
    std::string empty;
    // Mark the jams at their configuration (the lift panel), not only by their x.
    bool jamCrosses = false;
};

// A y range for plotted values lo..hi: widened to at least minSpan, padded by 6% on
// each side, and from zero when fromZero is set and the values are not negative.
void fitAxis(Axis& axis, double lo, double hi, double minSpan, bool fromZero) {
    if (fromZero && lo >= 0.0) lo = 0.0;
    if (hi - lo < minSpan) {
        const double mid = fromZero && lo == 0.0 ? 0.5 * minSpan : 0.5 * (lo + hi);
        lo = mid - 0.5 * minSpan;
        hi = mid + 0.5 * minSpan;
    }
    const double pad = 0.06 * (hi - lo);
    axis.lo = fromZero && lo == 0.0 ? 0.0 : lo - pad;
    axis.hi = hi + pad;
}

// The height of the legend rows drawLegend will take for entries in a frame this wide.
int legendRows(const FigureStyle& style, double frameWidth,
               const std::vector<LegendEntry>& entries) {
    if (entries.empty()) return 0;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(surface);
    const double f = style.fontSize * 0.85;
    const double mark = f * 1.1;
    double x = 0.0;
    int rows = 1;
    for (const LegendEntry& e : entries) {
        const double w = mark + f * 0.4 + textWidth(cr, e.label, f) + f * 1.5;
        if (x > 0.0 && x + w > frameWidth) {
            x = 0.0;
            ++rows;
        }
        x += w;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return rows;
}

// Everything a plot picture draws, shared by its drawing routine.
struct PlotDrawing {
    std::string title;
    std::vector<Panel> panels;
    std::vector<PlotFrame> frames;
    std::vector<LegendEntry> legend;
    std::vector<JamReadout> jams;
    bool firstRotating = false;
    bool secondRotating = false;
    FigureStyle style;
    // Owns the series the panels point to.
    std::shared_ptr<const PackedPlots> plots;
};

void drawPlot(cairo_t* cr, double width, double height, const PlotDrawing& d) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    const FigureStyle& style = d.style;
    for (std::size_t p = 0; p < d.panels.size(); ++p) {
        const Panel& panel = d.panels[p];
        const PlotFrame& frame = d.frames[p];
        const bool bottom = p + 1 == d.panels.size();
        drawAxes(cr, frame, style, true, bottom);
        // The jams first, so that the data are drawn over them.
        cairo_save(cr);
        clipToFrame(cr, frame);
        cairo_set_source_rgb(cr, jamColour.r, jamColour.g, jamColour.b);
        cairo_set_line_width(cr, style.lineWidth * 1.2);
        const double dash[2] = {style.fontSize * 0.45, style.fontSize * 0.3};
        cairo_set_dash(cr, dash, 2, 0);
        for (const JamReadout& jam : d.jams) {
            const double x = d.firstRotating ? wrapAngle(jam.configuration.x) : jam.configuration.x;
            const double px = toPicture(frame, {x, frame.y.lo}).x;
            cairo_move_to(cr, px, frame.top);
            cairo_line_to(cr, px, frame.top + frame.height);
        }
        cairo_stroke(cr);
        cairo_restore(cr);
        cairo_restore(cr);
        std::size_t points = 0;
        for (const Layer& layer : panel.layers) points += layer.series->points;
        if (points == 0) {
            cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
            drawText(cr, frame.left + frame.width * 0.5, frame.top + frame.height * 0.5,
                     panel.empty, style.fontSize, 0, true);
            continue;
        }
        for (const Layer& layer : panel.layers)
            drawSeries(cr, frame, *layer.series, layer.correction, layer.colour,
                       style.lineWidth * 1.8);
        if (panel.jamCrosses) {
            cairo_save(cr);
            clipToFrame(cr, frame);
            cairo_set_source_rgb(cr, jamColour.r, jamColour.g, jamColour.b);
            cairo_set_line_width(cr, style.lineWidth * 2.0);
            const double r = style.fontSize * 0.4;
            for (const JamReadout& jam : d.jams) {
                const double x =
                    d.firstRotating ? wrapAngle(jam.configuration.x) : jam.configuration.x;
                const double y =
                    d.secondRotating ? wrapAngle(jam.configuration.y) : jam.configuration.y;
                const Point q = toPicture(frame, {x, y});
                cairo_move_to(cr, q.x - r, q.y - r);
                cairo_line_to(cr, q.x + r, q.y + r);
                cairo_move_to(cr, q.x - r, q.y + r);
                cairo_line_to(cr, q.x + r, q.y - r);
            }
            cairo_stroke(cr);
            cairo_restore(cr);
            cairo_restore(cr);
        }
    }
    drawTitle(cr, width, style, d.title);
    if (!d.frames.empty()) drawLegend(cr, d.frames.back(), style, d.legend);
}

// A picture of the panels stacked on one x axis, with the title and the legend (the
// series named in it, then "jam" when the pair jams).
NamedPlot stackedPlot(const std::string& name, const std::string& title, const Axis& x,
                      std::vector<Panel> panels, std::vector<LegendEntry> legend,
                      const std::vector<JamReadout>& jams, const PairPlots& collected,
                      const std::shared_ptr<const PackedPlots>& owner, const PlotOptions& options) {
    auto d = std::make_shared<PlotDrawing>();
    d->title = title;
    d->style = plotStyle(options);
    d->jams = jams;
    d->firstRotating = collected.firstRotating;
    d->secondRotating = collected.secondRotating;
    d->plots = owner;
    // A jam is a dashed line on every panel, and a cross on the lift where there is one.
    const bool crosses =
        std::any_of(panels.begin(), panels.end(), [](const Panel& p) { return p.jamCrosses; });
    if (!jams.empty())
        legend.push_back({"jam", jamColour, crosses ? LegendMark::Cross : LegendMark::Line});
    const FigureStyle& style = d->style;
    const double f = style.fontSize;
    const double width = plotWidth(options);
    const double gap = f * 1.0;
    const double panelHeight = plotPanelHeight(options);
    const PlotFrame probe = layoutFrame(width, 1000.0, x, panels[0].y, style, 0);
    const int rows = legendRows(style, probe.width, legend);
    const double n = static_cast<double>(panels.size());
    const double plotHeight = n * panelHeight + (n - 1) * gap;
    // layoutFrame's margins: the title above, the axes and legend rows below.
    const double height = std::ceil(1000.0 - probe.height + plotHeight + rows * f * 1.5);
    const PlotFrame outer = layoutFrame(width, height, x, panels[0].y, style, rows);
    for (std::size_t p = 0; p < panels.size(); ++p) {
        PlotFrame frame = outer;
        frame.y = panels[p].y;
        frame.top = outer.top + static_cast<double>(p) * (panelHeight + gap);
        frame.height = panelHeight;
        d->frames.push_back(frame);
    }
    d->panels = std::move(panels);
    d->legend = std::move(legend);
    NamedPlot plot;
    plot.name = name;
    plot.title = title;
    plot.panels = d->frames;
    plot.picture.width = width;
    plot.picture.height = height;
    plot.picture.draw = [d](cairo_t* cr, double w, double h) { drawPlot(cr, w, h, *d); };
    return plot;
}

// Range of the plotted values of all layers; none without values.
std::optional<std::pair<double, double>> layersRange(const std::vector<Layer>& layers) {
    std::optional<std::pair<double, double>> all;
    for (const Layer& layer : layers) {
        const auto range = packedRange(*layer.series, layer.correction);
        if (!range) continue;
        if (!all) all = range;
        all->first = std::min(all->first, range->first);
        all->second = std::max(all->second, range->second);
    }
    return all;
}

// The y axis of a panel, its range fitted to the layers (none without values: no ticks).
Axis panelAxis(std::string name, AxisUnit unit, const std::vector<Layer>& layers, double minSpan,
               bool fromZero) {
    Axis axis;
    axis.name = std::move(name);
    axis.unit = unit;
    const auto range = layersRange(layers);
    if (!range) {
        axis.lo = std::numeric_limits<double>::quiet_NaN();
        axis.hi = axis.lo;
        return axis;
    }
    fitAxis(axis, range->first, range->second, minSpan, fromZero);
    return axis;
}

// The smallest span a panel of values around magnitude m shows: 2% of m, so that a
// quantity constant to rounding (a gear pair's ratio) reads as the flat line it is.
double relativeSpan(const std::vector<Layer>& layers) {
    const auto range = layersRange(layers);
    if (!range) return 1.0;
    const double m = std::max(std::fabs(range->first), std::fabs(range->second));
    return std::max(0.02 * m, 1e-9);
}

// A colour mixed with white: t = 0 keeps it, 1 gives white.
Rgb lighter(Rgb c, double t) {
    return {c.r + (1 - c.r) * t, c.g + (1 - c.g) * t, c.b + (1 - c.b) * t};
}

// A panel of the layers with its y axis fitted to them.
Panel makePanel(std::vector<Layer> layers, std::string name, AxisUnit unit, double minSpan,
                bool fromZero, std::string empty) {
    Panel panel;
    panel.y = panelAxis(std::move(name), unit, layers, minSpan, fromZero);
    panel.layers = std::move(layers);
    panel.empty = std::move(empty);
    return panel;
}

}  // namespace

std::size_t plotColumnOf(const PlotSeries& series, double x) {
    return columnOf(series, x);
}

std::vector<std::pair<double, double>> plottedColumn(const PairPlots& plots,
                                                     const PlotSeries& series, std::size_t column) {
    const Correction k =
        &series == &plots.transmissionError ? errorCorrection(plots) : Correction{};
    std::vector<std::pair<double, double>> out;
    const PlotColumn& c = series.columns.at(column);
    for (std::size_t i = 0; i < c.count; ++i) out.push_back(plotted(c.strands[i], k));
    return out;
}

PairPlots startPairPlots(const Mechanism& mechanism, std::size_t pairIndex, const Trace& trace,
                         const PlotOptions& options) {
    PairPlots plots;
    plots.pairIndex = pairIndex;
    const Pair& pair = mechanism.pairs[pairIndex];
    plots.firstRotating = pair.first->rotating;
    plots.secondRotating = pair.second->rotating;
    const std::size_t width = mechanism.parts.size() + 1;
    const std::size_t records = traceRecordCount(trace, mechanism.parts.size());
    const auto a = static_cast<std::size_t>(partNumber(mechanism, *pair.first));
    const auto b = static_cast<std::size_t>(partNumber(mechanism, *pair.second));
    // The range of x over the trace, raw and unwrapped, and whether it crosses the seam;
    // the reference line through the unwrapped records.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    double uLo = lo;
    double uHi = hi;
    bool crossesSeam = false;
    LineSums sums;
    Point offset;
    Point last;
    for (std::size_t k = 0; k < records; ++k) {
        const Point raw{trace.values[k * width + 1 + a], trace.values[k * width + 1 + b]};
        if (k > 0) {
            if (plots.firstRotating) {
                const double step = unwrapStep(raw.x, last.x);
                offset.x += step;
                if (std::fabs(wrapAngle(raw.x) - wrapAngle(last.x)) > pi) crossesSeam = true;
            }
            if (plots.secondRotating) offset.y += unwrapStep(raw.y, last.y);
        }
        last = raw;
        const double x = plots.firstRotating ? wrapAngle(raw.x) : raw.x;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
        uLo = std::min(uLo, raw.x + offset.x);
        uHi = std::max(uHi, raw.x + offset.x);
        addToLine(sums, raw.x + offset.x, raw.y + offset.y);
    }
    if (plots.firstRotating && (crossesSeam || !(uHi - uLo < twoPi) || records == 0)) {
        lo = -pi;
        hi = pi;
    } else if (records == 0 || !std::isfinite(lo) || !std::isfinite(hi)) {
        lo = -1.0;
        hi = 1.0;
    } else {
        const double span = hi - lo;
        const double pad = span > 0 ? 0.03 * span : 0.05 * std::max(1.0, std::fabs(lo));
        lo -= pad;
        hi += pad;
        if (plots.firstRotating) {
            lo = std::max(lo, -pi);
            hi = std::min(hi, pi);
        }
    }
    plots.reference = fitLine(sums);
    const std::size_t columns = plotColumns(options);
    for (PlotSeries* s :
         {&plots.lift, &plots.ratio, &plots.d2ydx2, &plots.playSecond, &plots.playFirst,
          &plots.playSecondOpen, &plots.playFirstOpen, &plots.transmissionError})
        startSeries(*s, lo, hi, columns);
    return plots;
}

void collectReadout(PairPlots& plots, const Readout& r) {
    const Point raw = r.configuration;
    bool wrapX = false;
    bool wrapY = false;
    if (plots.hasLastRaw) {
        if (plots.firstRotating) {
            plots.offset.x += unwrapStep(raw.x, plots.lastRaw.x);
            wrapX = std::fabs(wrapAngle(raw.x) - wrapAngle(plots.lastRaw.x)) > pi;
        }
        if (plots.secondRotating) {
            plots.offset.y += unwrapStep(raw.y, plots.lastRaw.y);
            wrapY = std::fabs(wrapAngle(raw.y) - wrapAngle(plots.lastRaw.y)) > pi;
        }
    }
    const bool joined = plots.hasLastRaw && !wrapX;
    plots.hasLastRaw = true;
    plots.lastRaw = raw;
    const double x = plots.firstRotating ? wrapAngle(raw.x) : raw.x;
    const double y = plots.secondRotating ? wrapAngle(raw.y) : raw.y;
    const double xu = raw.x + plots.offset.x;
    const double yu = raw.y + plots.offset.y;
    // Adds v when the readout has it, else cuts the series' line there.
    const auto add = [&](PlotSeries& series, const std::optional<double>& v, bool join) {
        if (v)
            addPoint(series, x, *v, xu, join && series.hasLast);
        else
            series.hasLast = false;
    };
    if (!plots.errorOnly) {
        add(plots.lift, y, joined && !wrapY);
        const ContactReadout* k = r.contact ? &*r.contact : nullptr;
        add(plots.ratio, k ? k->ratio : std::nullopt, joined);
        add(plots.d2ydx2, k ? k->d2ydx2 : std::nullopt, joined);
        // A width, closed or open, from a play interval.
        const auto width = [](const std::optional<PlayInterval>& play, bool open) {
            if (!play || (play->openBelow || play->openAbove) != open)
                return std::optional<double>();
            return std::optional<double>(playWidth(*play));
        };
        add(plots.playSecond, width(r.playSecond, false), joined);
        add(plots.playFirst, width(r.playFirst, false), joined);
        add(plots.playSecondOpen, width(r.playSecond, true), joined);
        add(plots.playFirstOpen, width(r.playFirst, true), joined);
        if (r.contact) addToLine(plots.sums, xu, yu);
    }
    const PlotLine& ref = plots.reference;
    std::optional<double> error;
    if (r.contact) error = yu - ref.a - ref.b * xu;
    add(plots.transmissionError, error, joined);
}

bool finishPairPlots(PairPlots& plots, const PlotOptions& options) {
    if (!plots.errorOnly) {
        plots.exact = fitLine(plots.sums);
        plots.exactKnown = plots.sums.n >= 2;
    }
    if (!plots.exactKnown) return false;
    const Correction k = errorCorrection(plots);
    const auto range = seriesRange(plots.transmissionError, k);
    if (!range) return false;
    const double slack = correctionSlack(plots.transmissionError, k);
    if (slack == 0.0) return false;
    // A pixel of the panel, the range as drawn less its padding; a quarter of one is
    // below what the eye resolves.
    const double span = std::max(range->second - range->first, 1e-300);
    return slack > 0.25 * span / plotPanelHeight(options);
}

void restartTransmissionError(PairPlots& plots) {
    PlotSeries& series = plots.transmissionError;
    startSeries(series, series.xLo, series.xHi, series.columns.size());
    plots.reference = plots.exact;
    plots.errorOnly = true;
    plots.hasLastRaw = false;
    plots.offset = {};
}

std::vector<NamedPlot> pairPlotPictures(const Mechanism& mechanism, std::size_t pairIndex,
                                        const PairPlots& collected, const PairSummary& summary,
                                        const PlotOptions& options) {
    const Pair& pair = mechanism.pairs[pairIndex];
    const std::string& first = pair.first->name;
    const std::string& second = pair.second->name;
    // The page's name cut so that the longest plot's name with its extension,
    // "-transmission-error.png", still fits in a file name.
    const std::string room(std::string("-transmission-error.png").size(), '.');
    std::string base = pairPageName(static_cast<int>(pairIndex), pair, room);
    base.resize(base.size() - room.size());
    const std::string head = "pair " + std::to_string(pairIndex) + ": " + first + "/" + second;
    auto packing = std::make_shared<PackedPlots>();
    packing->lift = pack(collected.lift);
    packing->ratio = pack(collected.ratio);
    packing->d2ydx2 = pack(collected.d2ydx2);
    packing->playSecond = pack(collected.playSecond);
    packing->playFirst = pack(collected.playFirst);
    packing->playSecondOpen = pack(collected.playSecondOpen);
    packing->playFirstOpen = pack(collected.playFirstOpen);
    packing->transmissionError = pack(collected.transmissionError);
    const std::shared_ptr<const PackedPlots> owner = std::move(packing);
    const PackedPlots& packed = *owner;
    // The summary's jams are the pair's Jam diagnostics in order; one without a
    // configuration has no place on the plots.
    std::vector<JamReadout> jams;
    std::size_t jam = 0;
    for (const Diagnostic& d : mechanism.diagnostics) {
        if (d.kind != DiagnosticKind::Jam || d.pair != static_cast<int>(pairIndex)) continue;
        if (jam < summary.jams.size() && d.configuration) jams.push_back(summary.jams[jam]);
        ++jam;
    }
    const PairPlots& plots = collected;
    const Axis x = partAxis(first, plots.firstRotating, plots.lift.xLo, plots.lift.xHi);
    const bool xRot = plots.firstRotating;
    const bool yRot = plots.secondRotating;
    const AxisUnit yUnit = yRot ? AxisUnit::Degrees : AxisUnit::Length;
    const std::string num = yRot ? "rad" : "length";
    const std::string den = xRot ? "rad" : "length";
    const std::string ratioUnit = num == den ? "" : " (" + num + "/" + den + ")";
    const std::string d2Unit = num == den ? " (1/" + den + ")" : " (" + num + "/" + den + "²)";
    const std::string noContact = "no readout in contact";
    std::vector<NamedPlot> result;

    {
        const std::vector<Layer> lift = {{&packed.lift, {}, liftColour}};
        const std::vector<Layer> ratio = {{&packed.ratio, {}, ratioColour}};
        const std::vector<Layer> d2 = {{&packed.d2ydx2, {}, d2Colour}};
        std::vector<Panel> panels;
        panels.push_back(makePanel(lift, second + (yRot ? " angle" : " position"), yUnit,
                                   relativeSpan(lift), false, "no readout"));
        panels.back().jamCrosses = true;
        // The lift of a rotating part wraps at ±π: all round, the whole turn is shown.
        Axis& liftAxis = panels.back().y;
        if (yRot && std::isfinite(liftAxis.lo) && liftAxis.hi - liftAxis.lo > 1.6 * pi) {
            liftAxis.lo = -pi;
            liftAxis.hi = pi;
        }
        panels.push_back(makePanel(ratio, "dy/dx" + ratioUnit, AxisUnit::Plain, relativeSpan(ratio),
                                   false, noContact));
        panels.push_back(
            makePanel(d2, "d²y/dx²" + d2Unit, AxisUnit::Plain, relativeSpan(d2), false, noContact));
        std::vector<LegendEntry> legend = {
            {"lift: " + second + (yRot ? " angle" : " position"), liftColour, LegendMark::Line},
            {"ratio dy/dx", ratioColour, LegendMark::Line},
            {"d²y/dx²", d2Colour, LegendMark::Line}};
        result.push_back(stackedPlot(base + "-lift", head + " \u2014 lift, dy/dx and d²y/dx²", x,
                                     std::move(panels), std::move(legend), jams, plots, owner,
                                     options));
    }
    {
        // Open play (free to the box edge) in a lighter tint of the closed play's colour.
        const Rgb secondOpen = lighter(playSecondColour, 0.6);
        const Rgb firstOpen = lighter(playFirstColour, 0.6);
        const std::vector<Layer> playSecond = {{&packed.playSecondOpen, {}, secondOpen},
                                               {&packed.playSecond, {}, playSecondColour}};
        const std::vector<Layer> playFirst = {{&packed.playFirstOpen, {}, firstOpen},
                                              {&packed.playFirst, {}, playFirstColour}};
        const AxisUnit firstUnit = xRot ? AxisUnit::Degrees : AxisUnit::Length;
        const std::string noRegion = "no free region along the trace";
        std::vector<Panel> panels;
        panels.push_back(makePanel(playSecond, second + " play", yUnit,
                                   std::max(relativeSpan(playSecond), 1e-6), true, noRegion));
        panels.push_back(makePanel(playFirst, first + " play", firstUnit,
                                   std::max(relativeSpan(playFirst), 1e-6), true, noRegion));
        std::vector<LegendEntry> legend;
        const auto entry = [&legend](const PackedSeries& s, std::string label, Rgb colour) {
            if (s.points > 0) legend.push_back({std::move(label), colour, LegendMark::Line});
        };
        entry(packed.playSecond, "play of " + second + " (" + first + " held)", playSecondColour);
        entry(packed.playSecondOpen, second + " free to the box edge (" + first + " held)",
              secondOpen);
        entry(packed.playFirst, "play of " + first + " (" + second + " held)", playFirstColour);
        entry(packed.playFirstOpen, first + " free to the box edge (" + second + " held)",
              firstOpen);
        result.push_back(stackedPlot(base + "-play", head + " \u2014 play", x, std::move(panels),
                                     std::move(legend), jams, plots, owner, options));
    }
    {
        const std::vector<Layer> error = {
            {&packed.transmissionError, errorCorrection(plots), errorColour}};
        // Below the contact tolerance the deviation is rounding, not geometry.
        const double minSpan = 2.0 * contactTolerance(pair);
        std::vector<Panel> panels;
        panels.push_back(makePanel(error, "transmission error", yUnit, minSpan, false,
                                   "fewer than two readouts in contact"));
        std::vector<LegendEntry> legend = {
            {second + " less the least-squares line", errorColour, LegendMark::Line}};
        result.push_back(stackedPlot(base + "-transmission-error",
                                     head + " \u2014 transmission error", x, std::move(panels),
                                     std::move(legend), jams, plots, owner, options));
    }
    return result;
}

SessionPlots sessionPlotPictures(const Session& session, const MeasureOptions& measure,
                                 const PlotOptions& options) {
    SessionPlots out;
    const Mechanism& mechanism = session.mechanism;
    for (std::size_t k = 0; k < mechanism.pairs.size(); ++k) {
        PairPlots plots = startPairPlots(mechanism, k, session.trace, options);
        PairSummary summary;
        const auto collect = [&plots](const Readout& r) { collectReadout(plots, r); };
        measurePair(mechanism, k, session.trace, measure, collect, &summary);
        if (finishPairPlots(plots, options)) {
            restartTransmissionError(plots);
            measurePair(mechanism, k, session.trace, measure, collect, nullptr);
        }
        for (NamedPlot& p : pairPlotPictures(mechanism, k, plots, summary, options))
            out.plots.push_back(std::move(p));
        out.summaries.push_back(std::move(summary));
    }
    return out;
}

}  // namespace kinemap
