// Profiles from DXF files and back.
//
// The reader is a small one of exactly the entities an outline is drawn with (LINE, ARC,
// CIRCLE, LWPOLYLINE, POLYLINE with VERTEX and SEQEND) rather than a general DXF library.
// Of the two Debian packages, one is under the GPL, which would bind the whole program to
// it while the repository has no licence of its own; the other is BSD-style but an
// upstream snapshot of 2011, kept in Debian only by rebuilds since. Their packages
// document no limits and no error model for hostile files, which here must end in bounded
// time and memory with one located line, and a bulge would still be ours to turn into an
// exact arc. Reading five entities is small enough to own and to fuzz.
//
// The file is a stream of group pairs: a line with an integer group code, then a line
// with its value. Sections are "0 SECTION", "2 NAME", ..., "0 ENDSEC"; in the ENTITIES
// section each "0 KIND" starts an entity whose groups follow. Only the HEADER ($INSUNITS)
// and ENTITIES sections are looked into; the others are skipped group by group.

#include "design/dxf.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <numbers>
#include <ostream>
#include <utility>

namespace kinemap {

namespace {

// ---- Units -------------------------------------------------------------------------

// Nanometres per unit, as exact integers where the unit is a whole number of them, so
// that one division gives the correctly rounded factor between two units (25.4 from
// inches to millimetres).
double nanometres(LengthUnit unit) {
    switch (unit) {
        case LengthUnit::Unitless:
            return 1;
        case LengthUnit::Millimetre:
            return 1e6;
        case LengthUnit::Centimetre:
            return 1e7;
        case LengthUnit::Metre:
            return 1e9;
        case LengthUnit::Inch:
            return 25'400'000;
        case LengthUnit::Foot:
            return 304'800'000;
    }
    return 1;
}

// Nanometres per unit of an $INSUNITS code, 0 for unitless, negative for a code that is
// no unit we know.
double insunitsNanometres(long long code) {
    static constexpr std::array<double, 22> table = {
        0,                      // 0 unitless
        25'400'000,             // 1 inches
        304'800'000,            // 2 feet
        1'609'344'000'000,      // 3 miles
        1e6,                    // 4 millimetres
        1e7,                    // 5 centimetres
        1e9,                    // 6 metres
        1e12,                   // 7 kilometres
        25.4,                   // 8 microinches
        25'400,                 // 9 mils
        914'400'000,            // 10 yards
        0.1,                    // 11 angstroms
        1,                      // 12 nanometres
        1e3,                    // 13 microns
        1e8,                    // 14 decimetres
        1e10,                   // 15 decametres
        1e11,                   // 16 hectometres
        1e18,                   // 17 gigametres
        1.495978707e20,         // 18 astronomical units
        9.4607304725808e24,     // 19 light years
        3.0856775814913673e25,  // 20 parsecs
        1.2e12 / 3937,          // 21 US survey feet
    };
    if (code < 0 || code >= static_cast<long long>(table.size())) return -1;
    return table[static_cast<std::size_t>(code)];
}

int insunitsCode(LengthUnit unit) {
    switch (unit) {
        case LengthUnit::Unitless:
            return 0;
        case LengthUnit::Millimetre:
            return 4;
        case LengthUnit::Centimetre:
            return 5;
        case LengthUnit::Metre:
            return 6;
        case LengthUnit::Inch:
            return 1;
        case LengthUnit::Foot:
            return 2;
    }
    return 0;
}

// ---- Text --------------------------------------------------------------------------

std::string_view trim(std::string_view s) {
    std::size_t a = 0;
    std::size_t b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[k]) != lower(b[k])) return false;
    }
    return true;
}

// Text from the file or the caller, fit for a one-line message: control characters
// become '?', and it is cut at 40 characters.
std::string clean(std::string_view s) {
    std::string out;
    for (std::size_t k = 0; k < s.size() && k < 40; ++k) {
        const auto c = static_cast<unsigned char>(s[k]);
        out += c < 0x20 || c == 0x7f ? '?' : s[k];
    }
    if (s.size() > 40) out += "...";
    return out;
}

std::string quoted(std::string_view s) {
    return "'" + clean(s) + "'";
}

// The shortest decimal form that reads back to the same double.
std::string formatNumber(double v) {
    std::array<char, 32> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    if (ec != std::errc()) return "?";
    return std::string(buffer.data(), end);
}

std::string formatPoint(Point p) {
    return "(" + formatNumber(p.x) + ", " + formatNumber(p.y) + ")";
}

[[noreturn]] void fail(long long line, const std::string& message) {
    throw ProfileError{"line " + std::to_string(line) + ": " + message};
}

// ---- Group pairs ---------------------------------------------------------------------

// One group: its code and its trimmed value, and the line of the value (the code is on
// the line before).
struct Group {
    int code = 0;
    std::string value;
    long long line = 0;
};

// Reads the file's lines through a buffer, each bounded in length, and pairs them into
// groups.
class GroupReader {
public:
    GroupReader(std::istream& in, std::size_t maxLineLength)
        : in_(in), maxLineLength_(maxLineLength), buffer_(1 << 16) {}

    // The next group, or false at the end of the file (before a code line).
    bool next(Group& group) {
        std::string codeLine;
        if (!readLine(codeLine)) return false;
        const long long codeLineNumber = line_;
        const std::string_view code = trim(codeLine);
        int value = 0;
        const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
        if (code.empty() || ec != std::errc() || end != code.data() + code.size())
            fail(codeLineNumber, "expected a group code (an integer), found " + quoted(code) +
                                     (codeLineNumber == 1 ? ": not a DXF file" : ""));
        std::string valueLine;
        if (!readLine(valueLine))
            fail(codeLineNumber, "the file ends after group code " + std::to_string(value) +
                                     " without its value (a truncated file)");
        group.code = value;
        group.value = std::string(trim(valueLine));
        group.line = line_;
        return true;
    }

