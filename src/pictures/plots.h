#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "measures/measures.h"
#include "pictures/figure.h"
#include "simulation/session.h"

// Plots of a pair's measures against the first part's parameter: the lift of the second
// part with its ratio dy/dx and d²y/dx² (the cam designer's displacement, velocity and
// acceleration diagrams, stacked on one x axis), the play of both parts, and the
// transmission error. They are gathered from the readouts in one pass and hold a few
// intervals per pixel column of the plot, whatever the number of readouts.

namespace kinemap {

// Size of the plot pictures, in picture units (pixels of a PNG).
struct PlotOptions {
    // Width of every plot picture; taken within [200, 4000].
    double width = 900.0;
    // Height of one panel's plotting area; a picture of n panels is about n times as
    // high, plus its title, axes and legend. Taken within [40, 4000].
    double panelHeight = 230.0;
};

// The most disjoint intervals one pixel column keeps of a series: a column crossed by
// several branches of the data (several turns, a return stroke, two sides of play) keeps
// each apart; beyond that the two closest are joined into one.
inline constexpr std::size_t plotStrandsPerColumn = 8;

// The values a series takes within one pixel column where they form one connected
// interval. xuLo and xuHi are the range of the first parameter, unwrapped along the
// trace, at which they were taken (the transmission error corrects with it).
struct PlotStrand {
    double lo = 0.0;
    double hi = 0.0;
    double xuLo = 0.0;
    double xuHi = 0.0;
};

// The strands of one column, sorted by lo and disjoint; count of them in use.
struct PlotColumn {
    std::uint8_t count = 0;
    std::array<PlotStrand, plotStrandsPerColumn> strands{};
};

// One plotted quantity against x. The line between two successive readouts that both
// have the quantity (and no wrap between them) is cut into the columns it crosses, each
// getting the interval of values the line takes within it; a readout without the
// quantity leaves a gap. Two strands of neighbouring columns that share a value are
// joined when drawn.
struct PlotSeries {
    // x range covered by the columns (data units: radians for an angle), lo < hi.
    double xLo = 0.0;
    double xHi = 1.0;
    // One per pixel column of the plotting area.
    std::vector<PlotColumn> columns;
    // The last point added, to join the next one to: x (wrapped), value, unwrapped x.
    bool hasLast = false;
    double lastX = 0.0;
    double lastValue = 0.0;
    double lastXu = 0.0;
    // Number of values added (readouts that had the quantity).
    std::size_t points = 0;
};

// The reference line y = a + b·x (x and y unwrapped) the transmission error is first
// gathered against; the exact least-squares line is subtracted when the plot is drawn.
struct PlotLine {
    double a = 0.0;
    double b = 0.0;
};

// Streaming sums of the least-squares line through the in-contact readouts, about the
// first point (x0, y0) so that they stay well conditioned.
struct LineSums {
    std::size_t n = 0;
    double x0 = 0.0;
    double y0 = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    double sxx = 0.0;
    double sxy = 0.0;
};

// Everything the plots of one pair gather from its readouts. Fill with
// startPairPlots, collectReadout for each readout in time order, then finishPairPlots.
struct PairPlots {
    // Index of the pair in Mechanism::pairs.
    std::size_t pairIndex = 0;
    // Whether the pair's first (x) and second (y) parts rotate: their angles wrap at ±π.
    bool firstRotating = false;
    bool secondRotating = false;
    // The second part's parameter (wrapped for a rotating part) against x.
    PlotSeries lift;
    // dy/dx and d²y/dx² of the contact, where the readout has them.
    PlotSeries ratio;
    PlotSeries d2ydx2;
    // Widths of playSecond and playFirst (radians or lengths) where both ends are held;
    // the open ones, whose width runs to the box edge (the part is free beyond it), apart.
    PlotSeries playSecond;
    PlotSeries playFirst;
    PlotSeries playSecondOpen;
    PlotSeries playFirstOpen;
    // In-contact readouts: y − reference.a − reference.b·x, both unwrapped.
    PlotSeries transmissionError;
    PlotLine reference;
    // The least-squares line of the in-contact readouts, as the summary fits it; exact is
    // set by finishPairPlots.
    LineSums sums;
    PlotLine exact;
    bool exactKnown = false;
    // Unwrapping along the trace, over every readout, as the summary does.
    bool hasLastRaw = false;
    Point lastRaw;
    Point offset;
    // Whether the previous readout was in contact.
    bool lastInContact = false;
    // Collect only the transmission error (a second pass against the exact line).
    bool errorOnly = false;
};

// The colours of the series and of the jam marks, components in [0, 1].
inline constexpr Rgb plotLiftColour{0.05, 0.30, 0.65};
inline constexpr Rgb plotRatioColour{0.00, 0.50, 0.25};
inline constexpr Rgb plotD2Colour{0.55, 0.15, 0.55};
inline constexpr Rgb plotPlaySecondColour{0.05, 0.30, 0.65};
inline constexpr Rgb plotPlayFirstColour{0.85, 0.45, 0.00};
inline constexpr Rgb plotErrorColour{0.05, 0.30, 0.65};
inline constexpr Rgb plotJamColour{0.80, 0.05, 0.05};

// The column of series that holds x (x outside the range: the nearest end column).
// Precondition: the series was started (it has columns).
std::size_t plotColumnOf(const PlotSeries& series, double x);

// The intervals a column of one of plots' series is drawn with, in data units, lowest
// first: the strands themselves, or for the transmission error the strands carried over
// from the reference line to the exact one (widened by what that cannot place).
std::vector<std::pair<double, double>> plottedColumn(const PairPlots& plots,
                                                     const PlotSeries& series, std::size_t column);

// A collector for pair pairIndex of mechanism, whose readouts come from trace: the x
// range is the first parameter's range over the trace (a full turn, −π to π, for a
// rotating part that turns through the seam or all round), the reference line the
// least-squares line through every trace record, and one column per pixel of the plot
// width the options give. pairIndex < mechanism.pairs.size().
PairPlots startPairPlots(const Mechanism& mechanism, std::size_t pairIndex, const Trace& trace,
                         const PlotOptions& options = {});

// Adds one readout of the pair (in the order measurePair gives them).
void collectReadout(PairPlots& plots, const Readout& readout);

// After the last readout: fits the exact least-squares line. Returns true when the
// transmission error gathered against the reference line would be off by more than a
// quarter pixel once corrected to the exact line (the reference was too far from it);
// then call restartTransmissionError and feed the readouts once more.
bool finishPairPlots(PairPlots& plots, const PlotOptions& options = {});

// Empties the transmission error, takes the exact line as its reference and collects
// only it from then on. Precondition: finishPairPlots was called.
void restartTransmissionError(PairPlots& plots);

// A plot picture with the name it is written under and its panels' frames as drawn
// (data ranges included), top to bottom.
struct NamedPlot {
    // "pair-K-FIRST-SECOND-lift", "...-play", "...-transmission-error": the pair's page
    // name (pairPageName) without its extension, and the quantity.
    std::string name;
    // The title the picture shows, "pair 0: cam/follower — play" (part names as in the
    // file: pass through xmlEscaped before putting it in markup).
    std::string title;
    PictureSpec picture;
    std::vector<PlotFrame> panels;
};

// The three plot pictures of pair pairIndex from its collector and summary (the jams are
// taken from it, those whose configuration the simulation gave): lift with ratio and
// d²y/dx², play, transmission error. The pictures hold a copy of what they draw.
std::vector<NamedPlot> pairPlotPictures(const Mechanism& mechanism, std::size_t pairIndex,
                                        const PairPlots& plots, const PairSummary& summary,
                                        const PlotOptions& options = {});

// Every pair's plots and summary from one measurePair pass per pair (two where the
// transmission error needs it).
struct SessionPlots {
    std::vector<NamedPlot> plots;
    std::vector<PairSummary> summaries;
};

// Measures every pair of the session along its trace (with measure's step; the limit on
// the number of readouts is the caller's to check, as readoutsPerPair counts them) and
// makes its plot pictures, three a pair in pair order. The session is loaded and
// simulated.
SessionPlots sessionPlotPictures(const Session& session, const MeasureOptions& measure = {},
                                 const PlotOptions& options = {});

}  // namespace kinemap
