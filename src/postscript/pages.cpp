#include "postscript/pages.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <ostream>

#include "cspace/drawable.h"
#include "cspace/region_ops.h"
#include "cspace/triangulation.h"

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

}  // namespace

PsContext makePsContext(std::ostream& out, const ParamBox& box) {
    PsContext ps;
    ps.sx = 108.0 / (box.xmax - box.xmin);
    ps.ox = -ps.sx * box.xmin;
    ps.sy = 108.0 / (box.ymax - box.ymin);
    ps.oy = -ps.sy * box.ymin;
    ps.out = &out;
    return ps;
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
    std::vector<Triangle> triangles;
    for (std::size_t i = 0; i < mechanism.parts.size(); ++i) {
        const Part& part = mechanism.parts[i];
        const Placement placement = placePart(part, positions[i]);
        // The part's geometry turned about its frame's origin and moved to the
        // placement, sampled into polylines like the display's outlines.
        const std::unique_ptr<Part> placed = alignedCopy(
            part, std::cos(placement.angle), std::sin(placement.angle), placement.origin);
        DepthRange scratch;
        preparePartOutlines(*placed, scratch, 0.01);
        for (const std::vector<std::vector<Point>>& body : placed->outlines) {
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
    const auto failure = [&path](int error) {
        const char* reason = error != 0 ? std::strerror(error) : "write error";
        return PageFileResult{false, path + ": cannot write the page: " + reason};
    };
    errno = 0;
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out.is_open()) return failure(errno);
    write(out);
    // The page writers flush after every line, so a failed write (a full disk) usually
    // shows at once; otherwise at the latest when the last buffer goes out on closing.
    if (!out) return failure(errno);
    errno = 0;
    out.close();
    if (!out) return failure(errno);
    return {};
}

}  // namespace kinemap
