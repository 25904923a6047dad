#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "design/dxf.h"
#include "design/profile.h"
#include "geometry/element.h"

namespace kinemap {

// A design file describes a mechanism by name in TOML: parts with their motion, colour
// and profiles (polygons, segments and arcs, circles, DXF layers, generated gears, racks,
// cams, ratchets and Geneva drives), pairs, the motion script, the starting positions
// and the view. It is read into a Design and written as the equivalent mechanism file
// text, which the mechanism reader then reads; every record of that text keeps the
// design line it came from, so that a later error names the design file and its line.
// Angles are degrees in the design file and radians in the Design; lengths are in the
// file's one unit.

// Where a value stands in the design file.
struct DesignPlace {
    // Line of the design file, 1 first.
    int line = 1;
    // The key's path as the user wrote it: "part[1].profile.gear.teeth"; empty for the
    // file as a whole.
    std::string key;
};

// One body: a depth interval and its loops, outer first.
struct DesignBody {
    // The depth interval, depthLow < depthHigh.
    double depthLow = 0.0;
    double depthHigh = 1.0;
    // loops[0] is the outer boundary, counter-clockwise (material on its left); every
    // further loop is a hole inside it, clockwise. Ends are joined exactly, in the part's
    // own frame (the part's angle already applied).
    std::vector<ProfileLoop> loops;
    // The profile each loop came from, one per loop.
    std::vector<DesignPlace> loopPlaces;
};

// How a part moves, with the mechanism file's motion types.
enum class DesignMotion { Rotate, SlideX, SlideY, SlideAngle };

struct DesignPart {
    // A name without white space, unique within the design.
    std::string name;
    // Red, green, blue in 0 … 255.
    std::array<int, 3> colour{200, 200, 200};
    DesignMotion motion = DesignMotion::Rotate;
    // The pivot (Rotate) or a point of the line of motion (Slide*).
    Point reference;
    // SlideAngle only: the direction of motion, radians counter-clockwise from +x.
    double directionAngle = 0.0;
    // Each body of the design file with two or more separate outer loops becomes one
    // body per outer loop, with the same depth interval.
    std::vector<DesignBody> bodies;
    DesignPlace place;
};

struct DesignPair {
    // Part numbers (indices in Design::parts), first != second.
    int first = 0;
    int second = 0;
    // The pair's curve tolerance, > 0, in length units.
    double tolerance = 0.001;
    DesignPlace place;
};

struct DesignDrive {
    // Part number.
    int part = 0;
    // Radians per time unit (rotating part) or length units per time unit (sliding).
    double rate = 0.0;
};

struct DesignStep {
    // Time units, > 0.
    double duration = 0.0;
    std::vector<DesignDrive> drives;
    DesignPlace place;
};

// A design read and checked, in the units of the mechanism file.
struct Design {
    // The design's length unit (unit = "mm", …), which DXF files are scaled to.
    LengthUnit unit = LengthUnit::Unitless;
    std::vector<DesignPart> parts;
    std::vector<DesignPair> pairs;
    std::vector<DesignStep> steps;
    // One per part: radians (rotating) or length along the direction from the foot of
    // the perpendicular from the origin onto the line of motion (sliding).
    std::vector<double> start;
    // The parts window's initial box, xmin < xmax and ymin < ymax.
    double viewXmin = -1.0;
    double viewXmax = 1.0;
    double viewYmin = -1.0;
    double viewYmax = 1.0;
    // Where the starting positions and the view are given (the file's first line when
    // they are the defaults).
    DesignPlace startPlace;
    DesignPlace viewPlace;
};

// Bounds on what a design file may make the program read and build, so that every input
// ends in bounded time and memory.
struct DesignLimits {
    // Largest design file, in bytes (a thousand-tooth gear written out by hand takes
    // well under a megabyte).
    std::size_t maxFileBytes = 16u << 20;
    // Most elements of all loops together: the mechanism reader's own bound.
    long long maxElements = 1'000'000;
    // Most bodies of one part, and most loops of one body.
    int maxBodies = 1000;
    int maxLoops = 10'000;
};

// The outcome of reading a design file: on failure message is the one line
// "FILE:LINE: key: message" and design must not be used.
struct DesignRead {
    bool ok = true;
    std::string message;
    Design design;
    // What DXF files gave that was left out, one "FILE:LINE: key: …" line each.
    std::vector<std::string> warnings;
};

// Whether the file name is a design file's: it ends in ".toml".
bool isDesignFileName(const std::string& fileName);

// Reads the design file; DXF files it names are read relative to its directory.
DesignRead readDesignFile(const std::string& fileName, const DesignLimits& limits = {});

// Reads design file text; fileName is the name messages give, baseDirectory the
// directory that DXF paths are relative to.
DesignRead readDesignText(const std::string& text, const std::string& fileName,
                          const std::string& baseDirectory, const DesignLimits& limits = {});

// The mechanism file text of a design, with the design place of every line.
struct MechanismText {
    std::string text;
    // One per line of text (line k starts at lineStarts[k]), the place it came from.
    std::vector<DesignPlace> lineSources;
    std::vector<std::size_t> lineStarts;
    // One per pair record.
    std::vector<DesignPlace> pairSources;
};

// Writes the design as a mechanism file (sections 1 to 10): each loop as one chain
// placed once, holes listed in the reverse of their travel as the format wants, every
// number in the shortest form that reads back as the same double.
MechanismText writeMechanismText(const Design& design);

// The message of the mechanism reader on the design's text ("FILE: context: text"), made
// into "FILE:LINE: key: context: text": the line is the design's for the record the
// reader stopped in (offset: how far it had read into text), or for pair K when the
// message is of pair record K (whose analysis runs after every record is read).
std::string placeReaderMessage(const MechanismText& text, const std::string& fileName,
                               std::size_t offset, const std::string& message);

// How far the reader has read into the stream, for placeReaderMessage; 0 when the
// stream cannot tell.
std::size_t consumedOffset(std::istream& in);

}  // namespace kinemap
