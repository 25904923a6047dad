/*
 * Lays out the text and tick marks shown over the windows, in window pixels, and leaves the
 * drawing to the caller. Lines are built as UTF-8, turned into one byte per character by
 * bitmapFontText, measured with the caller's width function and collected as positioned entries of
 * a WindowOverlay. A pair's readout takes a separate path: refreshPairStatus computes its lines
 * and keeps them in the display state, and pairOverlay only places the lines it is handed. The
 * refresh therefore has to run before a pair window is drawn for its text to match the displayed
 * configuration.
 */
#include "display/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

#include "cspace/contact_names.h"
#include "pictures/figure.h"

namespace kinemap {

namespace {

constexpr double degreesPerRadian = 180.0 / std::numbers::pi;

// Pixels between the window edge and the text along it.
constexpr int edgeMargin = 4;

// About one tick every 80 pixels, at least 2 and at most 10 on an axis.
int tickTarget(int pixels) {
    // Integer division, then the clamp: 500 pixels ask for 6 ticks, 100 pixels give 1 and are
    // raised to 2, 1000 pixels give 12 and are cut to 10.
    return std::clamp(pixels / 80, 2, 10);
}

// The format must consume exactly one double. Output longer than 63 bytes is cut off by snprintf
// rather than overrunning the buffer.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A play width in the part's unit, with the flags of its interval.
std::string playText(const Part& part, const PlayInterval& play) {
    std::string text = displayText(part.name) + " ";
    text += part.rotating ? formatted("%.1f°", playWidth(play) * degreesPerRadian)
                          : formatted("%.3f", playWidth(play));
    // A full turn takes precedence over the open flags, so at most one suffix is added.
    if (play.full) {
        text += " (full turn)";
    } else if (play.openBelow && play.openAbove) {
        text += " (open)";
    } else if (play.openBelow) {
        text += " (open below)";
    } else if (play.openAbove) {
        text += " (open above)";
    }
    return text;
}

// The text of kind at (x, baseline), its box from the measured width.
OverlayText placedText(OverlayTextKind kind, std::string latin1, int x, int baseline,
                       const TextWidth& width) {
    OverlayText t;
    t.kind = kind;
    t.x = x;
    t.baseline = baseline;
    // The box is wider than the string on both sides, which leaves room for the one-pixel white
    // halo drawn around the glyphs. The width must be taken here, before the string is moved into
    // the entry below.
    t.box = {x - 1, baseline - overlayAscent, x + width(latin1) + 2, baseline + overlayDescent};
    t.text = std::move(latin1);
    return t;
}

// The left end of a string of width w centred at c, kept within the window's width
// where it fits.
int centredWithin(double c, int w, int windowWidth) {
    const int left = static_cast<int>(std::lround(c - w * 0.5));
    // The left margin wins over the right one, so a string too wide for the window starts at the
    // margin and runs out on the right. In a 500-pixel window a 30-pixel string centred at 500
    // would start at 485 and is pulled back to 466.
    return std::max(edgeMargin, std::min(left, windowWidth - edgeMargin - w));
}

// Appends one UTF-8 code point as Latin-1.
void appendLatin1(std::string& out, std::uint32_t code) {
    // Code points below 0x100 have the same value in Latin-1. The minus sign U+2212 becomes a
    // hyphen, and the rest become a question mark, so each code point yields exactly one byte.
    if (code < 0x100) {
        out += static_cast<char>(static_cast<unsigned char>(code));
    } else if (code == 0x2212) {
        out += '-';
    } else {
        out += '?';
    }
}

}  // namespace

std::string bitmapFontText(std::string_view utf8) {
    // displayText leaves only valid UTF-8 without control characters, so each lead byte
    // gives the length of its sequence.
    const std::string clean = displayText(utf8);
    std::string out;
    out.reserve(clean.size());
    std::size_t i = 0;
    while (i < clean.size()) {
        const auto byte = static_cast<unsigned char>(clean[i]);
        std::size_t length = 1;
        std::uint32_t code = byte;
        if ((byte & 0xe0) == 0xc0) {
            length = 2, code = byte & 0x1fu;
        } else if ((byte & 0xf0) == 0xe0) {
            length = 3, code = byte & 0x0fu;
        } else if ((byte & 0xf8) == 0xf0) {
            length = 4, code = byte & 0x07u;
        }
        // Each continuation byte adds six bits. The degree sign, bytes C2 B0, starts as 2 and
        // becomes (2 << 6) | 0x30 = 0xB0, its Latin-1 value.
        for (std::size_t k = 1; k < length && i + k < clean.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3fu);
        }
        appendLatin1(out, code);
        i += length;
    }
    return out;
}

