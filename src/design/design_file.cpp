/*
 * Turns a design written in TOML into a Design, writes that Design as the line-based text of the
 * mechanism reader, and traces that reader's messages back to the design. Reading runs from
 * readDesignFile through readDesignText to readDesignTree, which hands the parts to readPart one
 * by one. A Reading object goes along and holds the limits, the element count and what earlier
 * parts generated. Problems are thrown by fail as ProfileError and become a message in
 * readDesignText. Unit and tolerance are read before the parts, the parts before whatever names
 * them, and the starts before the default view. writeMechanismText notes the design place of each
 * line for placeReaderMessage.
 */
#include "design/design_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <istream>
#include <numbers>
#include <span>
#include <sstream>
#include <string_view>

#include "design/dxf.h"
#include "design/generators.h"

namespace kinemap {

namespace {

using Place = DesignPlace;

// Largest magnitude of a length and of an angle (in radians) a design file may give: the
// mechanism reader's bounds, so that what passes here passes there.
constexpr double maxDesignLength = 1e12;
// About 159,000 turns. degreesOf compares after converting to radians, so its message states the
// same bound in degrees: 1e6 · 180 / π ≈ 5.73e7.
constexpr double maxDesignAngle = 1e6;
// The mechanism reader's most parts, pair records, script entries and drives.
constexpr int maxDesignParts = 100;
// With 100 parts this is 100 · 99 / 2 = 4950, the number of ways to choose two different parts. A
// pair number therefore has at most four digits, which placeReaderMessage relies on when it parses
// one out of a message.
constexpr int maxDesignPairs = maxDesignParts * (maxDesignParts - 1) / 2;
constexpr int maxDesignSteps = 100'000;
constexpr int maxStepDrives = 1'000;
// Bounds the durations of the steps and the rates of their drives, the latter through scriptValue.
constexpr double maxScriptValue = 1e12;

// to_chars without a precision gives the shortest text that reads back as the same double,
// whatever the locale, so the mechanism text loses no digits. The longest such text has 24
// characters, for example -2.2250738585072014e-308, so 32 bytes are enough.
std::string number(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero; the end has to come from the returned pointer.
    return std::string(buffer, result.ptr);
}

// Builds the dotted path shown in messages: "part[2]" and "slide" give "part[2].slide". Top-level
// keys have an empty path and stay without a leading dot.
std::string keyed(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string indexed(const std::string& path, std::size_t i) {
    return path + "[" + std::to_string(i) + "]";
}

int lineOf(const toml::node& node) {
    const int line = static_cast<int>(node.source().begin.line);
    return line > 0 ? line : 1;
}

// The generated profile of a part, for the parts that mesh with it: its kind ("gear",
// …; empty for none) and the parameters of that kind.
struct Generated {
    // Set by generatedLoops when a generator is named, and empty for a part drawn by hand.
    // placeMeshing chooses the placement by it, and generatedLoops refuses a second generator in a
    // part where it is already set.
    std::string kind;
    GearParams gear;
    RackParams rack;
    // For a follower this is a copy of its partner's parameters, taken in generatedLoops. It lets
    // placeMeshing and placeMeshStarts ask for the line of motion through the follower's own
    // entry. The ratchet and geneva fields serve a pawl and a Geneva driver in the same way.
    CamParams cam;
    RatchetParams ratchet;
    GenevaParams geneva;
    // The part is turned by its angle key (parts meshing with it could not be placed).
    bool turned = false;
};

// A part placed against an earlier one by its mesh key.
struct MeshLink {
    int part = 0;       // its number
    int partner = 0;    // the part it meshes with
    std::string kind;   // its generated profile's kind
    double line = 0.0;  // gears: the direction from the partner's pivot, radians
    // Kept because the start is worked out after all parts are read, in placeMeshStarts, where the
    // TOML node is no longer at hand for a message.
    DesignPlace place;  // the mesh key
};

// What reading the TOML tree needs along the way.
struct Reading {
    std::string fileName;
    std::string baseDirectory;
    DesignLimits limits;
    LengthUnit unit = LengthUnit::Unitless;  // the design's unit, for DXF files
    // A running total over the whole design, raised by countElements. The limit it is held against
    // therefore covers the design and not a single loop or part.
    long long elements = 0;                  // elements of all loops so far
    // readDesignTree stores the file's value here before it reads the first part, since
    // curveTolerance takes its default from it.
    double tolerance = 0.001;                // the design's pair tolerance
    // One per part read so far, the part being read last: its generated profile.
    std::vector<Generated> generated;
    // The part that the part being read meshes with (its number), -1 for none.
    int mesh = -1;
    // Every part that meshes with another, in part order.
    std::vector<MeshLink> links;
    std::vector<std::string> warnings;  // what DXF reading skipped
};

// The text has the form "file:line: key: text", without the key when that is empty. generatedLoops
// and placeMeshing recognise an error that is already placed by the leading file name and colon,
// so a change to this form must be made there as well.
[[noreturn]] void fail(const Reading& r, int line, const std::string& key,
                       const std::string& text) {
    throw ProfileError{r.fileName + ":" + std::to_string(line) + ": " +
                       (key.empty() ? std::string() : key + ": ") + text};
}

[[noreturn]] void fail(const Reading& r, const toml::node& node, const std::string& key,
                       const std::string& text) {
    fail(r, lineOf(node), key, text);
}

// Words for the "found" half of a type error. The article is part of the text, as wrongType puts
// it straight into its sentence.
const char* typeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table:
            return "a table";
        case toml::node_type::array:
            return "an array";
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "an integer";
        case toml::node_type::floating_point:
            return "a number";
        case toml::node_type::boolean:
            return "a boolean";
        case toml::node_type::date:
            return "a date";
        case toml::node_type::time:
            return "a time";
        case toml::node_type::date_time:
            return "a date-time";
        default:
            return "nothing";
    }
}

[[noreturn]] void wrongType(const Reading& r, const toml::node& node, const std::string& key,
                            const char* expected) {
    fail(r, node, key, std::string("expected ") + expected + ", found " + typeName(node));
}

// Refuses every key of the table that is not allowed: a typo must not pass unseen.
void checkKeys(const Reading& r, const toml::table& table, const std::string& path,
               std::initializer_list<std::string_view> allowed) {
    for (auto&& [key, value] : table) {
        if (std::find(allowed.begin(), allowed.end(), key.str()) != allowed.end()) continue;
        std::string list;
        for (std::string_view a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
        // The line of the key itself is preferred, so that a typo deep in a table spread over many
        // lines is reported where it stands and not at the table's head. The value's line serves
        // when the key has no position.
        const int line =
            key.source().begin.line > 0 ? static_cast<int>(key.source().begin.line) : lineOf(value);
        fail(r, line, keyed(path, key.str()), "unknown key (known here: " + list + ")");
    }
}

const toml::table& tableOf(const Reading& r, const toml::node& node, const std::string& key) {
    if (!node.is_table()) wrongType(r, node, key, "a table");
    return *node.as_table();
}

const toml::array& arrayOf(const Reading& r, const toml::node& node, const std::string& key) {
    if (!node.is_array()) wrongType(r, node, key, "an array");
    return *node.as_array();
}

std::string textOf(const Reading& r, const toml::node& node, const std::string& key) {
    if (!node.is_string()) wrongType(r, node, key, "a string");
    return node.as_string()->get();
}

// Accepts integers as well as floating-point values, so 5 and 5.0 mean the same. TOML can also
// spell inf and nan; both are refused here, so the callers need no test for them.
double numberOf(const Reading& r, const toml::node& node, const std::string& key) {
    double value = 0.0;
    if (node.is_integer())
        value = static_cast<double>(node.as_integer()->get());
    else if (node.is_floating_point())
        value = node.as_floating_point()->get();
    else
        wrongType(r, node, key, "a number");
    if (!std::isfinite(value)) fail(r, node, key, "expected a finite number");
    return value;
}

// Zero and negative values pass, since coordinates and offsets are read with this too. Sizes that
// must be above zero go through positiveLengthOf.
double lengthOf(const Reading& r, const toml::node& node, const std::string& key) {
    const double value = numberOf(r, node, key);
    if (std::fabs(value) > maxDesignLength)
        fail(r, node, key, "expected a length of magnitude at most 1e12");
    return value;
}

double positiveLengthOf(const Reading& r, const toml::node& node, const std::string& key) {
    const double value = lengthOf(r, node, key);
    if (!(value > 0)) fail(r, node, key, "expected a length greater than 0");
    return value;
}

// Degrees in the file, radians returned; whole multiples of 90 and 180 come out exact.
double degreesOf(const Reading& r, const toml::node& node, const std::string& key) {
    const double degrees = numberOf(r, node, key);
    // Dividing by 180 first keeps common angles exact: 90 / 180 is exactly 0.5, so the product is
    // π/2 to the last bit. Multiplying by π first would add a rounding before the division.
    const double radians = degrees / 180.0 * std::numbers::pi;
    if (std::fabs(radians) > maxDesignAngle)
        fail(r, node, key, "expected an angle of magnitude at most 5.7e7 degrees");
    return radians;
}

// Both bounds are included. A value such as 3.0 is a floating-point number in TOML and is refused
// even though it is whole.
long long integerOf(const Reading& r, const toml::node& node, const std::string& key, long long lo,
                    long long hi) {
    if (!node.is_integer()) wrongType(r, node, key, "an integer");
    const long long value = node.as_integer()->get();
    if (value < lo || value > hi)
        fail(r, node, key,
             "expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi) +
                 ", found " + std::to_string(value));
    return value;
}

Point pointOf(const Reading& r, const toml::node& node, const std::string& key) {
    const toml::array& a = arrayOf(r, node, key);
    if (a.size() != 2) fail(r, node, key, "expected a point [x, y]");
    return {lengthOf(r, a[0], indexed(key, 0)), lengthOf(r, a[1], indexed(key, 1))};
}

// [low, high] with low < high.
std::array<double, 2> rangeOf(const Reading& r, const toml::node& node, const std::string& key) {
    const toml::array& a = arrayOf(r, node, key);
    if (a.size() != 2) fail(r, node, key, "expected a range [low, high]");
    const double lo = lengthOf(r, a[0], indexed(key, 0));
    const double hi = lengthOf(r, a[1], indexed(key, 1));
    // Equal bounds are refused too, so a depth or a view read from the file has an extent greater
    // than zero.
    if (!(lo < hi)) fail(r, node, key, "expected low below high");
    return {lo, hi};
}

const toml::node& need(const Reading& r, const toml::table& table, const std::string& path,
                       std::string_view key) {
    const toml::node* node = table.get(key);
    // A missing key has no line of its own, so the message points at the table that should hold
    // it.
    if (!node) fail(r, table, keyed(path, key), "missing");
    return *node;
}

// Reading profiles

// Every loop of a body, with where it came from, before they are sorted into outer
// loops and holes.
struct PlacedLoop {
    // The place travels with the loop through sortLoops, which reorders loops into bodies. A
    // message about a hole can then still name the profile it was written in.
    ProfileLoop loop;
    Place place;
};

std::string pathBase(const Reading& r) {
    return r.baseDirectory;
}

void countElements(Reading& r, const toml::node& node, const std::string& key, std::size_t n) {
    r.elements += static_cast<long long>(n);
    // Tested after adding, so a design with exactly maxElements elements passes. Polygons and
    // element lists are counted before their loops are built, which stops an oversized list early.
    if (r.elements > r.limits.maxElements)
        fail(r, node, key,
             "the design has more than " + std::to_string(r.limits.maxElements) + " elements");
}

// The join of two consecutive elements: ends farther apart than this, relative to the
// loop's scale, are a gap; nearer ones are made one point. Points written with all their
// digits (or computed from angles, as arc ends are) differ by about 1e-16 of the scale;
// the mechanism reader takes arc ends within 1e-9 of their circle, so the point an arc
// end is moved to stays well on its circle.
constexpr double joinTolerance = 1e-10;

double loopScale(const ProfileLoop& loop) {
    double scale = 0.0;
    for (const ProfileElement& e : loop.elements) {
        scale = std::max({scale, std::fabs(e.start.x), std::fabs(e.start.y), std::fabs(e.end.x),
                          std::fabs(e.end.y)});
        // An arc can bulge far beyond its two ends, so its scale is the farthest any point of its
        // circle can lie from the origin: the distance of the centre plus the radius.
        if (e.kind == ElementKind::Arc) scale = std::max(scale, vectorLength(e.center) + e.radius);
    }
    return scale;
}

// Joins the loop's ends exactly or fails naming the two elements that do not meet.
void joinLoop(const Reading& r, ProfileLoop& loop, const Place& place) {
    // With coordinates up to 100 the tolerance is 1e-8. The tiny lower bound keeps it above zero
    // for a loop whose scale is 0.
    const double tolerance = joinTolerance * std::max(loopScale(loop), 1e-300);
    const std::size_t n = loop.elements.size();
    for (std::size_t i = 0; i < n; ++i) {
        ProfileElement& a = loop.elements[i];
        // The modulo joins the last element to the first. In a loop of one element both names mean
        // the same one: a full circle meets itself, while a lone segment is refused because its
        // end lies away from its start. Joining touches one end at this corner and leaves the
        // corners already joined as they are.
        ProfileElement& b = loop.elements[(i + 1) % n];
        const double gap = vectorLength(a.end - b.start);
        if (gap > tolerance)
            fail(r, place.line, place.key,
                 "elements " + std::to_string(i) + " and " + std::to_string((i + 1) % n) +
                     " do not meet: the end (" + std::to_string(a.end.x) + ", " +
                     std::to_string(a.end.y) + ") is " + std::to_string(gap) +
                     " from the next start");
        // A segment's end may move; an arc's stays on its circle.
        if (b.kind == ElementKind::Segment)
            b.start = a.end;
        else
            a.end = b.start;
    }
}

// Element k of an inline list: {line = [[x, y], [x, y]]} or {arc = {center, radius,
// from, to}} (degrees, counter-clockwise when to > from).
ProfileElement inlineElement(const Reading& r, const toml::node& node, const std::string& key) {
    const toml::table& t = tableOf(r, node, key);
    checkKeys(r, t, key, {"line", "arc"});
    // The two tests are equal when both keys are there or neither is, so this one comparison
    // refuses both cases. The code below the line branch can then fetch arc without testing it for
    // null.
    if ((t.get("line") != nullptr) == (t.get("arc") != nullptr))
        fail(r, node, key, "expected one of line or arc");
    ProfileElement e;
    if (const toml::node* line = t.get("line")) {
        const std::string lineKey = keyed(key, "line");
        const toml::array& ends = arrayOf(r, *line, lineKey);
        if (ends.size() != 2) fail(r, *line, lineKey, "expected two points [[x, y], [x, y]]");
        e.kind = ElementKind::Segment;
        e.start = pointOf(r, ends[0], indexed(lineKey, 0));
        e.end = pointOf(r, ends[1], indexed(lineKey, 1));
        if (e.start == e.end) fail(r, *line, lineKey, "the segment has no length");
        return e;
    }
    const std::string arcKey = keyed(key, "arc");
    const toml::table& arc = tableOf(r, *t.get("arc"), arcKey);
    checkKeys(r, arc, arcKey, {"center", "radius", "from", "to"});
    e.kind = ElementKind::Arc;
    e.center = pointOf(r, need(r, arc, arcKey, "center"), keyed(arcKey, "center"));
    e.radius = positiveLengthOf(r, need(r, arc, arcKey, "radius"), keyed(arcKey, "radius"));
    const double from = degreesOf(r, need(r, arc, arcKey, "from"), keyed(arcKey, "from"));
    const double to = degreesOf(r, need(r, arc, arcKey, "to"), keyed(arcKey, "to"));
    // The sign carries the direction and the size is not reduced by whole turns. From 350 to 370
    // is 20° counter-clockwise, but from 350 to 10 is 340° clockwise.
    const double sweep = to - from;
    if (sweep == 0) fail(r, arc, arcKey, "from and to are the same angle");
    if (std::fabs(sweep) > 2 * std::numbers::pi * (1 + 1e-12))
        fail(r, arc, arcKey, "the arc turns more than once");
    e.counterClockwise = sweep > 0;
    e.start = e.center + e.radius * Point{std::cos(from), std::sin(from)};
    // The ends are computed from cosine and sine and so carry rounding errors of the size of the
    // last digits; joinLoop closes the small gaps this leaves to the neighbours.
    e.end = e.center + e.radius * Point{std::cos(to), std::sin(to)};
    // A whole turn closes on itself exactly.
    if (std::fabs(std::fabs(sweep) - 2 * std::numbers::pi) <= 2 * std::numbers::pi * 1e-12)
        e.end = e.start;
    return e;
}

// The profiles the generators make, by the key that names them. A follower, a pawl and a
// Geneva driver take the parameters of the cam, ratchet or Geneva wheel of the part
// their part meshes with.
constexpr std::string_view generatedKinds[] = {"gear",    "rack", "cam",          "follower",
                                               "ratchet", "pawl", "geneva_wheel", "geneva_driver"};

// The one list behind the count of kinds in profileLoops, its message and its dispatch. A new
// generator needs its name here and a branch in generatedLoops.
std::span<const std::string_view> generatedProfileKinds() {
    return generatedKinds;
}

// An optional number of a generator's table; fallback when absent.
double optionalNumber(const Reading& r, const toml::table& t, const std::string& key,
                      std::string_view name, double fallback) {
    // An absent key yields the fallback as it stands, without a check. The parameter readers below
    // mostly pass the field's own initial value, so that the defaults live in the parameter
    // structs.
    const toml::node* n = t.get(name);
    return n ? numberOf(r, *n, keyed(key, name)) : fallback;
}

double optionalLength(const Reading& r, const toml::table& t, const std::string& key,
                      std::string_view name, double fallback) {
    const toml::node* n = t.get(name);
    return n ? lengthOf(r, *n, keyed(key, name)) : fallback;
}

double optionalDegrees(const Reading& r, const toml::table& t, const std::string& key,
                       std::string_view name, double fallback) {
    const toml::node* n = t.get(name);
    return n ? degreesOf(r, *n, keyed(key, name)) : fallback;
}

// Teeth and slots: enough for any real part, few enough that a typo of extra digits does
// not build millions of elements.
constexpr long long maxTeeth = 10'000;
constexpr long long maxCamSegments = 1'000;

// The approximation tolerance of a generated curve: a tenth of the pair tolerance unless
// given, and not below a ten-millionth of the part's size, where the number of arcs would
// grow past any use.
double curveTolerance(const Reading& r, const toml::table& t, const std::string& key, double size) {
    // With the design's default tolerance of 0.001 this gives 0.0001.
    const double tolerance = optionalLength(r, t, key, "tolerance", r.tolerance / 10);
    // The default is tested as well as a given value. At the default of 0.0001 a part of size 2000
    // is refused, since it needs at least 0.0002, and its table must then state a tolerance. In
    // that case the message falls on the generator's table, as there is no tolerance key to point
    // at.
    if (!(tolerance >= 1e-7 * size) || !(tolerance > 0))
        fail(r, t.get("tolerance") ? *t.get("tolerance") : static_cast<const toml::node&>(t),
             keyed(key, "tolerance"),
             "expected a tolerance of at least 1e-7 of the part's size (" + number(1e-7 * size) +
                 ")");
    return tolerance;
}

GearParams gearParams(const Reading& r, const toml::table& t, const std::string& key) {
    checkKeys(r, t, key,
              {"teeth", "module", "pressure_angle", "addendum", "dedendum", "shift", "backlash",
               "fillet", "tolerance", "bore"});
    GearParams g;
    g.teeth =
        static_cast<int>(integerOf(r, need(r, t, key, "teeth"), keyed(key, "teeth"), 3, maxTeeth));
    g.module = positiveLengthOf(r, need(r, t, key, "module"), keyed(key, "module"));
    g.pressureAngle = optionalDegrees(r, t, key, "pressure_angle", standardPressureAngle);
    // The addendum, dedendum, shift and fillet are read as plain numbers, whereas backlash and
    // bore are lengths and have the length bound.
    g.addendum = optionalNumber(r, t, key, "addendum", g.addendum);
    g.dedendum = optionalNumber(r, t, key, "dedendum", g.dedendum);
    g.profileShift = optionalNumber(r, t, key, "shift", g.profileShift);
    g.backlash = optionalLength(r, t, key, "backlash", g.backlash);
    g.rootFillet = optionalNumber(r, t, key, "fillet", g.rootFillet);
    g.boreRadius = optionalLength(r, t, key, "bore", g.boreRadius);
    // Module times teeth stands for the size of the gear: module 2 with 20 teeth gives 40 and so a
    // smallest tolerance of 4e-6. Both values must have been read before this line.
    g.tolerance = curveTolerance(r, t, key, g.module * g.teeth);
    return g;
}

RackParams rackParams(const Reading& r, const toml::table& t, const std::string& key) {
    checkKeys(r, t, key,
              {"teeth", "module", "pressure_angle", "addendum", "dedendum", "backlash", "fillet",
               "body_height"});
    RackParams k;
    k.teeth =
        static_cast<int>(integerOf(r, need(r, t, key, "teeth"), keyed(key, "teeth"), 1, maxTeeth));
    k.module = positiveLengthOf(r, need(r, t, key, "module"), keyed(key, "module"));
    k.pressureAngle = optionalDegrees(r, t, key, "pressure_angle", standardPressureAngle);
    k.addendum = optionalNumber(r, t, key, "addendum", k.addendum);
    k.dedendum = optionalNumber(r, t, key, "dedendum", k.dedendum);
    k.backlash = optionalLength(r, t, key, "backlash", k.backlash);
    k.rootFillet = optionalNumber(r, t, key, "fillet", k.rootFillet);
    // The default depends on the module and so has to be read after it: a module of 2 gives a body
    // height of 6.
    k.bodyHeight = optionalLength(r, t, key, "body_height", 3 * k.module);
    return k;
}

// Checks the form of the table and converts the units. Whether the segments make a closed motion
// is left to schedule, which makeCam calls: spans above zero that add up to a full turn, a lift
// that does not go below 0 and ends there, and dwells without lift.
CamParams camParams(const Reading& r, const toml::table& t, const std::string& key) {
    checkKeys(
        r, t, key,
        {"motion", "follower", "base_radius", "roller_radius", "offset", "tolerance", "bore"});
    CamParams c;
    const std::string motionKey = keyed(key, "motion");
    const toml::array& segments = arrayOf(r, need(r, t, key, "motion"), motionKey);
    if (segments.empty() || segments.size() > static_cast<std::size_t>(maxCamSegments))
        fail(r, *t.get("motion"), motionKey,
             "expected 1 to " + std::to_string(maxCamSegments) + " segments");
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::string k = indexed(motionKey, i);
        const toml::table& segment = tableOf(r, segments[i], k);
        checkKeys(r, segment, k, {"law", "span", "lift"});
        MotionSegment m;
        const toml::node& lawNode = need(r, segment, k, "law");
        const std::string law = textOf(r, lawNode, keyed(k, "law"));
        if (law == "dwell")
            m.law = MotionLaw::Dwell;
        else if (law == "uniform")
            m.law = MotionLaw::Uniform;
        else if (law == "harmonic")
            m.law = MotionLaw::Harmonic;
        else if (law == "cycloidal")
            m.law = MotionLaw::Cycloidal;
        else if (law == "modified_trapezoid")
            m.law = MotionLaw::ModifiedTrapezoid;
        else
            fail(r, lawNode, keyed(k, "law"),
                 "expected dwell, uniform, harmonic, cycloidal or modified_trapezoid");
        m.span = degreesOf(r, need(r, segment, k, "span"), keyed(k, "span"));
        // A segment without a lift reads as 0, which is what a dwell must have. For the other laws
        // schedule refuses a lift of 0, so leaving the key out there is still reported.
        m.lift = optionalLength(r, segment, k, "lift", 0.0);
        c.motion.segments.push_back(m);
    }
    if (const toml::node* f = t.get("follower")) {
        const std::string kind = textOf(r, *f, keyed(key, "follower"));
        if (kind == "knife")
            c.follower = FollowerKind::KnifeEdge;
        else if (kind == "roller")
            c.follower = FollowerKind::Roller;
        else if (kind == "flat")
            c.follower = FollowerKind::FlatFaced;
        else
            fail(r, *f, keyed(key, "follower"), "expected knife, roller or flat");
    }
    c.baseRadius = positiveLengthOf(r, need(r, t, key, "base_radius"), keyed(key, "base_radius"));
    c.rollerRadius = optionalLength(r, t, key, "roller_radius", c.rollerRadius);
    c.offset = optionalLength(r, t, key, "offset", 0.0);
    c.boreRadius = optionalLength(r, t, key, "bore", 0.0);
    // The base radius serves as the size of the cam. The lift is not counted, so a base radius of
    // 30 allows a tolerance down to 3e-6 however far the follower rises.
    c.tolerance = curveTolerance(r, t, key, c.baseRadius);
    return c;
}

// Reads the sizes one at a time and does not compare them with one another. What makeRatchetWheel
// refuses comes back through generatedLoops with the line of the table.
RatchetParams ratchetParams(const Reading& r, const toml::table& t, const std::string& key) {
    checkKeys(
        r, t, key,
        {"teeth", "tip_radius", "root_radius", "pawl_length", "pawl_width", "clearance", "bore"});
    RatchetParams w;
    w.teeth =
        static_cast<int>(integerOf(r, need(r, t, key, "teeth"), keyed(key, "teeth"), 3, maxTeeth));
    w.tipRadius = positiveLengthOf(r, need(r, t, key, "tip_radius"), keyed(key, "tip_radius"));
    w.rootRadius = positiveLengthOf(r, need(r, t, key, "root_radius"), keyed(key, "root_radius"));
    w.pawlLength = optionalLength(r, t, key, "pawl_length", w.pawlLength);
    w.pawlWidth = optionalLength(r, t, key, "pawl_width", w.pawlWidth);
    w.clearance = optionalLength(r, t, key, "clearance", w.clearance);
    w.boreRadius = optionalLength(r, t, key, "bore", 0.0);
    return w;
}

GenevaParams genevaParams(const Reading& r, const toml::table& t, const std::string& key) {
    checkKeys(r, t, key,
              {"slots", "center_distance", "pin_radius", "clearance", "locking_radius", "bore"});
    GenevaParams g;
    g.slots =
        static_cast<int>(integerOf(r, need(r, t, key, "slots"), keyed(key, "slots"), 3, maxTeeth));
    g.centerDistance =
        positiveLengthOf(r, need(r, t, key, "center_distance"), keyed(key, "center_distance"));
    g.pinRadius = positiveLengthOf(r, need(r, t, key, "pin_radius"), keyed(key, "pin_radius"));
    g.clearance = optionalLength(r, t, key, "clearance", g.clearance);
    g.lockingRadius = optionalLength(r, t, key, "locking_radius", 0.0);
    g.boreRadius = optionalLength(r, t, key, "bore", 0.0);
    return g;
}

// The part that the part being read meshes with, which must have made a profile of the
// kind wanted.
const Generated& meshPartner(const Reading& r, const toml::table& t, const std::string& key,
                             std::string_view kind, std::string_view wanted) {
    // The mesh key is looked up in readPart before the profiles are read, so a negative number
    // here means that the part has no mesh key at all.
    if (r.mesh < 0)
        fail(r, t, key,
             "a " + std::string(kind) + " takes its sizes from the " + std::string(wanted) +
                 " it meshes with: give the part mesh = \"PART\"");
    // Part numbers index this list directly, because readPart adds an entry for each part,
    // generated or not. The reference stays valid while the current part is read: the list grows
    // at the start of readPart and nowhere else.
    const Generated& partner = r.generated[static_cast<std::size_t>(r.mesh)];
    if (partner.kind != wanted)
        fail(r, t, key,
             "a " + std::string(kind) + " meshes with a part whose profile is a " +
                 std::string(wanted));
    return partner;
}

std::vector<ProfileLoop> generatedLoops(Reading& r, std::string_view kind, const toml::table& t,
                                        const std::string& key) {
    // The entry of the part being read, which readPart has just added. It is filled in place, and
    // placeMeshing and placeMeshStarts use it after the loops themselves have been sorted into
    // bodies.
    Generated& made = r.generated.back();
    if (!made.kind.empty())
        fail(r, t, key, "a part has at most one generated profile (it has a " + made.kind + ")");
    // Set before the parameters are read, so that a second generated profile in the same part, in
    // another item or another body, is refused by the test above.
    made.kind = std::string(kind);
    Profile profile;
    try {
        if (kind == "gear") {
            made.gear = gearParams(r, t, key);
            profile = makeGear(made.gear);
        } else if (kind == "rack") {
            made.rack = rackParams(r, t, key);
            profile = makeRack(made.rack);
        } else if (kind == "cam") {
            made.cam = camParams(r, t, key);
            profile = makeCam(made.cam);
        } else if (kind == "follower") {
            checkKeys(r, t, key,
                      {"stem_length", "stem_width", "tip_half_angle", "face_half_width"});
            // The follower's table has no cam sizes of its own. It takes over the partner's, which
            // keeps the two from disagreeing about the roller, the offset or the motion.
            made.cam = meshPartner(r, t, key, kind, "cam").cam;
            FollowerShape shape;
            const double size = made.cam.baseRadius;
            shape.stemLength = optionalLength(r, t, key, "stem_length", 1.5 * size);
            // A roller follower's stem is as wide as the roller's radius, so its half width stays
            // below that radius, as makeCamFollower demands. With base radius 10 and roller radius
            // 4 the stem is 15 long and 4 wide, and it meets the roller at a height of √(16 − 4) ≈
            // 3.46.
            shape.stemWidth = optionalLength(
                r, t, key, "stem_width",
                made.cam.follower == FollowerKind::Roller ? made.cam.rollerRadius : 0.3 * size);
            shape.tipHalfAngle = optionalDegrees(r, t, key, "tip_half_angle", shape.tipHalfAngle);
            // A value of 0 lets makeCamFollower choose the face: the farthest the contact moves to
            // the side plus half the stem width.
            shape.faceHalfWidth = optionalLength(r, t, key, "face_half_width", 0.0);
            profile = makeCamFollower(made.cam, shape);
        } else if (kind == "ratchet") {
            made.ratchet = ratchetParams(r, t, key);
            profile = makeRatchetWheel(made.ratchet);
        } else if (kind == "pawl") {
            checkKeys(r, t, key, {});
            made.ratchet = meshPartner(r, t, key, kind, "ratchet").ratchet;
            profile = makeRatchetPawl(made.ratchet);
        } else if (kind == "geneva_wheel") {
            made.geneva = genevaParams(r, t, key);
            profile = makeGenevaWheel(made.geneva);
        } else if (kind == "geneva_driver") {
            checkKeys(r, t, key, {});
            made.geneva = meshPartner(r, t, key, kind, "geneva_wheel").geneva;
            // The driver comes as two profiles. Their loops are put into one list here, and
            // sortLoops later decides by containment how they are split into bodies.
            GenevaDriver driver = makeGenevaDriver(made.geneva);
            profile = std::move(driver.lockingDisc);
            for (ProfileLoop& loop : driver.pin.loops) profile.loops.push_back(std::move(loop));
        }
    } catch (const ProfileError& error) {
        // What the generator refused, with its reason; a message of ours passes as it is.
        if (error.message.rfind(r.fileName + ":", 0) == 0) throw;
        // Errors from a generator know nothing of the file, so they get the line and key of the
        // generator's table. Errors thrown by the parameter readers inside the same block already
        // name a more exact place and are passed on above.
        fail(r, t, key, error.message);
    }
    return std::move(profile.loops);
}

// Turned by angle (radians) about the origin, then moved by at.
ProfileLoop placedLoop(ProfileLoop loop, double angle, Point at) {
    // Loops that need no move are returned untouched, which spares their coordinates the rounding
    // of a turn by 0.
    if (angle == 0.0 && at == Point{0, 0}) return loop;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const auto move = [&](Point p) {
        // Both coordinates are computed from the old p before either is assigned. Assigning p.x on
        // its own first would feed the turned value into p.y.
        if (angle != 0.0) p = {c * p.x - s * p.y, s * p.x + c * p.y};
        return p + at;
    };
    // The arcs keep their radius and their direction, since a turn and a shift neither scale nor
    // mirror. Segments have their centre moved too, which has no bearing on them.
    for (ProfileElement& e : loop.elements) {
        e.start = move(e.start);
        e.end = move(e.end);
        e.center = move(e.center);
    }
    return loop;
}

// The loops of one profile item (a table with one kind key, and at and turn).
std::vector<PlacedLoop> profileLoops(Reading& r, const toml::node& node, const std::string& key) {
    const toml::table& t = tableOf(r, node, key);
    const Place place{lineOf(node), key};
    std::vector<ProfileLoop> loops;
    Point at{0, 0};
    double turn = 0.0;
    if (const toml::node* a = t.get("at")) at = pointOf(r, *a, keyed(key, "at"));
    if (const toml::node* a = t.get("turn")) turn = degreesOf(r, *a, keyed(key, "turn"));

    // Counts how many of the kind keys are present and insists on one. The chain of branches below
    // depends on this: its last branch assumes that a generator key is there, and two kinds
    // together would otherwise lose one silently.
    int kinds = 0;
    for (std::string_view kind : {"polygon", "elements", "circle", "dxf"})
        kinds += t.get(kind) != nullptr ? 1 : 0;
    for (std::string_view kind : generatedProfileKinds()) kinds += t.get(kind) != nullptr ? 1 : 0;
    if (kinds != 1) {
        std::string list = "polygon, elements, circle, dxf";
        for (std::string_view kind : generatedProfileKinds()) list += ", " + std::string(kind);
        fail(r, node, key,
             std::string(kinds == 0 ? "expected" : "expected only") + " one of " + list);
    }

    if (const toml::node* polygonNode = t.get("polygon")) {
        checkKeys(r, t, key, {"polygon", "at", "turn"});
        const std::string k = keyed(key, "polygon");
        const toml::array& points = arrayOf(r, *polygonNode, k);
        if (points.size() < 3) fail(r, *polygonNode, k, "expected at least 3 points");
        countElements(r, *polygonNode, k, points.size());
        ProfileLoop loop;
        for (std::size_t i = 0; i < points.size(); ++i) {
            ProfileElement e;
            e.start = pointOf(r, points[i], indexed(k, i));
            loop.elements.push_back(e);
        }
        // The last point is joined to the first, so the file does not repeat the first point at
        // the end. For points A, B, C, A the fourth edge would run from A to A and is refused.
        for (std::size_t i = 0; i < points.size(); ++i) {
            loop.elements[i].end = loop.elements[(i + 1) % points.size()].start;
            if (loop.elements[i].start == loop.elements[i].end)
                fail(r, points[i], indexed(k, i), "the point repeats the one before it");
        }
        loops.push_back(std::move(loop));
    } else if (const toml::node* elementsNode = t.get("elements")) {
        checkKeys(r, t, key, {"elements", "at", "turn"});
        const std::string k = keyed(key, "elements");
        const toml::array& list = arrayOf(r, *elementsNode, k);
        if (list.empty()) fail(r, *elementsNode, k, "expected at least one element");
        countElements(r, *elementsNode, k, list.size());
        ProfileLoop loop;
        for (std::size_t i = 0; i < list.size(); ++i)
            loop.elements.push_back(inlineElement(r, list[i], indexed(k, i)));
        // Runs while the loop is still in the item's own coordinates, before at and turn are
        // applied, so the positions in a gap message match the numbers in the file.
        joinLoop(r, loop, {lineOf(*elementsNode), k});
        loops.push_back(std::move(loop));
    } else if (const toml::node* circleNode = t.get("circle")) {
        checkKeys(r, t, key, {"circle", "at", "turn"});
        const std::string k = keyed(key, "circle");
        const toml::table& circle = tableOf(r, *circleNode, k);
        checkKeys(r, circle, k, {"center", "radius"});
        ProfileElement e;
        e.kind = ElementKind::Arc;
        e.center = {0, 0};
        if (const toml::node* c = circle.get("center"))
            e.center = pointOf(r, *c, keyed(k, "center"));
        e.radius = positiveLengthOf(r, need(r, circle, k, "radius"), keyed(k, "radius"));
        e.start = e.center + Point{e.radius, 0};
        // An arc whose start and end are the same point stands for the full circle; signedArea and
        // polylineOf both turn its sweep of 0 into a whole turn.
        e.end = e.start;
        countElements(r, *circleNode, k, 1);
        loops.push_back({{e}});
    } else if (const toml::node* dxfNode = t.get("dxf")) {
        checkKeys(r, t, key, {"dxf", "layer", "at", "turn"});
        const std::string k = keyed(key, "dxf");
        const std::string file = textOf(r, *dxfNode, k);
        std::string layer;
        if (const toml::node* l = t.get("layer")) layer = textOf(r, *l, keyed(key, "layer"));
        // A plain path of the file system, relative to the design file: nothing is run and
        // nothing fetched.
        if (file.empty()) fail(r, *dxfNode, k, "expected a file name");
        if (file.find("://") != std::string::npos)
            fail(r, *dxfNode, k, "expected a file name, not a URL");
        std::filesystem::path path(file);
        // A relative name is taken from the folder of the design file and not from the working
        // directory, so a design reads the same wherever the program is started. An absolute path
        // is used as given.
        if (path.is_relative()) path = std::filesystem::path(pathBase(r)) / path;
        DxfReadOptions options;
        if (!layer.empty()) options.layer = layer;
        options.unit = r.unit;
        // The stream need not set errno when it fails. Clearing it first keeps an error left by an
        // earlier call from being shown as the reason.
        errno = 0;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            const char* reason = errno != 0 ? std::strerror(errno) : "cannot be opened";
            fail(r, *dxfNode, k, path.string() + ": cannot open the file: " + reason);
        }
        DxfReadResult read;
        try {
            read = readDxfProfile(in, options);
        } catch (const ProfileError& error) {
            // The DXF reader's message is wrapped with the path it concerns and the place of the
            // dxf key, since the design file holds the name that has to be changed or checked.
            fail(r, *dxfNode, k, path.string() + ": " + error.message);
        }
        // Warnings do not stop the reading. They gather in the Reading, already carrying their
        // line and key, and readDesignText hands them out at the end.
        for (const std::string& warning : read.warnings)
            r.warnings.push_back(r.fileName + ":" + std::to_string(lineOf(*dxfNode)) + ": " + k +
                                 ": " + path.string() + ": " + warning);
        std::size_t count = 0;
        for (const ProfileLoop& loop : read.profile.loops) count += loop.elements.size();
        countElements(r, *dxfNode, k, count);
        loops = std::move(read.profile.loops);
    } else {
        for (std::string_view kind : generatedProfileKinds()) {
            const toml::node* madeNode = t.get(kind);
            if (!madeNode) continue;
            checkKeys(r, t, key, {kind, "at", "turn"});
            const std::string k = keyed(key, kind);
            std::vector<ProfileLoop> made = generatedLoops(r, kind, tableOf(r, *madeNode, k), k);
            std::size_t count = 0;
            for (const ProfileLoop& loop : made) count += loop.elements.size();
            countElements(r, *madeNode, k, count);
            loops = std::move(made);
        }
    }
    std::vector<PlacedLoop> placed;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        Place p = place;
        // When an item yields several loops, as a DXF file can, they share one line in the design
        // file; the number tells them apart in messages.
        if (loops.size() > 1) p.key += " (loop " + std::to_string(i) + ")";
        placed.push_back({placedLoop(std::move(loops[i]), turn, at), p});
    }
    return placed;
}

