/*
 * Turns drawing callbacks into PNG, SVG or PDF bytes in memory, writes them to files, and supplies
 * the text, axes, title and legend that such callbacks draw. The bytes are complete before a file
 * is touched: a failed drawing travels as an empty optional until writeBytes makes a message of
 * it, or svgText and pngBytes make it an empty string. For a plot, figureStyle sets the sizes,
 * layoutFrame places the plotting area, and the resulting PlotFrame goes to toPicture, drawAxes
 * and drawLegend, so that data, ticks and legend share one geometry. Measuring and drawing text
 * use the same cleaning and font, so that measured widths hold for the drawn text.
 */
#include "pictures/figure.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "model/output_file.h"

namespace kinemap {

namespace {

constexpr double pi = 3.14159265358979323846;

// Cairo's stream writer into a std::string.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
    // Cairo hands over the document in pieces, in order; closure is the string that collects them.
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Draws picture on surface as one page and finishes the surface; false when Cairo
// reports an error.
bool drawPage(cairo_surface_t* surface, const PictureSpec& picture) {
    cairo_t* cr = cairo_create(surface);
    if (picture.draw) picture.draw(cr, picture.width, picture.height);
    // A Cairo context keeps its first error, so one check after the drawing covers every call made
    // on it. It must come before cairo_destroy gives the context up.
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    return ok;
}

// The bytes of a picture in a vector format, or none when Cairo failed.
std::optional<std::string> vectorBytes(PictureFormat format,
                                       const std::vector<PictureSpec>& pages) {
    std::string bytes;
    // No pages give an empty string, not a failure; the surface below takes its size from the
    // first page and so needs one.
    if (pages.empty()) return bytes;
    cairo_surface_t* surface = format == PictureFormat::Svg
                                   ? cairo_svg_surface_create_for_stream(
                                         appendToString, &bytes, pages[0].width, pages[0].height)
                                   : cairo_pdf_surface_create_for_stream(
                                         appendToString, &bytes, pages[0].width, pages[0].height);
    if (format == PictureFormat::Svg) {
        // Points as the unit, so that the numbers match the PNG's pixels.
        cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PT);
    } else {
        // No creation date: the same mechanism gives the same bytes on every run. Cairo
        // dates every document unless given a date; one it cannot read (the empty text)
        // leaves the date out.
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Kinemap");
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "");
    }
    // From here ok is carried along: the first page that fails ends the loop, but the surface is
    // still finished and destroyed.
    bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    for (std::size_t i = 0; ok && i < pages.size(); ++i) {
        // The size applies to the page about to be drawn, so it is set before any drawing on that
        // page. An SVG keeps the size it was created with.
        if (format == PictureFormat::Pdf)
            cairo_pdf_surface_set_size(surface, pages[i].width, pages[i].height);
        ok = drawPage(surface, pages[i]);
        cairo_surface_show_page(surface);
    }
    // Finishing makes Cairo write out what it still holds, such as fonts and the end of the
    // document. Until then bytes is incomplete, and an error in this last part shows only in the
    // status read afterwards.
    cairo_surface_finish(surface);
    ok = ok && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok) return std::nullopt;
    return bytes;
}

std::optional<std::string> pictureBytes(PictureFormat format,
                                        const std::vector<PictureSpec>& pages) {
    if (format != PictureFormat::Png) return vectorBytes(format, pages);
    // An image file holds one picture, so only the first page is used; at() throws on an empty
    // list.
    const PictureSpec& picture = pages.at(0);
    // A pixel surface needs whole sizes of at least 1: 800.4 becomes 800 and 0.3 becomes 1. The
    // drawing itself still gets the unrounded width and height from drawPage.
    const int w = std::max(1, static_cast<int>(std::lround(picture.width)));
    const int h = std::max(1, static_cast<int>(std::lround(picture.height)));
    // This format has no transparency and starts out black, so the background is whatever the
    // picture's draw function paints.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && drawPage(surface, picture);
    std::string bytes;
    ok = ok &&
         cairo_surface_write_to_png_stream(surface, appendToString, &bytes) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok) return std::nullopt;
    return bytes;
}

