#pragma once

#include <iostream>
#include <vector>

#include "geometry/element.h"
#include "model/mechanism.h"

// The display's calls into the subsystems that the menu and keys start: contact zones
// and path planning. Each is one function so that the subsystem's own entry point is
// wired in one place.

namespace kinemap {

// Computes the contact zones of every pair for the given width (the configurations in
// which the two parts are within that distance of touching), replacing the zones and
// zone drawables a pair had. Each pair takes two full free-space builds on the calling
// thread, so before each one a line "computing contact zones: pair k of n
// (first/second)" goes to progress, flushed, to show that a busy window is not hung. A
// mechanism without pairs has nothing to compute and prints nothing.
void computeZonesOfAllPairs(Mechanism& mechanism, double zoneWidth,
                            std::ostream& progress = std::cout);

// Plans a path from the configuration from to the configuration to through the free
// region of pair that contains from, into path (cleared first). When the goal cannot be
// reached the path ends where it last left the region (or where it would cross into a
// region of its own), and is drawn as it is; when no free region contains from the path
// stays empty and the window shows the two picked points only.
void planPairPath(Pair& pair, Point from, Point to, std::vector<Point>& path);

}  // namespace kinemap
