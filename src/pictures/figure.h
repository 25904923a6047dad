#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/element.h"

// What every picture of Kinemap shares: the three file formats drawn by one routine
// through Cairo, the text a picture shows, axes with ticks and labelled values, a title
// and a legend. Pages (parts and configuration spaces) and plots of the measures are
// drawn with these; the windows take their ticks from here too.

// Cairo's drawing context, declared as cairo.h declares it, so that callers that only
// pass it on need not include Cairo.
typedef struct _cairo cairo_t;

namespace kinemap {

enum class PictureFormat { Png, Svg, Pdf };

// The format a file name asks for by its extension (.png, .svg, .pdf, in any case);
// none for anything else.
std::optional<PictureFormat> pictureFormatOf(std::string_view path);

// The extension of a format without the dot: "png", "svg", "pdf".
const char* pictureExtension(PictureFormat format);

// Draws one picture on cr, whose user space runs from (0, 0) at the top left to
// (width, height) at the bottom right, y downwards: pixels for PNG, points for SVG and
// PDF, the same numbers for the same picture.
using DrawPicture = std::function<void(cairo_t* cr, double width, double height)>;

// One page of a document or one picture file.
struct PictureSpec {
    double width = 800.0;
    double height = 800.0;
    DrawPicture draw;
};

// Outcome of writing a picture file.
struct PictureResult {
    bool ok = true;
    // When not ok, one line for the user: "<path>: cannot write the picture: <reason>".
    std::string message;
};

// Writes one picture to path in format (PDF: a one-page document). The file appears only
// when complete: it is written beside path and renamed into place.
PictureResult writePicture(const std::string& path, PictureFormat format,
                           const PictureSpec& picture);

// Writes every page, in order, into one PDF document at path; each page has its own size.
PictureResult writePdfDocument(const std::string& path, const std::vector<PictureSpec>& pages);

// The picture as an SVG document (text). With idPrefix non-empty every id the document
// defines and every reference to one (href="#…", url(#…)) carries the prefix, so that
// several pictures can sit inline in one HTML page without their glyphs and clips
// clashing. The XML declaration is left out when inline is true.
std::string svgText(const PictureSpec& picture, const std::string& idPrefix = {},
                    bool inlineInHtml = false);

// The picture as PNG bytes.
std::string pngBytes(const PictureSpec& picture);

// Releases what Cairo and fontconfig keep of the fonts the pictures used (caches that
// live until the process ends), so that a leak checker finds nothing held at exit. Call
// once, when no picture is being drawn any more; a later picture fills them again.
void releasePictureFonts();

// Text taken from a mechanism file made fit to show: every byte that is not part of
// valid UTF-8, and every control character, becomes U+FFFD. Cairo and XML take only
// valid UTF-8; the text is drawn as glyphs and never read as markup.
std::string displayText(std::string_view text);

// Text escaped for XML and HTML content and attribute values: & < > " ' as entities,
// after displayText.
std::string xmlEscaped(std::string_view text);

// Colours as the pictures use them, components in [0, 1].
struct Rgb {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
};

// Sets cr's source to the colour.
void setColour(cairo_t* cr, Rgb c);

// The unit an axis shows its values in. An angle's data are radians; Degrees labels
// them in degrees.
enum class AxisUnit { Degrees, Radians, Length, Plain };

// One axis of a frame: its range in data units (radians for an angle), its name and unit.
struct Axis {
    double lo = 0.0;
    double hi = 1.0;
    // Shown before the unit: "cam angle", "follower position", "ratio".
    std::string name;
    AxisUnit unit = AxisUnit::Plain;
};

// The title of an axis: the name followed by its unit, "cam angle (°)",
// "cam angle (rad)", "plate position (length)"; Plain shows the name alone.
std::string axisTitle(const Axis& axis);

// The axis of a part's parameter: a rotating part's angle in degrees (or radians), a
// translating part's position in lengths, named after the part.
Axis partAxis(const std::string& partName, bool rotating, double lo, double hi,
              bool radians = false);

// One tick: where it sits (data units) and its label.
struct Tick {
    double at = 0.0;
    std::string label;
};

// Ticks at round values (1, 2 or 5 times a power of ten; for degrees also 15, 30, 45,
// 90 and 180) within [lo, hi], about target of them and never more than 2 · target + 1,
// labelled with as many decimals as the step needs ("−0.5", "90", "1e+06"). An
// empty or non-finite range gives no ticks.
std::vector<Tick> axisTicks(const Axis& axis, int target = 6);

// How big the text and lines of a picture are: sizes in the picture's units, scaled with
// the picture (a picture of 800 has a font of 14).
struct FigureStyle {
    double fontSize = 14.0;
    double lineWidth = 1.0;
    // Length of a tick mark outside the frame.
    double tickLength = 5.0;
};

// The style for a picture whose shorter side is size: sizes in proportion to it, the
// font never below 7 and the ticks never below 2.5, so that small pictures stay legible.
FigureStyle figureStyle(double size);

// The rectangle of the plotting area inside a picture and the data range it shows.
struct PlotFrame {
    // Pixels (picture units): left and top edge, width and height of the plotting area.
    double left = 0.0;
    double top = 0.0;
    double width = 1.0;
    double height = 1.0;
    Axis x;
    Axis y;
};

// Picture point of a data point: x grows rightwards, y upwards.
Point toPicture(const PlotFrame& frame, Point data);

// The frame for a picture of width × height with a title line at the top, room for the
// tick labels and axis titles on the left and at the bottom, and legendLines lines of
// legend under the plot. With equalAspect the plotting area is shrunk in one direction
// (and centred) so that one data unit is as long in x as in y, as for the parts.
PlotFrame layoutFrame(double width, double height, const Axis& x, const Axis& y,
                      const FigureStyle& style, int legendLines, bool equalAspect = false);

// Text anchored at (x, y): align −1 left, 0 centre, 1 right; y is the baseline
// unless middle is set, then the middle of the capitals. The text is passed through
// displayText.
void drawText(cairo_t* cr, double x, double y, std::string_view text, double size, int alignX,
              bool middle = false, bool bold = false);

// The width of text at this size.
double textWidth(cairo_t* cr, std::string_view text, double size, bool bold = false);

// The frame's border, its ticks and tick labels outside on the left and the bottom, the
// axis titles, and light grid lines at the ticks when grid is set. Without xLabels the
// bottom ticks are drawn without their labels and the x axis title is left out (the
// upper panels of a stack sharing one x axis).
void drawAxes(cairo_t* cr, const PlotFrame& frame, const FigureStyle& style, bool grid,
              bool xLabels = true);

// The title, centred at the top of the picture; set smaller when it would not fit.
void drawTitle(cairo_t* cr, double width, const FigureStyle& style, std::string_view title);

// What a legend entry shows beside its label; None shows the label alone.
enum class LegendMark { Fill, Line, Dot, Cross, None };

struct LegendEntry {
    std::string label;
    Rgb colour;
    LegendMark mark = LegendMark::Fill;
};

// The entries in one row (or as many rows as they need) under the frame, left-aligned
// with it. Returns the number of rows drawn.
int drawLegend(cairo_t* cr, const PlotFrame& frame, const FigureStyle& style,
               const std::vector<LegendEntry>& entries);

// The number of rows drawLegend takes for the entries under this frame (0 for none),
// without drawing; cr gives the text widths.
int legendRowCount(cairo_t* cr, const PlotFrame& frame, const FigureStyle& style,
                   const std::vector<LegendEntry>& entries);

// Clips cr to the frame's plotting area (cairo_save first; the caller restores).
void clipToFrame(cairo_t* cr, const PlotFrame& frame);

}  // namespace kinemap
