#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geometry/element.h"
#include "pictures/figure.h"
#include "simulation/session.h"

// The pages of a mechanism as pictures: the parts page (every part placed at one
// instant of the trace, in the file's viewing box) and one configuration-space page per
// pair, drawn through Cairo so that one routine gives the PNG, SVG and PDF files of
// kinemap-report. The PostScript pages are a separate, older form of the same two kinds.

namespace kinemap {

// What the pages show and how large they are.
struct PageOptions {
    // Width and height of every page, in pixels (PNG) or points (SVG, PDF); 16 … 8192.
    int size = 800;
    // Angles on the axes in radians rather than degrees.
    bool radians = false;
    // The instant of the trace shown (the parts' positions, the configuration dot and
    // the time printed on the page), in the trace's time units; clamped to the trace.
    double time = 0.0;
    // Show every pair's contact zones (those its record holds) in green.
    bool zonesShown = false;
    // A planned path drawn in blue on the page of pair pathPair (-1: none), in the
    // pair's configuration plane.
    int pathPair = -1;
    std::vector<Point> path;
    // The part of the configuration plane a pair page shows (a window zoomed in); none
    // for the pair's whole box.
    std::optional<ParamBox> box;
};

// One page with the name of its file: "parts" or the pair page's name as pairPageName
// makes it ("pair-K-FIRST-SECOND"), without extension, cut so that any suffix of up to
// pageSuffixRoom bytes (an extension, or a frame number and one) keeps the whole within
// 255 bytes.
struct NamedPicture {
    std::string name;
    PictureSpec picture;
};

// The room a page name leaves for its suffix: "-000000.png" and more.
inline constexpr std::size_t pageSuffixRoom = 16;

// Every pair's parameter positions at the options' time: the trace's state there
// (positionsAt), or the initial positions when the trace has no record.
std::vector<double> pagePositions(const Session& session, double time);

// Draws the parts page on cr (width × height): every part of the mechanism at
// positions (one per part, precondition), its bodies filled in the part's colour with
// black outlines, painted in depth order (a body whose fill lies higher, at the middle
// of its depth interval, covers a lower one, and its outline lies at the top of its
// interval, as the windows' depth test has it), in the view box with one length as long
// in x as in y; axes in lengths, the title, a legend of the parts' names and colours,
// and the time. Returns the frame of the plot, which maps lengths to the page.
PlotFrame drawPartsPage(cairo_t* cr, double width, double height, const Mechanism& mechanism,
                        const std::vector<double>& positions, const ViewBox& view,
                        const std::string& title, double time);

// Draws the configuration-space page of pair number index on cr: the pair's box with its
// free space white and its blocked space grey (0.85), the region boundaries in black,
// the contact zones in green when shown and held, the trace path in red (cut where the
// pair's trace path is cut; a stretch the trace runs over again is drawn once, and
// points within a quarter of a pixel of the last one drawn are passed over), the planned
// path in blue when given (non-empty), and the configuration of positions as a green
// dot; axes named after each part with its unit (names cut at 32 characters with "…"),
// the title "pair K: FIRST/SECOND", a legend and the time. Returns the frame of the plot,
// which maps configurations to the page.
PlotFrame drawPairPage(cairo_t* cr, double width, double height, const Mechanism& mechanism,
                       std::size_t index, const std::vector<double>& positions,
                       const PageOptions& options);

// The pages of the session at options.time: the parts page, then one page per pair in
// pair order. The pictures draw from the session and copies of the options and the
// positions; the session must outlive them. Other pictures (plots) may be appended to
// the list and written with it.
std::vector<NamedPicture> reportPages(const Session& session, const PageOptions& options);

// Why the pages of the session cannot be drawn: the name of the first page whose box
// (the view for the parts page, the pair's box for a pair page) has no finite, positive
// scale, and the reason; none when every page can be drawn.
struct PageProblem {
    std::string name;
    std::string reason;
};
std::optional<PageProblem> pagesProblem(const Session& session);

// Writes every page into dir (created when missing) as NAME.EXT in format (PNG or
// SVG). Stops at the first failure, whose message names the file (or the directory)
// and the reason; each file appears only when complete.
PictureResult writePages(const std::vector<NamedPicture>& pages, const std::string& dir,
                         PictureFormat format);

// The number of frames of each page over the whole trace at fps frames per unit of
// trace time: floor(duration · fps) + 1, or UINT64_MAX when that is beyond 2⁶³ or not a
// number. Precondition: fps > 0.
std::uint64_t framesPerPage(const Session& session, double fps);

// Writes numbered PNG frames of every page over the whole trace into dir (created when
// missing): frame k at time k / fps for k = 0 … framesPerPage − 1, as NAME-kkkkkk.png
// (six digits at least). options.time is ignored. Stops at the first failure.
PictureResult writeFrames(const Session& session, const PageOptions& options,
                          const std::string& dir, double fps);

}  // namespace kinemap