    long long line() const { return line_; }

private:
    // Reads one line without its "\n" or "\r\n"; false at the end of the file.
    bool readLine(std::string& out) {
        out.clear();
        bool any = false;
        for (;;) {
            if (pos_ == end_) {
                if (eof_) break;
                in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
                end_ = static_cast<std::size_t>(in_.gcount());
                pos_ = 0;
                if (end_ == 0) {
                    eof_ = true;
                    break;
                }
                if (first_) {
                    first_ = false;
                    static constexpr std::string_view binary = "AutoCAD Binary DXF";
                    if (end_ >= binary.size() &&
                        std::string_view(buffer_.data(), binary.size()) == binary)
                        fail(1,
                             "a binary DXF file; only ASCII DXF is read (save it as ASCII "
                             "DXF)");
                    if (end_ >= 3 && std::memcmp(buffer_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
                }
                continue;
            }
            any = true;
            const char* start = buffer_.data() + pos_;
            const char* stop = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
            const std::size_t n = stop ? static_cast<std::size_t>(stop - start) : end_ - pos_;
            if (std::memchr(start, '\0', n) != nullptr)
                fail(line_ + 1, "a NUL byte: not an ASCII DXF file");
            out.append(start, n);
            if (out.size() > maxLineLength_ + 1)
                fail(line_ + 1,
                     "a line longer than " + std::to_string(maxLineLength_) + " characters");
            pos_ += n;
            if (stop) {
                ++pos_;
                break;
            }
        }
        if (!any) return false;
        ++line_;
        if (!out.empty() && out.back() == '\r') out.pop_back();
        if (out.size() > maxLineLength_)
            fail(line_, "a line longer than " + std::to_string(maxLineLength_) + " characters");
        return true;
    }

    std::istream& in_;
    std::size_t maxLineLength_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool first_ = true;
    long long line_ = 0;
};

// ---- Entities ------------------------------------------------------------------------

// A polyline vertex: its position and the bulge of the span that starts at it.
struct Vertex {
    Point p;
    double bulge = 0;
    long long line = 0;
};

// The groups of one entity that the reader uses. Numbers that do not read are kept as
// the first error, told only if the entity turns out to be on the layer.
struct Entity {
    std::string kind;                 // "LINE", "ARC", ... as written after group code 0
    long long line = 0;               // the line of its kind's name
    std::string handle;               // group 5, cut to 16 characters; empty when none
    std::string layer = "0";          // group 8
    bool paperSpace = false;          // group 67 is 1
    std::string error;                // the first bad number, "line N: ...", or empty
    Point p10;                        // groups 10, 20: the start, centre or vertex
    Point p11;                        // groups 11, 21: a LINE's end
    double r40 = 0;                   // group 40: the radius
    double a50 = 0;                   // group 50: an ARC's start angle, degrees
    double a51 = 0;                   // group 51: an ARC's end angle, degrees
    double bulge42 = 0;               // group 42: a VERTEX's bulge
    double extrusion[3] = {0, 0, 1};  // groups 210, 220, 230
    long long flags70 = 0;            // group 70: closed (1), curve- or spline-fit, 3D, mesh
    long long count90 = 0;            // group 90: a LWPOLYLINE's vertex count, as written
    std::vector<Vertex> vertices;     // LWPOLYLINE only, in order
};

// One segment or arc read from the file, with the place it came from.
struct Piece {
    ProfileElement element;
    std::string kind;    // the entity kind, "LINE", ...
    std::string handle;  // empty when the file gives none
    long long line = 0;
};

std::string placeOf(const std::string& kind, const std::string& handle, long long line) {
    std::string s = kind + " (";
    if (!handle.empty())
        s += "handle " + std::string(quoted(handle)).substr(1, handle.size()) + ", ";
    return s + "line " + std::to_string(line) + ")";
}

// cos and sin of an angle in degrees, exact at the multiples of 90°.
Point unitAtDegrees(double degrees) {
    double a = std::fmod(degrees, 360.0);
    if (a < 0) a += 360.0;
    if (a == 0) return {1, 0};
    if (a == 90) return {0, 1};
    if (a == 180) return {-1, 0};
    if (a == 270) return {0, -1};
    const double r = a * (std::numbers::pi / 180.0);
    return {std::cos(r), std::sin(r)};
}

// The element mirrored in the y axis: what an extrusion of (0, 0, -1) makes of it.
void mirrorPiece(ProfileElement& e) {
    e.start.x = -e.start.x;
    e.end.x = -e.end.x;
    e.center.x = -e.center.x;
    if (e.kind == ElementKind::Arc) e.counterClockwise = !e.counterClockwise;
}

ProfileElement reversed(ProfileElement e) {
    std::swap(e.start, e.end);
    if (e.kind == ElementKind::Arc) e.counterClockwise = !e.counterClockwise;
    return e;
}

// Bulges smaller than this are straight spans, whose centre would lie more than 1e9
// chords away. They would be flat arcs anyway (see flatArc), made segments when joined.
constexpr double minBulge = 1e-10;

// An arc whose chord is less than this times its radius is flat (turning less than 1e-9
// rad: it leaves its chord by less than a billionth of the chord's length) or all but
// closed (its gap is a billionth of its radius, rounding more than drawing): the first is
// taken as the segment of its chord, the second as the full circle. This keeps every arc
// the reader gives well conditioned: its turn, and so its bulge when written (between
// 2.5e-10 and 4e9), follows from its ends and centre.
constexpr double flatArc = 1e-9;
// Larger bulges are refused, so that bulge² stays finite. A span of a large bulge is a
// circle all but closed on its chord, with a radius of about |bulge| × chord / 4, which
// the length limit bounds.
constexpr double maxBulge = 1e150;

// The span of a polyline from a to b with bulge (the tangent of a quarter of its
// included angle, positive counter-clockwise).
ProfileElement spanElement(Point a, Point b, double bulge) {
    if (std::fabs(bulge) < minBulge || a == b) return profileSegment(a, b);
    const Point d = b - a;
    const Point m = 0.5 * (a + b);
    // The centre lies on the chord's bisector, (1 - bulge²) / (4 bulge) chord lengths to
    // the left of the chord's direction: to the left for counter-clockwise spans of less
    // than a half turn, to the right beyond it, and on the chord for a half turn.
    const double k = (1 - bulge * bulge) / (4 * bulge);
    const Point c = m + k * Point{-d.y, d.x};
    const double r = 0.5 * (vectorLength(c - a) + vectorLength(c - b));
    return profileArc(c, r, a, b, bulge > 0);
}

constexpr std::size_t maxWarnings = 32;

class Reader {
public:
    Reader(std::istream& in, const DxfReadOptions& options)
        : options_(options), groups_(in, options.limits.maxLineLength) {}

    DxfReadResult read();

private:
    // The number of a group, or a noted error when it does not read, is not finite or
    // lies beyond bound.
    double number(const Group& g, Entity& entity, double bound, const char* what) {
        const std::string_view s = !g.value.empty() && g.value[0] == '+'
                                       ? std::string_view(g.value).substr(1)
                                       : std::string_view(g.value);
        double v = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec == std::errc::result_out_of_range && end == s.data() + s.size()) {
            // Too large or too small for a double: strtod tells which (infinity or a
            // number at or near zero, which is fine).
            v = std::strtod(std::string(s).c_str(), nullptr);
            ec = std::errc();
        }
        std::string problem;
        if (s.empty() || end != s.data() + s.size() || ec != std::errc())
            problem = "expected a number for group code " + std::to_string(g.code) + " of " +
                      entity.kind + ", found " + quoted(g.value);
        else if (!std::isfinite(v))
            problem = std::string(what) + " " + quoted(g.value) + " of " + entity.kind +
                      " is not a finite number";
        else if (std::fabs(v) > bound)
            problem = std::string(what) + " " + quoted(g.value) + " of " + entity.kind +
                      " is beyond the limit " + formatNumber(bound);
        if (!problem.empty()) {
            if (entity.error.empty())
                entity.error = "line " + std::to_string(g.line) + ": " + problem;
            return 0;
        }
        return v;
    }

    long long integer(const Group& g, Entity& entity) {
        long long v = 0;
        const std::string_view s = g.value;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
            if (entity.error.empty())
                entity.error = "line " + std::to_string(g.line) +
                               ": expected an integer for group code " + std::to_string(g.code) +
                               " of " + entity.kind + ", found " + quoted(g.value);
            return 0;
        }
        return v;
    }

