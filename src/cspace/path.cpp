#include "cspace/path.h"

#include <cstdlib>

namespace kinemap {

const Region* regionAtPoint(const Pair& pair, Point p) {
    if (!pair.freeRegions) return nullptr;
    for (const Region& region : pair.freeRegions->regions)
        if (regionContains(region, p)) return &region;
    return nullptr;
}

bool rawPath(const Region& region, Point start, Point goal, std::vector<Point>& points) {
    const std::vector<RayHit> hits = segmentHits(start, goal, region);
    points.push_back(start);
    std::size_t k = 0;
    for (; k + 1 < hits.size(); k += 2) {
        const RayHit& a = hits[k];
        const RayHit& b = hits[k + 1];
        points.push_back(a.point);
        if (a.ring != b.ring) return false;
        const Ring& ring = region[static_cast<std::size_t>(a.ring)];
        const int n = static_cast<int>(ring.size());
        const int c = a.segment;
        const int d = b.segment;
        // Both crossings on one straight ring segment: nothing lies between them (the
        // walk rule below would go once round the whole ring).
        if (c != d) {
            // The shorter way round the ring, counted in vertices.
            const bool shortGap = std::abs(d - c) < n / 2;
            const int e = (shortGap && c < d) || (!shortGap && c > d) ? 1 : -1;
            if (e == 1) {
                // Vertices c + 1, …, d: the end points of segments c … d − 1.
                for (int i = (c + 1) % n;; i = (i + 1) % n) {
                    points.push_back(ring[static_cast<std::size_t>(i)]);
                    if (i == d) break;
                }
            } else {
                // Vertices c, c − 1, …, d + 1: the start points of segments c … d + 1.
                const int last = (d + 1) % n;
                for (int i = c;; i = (i - 1 + n) % n) {
                    points.push_back(ring[static_cast<std::size_t>(i)]);
                    if (i == last) break;
                }
            }
        }
        points.push_back(b.point);
    }
    // An odd count: the segment left the region for good at the last crossing.
    if (k < hits.size()) points.push_back(hits.back().point);
    if (!regionContains(region, goal)) return false;
    points.push_back(goal);
    return true;
}

void shortenPath(const std::vector<Point>& points, const Region& region, std::vector<Point>& path) {
    const std::size_t m = points.size();
    if (m == 0) return;
    path.push_back(points[0]);
    if (m < 2) return;
    std::size_t i = 0;
    std::size_t b = 0;
    do {
        b = i + 1;
        // Every later point is tried: a cut can fail for a nearer point and pass for a
        // farther one, and the farthest passing one wins.
        for (std::size_t k = i + 2; k < m; ++k)
            if (segmentInside(region, points[i], points[k], 1e-14)) b = k;
        path.push_back(points[b]);
        i = b;
    } while (b < m - 1);
}

bool planPath(const Pair& pair, Point start, Point goal, std::vector<Point>& path) {
    const Region* region = regionAtPoint(pair, start);
    if (region == nullptr) return false;
    std::vector<Point> points;
    const bool ok = rawPath(*region, start, goal, points);
    shortenPath(points, *region, path);
    return ok;
}

}  // namespace kinemap
