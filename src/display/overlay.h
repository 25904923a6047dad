#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_state.h"
#include "measures/measures.h"

// The numbers drawn over the windows: the axes' ticks and names of the
// configuration-space windows, the readout of each pair at its displayed configuration,
// and the time and positions in the parts window. Everything is laid out here in window
// pixels, without the window system, so that the tests know where each string goes.

namespace kinemap {

// A rectangle of window pixels, x rightwards and y downwards from the top left corner:
// the pixels with left ≤ x < right and top ≤ y < bottom.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// What a string of a window overlay stands for.
enum class OverlayTextKind { StatusLine, XTick, YTick, XName, YName, Time, Position };

// One string drawn in a window.
struct OverlayText {
    OverlayTextKind kind = OverlayTextKind::StatusLine;
    // The bytes drawn: Latin-1, as the window system's bitmap fonts take them (see
    // bitmapFontText).
    std::string text;
    // Pixel of the left end of the baseline.
    int x = 0;
    int baseline = 0;
    // Every pixel the string may cover: its glyphs rise at most 12 pixels above the
    // baseline and drop 2 below it and stay within its measured width, and each glyph
    // is drawn on a white halo one pixel wider all round, so that it reads on any
    // background. From overlayAscent above the baseline to overlayDescent below it, one
    // pixel left of the string and two right of its measured width.
    PixelRect box;
    // False for a tick label left out because it would run into the status lines, an
    // axis name or the labels of the other axis; such labels are not drawn.
    bool shown = true;
};

// A short black line of the overlay (a tick mark), between two pixels.
struct OverlayLine {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

// Everything one window draws over its contents.
struct WindowOverlay {
    std::vector<OverlayText> texts;
    std::vector<OverlayLine> marks;
};

// The width in pixels of a string of bitmapFontText bytes, as the font draws it.
using TextWidth = std::function<int(std::string_view latin1)>;

// Pixels between baselines, and the rows above and below the baseline (the baseline's own
// row counted below) that a string of the font (12-point Helvetica) covers with its halo.
constexpr int overlayLineHeight = 15;
constexpr int overlayAscent = 13;
constexpr int overlayDescent = 4;
// Length in pixels of a tick mark, drawn inwards from the window edge.
constexpr int overlayTickLength = 6;

// Text from the file or the program made fit for the bitmap fonts, which draw Latin-1:
// first displayText (invalid UTF-8 and control characters become U+FFFD), then every
// code point below 256 as its byte, the minus sign U+2212 as '-', and any other code
// point as '?'.
std::string bitmapFontText(std::string_view utf8);

// A part's position as the parts window shows it: the name, a space and the angle in
// degrees with one decimal and a degree sign ("cam 45.0°") for a rotating part, the
// position with three decimals ("plate 0.312") for a translating one. UTF-8.
std::string positionText(const Part& part, double position);

// The readout lines of a configuration-space window, UTF-8. The first line says
// "contact " with the touching elements ("FIRST:… / SECOND:…"), then the ratio dy/dx
// (or "ratio none" where the curve has no slope) and the pressure angle when known;
// or "free" when the configuration lies in free space away from every boundary, or
// "blocked" when no free region holds it. The second line, when a free region holds
// the configuration, gives the play of each part: "play FIRST WIDTH, SECOND WIDTH",
// widths in degrees for a rotating part and in lengths for a translating one, each
// followed by " (full turn)", " (open below)", " (open above)" or " (open)" when the
// interval is a full turn or cut by the box.
std::vector<std::string> readoutLines(const Pair& pair, const Readout& readout);

// Brings the readout lines of the pair at pairIndex up to date with its displayed
// configuration: state.pairStatus gets one record per pair; the pair is prepared for
// readouts at its first use, and a readout is computed only when the displayed
// configuration differs from the one the lines were made for. A pair without free
// space has no lines and computes nothing.
void refreshPairStatus(DisplayState& state, std::size_t pairIndex);

// refreshPairStatus for every pair.
void refreshAllPairStatus(DisplayState& state);

// The overlay of a configuration-space window of window.width × window.height pixels:
// status lines at the top left; the ticks of axisTicks of the window's current box
// (degrees for a rotating part) as marks along the bottom and left edges with their
// labels beside them; the name of the y axis under the status lines at the left and
// that of the x axis at the bottom right above the x tick labels. statusLines are UTF-8.
// A y label that would reach into the rows of the status lines, the y axis name or the
// x labels is not shown. Every string's position is within the window as far as its
// width allows.
WindowOverlay pairOverlay(const Mechanism& mechanism, const ViewWindow& window,
                          const std::vector<std::string>& statusLines, const TextWidth& width);

// The overlay of the parts window: at the top left, "t = " and the displayed time with
// three decimals, then one positionText line per part; in the relative view the single
// line "relative view: FIRST along the path, SECOND held".
WindowOverlay partsOverlay(const DisplayState& state, const TextWidth& width);

}  // namespace kinemap