    void readHeader();
    void readEntities();
    void skipSection(const std::string& name);
    void takeGroup(const Group& g, Entity& entity);
    void finishEntity(Entity& entity);
    void finishPolyline();
    bool onLayer(const Entity& entity);
    void addPolylinePieces(const Entity& entity, const std::vector<Vertex>& vertices, bool closed);
    void addPiece(const Entity& entity, const ProfileElement& element, long long line);
    // Whether the entity's extrusion is (0, 0, -1) (true) or (0, 0, 1) (false); refuses
    // any other.
    bool mirrored(const Entity& entity);
    void warnOnce(const std::string& key, long long line, const std::string& message);
    Profile join(std::vector<Piece>& pieces, long long endLine);

    const DxfReadOptions& options_;
    GroupReader groups_;
    DxfReadResult result_;
    double fileNanometres_ = 0;  // 0: the file gives no unit
    long long unitLine_ = 0;
    std::vector<Piece> pieces_;
    std::size_t entities_ = 0;  // entities met in the ENTITIES section
    std::vector<std::string> warned_;
    std::vector<std::string> otherLayers_;  // a few layer names, for the message of none
    // The POLYLINE being read, with its vertices, while its VERTEX entities come.
    bool inPolyline_ = false;
    Entity polyline_;
    std::vector<Vertex> polylineVertices_;
    bool polylineOnLayer_ = false;
    bool polylineMirrored_ = false;
};

void Reader::warnOnce(const std::string& key, long long line, const std::string& message) {
    // A file may name any number of kinds; a few dozen warnings tell the user enough and
    // keep the search of those told short.
    if (warned_.size() >= maxWarnings) return;
    if (std::find(warned_.begin(), warned_.end(), key) != warned_.end()) return;
    warned_.push_back(key);
    result_.warnings.push_back("line " + std::to_string(line) + ": " + message);
}

void Reader::skipSection(const std::string& name) {
    Group g;
    while (groups_.next(g))
        if (g.code == 0 && g.value == "ENDSEC") return;
    fail(groups_.line(), "the file ends inside the " + name + " section (a truncated file)");
}

void Reader::readHeader() {
    Group g;
    bool units = false;
    while (groups_.next(g)) {
        if (g.code == 0 && g.value == "ENDSEC") return;
        if (g.code == 9) {
            units = g.value == "$INSUNITS";
            continue;
        }
        if (units && g.code == 70) {
            units = false;
            Entity header;
            header.kind = "$INSUNITS";
            const long long code = integer(g, header);
            if (!header.error.empty()) throw ProfileError{header.error};
            const double nm = insunitsNanometres(code);
            if (nm < 0) fail(g.line, "$INSUNITS " + std::to_string(code) + " is not a known unit");
            fileNanometres_ = nm;
            unitLine_ = g.line;
        }
    }
    fail(groups_.line(), "the file ends inside the HEADER section (a truncated file)");
}