PictureResult writeBytes(const std::string& path, const std::optional<std::string>& bytes) {
    // Only a missing value means failure; an empty string counts as content and is written.
    if (!bytes) return {false, path + ": cannot write the picture: the drawing failed"};
    // Written with an explicit size, since PNG and PDF data may contain zero bytes.
    const OutputStatus status = writeOutputFile(path, [&bytes](std::ostream& out) {
        out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    });
    if (status.ok) return {};
    return {false, path + ": cannot write the picture: " + outputFailureReason(status)};
}

// Replaces every occurrence of from in text by to.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // Builds the result in one pass and goes on searching after each match in the original text,
    // so inserted text is not searched again. svgText relies on this, as its replacements begin
    // with the text they replace. from must not be empty, or the search would stay at the same
    // place.
    std::string result;
    result.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(from, at)) != std::string::npos;
         at = found + from.size()) {
        result.append(text, at, found - at);
        result.append(to);
    }
    result.append(text, at, std::string::npos);
    text = std::move(result);
}

// Sets the font of the pictures: a sans-serif face, the one that fontconfig finds.
void selectFont(cairo_t* cr, double size, bool bold) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// The label of a tick at value when ticks are step apart: as many decimals as the step
// needs, no "-0", and the exponent form for very large or small values.
std::string tickLabel(double value, double step) {
    // A tick at zero may come out as a tiny remainder of rounding; anything below a billionth of
    // the step counts as zero.
    if (std::fabs(value) < step * 1e-9) value = 0.0;
    // The larger of value and step decides the form, so that the zero tick matches its neighbours:
    // with step 0.25 it reads "0.00", although zero alone would fall under the small limit.
    const double magnitude = std::max(std::fabs(value), step);
    char text[64];
    if (magnitude >= 1e6 || magnitude < 1e-4) {
        std::snprintf(text, sizeof text, "%.3g", value);
    } else {
        int decimals = 0;
        // The decimals that show the step itself: 0.25 needs 2, 0.5 one, 5 none.
        while (decimals < 10) {
            // For step 0.25 this gives 0.25, 2.5 and 25, which is whole, so decimals ends at 2.
            // The tolerance is relative because products such as 0.1 times 10 need not be exact.
            const double scaled = step * std::pow(10.0, decimals);
            if (std::fabs(scaled - std::round(scaled)) < 1e-6 * scaled) break;
            ++decimals;
        }
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
    }
    // Only a minus at the very front is exchanged below; the one inside an exponent, as in
    // "1e-05", stays as it is.
    std::string label = text;
    // A typographic minus.
    if (!label.empty() && label[0] == '-') label = "\u2212" + label.substr(1);
    return label;
}

}  // namespace

std::optional<PictureFormat> pictureFormatOf(std::string_view path) {
    // The extension is the last four bytes, dot included, so a shorter path cannot have one.
    if (path.size() < 4) return std::nullopt;
    std::string ext(path.substr(path.size() - 4));
    // Lowers ASCII letters only, independent of the locale: "Plot.PDF" is matched as ".pdf".
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == ".png") return PictureFormat::Png;
    if (ext == ".svg") return PictureFormat::Svg;
    if (ext == ".pdf") return PictureFormat::Pdf;
    return std::nullopt;
}

const char* pictureExtension(PictureFormat format) {
    switch (format) {
        case PictureFormat::Png:
            return "png";
        case PictureFormat::Svg:
            return "svg";
        case PictureFormat::Pdf:
            return "pdf";
    }
    return "";
}

PictureResult writePicture(const std::string& path, PictureFormat format,
                           const PictureSpec& picture) {
    return writeBytes(path, pictureBytes(format, {picture}));
}

PictureResult writePdfDocument(const std::string& path, const std::vector<PictureSpec>& pages) {
    return writeBytes(path, pictureBytes(PictureFormat::Pdf, pages));
}

