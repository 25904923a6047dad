#include "pipeline/html_report.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../examples.h"
#include "model/version.h"
#include "pipeline/report.h"

namespace kinemap {
namespace {

namespace fs = std::filesystem;

const char* const chromium = "/usr/bin/chromium";

// A directory of this process for pages, screenshots and browser profiles.
fs::path scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("kinemap-html-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// At exit: Cairo and fontconfig let go of their font caches, so that the leak check sees
// only what the report leaves; the scratch directory (pages, browser profiles) goes.
class Cleanup : public ::testing::Environment {
public:
    void TearDown() override {
        releasePictureFonts();
        std::error_code ignored;
        fs::remove_all(scratch(), ignored);
    }
};
[[maybe_unused]] ::testing::Environment* const cleanup =
    ::testing::AddGlobalTestEnvironment(new Cleanup);

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// What headless Chromium printed for one page.
struct BrowserRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Opens page in headless Chromium with flags (--dump-dom, --screenshot=...), in a
// profile of its own and bounded by a timeout, so that runs may go side by side.
BrowserRun runChromium(const fs::path& page, const std::string& flags) {
    static int serial = 0;
    const fs::path base = scratch() / ("run-" + std::to_string(serial++));
    const std::string command = std::string("timeout 30 ") + chromium +
                                " --headless=new --no-sandbox --disable-gpu --no-first-run"
                                " --disable-extensions --disable-background-networking"
                                " --user-data-dir='" +
                                (base.string() + "-profile") + "' " + flags + " 'file://" +
                                page.string() + "' >'" + base.string() + ".out' 2>'" +
                                base.string() + ".err'";
    BrowserRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readFile(base.string() + ".out");
    run.err = readFile(base.string() + ".err");
    return run;
}

// The page's DOM after it loaded (and ran whatever it would run).
std::string dumpDom(const fs::path& page) {
    if (!fs::exists(chromium)) {
        ADD_FAILURE() << chromium << " is missing; test.sh installs it (package chromium)";
        return {};
    }
    const BrowserRun run = runChromium(page, "--dump-dom");
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// text as Chromium's DOM dump writes a text node: valid UTF-8, & < > as entities.
std::string domText(const std::string& text) {
    std::string out;
    for (const char c : displayText(text)) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The content of the document's <title>.
std::string titleOf(const std::string& dom) {
    std::smatch match;
    if (!std::regex_search(dom, match, std::regex("<title>([^<]*)</title>"))) return "(none)";
    return match[1].str();
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A mechanism file read, simulated and measured.
struct Analysed {
    Session session;
    std::vector<PairSummary> summaries;
};

std::unique_ptr<Analysed> analyse(const std::string& path) {
    auto analysed = std::make_unique<Analysed>();
    testing::LoadedFile loaded = testing::loadFile(path);
    EXPECT_TRUE(loaded.status.ok) << loaded.status.message;
    analysed->session = std::move(loaded.session);
    runSimulation(analysed->session);
    analysed->summaries = measureSummaries(analysed->session, {});
    return analysed;
}

std::string htmlText(const HtmlReport& report) {
    std::ostringstream out;
    writeHtmlReport(out, report);
    return out.str();
}

// A simple picture: a white ground, a rectangle of colour and a line of text (whose
// glyphs the SVG defines by id and uses by reference).
PictureSpec swatch(Rgb colour, const std::string& label) {
    return {400.0, 300.0, [colour, label](cairo_t* cr, double width, double height) {
                cairo_set_source_rgb(cr, 1, 1, 1);
                cairo_paint(cr);
                cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
                cairo_rectangle(cr, 40, 60, width - 80, height - 100);
                cairo_fill(cr);
                cairo_set_source_rgb(cr, 0, 0, 0);
                drawText(cr, width / 2, 36, label, 20, 0);
            }};
}

const Rgb swatchBlue{0.1, 0.3, 0.9};

// The gears example with two figures, written once for the tests of the page.
class GearsReport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        analysed_ = analyse(testing::examplePath("gears.mech")).release();
        PhaseTimings timings{0.5, 0.01, 0.25, 0.125};
        report_ =
            new HtmlReport(htmlReport(analysed_->session, analysed_->summaries, {}, "", &timings));
        // The same picture twice, once through svgText with no prefix and once with the
        // same one twice: the report must keep their ids apart.
        report_->sections[0].figures.push_back(
            htmlFigure("Parts figure", swatch(swatchBlue, "Ab")));
        report_->sections[1].figures.push_back(
            {"Pair figure", svgText(swatch({0.9, 0.4, 0.1}, "Ab"), "same-", true)});
        report_->sections[1].figures.push_back(
            {"Another pair figure", svgText(swatch({0.2, 0.7, 0.3}, "Ab"), "same-", false)});
        html_ = new std::string(htmlText(*report_));
        page_ = new fs::path(scratch() / "gears.html");
        writeFile(*page_, *html_);
    }
    static void TearDownTestSuite() {
        delete analysed_;
        delete report_;
        delete html_;
        delete page_;
    }

    static Analysed* analysed_;
    static HtmlReport* report_;
    static std::string* html_;
    static fs::path* page_;
};

Analysed* GearsReport::analysed_ = nullptr;
HtmlReport* GearsReport::report_ = nullptr;
std::string* GearsReport::html_ = nullptr;
fs::path* GearsReport::page_ = nullptr;

TEST_F(GearsReport, FetchesNothingAndRunsNothing) {
    const std::string& html = *html_;
    // No address, no element that loads or runs anything, no style that imports.
    for (const char* banned :
         {"http:", "https:", "//", "<script", "<link", "<img", "<iframe", "<object", "<embed",
          "<base", "@import", "@font-face", "javascript:", " src=", " onload", " onerror"})
        EXPECT_EQ(html.find(banned), std::string::npos) << banned;
    // Every url() and every href points into the page itself.
    const std::regex reference(R"((url\(|href=")([^")]*))");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), reference);
         it != std::sregex_iterator(); ++it)
        EXPECT_EQ((*it)[2].str().rfind('#', 0), 0u) << (*it)[0].str();
    EXPECT_EQ(count(html, "<svg"), 3u);
}

TEST_F(GearsReport, FigureIdsAreUniqueAndResolveWithinTheirFigure) {
    const std::string& html = *html_;
    std::set<std::string> all;
    std::size_t figures = 0;
    for (std::size_t start = html.find("<svg"); start != std::string::npos;
         start = html.find("<svg", start + 1)) {
        const std::size_t end = html.find("</svg>", start);
        ASSERT_NE(end, std::string::npos);
        const std::string svg = html.substr(start, end - start);
        ++figures;
        std::set<std::string> ids;
        const std::regex id(R"( id="([^"]*)\")");
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), id);
             it != std::sregex_iterator(); ++it) {
            ids.insert((*it)[1].str());
            EXPECT_TRUE(all.insert((*it)[1].str()).second) << "id used twice: " << (*it)[1];
        }
        // The glyphs of the label are defined and used, so there is something to clash.
        EXPECT_GT(ids.size(), 2u);
        const std::regex use(R"((href="#|url\(#)([^")]*))");
        std::size_t uses = 0;
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), use);
             it != std::sregex_iterator(); ++it, ++uses)
            EXPECT_EQ(ids.count((*it)[2].str()), 1u)
                << "reference outside its figure: " << (*it)[0];
        EXPECT_GT(uses, 0u);
    }
    EXPECT_EQ(figures, 3u);
}

