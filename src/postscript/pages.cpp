#include "postscript/pages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>
#include <sstream>

#include "cspace/drawable.h"
#include "cspace/region_ops.h"
#include "cspace/triangulation.h"
#include "geometry/predicates.h"
#include "model/output_file.h"

namespace kinemap {

namespace {

constexpr Color black{0.0f, 0.0f, 0.0f};
constexpr Color red{1.0f, 0.0f, 0.0f};
constexpr Color green{0.0f, 1.0f, 0.0f};
constexpr Color blockedGrey{0.85f, 0.85f, 0.85f};
constexpr Color zoneGrey{0.65f, 0.65f, 0.65f};

// The trace path is cut where a coordinate jumps across the ±π seam: one end on the seam
// and a jump of more than 6.28 (just under one full turn, so that a jump of exactly 2π
// between two records counts).
constexpr double seam = 3.141592653589793;
constexpr double seamJump = 6.28;

// A real as the standard stream writes a double with default flags and precision 6,
// which is printf's %.6g in the "C" locale: at most six significant digits, no trailing
// zeros, an exponent (sign and at least two digits, "1e+20", "1.5e-07") below 1e-4 and
// from 1e6 on. PostScript reads that exponent form as a real. Independent of the
// stream's own flags and locale, and allocates nothing.
void writeReal(std::ostream& out, double value) {
    char text[32];
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    out.write(text, r.ptr - text);
}

// An integer in decimal, whatever the stream's flags.
void writeInteger(std::ostream& out, int value) {
    char text[16];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    out.write(text, r.ptr - text);
}

// The page x and y of a data point.
double pageX(const PsContext& ps, double x) {
    return ps.sx * x + ps.ox;
}
double pageY(const PsContext& ps, double y) {
    return ps.sy * y + ps.oy;
}

void writePagePoint(const PsContext& ps, Point p) {
    writeReal(*ps.out, pageX(ps, p.x));
    *ps.out << ' ';
    writeReal(*ps.out, pageY(ps, p.y));
}

// The style suffix: the state is set after the path is built and before it is painted,
// on the same line, which then ends.
void writeStyle(const PsContext& ps, double lineWidth, Color color, const char* command) {
    std::ostream& out = *ps.out;
    writeReal(out, lineWidth);
    out << " setlinewidth ";
    writeReal(out, static_cast<double>(color.red));
    out << ' ';
    writeReal(out, static_cast<double>(color.green));
    out << ' ';
    writeReal(out, static_cast<double>(color.blue));
    out << " setrgbcolor " << command << '\n';
    out.flush();
}

void writeTriangles(const PsContext& ps, const std::vector<Triangle>& triangles, Color color) {
    for (const Triangle& t : triangles) {
        const Point corners[3] = {t.a, t.b, t.c};
        writePolyline(ps, corners, color, true, true, 1.0);
    }
}

// Every ring of every region whose first ring has more than two points, closed and not
// filled; regions of two points or fewer have no outline worth drawing.
void writeRegionOutlines(const PsContext& ps, const RegionList& list, Color color,
                         double lineWidth) {
    for (const Region& region : list.regions) {
        if (region.empty() || region[0].size() <= 2) continue;
        for (const Ring& ring : region) writePolyline(ps, ring, color, true, false, lineWidth);
    }
}

// The pair's path through its plane over the whole trace, as open red polylines cut at
// the seam. Unlike the windows' trace path, the cut looks at the values only, whatever
// the parts' motion.
void writeTracePath(const PsContext& ps, const Mechanism& mechanism, const Pair& pair,
                    const Trace& trace) {
    const std::size_t partCount = mechanism.parts.size();
    const std::size_t records = traceRecordCount(trace, partCount);
    if (records < 2) return;
    const int ia = partNumber(mechanism, *pair.first);
    const int ib = partNumber(mechanism, *pair.second);
    if (ia < 0 || ib < 0) return;
    const std::size_t stride = partCount + 1;
    std::vector<Point> piece;
    piece.reserve(records);
    Point prev{0.0, 0.0};
    for (std::size_t i = 0; i < records; ++i) {
        const Point p{trace.values[i * stride + 1 + static_cast<std::size_t>(ia)],
                      trace.values[i * stride + 1 + static_cast<std::size_t>(ib)]};
        const bool cutX = (std::fabs(prev.x) == seam || std::fabs(p.x) == seam) &&
                          std::fabs(prev.x - p.x) > seamJump;
        const bool cutY = (std::fabs(prev.y) == seam || std::fabs(p.y) == seam) &&
                          std::fabs(prev.y - p.y) > seamJump;
        if (cutX || cutY) {
            writePolyline(ps, piece, red, false, false, 1.0);
            piece.clear();
        }
        piece.push_back(p);
        prev = p;
    }
    writePolyline(ps, piece, red, false, false, 1.0);
}

// The parts page draws only what can be seen. Outside the reach box (the view grown by
// reachMargin view sizes on every side, far beyond the page and any line's width) the
// outline is moved onto the reach box's edge, which leaves every fill and stroke inside
// the view as it was, and keeps the page's coordinates and its point count bounded
// whatever an element's size.
constexpr double reachMargin = 4.0;
// The outlines' chord tolerance: 0.01 in the file's units, coarser only when that is
// below samplingPoints of a page point over the view's larger side (a view of more than
// 21.6 units), so that an arc the page can show has a bounded number of points.
constexpr double outlineTolerance = 0.01;
constexpr double samplingPoints = 0.05;

ParamBox reachBox(const ParamBox& view) {
    const double dx = reachMargin * (view.xmax - view.xmin);
    const double dy = reachMargin * (view.ymax - view.ymin);
    return {view.xmin - dx, view.xmax + dx, view.ymin - dy, view.ymax + dy};
}

bool inBox(const ParamBox& box, Point p) {
    return box.xmin <= p.x && p.x <= box.xmax && box.ymin <= p.y && p.y <= box.ymax;
}

// A coordinate moved into [low, high]; a NaN goes to low.
double clampTo(double v, double low, double high) {
    if (!(v >= low)) return low;
    return v > high ? high : v;
}

Point clampPoint(const ParamBox& box, Point p) {
    return {clampTo(p.x, box.xmin, box.xmax), clampTo(p.y, box.ymin, box.ymax)};
}

// Whether appendElementPoints draws the element wholly inside the box: a segment's ends,
// or an arc's whole circle.
bool elementInBox(const ParamBox& box, const Element& e) {
    if (!isArc(e) || e.radius == 0.0) return inBox(box, e.start) && inBox(box, e.end);
    const Point c = e.center;
    const double r = e.radius;
    return box.xmin <= c.x - r && c.x + r <= box.xmax && box.ymin <= c.y - r && c.y + r <= box.ymax;
}

// An element reaching out of the box, drawn as appendElementPoints would draw it with
// every point moved into the box (each coordinate clamped to the box's range). The
// element is cut where it crosses the lines of the box's sides, so that each piece lies
// in one of the nine regions of those lines. A piece outside the box then moves onto one
// edge (or one corner), and is drawn by its moved ends: what lies between them on the
// edge differs from the moved piece only by runs back and forth along the edge, which
// enclose nothing. So every point inside the box keeps its winding number, and the fill
// and the outlines within the box are those of the whole element. Pieces inside are
// sampled with the step appendElementPoints takes. At most 8 cuts, two per line.
void appendClippedPoints(const ParamBox& box, double tolerance, std::vector<Point>& polyline,
                         const Element& e) {
    if (polyline.empty()) polyline.push_back(clampPoint(box, entryPoint(e)));
    const bool arc = isArc(e) && e.radius > 0.0;
    // The element as a curve of u over [0, length]: for a segment u runs 0 to 1 from the
    // entry to the exit point, for an arc u is the angle turned from the entry point.
    double start = 0.0;   // arc: angle of the entry point about the centre
    double turn = 1.0;    // arc: +1 counter-clockwise (forward), -1 clockwise
    double length = 1.0;  // segment: 1; arc: its angular span
    double step = 1.0;
    const Point from = entryPoint(e);
    const Point to = exitPoint(e);
    const double r = e.radius;
    if (arc) {
        double a0 = std::atan2(e.startNormal.y, e.startNormal.x);
        double a1 = std::atan2(e.endNormal.y, e.endNormal.x);
        if (!e.forward) {
            a0 = wrapAngle(a0 + pi);
            a1 = wrapAngle(a1 + pi);
        }
        length = a1 > a0 ? a1 - a0 : a1 + twoPi - a0;
        start = e.forward ? a0 : a1;
        turn = e.forward ? 1.0 : -1.0;
        // The step of appendElementPoints.
        const double cosine = 1.0 - tolerance / r;
        step = tolerance > 0.0 && cosine > -1.0 ? std::acos(cosine) : 0.0;
        if (!(step > 0.0)) step = pi / 2;
    }
    const auto at = [&](double u) -> Point {
        if (!arc) return from + u * (to - from);
        const double theta = start + turn * u;
        return {e.center.x + r * std::cos(theta), e.center.y + r * std::sin(theta)};
    };
    // The parameter of a direction theta about the centre, in [0, 2π).
    const auto angleParameter = [&](double theta) {
        double u = std::fmod(turn * (theta - start), twoPi);
        return u < 0.0 ? u + twoPi : u;
    };

    std::vector<double> cuts = {0.0, length};
    const auto addCut = [&cuts, length](double u) {
        if (u > 0.0 && u < length) cuts.push_back(u);
    };
    const double xs[2] = {box.xmin, box.xmax};
    const double ys[2] = {box.ymin, box.ymax};
    if (arc) {
        for (const double x : xs) {
            const double c = (x - e.center.x) / r;
            if (!(std::fabs(c) <= 1.0)) continue;
            const double theta = std::acos(c);
            addCut(angleParameter(theta));
            addCut(angleParameter(-theta));
        }
        for (const double y : ys) {
            const double c = (y - e.center.y) / r;
            if (!(std::fabs(c) <= 1.0)) continue;
            const double theta = std::asin(c);
            addCut(angleParameter(theta));
            addCut(angleParameter(pi - theta));
        }
    } else {
        for (const double x : xs)
            if (to.x != from.x) addCut((x - from.x) / (to.x - from.x));
        for (const double y : ys)
            if (to.y != from.y) addCut((y - from.y) / (to.y - from.y));
    }
    std::sort(cuts.begin(), cuts.end());

    const auto push = [&polyline](Point p) {
        if (!(polyline.back() == p)) polyline.push_back(p);
    };
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double u0 = cuts[i];
        const double u1 = cuts[i + 1];
        if (!(u1 > u0)) continue;
        if (arc && inBox(box, at((u0 + u1) / 2))) {
            // At most the count of appendElementPoints for the whole arc.
            const long count = static_cast<long>((u1 - u0) / step);
            for (long k = 1; k <= count && u0 + static_cast<double>(k) * step < u1; ++k)
                push(clampPoint(box, at(u0 + static_cast<double>(k) * step)));
        }
        if (i + 2 < cuts.size()) push(clampPoint(box, at(u1)));
    }
    push(clampPoint(box, to));
}

}  // namespace