std::string svgText(const PictureSpec& picture, const std::string& idPrefix, bool inlineInHtml) {
    // A failed drawing becomes an empty string, which passes through the steps below unchanged.
    std::string text = vectorBytes(PictureFormat::Svg, {picture}).value_or(std::string());
    if (!idPrefix.empty()) {
        // Definitions and both kinds of reference must change together, or glyphs and clips would
        // no longer be found. With the prefix "a-", id="g1" becomes id="a-g1" and href="#g1"
        // becomes href="#a-g1". An href without the # points outside the document's ids and is
        // left alone.
        replaceAll(text, "id=\"", "id=\"" + idPrefix);
        replaceAll(text, "href=\"#", "href=\"#" + idPrefix);
        replaceAll(text, "url(#", "url(#" + idPrefix);
    }
    // rfind with position 0 tests only the start of the text. A declaration is not allowed in the
    // middle of an HTML page, which is why inline use drops it.
    if (inlineInHtml && text.rfind("<?xml", 0) == 0) {
        const std::size_t end = text.find("?>");
        if (end != std::string::npos) {
            text.erase(0, end + 2);
            while (!text.empty() && (text[0] == '\n' || text[0] == '\r')) text.erase(0, 1);
        }
    }
    return text;
}

std::string pngBytes(const PictureSpec& picture) {
    // An empty result means that the drawing or the encoding failed.
    return pictureBytes(PictureFormat::Png, {picture}).value_or(std::string());
}

void releasePictureFonts() {
    // Cairo's font caches hold fontconfig patterns, so they go first.
    cairo_debug_reset_static_data();
    FcFini();
}

