#include "display/subsystem_hooks.h"

namespace kinemap {

// The contact zones are not computed yet: until computeContactZones (pair, width) exists
// this leaves every pair without zones, so that showing them draws nothing. When it
// lands, this calls it for every pair in order.
void computeZonesOfAllPairs(Mechanism& mechanism, double zoneWidth) {
    static_cast<void>(mechanism);
    static_cast<void>(zoneWidth);
}

// Paths are not planned yet: until planPath (pair, from, to, path) exists the path stays
// empty, so that the window shows the two picked points only. When it lands, this calls
// it (its result, whether the goal was reached, is not needed: a partial path is drawn
// as it is).
void planPairPath(Pair& pair, Point from, Point to, std::vector<Point>& path) {
    static_cast<void>(pair);
    static_cast<void>(from);
    static_cast<void>(to);
    path.clear();
}

}  // namespace kinemap