void appendVisiblePoints(const ParamBox& reach, double tolerance, std::vector<Point>& polyline,
                         const Element& element) {
    if (elementInBox(reach, element))
        appendElementPoints(tolerance, polyline, element);
    else
        appendClippedPoints(reach, tolerance, polyline, element);
}

PsContext makePsContext(std::ostream& out, const ParamBox& box) {
    PsContext ps;
    ps.sx = 108.0 / (box.xmax - box.xmin);
    ps.ox = -ps.sx * box.xmin;
    ps.sy = 108.0 / (box.ymax - box.ymin);
    ps.oy = -ps.sy * box.ymin;
    ps.out = &out;
    return ps;
}

std::optional<std::string> pageBoxProblem(const ParamBox& box) {
    std::ostringstream unused;
    const PsContext ps = makePsContext(unused, box);
    if (box.xmin < box.xmax && box.ymin < box.ymax && ps.sx > 0.0 && ps.sy > 0.0 &&
        std::isfinite(ps.sx) && std::isfinite(ps.ox) && std::isfinite(ps.sy) &&
        std::isfinite(ps.oy))
        return std::nullopt;
    const auto number = [](double v) {
        char text[32];
        const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
        return std::string(text, r.ptr);
    };
    return "the box [" + number(box.xmin) + ", " + number(box.xmax) + "] x [" + number(box.ymin) +
           ", " + number(box.ymax) + "] cannot be drawn on a page";
}

