/*
 * Turns a session and its pair summaries into a single HTML page. htmlReport gathers the texts and
 * opens one section for the parts and one per pair, still without figures; figures made by
 * htmlFigure can be put into those sections before writeHtmlReport streams the page from top to
 * bottom. The report's strings are held as plain text and escaped where they are written, so one
 * escaped beforehand would show its entities to the reader. The SVG pictures are the exception:
 * inlineSvg rewrites them to share one document, and they go out as markup.
 */
#include "pipeline/html_report.h"

#include <cstdio>
#include <ostream>
#include <utility>

#include "model/version.h"

namespace kinemap {

namespace {

// The style of the page. Only generic font families, so that nothing is looked up
// beyond the fonts the reader's system has; no url() of any kind.
const char* const styleSheet = R"(
:root { color-scheme: light; --ink: #1d2330; --muted: #5d6677; --rule: #d8dce4;
  --head: #f2f4f8; --band: #fafbfc; --accent: #24559e; --warn: #8a4b00; --warn-bg: #fff7e8; }
* { box-sizing: border-box; }
html { background: #ffffff; }
body { margin: 0 auto; max-width: 1120px; padding: 28px 32px 48px; color: var(--ink);
  font: 15px/1.5 system-ui, sans-serif; overflow-wrap: break-word; }
header { border-bottom: 3px solid var(--accent); padding-bottom: 12px; margin-bottom: 8px; }
h1 { font-size: 26px; line-height: 1.25; margin: 0 0 6px; font-weight: 650; }
h1 .file { color: var(--accent); }
h2 { font-size: 19px; margin: 34px 0 10px; padding-bottom: 4px;
  border-bottom: 1px solid var(--rule); font-weight: 650; }
h3 { font-size: 16px; margin: 24px 0 8px; color: var(--muted); font-weight: 600; }
p { margin: 6px 0; }
.scroll { overflow-x: auto; }
.meta { color: var(--muted); margin: 2px 0; }
nav { margin: 10px 0 0; color: var(--muted); font-size: 14px; }
nav a { color: var(--accent); text-decoration: none; margin-right: 14px; }
table { border-collapse: collapse; margin: 8px 0 4px; font-variant-numeric: tabular-nums; }
th, td { text-align: left; vertical-align: top; padding: 6px 12px;
  border-bottom: 1px solid var(--rule); }
thead th { background: var(--head); border-bottom: 2px solid var(--rule); font-weight: 600;
  white-space: nowrap; }
tbody th { font-weight: 500; color: var(--muted); white-space: nowrap; }
tbody tr:nth-child(even) td, tbody tr:nth-child(even) th { background: var(--band); }
td.number { text-align: right; white-space: nowrap; }
td.nowrap { white-space: nowrap; }
.part-name, td.wrap, .pair-name { overflow-wrap: anywhere; }
.pair-name { display: block; font-weight: 400; color: var(--muted); }
.part-name { font-weight: 600; }
.none { color: var(--muted); font-style: italic; }
ul.diagnostics { list-style: none; padding: 0; margin: 8px 0; }
ul.diagnostics li { background: var(--warn-bg); border-left: 4px solid var(--warn);
  padding: 6px 12px; margin: 6px 0; }
figure { margin: 14px 0 26px; }
figure .picture { border: 1px solid var(--rule); background: #ffffff; }
figure svg { display: block; width: 100%; height: auto; }
figcaption { color: var(--muted); font-size: 14px; margin-top: 6px; }
footer { margin-top: 40px; padding-top: 10px; border-top: 1px solid var(--rule);
  color: var(--muted); font-size: 13px; }
@media print {
  body { max-width: none; padding: 0; }
  figure, table { break-inside: avoid; }
  nav { display: none; }
}
)";

// value with digits significant digits, as printf's %g gives it.
std::string significant(double value, int digits) {
    // The callers here ask for at most six digits, which with sign, point and exponent take 13
    // characters, as in -1.23457e-308.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return buffer;
}

// Seconds with three significant digits, and whole seconds from 1000 on (never in
// exponent form).
std::string secondsText(double seconds) {
    if (!(seconds < 1000.0)) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.0f", seconds);
        return buffer;
    }
    return significant(seconds, 3);
}

// The result holds nothing that markup would need escaped, so writeParts writes it directly. The
// point 0.1234567, 20 gives "(0.123457, 20)".
std::string pointText(Point p) {
    std::string text = "(";
    text += significant(p.x, 6) + ", " + significant(p.y, 6) + ")";
    return text;
}

// The row header of a summary item whose label differs between pairs (the play of a part
// is labelled with its name).
const char* itemLabel(SummaryItem item) {
    // Without a default case a compiler can warn of an enumerator that has no label; the empty
    // string below is reached only by a value outside the cases.
    switch (item) {
        case SummaryItem::Motion:
            return "motion";
        case SummaryItem::NotMeasured:
            return "measures";
        case SummaryItem::FreeArea:
            return "free area";
        case SummaryItem::Readouts:
            return "readouts";
        case SummaryItem::PlaySecond:
            return "play of the second part";
        case SummaryItem::PlayFirst:
            return "play of the first part";
        case SummaryItem::MeanRatio:
            return "mean ratio";
        case SummaryItem::TransmissionError:
            return "transmission error";
        case SummaryItem::MaxPressureAngle:
            return "largest pressure angle";
        case SummaryItem::ContactChanges:
            return "contact changes";
        case SummaryItem::ToothChanges:
            return "tooth changes";
        case SummaryItem::Jams:
            return "jams";
    }
    return "";
}

// Sets the order of the summary's rows. writeSummary looks only for the items listed here, so a
// new SummaryItem needs an entry in this table as well as a label in itemLabel, or its lines stay
// out of the page.
constexpr SummaryItem summaryItems[] = {
    SummaryItem::Motion,         SummaryItem::NotMeasured,       SummaryItem::FreeArea,
    SummaryItem::Readouts,       SummaryItem::PlaySecond,        SummaryItem::PlayFirst,
    SummaryItem::MeanRatio,      SummaryItem::TransmissionError, SummaryItem::MaxPressureAngle,
    SummaryItem::ContactChanges, SummaryItem::ToothChanges,      SummaryItem::Jams,
};

// Gives the first line with the item, or null when the pair has none. The pointer leads into
// pair.lines and holds only while that list is left unchanged.
const SummaryLine* findLine(const PairSummaryText& pair, SummaryItem item) {
    for (const SummaryLine& line : pair.lines)
        if (line.item == item) return &line;
    return nullptr;
}

// The search resumes behind the inserted text, so a replacement that itself contains from, as the
// id prefixing in inlineSvg does, is not matched again. from must not be empty, since an empty
// string is found at every position and the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// An SVG document made fit to sit in the page: what comes before the root element (the
// XML declaration, a doctype) dropped, the namespace declarations of the root left out
// (the HTML parser puts an inline <svg> and its xlink:href in their namespaces itself,
// and the page then names no URL), and every id and reference to one prefixed. Empty
// when svg holds no <svg> element.
std::string inlineSvg(const std::string& svg, const std::string& prefix) {
    const std::size_t start = svg.find("<svg");
    // The last closing tag is taken, so that svg elements nested in the root stay inside the cut.
    const std::size_t end = svg.rfind("</svg>");
    if (start == std::string::npos || end == std::string::npos || end < start) return {};
    // The 6 is the length of the closing tag, which the copy keeps. The copy therefore contains a
    // '>', and the search for the end of the root's opening tag cannot come back empty.
    std::string text = svg.substr(start, end + 6 - start);
    const std::size_t rootEnd = text.find('>');
    // Only the root's opening tag is edited for namespaces; the drawing below it is not touched by
    // these two replacements.
    std::string root = text.substr(0, rootEnd);
    replaceAll(root, " xmlns=\"http://www.w3.org/2000/svg\"", "");
    replaceAll(root, " xmlns:xlink=\"http://www.w3.org/1999/xlink\"", "");
    text.replace(0, rootEnd, root);
    // Ids and the references to them must take the same prefix, or a reference would lose its
    // target: with the prefix f0-, id="clip" becomes id="f0-clip" and url(#clip) becomes
    // url(#f0-clip).
    replaceAll(text, "id=\"", "id=\"" + prefix);
    // This also catches xlink:href, which ends in the same characters. A link that does not begin
    // with # is left alone.
    replaceAll(text, "href=\"#", "href=\"#" + prefix);
    replaceAll(text, "url(#", "url(#" + prefix);
    return text;
}

// The page declares itself as UTF-8, so the report's strings must be in that encoding to show
// correctly. The style sheet goes out as it stands, because entities are not decoded inside a
// style element.
void writeHead(std::ostream& out, const HtmlReport& report) {
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           // Nothing is fetched and nothing runs, even if markup were to slip in.
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
           "style-src 'unsafe-inline'\">\n"
           "<meta name=\"generator\" content=\"kinemap-report "
        << xmlEscaped(report.version) << "\">\n<title>" << xmlEscaped(report.mechanismName)
        << " \u2014 Kinemap report</title>\n<style>" << styleSheet << "</style>\n</head>\n";
}

void writeHeader(std::ostream& out, const HtmlReport& report, bool figures) {
    out << "<header>\n<h1>Kinemap report: <span class=\"file\">" << xmlEscaped(report.mechanismName)
        << "</span></h1>\n";
    out << "<p class=\"meta\">kinemap-report " << xmlEscaped(report.version) << "</p>\n";
    for (const std::string& line : report.overview)
        out << "<p class=\"meta\">" << xmlEscaped(line) << "</p>\n";
    out << "<nav><a href=\"#parts\">Parts</a><a href=\"#summary\">Summary</a>"
           "<a href=\"#jams\">Jams</a><a href=\"#diagnostics\">Diagnostics</a>";
    // These two links depend on the same conditions under which writeHtmlReport writes the
    // sections; the conditions must stay equal, or a link would point at a section that is not
    // there.
    if (figures) out << "<a href=\"#figures\">Figures</a>";
    if (!report.timings.empty()) out << "<a href=\"#timings\">Timings</a>";
    out << "</nav>\n</header>\n";
}

void writeParts(std::ostream& out, const HtmlReport& report) {
    out << "<section id=\"parts\">\n<h2>Parts</h2>\n";
    if (report.parts.empty()) {
        out << "<p class=\"none\">none</p>\n</section>\n";
        return;
    }
    out << "<table>\n<thead><tr><th>part</th><th>name</th><th>motion</th>"
           "<th>pivot or reference point</th><th>direction</th></tr></thead>\n<tbody>\n";
    // The number shown is the part's index from 0. htmlReport keeps the mechanism's order, so it
    // is also the index in Mechanism::parts.
    for (std::size_t i = 0; i < report.parts.size(); ++i) {
        const HtmlPart& part = report.parts[i];
        out << "<tr><td class=\"number\">" << i << "</td><td class=\"part-name\">"
            << xmlEscaped(part.name) << "</td><td>" << (part.rotating ? "turns" : "slides")
            << "</td><td>" << pointText(part.refPoint) << "</td><td>"
            << (part.rotating ? "\u2014" : pointText(part.direction)) << "</td></tr>\n";
    }
    out << "</tbody>\n</table>\n</section>\n";
}

// The summary: one row per item, one column per pair. A row whose label is the same for
// every pair carries it (with one pair, the labels of the plain summary); otherwise the
// row has the item's general label and each cell names its part.
void writeSummary(std::ostream& out, const HtmlReport& report) {
    out << "<section id=\"summary\">\n<h2>Summary</h2>\n";
    if (report.pairs.empty()) {
        out << "<p class=\"none\">no pairs</p>\n</section>\n";
        return;
    }
    // Many pairs make a wide table; it scrolls on its own rather than widening the page.
    out << "<div class=\"scroll\">\n<table class=\"summary\">\n<thead><tr><th></th>";
    // The index k is the same number that writeJams prints, so a jam can be matched to its column
    // here.
    for (std::size_t k = 0; k < report.pairs.size(); ++k) {
        const PairSummaryText& pair = report.pairs[k];
        out << "<th>pair " << k << "<span class=\"pair-name\">" << xmlEscaped(pair.first) << " / "
            << xmlEscaped(pair.second) << "</span></th>";
    }
    out << "</tr></thead>\n<tbody>\n";
    for (const SummaryItem item : summaryItems) {
        // A first pass over the pairs finds the line that lends the row its label and compares the
        // later labels with it. Pairs without the item are skipped and do not count as a
        // difference.
        const SummaryLine* any = nullptr;
        bool sameLabel = true;
        for (const PairSummaryText& pair : report.pairs) {
            const SummaryLine* line = findLine(pair, item);
            if (!line) continue;
            if (any && any->label != line->label) sameLabel = false;
            if (!any) any = line;
        }
        // An item that no pair has gets no row. Where only some pairs have it, the others get a
        // dash, which keeps the cells under their pair's heading.
        if (!any) continue;
        out << "<tr><th>" << xmlEscaped(sameLabel ? any->label : itemLabel(item)) << "</th>";
        for (const PairSummaryText& pair : report.pairs) {
            const SummaryLine* line = findLine(pair, item);
            out << "<td class=\"wrap\">";
            if (!line) {
                out << "<span class=\"none\">\u2014</span>";
            } else {
                // If the second parts are follower in pair 0 and lever in pair 1, the labels
                // differ: the row is headed "play of the second part" and its cells begin with
                // "follower:" and "lever:".
                if (!sameLabel &&
                    (item == SummaryItem::PlayFirst || item == SummaryItem::PlaySecond))
                    out << "<span class=\"part-name\">"
                        << xmlEscaped(item == SummaryItem::PlayFirst ? pair.first : pair.second)
                        << ":</span> ";
                out << xmlEscaped(line->value);
            }
            out << "</td>";
        }
        out << "</tr>\n";
    }
    out << "</tbody>\n</table>\n</div>\n</section>\n";
}

void writeJams(std::ostream& out, const HtmlReport& report) {
    out << "<section id=\"jams\">\n<h2>Jams</h2>\n";
    bool any = false;
    // Settled before the table is opened, as otherwise pairs without jams would leave a header
    // with no rows under it.
    for (const PairSummaryText& pair : report.pairs) any = any || !pair.jams.empty();
    if (!any) {
        out << "<p class=\"none\">none</p>\n</section>\n";
        return;
    }
    out << "<table>\n<thead><tr><th>pair</th><th>time</th><th>configuration (x, y)</th>"
           "<th>script entry</th><th>what touches there</th></tr></thead>\n<tbody>\n";
    for (std::size_t k = 0; k < report.pairs.size(); ++k) {
        const PairSummaryText& pair = report.pairs[k];
        // Jams are grouped by pair and keep the order of the pair's own list; they are not merged
        // by time across pairs.
        for (const JamText& jam : pair.jams) {
            out << "<tr><td class=\"wrap\">pair " << k << "<span class=\"pair-name\">"
                << xmlEscaped(pair.first) << " / " << xmlEscaped(pair.second)
                << "</span></td><td class=\"number\">" << xmlEscaped(jam.time)
                << "</td><td class=\"nowrap\">" << xmlEscaped(jam.configuration)
                << "</td><td class=\"number\">";
            // Entry 0 is a valid number and is printed; a negative one stands for an entry that is
            // not known.
            if (jam.entry >= 0)
                out << jam.entry;
            else
                out << "<span class=\"none\">not known</span>";
            out << "</td><td class=\"wrap\">";
            for (std::size_t i = 0; i < jam.contacts.size(); ++i)
                out << (i > 0 ? "<br>" : "") << xmlEscaped(jam.contacts[i]);
            out << "</td></tr>\n";
        }
    }
    out << "</tbody>\n</table>\n</section>\n";
}

void writeDiagnostics(std::ostream& out, const HtmlReport& report) {
    out << "<section id=\"diagnostics\">\n<h2>Diagnostics</h2>\n";
    if (report.diagnostics.empty()) {
        out << "<p class=\"none\">none</p>\n</section>\n";
        return;
    }
    out << "<ul class=\"diagnostics\">\n";
    for (const std::string& message : report.diagnostics)
        out << "<li>" << xmlEscaped(message) << "</li>\n";
    out << "</ul>\n</section>\n";
}

// Has no branch for an empty report: writeHtmlReport calls it only when at least one section holds
// a figure.
void writeFigures(std::ostream& out, const HtmlReport& report) {
    out << "<section id=\"figures\">\n<h2>Figures</h2>\n";
    // Figures are numbered through the report; the number prefixes their ids.
    std::size_t number = 0;
    for (const HtmlSection& section : report.sections) {
        // htmlReport makes a section for the parts and for each pair whether or not pictures
        // follow, so the empty ones are passed over, heading included.
        if (section.figures.empty()) continue;
        out << "<h3>" << xmlEscaped(section.title) << "</h3>\n";
        for (const HtmlFigure& figure : section.figures) {
            std::string prefix = std::to_string(number++);
            // The letter comes first because an XML name, which an SVG id has to be, may not start
            // with a digit.
            prefix.insert(0, 1, 'f');
            // The dash closes the number. Without it, id "2x" in figure 1 and id "x" in figure 12
            // would both become "f12x"; with it they are "f1-2x" and "f12-x".
            const std::string svg = inlineSvg(figure.svg, prefix + "-");
            out << "<figure>\n<div class=\"picture\">";
            // inlineSvg gives an empty string when it finds no svg element. The caption is still
            // written, so the reader can tell which picture is absent.
            if (svg.empty())
                out << "<p class=\"none\">this figure could not be drawn</p>";
            else
                out << '\n' << svg << '\n';
            out << "</div>\n<figcaption>" << xmlEscaped(figure.title)
                << "</figcaption>\n</figure>\n";
        }
    }
    out << "</section>\n";
}

void writeTimings(std::ostream& out, const HtmlReport& report) {
    out << "<section id=\"timings\">\n<h2>Timings</h2>\n<table>\n<thead><tr><th>phase</th>"
           "<th>seconds</th></tr></thead>\n<tbody>\n";
    for (const HtmlTiming& timing : report.timings)
        out << "<tr><td>" << xmlEscaped(timing.phase) << "</td><td class=\"number\">"
            << secondsText(timing.seconds) << "</td></tr>\n";
    out << "</tbody>\n</table>\n</section>\n";
}

}  // namespace

// Summaries are matched to pairs by index, and the list may be shorter than the pairs: with 3
// pairs and 2 summaries, pair 2 is passed as null. The session should already have gone through
// loadMechanismFile and runSimulation, which also fill the timings copied here.
HtmlReport htmlReport(const Session& session, const std::vector<PairSummary>& summaries,
                      const MeasureOptions& options, const std::string& notMeasured,
                      const PhaseTimings* timings) {
    const Mechanism& mechanism = session.mechanism;
    HtmlReport report;
    report.mechanismName = session.fileName;
    report.version = kinemapVersion();
    report.overview = summaryOverview(session, options);
    for (const Part& part : mechanism.parts)
        report.parts.push_back({part.name, part.rotating, part.refPoint, part.direction});
    // The parts take sections[0], which puts pair k at sections[k + 1]; code that adds figures by
    // index depends on this offset.
    report.sections.push_back({"Parts", {}});
    for (std::size_t k = 0; k < mechanism.pairs.size(); ++k) {
        report.pairs.push_back(pairSummaryText(
            session, k, k < summaries.size() ? &summaries[k] : nullptr, notMeasured));
        // Takes its title from the pair text just added, so it has to follow that push.
        report.sections.push_back({report.pairs.back().heading, {}});
    }
    // The order is kept: for a design file, loadMechanismFile puts the messages about what was
    // left out in front, and they lead the list on the page too.
    for (const Diagnostic& d : mechanism.diagnostics) report.diagnostics.push_back(d.message);
    // With no timings given the list stays empty, and the page then has neither the section nor
    // its link.
    if (timings)
        report.timings = {{"analysis", timings->analysis},
                          {"script", timings->script},
                          {"simulation", timings->simulation},
                          {"trace paths", timings->tracePaths}};
    return report;
}

// The title is to be given as plain text, since writeFigures escapes it. The picture becomes SVG
// text at this point, so a later change to the spec does not reach the figure.
HtmlFigure htmlFigure(std::string title, const PictureSpec& picture) {
    return {std::move(title), svgText(picture, {}, true)};
}

void writeHtmlReport(std::ostream& out, const HtmlReport& report) {
    // Worked out ahead of any output, because the links at the top of the page need the answer
    // before the sections are written.
    bool figures = false;
    for (const HtmlSection& section : report.sections)
        figures = figures || !section.figures.empty();
    writeHead(out, report);
    out << "<body>\n";
    writeHeader(out, report, figures);
    writeParts(out, report);
    writeSummary(out, report);
    writeJams(out, report);
    writeDiagnostics(out, report);
    if (figures) writeFigures(out, report);
    if (!report.timings.empty()) writeTimings(out, report);
    out << "<footer>Made by kinemap-report " << xmlEscaped(report.version)
        << ". This page is self-contained: it fetches nothing and runs no script.</footer>\n"
           "</body>\n</html>\n";
}

}  // namespace kinemap