// Signed area of a closed loop of segments and arcs: positive counter-clockwise.
double signedArea(const ProfileLoop& loop) {
    // Adds up the signed triangles from the origin to each chord, then corrects the arcs by the
    // area between chord and curve. A half circle of radius 1 from (1, 0) to (-1, 0), closed by a
    // segment, has chords that add 0 and an arc that adds (π − 0) / 2 ≈ 1.571.
    double area = 0.0;
    for (const ProfileElement& e : loop.elements) {
        area += 0.5 * cross(e.start, e.end);
        if (e.kind != ElementKind::Arc) continue;
        // The circular segment between the chord and the arc, on the arc's side.
        double sweep = std::atan2(cross(e.start - e.center, e.end - e.center),
                                  dot(e.start - e.center, e.end - e.center));
        // atan2 answers between −π and π and does not know which way round the arc goes. A
        // counter-clockwise arc of 270° comes out as −90° and becomes 270° here. A sweep of 0 is a
        // full circle, hence the test includes 0.
        if (e.counterClockwise && sweep <= 0) sweep += 2 * std::numbers::pi;
        if (!e.counterClockwise && sweep >= 0) sweep -= 2 * std::numbers::pi;
        // For a full circle the sine is 0 and the chord has no length, so the term is r²/2 · 2π =
        // πr², with a minus sign when the circle runs clockwise.
        area += 0.5 * e.radius * e.radius * (sweep - std::sin(sweep));
    }
    return area;
}