void Reader::takeGroup(const Group& g, Entity& e) {
    const double maxLength = options_.limits.maxLength;
    switch (g.code) {
        case 5:
            // Handles are at most 16 hexadecimal digits; a longer value is cut so that every
            // piece keeps a short copy.
            e.handle = g.value.substr(0, 16);
            return;
        case 8:
            e.layer = g.value;
            return;
        case 67:
            e.paperSpace = integer(g, e) == 1;
            return;
        case 10:
            if (e.kind == "LWPOLYLINE") {
                if (e.vertices.size() >= options_.limits.maxPieces)
                    fail(g.line, "a LWPOLYLINE of more than " +
                                     std::to_string(options_.limits.maxPieces) + " vertices");
                e.vertices.push_back({{number(g, e, maxLength, "the coordinate"), 0}, 0, g.line});
            } else {
                e.p10.x = number(g, e, maxLength, "the coordinate");
            }
            return;
        case 20:
            if (e.kind == "LWPOLYLINE") {
                if (!e.vertices.empty())
                    e.vertices.back().p.y = number(g, e, maxLength, "the coordinate");
            } else {
                e.p10.y = number(g, e, maxLength, "the coordinate");
            }
            return;
        case 11:
            e.p11.x = number(g, e, maxLength, "the coordinate");
            return;
        case 21:
            e.p11.y = number(g, e, maxLength, "the coordinate");
            return;
        case 40:
            e.r40 = number(g, e, maxLength, "the radius");
            return;
        case 42:
            if (e.kind == "LWPOLYLINE") {
                if (!e.vertices.empty())
                    e.vertices.back().bulge = number(g, e, maxBulge, "the bulge");
            } else {
                e.bulge42 = number(g, e, maxBulge, "the bulge");
            }
            return;
        case 50:
            // A million degrees still resolves angles to 1e-10°; beyond, the angle means
            // little.
            e.a50 = number(g, e, 1e6, "the angle");
            return;
        case 51:
            e.a51 = number(g, e, 1e6, "the angle");
            return;
        case 70:
            e.flags70 = integer(g, e);
            return;
        case 90:
            e.count90 = integer(g, e);
            return;
        case 210:
        case 220:
        case 230:
            e.extrusion[(g.code - 210) / 10] = number(g, e, 1e300, "the extrusion");
            return;
        default:
            return;
    }
}

bool Reader::onLayer(const Entity& entity) {
    if (equalsIgnoringCase(entity.layer, options_.layer)) return true;
    if (otherLayers_.size() < 8 &&
        std::find(otherLayers_.begin(), otherLayers_.end(), entity.layer) == otherLayers_.end())
        otherLayers_.push_back(entity.layer);
    return false;
}

bool Reader::mirrored(const Entity& entity) {
    const double x = entity.extrusion[0];
    const double y = entity.extrusion[1];
    const double z = entity.extrusion[2];
    // Within a billionth of the normal of the plane: written by CAD as exactly (0, 0, ±1),
    // or with rounding from a rotated view.
    const double n = std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
    if (n > 0 && std::fabs(x) <= 1e-9 * n && std::fabs(y) <= 1e-9 * n) return z < 0;
    fail(entity.line, entity.kind + " not in the drawing plane: its extrusion is (" +
                          formatNumber(x) + ", " + formatNumber(y) + ", " + formatNumber(z) + ")");
}

void Reader::addPiece(const Entity& entity, const ProfileElement& element, long long line) {
    if (pieces_.size() >= options_.limits.maxPieces)
        fail(line, "more than " + std::to_string(options_.limits.maxPieces) + " pieces on layer " +
                       quoted(options_.layer));
    pieces_.push_back({element, entity.kind, entity.handle, line});
}

void Reader::addPolylinePieces(const Entity& entity, const std::vector<Vertex>& vertices,
                               bool closed) {
    const std::size_t n = vertices.size();
    const std::size_t spans = closed ? n : (n == 0 ? 0 : n - 1);
    for (std::size_t k = 0; k < spans; ++k) {
        const Vertex& a = vertices[k];
        const Vertex& b = vertices[(k + 1) % n];
        addPiece(entity, spanElement(a.p, b.p, a.bulge), a.line);
    }
}