void writePageHeader(const PsContext& ps) {
    std::ostream& out = *ps.out;
    out << "%! plox output\n" << std::flush;
    out << "%%BoundingBox: 0 0 ";
    writeInteger(out, ps.width);
    out << ' ';
    writeInteger(out, ps.height);
    out << '\n' << std::flush;
    out << "%%EndComments\n" << std::flush;
    out << '\n' << std::flush;
    out << "newpath 0 0 moveto ";
    writeInteger(out, ps.width);
    out << " 0 lineto ";
    writeInteger(out, ps.width);
    out << ' ';
    writeInteger(out, ps.height);
    out << " lineto 0 ";
    writeInteger(out, ps.height);
    out << " lineto closepath clip\n" << std::flush;
}

void writePolyline(const PsContext& ps, std::span<const Point> points, Color color, bool closed,
                   bool filled, double lineWidth) {
    if (points.empty()) return;
    std::ostream& out = *ps.out;
    out << "newpath ";
    writePagePoint(ps, points[0]);
    out << " moveto ";
    for (std::size_t i = 1; i < points.size(); ++i) {
        writePagePoint(ps, points[i]);
        out << " lineto ";
    }
    const char* command = filled ? "closepath fill" : closed ? "closepath stroke" : "stroke";
    writeStyle(ps, lineWidth, color, command);
}

