#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "measures/measures.h"
#include "pictures/figure.h"
#include "pipeline/driver.h"
#include "pipeline/report.h"

// The report of a run as one self-contained HTML file: the summary of the measures, the
// jams, the diagnostics, every page and plot as inline SVG and the timings. The file
// fetches nothing (its style is inline, it has no script, font, image or link) and opens
// offline in any browser. Every string in the record is plain text, written escaped:
// text from the mechanism file is shown as text and never read as markup.

namespace kinemap {

// One part as the parts table shows it.
struct HtmlPart {
    // The name as read from the file (any bytes; shown with bad UTF-8 as U+FFFD).
    std::string name;
    // Turns about refPoint when true, slides along direction from refPoint when false.
    bool rotating = false;
    // The pivot of a rotating part or the reference point of a sliding one, in file units.
    Point refPoint;
    // The unit direction of a sliding part's motion.
    Point direction;
};

// One figure: a page or a plot.
struct HtmlFigure {
    // The caption under the figure, e.g. "Configuration space of pinion/gear".
    std::string title;
    // An SVG document as svgText makes it (with or without its XML declaration). The
    // report prefixes its ids once more with the figure's place in the report, so that
    // figures made with the same prefix, or none, do not clash.
    std::string svg;
};

// A group of figures under one heading: the parts page, or one pair's page and plots.
// A section without figures is not written.
struct HtmlSection {
    std::string title;
    std::vector<HtmlFigure> figures;
};

// The time one phase of the run took.
struct HtmlTiming {
    // "analysis", "simulation", "measures", ...
    std::string phase;
    // Wall-clock seconds, at least 0.
    double seconds = 0.0;
};

// Everything the HTML report shows, as text and numbers; the caller fills it (htmlReport
// fills all but the figures from a session) and writeHtmlReport lays it out.
struct HtmlReport {
    // The mechanism file's name as given, shown in the title and the heading.
    std::string mechanismName;
    // The program version, e.g. "0.16.0".
    std::string version;
    // Lines under the heading, as summaryOverview gives them.
    std::vector<std::string> overview;
    std::vector<HtmlPart> parts;
    // One per pair, in pair order, as pairSummaryText gives them.
    std::vector<PairSummaryText> pairs;
    // The diagnostics' messages, in the order found.
    std::vector<std::string> diagnostics;
    // In the order run; the table is left out when empty.
    std::vector<HtmlTiming> timings;
    // In the order shown.
    std::vector<HtmlSection> sections;
};

// The report of a session: its file name, kinemapVersion(), the overview, the parts, every
// pair's summary (summaries has one per pair; when empty, notMeasured says why the
// measures were not computed, as for writePlainSummary), the diagnostics, the phases of
// timings when not null (analysis, script, simulation, trace paths), and the sections the
// figures go into, without figures: "Parts" first, then one per pair titled with its
// heading ("pair K: FIRST/SECOND"), so that the pages and plots of pair k go into
// sections[k + 1].
HtmlReport htmlReport(const Session& session, const std::vector<PairSummary>& summaries,
                      const MeasureOptions& options, const std::string& notMeasured,
                      const PhaseTimings* timings = nullptr);

// A figure of picture drawn as inline SVG.
HtmlFigure htmlFigure(std::string title, const PictureSpec& picture);

// Writes the report as one HTML document (UTF-8) to out: the heading with the mechanism's
// name and the version, the overview, the parts, the summary table (one column per
// pair), the jams, the diagnostics (or "none"), the figures by section, each scaled to
// the page's width with its caption, and the timings. Every string of the report is
// made valid UTF-8 and escaped; no byte of it can open an element or an attribute.
void writeHtmlReport(std::ostream& out, const HtmlReport& report);

}  // namespace kinemap