void Reader::finishEntity(Entity& e) {
    if (e.kind.empty()) return;
    if (e.kind == "VERTEX") {
        if (!inPolyline_ || !polylineOnLayer_) return;
        if (!e.error.empty()) throw ProfileError{e.error};
        // Spline frame control points (flag 16) are not on the curve.
        if ((e.flags70 & 16) != 0) return;
        if (polylineVertices_.size() >= options_.limits.maxPieces)
            fail(e.line, "a POLYLINE of more than " + std::to_string(options_.limits.maxPieces) +
                             " vertices");
        polylineVertices_.push_back({e.p10, e.bulge42, e.line});
        return;
    }
    // A POLYLINE ends at its SEQEND, or at whatever entity comes next when that is missing.
    finishPolyline();
    if (e.kind == "SEQEND" || e.kind == "ATTRIB") return;
    const bool polyline = e.kind == "POLYLINE";
    if (polyline) {
        // Its VERTEX entities follow whatever its layer; they are kept only when it is on
        // the layer.
        inPolyline_ = true;
        polylineOnLayer_ = false;
    }
    if (!onLayer(e)) return;
    if (e.paperSpace) {
        warnOnce("paper space", e.line,
                 "entities in paper space on layer " + quoted(options_.layer) + " are skipped");
        return;
    }
    if (e.kind == "SPLINE" || e.kind == "ELLIPSE" || e.kind == "HELIX")
        fail(e.line, e.kind + " on layer " + quoted(options_.layer) +
                         ": only LINE, ARC, CIRCLE, LWPOLYLINE and POLYLINE are read, exactly "
                         "(convert it to lines and arcs)");
    if (e.kind != "LINE" && e.kind != "ARC" && e.kind != "CIRCLE" && e.kind != "LWPOLYLINE" &&
        !polyline) {
        warnOnce("kind " + e.kind, e.line,
                 clean(e.kind) + " entities on layer " + quoted(options_.layer) +
                     " are skipped (not part of an outline)");
        return;
    }
    if (!e.error.empty()) throw ProfileError{e.error};
    if (e.kind == "LINE") {
        addPiece(e, profileSegment(e.p10, e.p11), e.line);
        return;
    }
    const bool mirror = mirrored(e);
    if (polyline) {
        if ((e.flags70 & (8 | 16 | 32 | 64)) != 0)
            fail(e.line, "a 3D or mesh POLYLINE on layer " + quoted(options_.layer) +
                             ": only 2D polylines are read");
        if ((e.flags70 & 4) != 0)
            fail(e.line, "a spline-fit POLYLINE on layer " + quoted(options_.layer) +
                             ": its curve is not kept exactly (convert it to lines and arcs)");
        polylineOnLayer_ = true;
        polyline_ = e;
        polylineMirrored_ = mirror;
        return;
    }
    const std::size_t before = pieces_.size();
    if (e.kind == "LWPOLYLINE") {
        if (e.count90 < 0 || static_cast<unsigned long long>(e.count90) > options_.limits.maxPieces)
            fail(e.line, "a LWPOLYLINE of " + std::to_string(e.count90) + " vertices (at most " +
                             std::to_string(options_.limits.maxPieces) + ")");
        addPolylinePieces(e, e.vertices, (e.flags70 & 1) != 0);
    } else {
        if (!(e.r40 > 0)) fail(e.line, e.kind + " of radius " + formatNumber(e.r40));
        const Point a = e.p10 + e.r40 * unitAtDegrees(e.kind == "ARC" ? e.a50 : 0);
        Point b = a;
        // Equal start and end angles (modulo a turn) make a full circle.
        if (e.kind == "ARC" && std::fmod(e.a51 - e.a50, 360.0) != 0)
            b = e.p10 + e.r40 * unitAtDegrees(e.a51);
        addPiece(e, profileArc(e.p10, e.r40, a, b, true), e.line);
    }
    if (mirror)
        for (std::size_t k = before; k < pieces_.size(); ++k) mirrorPiece(pieces_[k].element);
}

void Reader::finishPolyline() {
    if (!inPolyline_) return;
    inPolyline_ = false;
    if (polylineOnLayer_) {
        const std::size_t before = pieces_.size();
        addPolylinePieces(polyline_, polylineVertices_, (polyline_.flags70 & 1) != 0);
        if (polylineMirrored_)
            for (std::size_t k = before; k < pieces_.size(); ++k) mirrorPiece(pieces_[k].element);
    }
    polylineOnLayer_ = false;
    polylineVertices_.clear();
}

void Reader::readEntities() {
    Entity entity;
    Group g;
    while (groups_.next(g)) {
        if (g.code == 0) {
            finishEntity(entity);
            if (g.value == "ENDSEC") {
                finishPolyline();
                return;
            }
            if (g.value == "EOF")
                fail(g.line, "the file ends inside the ENTITIES section, without its ENDSEC");
            if (++entities_ > options_.limits.maxEntities)
                fail(g.line,
                     "more than " + std::to_string(options_.limits.maxEntities) + " entities");
            entity = Entity{};
            entity.kind = g.value;
            entity.line = g.line;
            continue;
        }
        if (entity.kind.empty())
            fail(g.line,
                 "expected an entity (group code 0) in the ENTITIES section, found group "
                 "code " +
                     std::to_string(g.code));
        takeGroup(g, entity);
    }
    fail(groups_.line(), "the file ends inside the ENTITIES section (a truncated file)");
}

DxfReadResult Reader::read() {
    if (!std::isfinite(options_.joinTolerance) || options_.joinTolerance < 0)
        throw ProfileError{"the join tolerance " + formatNumber(options_.joinTolerance) +
                           " is not a finite number >= 0"};
    Group g;
    long long entitiesEnd = 0;
    bool entities = false;
    while (groups_.next(g)) {
        if (g.code == 0 && g.value == "EOF") break;
        if (g.code != 0 || g.value != "SECTION")
            fail(g.line, "expected 0 SECTION or 0 EOF, found group code " + std::to_string(g.code) +
                             " with " + quoted(g.value));
        Group name;
        if (!groups_.next(name) || name.code != 2)
            fail(groups_.line(), "a SECTION without its name (group code 2)");
        if (name.value == "HEADER") {
            readHeader();
        } else if (name.value == "ENTITIES") {
            readEntities();
            entities = true;
            entitiesEnd = groups_.line();
        } else {
            skipSection(name.value);
        }
    }
    if (groups_.line() == 0) fail(1, "an empty file, not a DXF file");
    if (!entities) fail(groups_.line(), "no ENTITIES section");

    // Scale into the caller's unit.
    const double target = nanometres(options_.unit);
    double scale = 1;
    if (options_.unit != LengthUnit::Unitless) {
        if (fileNanometres_ == 0)
            result_.warnings.push_back(
                "line " + std::to_string(unitLine_ > 0 ? unitLine_ : 1) +
                ": the file gives no unit ($INSUNITS); its lengths are taken as " +
                lengthUnitName(options_.unit) + " as written");
        else
            scale = fileNanometres_ / target;
    }
    const double maxLength = options_.limits.maxLength;
    for (Piece& piece : pieces_) {
        ProfileElement& e = piece.element;
        if (scale != 1) {
            e.start = scale * e.start;
            e.end = scale * e.end;
            e.center = scale * e.center;
            e.radius = scale * e.radius;
        }
        for (const double v :
             {e.start.x, e.start.y, e.end.x, e.end.y, e.center.x, e.center.y, e.radius})
            if (!(std::fabs(v) <= maxLength))
                fail(piece.line,
                     placeOf(piece.kind, piece.handle, piece.line) +
                         " reaches beyond the length limit " + formatNumber(maxLength) +
                         (scale != 1 ? " in " + std::string(lengthUnitName(options_.unit))
                                     : std::string()));
    }
    result_.profile = join(pieces_, entitiesEnd);
    return std::move(result_);
}