// The loop as a polyline (arcs cut into chords of at most 2° of turn), for containment.
std::vector<Point> polylineOf(const ProfileLoop& loop) {
    std::vector<Point> points;
    for (const ProfileElement& e : loop.elements) {
        // The start of an element is the end of the one before, so the ends are not added. The
        // last point is joined back to the first by insidePolyline.
        points.push_back(e.start);
        if (e.kind != ElementKind::Arc) continue;
        const double a0 = std::atan2(e.start.y - e.center.y, e.start.x - e.center.x);
        double sweep = std::atan2(cross(e.start - e.center, e.end - e.center),
                                  dot(e.start - e.center, e.end - e.center));
        if (e.counterClockwise && sweep <= 0) sweep += 2 * std::numbers::pi;
        if (!e.counterClockwise && sweep >= 0) sweep -= 2 * std::numbers::pi;
        // The 0.035 radians are about 2°, so a full circle is cut into 180 chords. At least two
        // steps give even a very short arc one point on its curve, and a loop of two arcs still
        // has four points.
        const int steps = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / 0.035)));
        for (int k = 1; k < steps; ++k) {
            const double a = a0 + sweep * k / steps;
            points.push_back(e.center + e.radius * Point{std::cos(a), std::sin(a)});
        }
    }
    return points;
}