TEST_F(GearsReport, ScreenshotIsNotBlank) {
    ASSERT_TRUE(fs::exists(chromium)) << chromium << " is missing; test.sh installs it";
    const fs::path png = scratch() / "gears.png";
    const BrowserRun run =
        runChromium(*page_, "--screenshot='" + png.string() + "' --window-size=1200,2000");
    ASSERT_EQ(run.status, 0) << run.err;
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_format(image), CAIRO_FORMAT_RGB24);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    long inked = 0;
    long blue = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // RGB24: one 32-bit word per pixel, blue in the lowest byte.
            const std::uint32_t pixel =
                *reinterpret_cast<const std::uint32_t*>(data + y * stride + 4 * x);
            const int r = (pixel >> 16) & 0xFF;
            const int g = (pixel >> 8) & 0xFF;
            const int b = pixel & 0xFF;
            if (r < 235 || g < 235 || b < 235) ++inked;
            // The first figure's rectangle, rgb(10%, 30%, 90%), drawn at page width.
            if (std::abs(r - 26) < 12 && std::abs(g - 77) < 12 && std::abs(b - 230) < 12) ++blue;
        }
    cairo_surface_destroy(image);
    EXPECT_EQ(width, 1200);
    // Text, tables and at least the first figure show; the figure alone, scaled to the
    // page's width (about 1050 of 1200 pixels), covers some 0.4 million pixels.
    EXPECT_GT(inked, 100000) << "of " << width * height;
    EXPECT_GT(blue, 200000);
}

