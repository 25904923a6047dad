#include "simulation/simulate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "cspace/regions.h"
#include "geometry/predicates.h"

namespace kinemap {

namespace {

// Events shorter than this count as tiny; 100 tiny events in a row end a script entry.
constexpr double tinyTime = 1e-14;
constexpr int maxTinyEvents = 100;
// A rotating part this close to ±π while moving outward is wrapped to the other side.
constexpr double wrapTolerance = 1e-14;

// What happens at an event: the configuration reaches a boundary edge of its region
// (or the end of its contact edge), comes back into the pair's box from outside, or,
// outside the box, reaches the cut line of a rotating part.
enum class EventKind { Boundary, Enter, Cut };

// The moment at which a pair's configuration reaches a boundary (free pair) or the end
// of its contact edge (pair in contact), enters its box, or meets a cut line outside it.
struct Event {
    EventKind kind = EventKind::Boundary;
    int pair = -1;
    // Time from now to the event.
    double time = 0.0;
    // Ring and start point index of the edge the configuration will be on (Boundary).
    int loop = 0;
    int vertex = 0;
    // The pair's configuration at the event.
    Point point;
};

Point configuration(const Pair& pair) {
    return {pair.first->position, pair.second->position};
}
Point velocity(const Pair& pair) {
    return {pair.first->rate, pair.second->rate};
}

const Region& currentRegion(const Pair& pair) {
    return pair.freeRegions->regions[static_cast<std::size_t>(pair.currentRegion)];
}

const Ring& contactRing(const Pair& pair) {
    return currentRegion(pair)[static_cast<std::size_t>(pair.contactLoop)];
}

int successor(int v, int n) {
    return (v + 1) % n;
}
int predecessor(int v, int n) {
    return v == 0 ? n - 1 : v - 1;
}

// Rings sampled from face outlines end with a copy of their first point, so one of
// their edges has length 0; an edge of length 0 has no normal and no direction to
// slide along. Moving forward (or backward) onto such an edge, the contact goes on to
// the next edge of positive length in the same direction. The configuration stays at
// the same point: the skipped edges start where the kept one starts (or ends).
int skipEmptyEdges(const Ring& ring, int v, bool forward) {
    const int n = static_cast<int>(ring.size());
    for (int k = 0; k < n && ring[static_cast<std::size_t>(v)] ==
                                 ring[static_cast<std::size_t>(successor(v, n))];
         ++k)
        v = forward ? successor(v, n) : predecessor(v, n);
    return v;
}

// A configuration at the end point of edge v is at the start of the next edge of
// positive length: a contact at a vertex is held on the edge that starts there, where
// the corner rule decides whether the motion slides on, turns back or jams. Held on the
// edge that ends there, a motion into a convex corner would read as leaving that edge
// into free space, and the search along the motion from the corner would find no
// boundary to reach. Returns v when the point is not that edge's end point.
int edgeStartingAt(const Ring& ring, int v, Point point) {
    const int n = static_cast<int>(ring.size());
    if (n < 2) return v;
    const int next = successor(v, n);
    if (!(ring[static_cast<std::size_t>(next)] == point) ||
        ring[static_cast<std::size_t>(v)] == point)
        return v;
    return skipEmptyEdges(ring, next, true);
}

// How far apart, in configuration units, two configurations near c may lie by rounding
// alone: a few units in the last place of c's coordinates, far below any curve tolerance.
double roundingSlack(Point c) {
    return 1e-12 * (1 + std::fabs(c.x) + std::fabs(c.y));
}

// The length of edge v of the ring.
double edgeLength(const Ring& ring, int v) {
    const int n = static_cast<int>(ring.size());
    const Point e =
        ring[static_cast<std::size_t>(successor(v, n))] - ring[static_cast<std::size_t>(v)];
    return std::sqrt(e.x * e.x + e.y * e.y);
}

// The first edge from v on, forward (or backward) along the ring, longer than `slack`;
// v itself when every edge of the ring is that short.
int skipRoundingEdges(const Ring& ring, int v, bool forward, double slack) {
    const int n = static_cast<int>(ring.size());
    for (int k = 0, w = v; k < n; ++k, w = forward ? successor(w, n) : predecessor(w, n))
        if (edgeLength(ring, w) > slack) return w;
    return v;
}

// The unit normal of edge v of the ring, on its free side (the edge has positive length).
Point contactNormal(const Ring& ring, int v) {
    const int n = static_cast<int>(ring.size());
    const Point p = ring[static_cast<std::size_t>(v)];
    const Point q = ring[static_cast<std::size_t>(successor(v, n))];
    const double length = edgeLength(ring, v);
    return {(p.y - q.y) / length, (q.x - p.x) / length};
}

bool hasNoFreeSpace(const Pair& pair) {
    return !pair.freeRegions || pair.freeRegions->regions.empty();
}

// The box spans every displacement of a translating part at which the two parts'
// extents meet, with a margin: outside it the parts cannot touch, and its sides, edges
// of the outer rings of the regions, are not contacts. A pair whose configuration is
// outside the box along a translating part's coordinate is away: currentRegion is -1
// and inFreeSpace true, until the configuration comes back into the box. A rotating
// part's coordinate always lies in [−π, π], whose ends are cut lines, not sides.
bool away(const Pair& pair) {
    return pair.currentRegion < 0;
}

bool outsideBox(const Pair& pair, Point c) {
    const ParamBox& box = pair.box;
    return (!pair.first->rotating && (c.x < box.xmin || c.x > box.xmax)) ||
           (!pair.second->rotating && (c.y < box.ymin || c.y > box.ymax));
}

// Whether a configuration velocity v at c, on or outside a side of the box, points
// out of the box through that side.
bool leavesBox(const Pair& pair, Point c, Point v) {
    const ParamBox& box = pair.box;
    return (!pair.first->rotating &&
            ((c.x <= box.xmin && v.x < 0) || (c.x >= box.xmax && v.x > 0))) ||
           (!pair.second->rotating &&
            ((c.y <= box.ymin && v.y < 0) || (c.y >= box.ymax && v.y > 0)));
}

// Whether the edge from p to q lies on a side of the box.
bool onBoxSide(const Pair& pair, Point p, Point q) {
    const ParamBox& box = pair.box;
    return (!pair.first->rotating && p.x == q.x && (p.x == box.xmin || p.x == box.xmax)) ||
           (!pair.second->rotating && p.y == q.y && (p.y == box.ymin || p.y == box.ymax));
}

void goAway(Pair& pair) {
    pair.currentRegion = -1;
    pair.inFreeSpace = true;
}

// The number of points of a region's rings: the steps of work of a search over its
// boundary.
std::uint64_t regionPoints(const Region& region) {
    std::uint64_t points = 0;
    for (const Ring& ring : region) points += ring.size();
    return points;
}

// Puts the pair on the nearest boundary edge of the region nearest to its configuration,
// or makes it away when the configuration is outside the box. Adds the points searched
// to work.
void locate(Pair& pair, std::uint64_t& work) {
    const std::vector<Region>& regions = pair.freeRegions->regions;
    const Point c = configuration(pair);
    ++work;
    if (outsideBox(pair, c)) {
        goAway(pair);
        return;
    }
    BoundaryNearest best = nearestBoundary(regions[0], c);
    work += regionPoints(regions[0]);
    int bestRegion = 0;
    for (std::size_t r = 1; r < regions.size() && best.squaredDistance > 0; ++r) {
        const BoundaryNearest candidate = nearestBoundary(regions[r], c);
        work += regionPoints(regions[r]);
        if (candidate.squaredDistance < best.squaredDistance) {
            best = candidate;
            bestRegion = static_cast<int>(r);
        }
    }
    pair.currentRegion = bestRegion;
    pair.contactLoop = best.ring < 0 ? 0 : best.ring;
    pair.contactVertex = best.segment < 0 ? 0 : best.segment;
    if (best.ring >= 0)
        pair.contactVertex = skipEmptyEdges(contactRing(pair), pair.contactVertex, true);
}

// After a wrap-around the configuration lies on a cut line x = ±π or y = ±π; the
// boundary edges along it run upward on x = +π, downward on x = −π, leftward on y = +π
// and rightward on y = −π. Walks along the cut line to the edge whose span holds the
// other coordinate. At a vertex in the middle of the cut line the walk ends on the
// edge that starts at that vertex (the corner rule then decides where the pair goes).
int walkCutLine(const Ring& ring, int b, Point c, bool alongX) {
    const int n = static_cast<int>(ring.size());
    // On x = ±π the walk compares y (and the reverse on y = ±π); the coordinate along
    // the cut rises along the ring on x = +π and y = −π.
    auto across = [alongX](Point p) { return alongX ? p.x : p.y; };
    auto along = [alongX](Point p) { return alongX ? p.y : p.x; };
    const double line = across(c);
    const bool rising = alongX ? line > 0 : line < 0;
    const double target = along(c);
    for (int steps = 0; steps < n; ++steps) {
        const Point p = ring[static_cast<std::size_t>(b)];
        const Point q = ring[static_cast<std::size_t>(successor(b, n))];
        if (across(p) != line || across(q) != line) break;
        const bool pastEdgeEnd = rising ? along(q) <= target : along(q) >= target;
        const bool beforeEdgeStart = rising ? along(p) > target : along(p) < target;
        if (pastEdgeEnd)
            b = successor(b, n);
        else if (beforeEdgeStart)
            b = predecessor(b, n);
        else
            break;
    }
    return b;
}

void relocate(Pair& pair, std::uint64_t& work) {
    locate(pair, work);
    if (away(pair)) return;
    const Ring& ring = contactRing(pair);
    if (ring.empty()) return;
    work += ring.size();
    const Point c = configuration(pair);
    int b = pair.contactVertex;
    if (std::fabs(c.x) == pi) b = walkCutLine(ring, b, c, true);
    if (std::fabs(c.y) == pi) b = walkCutLine(ring, b, c, false);
    pair.contactVertex = b;
}

void appendRecord(const Mechanism& mechanism, double time, Trace& trace) {
    trace.values.push_back(time);
    for (const Part& part : mechanism.parts) trace.values.push_back(part.position);
}

void advance(Mechanism& mechanism, double dt) {
    for (Part& part : mechanism.parts) part.position = part.position + part.rate * dt;
}

// What the contact rule did: jammed, adjusted the pushed part's rate, stopped a moving
// driven pusher, or nothing that concerns the propagation.
enum class ContactOutcome { Jam, Adjusted, Stopped, None };

// A configuration velocity counts as running into the blocked side of an edge when its
// component along the edge's free-side normal is below −inwardSlack times its length:
// rates made parallel to an edge by the contact rule leave a component of rounding size.
constexpr double inwardSlack = 1e-12;

// A jam of the pair: both its parts come to rest.
ContactOutcome jam(Pair& pair) {
    pair.first->rate = 0;
    pair.second->rate = 0;
    return ContactOutcome::Jam;
}

// The contact rule of a pair in contact, with pusher x and pushed part y. `xPushed`
// tells that x's rate was set by another contact rather than by the script: such a
// rate cannot be given up, so a pushed part that cannot give way to x jams the push.
ContactOutcome applyContactRule(Pair& pair, Part& x, Part& y, bool xPushed) {
    const Point v = velocity(pair);
    const Point c = configuration(pair);
    const Ring& ring = contactRing(pair);
    const int n = static_cast<int>(ring.size());
    if (n < 2) return ContactOutcome::None;  // a ring without an edge to slide along
    if (leavesBox(pair, c, v)) {
        goAway(pair);
        return ContactOutcome::None;
    }
    Point p = ring[static_cast<std::size_t>(pair.contactVertex)];
    bool forward = true;

    // At a corner of the boundary the motion may run into it (jam) or leave the edge
    // backward onto the previous one. A configuration at rest has no direction.
    const double speed = std::sqrt(v.x * v.x + v.y * v.y);
    if (c == p && speed > 0) {
        const Point direction = {v.x / speed, v.y / speed};
        int before = predecessor(pair.contactVertex, n);
        for (int k = 0; k < n && ring[static_cast<std::size_t>(before)] == p; ++k)
            before = predecessor(before, n);
        const Point uPrev = plainUnit(ring[static_cast<std::size_t>(before)] - p);
        const Point uNext =
            plainUnit(ring[static_cast<std::size_t>(successor(pair.contactVertex, n))] - p);
        const double turn = uPrev.y * uNext.x - uNext.y * uPrev.x;
        // A motion exactly along the previous edge slides back along it as a contact:
        // taken as a motion into free space, its search would run along that edge (on
        // a cut line, for one), which it only touches, and find nothing ahead.
        const double acrossPrevious = uPrev.x * direction.y - uPrev.y * direction.x;
        const bool alongPrevious = acrossPrevious == 0 && dot(uPrev, direction) > 0;
        // A motion that leaves the next edge for its free side but runs into the blocked
        // side of the previous one (beyond the slack of inward motion) pushes along the
        // previous edge: the corner's free wedge lies between the two edges.
        const double acrossNext = uNext.x * direction.y - uNext.y * direction.x;
        const bool intoPrevious = acrossNext >= 0 && acrossPrevious > inwardSlack;
        if (turn > 0) {
            if (dot(uNext, direction) < 0 && dot(uPrev, direction) < 0) return jam(pair);
            if ((dot(uNext, direction) < 0 && dot(uPrev, direction) >= 0) || alongPrevious ||
                intoPrevious) {
                pair.contactVertex =
                    skipEmptyEdges(ring, predecessor(pair.contactVertex, n), false);
                p = ring[static_cast<std::size_t>(pair.contactVertex)];
                forward = false;
            }
        }
    }

    // Where two contact curves meet, the sampled boundary may turn a few units in the last
    // place of the configuration about the meeting point: a staircase of edges of that
    // length along the coordinate axes. Such an edge is rounding, not shape: read as a
    // contact, the axis along which it runs is a wall that the pushed part cannot give
    // way to, and a driven pusher stopped at a tooth hand-over where the parts are free
    // to move on. When the part cannot give way to such an edge, the rule is taken again
    // on the first edge beyond the staircase, in the direction of the ring the contact
    // had taken; every other outcome stays as the edge reached gives it.
    const double rounding = roundingSlack(c);
    for (bool beyond = false;; beyond = true) {
        p = ring[static_cast<std::size_t>(pair.contactVertex)];
        const Point q = ring[static_cast<std::size_t>(successor(pair.contactVertex, n))];
        const Point e = q - p;
        const double length = std::sqrt(e.x * e.x + e.y * e.y);
        const Point normal = {(p.y - q.y) / length, (q.x - p.x) / length};
        const double d = dot(normal, v);
        if (d > 0) {
            pair.inFreeSpace = true;
            return ContactOutcome::None;
        }
        // A side of the box holds nothing back: sliding along it pushes no part.
        if (onBoxSide(pair, p, q)) return ContactOutcome::None;
        const bool inward = d < -inwardSlack * speed;
        // Neither rate may change any more (both driven, or the chain of contacts closes
        // on itself): running into the blocked side is a jam.
        if (x.rateFixed && y.rateFixed) return inward ? jam(pair) : ContactOutcome::None;
        // Thresholds: a second part is adjusted down to |N.y| of 1e-14, a first part only
        // down to |N.x| of 1e-10; below them y cannot give way along its own motion.
        if (&y == pair.second) {
            if (std::fabs(normal.y) >= 1e-14) {
                y.rate = y.rate - d / normal.y;
                return ContactOutcome::Adjusted;
            }
        } else if (std::fabs(normal.x) >= 1e-10) {
            y.rate = y.rate - d / normal.x;
            return ContactOutcome::Adjusted;
        }
        if (beyond || !(length <= rounding)) break;
        const int past = skipRoundingEdges(ring, pair.contactVertex, forward, rounding);
        if (past == pair.contactVertex) break;
        pair.contactVertex = past;
    }
    // A driven pusher is stopped; a pushed one would leave the contact that pushes it.
    const bool inward = dot(contactNormal(ring, pair.contactVertex), v) < -inwardSlack * speed;
    if (xPushed && inward) return jam(pair);
    const bool wasMoving = x.rate != 0;
    x.rate = 0;
    return wasMoving && !xPushed ? ContactOutcome::Stopped : ContactOutcome::None;
}

// How a propagation ended.
enum class Propagation { Done, Jam, DriveStopped };

// Propagates the rate of part `start` through the pairs in contact, depth first in
// pair order, as a recursive walk would; an explicit stack keeps long chains of parts
// off the call stack. `pushed` holds, per part number, whether a contact has set the
// part's rate in this rate setting; it is updated. Stops at once on a jam, with the
// jammed pair's index in jammedPair, and when a contact stops a moving driven part:
// the rates it passed on are then stale. Adds a step per pair looked at to work.
//
// `freed` holds, per pair, whether a contact rule of this rate setting found the pair
// leaving its contact into free space. That finding used the rates known then: a part
// pushed later may move the configuration back into the blocked side (a cam lifting a
// plate into a stop that a drive moves away more slowly). When such a part's rates
// propagate, the freed pairs it belongs to are judged again with its new rate; without
// this the configuration stayed free on the boundary, the search found that boundary
// at once, and events of no length followed until the entry was cut short.
Propagation propagate(Mechanism& mechanism, Part& start, std::vector<char>& pushed,
                      std::vector<char>& freed, int& jammedPair, std::uint64_t& work) {
    struct Frame {
        Part* part;
        std::size_t nextPair;
    };
    std::vector<Frame> stack;
    start.rateFixed = true;
    stack.push_back({&start, 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        Part* x = frame.part;
        bool descended = false;
        while (frame.nextPair < mechanism.pairs.size()) {
            const std::size_t index = frame.nextPair++;
            Pair& pair = mechanism.pairs[index];
            ++work;
            if (pair.first != x && pair.second != x) continue;
            const bool xPushed = pushed[static_cast<std::size_t>(partNumber(mechanism, *x))] != 0;
            const bool again = freed[index] != 0 && xPushed && !away(pair);
            if ((pair.visited || pair.inFreeSpace) && !again) continue;
            if (again) {
                freed[index] = 0;
                pair.inFreeSpace = false;
            }
            Part* y = pair.first == x ? pair.second : pair.first;
            pair.visited = true;
            const ContactOutcome outcome = applyContactRule(pair, *x, *y, xPushed);
            if (pair.inFreeSpace && !away(pair)) freed[index] = 1;
            if (outcome == ContactOutcome::Jam) {
                jammedPair = static_cast<int>(index);
                return Propagation::Jam;
            }
            if (outcome == ContactOutcome::Stopped) return Propagation::DriveStopped;
            if (outcome == ContactOutcome::Adjusted) {
                y->rateFixed = true;
                pushed[static_cast<std::size_t>(partNumber(mechanism, *y))] = 1;
                stack.push_back({y, 0});  // invalidates frame
                descended = true;
                break;
            }
        }
        if (!descended) stack.pop_back();
    }
    return Propagation::Done;
}

// Sets every rate for the entry: drives first, then propagation through contacts.
// Every driven part's rate is decided before the propagation starts, so a push from
// one drive never overrides another drive's rate, whatever their order in the entry:
// a push into a driven part that does not give way is a jam. A driven part that a
// contact stops may already have pushed other parts at its scripted rate; the rates
// are then set again from the start, with that part driven at rate 0 and the pairs'
// contact state as it was, so that nothing moves on a push that does not happen. Each
// round stops one more driven part, so there are at most drives + 1 rounds. Returns
// the index of the jammed pair on a jam, -1 otherwise. Adds the steps done to work.
int setRates(Mechanism& mechanism, const ScriptEntry& entry, std::uint64_t& work) {
    struct ContactState {
        int region;
        bool inFreeSpace;
        std::int32_t vertex;
    };
    std::vector<ContactState> saved;
    for (const Pair& pair : mechanism.pairs)
        saved.push_back({pair.currentRegion, pair.inFreeSpace, pair.contactVertex});
    std::vector<char> stopped(mechanism.parts.size(), 0);
    for (;;) {
        work += mechanism.parts.size() + mechanism.pairs.size() + entry.drives.size();
        for (Part& part : mechanism.parts) {
            part.rate = 0;
            part.rateFixed = false;
        }
        for (std::size_t i = 0; i < mechanism.pairs.size(); ++i) {
            mechanism.pairs[i].visited = false;
            mechanism.pairs[i].currentRegion = saved[i].region;
            mechanism.pairs[i].inFreeSpace = saved[i].inFreeSpace;
            mechanism.pairs[i].contactVertex = saved[i].vertex;
        }
        for (const Drive& drive : entry.drives) {
            const std::size_t k = static_cast<std::size_t>(drive.part);
            mechanism.parts[k].rate = stopped[k] ? 0 : drive.rate;
            mechanism.parts[k].rateFixed = true;
        }
        std::vector<char> pushed(mechanism.parts.size(), 0);
        std::vector<char> freed(mechanism.pairs.size(), 0);
        Propagation outcome = Propagation::Done;
        int jammedPair = -1;
        for (const Drive& drive : entry.drives) {
            outcome = propagate(mechanism, mechanism.parts[static_cast<std::size_t>(drive.part)],
                                pushed, freed, jammedPair, work);
            if (outcome != Propagation::Done) break;
        }
        if (outcome == Propagation::Jam) return jammedPair;
        if (outcome == Propagation::Done) return -1;
        for (const Drive& drive : entry.drives) {
            const std::size_t k = static_cast<std::size_t>(drive.part);
            if (mechanism.parts[k].rate == 0) stopped[k] = 1;
        }
    }
}

// The next event of an away pair: its configuration enters the box, or a rotating
// first part reaches its cut line before that. The motion is clipped to the slab of
// each translating coordinate; it enters where it is inside all of them for a positive
// time, at once when it stands on a side and moves inward. The coordinate that enters
// is set exactly onto the box side.
bool awayEvent(const Pair& pair, Point c, Point v, Event& event) {
    const ParamBox& box = pair.box;
    const double infinity = std::numeric_limits<double>::infinity();
    double enter = -infinity;
    double leave = infinity;
    int enteringAxis = -1;
    double side = 0;
    auto clip = [&](int axis, double value, double rate, double low, double high) {
        if (rate == 0) {
            if (value < low || value > high) leave = -infinity;
            return;
        }
        double t0 = (low - value) / rate;
        double t1 = (high - value) / rate;
        double near = low;
        if (t0 > t1) {
            std::swap(t0, t1);
            near = high;
        }
        if (t0 > enter) {
            enter = t0;
            enteringAxis = axis;
            side = near;
        }
        leave = std::min(leave, t1);
    };
    if (!pair.first->rotating) clip(0, c.x, v.x, box.xmin, box.xmax);
    if (!pair.second->rotating) clip(1, c.y, v.y, box.ymin, box.ymax);
    const bool enters = enteringAxis >= 0 && enter <= leave && leave > 0;
    const double entry = std::max(enter, 0.0);
    double cut = infinity;
    if (pair.first->rotating && v.x != 0) cut = ((v.x > 0 ? pi : -pi) - c.x) / v.x;
    if (cut >= 0 && cut < infinity && (!enters || cut < entry)) {
        event.kind = EventKind::Cut;
        event.time = cut;
        event.point = {v.x > 0 ? pi : -pi, c.y + cut * v.y};
        return true;
    }
    if (!enters) return false;
    event.kind = EventKind::Enter;
    event.time = entry;
    event.point = {c.x + entry * v.x, c.y + entry * v.y};
    if (enter >= 0) {
        if (enteringAxis == 0)
            event.point.x = side;
        else
            event.point.y = side;
    }
    return true;
}

// The pair's next event, if it has one. Adds the points searched to work.
bool candidateEvent(const Pair& pair, Event& event, std::uint64_t& work) {
    ++work;
    const Point v = velocity(pair);
    if (v.x == 0 && v.y == 0) return false;
    const Point c = configuration(pair);
    if (away(pair)) return awayEvent(pair, c, v, event);
    if (pair.inFreeSpace) {
        const Region& region = currentRegion(pair);
        work += regionPoints(region);
        const BoundaryHit hit =
            firstBoundaryHit(region, c, v, pair.contactLoop, pair.contactVertex);
        if (hit.found) {
            event.time = hit.t;
            event.point = hit.point;
            event.loop = hit.ring;
            event.vertex = hit.segment;
        } else {
            // Not inside after all: put the configuration onto the nearest boundary now.
            const BoundaryNearest nearest = nearestBoundary(region, c);
            work += regionPoints(region);
            if (nearest.ring < 0) return false;
            event.time = 0;
            event.point = nearest.point;
            event.loop = nearest.ring;
            event.vertex = skipEmptyEdges(region[static_cast<std::size_t>(nearest.ring)],
                                          nearest.segment, true);
        }
        event.vertex =
            edgeStartingAt(region[static_cast<std::size_t>(event.loop)], event.vertex, event.point);
        return true;
    }
    const Ring& ring = contactRing(pair);
    const int n = static_cast<int>(ring.size());
    if (n < 2) return false;
    const Point p = ring[static_cast<std::size_t>(pair.contactVertex)];
    const Point q = ring[static_cast<std::size_t>(successor(pair.contactVertex, n))];
    const double m = dot(q - p, v);
    if (m == 0) return false;
    const Point target = m > 0 ? q : p;
    const int vertex = m > 0 ? skipEmptyEdges(ring, successor(pair.contactVertex, n), true)
                             : skipEmptyEdges(ring, predecessor(pair.contactVertex, n), false);
    // The time is measured on the coordinate of the faster part.
    const double t =
        std::fabs(v.y) < std::fabs(v.x) ? (target.x - c.x) / v.x : (target.y - c.y) / v.y;
    if (!(t >= 0)) return false;
    event.time = t;
    event.point = target;
    event.loop = pair.contactLoop;
    event.vertex = vertex;
    return true;
}

bool nextEvent(const Mechanism& mechanism, Event& best, std::uint64_t& work) {
    bool found = false;
    for (std::size_t i = 0; i < mechanism.pairs.size(); ++i) {
        Event candidate;
        if (!candidateEvent(mechanism.pairs[i], candidate, work)) continue;
        if (!found || candidate.time < best.time) {
            best = candidate;
            best.pair = static_cast<int>(i);
            found = true;
        }
    }
    return found;
}

// How far, in configuration units, c's other coordinate may lie outside the span of a
// cut line's edge and still count as on it. Only the pair whose event brought a part
// to its cut line stands exactly on its boundary; every other pair of that part got its
// configuration by advancing the rates, so it lies on its contact edge only to the
// rounding of that advance, and at a corner on the cut line may fall just outside the
// span. Read exactly, a gear of a train reaching ±π finds its other pair's cut line
// closed and stops at a wall that is not there. The slack is the rounding one of
// startsInsideBlocked: far below the curve tolerance, so a true wall (free space on the
// other side only farther off) stays a wall.
double cutLineSlack(Point c) {
    return roundingSlack(c);
}

// Whether free space borders the cut line at c (x = ±π when alongX, y = ±π otherwise):
// some region's ring has an edge along that line whose span holds c's other coordinate,
// within cutLineSlack. Adds the points searched to work.
bool cutLineOpenAt(const Pair& pair, Point c, bool alongX, std::uint64_t& work) {
    auto across = [alongX](Point p) { return alongX ? p.x : p.y; };
    auto along = [alongX](Point p) { return alongX ? p.y : p.x; };
    const double line = across(c);
    const double target = along(c);
    const double slack = cutLineSlack(c);
    for (const Region& region : pair.freeRegions->regions) {
        work += regionPoints(region);
        for (const Ring& ring : region) {
            const int n = static_cast<int>(ring.size());
            for (int k = 0; k < n; ++k) {
                const Point p = ring[static_cast<std::size_t>(k)];
                const Point q = ring[static_cast<std::size_t>(successor(k, n))];
                const double low = std::min(along(p), along(q)) - slack;
                const double high = std::max(along(p), along(q)) + slack;
                if (across(p) == line && across(q) == line && low <= target && target <= high)
                    return true;
            }
        }
    }
    return false;
}

// Whether a rotating part may wrap to `to` (±π): at every pair of it that is not away,
// free space borders the cut line on the other side at the pair's configuration there.
// Where it does not, the parts touch at ±π itself and overlap past it (a contact curve
// whose pole lies on the cut line): the cut line is a wall on that side, and the part
// stays where it is, in contact with the cut line's edge it reached.
bool mayWrap(const Mechanism& mechanism, const Part& part, double to, std::uint64_t& work) {
    for (const Pair& pair : mechanism.pairs) {
        if ((pair.first != &part && pair.second != &part) || away(pair)) continue;
        const bool alongX = pair.first == &part;
        Point c = configuration(pair);
        (alongX ? c.x : c.y) = to;
        if (!cutLineOpenAt(pair, c, alongX, work)) return false;
    }
    return true;
}

// Wraps rotating parts that reached ±π moving outward to the other side, and
// re-locates their pairs. Sets wrapped to the parts wrapped, as part number + 1 for a
// part taken from +π to −π and −(part number + 1) for one taken from −π to +π. A part
// that mayWrap refuses is not wrapped. Returns whether any pair was re-located.
bool wrapAround(Mechanism& mechanism, std::uint64_t& work, std::vector<int>& wrapped) {
    std::vector<std::size_t> moved;
    wrapped.clear();
    for (Part& part : mechanism.parts) {
        ++work;
        if (!part.rotating) continue;
        const int number = partNumber(mechanism, part) + 1;
        if (part.rate > 0 && std::fabs(part.position - pi) < wrapTolerance) {
            if (!mayWrap(mechanism, part, -pi, work)) continue;
            part.position = -pi;
            wrapped.push_back(number);
        } else if (part.rate < 0 && std::fabs(part.position + pi) < wrapTolerance) {
            if (!mayWrap(mechanism, part, pi, work)) continue;
            part.position = pi;
            wrapped.push_back(-number);
        } else {
            continue;
        }
        work += mechanism.pairs.size();
        for (std::size_t i = 0; i < mechanism.pairs.size(); ++i)
            if (mechanism.pairs[i].first == &part || mechanism.pairs[i].second == &part)
                moved.push_back(i);
    }
    for (std::size_t i : moved) relocate(mechanism.pairs[i], work);
    return !moved.empty();
}

// A real in a diagnostic's message: six significant digits (the fields hold it exactly).
std::string shortReal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string pointText(Point p) {
    char text[64];
    std::snprintf(text, sizeof text, "(%.6g, %.6g)", p.x, p.y);
    return text;
}

constexpr std::size_t diagnosticKindCount =
    static_cast<std::size_t>(DiagnosticKind::DesignLeftOut) + 1;

// One run of the script: the mechanism and its trace, the limits, the work done so far,
// and the diagnostics pushed and held back past the limit per kind.
struct Run {
    Mechanism& mechanism;
    Trace& trace;
    const SimulationLimits& limits;
    // Most records the trace may get: maxRecords, lowered to what maxValues allows for
    // this mechanism's parts and pairs, and never below the initial record.
    std::size_t recordCap = 1;
    // Steps of work done so far (see SimulationLimits::maxWork).
    std::uint64_t work = 0;
    // A limit ended the run: no further entry runs.
    bool ended = false;
    std::array<std::size_t, diagnosticKindCount> pushed{};
    std::array<std::size_t, diagnosticKindCount> held{};
};

// The records the limits allow for a mechanism of partCount parts and pairCount pairs.
std::size_t recordCapOf(const SimulationLimits& limits, std::size_t partCount,
                        std::size_t pairCount) {
    const std::size_t perRecord = 1 + partCount + 3 * pairCount;
    return std::max<std::size_t>(1, std::min(limits.maxRecords, limits.maxValues / perRecord));
}

// Pushes the diagnostic, or counts it as held back when its kind has had its share.
void report(Run& run, Diagnostic diagnostic) {
    const std::size_t kind = static_cast<std::size_t>(diagnostic.kind);
    if (run.pushed[kind] < run.limits.maxDiagnosticsPerKind) {
        ++run.pushed[kind];
        run.mechanism.diagnostics.push_back(std::move(diagnostic));
    } else {
        ++run.held[kind];
    }
}

// For every kind with diagnostics held back, one diagnostic that tells how many.
void reportHeldBack(Run& run) {
    for (std::size_t k = 0; k < diagnosticKindCount; ++k) {
        if (run.held[k] == 0) continue;
        Diagnostic diagnostic;
        diagnostic.kind = static_cast<DiagnosticKind>(k);
        diagnostic.message = std::to_string(run.held[k]) + " more " +
                             diagnosticKindName(diagnostic.kind) +
                             " conditions of this run are not listed";
        run.mechanism.diagnostics.push_back(std::move(diagnostic));
    }
}

// A diagnostic of a pair of the mechanism, with its label and part names.
Diagnostic pairDiagnostic(const Mechanism& mechanism, DiagnosticKind kind, int index) {
    const Pair& pair = mechanism.pairs[static_cast<std::size_t>(index)];
    Diagnostic diagnostic;
    diagnostic.kind = kind;
    diagnostic.pair = index;
    diagnostic.parts = {pair.first->name, pair.second->name};
    diagnostic.configuration = configuration(pair);
    diagnostic.message = pairLabel(index, pair.first->name, pair.second->name) + ": ";
    return diagnostic;
}

// Whether the pair's start configuration lies in its box but neither in a free region
// nor on one: farther from every region's boundary than the pair's curve tolerance (the
// polylines may lie that far from the true contact curves) or a few units in the last
// place of the configuration, whichever is larger. Adds the points searched to work.
bool startsInsideBlocked(const Pair& pair, std::uint64_t& work) {
    const Point c = configuration(pair);
    if (outsideBox(pair, c)) return false;
    const std::vector<Region>& regions = pair.freeRegions->regions;
    for (const Region& region : regions) {
        work += regionPoints(region);
        if (regionContains(region, c)) return false;
    }
    const double slack =
        std::max(pair.curveTolerance, 1e-12 * (1 + std::fabs(c.x) + std::fabs(c.y)));
    for (const Region& region : regions) {
        work += regionPoints(region);
        if (nearestBoundary(region, c).squaredDistance <= slack * slack) return false;
    }
    return true;
}

// Whether the mechanism's diagnostics already tell that pair `index` has no free space.
bool noFreeSpaceReported(const Mechanism& mechanism, int index) {
    for (const Diagnostic& diagnostic : mechanism.diagnostics)
        if (diagnostic.kind == DiagnosticKind::NoFreeSpace && diagnostic.pair == index) return true;
    return false;
}

// The checks of the start: pairs without free space (which stop the run) and pairs
// whose parts start inside each other. Returns whether the run may go on.
bool checkStart(Run& run) {
    Mechanism& mechanism = run.mechanism;
    bool runs = true;
    for (std::size_t i = 0; i < mechanism.pairs.size(); ++i) {
        const Pair& pair = mechanism.pairs[i];
        const int index = static_cast<int>(i);
        if (hasNoFreeSpace(pair)) {
            runs = false;
            if (noFreeSpaceReported(mechanism, index)) continue;
            Diagnostic diagnostic = pairDiagnostic(mechanism, DiagnosticKind::NoFreeSpace, index);
            diagnostic.configuration.reset();
            diagnostic.message +=
                "the parts are blocked at every configuration, so the simulation does not run";
            report(run, std::move(diagnostic));
            continue;
        }
        if (!startsInsideBlocked(pair, run.work)) continue;
        Diagnostic diagnostic = pairDiagnostic(mechanism, DiagnosticKind::StartOverlap, index);
        diagnostic.time = 0.0;
        diagnostic.message += "the initial positions put the parts inside each other at " +
                              pointText(configuration(pair));
        report(run, std::move(diagnostic));
    }
    return runs;
}

void reportJam(Run& run, int pairIndex, int entry, double time) {
    Diagnostic diagnostic = pairDiagnostic(run.mechanism, DiagnosticKind::Jam, pairIndex);
    diagnostic.entry = entry;
    diagnostic.time = time;
    diagnostic.message += "the push jams at " + pointText(*diagnostic.configuration) + " at time " +
                          shortReal(time) + "; script entry " + std::to_string(entry) +
                          " ends there";
    report(run, std::move(diagnostic));
}

void reportCutShort(Run& run, int entry, double time, double left) {
    Diagnostic diagnostic;
    diagnostic.kind = DiagnosticKind::EntryCutShort;
    diagnostic.entry = entry;
    diagnostic.time = time;
    diagnostic.message = "script entry " + std::to_string(entry) + " ends at time " +
                         shortReal(time) + ", " + shortReal(left) +
                         " before its end: " + std::to_string(maxTinyEvents) +
                         " events in a row were shorter than " + shortReal(tinyTime);
    report(run, std::move(diagnostic));
}

// Whether a limit ends the run before the next event, which may add two records; if
// so, reports it with the entry and the time reached and marks the run ended.
bool limitReached(Run& run, int entry, double time) {
    const std::size_t partCount = run.mechanism.parts.size();
    const std::size_t records = traceRecordCount(run.trace, partCount);
    const bool full = records + 2 > run.recordCap;
    if (!full && run.work < run.limits.maxWork) return false;
    run.ended = true;
    Diagnostic diagnostic;
    diagnostic.kind = DiagnosticKind::RecordCap;
    diagnostic.entry = entry;
    diagnostic.time = time;
    diagnostic.message = "script entry " + std::to_string(entry) + ": ";
    if (full) {
        diagnostic.message += "the trace reached its cap of " + std::to_string(run.recordCap) +
                              " records at time " + shortReal(time);
        if (run.recordCap < run.limits.maxRecords)
            diagnostic.message += " (" + std::to_string(run.limits.maxValues) + " numbers for " +
                                  std::to_string(partCount) + " parts and " +
                                  std::to_string(run.mechanism.pairs.size()) + " pairs)";
    } else {
        diagnostic.message += "the simulation reached its cap of " +
                              std::to_string(run.limits.maxWork) + " steps of work at time " +
                              shortReal(time);
    }
    diagnostic.message += "; the simulation ends there";
    report(run, std::move(diagnostic));
    return true;
}

// Whether a part of `wrapped` crossed the cut line back the way some part of `before`
// had crossed it.
bool wrapsBack(const std::vector<int>& before, const std::vector<int>& wrapped) {
    for (int w : wrapped)
        if (std::find(before.begin(), before.end(), -w) != before.end()) return true;
    return false;
}

// Runs script entry `index` from base time t0; returns the time actually spent.
//
// A corner of a free region can lie on a cut line, its two edges on the two sides of
// the plane (a square cam at ±π under a flat follower). A push into such a corner
// slides the configuration along one edge to the cut line, the wrap takes it to the
// other side, where the other edge slides it back to the cut line, and so on without
// time passing. Neither side sees the corner, so the corner rule cannot jam it; the
// part crossing back at the time it crossed is the sign: that push jams, in the pair
// whose event brought the part back.
double runEntry(Run& run, const ScriptEntry& entry, int index, double t0) {
    Mechanism& mechanism = run.mechanism;
    Trace& trace = run.trace;
    const double d = entry.duration;
    double elapsed = 0;
    int tinyCount = 0;
    std::vector<int> wrapped;
    std::vector<int> lastWrapped;
    double lastWrapAt = -1;
    if (!(d > 0)) return 0;
    while (elapsed < d) {
        if (tinyCount >= maxTinyEvents) {
            reportCutShort(run, index, t0 + elapsed, d - elapsed);
            break;
        }
        if (limitReached(run, index, t0 + elapsed)) break;
        const int jammed = setRates(mechanism, entry, run.work);
        if (jammed >= 0) {
            reportJam(run, jammed, index, t0 + elapsed);
            break;
        }
        Event event;
        if (!nextEvent(mechanism, event, run.work) || elapsed + event.time >= d) {
            advance(mechanism, d - elapsed);
            elapsed = d;
            appendRecord(mechanism, t0 + d, trace);
            break;
        }
        tinyCount = event.time < tinyTime ? tinyCount + 1 : 0;
        elapsed = elapsed + event.time;
        advance(mechanism, event.time);
        Pair& pair = mechanism.pairs[static_cast<std::size_t>(event.pair)];
        pair.first->position = event.point.x;
        pair.second->position = event.point.y;
        switch (event.kind) {
            case EventKind::Boundary:
                pair.contactLoop = event.loop;
                pair.contactVertex = event.vertex;
                pair.inFreeSpace = false;
                break;
            case EventKind::Enter:
                // On a side of the box, free: the region search passes over that side.
                // No rate changes here, so the trace needs no record.
                locate(pair, run.work);
                pair.inFreeSpace = true;
                continue;
            case EventKind::Cut:
                break;
        }
        appendRecord(mechanism, t0 + elapsed, trace);
        if (!wrapAround(mechanism, run.work, wrapped)) continue;
        appendRecord(mechanism, t0 + elapsed, trace);
        if (elapsed == lastWrapAt && wrapsBack(lastWrapped, wrapped)) {
            jam(pair);
            reportJam(run, event.pair, index, t0 + elapsed);
            break;
        }
        lastWrapped.swap(wrapped);
        lastWrapAt = elapsed;
    }
    return elapsed;
}

}  // namespace

void simulate(Mechanism& mechanism, const InitialPositions& initial, const MotionScript& script,
              Trace& trace, const SimulationLimits& limits) {
    Run run{mechanism, trace, limits};
    run.recordCap = recordCapOf(limits, mechanism.parts.size(), mechanism.pairs.size());
    for (std::size_t i = 0; i < mechanism.parts.size(); ++i)
        mechanism.parts[i].position = initial[i];
    // The configuration planes hold angles in [−π, π]: a rotating part of a pair that
    // starts outside that range starts at the same placement inside it.
    for (const Pair& pair : mechanism.pairs)
        for (Part* part : {pair.first, pair.second})
            if (part->rotating) part->position = wrapAngle(part->position);
    appendRecord(mechanism, 0.0, trace);
    if (checkStart(run)) {
        for (Pair& pair : mechanism.pairs) {
            locate(pair, run.work);
            pair.inFreeSpace = true;
        }
        double base = 0;
        for (std::size_t i = 0; i < script.entries.size() && !run.ended; ++i)
            base += runEntry(run, script.entries[i], static_cast<int>(i), base);
    }
    reportHeldBack(run);
}

}  // namespace kinemap