bool insidePolyline(const std::vector<Point>& poly, Point p) {
    // Even-odd rule: a ray from p in the direction of +x is tested against every edge, and each
    // crossing flips the answer. The direction of the loop plays no part, so it works before the
    // loops are turned.
    bool inside = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Point a = poly[i];
        const Point b = poly[j];
        // An edge counts when one end lies above p and the other at its height or below. A corner
        // exactly at the height of p is then not counted twice for the two edges that share it,
        // and level edges are skipped, so the division by b.y − a.y is not by 0.
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x))
            inside = !inside;
    }
    return inside;
}

// A point of the loop away from its corners: the middle of its first element.
Point samplePoint(const ProfileLoop& loop) {
    const ProfileElement& e = loop.elements.front();
    if (e.kind != ElementKind::Arc) return 0.5 * (e.start + e.end);
    // The middle of an arc's chord may lie well away from the loop, so a point on the curve is
    // taken. An arc cut into two steps gives its start and its middle, of which index 1 is the
    // middle.
    const std::vector<Point> one = polylineOf({{e}});
    return one.size() > 1 ? one[one.size() / 2] : e.start;
}

// Walks the same outline backwards: the order of the elements, the ends of each and the sense of
// the arcs all change together. Leaving one of them out would break the joins or select the other
// part of an arc's circle. The signed area changes its sign.
ProfileLoop reversed(ProfileLoop loop) {
    std::reverse(loop.elements.begin(), loop.elements.end());
    for (ProfileElement& e : loop.elements) {
        std::swap(e.start, e.end);
        e.counterClockwise = !e.counterClockwise;
    }
    return loop;
}

