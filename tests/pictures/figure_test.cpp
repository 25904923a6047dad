// What every picture shares: ticks at round values with labels that show the step, and
// text from the file made valid UTF-8 and escaped for XML.

#include "pictures/figure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kinemap {
namespace {

constexpr double pi = 3.14159265358979323846;
const std::string minus = "\u2212";

// Releases the font caches after the last test, so that the leak checker sees none.
struct ReleaseFonts : ::testing::Environment {
    void TearDown() override { releasePictureFonts(); }
};
::testing::Environment* const releaseFonts = ::testing::AddGlobalTestEnvironment(new ReleaseFonts);

TEST(AxisTicks, RoundValuesLabelledWithTheDecimalsOfTheStep) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        Axis axis;
        std::vector<std::string> labels;
        double step;  // between tick positions, in the axis' data units; 0: no ticks
    } cases[] = {
        {"a turn in degrees: protractor steps",
         {-pi, pi, "", AxisUnit::Degrees},
         {minus + "180", minus + "135", minus + "90", minus + "45", "0", "45", "90", "135", "180"},
         pi / 4},
        {"a turn in radians",
         {-pi, pi, "", AxisUnit::Radians},
         {minus + "3", minus + "2", minus + "1", "0", "1", "2", "3"},
         1.0},
        {"a few degrees: decimal steps of degrees",
         {0.0, 0.1, "", AxisUnit::Degrees},
         {"0", "1", "2", "3", "4", "5"},
         pi / 180},
        {"one decimal",
         {0.0, 1.0, "", AxisUnit::Length},
         {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"},
         0.2},
        {"three decimals",
         {0.0, 0.01, "", AxisUnit::Length},
         {"0.000", "0.002", "0.004", "0.006", "0.008", "0.010"},
         0.002},
        {"negative, no tick at the open ends",
         {-2.5, -1.5, "", AxisUnit::Length},
         {minus + "2.4", minus + "2.2", minus + "2.0", minus + "1.8", minus + "1.6"},
         0.2},
        {"reversed range as its sorted one",
         {1.0, 0.0, "", AxisUnit::Plain},
         {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"},
         0.2},
        {"large values in the exponent form",
         {0.0, 5e6, "", AxisUnit::Plain},
         {"0", "1e+06", "2e+06", "3e+06", "4e+06", "5e+06"},
         1e6},
        {"empty range", {2.0, 2.0, "", AxisUnit::Length}, {}, 0.0},
        {"not a number", {nan, 1.0, "", AxisUnit::Length}, {}, 0.0},
        {"infinite", {0.0, inf, "", AxisUnit::Length}, {}, 0.0},
    };
    for (const auto& c : cases) {
        const std::vector<Tick> ticks = axisTicks(c.axis);
        std::vector<std::string> labels;
        for (const Tick& t : ticks) labels.push_back(t.label);
        EXPECT_EQ(labels, c.labels) << c.what;
        const double lo = std::min(c.axis.lo, c.axis.hi);
        const double hi = std::max(c.axis.lo, c.axis.hi);
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_GE(ticks[i].at, lo - 1e-12) << c.what;
            EXPECT_LE(ticks[i].at, hi + 1e-12) << c.what;
            if (i > 0) {
                EXPECT_NEAR(ticks[i].at - ticks[i - 1].at, c.step, 1e-9 * c.step) << c.what;
            }
        }
    }
}

// However narrow or wide the range, there are a few ticks and never more than 2 · target
// + 1 of them.
TEST(AxisTicks, CountStaysNearTheTarget) {
    for (const AxisUnit unit : {AxisUnit::Degrees, AxisUnit::Length}) {
        for (double span = 1e-6; span < 1e9; span *= 3.7) {
            const std::vector<Tick> ticks = axisTicks({-0.3 * span, 0.7 * span, "", unit}, 6);
            EXPECT_GE(ticks.size(), 2u) << span;
            EXPECT_LE(ticks.size(), 13u) << span;
        }
    }
}

TEST(DisplayText, InvalidBytesAndControlsBecomeReplacementCharacters) {
    const std::string r = "\uFFFD";
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"cam", "cam"},
        {"Nocken\xC3\xA9", "Nocken\xC3\xA9"},      // é kept
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four bytes kept
        {"<script>(a)show", "<script>(a)show"},    // markup is text here
        {"a\tb\nc", "a" + r + "b" + r + "c"},
        {std::string("nul\0!", 5), "nul" + r + "!"},
        {"\x7f", r},
        {"\xC2\x85", r + r},  // a C1 control, then a lone continuation byte
        {"Nocken\xFF", "Nocken" + r},
        {"\xC3", r},                          // cut short
        {"\xC0\xAF", r + r},                  // overlong '/'
        {"\xED\xA0\x80", r + r + r},          // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(displayText(c.text), c.shown) << c.text;
}

TEST(XmlEscaped, MarkupCharactersBecomeEntitiesAfterTheTextIsMadeValid) {
    EXPECT_EQ(xmlEscaped("<script>alert(1)</script>"), "&lt;script&gt;alert(1)&lt;/script&gt;");
    EXPECT_EQ(xmlEscaped("a&b\"c'd"), "a&amp;b&quot;c&#39;d");
    EXPECT_EQ(xmlEscaped("x\x01\xFF"), "x\uFFFD\uFFFD");
    EXPECT_EQ(xmlEscaped("plain"), "plain");
}

}  // namespace
}  // namespace kinemap