// Decodes the text one UTF-8 sequence at a time and copies a sequence only after its length, its
// continuation bytes and its code point have passed the checks. The result may be longer than the
// input, since each replacement takes three bytes.
std::string displayText(std::string_view text) {
    static const std::string replacement = "\uFFFD";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            // Tab and line breaks count as control characters too, so the result stays on one
            // line.
            if (byte < 0x20 || byte == 0x7f)
                out += replacement;
            else
                out += static_cast<char>(byte);
            ++i;
            continue;
        }
        // The length of the sequence and the smallest code point it may hold (shorter
        // forms are overlong).
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t least = 0;
        // The leading bits of the first byte give the length, the remaining bits start the code
        // point. A stray continuation byte or a byte from 0xf8 up matches no case and leaves
        // length at 0, which is refused below.
        if ((byte & 0xe0) == 0xc0) {
            length = 2, code = byte & 0x1fu, least = 0x80;
        } else if ((byte & 0xf0) == 0xe0) {
            length = 3, code = byte & 0x0fu, least = 0x800;
        } else if ((byte & 0xf8) == 0xf0) {
            length = 4, code = byte & 0x07u, least = 0x10000;
        }
        // The length is checked against the end of the text first, so that the loop cannot read
        // past it when a sequence is cut off.
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xc0) == 0x80;
            // Each continuation byte adds six bits: for the degree sign, bytes C2 B0, code starts
            // as 2 and becomes 2 * 64 + 0x30 = 0xB0.
            code = (code << 6) | (next & 0x3fu);
        }
        // Refuses overlong forms (C0 80 decodes to 0, below 0x80), values beyond Unicode,
        // surrogates, and the control characters 0x80 to 0x9f.
        valid = valid && code >= least && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) &&
                !(code >= 0x80 && code < 0xa0);
        if (!valid) {
            out += replacement;
            // Skips just the one byte, so that a valid character right after a broken sequence is
            // still found.
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

std::string xmlEscaped(std::string_view text) {
    // Cleaning comes first, then one pass escapes the result, so the & of an inserted entity is
    // not escaped again. Bytes of multi-byte characters are all 0x80 or above and cannot match a
    // case.
    const std::string clean = displayText(text);
    std::string out;
    out.reserve(clean.size());
    for (const char c : clean) {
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
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void setColour(cairo_t* cr, Rgb c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

std::string axisTitle(const Axis& axis) {
    switch (axis.unit) {
        case AxisUnit::Degrees:
            return axis.name + " (\u00b0)";
        case AxisUnit::Radians:
            return axis.name + " (rad)";
        case AxisUnit::Length:
            return axis.name + " (length)";
        case AxisUnit::Plain:
            return axis.name;
    }
    return axis.name;
}

Axis partAxis(const std::string& partName, bool rotating, double lo, double hi, bool radians) {
    Axis axis;
    // The range stays in radians for a rotating part even when degrees are shown; axisTicks
    // converts. For a translating part the radians flag has no effect.
    axis.lo = lo;
    axis.hi = hi;
    axis.name = partName + (rotating ? " angle" : " position");
    axis.unit = rotating ? (radians ? AxisUnit::Radians : AxisUnit::Degrees) : AxisUnit::Length;
    return axis;
}

// Divides the range by target for a rough spacing, rounds that to a readable step, and places
// ticks at whole multiples of the step. A length from 0 to 1 with target 6 has rough spacing
// 0.167, hence step 0.2 and six ticks from 0.0 to 1.0.
std::vector<Tick> axisTicks(const Axis& axis, int target) {
    std::vector<Tick> ticks;
    target = std::max(target, 1);
    // Ticks are chosen in the unit shown: degrees for an angle in degrees.
    const double scale = axis.unit == AxisUnit::Degrees ? 180.0 / pi : 1.0;
    // An axis may run backwards; the ticks are found on the ordered range and come out ascending.
    const double lo = std::min(axis.lo, axis.hi) * scale;
    const double hi = std::max(axis.lo, axis.hi) * scale;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) return ticks;
    const double rough = (hi - lo) / target;
    // Checked again because the difference of two finite ends can still overflow, or the quotient
    // underflow to zero.
    if (!(rough > 0) || !std::isfinite(rough)) return ticks;
    double step = 0.0;
    if (axis.unit == AxisUnit::Degrees && rough >= 10.0 && rough <= 200.0) {
        // Angles read best in the steps of a protractor.
        static constexpr std::array<double, 5> steps{15.0, 30.0, 45.0, 90.0, 180.0};
        step = steps.back();
        // Takes the first step of at least three quarters of the rough spacing: 0 to 180 degrees
        // with target 6 is 30 apart, the limit is 22.5, and the step is 30. Spacings outside 10 to
        // 200 degrees use the decimal steps.
        for (const double s : steps) {
            if (s >= rough * 0.75) {
                step = s;
                break;
            }
        }
    } else {
        // Splits the spacing into a power of ten and a fraction from 1 up to 10, which is then
        // rounded to 1, 2, 5 or 10: 0.167 is 1.67 times 0.1 and gives 0.2.
        const double power = std::pow(10.0, std::floor(std::log10(rough)));
        const double fraction = rough / power;
        step = (fraction < 1.5 ? 1.0 : fraction < 3.5 ? 2.0 : fraction < 7.5 ? 5.0 : 10.0) * power;
    }
    if (!(step > 0) || !std::isfinite(step)) return ticks;
    // first and last are multiples of the step. The small allowance keeps a tick that sits on the
    // end of the range when the division lands just beside a whole number.
    const double first = std::ceil(lo / step - 1e-9);
    const double last = std::floor(hi / step + 1e-9);
    // Bounds the loop below: with target 6 the difference may be at most 12, hence 13 ticks. The
    // negated form also refuses a NaN.
    if (!(last - first < 2.0 * target + 1)) return ticks;
    for (double k = first; k <= last; k += 1.0) {
        // Multiplying instead of adding the step up keeps rounding errors from accumulating. The
        // label uses the shown unit, while the position goes back to data units: 90 degrees sits
        // at 1.5708.
        const double value = k * step;
        ticks.push_back({value / scale, tickLabel(value, step)});
    }
    return ticks;
}

FigureStyle figureStyle(double size) {
    FigureStyle style;
    // Below 400 the text stops shrinking with the picture: a font of 7 is about the
    // smallest that still reads on a screen. The lines and ticks keep to the picture.
    const double s = std::max(size, 100.0) / 800.0;
    style.fontSize = std::max(7.0, 14.0 * s);
    style.lineWidth = std::max(0.5, 1.0 * s);
    style.tickLength = std::max(2.5, 5.0 * s);
    return style;
}

Point toPicture(const PlotFrame& frame, Point data) {
    // u and v are the fractions of the way along each axis, so both ranges must have different
    // ends. Points outside the range are not clamped but land outside the frame. 1 - v turns the
    // upward data axis into Cairo's downward one.
    const double u = (data.x - frame.x.lo) / (frame.x.hi - frame.x.lo);
    const double v = (data.y - frame.y.lo) / (frame.y.hi - frame.y.lo);
    return {frame.left + u * frame.width, frame.top + (1.0 - v) * frame.height};
}

PlotFrame layoutFrame(double width, double height, const Axis& x, const Axis& y,
                      const FigureStyle& style, int legendLines, bool equalAspect) {
    // All margins are multiples of the font size. At 800 by 800 with font 14 and one legend row
    // they are 77 left, 21 right, 36.4 top and 71.4 bottom, leaving 702 by 692.2 for the plot.
    const double f = style.fontSize;
    PlotFrame frame;
    frame.x = x;
    frame.y = y;
    // Left: tick labels (about six characters) and the rotated axis title.
    const double left = f * 5.5;
    const double right = f * 1.5;
    const double top = f * 2.6;
    // Bottom: tick labels, the axis title, the legend rows.
    const double bottom = f * 3.6 + legendLines * f * 1.5;
    frame.left = left;
    frame.top = top;
    // A picture smaller than its margins would otherwise give a negative size.
    frame.width = std::max(1.0, width - left - right);
    frame.height = std::max(1.0, height - top - bottom);
    if (equalAspect) {
        const double dx = x.hi - x.lo;
        const double dy = y.hi - y.lo;
        if (dx > 0 && dy > 0 && std::isfinite(dx) && std::isfinite(dy)) {
            // The smaller scale fits both ranges. For an area of 600 by 400 and data 10 by 10 it
            // is 40, so the plot becomes 400 by 400 and moves 100 to the right. Without a usable
            // range the full area is kept.
            const double unit = std::min(frame.width / dx, frame.height / dy);
            const double w = dx * unit;
            const double h = dy * unit;
            frame.left += (frame.width - w) * 0.5;
            frame.top += (frame.height - h) * 0.5;
            frame.width = w;
            frame.height = h;
        }
    }
    return frame;
}

void drawText(cairo_t* cr, double x, double y, std::string_view text, double size, int alignX,
              bool middle, bool bold) {
    const std::string clean = displayText(text);
    selectFont(cr, size, bold);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, clean.c_str(), &extents);
    // Alignment goes by the advance, the same measure textWidth returns; to the left of the anchor
    // goes nothing, half or all of it.
    double dx = 0.0;
    if (alignX == 0) dx = -extents.x_advance * 0.5;
    if (alignX > 0) dx = -extents.x_advance;
    // Moves the baseline down by about half the height of a capital, so that the capitals are
    // centred on y.
    const double dy = middle ? size * 0.36 : 0.0;
    cairo_move_to(cr, x + dx, y + dy);
    cairo_show_text(cr, clean.c_str());
    // Showing text leaves a current point behind. Cleared here, it cannot be joined by a line to
    // the next shape, such as the arc of a legend dot.
    cairo_new_path(cr);
}

double textWidth(cairo_t* cr, std::string_view text, double size, bool bold) {
    const std::string clean = displayText(text);
    // Leaves this font set on cr; drawText selects its own font each time and does not depend on
    // it.
    selectFont(cr, size, bold);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, clean.c_str(), &extents);
    return extents.x_advance;
}

void drawAxes(cairo_t* cr, const PlotFrame& frame, const FigureStyle& style, bool grid,
              bool xLabels) {
    const double f = style.fontSize;
    const double tick = style.tickLength;
    const std::vector<Tick> xTicks = axisTicks(frame.x);
    const std::vector<Tick> yTicks = axisTicks(frame.y);
    cairo_save(cr);
    cairo_set_line_width(cr, style.lineWidth);
    // The grid goes first so that the border and whatever is drawn later lie on top of it.
    if (grid) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        for (const Tick& t : xTicks) {
            // Only the x coordinate is used; the other value just completes the point.
            const double px = toPicture(frame, {t.at, frame.y.lo}).x;
            cairo_move_to(cr, px, frame.top);
            cairo_line_to(cr, px, frame.top + frame.height);
        }
        for (const Tick& t : yTicks) {
            const double py = toPicture(frame, {frame.x.lo, t.at}).y;
            cairo_move_to(cr, frame.left, py);
            cairo_line_to(cr, frame.left + frame.width, py);
        }
        cairo_stroke(cr);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, frame.left, frame.top, frame.width, frame.height);
    cairo_stroke(cr);
    const double bottom = frame.top + frame.height;
    for (const Tick& t : xTicks) {
        const double px = toPicture(frame, {t.at, frame.y.lo}).x;
        cairo_move_to(cr, px, bottom);
        cairo_line_to(cr, px, bottom + tick);
        cairo_stroke(cr);
        // Labels are set at 0.85 of the font size, one line below the tick; the axis title follows
        // further down, at 2.4 font sizes.
        if (xLabels) drawText(cr, px, bottom + tick + f * 1.05, t.label, f * 0.85, 0);
    }
    for (const Tick& t : yTicks) {
        const double py = toPicture(frame, {frame.x.lo, t.at}).y;
        cairo_move_to(cr, frame.left - tick, py);
        cairo_line_to(cr, frame.left, py);
        cairo_stroke(cr);
        drawText(cr, frame.left - tick - f * 0.3, py, t.label, f * 0.85, 1, true);
    }
    if (xLabels)
        drawText(cr, frame.left + frame.width * 0.5, bottom + tick + f * 2.4, axisTitle(frame.x), f,
                 0);
    cairo_save(cr);
    // Moving the origin before rotating makes the title turn about its own centre, the middle of
    // the frame's height. The negative quarter turn makes it read from bottom to top.
    cairo_translate(cr, frame.left - f * 4.6, frame.top + frame.height * 0.5);
    cairo_rotate(cr, -pi / 2);
    drawText(cr, 0, 0, axisTitle(frame.y), f, 0, true);
    cairo_restore(cr);
    cairo_restore(cr);
}