TEST_F(GearsReport, DomHoldsTheSummaryAsWritten) {
    const std::string dom = dumpDom(*page_);
    ASSERT_FALSE(dom.empty());
    EXPECT_EQ(titleOf(dom), domText(analysed_->session.fileName + " \u2014 Kinemap report"));
    EXPECT_NE(dom.find(kinemapVersion()), std::string::npos);
    for (const std::string& line : summaryOverview(analysed_->session, {}))
        EXPECT_NE(dom.find(domText(line)), std::string::npos) << line;
    // The numbers as the plain summary writes them, every line of it.
    const PairSummaryText pair =
        pairSummaryText(analysed_->session, 0, &analysed_->summaries[0], "");
    ASSERT_EQ(pair.lines.size(), 11u);
    for (const SummaryLine& line : pair.lines) {
        EXPECT_NE(dom.find(domText(line.label)), std::string::npos) << line.label;
        EXPECT_NE(dom.find(domText(line.value)), std::string::npos) << line.value;
    }
    EXPECT_NE(dom.find("35.67\u00B0"), std::string::npos);
    for (const char* text : {"Parts figure", "Pair figure", "Another pair figure",
                             "pair 0: pinion/gear", "trace paths", "0.125"})
        EXPECT_NE(dom.find(text), std::string::npos) << text;
    EXPECT_EQ(count(dom, "<figure>"), 3u);
}

// A mechanism whose part name is markup.
struct HostileCase {
    const char* file;
    const char* name;
    // The element the name makes when read as markup, and the title its code would set.
    const char* element;
    const char* title;
    // Whether that code runs when the name is read as markup. The image's does not: the
    // slashes leave its handler inside an unquoted src value.
    bool runsAsMarkup;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.file;
}

class HostileName : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileName, ShowsAsTextAndRunsNothing) {
    const HostileCase& c = GetParam();
    const std::unique_ptr<Analysed> analysed =
        analyse(std::string(KINEMAP_SOURCE_DIR) + "/tests/fixtures/pictures/" + c.file);
    ASSERT_EQ(analysed->session.mechanism.diagnostics.size(), 1u);
    ASSERT_EQ(analysed->summaries.at(0).jams.size(), 1u);
    HtmlReport report = htmlReport(analysed->session, analysed->summaries, {}, "");
    report.sections[1].figures.push_back(
        htmlFigure(std::string("figure of ") + c.name, swatch(swatchBlue, c.name)));
    const std::string html = htmlText(report);
    EXPECT_EQ(html.find(std::string("<") + c.element), std::string::npos);
    const fs::path page = scratch() / (std::string(c.file) + ".html");
    writeFile(page, html);

    const std::string dom = dumpDom(page);
    ASSERT_FALSE(dom.empty());
    // The whole name in the parts table and the figure's caption; the shortened one in
    // the summary, the jam and the diagnostic.
    EXPECT_EQ(count(dom, domText(c.name)), 2u);
    EXPECT_GE(count(dom, domText(shownPartName(c.name))), 6u);
    EXPECT_EQ(dom.find(std::string("<") + c.element), std::string::npos);
    EXPECT_EQ(titleOf(dom), domText(analysed->session.fileName + " \u2014 Kinemap report"));
    EXPECT_NE(titleOf(dom), c.title);