// Sorts a body's loops into outer loops and their holes by containment, turns each the
// way the mechanism file wants, and makes one body per outer loop.
std::vector<DesignBody> sortLoops(const Reading& r, std::vector<PlacedLoop> loops,
                                  std::array<double, 2> depth, const Place& bodyPlace) {
    const std::size_t n = loops.size();
    std::vector<double> area(n);
    std::vector<std::vector<Point>> polys(n);
    for (std::size_t i = 0; i < n; ++i) {
        area[i] = signedArea(loops[i].loop);
        const double scale = loopScale(loops[i].loop);
        // The threshold grows with the square of the coordinates, as an area does: with
        // coordinates up to 100 it is 1e-8. It also catches an outline that runs out and back
        // along itself. Without an area there would be no sign to tell the direction by.
        if (!(std::fabs(area[i]) > 1e-12 * scale * scale))
            fail(r, loops[i].place.line, loops[i].place.key, "the outline encloses no area");
        // The outlines are stored before any loop is moved into a body, and each is built once
        // although it is tested against all the other loops.
        polys[i] = polylineOf(loops[i].loop);
    }
    // parent[i]: the loop that holds loop i, or n for none.
    std::vector<std::size_t> parent(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        // One point decides for the whole loop, which is enough as long as the loops of a body do
        // not cross one another.
        const Point p = samplePoint(loops[i].loop);
        int holders = 0;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i || !insidePolyline(polys[j], p)) continue;
            ++holders;
            parent[i] = j;
        }
        // No holder makes the loop an outer one and a single holder makes it a hole. With more
        // than one it would be solid within a hole, a nesting that a body of one outer loop and
        // its holes cannot express.
        if (holders > 1)
            fail(r, loops[i].place.line, loops[i].place.key,
                 "the outline lies inside a hole of the body: an island within a hole must be "
                 "a body of its own");
    }
    // Outer loops go first, in a pass of their own, so that the body of a hole exists even when
    // the file lists the hole before the outline around it. bodyOf then leads from an outer loop
    // to its body.
    std::vector<DesignBody> bodies;
    std::vector<std::size_t> bodyOf(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (parent[i] != n) continue;
        bodyOf[i] = bodies.size();
        DesignBody body;
        body.depthLow = depth[0];
        body.depthHigh = depth[1];
        // The first loop of a body is its outer one and runs counter-clockwise; the holes added
        // below run clockwise. writeMechanismText depends on this order, as it tells a hole by its
        // index.
        body.loops.push_back(area[i] > 0 ? std::move(loops[i].loop)
                                         : reversed(std::move(loops[i].loop)));
        body.loopPlaces.push_back(loops[i].place);
        bodies.push_back(std::move(body));
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (parent[i] == n) continue;
        DesignBody& body = bodies[bodyOf[parent[i]]];
        body.loops.push_back(area[i] < 0 ? std::move(loops[i].loop)
                                         : reversed(std::move(loops[i].loop)));
        // Pushed together with the loop, so loops and loopPlaces keep the same length and the same
        // index means the same loop in both.
        body.loopPlaces.push_back(loops[i].place);
        if (static_cast<int>(body.loops.size()) > r.limits.maxLoops)
            fail(r, bodyPlace.line, bodyPlace.key,
                 "more than " + std::to_string(r.limits.maxLoops) + " loops in a body");
    }
    return bodies;
}

// The profiles of one body: profile = ITEM or profile = [ITEM, …].
std::vector<PlacedLoop> bodyLoops(Reading& r, const toml::node& node, const std::string& key) {
    std::vector<PlacedLoop> loops;
    if (node.is_array()) {
        const toml::array& items = *node.as_array();
        if (items.empty()) fail(r, node, key, "expected at least one profile");
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The limit is tested after each item and not at the end, so a long list of profiles
            // stops soon after it has gone over the limit. Holes and outer loops can come from
            // different items, because the sorting happens once the whole list is read.
            std::vector<PlacedLoop> more = profileLoops(r, items[i], indexed(key, i));
            for (PlacedLoop& loop : more) loops.push_back(std::move(loop));
            if (static_cast<int>(loops.size()) > r.limits.maxLoops)
                fail(r, node, key,
                     "more than " + std::to_string(r.limits.maxLoops) + " loops in a body");
        }
        return loops;
    }
    if (!node.is_table()) wrongType(r, node, key, "a profile table or an array of them");
    return profileLoops(r, node, key);
}

struct NamedColour {
    std::string_view name;
    std::array<int, 3> rgb;
};
constexpr NamedColour namedColours[] = {
    {"red", {210, 50, 40}},     {"green", {60, 160, 60}},    {"blue", {40, 80, 200}},
    {"yellow", {230, 200, 40}}, {"orange", {230, 130, 30}},  {"purple", {130, 60, 170}},
    {"cyan", {40, 180, 200}},   {"magenta", {200, 50, 160}}, {"brown", {140, 90, 40}},
    {"grey", {140, 140, 140}},  {"gray", {140, 140, 140}},   {"black", {30, 30, 30}},
    {"white", {245, 245, 245}}, {"steel", {120, 140, 170}},  {"brass", {200, 170, 80}},
};
// Parts without a colour take these in turn.
constexpr std::array<int, 3> palette[] = {{210, 120, 30}, {40, 120, 180}, {60, 160, 60},
                                          {200, 50, 60},  {130, 80, 170}, {140, 140, 140}};

std::array<int, 3> colourOf(const Reading& r, const toml::node& node, const std::string& key) {
    if (node.is_string()) {
        const std::string name = node.as_string()->get();
        for (const NamedColour& c : namedColours)
            if (c.name == name) return c.rgb;
        std::string list;
        for (const NamedColour& c : namedColours)
            list += (list.empty() ? "" : ", ") + std::string(c.name);
        fail(r, node, key, "unknown colour \"" + name + "\" (known: " + list + "; or [r, g, b])");
    }
    const toml::array& a = arrayOf(r, node, key);
    if (a.size() != 3) fail(r, node, key, "expected a colour name or [r, g, b]");
    std::array<int, 3> rgb{};
    for (std::size_t i = 0; i < 3; ++i)
        rgb[i] = static_cast<int>(integerOf(r, a[i], indexed(key, i), 0, 255));
    return rgb;
}

bool validName(const std::string& name) {
    // The name is written as a bare token of the mechanism text, where blanks separate the tokens,
    // so an empty name or one with a space would shift what follows. The cast matters where char
    // is signed: the bytes of UTF-8 letters would be negative and count as control characters.
    if (name.empty()) return false;
    for (const char c : name)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return true;
}

// Puts a part that meshes with an earlier one where its generated profile meets the
// other's: a gear at the centre distance along its line, a rack below its gear, a
// follower on its cam's line of motion, a pawl and a Geneva driver at their pivots. Its
// start follows in placeMeshStarts, once the starts are known.
void placeMeshing(Reading& r, const Design& design, const toml::table& t, const std::string& key,
                  DesignPart& part) {
    const std::string meshKey = keyed(key, "mesh");
    const toml::node& meshNode = *t.get("mesh");
    const std::size_t p = static_cast<std::size_t>(r.mesh);
    const DesignPart& partner = design.parts[p];
    const Generated& them = r.generated[p];
    const Generated& us = r.generated.back();
    MeshLink link;
    // The part has not been added to the design yet, so the present number of parts is the number
    // it will get.
    link.part = static_cast<int>(design.parts.size());
    link.partner = r.mesh;
    link.kind = us.kind;
    link.place = {lineOf(meshNode), meshKey};
    // The placement rules take the partner's reference as the centre it turns about, a meaning it
    // does not have for a sliding part.
    if (partner.motion != DesignMotion::Rotate)
        fail(r, meshNode, meshKey,
             "part \"" + partner.name + "\" slides: only a turning part is meshed with");
    // Needed for gears and racks, whose tables can be read without looking at the partner.
    // Followers, pawls and Geneva drivers had the partner's kind checked by meshPartner when their
    // profiles were made.
    const auto wants = [&](std::string_view kind) {
        if (them.kind != kind)
            fail(r, meshNode, meshKey,
                 "a " + us.kind + " meshes with a part whose profile is a " + std::string(kind));
    };
    try {
        if (us.kind == "gear") {
            wants("gear");
            if (const toml::node* n = t.get("line"))
                link.line = degreesOf(r, *n, keyed(key, "line"));
            // The new pivot lies this far from the partner's in the direction of line: 0° puts it
            // towards +x, 90° towards +y.
            const double distance = gearCenterDistance(them.gear, us.gear);
            part.motion = DesignMotion::Rotate;
            part.reference =
                partner.reference + distance * Point{std::cos(link.line), std::sin(link.line)};
        } else if (us.kind == "rack") {
            wants("gear");
            // The rack slides along x, so its position in that direction comes from its start and
            // the reference gives the height alone.
            part.motion = DesignMotion::SlideX;
            part.reference = {0.0, partner.reference.y - rackMeshDistance(them.gear)};
        } else if (us.kind == "follower") {
            part.motion = DesignMotion::SlideY;
            // The foot lies beside the cam's centre by the follower's offset, and the follower
            // slides along y from there.
            part.reference = partner.reference + camFollowerLine(us.cam).foot;
        } else if (us.kind == "pawl") {
            part.motion = DesignMotion::Rotate;
            part.reference = partner.reference + ratchetPawlPivot(us.ratchet);
        } else if (us.kind == "geneva_driver") {
            part.motion = DesignMotion::Rotate;
            part.reference = partner.reference + genevaDriverPivot(us.geneva);
        } else {
            fail(r, meshNode, meshKey,
                 "only a gear, rack, follower, pawl or geneva_driver profile meshes with "
                 "another part");
        }
    } catch (const ProfileError& error) {
        if (error.message.rfind(r.fileName + ":", 0) == 0) throw;
        fail(r, meshNode, meshKey, error.message);
    }
    // Reached with the profile's kind known; readPart has already refused a line on a part without
    // a mesh key.
    if (t.get("line") && us.kind != "gear")
        fail(r, *t.get("line"), keyed(key, "line"), "only a gear meshes along a line");
    r.links.push_back(link);
}

