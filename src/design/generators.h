#pragma once

// Generated parts: involute spur gears, racks, disc cams synthesised from a follower
// motion, a ratchet wheel with its pawl and a Geneva wheel with its driver. Each maker
// takes a plain parameter record and returns the part's Profile in its own frame, or
// throws ProfileError with one line that names the parameter at fault (the caller puts
// the file and key in front). The placement helpers give what a design file needs to put
// two generated parts together (centre distances, pivots, lines of motion, start
// angles).
//
// Units: lengths in the design's one unit; angles in radians, counter-clockwise
// positive. Curved outlines that are not circles (involutes, cam envelopes) are
// approximated by biarcs (two tangent arcs) within the record's tolerance: both ends of
// every biarc lie on the true curve with its tangent, and nine points of the true curve
// inside every biarc lie within tolerance of it (a biarc that misses is split in two),
// which on these smooth curves bounds the deviation all along.

#include <vector>

#include "design/profile.h"

namespace kinemap {

// 20° in radians, the usual pressure angle.
inline constexpr double standardPressureAngle = 0.3490658503988659;

// An external involute spur gear. Frame: the pivot at the origin; at rotation 0 tooth 0
// is centred on the +x axis, tooth k on the direction 2πk/teeth.
struct GearParams {
    // Number of teeth, at least 3.
    int teeth = 20;
    // The module (reference pitch diameter / teeth), in length units, > 0.
    double module = 1.0;
    // Pressure angle of the reference circle, radians, in (0, π/4].
    double pressureAngle = standardPressureAngle;
    // Addendum (tip above the reference circle) as a multiple of the module, > 0, before
    // the profile shift.
    double addendum = 1.0;
    // Dedendum (root below the reference circle) as a multiple of the module, > 0,
    // before the profile shift.
    double dedendum = 1.25;
    // Profile shift as a multiple of the module: positive moves the tip and root circles
    // out by shift·module and thickens the teeth by 2·shift·module·tan(pressureAngle)
    // at the reference circle. Also the cure for undercut.
    double profileShift = 0.0;
    // The circular backlash of the pair, measured on the reference circle, in length
    // units, ≥ 0. Each gear of the pair is thinned by half of it, so that two gears made
    // with the same value and placed at gearCenterDistance have this backlash on their
    // reference circles (scaled by cos α / cos α_w on the operating pitch circles when
    // the shifts do not add up to 0). A rack made with the same value takes its half too.
    double backlash = 0.0;
    // Radius of the root fillet as a multiple of the module, ≥ 0 (0: a sharp corner
    // between flank and root circle). The fillet is an arc tangent to the root circle
    // and to the flank (the involute, or its radial continuation below the base circle);
    // it must fit within the tooth space.
    double rootFillet = 0.38;
    // Greatest distance of the true involute from its arcs, length units, > 0. A
    // fraction of the pair's tolerance, say a tenth.
    double tolerance = 1e-3;
    // Radius of a central bore, a second loop (a hole), 0 for none; less than the root
    // radius.
    double boreRadius = 0.0;
};

// The circles of a gear, from its parameters (no profile made).
struct GearCircles {
    double pitchRadius = 0;  // reference circle, module·teeth/2
    double baseRadius = 0;   // pitchRadius·cos(pressureAngle)
    double tipRadius = 0;    // pitchRadius + (addendum + profileShift)·module
    double rootRadius = 0;   // pitchRadius − (dedendum − profileShift)·module
    // Where the involute part of the flank starts (above the fillet and any radial part).
    double formRadius = 0;
    // Tooth thickness as an arc of the reference circle, backlash share taken off.
    double pitchThickness = 0;
    // The least profile shift (multiple of the module) that avoids undercut:
    // addendum − teeth·sin²(pressureAngle)/2.
    double minimumShift = 0;
};

// The circles of a gear; throws ProfileError on parameters out of range.
GearCircles gearCircles(const GearParams& gear);

// The outline of the gear: one loop of teeth (tips and roots arcs of their circles,
// flanks biarcs within tolerance, fillets arcs), and a second loop for the bore when
// boreRadius > 0. Throws ProfileError on parameters out of range, on undercut (profile
// shift below GearCircles::minimumShift: too few teeth for the pressure angle; the
// message names the least shift), on pointed teeth (no tip land left) and on a fillet
// that does not fit the tooth space.
Profile makeGear(const GearParams& gear);

// The centre distance of two gears meshing without backlash (apart from the thinning
// their backlash makes): from the sum of their profile shifts through the involute
// function, module·(z1 + z2)/2 when the shifts add up to 0. Both need the same module
// and pressure angle. Throws ProfileError when they differ, and when the pair
// interferes: a tip of one gear would reach below the other's form circle.
double gearCenterDistance(const GearParams& a, const GearParams& b);

// The rotation of gear b that meshes it, centred in the tooth spaces, with gear a: a's
// pivot at the origin turned by aAngle, b's pivot at gearCenterDistance along the
// direction lineAngle (radians). The gears then turn at the ratio −a.teeth/b.teeth.
double gearMeshAngle(const GearParams& a, const GearParams& b, double lineAngle, double aAngle);

// A straight rack to mesh with gears of the same module, pressure angle, addendum,
// dedendum and backlash. Frame: the pitch line is the x axis, the teeth point to +y,
// tooth 0 is centred on x = 0 and tooth k on x = k·π·module; the body runs from
// x = −π·module/2 to x = (teeth − 1/2)·π·module (ends in the middle of a tooth space)
// and from the root line down by bodyHeight.
struct RackParams {
    // Number of teeth, ≥ 1.
    int teeth = 10;
    // Module, length units, > 0 (the pitch is π·module).
    double module = 1.0;
    // Pressure angle (flank angle from the y axis), radians, in (0, π/4].
    double pressureAngle = standardPressureAngle;
    // Addendum and dedendum as multiples of the module, > 0 (above and below the pitch
    // line).
    double addendum = 1.0;
    double dedendum = 1.25;
    // The pair's circular backlash on the pitch line, length units, ≥ 0; the rack
    // teeth are thinned by half of it (see GearParams::backlash).
    double backlash = 0.0;
    // Root fillet radius as a multiple of the module, ≥ 0 (tangent to root line and
    // flank).
    double rootFillet = 0.38;
    // Depth of the body below the root line, length units, > 0.
    double bodyHeight = 3.0;
};

// The rack's outline (segments and fillet arcs). Throws ProfileError on parameters out
// of range, pointed teeth or a fillet too large for the space.
Profile makeRack(const RackParams& rack);

// The distance from a gear's pivot to the pitch line of a rack it meshes with without
// backlash: pitchRadius + profileShift·module.
double rackMeshDistance(const GearParams& gear);

// The x position of the rack frame's origin that meshes a rack with a gear turned by
// gearAngle (radians): the gear's pivot at the origin, the rack below it (its frame
// moved to (offset, −rackMeshDistance), unrotated, moving along x). At gearAngle −π/2
// a gear tooth points straight down into the rack space centred on x = 0; turning the
// gear counter-clockwise by δ moves the rack by +pitchRadius·δ, up to whole pitches:
// the offset is taken within half a pitch of 0, so that the gear stands over tooth 0
// of the rack (the rack's x = −offset in [−π·module/2, π·module/2)).
double rackMeshOffset(const GearParams& gear, double gearAngle);
// As above, moved by whole pitches so that the gear stands over the middle pitch of
// this rack (the rack's x = −offset within half a pitch of (teeth − 1)·π·module/2).
double rackMeshOffset(const GearParams& gear, const RackParams& rack, double gearAngle);

// The follower's motion laws over one segment of cam angle.
enum class MotionLaw {
    Dwell,              // no motion; the segment's lift must be 0
    Uniform,            // constant velocity (corners in the profile at its ends)
    Harmonic,           // half a cosine wave
    Cycloidal,          // sine acceleration, no jump in acceleration
    ModifiedTrapezoid,  // trapezoidal acceleration with sine ramps (peak 4.888·h/β²)
};

// One segment of the follower motion.
struct MotionSegment {
    MotionLaw law = MotionLaw::Dwell;
    // The cam angle the segment takes, radians, > 0.
    double span = 0.0;
    // The change of the follower's lift over the segment, length units: positive for a
    // rise, negative for a return, 0 for a dwell.
    double lift = 0.0;
};

// The follower's lift over a full cam turn: segments end to end from cam angle 0, their
// spans adding up to 2π and their lifts to 0 (within 1e-9 relative); lift 0 at angle 0.
// The lift never goes below 0.
struct FollowerMotion {
    std::vector<MotionSegment> segments;
};

// The lift of the follower and its derivatives with respect to cam angle.
struct LiftValue {
    double lift = 0;          // length units above the base circle position
    double velocity = 0;      // d lift / d angle, length per radian
    double acceleration = 0;  // d² lift / d angle², length per radian²
};

// The lift at a cam angle (radians, any value: taken modulo 2π). At a segment boundary
// the later segment's derivatives are given. Throws ProfileError on a motion that breaks
// the rules of FollowerMotion.
LiftValue followerLift(const FollowerMotion& motion, double camAngle);

// Translating followers.
enum class FollowerKind {
    KnifeEdge,  // a point on the line of motion
    Roller,     // a roller whose centre runs on the line of motion
    FlatFaced,  // a flat face perpendicular to the line of motion
};

// A disc cam turning counter-clockwise about the origin, and its translating follower.
// At cam rotation θ the follower's reference point (knife tip, roller centre, or the
// point of the face on the line of motion) is at (offset, zeroLift + lift(θ)) in the
// fixed frame, zeroLift = √(prime² − offset²) with prime = baseRadius (+ rollerRadius
// for a roller); the follower moves along +y.
struct CamParams {
    FollowerMotion motion;
    FollowerKind follower = FollowerKind::Roller;
    // Radius of the cam's base circle (the profile's least radius, at zero lift),
    // length units, > 0.
    double baseRadius = 20.0;
    // Roller radius, length units, > 0 (roller followers only).
    double rollerRadius = 5.0;
    // Offset of the line of motion from the cam pivot (x of the line), length units;
    // knife-edge and roller followers only (must be 0 for a flat face), |offset| < the
    // prime radius.
    double offset = 0.0;
    // Greatest distance of the exact envelope from its arcs, length units, > 0.
    double tolerance = 1e-3;
    // Radius of a central bore (a hole), 0 for none; less than the base radius.
    double boreRadius = 0.0;
};

// The cam profile: the envelope of the follower's positions relative to the cam, as
// arcs and segments within tolerance, checked against the exact envelope at points
// between the biarc ends (which lie on it). Each motion segment is fitted on its own; at a
// jump in velocity (the ends of a uniform segment) a knife edge's profile has a corner,
// a roller's an arc about the pitch curve's corner when that turns away from the cam,
// and a flat face's a straight piece when the velocity rises. Throws ProfileError
// naming the cam angle (degrees in the message) on undercut: a radius of curvature
// h + h'' ≤ 0 of a flat follower's envelope (or a velocity that drops at once), a
// roller at least as large as the pitch curve's convex radius of curvature (or a
// convex corner of the pitch curve, where the velocity drops), a profile that crosses
// itself (found by the kernel's exact test); and on parameters or motions out of range.
// The profile runs counter-clockwise; a bore is a second loop.
Profile makeCam(const CamParams& cam);

// The follower's line of motion and start, in the cam's frame at rotation 0 (the fixed
// frame): a translating part with refPoint foot, direction `direction` and position
// zeroLift + lift(θ) puts a profile of makeCamFollower where the law says.
struct CamFollowerLine {
    Point foot;             // (offset, 0): the foot of the perpendicular from the pivot
    Point direction{0, 1};  // unit direction of motion
    double zeroLift = 0;    // position at lift 0
};
CamFollowerLine camFollowerLine(const CamParams& cam);

// A follower body in its own frame, its reference point at the origin, moving along +y
// with the cam below it.
struct FollowerShape {
    // Length of the stem above the reference point, length units, > 0.
    double stemLength = 30.0;
    // Width of the stem (knife: at its top; roller: ≤ 2·rollerRadius), length units, > 0.
    double stemWidth = 6.0;
    // Knife edge: half the angle of the wedge at the tip, radians, in (0, π/2); the
    // profile's pressure angle must stay below π/2 − tipHalfAngle.
    double tipHalfAngle = 0.5235987755982988;
    // Flat face: half its width, length units; 0 means just wide enough for the
    // contact points (their largest distance from the line of motion) plus stemWidth/2.
    double faceHalfWidth = 0.0;
};

// The follower for a cam: a wedge with its tip at the origin (knife edge), the roller
// circle with the stem attached above its centre (roller: one loop, the roller and the
// stem joined), or a plate whose lower face is y = 0 (flat face). Throws ProfileError on
// a flat face narrower than the contact points need, and on sizes out of range.
Profile makeCamFollower(const CamParams& cam, const FollowerShape& shape);

// A ratchet wheel that turns freely counter-clockwise and is locked clockwise by a pawl.
// Wheel frame: the pivot at the origin; tooth k's radial locking face lies on the
// direction 2πk/teeth, its back runs straight down from its tip to the root of the next
// face. Pawl frame: the pawl pivot at the origin, unrotated; with the wheel at rotation
// 0 and the pawl pivot at ratchetPawlPivot, the pawl rests in the space before face 0,
// `clearance` away from the wheel.
struct RatchetParams {
    // Number of teeth, ≥ 3.
    int teeth = 12;
    // Radius of the tooth tips, length units, > rootRadius.
    double tipRadius = 20.0;
    // Radius of the roots, length units, > 0.
    double rootRadius = 16.0;
    // The pawl is a lever hanging below face 0, its tip a hook in the space before the
    // face: the hook's upper edge lies on y = −clearance, from the back before face 0
    // (moved out by clearance) pawlWidth along +x; its left side follows that back down
    // to where it leaves the tip circle (moved out by clearance), then runs straight down
    // (−y) like its right side; the pivot lies midway between the two sides, pawlLength
    // below the x axis, and the lever ends pawlWidth/2 below it. Turning clockwise about
    // its pivot the pawl lifts its hook out of the space, so the wheel can turn on.
    // Length units; 0 means 2·pawlWidth below where the hook's side leaves the tip
    // circle, the least allowed being that point itself.
    double pawlLength = 0.0;
    // Width of the pawl bar (along the face), length units, in (0, 2·tooth depth].
    double pawlWidth = 4.0;
    // Gap between the resting pawl and the wheel, length units, ≥ 0.
    double clearance = 0.1;
    // Radius of a central bore of the wheel, 0 for none; < rootRadius.
    double boreRadius = 0.0;
};

// The wheel's outline (a polygon: radial faces and straight backs). Throws ProfileError
// on parameters out of range.
Profile makeRatchetWheel(const RatchetParams& ratchet);
// The pawl in its own frame (pivot at the origin). Throws ProfileError on parameters out
// of range, and on a pivot inside the wheel's tip circle.
Profile makeRatchetPawl(const RatchetParams& ratchet);
// The pawl pivot in the wheel's frame (wheel pivot at the origin).
Point ratchetPawlPivot(const RatchetParams& ratchet);

// An external Geneva wheel and its driver. Wheel frame: the pivot at the origin, slot
// k's axis on the direction π/slots + 2πk/slots, the locking arcs between slots centred
// on the bisectors (the first on +x). Driver frame: its pivot at the origin, the pin on
// +x at rotation 0. With the driver's pivot at genevaDriverPivot = (centerDistance, 0)
// and both parts at rotation 0 the pin points away from the wheel and the locking disc
// holds it. Turning the driver counter-clockwise, the pin enters slot 0 at driver angle
// π/2 + π/slots, tangent to the slot, turns the wheel clockwise by 2π/slots and leaves
// at 3π/2 − π/slots.
struct GenevaParams {
    // Number of slots, ≥ 3.
    int slots = 4;
    // Distance between the two pivots, length units, > 0.
    double centerDistance = 50.0;
    // Radius of the pin, length units, > 0.
    double pinRadius = 2.5;
    // Gap between pin and slot walls (the slot is 2·pinRadius + clearance wide) and
    // between the locking disc and the wheel's locking arcs, length units, ≥ 0.
    double clearance = 0.2;
    // Radius of the driver's locking disc, length units, in (0, pinCircleRadius −
    // pinRadius); 0 means the default pinCircleRadius − 2·pinRadius. The wheel's
    // locking arcs have this radius plus the clearance.
    double lockingRadius = 0.0;
    // Radius of the wheel's bore, 0 for none; inside the slots' bottoms.
    double boreRadius = 0.0;
};

// Derived sizes of a Geneva mechanism.
struct GenevaInfo {
    double pinCircleRadius = 0;  // centerDistance·sin(π/slots): pin centre from driver pivot
    double wheelRadius = 0;      // centerDistance·cos(π/slots): where the pin enters a slot
    double lockingRadius = 0;    // the driver's locking disc
    double entryAngle = 0;       // driver angle at which the pin enters slot 0
    double exitAngle = 0;        // and leaves it
};
// The derived sizes; throws ProfileError on parameters out of range.
GenevaInfo genevaInfo(const GenevaParams& geneva);

// The wheel: per slot a concave locking arc about where the driver's pivot faces it,
// the outer circle up to the slot where the locking arc does not reach the slot's
// walls, the two straight walls (2·pinRadius + clearance apart) and a semicircular
// bottom a clearance beyond the pin's deepest point. Throws ProfileError on parameters
// out of range (slots 3 to 36, a locking disc that does not fit, a bore too large).
Profile makeGenevaWheel(const GenevaParams& geneva);
// The driver as two bodies of one part: the locking disc with its relief facing the
// pin, and the pin (a circle about (pinCircleRadius, 0)). Kept apart because the crank
// that joins them lies in another layer; a design file gives both the same depth or the
// crank's. The relief is an arc about (centerDistance, 0), the wheel's pivot in the
// middle of the motion, whose radius is found by sweeping the wheel through the
// engagement so that it stays the clearance clear of the disc.
struct GenevaDriver {
    Profile lockingDisc;
    Profile pin;
};
GenevaDriver makeGenevaDriver(const GenevaParams& geneva);
// The driver's pivot in the wheel's frame: (centerDistance, 0).
Point genevaDriverPivot(const GenevaParams& geneva);

}  // namespace kinemap