void writeDot(const PsContext& ps, Point p, Color color) {
    std::ostream& out = *ps.out;
    out << "newpath ";
    writePagePoint(ps, p);
    out << ' ';
    writeInteger(out, 2);
    out << " 0 360 arc ";
    writeStyle(ps, 1.0, color, "fill");
}

void writeArrow(const PsContext& ps, Point from, Point to, Color color, double lineWidth) {
    std::ostream& out = *ps.out;
    // The barbs are relative moves in page units; their direction is the shaft's
    // direction in data units.
    const double phi = std::atan2(to.y - from.y, to.x - from.x);
    const double c = std::cos(phi);
    const double s = std::sin(phi);
    out << "newpath ";
    writePagePoint(ps, from);
    out << " moveto ";
    writePagePoint(ps, to);
    out << " lineto ";
    writeReal(out, -5.0 * (c + s));
    out << ' ';
    writeReal(out, -5.0 * (s - c));
    out << " rlineto ";
    writePagePoint(ps, to);
    out << " moveto ";
    writeReal(out, 5.0 * (s - c));
    out << ' ';
    writeReal(out, -5.0 * (c + s));
    out << " rlineto 1 setlinejoin ";
    writeStyle(ps, lineWidth, color, "stroke");
}

void writePartsPage(std::ostream& out, const Mechanism& mechanism,
                    const std::vector<double>& positions, const ParamBox& box, bool filled) {
    const PsContext ps = makePsContext(out, box);
    writePageHeader(ps);
    const ParamBox reach = reachBox(box);
    const double tolerance =
        std::max(outlineTolerance,
                 samplingPoints / 108.0 * std::max(box.xmax - box.xmin, box.ymax - box.ymin));
    std::vector<Triangle> triangles;
    std::vector<std::vector<Point>> body;
    for (std::size_t i = 0; i < mechanism.parts.size(); ++i) {
        const Part& part = mechanism.parts[i];
        const Placement placement = placePart(part, positions[i]);
        // The part's geometry turned about its frame's origin and moved to the
        // placement, sampled into polylines like the display's outlines (first point
        // repeated at the end), and clipped to the reach box.
        const std::unique_ptr<Part> placed = alignedCopy(
            part, std::cos(placement.angle), std::sin(placement.angle), placement.origin);
        for (const Body& placedBody : placed->bodies) {
            body.clear();
            for (const Loop& loop : placedBody.loops) {
                std::vector<Point>& polyline = body.emplace_back();
                for (const Element& element : loop.elements) {
                    if (elementInBox(reach, element))
                        appendElementPoints(tolerance, polyline, element);
                    else
                        appendClippedPoints(reach, tolerance, polyline, element);
                }
            }
            if (filled) {
                triangles.clear();
                triangulateRegion(body, triangles);
                writeTriangles(ps, triangles, part.color);
            }
            const Color outline = filled ? black : part.color;
            for (const std::vector<Point>& loop : body)
                writePolyline(ps, loop, outline, true, false, 1.0);
        }
    }
    out << "showpage\n" << std::flush;
}