// The result is UTF-8 and has to pass through bitmapFontText before it is measured or drawn. A
// rotating part's position is in radians: pi / 2 reads as 90.0°.
std::string positionText(const Part& part, double position) {
    return displayText(part.name) + " " +
           (part.rotating ? formatted("%.1f°", position * degreesPerRadian)
                          : formatted("%.3f", position));
}

std::vector<std::string> readoutLines(const Pair& pair, const Readout& readout) {
    std::vector<std::string> lines;
    if (readout.contact) {
        const ContactReadout& c = *readout.contact;
        std::string line = "contact " + displayText(elementShortName(*pair.first, c.first)) +
                           " / " + displayText(elementShortName(*pair.second, c.second));
        // A missing ratio is spelled out, whereas a missing pressure angle is simply left off the
        // line.
        line += c.ratio ? "  ratio " + formatted("%.4g", *c.ratio) : "  ratio none";
        if (c.pressureAngle) {
            line += "  pressure " + formatted("%.1f°", *c.pressureAngle * degreesPerRadian);
        }
        lines.push_back(line);
    } else {
        // Without a contact, a play interval for either part is what tells a free configuration
        // from a blocked one.
        lines.push_back(readout.playFirst || readout.playSecond ? "free" : "blocked");
    }
    if (readout.playFirst || readout.playSecond) {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about " " + text.
        std::string line = "play";
        if (readout.playFirst) {
            line += ' ';
            line += playText(*pair.first, *readout.playFirst);
        }
        if (readout.playFirst && readout.playSecond) line += ',';
        if (readout.playSecond) {
            line += ' ';
            line += playText(*pair.second, *readout.playSecond);
        }
        lines.push_back(line);
    }
    return lines;
}

void refreshPairStatus(DisplayState& state, std::size_t pairIndex) {
    const std::vector<Pair>& pairs = state.mechanism->pairs;
    // Resizing comes before the reference to the entry is taken, since it may move the entries.
    if (state.pairStatus.size() != pairs.size()) state.pairStatus.resize(pairs.size());
    const Pair& pair = pairs[pairIndex];
    PairStatus& status = state.pairStatus[pairIndex];
    const Point c = displayedConfiguration(state, pair);
    if (status.valid && status.configuration == c) return;
    // Marked valid before the early return below, so that a pair without free space keeps its
    // empty lines and is not examined again until its configuration changes.
    status.valid = true;
    status.configuration = c;
    status.lines.clear();
    // Without free space every configuration is blocked; there is nothing to read out.
    if (!pair.freeRegions || pair.freeRegions->regions.empty()) return;
    // The preparation is done once per pair and reused by later readouts.
    if (!status.prepared.index) status.prepared = prepareMeasures(pair);
    status.lines = readoutLines(pair, measureAt(status.prepared, c, state.displayTime));
    ++status.readouts;
}

void refreshAllPairStatus(DisplayState& state) {
    for (std::size_t i = 0; i < state.mechanism->pairs.size(); ++i) refreshPairStatus(state, i);
}