    // The same name written as markup makes its element, and the script runs: the
    // checks above would see either.
    const fs::path raw = scratch() / (std::string(c.file) + ".raw.html");
    writeFile(raw, std::string("<!DOCTYPE html><html><head><title>clean</title></head><body><p>") +
                       c.name + "</p></body></html>");
    const std::string rawDom = dumpDom(raw);
    EXPECT_NE(rawDom.find(std::string("<") + c.element), std::string::npos) << rawDom;
    if (c.runsAsMarkup) {
        EXPECT_EQ(titleOf(rawDom), c.title);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, HostileName,
    ::testing::Values(HostileCase{"script-part-name.mech",
                                  "<script>document.title='X'+'Y'+'Z'</script>", "script", "XYZ",
                                  true},
                      HostileCase{"img-part-name.mech",
                                  "<img/src=x/onerror=document.title='P'+'Q'>", "img", "PQ",
                                  false}),
    [](const ::testing::TestParamInfo<HostileCase>& param) {
        return std::string(param.param.element);
    });

// Whether text is valid UTF-8 with no control character but the line break.
bool validText(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (displayText(line) != line) return false;
    return true;
}

TEST(HtmlReportText, EveryStringIsTextAndValidUtf8) {
    // Markup, quotes and bytes that are not UTF-8 (a lone continuation byte, a cut
    // two-byte sequence, an overlong slash) in every string of the record.
    const std::string bad = "<b>&amp;\"'\x80\xC3\xC0\xAF</b>";
    HtmlReport report;
    report.mechanismName = bad;
    report.version = bad;
    report.overview = {bad};
    report.parts = {{bad, true, {0, 0}, {1, 0}}, {bad, false, {0, 1}, {0, 1}}};
    PairSummaryText pair;
    pair.heading = pair.first = pair.second = bad;
    pair.lines = {{SummaryItem::Motion, bad, bad}, {SummaryItem::PlayFirst, bad, bad}};
    pair.jams = {{bad, bad, 2, {bad, bad}}};
    report.pairs = {pair, pair};
    report.diagnostics = {bad};
    report.timings = {{bad, 1.5}};
    report.sections = {{bad, {{bad, svgText(swatch(swatchBlue, bad), "p-", true)}}}};
    const std::string html = htmlText(report);
    EXPECT_TRUE(validText(html));
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_EQ(html.find("</b>"), std::string::npos);
    EXPECT_EQ(html.find("&amp;\""), std::string::npos);
    // Two parts, the pair columns, the cells, the jam's five, and the rest once each.
    EXPECT_GE(count(html, xmlEscaped(bad)), 20u);
    EXPECT_NE(xmlEscaped(bad).find("\uFFFD"), std::string::npos);
}

TEST(HtmlReportText, PairsOfDifferentPartsNameThemInTheirCells) {
    HtmlReport report;
    for (const char* second : {"plate", "follower"}) {
        PairSummaryText pair;
        pair.heading = std::string("pair: cam/") + second;
        pair.first = "cam";
        pair.second = second;
        pair.lines = {{SummaryItem::FreeArea, "free area", "10 % of the box"},
                      {SummaryItem::PlaySecond, std::string("play of ") + second, "0.5 throughout"},
                      {SummaryItem::PlayFirst, "play of cam", "1 rad (57.3\u00B0) throughout"}};
        report.pairs.push_back(pair);
    }
    const std::string html = htmlText(report);
    // Labels shared by every pair head their row; the others are said in general.
    EXPECT_EQ(count(html, ">free area<"), 1u);
    EXPECT_EQ(count(html, ">play of cam<"), 1u);
    EXPECT_EQ(count(html, ">play of the second part<"), 1u);
    EXPECT_EQ(html.find("play of plate"), std::string::npos);
    EXPECT_NE(html.find("plate:</span> 0.5 throughout"), std::string::npos);
    EXPECT_NE(html.find("follower:</span> 0.5 throughout"), std::string::npos);
}

TEST(HtmlReportText, PairsNotMeasuredSayWhy) {
    const std::unique_ptr<Analysed> analysed =
        analyse(std::string(KINEMAP_SOURCE_DIR) + "/tests/fixtures/pictures/script-part-name.mech");
    const std::string html =
        htmlText(htmlReport(analysed->session, {}, {}, "the trace gives too many readouts"));
    EXPECT_NE(html.find(">measures<"), std::string::npos);
    EXPECT_NE(html.find("not computed: the trace gives too many readouts"), std::string::npos);
    EXPECT_EQ(html.find("free area"), std::string::npos);
    // The jam is still told by its diagnostic.
    EXPECT_NE(html.find("the push jams at (-1.5708, 0.6)"), std::string::npos);
}

}  // namespace
}  // namespace kinemap
