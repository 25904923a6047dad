#pragma once

#include <vector>

#include "geometry/element.h"
#include "model/mechanism.h"

// The display's calls into the subsystems that the menu and keys start: contact zones
// and path planning. Each is one function so that the subsystem's own entry point is
// wired in one place.

namespace kinemap {

// Computes the contact zones of every pair for the given width (the configurations in
// which the two parts are within that distance of touching), replacing the zones and
// zone drawables a pair had. A mechanism without pairs has nothing to compute.
void computeZonesOfAllPairs(Mechanism& mechanism, double zoneWidth);

// Plans a path from the configuration from to the configuration to through the free
// space of pair, into path (cleared first). A path that cannot be found leaves path
// empty.
void planPairPath(Pair& pair, Point from, Point to, std::vector<Point>& path);

}  // namespace kinemap