void writePairPage(std::ostream& out, const Mechanism& mechanism, const Pair& pair,
                   const std::vector<double>& positions, const ParamBox& box, bool zonesShown,
                   const Trace& trace) {
    const OptionalRegionList blocked = blockedRegions(pair.freeRegions, pair.box);
    std::vector<Triangle> blockedTriangles;
    if (blocked)
        for (const Region& region : blocked->regions) triangulateRegion(region, blockedTriangles);
    const double lineWidth = zonesShown ? 0.5 : 1.0;

    const PsContext ps = makePsContext(out, box);
    writePageHeader(ps);
    writeTriangles(ps, blockedTriangles, blockedGrey);
    if (zonesShown) {
        writeTriangles(ps, pair.zoneTriangles, zoneGrey);
        if (pair.zones) writeRegionOutlines(ps, *pair.zones, green, lineWidth);
    }
    if (blocked) writeRegionOutlines(ps, *blocked, black, lineWidth);

    // An axis runs through 0 when the box contains it, otherwise through the box's
    // middle (the windows put it on the box's edge instead).
    const double ax = box.xmin <= 0.0 && 0.0 <= box.xmax ? 0.0 : (box.xmin + box.xmax) / 2;
    const double ay = box.ymin <= 0.0 && 0.0 <= box.ymax ? 0.0 : (box.ymin + box.ymax) / 2;
    writeArrow(ps, {box.xmin, ay}, {box.xmax, ay}, black, 1.0);
    writeArrow(ps, {ax, box.ymin}, {ax, box.ymax}, black, 1.0);

    writeTracePath(ps, mechanism, pair, trace);

    const int ia = partNumber(mechanism, *pair.first);
    const int ib = partNumber(mechanism, *pair.second);
    if (ia >= 0 && ib >= 0)
        writeDot(ps,
                 {positions[static_cast<std::size_t>(ia)], positions[static_cast<std::size_t>(ib)]},
                 green);
    out << "showpage\n" << std::flush;
}

PageFileResult savePage(const std::string& path, const std::function<void(std::ostream&)>& write) {
    // The page writers flush after every line, so a failed write (a full disk) shows at
    // once, and the page is left as it was rather than cut short.
    const OutputStatus status = writeOutputFile(path, write);
    if (status.ok) return {};
    return {false, path + ": cannot write the page: " + outputFailureReason(status)};
}

}  // namespace kinemap