WindowOverlay pairOverlay(const Mechanism& mechanism, const ViewWindow& window,
                          const std::vector<std::string>& statusLines, const TextWidth& width) {
    WindowOverlay overlay;
    // A window shrunk to zero is laid out as one pixel, which keeps the last row, h - 1, from
    // going negative.
    const int w = std::max(window.width, 1);
    const int h = std::max(window.height, 1);
    // The window must belong to a pair; the parts window's index of -1 is not valid here.
    const Pair& pair = mechanism.pairs[static_cast<std::size_t>(window.pairIndex)];
    const WindowBox& b = window.box;
    const Axis xAxis = partAxis(pair.first->name, pair.first->rotating, b.xmin, b.xmax);
    const Axis yAxis = partAxis(pair.second->name, pair.second->rotating, b.ymin, b.ymax);

    // Rows from the top: the status lines, then the y axis name.
    int baseline = edgeMargin + overlayAscent - 2;
    for (const std::string& line : statusLines) {
        overlay.texts.push_back(placedText(OverlayTextKind::StatusLine, bitmapFontText(line),
                                           edgeMargin, baseline, width));
        baseline += overlayLineHeight;
    }
    overlay.texts.push_back(placedText(OverlayTextKind::YName, bitmapFontText(axisTitle(yAxis)),
                                       edgeMargin, baseline, width));
    // Bottom edge of the y axis name's box, the upper limit for the y labels.
    const int topRowsEnd = baseline + overlayDescent;

    // Rows from the bottom: the x labels beside their marks, the x axis name above them.
    const int xLabelBaseline = h - overlayTickLength - overlayDescent;
    const int xLabelsTop = xLabelBaseline - overlayAscent;
    // A box without width has no scale to place ticks on and would divide by zero.
    if (b.xmax > b.xmin) {
        for (const Tick& tick : axisTicks(xAxis, tickTarget(w))) {
            const double px = (tick.at - b.xmin) / (b.xmax - b.xmin) * w;
            const int x = static_cast<int>(std::lround(px));
            overlay.marks.push_back({x, h - 1, x, h - 1 - overlayTickLength});
            const std::string text = bitmapFontText(tick.label);
            // Only the label is kept inside the window; its mark stays at the exact tick, so a
            // label near an edge may sit off centre.
            overlay.texts.push_back(placedText(OverlayTextKind::XTick, text,
                                               centredWithin(px, width(text), w), xLabelBaseline,
                                               width));
        }
    }
    const std::string xName = bitmapFontText(axisTitle(xAxis));
    const int xNameWidth = width(xName);
    // Right-aligned, with its box ending one pixel above the tops of the x labels.
    overlay.texts.push_back(placedText(OverlayTextKind::XName, xName,
                                       std::max(edgeMargin, w - edgeMargin - xNameWidth),
                                       xLabelsTop - overlayDescent - 1, width));

    // The y labels beside their marks, their middle at the tick (digits rise about 9
    // pixels), shown only between the top rows and the x labels.
    if (b.ymax > b.ymin) {
        for (const Tick& tick : axisTicks(yAxis, tickTarget(h))) {
            // Pixel rows grow downwards, so ymax maps to row 0: in a box from 0 to 10 and 500
            // pixels high, a tick at 2.5 lands on row 375.
            const double py = (b.ymax - tick.at) / (b.ymax - b.ymin) * h;
            const int y = static_cast<int>(std::lround(py));
            overlay.marks.push_back({0, y, overlayTickLength, y});
            OverlayText t = placedText(OverlayTextKind::YTick, bitmapFontText(tick.label),
                                       overlayTickLength + 3, y + 4, width);
            // A label that would collide stays in the list but is flagged as not shown, and its
            // mark is still drawn.
            t.shown = t.box.top >= topRowsEnd && t.box.bottom <= xLabelsTop;
            overlay.texts.push_back(std::move(t));
        }
    }
    return overlay;
}

WindowOverlay partsOverlay(const DisplayState& state, const TextWidth& width) {
    WindowOverlay overlay;
    const Mechanism& mechanism = *state.mechanism;
    int baseline = edgeMargin + overlayAscent - 2;
    // Each call moves the shared baseline down one row, so the order of the calls is the order on
    // screen.
    const auto line = [&](OverlayTextKind kind, const std::string& utf8) {
        overlay.texts.push_back(
            placedText(kind, bitmapFontText(utf8), edgeMargin, baseline, width));
        baseline += overlayLineHeight;
    };
    if (relativeViewShown(state)) {
        const Pair& pair = mechanism.pairs.front();
        line(OverlayTextKind::StatusLine, "relative view: " + pair.first->name +
                                              " along the path, " + pair.second->name + " held");
        // The relative view shows the first part at many configurations at once, so no single time
        // or set of positions is listed.
        return overlay;
    }
    line(OverlayTextKind::Time, "t = " + formatted("%.3f", state.displayTime));
    for (std::size_t j = 0; j < mechanism.parts.size(); ++j) {
        line(OverlayTextKind::Position,
             positionText(mechanism.parts[j], state.displayPositions[j]));
    }
    return overlay;
}

}  // namespace kinemap