void drawTitle(cairo_t* cr, double width, const FigureStyle& style, std::string_view title) {
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // A title wider than the picture is set smaller until it fits.
    double size = style.fontSize * 1.15;
    const double room = width * 0.96;
    // Text width grows nearly in proportion to size, so one correction is enough: a title 960 wide
    // with room for 768 is set at 0.8 of the size. The baseline keeps to the style's font and does
    // not move.
    const double wide = textWidth(cr, title, size, true);
    if (wide > room) size *= room / wide;
    drawText(cr, width * 0.5, style.fontSize * 1.6, title, size, 0, false, true);
    cairo_restore(cr);
}

namespace {

// The legend's geometry: every entry's left edge and baseline, in order, as drawLegend
// lays them out in rows under the frame.
struct LegendLayout {
    // Runs parallel to the entries: at[i] belongs to entries[i].
    std::vector<Point> at;
    int rows = 0;
};

// The size of a legend's text and of the mark beside it.
double legendFont(const FigureStyle& style) {
    return style.fontSize * 0.85;
}
double legendMark(const FigureStyle& style) {
    return legendFont(style) * 1.1;
}

// The room an entry's mark takes before its label.
double markRoom(const LegendEntry& entry, const FigureStyle& style) {
    if (entry.mark == LegendMark::None) return 0.0;
    return legendMark(style) + legendFont(style) * 0.4;
}

// Both legendRowCount and drawLegend take their rows from here, so the room reserved and the room
// used agree for the same frame, style and entries.
LegendLayout layoutLegend(cairo_t* cr, const PlotFrame& frame, const FigureStyle& style,
                          const std::vector<LegendEntry>& entries) {
    LegendLayout layout;
    if (entries.empty()) return layout;
    const double f = legendFont(style);
    const double rowHeight = style.fontSize * 1.5;
    double x = frame.left;
    // The first baseline lies below the tick labels and the axis title that drawAxes puts at 2.4
    // font sizes.
    double y = frame.top + frame.height + style.tickLength + style.fontSize * 3.6;
    layout.rows = 1;
    for (const LegendEntry& entry : entries) {
        const double w = markRoom(entry, style) + textWidth(cr, entry.label, f) + f * 1.5;
        // Wraps when the entry would pass the frame's right edge: with the frame from 77 to 779,
        // an entry 200 wide at 600 moves to the next row. The first condition lets an entry wider
        // than the frame stay on its row instead of leaving an empty one.
        if (x > frame.left && x + w > frame.left + frame.width) {
            x = frame.left;
            y += rowHeight;
            ++layout.rows;
        }
        layout.at.push_back({x, y});
        x += w;
    }
    return layout;
}

}  // namespace

