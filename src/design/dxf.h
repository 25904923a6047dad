#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "design/profile.h"

namespace kinemap {

// The length units a profile can be read into or written in. Unitless takes lengths as
// they are written.
enum class LengthUnit : std::uint8_t { Unitless, Millimetre, Centimetre, Metre, Inch, Foot };

// The name of a unit as a design file writes it: "", "mm", "cm", "m", "in", "ft".
const char* lengthUnitName(LengthUnit unit);

// The unit of a name of lengthUnitName ("" is Unitless); nullopt for any other name.
std::optional<LengthUnit> lengthUnitFromName(std::string_view name);

// The factor that turns a length in unit from into one in unit to (25.4 from Inch to
// Millimetre); 1 when either is Unitless.
double lengthUnitScale(LengthUnit from, LengthUnit to);

// Bounds on what one DXF file may make the reader do, so that any input ends in time and
// memory linear in its size. The defaults lie far above any real outline.
struct DxfLimits {
    // Longest line of the file, in bytes without its line break. Text values are at most
    // a few hundred characters in practice; numbers are shorter.
    std::size_t maxLineLength = 4096;
    // Most pieces (segments and arcs, a polyline's spans each counted) the chosen layer
    // may give, and most vertices of any one polyline of the file. A gear of 200 teeth
    // drawn with 10 elements a tooth is 2000.
    std::size_t maxPieces = 1'000'000;
    // Most entities of the ENTITIES section, on any layer (VERTEX entities counted). Each
    // costs the reader a few microseconds and no memory once read past.
    std::size_t maxEntities = 20'000'000;
    // Largest magnitude of any coordinate or radius, in the file's unit and again after
    // scaling to the caller's unit; the mechanism reader refuses lengths beyond 1e12.
    double maxLength = 1e12;
};

// What to read: the layer, the unit and the join tolerance.
struct DxfReadOptions {
    // The layer whose entities make the profile, compared without regard to ASCII case
    // (as CAD does); entities without a layer are on layer "0".
    std::string layer = "0";
    // The unit the profile is wanted in. The file's $INSUNITS gives its own unit; lengths
    // are scaled from it to this one. A file without a unit ($INSUNITS absent or 0), or
    // unit Unitless here, leaves the lengths as written.
    LengthUnit unit = LengthUnit::Unitless;
    // Largest distance, in the caller's unit (after scaling), between two piece ends that
    // are joined into one point; finite and >= 0. Pieces shorter than it are dropped. Two
    // or more other ends within it of one end are refused as a branching outline.
    double joinTolerance = 1e-6;
    DxfLimits limits;
};

// A profile read from a DXF file and what the reader had to tell about it.
struct DxfReadResult {
    // Closed loops, in the order of their first piece in the file. Each loop runs in the
    // direction of that piece (a LINE from its start, an ARC or CIRCLE counter-clockwise,
    // a polyline in its vertex order); the other pieces are reversed as needed. Shared
    // ends are bitwise equal; an arc whose end was moved onto its neighbour's gets its
    // centre moved onto the new chord's bisector (and its radius from there), so both
    // ends stay on its circle.
    Profile profile;
    // One line each, "line N: ...", for what was skipped: each kind of entity on the
    // layer that is not read (TEXT, POINT, INSERT, ...; once a kind), pieces shorter than
    // the tolerance, and a file without a unit when a unit was asked for.
    std::vector<std::string> warnings;
};

// Reads the LINE, ARC, CIRCLE, LWPOLYLINE and POLYLINE (with its VERTEX and SEQEND)
// entities of options.layer from the ENTITIES section of an ASCII DXF file (any version
// from R12 on; "\r\n" or "\n" line breaks) and joins them into closed loops. Arcs stay
// arcs: a polyline bulge becomes an arc with its exact centre and radius. Only an arc
// whose chord is under 1e-9 of its radius is changed: a flat one (turning less than 1e-9
// rad) becomes the segment of its chord, one all but closed the full circle; one whose
// chord is within the join tolerance is dropped, or made the full circle when it turns
// half a turn or more. Entities whose extrusion is (0, 0, -1) are mirrored into the
// drawing plane; other extrusions are refused. Open the stream in binary mode.
//
// Throws ProfileError, with one line "line N: ..." (N counting the file's lines from 1),
// for: a binary DXF file, a line or a count past options.limits, a number that does not
// read, is not finite or is past maxLength, a truncated file, an unknown $INSUNITS code,
// SPLINE, ELLIPSE, a spline-fit, 3D or mesh POLYLINE on the layer (curves that would not
// stay exact), a layer with nothing to read, a branching outline, and an outline that
// does not close (its gap, and the two open ends: their coordinates, entity kind, handle
// and line).
DxfReadResult readDxfProfile(std::istream& in, const DxfReadOptions& options);

// How to write a profile as DXF.
struct DxfWriteOptions {
    // The layer of every entity: 1 to 255 characters, none of them a control character or
    // one of < > / \ " : ; ? * | = `.
    std::string layer = "0";
    // The profile's unit, written as $INSUNITS.
    LengthUnit unit = LengthUnit::Unitless;
};

// Writes profile as an R12 ASCII DXF file (a HEADER with $ACADVER and $INSUNITS, and an
// ENTITIES section): a loop that is one full circle becomes a CIRCLE (which has no sense:
// it reads back counter-clockwise), every other loop a
// closed POLYLINE whose VERTEX bulges carry its arcs (a full circle inside a longer loop
// is written as two half circles). Numbers are written in their shortest form that reads
// back to the same double, so vertices keep their bits. Throws ProfileError ("loop L,
// element E: ...") for a bad layer name, a loop that is empty or whose elements do not
// meet end to end exactly, and coordinates or radii that are not finite.
void writeDxfProfile(const Profile& profile, std::ostream& out, const DxfWriteOptions& options);

}  // namespace kinemap