// The start of every meshing part that [start] does not give, in part order: a gear
// turned to mesh, centred in the tooth spaces, with its partner where that starts; a rack
// moved to mesh; a follower at the lift of its cam's start; pawls and Geneva drivers at 0.
void placeMeshStarts(Reading& r, Design& design, const std::vector<bool>& given) {
    for (const MeshLink& link : r.links) {
        const std::size_t k = static_cast<std::size_t>(link.part);
        // A start written in the file has precedence, even if the teeth do not meet there.
        if (given[k]) continue;
        const std::size_t p = static_cast<std::size_t>(link.partner);
        const Generated& them = r.generated[p];
        const Generated& us = r.generated[k];
        // A partner has a lower number than the part that names it, and the links are in part
        // order, so its start is final by now. In a train of three gears the second is set from
        // the first before the third is set from the second.
        const double partnerStart = design.start[p];
        const Point pivot = design.parts[p].reference;
        // Starts of sliding parts are absolute positions, so the pivot's coordinate is added. For
        // a cam at y = 0 with base radius 30, roller radius 10 and offset 24 the zero lift is
        // √(40² − 24²) = 32; a lift of 5 at the cam's start puts the follower at 37. The cam's
        // start may be any finite angle, since followerLift reduces it to one turn.
        try {
            if (link.kind == "gear")
                design.start[k] = gearMeshAngle(them.gear, us.gear, link.line, partnerStart);
            // Of the rack positions that mesh, a whole pitch apart, the one with the
            // middle of the rack under the pivot.
            else if (link.kind == "rack")
                design.start[k] = pivot.x + rackMeshOffset(them.gear, us.rack, partnerStart);
            else if (link.kind == "follower")
                design.start[k] = pivot.y + camFollowerLine(us.cam).zeroLift +
                                  followerLift(us.cam.motion, partnerStart).lift;
        } catch (const ProfileError& error) {
            fail(r, link.place.line, link.place.key, error.message);
        }
    }
}

DesignPart readPart(Reading& r, const Design& design, const toml::node& node,
                    const std::string& key, std::size_t index) {
    const toml::table& t = tableOf(r, node, key);
    checkKeys(r, t, key,
              {"name", "colour", "color", "rotate", "slide", "through", "angle", "depth", "profile",
               "body", "mesh", "line"});
    // Comes before anything else is read, so that the list holds an entry even for a part without
    // a generator and its indices stay equal to the part numbers.
    r.generated.emplace_back();
    // Cleared so that the partner of the part before does not carry over to this one.
    r.mesh = -1;
    DesignPart part;
    part.place = {lineOf(node), key};
    const toml::node& name = need(r, t, key, "name");
    part.name = textOf(r, name, keyed(key, "name"));
    if (!validName(part.name))
        fail(r, name, keyed(key, "name"), "expected a name without spaces or control characters");
    if (part.name.size() > 200)
        fail(r, name, keyed(key, "name"), "expected a name of at most 200 bytes");
    // Counts through the palette by part number, including parts that have a colour of their own.
    // There are six entries, so the seventh part takes the first one again.
    part.colour = palette[index % std::size(palette)];
    if (t.get("colour") && t.get("color")) fail(r, node, key, "give colour once");
    if (const toml::node* c = t.get("colour")) part.colour = colourOf(r, *c, keyed(key, "colour"));
    if (const toml::node* c = t.get("color")) part.colour = colourOf(r, *c, keyed(key, "color"));

    const toml::node* rotate = t.get("rotate");
    const toml::node* slide = t.get("slide");
    const toml::node* mesh = t.get("mesh");
    if (mesh) {
        const std::string k = keyed(key, "mesh");
        const std::string partner = textOf(r, *mesh, k);
        // The design holds the parts read before this one, so a part can mesh neither with itself
        // nor with a later one. This rules out circles and gives placeMeshStarts its order. It has
        // to happen before the profiles are read, as some generators take their sizes from the
        // partner.
        for (std::size_t i = 0; i < design.parts.size(); ++i)
            if (design.parts[i].name == partner) r.mesh = static_cast<int>(i);
        if (r.mesh < 0) fail(r, *mesh, k, "no part before this one is named \"" + partner + "\"");
        for (const char* motion : {"rotate", "slide", "through", "angle"})
            if (const toml::node* n = t.get(motion))
                fail(r, *n, keyed(key, motion),
                     "a part that meshes with another is placed by it: give no rotate, slide, "
                     "through or angle");
        // The formulas for meshing start from the generated profile as it was made. A partner
        // turned by its angle key would have its teeth elsewhere than they say, whereas a start is
        // part of the calculation.
        if (r.generated[static_cast<std::size_t>(r.mesh)].turned)
            fail(r, *mesh, k,
                 "part \"" + partner + "\" is turned by its angle: give it a start instead");
    } else if (const toml::node* line = t.get("line")) {
        fail(r, *line, keyed(key, "line"), "only a part that meshes with another has a line");
    }
    if (!mesh && (rotate != nullptr) == (slide != nullptr))
        fail(r, node, key,
             "expected one of rotate = [x, y] (the pivot) or slide = \"x\", \"y\" or an angle");
    if (mesh) {
        // Placed once its profile is known.
    } else if (rotate) {
        part.motion = DesignMotion::Rotate;
        part.reference = pointOf(r, *rotate, keyed(key, "rotate"));
        if (const toml::node* through = t.get("through"))
            fail(r, *through, keyed(key, "through"), "only a sliding part has a line of motion");
    } else {
        const std::string k = keyed(key, "slide");
        if (slide->is_string()) {
            const std::string axis = slide->as_string()->get();
            if (axis == "x")
                part.motion = DesignMotion::SlideX;
            else if (axis == "y")
                part.motion = DesignMotion::SlideY;
            else
                fail(r, *slide, k, "expected \"x\", \"y\" or an angle in degrees");
        } else {
            // Anything but a string is read as an angle in degrees, so slide = 0 gives a line
            // along x like "x", though as a different kind of motion.
            part.motion = DesignMotion::SlideAngle;
            part.directionAngle = degreesOf(r, *slide, k);
        }
        if (const toml::node* through = t.get("through"))
            part.reference = pointOf(r, *through, keyed(key, "through"));
    }
    // Applied below to the finished loops, about the part's own origin. For a part that meshes
    // with another it stays 0, because the key was refused above.
    double angle = 0.0;
    if (const toml::node* a = t.get("angle")) angle = degreesOf(r, *a, keyed(key, "angle"));
    r.generated.back().turned = angle != 0.0;

    const toml::node* profile = t.get("profile");
    const toml::node* bodies = t.get("body");
    if ((profile != nullptr) == (bodies != nullptr))
        fail(r, node, key, "expected one of profile (a part of one body) or [[part.body]] tables");
    const auto addBodies = [&](const toml::table& holder, const toml::node& profiles,
                               const std::string& holderKey, const Place& place) {
        // Depth defaults to the layer from 0 to 1. It is looked up in the holder, which is the
        // part itself for a single profile and the body's table otherwise.
        std::array<double, 2> depth{0.0, 1.0};
        if (const toml::node* d = holder.get("depth"))
            depth = rangeOf(r, *d, keyed(holderKey, "depth"));
        std::vector<PlacedLoop> loops = bodyLoops(r, profiles, keyed(holderKey, "profile"));
        // The angle is applied after the at and turn of the profile items, so the whole part turns
        // as one piece. It also comes before sortLoops, which works on the final coordinates.
        for (PlacedLoop& loop : loops) loop.loop = placedLoop(std::move(loop.loop), angle, {0, 0});
        // One set of profiles can give several bodies, one for each outer loop, and they share the
        // same depth. The limit therefore counts bodies of the part and not the tables written in
        // the file.
        for (DesignBody& body : sortLoops(r, std::move(loops), depth, place)) {
            part.bodies.push_back(std::move(body));
            if (static_cast<int>(part.bodies.size()) > r.limits.maxBodies)
                fail(r, place.line, place.key,
                     "more than " + std::to_string(r.limits.maxBodies) + " bodies in a part");
        }
    };
    if (profile) {
        addBodies(t, *profile, key, part.place);
    } else {
        // With separate body tables a depth on the part would have no effect, so it is refused
        // instead of being ignored.
        if (const toml::node* d = t.get("depth"))
            fail(r, *d, keyed(key, "depth"),
                 "give the depth of each body in its [[part.body]] table");
        const std::string k = keyed(key, "body");
        const toml::array& list = arrayOf(r, *bodies, k);
        if (list.empty()) fail(r, *bodies, k, "expected at least one body");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string bodyKey = indexed(k, i);
            const toml::table& body = tableOf(r, list[i], bodyKey);
            checkKeys(r, body, bodyKey, {"depth", "profile"});
            addBodies(body, need(r, body, bodyKey, "profile"), bodyKey, {lineOf(list[i]), bodyKey});
        }
    }
    // Done last because it needs the kind and parameters that the generator recorded while the
    // bodies were read. It sets the motion and the reference, which were left open above.
    if (mesh) placeMeshing(r, design, t, key, part);
    return part;
}

int partNumber(const Reading& r, const Design& design, const toml::node& node,
               const std::string& key) {
    const std::string name = textOf(r, node, key);
    for (std::size_t i = 0; i < design.parts.size(); ++i)
        if (design.parts[i].name == name) return static_cast<int>(i);
    fail(r, node, key, "no part is named \"" + name + "\"");
}

double scriptValue(const Reading& r, const toml::node& node, const std::string& key,
                   bool rotating) {
    // A turning part's rate is given in degrees and kept in radians; a sliding part's is taken as
    // it is. The part's motion must be settled before its rates are read.
    if (rotating) {
        const double value = degreesOf(r, node, key);
        if (std::fabs(value) > maxScriptValue)
            fail(r, node, key, "expected a magnitude at most 1e12");
        return value;
    }
    const double value = numberOf(r, node, key);
    if (std::fabs(value) > maxScriptValue) fail(r, node, key, "expected a magnitude at most 1e12");
    return value;
}

// The box of the element's points (an arc: its whole circle, which holds it).
void growBox(std::array<double, 4>& box, Point p) {
    // Widens the box, in the order x low, x high, y low, y high, until it holds p. Two opposite
    // corners are enough to add a whole rectangle.
    box[0] = std::min(box[0], p.x);
    box[1] = std::max(box[1], p.x);
    box[2] = std::min(box[2], p.y);
    box[3] = std::max(box[3], p.y);
}

