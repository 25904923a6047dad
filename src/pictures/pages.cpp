#include "pictures/pages.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_set>

#include "cspace/drawable.h"
#include "postscript/initial_pages.h"
#include "postscript/pages.h"
#include "simulation/trace_state.h"

namespace kinemap {

namespace {

constexpr double pi = 3.14159265358979323846;

// The colours of the pages. The trace, the path and the configuration keep the hues the
// windows give them, a little darker so that they read on white paper.
constexpr Rgb white{1.0, 1.0, 1.0};
constexpr Rgb blockedGrey{0.85, 0.85, 0.85};
constexpr Rgb zoneGreen{0.55, 0.85, 0.55};
constexpr Rgb traceRed{0.85, 0.1, 0.1};
constexpr Rgb pathBlue{0.1, 0.3, 0.85};
constexpr Rgb configurationGreen{0.0, 0.65, 0.0};

// Legend rows a page gives at most to its entries; parts beyond are counted in one
// entry ("… and 7 more") so that the plot keeps its room.
constexpr int maxLegendRows = 3;

// How far beyond the shown box geometry is still drawn, in box sizes on every side:
// far outside the page and any line's width, and small enough that every coordinate
// handed to Cairo stays well within its fixed-point range (±8 million units).
constexpr double reachMargin = 4.0;

Rgb rgbOf(Color c) {
    return {static_cast<double>(c.red), static_cast<double>(c.green), static_cast<double>(c.blue)};
}

// "t = 1.25": the time with up to six significant digits.
std::string timeLabel(double time) {
    char text[48];
    std::snprintf(text, sizeof text, "t = %.6g", time);
    return text;
}

// The most characters of a part's name a page shows: longer names (a file may give up
// to hundreds of bytes) end in "…" so that titles, axes and legends keep to the page.
constexpr std::size_t maxNameCharacters = 32;

// name, made fit to show, cut after maxNameCharacters characters with "…" added.
std::string shownName(const std::string& name) {
    const std::string text = displayText(name);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every byte that does not continue a UTF-8 sequence starts a character.
        if ((static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) continue;
        if (characters++ == maxNameCharacters) return text.substr(0, i) + "\u2026";
    }
    return text;
}

ParamBox reachOf(double xmin, double xmax, double ymin, double ymax) {
    const double dx = reachMargin * (xmax - xmin);
    const double dy = reachMargin * (ymax - ymin);
    return {xmin - dx, xmax + dx, ymin - dy, ymax + dy};
}

bool finitePoint(Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The part of the segment a → b inside box (Liang–Barsky), or none when it misses the
// box or an end is not finite.
std::optional<std::pair<Point, Point>> clipSegment(const ParamBox& box, Point a, Point b) {
    if (!finitePoint(a) || !finitePoint(b)) return std::nullopt;
    double t0 = 0.0;
    double t1 = 1.0;
    const double d[2] = {b.x - a.x, b.y - a.y};
    const double lo[2] = {box.xmin - a.x, box.ymin - a.y};
    const double hi[2] = {box.xmax - a.x, box.ymax - a.y};
    for (int k = 0; k < 2; ++k) {
        if (d[k] == 0.0) {
            if (lo[k] > 0.0 || hi[k] < 0.0) return std::nullopt;
            continue;
        }
        double ta = lo[k] / d[k];
        double tb = hi[k] / d[k];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return std::nullopt;
    }
    const Point from = t0 > 0.0 ? a + t0 * (b - a) : a;
    const Point to = t1 < 1.0 ? a + t1 * (b - a) : b;
    return std::make_pair(from, to);
}

// Points of a line closer than this to the last one drawn (picture units) are passed
// over: a trace of millions of records then costs what its picture shows, and the line
// strays by less than a quarter of a pixel.
constexpr double drawnStep = 0.25;

bool apart(Point a, Point b) {
    return std::fabs(a.x - b.x) >= drawnStep || std::fabs(a.y - b.y) >= drawnStep;
}

// A drawn segment with its ends rounded to drawnStep, in either direction, so that a
// line drawn again over itself is drawn once.
struct SegmentKey {
    std::int64_t a = 0;
    std::int64_t b = 0;
    bool operator==(const SegmentKey&) const = default;
};
struct SegmentKeyHash {
    std::size_t operator()(const SegmentKey& k) const {
        return std::hash<std::int64_t>()(k.a) ^
               (std::hash<std::int64_t>()(k.b) * 0x9e3779b97f4a7c15ull);
    }
};

// A point rounded to drawnStep as one number: picture coordinates stay within a few
// times the page size of it (the reach box), far inside 2³¹ steps.
std::int64_t pointKey(Point p) {
    const auto x = static_cast<std::int64_t>(std::lround(p.x / drawnStep));
    const auto y = static_cast<std::int64_t>(std::lround(p.y / drawnStep));
    return x * 4294967296LL + y;
}

SegmentKey segmentKey(Point a, Point b) {
    const std::int64_t ka = pointKey(a);
    const std::int64_t kb = pointKey(b);
    return ka < kb ? SegmentKey{ka, kb} : SegmentKey{kb, ka};
}

// Adds the open polyline through points (data coordinates) to cr's path, in picture
// coordinates, with what lies outside reach cut off, points that would not show passed
// over (the last point of every stretch is always drawn), and segments already drawn
// (to the rounding of drawnStep) left out: a trace of a fast turning part runs over the
// same line again and again, millions of times for a long trace.
void addPolyline(cairo_t* cr, const PlotFrame& frame, const ParamBox& reach,
                 const std::vector<Point>& points,
                 std::unordered_set<SegmentKey, SegmentKeyHash>& drawnSegments) {
    if (points.size() == 1) {
        // A single configuration is a dot of the line's width.
        if (!finitePoint(points[0]) || points[0].x < reach.xmin || points[0].x > reach.xmax ||
            points[0].y < reach.ymin || points[0].y > reach.ymax)
            return;
        const Point p = toPicture(frame, points[0]);
        if (!drawnSegments.insert(segmentKey(p, p)).second) return;
        cairo_move_to(cr, p.x, p.y);
        cairo_close_path(cr);
        return;
    }
    // open: a stretch is being drawn, and drawn is the last point of cr's path; at is
    // where the line has got to (a point passed over, or drawn).
    bool open = false;
    Point drawn;
    Point at;
    // Draws the segment from drawn to at, unless it was drawn before.
    const auto drawTo = [&](Point to) {
        if (drawnSegments.insert(segmentKey(drawn, to)).second) {
            if (!open) cairo_move_to(cr, drawn.x, drawn.y);
            cairo_line_to(cr, to.x, to.y);
            open = true;
        } else {
            open = false;
        }
        drawn = to;
    };
    bool started = false;
    const auto endStretch = [&] {
        if (started && !(at == drawn)) drawTo(at);
        started = false;
        open = false;
    };
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const auto piece = clipSegment(reach, points[i], points[i + 1]);
        if (!piece) {
            endStretch();
            continue;
        }
        const Point to = toPicture(frame, piece->second);
        if (!started) {
            drawn = at = toPicture(frame, piece->first);
            started = true;
        }
        at = to;
        if (apart(at, drawn)) drawTo(at);
        // A segment cut at the reach box ends its stretch.
        if (!(piece->second == points[i + 1])) endStretch();
    }
    endStretch();
}

// Adds a region's rings (data coordinates inside the frame's box) to cr's path as closed
// loops, points that would not show passed over; an unbounded region (empty ring 0)
// starts with the whole frame, so that its holes are cut out of it under the even-odd
// rule.
void addRegion(cairo_t* cr, const PlotFrame& frame, const Region& region) {
    if (!region.empty() && region[0].empty())
        cairo_rectangle(cr, frame.left, frame.top, frame.width, frame.height);
    for (const Ring& ring : region) {
        bool started = false;
        Point drawn;
        for (const Point& p : ring) {
            if (!finitePoint(p)) continue;
            const Point q = toPicture(frame, p);
            if (!started) {
                cairo_move_to(cr, q.x, q.y);
                drawn = q;
                started = true;
            } else if (apart(q, drawn)) {
                cairo_line_to(cr, q.x, q.y);
                drawn = q;
            }
        }
        if (started) cairo_close_path(cr);
    }
}

// Where a page's plot and its legend go.
struct PageLayout {
    PlotFrame frame;
    // The frame the legend is laid out under: the plot's bottom, the page's whole width
    // between the margins (an equal-aspect plot may be narrower).
    PlotFrame legend;
};

// The layout of a page whose legend is entries: as many legend rows as the entries take
// across the page's width between the margins, the plot above them.
PageLayout pageLayout(cairo_t* cr, double width, double height, const Axis& x, const Axis& y,
                      const FigureStyle& style, const std::vector<LegendEntry>& entries,
                      bool equalAspect) {
    // The rows do not depend on the plot's height, so one count settles them.
    const PlotFrame wide = layoutFrame(width, height, x, y, style, 1);
    const int rows = std::max(1, legendRowCount(cr, wide, style, entries));
    PageLayout layout;
    layout.frame = layoutFrame(width, height, x, y, style, rows, equalAspect);
    const PlotFrame full = layoutFrame(width, height, x, y, style, rows);
    layout.legend = layout.frame;
    layout.legend.left = full.left;
    layout.legend.width = full.width;
    return layout;
}

// The parts' legend: one entry per part, as many as fit in maxLegendRows rows under a
// frame of the page's whole width, the rest counted in one entry, and the time last.
std::vector<LegendEntry> partsLegend(cairo_t* cr, double width, double height,
                                     const Mechanism& mechanism, const FigureStyle& style,
                                     const std::string& time) {
    const std::size_t n = mechanism.parts.size();
    const PlotFrame widest = layoutFrame(width, height, {}, {}, style, maxLegendRows);
    for (std::size_t shown = n;; --shown) {
        std::vector<LegendEntry> entries;
        for (std::size_t i = 0; i < shown; ++i)
            entries.push_back({shownName(mechanism.parts[i].name), rgbOf(mechanism.parts[i].color),
                               LegendMark::Fill});
        if (shown < n)
            entries.push_back(
                {"\u2026 and " + std::to_string(n - shown) + " more", {}, LegendMark::None});
        entries.push_back({time, {}, LegendMark::None});
        if (shown == 0 || legendRowCount(cr, widest, style, entries) <= maxLegendRows)
            return entries;
    }
}

// One thing the parts page paints: a body's fill or its outline, at the depth the
// windows give it (fills at the middle of the body's depth interval, outlines at its
// top).
struct PaintItem {
    double depth = 0.0;
    std::size_t part = 0;
    std::size_t body = 0;
    bool outline = false;
};

}  // namespace

std::vector<double> pagePositions(const Session& session, double time) {
    const std::size_t partCount = session.mechanism.parts.size();
    if (traceRecordCount(session.trace, partCount) == 0)
        return std::vector<double>(session.initial.begin(),
                                   session.initial.begin() + static_cast<long>(partCount));
    return positionsAt(session.trace, partCount, time);
}

PlotFrame drawPartsPage(cairo_t* cr, double width, double height, const Mechanism& mechanism,
                        const std::vector<double>& positions, const ViewBox& view,
                        const std::string& title, double time) {
    const FigureStyle style = figureStyle(std::min(width, height));
    setColour(cr, white);
    cairo_paint(cr);
    const Axis x{view.xmin, view.xmax, "x", AxisUnit::Length};
    const Axis y{view.ymin, view.ymax, "y", AxisUnit::Length};
    const std::vector<LegendEntry> legend =
        partsLegend(cr, width, height, mechanism, style, timeLabel(time));
    const PageLayout layout = pageLayout(cr, width, height, x, y, style, legend, true);
    const PlotFrame& frame = layout.frame;

    // Every body placed and sampled into closed polylines of picture points: arcs within
    // a quarter of a pixel, what lies beyond the reach box moved onto its border.
    const ParamBox reach = reachOf(view.xmin, view.xmax, view.ymin, view.ymax);
    const double tolerance = 0.25 * (view.xmax - view.xmin) / frame.width;
    std::vector<std::vector<std::vector<std::vector<Point>>>> bodies(mechanism.parts.size());
    std::vector<PaintItem> items;
    for (std::size_t i = 0; i < mechanism.parts.size(); ++i) {
        const Part& part = mechanism.parts[i];
        const Placement placement = placePart(part, positions[i]);
        if (!finitePoint(placement.origin) || !std::isfinite(placement.angle)) continue;
        const std::unique_ptr<Part> placed = alignedCopy(
            part, std::cos(placement.angle), std::sin(placement.angle), placement.origin);
        for (std::size_t b = 0; b < placed->bodies.size(); ++b) {
            const Body& body = placed->bodies[b];
            std::vector<std::vector<Point>>& loops = bodies[i].emplace_back();
            for (const Loop& loop : body.loops) {
                std::vector<Point> polyline;
                for (const Element& element : loop.elements)
                    appendVisiblePoints(reach, tolerance, polyline, element);
                std::vector<Point>& out = loops.emplace_back();
                out.reserve(polyline.size());
                for (const Point& p : polyline) out.push_back(toPicture(frame, p));
            }
            if (!hasMaterial(body)) continue;
            items.push_back({(body.depthLow + body.depthHigh) * 0.5, i, b, false});
            items.push_back({body.depthHigh, i, b, true});
        }
    }
    // Painted from the lowest depth up. At one depth the windows' depth test keeps what
    // was drawn first, so there the later part is painted first; a body's outline goes
    // over its own fill.
    std::sort(items.begin(), items.end(), [](const PaintItem& a, const PaintItem& b) {
        if (a.depth != b.depth) return a.depth < b.depth;
        if (a.part != b.part) return a.part > b.part;
        if (a.body != b.body) return a.body > b.body;
        return !a.outline && b.outline;
    });

    clipToFrame(cr, frame);
    cairo_set_line_width(cr, style.lineWidth);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    for (const PaintItem& item : items) {
        for (const std::vector<Point>& loop : bodies[item.part][item.body]) {
            if (loop.empty()) continue;
            cairo_move_to(cr, loop[0].x, loop[0].y);
            for (std::size_t k = 1; k < loop.size(); ++k) cairo_line_to(cr, loop[k].x, loop[k].y);
            cairo_close_path(cr);
        }
        if (item.outline) {
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_stroke(cr);
        } else {
            setColour(cr, rgbOf(mechanism.parts[item.part].color));
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);

    drawAxes(cr, frame, style, false);
    drawTitle(cr, width, style, title);
    drawLegend(cr, layout.legend, style, legend);
    return frame;
}

PlotFrame drawPairPage(cairo_t* cr, double width, double height, const Mechanism& mechanism,
                       std::size_t index, const std::vector<double>& positions,
                       const PageOptions& options) {
    const Pair& pair = mechanism.pairs[index];
    const ParamBox& box = options.box ? *options.box : pair.box;
    const FigureStyle style = figureStyle(std::min(width, height));
    setColour(cr, white);
    cairo_paint(cr);
    const std::string first = shownName(pair.first->name);
    const std::string second = shownName(pair.second->name);
    const Axis x = partAxis(first, pair.first->rotating, box.xmin, box.xmax, options.radians);
    const Axis y = partAxis(second, pair.second->rotating, box.ymin, box.ymax, options.radians);
    const bool zones = options.zonesShown && pair.zones && !pair.zones->regions.empty();
    const bool path = options.pathPair == static_cast<int>(index) && !options.path.empty();
    const Drawable& trace = pair.tracePath;
    const bool traced = !trace.outlineVertices.empty();
    std::vector<LegendEntry> legend = {{"free", white, LegendMark::Fill},
                                       {"blocked", blockedGrey, LegendMark::Fill}};
    if (zones) legend.push_back({"contact zone", zoneGreen, LegendMark::Fill});
    if (traced) legend.push_back({"trace", traceRed, LegendMark::Line});
    if (path) legend.push_back({"planned path", pathBlue, LegendMark::Line});
    legend.push_back({"configuration", configurationGreen, LegendMark::Dot});
    legend.push_back({timeLabel(options.time), {}, LegendMark::None});
    const PageLayout layout = pageLayout(cr, width, height, x, y, style, legend, false);
    const PlotFrame& frame = layout.frame;
    const ParamBox reach = reachOf(box.xmin, box.xmax, box.ymin, box.ymax);

    clipToFrame(cr, frame);
    setColour(cr, blockedGrey);
    cairo_paint(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    if (pair.freeRegions) {
        setColour(cr, white);
        for (const Region& region : pair.freeRegions->regions) {
            addRegion(cr, frame, region);
            cairo_fill(cr);
        }
    }
    if (zones) {
        setColour(cr, zoneGreen);
        for (const Region& region : pair.zones->regions) {
            addRegion(cr, frame, region);
            cairo_fill(cr);
        }
    }
    if (pair.freeRegions) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, style.lineWidth * 0.8);
        for (const Region& region : pair.freeRegions->regions) addRegion(cr, frame, region);
        cairo_stroke(cr);
    }
    std::unordered_set<SegmentKey, SegmentKeyHash> drawnSegments;
    if (traced) {
        // One polyline per piece of the trace path: the pieces end where a rotating
        // part jumps across ±π.
        std::vector<Point> piece;
        for (std::size_t k = 0; k + 1 < trace.loopStarts.size(); ++k) {
            piece.clear();
            for (std::int32_t v = trace.loopStarts[k]; v < trace.loopStarts[k + 1]; ++v) {
                const std::size_t at = static_cast<std::size_t>(v) * 3;
                if (at + 1 >= trace.outlineVertices.size()) break;
                piece.push_back({trace.outlineVertices[at], trace.outlineVertices[at + 1]});
            }
            addPolyline(cr, frame, reach, piece, drawnSegments);
        }
        setColour(cr, traceRed);
        cairo_set_line_width(cr, style.lineWidth * 1.6);
        cairo_stroke(cr);
    }
    if (path) {
        drawnSegments.clear();
        addPolyline(cr, frame, reach, options.path, drawnSegments);
        setColour(cr, pathBlue);
        cairo_set_line_width(cr, style.lineWidth * 1.6);
        cairo_stroke(cr);
    }
    const int ia = partNumber(mechanism, *pair.first);
    const int ib = partNumber(mechanism, *pair.second);
    if (ia >= 0 && ib >= 0) {
        const Point c{positions[static_cast<std::size_t>(ia)],
                      positions[static_cast<std::size_t>(ib)]};
        if (finitePoint(c) && c.x >= reach.xmin && c.x <= reach.xmax && c.y >= reach.ymin &&
            c.y <= reach.ymax) {
            const Point p = toPicture(frame, c);
            cairo_arc(cr, p.x, p.y, style.fontSize * 0.4, 0.0, 2.0 * pi);
            setColour(cr, configurationGreen);
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_set_line_width(cr, style.lineWidth);
            cairo_stroke(cr);
        }
    }
    cairo_restore(cr);

    drawAxes(cr, frame, style, false);
    drawTitle(cr, width, style, "pair " + std::to_string(index) + ": " + first + "/" + second);
    drawLegend(cr, layout.legend, style, legend);
    return frame;
}

std::vector<NamedPicture> reportPages(const Session& session, const PageOptions& options) {
    const Mechanism& mechanism = session.mechanism;
    auto shared = std::make_shared<PageOptions>(options);
    // The time shown is the instant whose positions are drawn.
    shared->time = std::clamp(std::isfinite(options.time) ? options.time : 0.0, 0.0,
                              traceDuration(session.trace, mechanism.parts.size()));
    auto positions =
        std::make_shared<const std::vector<double>>(pagePositions(session, shared->time));
    std::vector<NamedPicture> pages;
    const double size = options.size;
    const std::string fileName = std::filesystem::path(session.fileName).filename().string();
    const std::string title = fileName.empty() ? "parts" : shownName(fileName);
    pages.push_back(
        {"parts",
         {size, size, [&session, positions, shared, title](cairo_t* cr, double w, double h) {
              drawPartsPage(cr, w, h, session.mechanism, *positions, session.view, title,
                            shared->time);
          }}});
    const std::string room(pageSuffixRoom, '.');
    for (std::size_t k = 0; k < mechanism.pairs.size(); ++k) {
        std::string name = pairPageName(static_cast<int>(k), mechanism.pairs[k], room);
        name.resize(name.size() - room.size());
        pages.push_back(
            {std::move(name),
             {size, size, [&session, positions, shared, k](cairo_t* cr, double w, double h) {
                  drawPairPage(cr, w, h, session.mechanism, k, *positions, *shared);
              }}});
    }
    return pages;
}

std::optional<PageProblem> pagesProblem(const Session& session) {
    const ViewBox& v = session.view;
    if (const auto problem = pageBoxProblem({v.xmin, v.xmax, v.ymin, v.ymax}))
        return PageProblem{"parts", "the view: " + *problem};
    const std::string room(pageSuffixRoom, '.');
    for (std::size_t k = 0; k < session.mechanism.pairs.size(); ++k) {
        const Pair& pair = session.mechanism.pairs[k];
        if (const auto problem = pageBoxProblem(pair.box)) {
            std::string name = pairPageName(static_cast<int>(k), pair, room);
            name.resize(name.size() - room.size());
            return PageProblem{name, "the pair's box: " + *problem};
        }
    }
    return std::nullopt;
}

namespace {

PictureResult makeDirectory(const std::string& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return {false, dir + ": cannot create the directory: " + error.message()};
    return {};
}

}  // namespace

PictureResult writePages(const std::vector<NamedPicture>& pages, const std::string& dir,
                         PictureFormat format) {
    PictureResult result = makeDirectory(dir);
    const std::filesystem::path base(dir);
    for (std::size_t i = 0; result.ok && i < pages.size(); ++i) {
        const std::string path = (base / (pages[i].name + "." + pictureExtension(format))).string();
        result = writePicture(path, format, pages[i].picture);
    }
    return result;
}

std::uint64_t framesPerPage(const Session& session, double fps) {
    const double frames =
        std::floor(traceDuration(session.trace, session.mechanism.parts.size()) * fps);
    // 2⁶³: far beyond any bound a caller sets, and exact as a double.
    if (!(frames >= 0.0 && frames < 9223372036854775808.0)) return UINT64_MAX;
    return static_cast<std::uint64_t>(frames) + 1;
}

PictureResult writeFrames(const Session& session, const PageOptions& options,
                          const std::string& dir, double fps) {
    PictureResult result = makeDirectory(dir);
    const std::filesystem::path base(dir);
    const std::uint64_t count = framesPerPage(session, fps);
    PageOptions at = options;
    for (std::uint64_t k = 0; result.ok && k < count; ++k) {
        at.time = static_cast<double>(k) / fps;
        char number[32];
        std::snprintf(number, sizeof number, "-%06llu.png", static_cast<unsigned long long>(k));
        for (const NamedPicture& page : reportPages(session, at)) {
            result = writePicture((base / (page.name + number)).string(), PictureFormat::Png,
                                  page.picture);
            if (!result.ok) break;
        }
    }
    return result;
}

}  // namespace kinemap