// ---- Joining -------------------------------------------------------------------------
//
// Pieces are joined where their ends lie within the tolerance of each other. Every end
// must find exactly one other end within it: none leaves the outline open, two or more
// make it branch (or an entity drawn twice). The ends are found through a grid of cells
// twice the tolerance wide, so that an end's partners lie in its own cell or the eight
// around it; the cells are at least 2^-40 of the extent of the drawing, which keeps the
// cell numbers exact integers, and a cell may hold at most maxEndsInCell ends, which
// keeps the search linear in the number of pieces.

constexpr std::size_t maxEndsInCell = 64;

struct CellEnd {
    long long x = 0;
    long long y = 0;
    std::size_t end = 0;  // 2 × piece + 0 for its start, + 1 for its end
    Point p;              // the end's point, kept here to spare the search a lookup
};

bool cellLess(const CellEnd& a, const CellEnd& b) {
    return a.x != b.x ? a.x < b.x : (a.y != b.y ? a.y < b.y : a.end < b.end);
}

Point endPoint(const std::vector<const Piece*>& pieces, std::size_t end) {
    const ProfileElement& e = pieces[end / 2]->element;
    return end % 2 == 0 ? e.start : e.end;
}

std::string endPlace(const std::vector<const Piece*>& pieces, std::size_t end) {
    const Piece& p = *pieces[end / 2];
    return std::string(end % 2 == 0 ? "the start " : "the end ") +
           formatPoint(endPoint(pieces, end)) + " of " + placeOf(p.kind, p.handle, p.line);
}

// The arc's centre moved onto the bisector of its (new) chord, nearest where it was, and
// its radius measured from there, so both ends lie on its circle again.
void refitArc(ProfileElement& arc) {
    const Point d = arc.end - arc.start;
    const double dd = dot(d, d);
    if (dd > 0) {
        const Point m = 0.5 * (arc.start + arc.end);
        arc.center = arc.center - (dot(arc.center - m, d) / dd) * d;
    }
    arc.radius = 0.5 * (vectorLength(arc.center - arc.start) + vectorLength(arc.center - arc.end));
}

// The turn of an arc from its start to its end in its own sense, in [0, 2π).
double arcSweep(const ProfileElement& arc) {
    const Point u = arc.start - arc.center;
    const Point v = arc.end - arc.center;
    return arc.counterClockwise ? ccwAngle(u, v) : ccwAngle(v, u);
}