// The default view: every part at its start (a rotating part's whole sweep about its
// pivot), with a margin of a twentieth of the larger side.
void defaultView(Design& design) {
    constexpr double none = std::numeric_limits<double>::infinity();
    // Starts inside out, so that the first point sets all four sides. If nothing is added the low
    // side stays above the high one, which is tested after the loop.
    std::array<double, 4> box{none, -none, none, -none};
    for (std::size_t k = 0; k < design.parts.size(); ++k) {
        const DesignPart& part = design.parts[k];
        if (part.motion == DesignMotion::Rotate) {
            // The farthest that the part reaches from its pivot. It needs a square of this half
            // side at any angle, so the start angle does not matter here.
            double reach = 0.0;
            for (const DesignBody& body : part.bodies)
                for (const ProfileLoop& loop : body.loops)
                    for (const ProfileElement& e : loop.elements)
                        reach = std::max(
                            {reach, vectorLength(e.start), vectorLength(e.end),
                             e.kind == ElementKind::Arc ? vectorLength(e.center) + e.radius : 0.0});
            if (reach == 0.0) continue;
            growBox(box, part.reference - Point{reach, reach});
            growBox(box, part.reference + Point{reach, reach});
            continue;
        }
        Point d{1, 0};
        if (part.motion == DesignMotion::SlideY) d = {0, 1};
        if (part.motion == DesignMotion::SlideAngle)
            d = {std::cos(part.directionAngle), std::sin(part.directionAngle)};
        // Removes the part of the reference that lies along the line of motion and puts the start
        // in its place. With motion along x, reference (2, 3) and start 5, t is 2 and the origin
        // becomes (0, 3) + (5, 0) = (5, 3).
        const double t = dot(part.reference, d);
        const Point origin = part.reference - t * d + design.start[k] * d;
        for (const DesignBody& body : part.bodies)
            for (const ProfileLoop& loop : body.loops)
                for (const ProfileElement& e : loop.elements) {
                    if (e.kind == ElementKind::Arc) {
                        growBox(box, origin + e.center - Point{e.radius, e.radius});
                        growBox(box, origin + e.center + Point{e.radius, e.radius});
                    } else {
                        growBox(box, origin + e.start);
                        growBox(box, origin + e.end);
                    }
                }
    }
    if (!(box[0] <= box[1])) box = {-1, 1, -1, 1};
    // The margin comes from the larger side and is the same all round, so a long flat design is
    // not squeezed against the edge. A box of 20 by 10 gets a margin of 1 and a view of 22 by 12.
    double side = std::max(box[1] - box[0], box[3] - box[2]);
    if (!(side > 0)) side = std::max({1.0, std::fabs(box[0]), std::fabs(box[2])});
    const double margin = side / 20;
    design.viewXmin = box[0] - margin;
    design.viewXmax = box[1] + margin;
    design.viewYmin = box[2] - margin;
    design.viewYmax = box[3] + margin;
}

Design readDesignTree(Reading& r, const toml::table& root) {
    checkKeys(r, root, "", {"tolerance", "part", "pair", "step", "start", "view", "unit"});
    Design design;
    // Stand in when the file has no such table, so that a message about the computed starts or
    // view still has a place to name.
    design.startPlace = {1, "start"};
    design.viewPlace = {1, "view"};
    if (const toml::node* unit = root.get("unit")) {
        const std::optional<LengthUnit> known = lengthUnitFromName(textOf(r, *unit, "unit"));
        if (!known) fail(r, *unit, "unit", "expected one of \"mm\", \"cm\", \"m\", \"in\", \"ft\"");
        // Stored twice: in the design for its users, and in the Reading for DXF files, whose
        // loading while the parts are read needs the unit already.
        r.unit = *known;
        design.unit = *known;
    }
    double tolerance = 0.001;
    if (const toml::node* n = root.get("tolerance"))
        tolerance = positiveLengthOf(r, *n, "tolerance");
    r.tolerance = tolerance;

    const toml::node& parts = need(r, root, "", "part");
    const toml::array& partList = arrayOf(r, parts, "part");
    if (partList.empty()) fail(r, parts, "part", "expected at least one part");
    if (partList.size() > static_cast<std::size_t>(maxDesignParts))
        fail(r, parts, "part", "expected at most " + std::to_string(maxDesignParts) + " parts");
    for (std::size_t i = 0; i < partList.size(); ++i) {
        // The part is read against the design as it stands and added afterwards, so readPart sees
        // the earlier parts alone. The test for a name used twice comes in between; later lookups
        // by name then have one answer.
        DesignPart part = readPart(r, design, partList[i], indexed("part", i), i);
        for (const DesignPart& other : design.parts)
            if (other.name == part.name)
                fail(r, part.place.line, keyed(part.place.key, "name"),
                     "another part is named \"" + part.name + "\"");
        design.parts.push_back(std::move(part));
    }

    if (const toml::node* pairs = root.get("pair")) {
        const toml::array& list = arrayOf(r, *pairs, "pair");
        if (list.size() > static_cast<std::size_t>(maxDesignPairs))
            fail(r, *pairs, "pair",
                 "expected at most " + std::to_string(maxDesignPairs) + " pairs");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string key = indexed("pair", i);
            const toml::table& t = tableOf(r, list[i], key);
            checkKeys(r, t, key, {"parts", "tolerance"});
            DesignPair pair;
            pair.place = {lineOf(list[i]), key};
            const toml::node& names = need(r, t, key, "parts");
            const toml::array& two = arrayOf(r, names, keyed(key, "parts"));
            if (two.size() != 2) fail(r, names, keyed(key, "parts"), "expected two part names");
            pair.first = partNumber(r, design, two[0], indexed(keyed(key, "parts"), 0));
            pair.second = partNumber(r, design, two[1], indexed(keyed(key, "parts"), 1));
            if (pair.first == pair.second)
                fail(r, names, keyed(key, "parts"), "expected two different parts");
            // The design's tolerance applies unless the pair gives its own.
            pair.tolerance = tolerance;
            if (const toml::node* n = t.get("tolerance"))
                pair.tolerance = positiveLengthOf(r, *n, keyed(key, "tolerance"));
            design.pairs.push_back(pair);
        }
    }

    design.start.assign(design.parts.size(), 0.0);
    // Tells a start of 0 that was written in the file from one that was not given, as both look
    // the same in design.start.
    std::vector<bool> given(design.parts.size(), false);
    if (const toml::node* start = root.get("start")) {
        const toml::table& t = tableOf(r, *start, "start");
        design.startPlace = {lineOf(*start), "start"};
        for (auto&& [name, value] : t) {
            const std::string key = keyed("start", name.str());
            int k = -1;
            for (std::size_t i = 0; i < design.parts.size(); ++i)
                if (design.parts[i].name == name.str()) k = static_cast<int>(i);
            if (k < 0) fail(r, value, key, "no part is named \"" + std::string(name.str()) + "\"");
            // The same number means degrees for a turning part and a length for a sliding one. The
            // motions are known here for meshing parts too, as placeMeshing set them.
            const bool rotating =
                design.parts[static_cast<std::size_t>(k)].motion == DesignMotion::Rotate;
            design.start[static_cast<std::size_t>(k)] =
                rotating ? degreesOf(r, value, key) : lengthOf(r, value, key);
            given[static_cast<std::size_t>(k)] = true;
        }
    }

    // Waits for the whole [start] table, since a computed start depends on that of the partner,
    // which the file may give.
    placeMeshStarts(r, design, given);

    // The presence of the key counts and not the number of its entries: step = [] leaves the
    // design without steps, while leaving the key out gives the default turn when the first part
    // rotates.
    if (const toml::node* steps = root.get("step")) {
        const toml::array& list = arrayOf(r, *steps, "step");
        if (list.size() > static_cast<std::size_t>(maxDesignSteps))
            fail(r, *steps, "step",
                 "expected at most " + std::to_string(maxDesignSteps) + " steps");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string key = indexed("step", i);
            const toml::table& t = tableOf(r, list[i], key);
            checkKeys(r, t, key, {"duration", "drive"});
            DesignStep step;
            step.place = {lineOf(list[i]), key};
            const toml::node& duration = need(r, t, key, "duration");
            step.duration = numberOf(r, duration, keyed(key, "duration"));
            if (!(step.duration > 0) || step.duration > maxScriptValue)
                fail(r, duration, keyed(key, "duration"),
                     "expected a duration above 0 and at most 1e12");
            if (const toml::node* drive = t.get("drive")) {
                const std::string driveKey = keyed(key, "drive");
                const toml::table& rates = tableOf(r, *drive, driveKey);
                if (rates.size() > static_cast<std::size_t>(maxStepDrives))
                    fail(r, *drive, driveKey,
                         "expected at most " + std::to_string(maxStepDrives) + " drives");
                for (auto&& [name, value] : rates) {
                    const std::string k = keyed(driveKey, name.str());
                    int part = -1;
                    for (std::size_t p = 0; p < design.parts.size(); ++p)
                        if (design.parts[p].name == name.str()) part = static_cast<int>(p);
                    if (part < 0)
                        fail(r, value, k, "no part is named \"" + std::string(name.str()) + "\"");
                    const bool rotating =
                        design.parts[static_cast<std::size_t>(part)].motion == DesignMotion::Rotate;
                    step.drives.push_back({part, scriptValue(r, value, k, rotating)});
                }
            }
            design.steps.push_back(std::move(step));
        }
    } else if (design.parts.front().motion == DesignMotion::Rotate) {
        // Without a script the first part makes one turn in one time unit.
        DesignStep step;
        step.duration = 1.0;
        step.drives.push_back({0, 2 * std::numbers::pi});
        step.place = {1, "step"};
        design.steps.push_back(std::move(step));
    }

    if (const toml::node* view = root.get("view")) {
        const toml::table& t = tableOf(r, *view, "view");
        checkKeys(r, t, "view", {"x", "y"});
        design.viewPlace = {lineOf(*view), "view"};
        const std::array<double, 2> x = rangeOf(r, need(r, t, "view", "x"), "view.x");
        const std::array<double, 2> y = rangeOf(r, need(r, t, "view", "y"), "view.y");
        design.viewXmin = x[0];
        design.viewXmax = x[1];
        design.viewYmin = y[0];
        design.viewYmax = y[1];
    } else {
        // Uses the starts to place the sliding parts, so it has to follow placeMeshStarts.
        defaultView(design);
    }
    return design;
}

// Builds the text line by line, each line with its design place.
struct TextWriter {
    MechanismText out;
    std::string line;

