#include "display/subsystem_hooks.h"

#include "cspace/path.h"
#include "cspace/zones.h"

namespace kinemap {

void computeZonesOfAllPairs(Mechanism& mechanism, double zoneWidth, std::ostream& progress) {
    const std::size_t n = mechanism.pairs.size();
    for (std::size_t k = 0; k < n; ++k) {
        Pair& pair = mechanism.pairs[k];
        progress << "computing contact zones: pair " << k + 1 << " of " << n << " ("
                 << pair.first->name << "/" << pair.second->name << ")" << std::endl;
        computeContactZones(pair, zoneWidth);
    }
}

void planPairPath(Pair& pair, Point from, Point to, std::vector<Point>& path) {
    path.clear();
    // Whether the goal was reached is not needed: a partial path is drawn as it is.
    static_cast<void>(planPath(pair, from, to, path));
}

}  // namespace kinemap