Profile Reader::join(std::vector<Piece>& all, long long endLine) {
    const double tol = options_.joinTolerance;
    const std::string layer = quoted(options_.layer);
    if (all.empty()) {
        std::string others;
        for (const std::string& name : otherLayers_)
            others += (others.empty() ? "" : ", ") + quoted(name);
        fail(endLine, "no LINE, ARC, CIRCLE, LWPOLYLINE or POLYLINE on layer " + layer +
                          (others.empty() ? std::string(" (the file has no such entities)")
                                          : " (layers with entities: " + others + ")"));
    }
    // Full circles are loops of their own; pieces shorter than the tolerance are dropped;
    // the rest are chained.
    std::vector<std::pair<std::size_t, ProfileLoop>> loops;  // with the index of the first piece
    std::vector<const Piece*> pieces;
    std::vector<std::size_t> fileIndex;
    std::size_t dropped = 0;
    long long droppedLine = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        ProfileElement& e = all[i].element;
        const double chord = vectorLength(e.end - e.start);
        if (e.kind == ElementKind::Arc && (chord <= tol || chord < flatArc * e.radius)) {
            if (e.start == e.end || arcSweep(e) >= std::numbers::pi) {
                // An arc all but closed is the full circle.
                e.end = e.start;
                loops.push_back({i, ProfileLoop{{e}}});
                continue;
            }
            // A flat arc is its chord.
            e = profileSegment(e.start, e.end);
        }
        if (chord <= tol) {
            if (chord > 0 && dropped++ == 0) droppedLine = all[i].line;
            continue;
        }
        pieces.push_back(&all[i]);
        fileIndex.push_back(i);
    }
    if (dropped > 0)
        result_.warnings.push_back("line " + std::to_string(droppedLine) + ": " +
                                   std::to_string(dropped) + " piece" + (dropped > 1 ? "s" : "") +
                                   " on layer " + layer + " no longer than the join tolerance " +
                                   formatNumber(tol) + (dropped > 1 ? " are" : " is") + " dropped");

    const std::size_t ends = 2 * pieces.size();
    double extent = 0;
    for (std::size_t e = 0; e < ends; ++e) {
        const Point p = endPoint(pieces, e);
        extent = std::max({extent, std::fabs(p.x), std::fabs(p.y)});
    }
    const double cell = 2 * std::max({tol, extent * 0x1p-40, std::numeric_limits<double>::min()});
    std::vector<CellEnd> grid(ends);
    for (std::size_t e = 0; e < ends; ++e) {
        const Point p = endPoint(pieces, e);
        grid[e] = {static_cast<long long>(std::floor(p.x / cell)),
                   static_cast<long long>(std::floor(p.y / cell)), e, p};
    }
    std::sort(grid.begin(), grid.end(), cellLess);
    for (std::size_t k = 0; k + maxEndsInCell < grid.size(); ++k)
        if (grid[k].x == grid[k + maxEndsInCell].x && grid[k].y == grid[k + maxEndsInCell].y) {
            const Piece& p = *pieces[grid[k].end / 2];
            fail(p.line, "more than " + std::to_string(maxEndsInCell) + " piece ends within " +
                             formatNumber(cell) + " of each other near " +
                             formatPoint(endPoint(pieces, grid[k].end)) + ", at " +
                             placeOf(p.kind, p.handle, p.line) +
                             ": an outline drawn many times over, or a join tolerance too large");
        }

    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> partner(ends, none);
    std::vector<std::size_t> found;
    std::size_t branching = none;
    std::array<std::size_t, 2> others{};
    for (const CellEnd& at : grid) {
        const std::size_t e = at.end;
        found.clear();
        // The three rows of cells around the end's: one search each, as the grid is sorted
        // by row, then column.
        for (long long dx = -1; dx <= 1; ++dx) {
            const CellEnd key{at.x + dx, at.y - 1, 0, {}};
            auto it = std::lower_bound(grid.begin(), grid.end(), key, cellLess);
            for (; it != grid.end() && it->x == key.x && it->y <= at.y + 1; ++it) {
                const std::size_t f = it->end;
                if (f / 2 == e / 2) continue;
                if (vectorLength(it->p - at.p) <= tol) found.push_back(f);
            }
        }
        if (found.size() == 1) partner[e] = found[0];
        // Of the ends that meet two or more others, the first in the file is told.
        if (found.size() > 1 && (branching == none || e < branching)) {
            std::sort(found.begin(), found.end());
            branching = e;
            others = {found[0], found[1]};
        }
    }
    if (branching != none)
        fail(pieces[branching / 2]->line,
             "three or more piece ends meet within the join tolerance " + formatNumber(tol) + ": " +
                 endPlace(pieces, branching) + ", " + endPlace(pieces, others[0]) + " and " +
                 endPlace(pieces, others[1]) + " (an outline that branches or is drawn twice)");

    // Chains, each from the first piece not yet used, in the sense of that piece.
    std::vector<bool> used(pieces.size(), false);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (used[i]) continue;
        used[i] = true;
        std::vector<std::pair<std::size_t, bool>> chain{{i, false}};  // piece, reversed
        std::size_t exit = 2 * i + 1;
        bool closed = false;
        for (;;) {
            const std::size_t f = partner[exit];
            if (f == none) break;
            const std::size_t j = f / 2;
            if (j == i) {
                closed = true;
                break;
            }
            // Each end has at most one partner and partners are mutual, so a chain meets
            // no piece twice before it comes back to its first.
            if (used[j]) fail(pieces[j]->line, "internal error: a piece joined twice");
            used[j] = true;
            const bool backwards = f % 2 == 1;
            chain.push_back({j, backwards});
            exit = backwards ? 2 * j : 2 * j + 1;
        }
        if (!closed) {
            // The other open end: walk back from the first piece's start.
            std::size_t entry = 2 * i;
            for (;;) {
                const std::size_t f = partner[entry];
                if (f == none) break;
                const std::size_t j = f / 2;
                used[j] = true;
                entry = f % 2 == 1 ? 2 * j : 2 * j + 1;
            }
            const double gap = vectorLength(endPoint(pieces, exit) - endPoint(pieces, entry));
            fail(pieces[exit / 2]->line,
                 "the outline on layer " + layer + " does not close: a gap of " +
                     formatNumber(gap) + " between " + endPlace(pieces, exit) + " and " +
                     endPlace(pieces, entry) + " (join tolerance " + formatNumber(tol) + ")");
        }
        ProfileLoop loop;
        for (const auto& [j, backwards] : chain)
            loop.elements.push_back(backwards ? reversed(pieces[j]->element) : pieces[j]->element);
        // Join the ends exactly: a segment's end moves to its neighbour's, of two arcs the
        // later one's start moves, then refitted.
        std::vector<ProfileElement>& es = loop.elements;
        std::vector<bool> moved(es.size(), false);
        for (std::size_t k = 0; k < es.size(); ++k) {
            ProfileElement& a = es[k];
            const std::size_t next = (k + 1) % es.size();
            ProfileElement& b = es[next];
            if (a.end == b.start) continue;
            if (b.kind == ElementKind::Segment) {
                b.start = a.end;
            } else if (a.kind == ElementKind::Segment) {
                a.end = b.start;
            } else {
                b.start = a.end;
                moved[next] = true;
            }
        }
        for (std::size_t k = 0; k < es.size(); ++k)
            if (moved[k]) refitArc(es[k]);
        // A segment no longer than twice the tolerance may have had both ends moved onto
        // one point; its neighbours then meet there already.
        std::erase_if(es, [](const ProfileElement& e) {
            return e.kind == ElementKind::Segment && e.start == e.end;
        });
        if (es.empty()) continue;
        loops.push_back({fileIndex[i], std::move(loop)});
    }
    std::stable_sort(loops.begin(), loops.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (loops.empty())
        fail(all.front().line, "no outline on layer " + layer + ": its " +
                                   std::to_string(all.size()) + " pieces are all no longer than " +
                                   "the join tolerance " + formatNumber(tol));
    Profile profile;
    for (auto& [index, loop] : loops) profile.loops.push_back(std::move(loop));
    return profile;
}