int legendRowCount(cairo_t* cr, const PlotFrame& frame, const FigureStyle& style,
                   const std::vector<LegendEntry>& entries) {
    // The count depends on the frame's width. In layoutFrame, legendLines affects that width only
    // with equalAspect, so otherwise the count from a provisional frame still holds for the final
    // one.
    return layoutLegend(cr, frame, style, entries).rows;
}

int drawLegend(cairo_t* cr, const PlotFrame& frame, const FigureStyle& style,
               const std::vector<LegendEntry>& entries) {
    const LegendLayout layout = layoutLegend(cr, frame, style, entries);
    const double f = legendFont(style);
    const double mark = legendMark(style);
    cairo_save(cr);
    cairo_set_line_width(cr, style.lineWidth);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LegendEntry& entry = entries[i];
        const double x = layout.at[i].x;
        const double y = layout.at[i].y;
        // Marks are centred a little above the baseline, at the middle of the label's letters.
        const double cy = y - f * 0.35;
        switch (entry.mark) {
            case LegendMark::Fill:
                cairo_rectangle(cr, x, cy - mark * 0.5, mark, mark);
                setColour(cr, entry.colour);
                // Keeps the rectangle as the path, so that the black outline can be stroked along
                // it.
                cairo_fill_preserve(cr);
                cairo_set_source_rgb(cr, 0, 0, 0);
                cairo_stroke(cr);
                break;
            case LegendMark::Line:
                setColour(cr, entry.colour);
                cairo_set_line_width(cr, style.lineWidth * 2.0);
                cairo_move_to(cr, x, cy);
                cairo_line_to(cr, x + mark, cy);
                cairo_stroke(cr);
                // Back to the normal width, which the outline of a later Fill entry expects.
                cairo_set_line_width(cr, style.lineWidth);
                break;
            case LegendMark::Dot:
                setColour(cr, entry.colour);
                // The arc starts without a move, which relies on the path being empty at this
                // point.
                cairo_arc(cr, x + mark * 0.5, cy, mark * 0.3, 0, 2 * pi);
                cairo_fill(cr);
                break;
            case LegendMark::Cross:
                setColour(cr, entry.colour);
                cairo_set_line_width(cr, style.lineWidth * 2.0);
                cairo_move_to(cr, x + mark * 0.2, cy - mark * 0.3);
                cairo_line_to(cr, x + mark * 0.8, cy + mark * 0.3);
                cairo_move_to(cr, x + mark * 0.2, cy + mark * 0.3);
                cairo_line_to(cr, x + mark * 0.8, cy - mark * 0.3);
                cairo_stroke(cr);
                cairo_set_line_width(cr, style.lineWidth);
                break;
            case LegendMark::None:
                break;
        }
        // The mark has left its own colour set; labels are black.
        cairo_set_source_rgb(cr, 0, 0, 0);
        drawText(cr, x + markRoom(entry, style), y, entry.label, f, -1);
    }
    cairo_restore(cr);
    return layout.rows;
}

void clipToFrame(cairo_t* cr, const PlotFrame& frame) {
    cairo_save(cr);
    cairo_rectangle(cr, frame.left, frame.top, frame.width, frame.height);
    // A clip can only be narrowed, so restoring the state saved above is what brings back the
    // whole picture. cairo_clip also clears the path, so the rectangle does not end up in the next
    // stroke.
    cairo_clip(cr);
}

}  // namespace kinemap
