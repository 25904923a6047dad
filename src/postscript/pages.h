#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cspace/pair.h"
#include "cspace/param_box.h"
#include "geometry/element.h"
#include "model/mechanism.h"
#include "model/part.h"
#include "simulation/trace.h"

namespace kinemap {

// A page being written: the 108 × 108 point square onto which a view box is stretched,
// each axis scaled on its own, and the stream the page goes to.
struct PsContext {
    // Page size in points (1/72 inch).
    int width = 108;
    int height = 108;
    // Data x to page x: X = sx · x + ox, with sx = 108 / (xmax − xmin), ox = −sx · xmin.
    double sx = 1.0;
    double ox = 0.0;
    // Data y to page y: Y = sy · y + oy, with sy = 108 / (ymax − ymin), oy = −sy · ymin.
    double sy = 1.0;
    double oy = 0.0;
    // Not owned: the stream the page is written to; it outlives the context.
    std::ostream* out = nullptr;
};

// The context that stretches box onto the page and writes to out. A box of zero width
// or height gives an infinite scale, and the page then holds "inf" or "nan" where
// coordinates belong; callers pass boxes of positive size.
PsContext makePsContext(std::ostream& out, const ParamBox& box);

// Why box cannot be stretched onto a page, or empty when it can: its sides must be
// ordered, and the scales and offsets of makePsContext finite and the scales positive (a
// side of 5e-324 gives an infinite scale, whose page would hold "nan" where coordinates
// belong; one of 2e308 overflows to a scale of 0, which draws everything at one point).
std::optional<std::string> pageBoxProblem(const ParamBox& box);

// The five header lines: the "%!" magic, the bounding box 0 0 108 108, the end of the
// comments, an empty line, and a clip to the page square.
void writePageHeader(const PsContext& ps);

// One line building the path through points (data coordinates) and painting it with
// the given line width (points) and colour: "closepath fill" when filled, otherwise
// "closepath stroke" when closed, otherwise "stroke". An empty list writes nothing; a
// single point writes only its moveto before the painting.
void writePolyline(const PsContext& ps, std::span<const Point> points, Color color, bool closed,
                   bool filled, double lineWidth);

// One line painting a filled circle of radius 2 points at p (data coordinates), line
// width 1.
void writeDot(const PsContext& ps, Point p, Color color);

// One line stroking the segment from (data coordinates) to, with two barbs at to, each
// 5·√2 points long and 45° off the backward direction. The direction is taken in data
// coordinates, before the page's scaling, so on a stretched page the barbs are not
// symmetric about the drawn shaft.
void writeArrow(const PsContext& ps, Point from, Point to, Color color, double lineWidth);

// Appends one placed element's points to a polyline as the parts page samples them:
// by appendElementPoints (tolerance a length in the element's units) when the element
// lies wholly inside reach, otherwise with every point moved into reach along the cuts
// of its sides, which keeps every fill and outline inside reach as the whole element
// gives them while the point count stays bounded whatever the element's size. reach
// is a box well beyond what is shown (the parts page takes the view grown by 4 view
// sizes on every side).
void appendVisiblePoints(const ParamBox& reach, double tolerance, std::vector<Point>& polyline,
                         const Element& element);

// The parts page: every part at its displayed position (positions[i] for part i;
// precondition: one position per part), the view box stretched onto the page; filled
// bodies with black outlines, or outlines in the parts' colours. Parts are painted in
// order, bodies in order, with no depth order: a later one covers an earlier one.
void writePartsPage(std::ostream& out, const Mechanism& mechanism,
                    const std::vector<double>& positions, const ParamBox& box, bool filled);

// The configuration-space page of one pair of the mechanism in the given (window) box:
// its blocked space (the complement of the free regions in the pair's box) in grey with
// black outlines, contact zones when shown (outline width 0.5 then, 1 otherwise), the
// axes, the trace path in red, and the current configuration (the displayed positions
// of the pair's two parts, positions indexed by part number) as a green dot. The pair's
// parts are found by their numbers in the mechanism; a pair whose parts are not the
// mechanism's gets no trace path and no dot. An absent list of zones or of blocked
// regions paints nothing.
void writePairPage(std::ostream& out, const Mechanism& mechanism, const Pair& pair,
                   const std::vector<double>& positions, const ParamBox& box, bool zonesShown,
                   const Trace& trace);

// Outcome of writing one page file.
struct PageFileResult {
    bool ok = true;
    // When not ok, the one line to show the user: "<path>: cannot write the page: "
    // followed by the system's reason. Empty when ok.
    std::string message;
};

// Writes a page file through writeOutputFile: write fills a new file beside path, which
// replaces path only when complete, so a failed page leaves no partial file (a device
// such as /dev/full is written in place). Fails when the file cannot be opened, or the
// writing, closing or renaming fails; the caller reports the message, the program goes on.
PageFileResult savePage(const std::string& path, const std::function<void(std::ostream&)>& write);

}  // namespace kinemap