    void put(const std::string& token) {
        if (!line.empty()) line += ' ';
        line += token;
    }
    void end(const Place& place) {
        // Recorded before the line is appended, so the value is the offset of its first character
        // and the first entry is 0. The two lists grow together, one entry per line;
        // placeReaderMessage searches one and takes the answer from the other.
        out.lineStarts.push_back(out.text.size());
        out.lineSources.push_back(place);
        out.text += line;
        out.text += '\n';
        line.clear();
    }
};

void writeElement(TextWriter& w, const ProfileElement& e) {
    if (e.kind == ElementKind::Segment) {
        for (const std::string& t :
             {std::string("0"), std::string("0"), number(e.start.x), number(e.start.y),
              number(e.end.x), number(e.end.y), std::string("1")})
            w.put(t);
        return;
    }
    // The file's arc runs counter-clockwise from its first point to its second; a
    // clockwise one is written from its end, with the flag that it is travelled back.
    const Point first = e.counterClockwise ? e.start : e.end;
    // A clockwise quarter from (0, 1) to (1, 0) is written with the points (1, 0) and (0, 1) and
    // the flag 0, which describes the same curve.
    const Point second = e.counterClockwise ? e.end : e.start;
    for (const std::string& t :
         {std::string("0"), std::string("1"), number(first.x), number(first.y), number(second.x),
          number(second.y), std::string(e.counterClockwise ? "1" : "0"), number(e.center.x),
          number(e.center.y), number(e.radius), std::string("0"), std::string("0")})
        w.put(t);
}

}  // namespace

// A bare ".toml" does not count, as a character must come before the ending. Capitals are not
// matched, so "A.TOML" is not taken for a design.
bool isDesignFileName(const std::string& fileName) {
    return fileName.size() > 5 && fileName.compare(fileName.size() - 5, 5, ".toml") == 0;
}

DesignRead readDesignText(const std::string& text, const std::string& fileName,
                          const std::string& baseDirectory, const DesignLimits& limits) {
    DesignRead result;
    Reading r;
    r.fileName = fileName;
    r.baseDirectory = baseDirectory;
    r.limits = limits;
    try {
        // Tested before parsing, so an oversized text costs no parser time or memory.
        // readDesignFile hands over at most one byte more than the limit, which is just enough to
        // be refused here.
        if (text.size() > limits.maxFileBytes)
            fail(r, 1, "",
                 "the file is larger than " + std::to_string(limits.maxFileBytes) + " bytes");
        toml::table root;
        try {
            root = toml::parse(text, fileName);
        } catch (const toml::parse_error& error) {
            std::string description(error.description());
            // The parser's description may span several lines; a message is kept to one.
            std::replace(description.begin(), description.end(), '\n', ' ');
            fail(r, static_cast<int>(std::max<toml::source_index>(error.source().begin.line, 1)),
                 "", description);
        }
        result.design = readDesignTree(r, root);
        // Reached when the whole tree was read without an error; a refused design returns its
        // message and not the warnings gathered on the way.
        result.warnings = std::move(r.warnings);
    } catch (const ProfileError& error) {
        result.ok = false;
        result.message = error.message;
        // Drops whatever was stored so far, so the caller does not find a half-read design next to
        // the error.
        result.design = {};
    }
    return result;
}

DesignRead readDesignFile(const std::string& fileName, const DesignLimits& limits) {
    DesignRead result;
    result.ok = false;
    std::error_code kindError;
    // On some systems a directory can be opened as a file and fails later with a vague error. The
    // form with an error code does not throw; a missing file answers false and is reported by the
    // open below.
    if (std::filesystem::is_directory(fileName, kindError)) {
        result.message = fileName + ": is a directory";
        return result;
    }
    errno = 0;
    std::ifstream file(fileName, std::ios::binary);
    if (!file) {
        const char* reason = errno != 0 ? std::strerror(errno) : "cannot be opened";
        result.message = fileName + ": cannot open the file: " + reason;
        return result;
    }
    // Read at most one byte past the limit, so that /dev/zero ends too.
    std::string text;
    text.resize(limits.maxFileBytes + 1);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reaching the end before the buffer is full sets the end and fail bits, which is normal for a
    // file within the limit. A real read error sets the bad bit, so that is the one tested.
    if (file.bad()) {
        result.message = fileName + ": cannot read the file";
        return result;
    }
    text.resize(static_cast<std::size_t>(file.gcount()));
    const std::string base = std::filesystem::path(fileName).parent_path().string();
    // A name without a folder has an empty parent path; "." stands for the current directory, from
    // which its DXF files are then found.
    return readDesignText(text, fileName, base.empty() ? "." : base, limits);
}

MechanismText writeMechanismText(const Design& design) {
    TextWriter w;
    const Place top{1, ""};
    for (const std::string& t :
         {std::string("0"), std::string("0"), std::to_string(design.parts.size()),
          std::to_string(design.pairs.size()), std::string("0"), std::string("0")})
        w.put(t);
    w.end(top);
    for (const DesignPart& part : design.parts) {
        w.put(part.name);
        w.put(std::to_string(part.bodies.size()));
        for (int c : part.colour) w.put(std::to_string(c));
        w.put("0");
        w.end(part.place);
        int type = 3;
        switch (part.motion) {
            case DesignMotion::Rotate:
                type = 3;
                break;
            case DesignMotion::SlideX:
                type = 1;
                break;
            case DesignMotion::SlideY:
                type = 2;
                break;
            case DesignMotion::SlideAngle:
                type = 4;
                break;
        }
        for (const std::string& t :
             {std::to_string(type), number(part.reference.x), number(part.reference.y),
              std::string("0"), std::string("0"), std::string("0"), number(part.directionAngle)})
            w.put(t);
        w.end(part.place);
        for (const DesignBody& body : part.bodies) {
            w.put(std::to_string(body.loops.size()));
            w.put(number(body.depthLow));
            w.put(number(body.depthHigh));
            // A line that belongs to a whole body is traced to its outer loop, which is the first.
            // sortLoops creates a body together with its outer loop, so there is one to take.
            w.end(body.loopPlaces.front());
            for (std::size_t i = 0; i < body.loops.size(); ++i) {
                const ProfileLoop& loop = body.loops[i];
                const Place& place = body.loopPlaces[i];
                w.put("1");
                w.put(std::to_string(loop.elements.size()));
                w.end(place);
                // A hole is listed from its last element to its first.
                const std::size_t n = loop.elements.size();
                for (std::size_t k = 0; k < n; ++k) {
                    // Loop 0 is the outer one and is listed forwards; a larger index means a hole.
                    // This rests on the order in which sortLoops fills a body.
                    writeElement(w, loop.elements[i == 0 ? k : n - 1 - k]);
                    w.end(place);
                }
                w.put("1");
                w.put("0");
                w.end(place);
            }
        }
    }
    for (const DesignPair& pair : design.pairs) {
        w.put(std::to_string(pair.first));
        w.put(std::to_string(pair.second));
        w.put(number(pair.tolerance));
        // One entry per pair in the order written, so the number of a pair in a reader's message
        // is its index here.
        w.out.pairSources.push_back(pair.place);
        w.end(pair.place);
    }
    w.put(std::to_string(design.steps.size()));
    w.end(design.steps.empty() ? Place{1, "step"} : design.steps.front().place);
    for (const DesignStep& step : design.steps) {
        w.put(number(step.duration));
        w.put(std::to_string(step.drives.size()));
        for (const DesignDrive& drive : step.drives) {
            w.put(std::to_string(drive.part));
            w.put(number(drive.rate));
        }
        w.end(step.place);
    }
    for (double start : design.start) w.put(number(start));
    // The starts share one line in part order, so a message about one of them leads to the [start]
    // table as a whole and not to a single key.
    w.end(design.startPlace);
    for (const std::string& t :
         {std::string("0"), std::string("0"), number(design.viewXmin), number(design.viewXmax),
          number(design.viewYmin), number(design.viewYmax), std::string("0")})
        w.put(t);
    w.end(design.viewPlace);
    // A member of a local object is not moved on return by itself; without the move the text and
    // its lists would be copied.
    return std::move(w.out);
}

std::string placeReaderMessage(const MechanismText& text, const std::string& fileName,
                               std::size_t offset, const std::string& message) {
    std::string rest = message;
    const std::string prefix = fileName + ": ";
    // Taken off here and written again below with the line number behind it, so the file name does
    // not appear twice.
    if (rest.compare(0, prefix.size(), prefix) == 0) rest.erase(0, prefix.size());
    Place place{1, ""};
    // A pair's analysis runs after every pair record is read: its message names the record.
    std::size_t digits = 0;
    if (rest.compare(0, 5, "pair ") == 0) {
        while (5 + digits < rest.size() && rest[5 + digits] >= '0' && rest[5 + digits] <= '9')
            ++digits;
    }
    // Wants one to five digits followed by a colon or a comma, so "pair 12: ..." is recognised and
    // an ordinary sentence beginning with "pair " is not. The bound on the digits also keeps stoul
    // within its range. For a pair the offset would mislead, since the reader has moved on by
    // then.
    const bool ofPair = digits > 0 && digits < 6 && 5 + digits < rest.size() &&
                        (rest[5 + digits] == ':' || rest[5 + digits] == ',');
    const std::size_t pairIndex = ofPair ? std::stoul(rest.substr(5, digits)) : 0;
    if (ofPair && pairIndex < text.pairSources.size()) {
        place = text.pairSources[pairIndex];
    } else if (!text.lineStarts.empty()) {
        // The last token read ends before offset; white space after it does not count.
        std::size_t at = std::min(offset, text.text.size());
        while (at > 0 && std::isspace(static_cast<unsigned char>(text.text[at - 1]))) --at;
        // Steps from the end of the last token onto its last character. Take lines starting at 0,
        // 10 and 25 and an offset of 25: the line break at 24 is skipped and at becomes 23, which
        // lies in the second line. Without these steps the third would be blamed.
        if (at > 0) --at;
        const auto next = std::upper_bound(text.lineStarts.begin(), text.lineStarts.end(), at);
        // upper_bound finds the first line that starts after at, and the one before it holds at.
        // As the first line starts at 0, the search does not stop at the first entry and the
        // subtraction is valid.
        place = text.lineSources[static_cast<std::size_t>(next - text.lineStarts.begin()) - 1];
    }
    return fileName + ":" + std::to_string(place.line) + ": " +
           (place.key.empty() ? std::string() : place.key + ": ") + rest;
}

std::size_t consumedOffset(std::istream& in) {
    // Asks the buffer and not the stream: tellg answers −1 once a read has failed, which is when
    // the position is wanted for a message. Seeking by 0 from the current place moves nothing. A
    // buffer that cannot tell its position gives 0.
    std::streambuf* buffer = in.rdbuf();
    if (!buffer) return 0;
    const std::streampos at = buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    return at < 0 ? 0 : static_cast<std::size_t>(at);
}

}  // namespace kinemap