// ---- Writing -------------------------------------------------------------------------

void group(std::ostream& out, int code, std::string_view value) {
    // Codes right-aligned in three columns, as CAD writes them.
    if (code < 10)
        out << "  ";
    else if (code < 100)
        out << ' ';
    out << code << '\n' << value << '\n';
}

void group(std::ostream& out, int code, double value) {
    group(out, code, formatNumber(value));
}

[[noreturn]] void failElement(std::size_t loop, std::size_t element, const std::string& message) {
    throw ProfileError{"loop " + std::to_string(loop) + ", element " + std::to_string(element) +
                       ": " + message};
}

}  // namespace

const char* lengthUnitName(LengthUnit unit) {
    switch (unit) {
        case LengthUnit::Unitless:
            return "";
        case LengthUnit::Millimetre:
            return "mm";
        case LengthUnit::Centimetre:
            return "cm";
        case LengthUnit::Metre:
            return "m";
        case LengthUnit::Inch:
            return "in";
        case LengthUnit::Foot:
            return "ft";
    }
    return "";
}

std::optional<LengthUnit> lengthUnitFromName(std::string_view name) {
    for (const LengthUnit unit :
         {LengthUnit::Unitless, LengthUnit::Millimetre, LengthUnit::Centimetre, LengthUnit::Metre,
          LengthUnit::Inch, LengthUnit::Foot})
        if (name == lengthUnitName(unit)) return unit;
    return std::nullopt;
}

double lengthUnitScale(LengthUnit from, LengthUnit to) {
    if (from == LengthUnit::Unitless || to == LengthUnit::Unitless) return 1;
    return nanometres(from) / nanometres(to);
}

DxfReadResult readDxfProfile(std::istream& in, const DxfReadOptions& options) {
    Reader reader(in, options);
    return reader.read();
}

void writeDxfProfile(const Profile& profile, std::ostream& out, const DxfWriteOptions& options) {
    const std::string& layer = options.layer;
    if (layer.empty() || layer.size() > 255)
        throw ProfileError{"the layer name " + quoted(layer) + " must have 1 to 255 characters"};
    for (const char c : layer)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f ||
            std::string_view("<>/\\\":;?*|=`").find(c) != std::string_view::npos)
            throw ProfileError{"the layer name " + quoted(layer) + " holds the character " +
                               quoted(std::string(1, c)) + ", which DXF does not allow"};
    // Check everything before writing, so that a bad profile leaves no half file.
    for (std::size_t l = 0; l < profile.loops.size(); ++l) {
        const std::vector<ProfileElement>& es = profile.loops[l].elements;
        if (es.empty()) throw ProfileError{"loop " + std::to_string(l) + ": no elements"};
        for (std::size_t k = 0; k < es.size(); ++k) {
            const ProfileElement& e = es[k];
            for (const double v : {e.start.x, e.start.y, e.end.x, e.end.y})
                if (!std::isfinite(v)) failElement(l, k, "a coordinate that is not finite");
            if (e.kind == ElementKind::Arc &&
                (!std::isfinite(e.center.x) || !std::isfinite(e.center.y) ||
                 !std::isfinite(e.radius) || !(e.radius > 0)))
                failElement(l, k, "an arc without a finite centre and radius > 0");
            const ProfileElement& next = es[(k + 1) % es.size()];
            if (e.end != next.start)
                failElement(l, (k + 1) % es.size(),
                            "does not start where the element before it ends");
            if (es.size() == 1 && e.kind != ElementKind::Arc)
                failElement(l, k, "a loop of one segment");
        }
    }
    group(out, 0, "SECTION");
    group(out, 2, "HEADER");
    group(out, 9, "$ACADVER");
    group(out, 1, "AC1009");
    group(out, 9, "$INSUNITS");
    group(out, 70, std::to_string(insunitsCode(options.unit)));
    group(out, 0, "ENDSEC");
    group(out, 0, "SECTION");
    group(out, 2, "ENTITIES");
    for (const ProfileLoop& loop : profile.loops) {
        const std::vector<ProfileElement>& es = loop.elements;
        if (es.size() == 1) {
            const ProfileElement& c = es[0];
            group(out, 0, "CIRCLE");
            group(out, 8, layer);
            group(out, 10, c.center.x);
            group(out, 20, c.center.y);
            group(out, 30, 0.0);
            group(out, 40, c.radius);
            continue;
        }
        group(out, 0, "POLYLINE");
        group(out, 8, layer);
        group(out, 66, "1");
        group(out, 10, 0.0);
        group(out, 20, 0.0);
        group(out, 30, 0.0);
        group(out, 70, "1");
        const auto vertex = [&](Point p, double bulge) {
            group(out, 0, "VERTEX");
            group(out, 8, layer);
            group(out, 10, p.x);
            group(out, 20, p.y);
            group(out, 30, 0.0);
            if (bulge != 0) group(out, 42, bulge);
        };
        for (const ProfileElement& e : es) {
            if (e.kind == ElementKind::Segment) {
                vertex(e.start, 0);
                continue;
            }
            const double sign = e.counterClockwise ? 1 : -1;
            if (e.start == e.end) {
                // A full circle inside a longer loop: two half turns (bulge ±1), through
                // the point opposite its start.
                vertex(e.start, sign);
                vertex(2.0 * e.center - e.start, sign);
                continue;
            }
            vertex(e.start, sign * std::tan(arcSweep(e) / 4));
        }
        group(out, 0, "SEQEND");
        group(out, 8, layer);
    }
    group(out, 0, "ENDSEC");
    group(out, 0, "EOF");
}

}  // namespace kinemap
