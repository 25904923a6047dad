// The divided free space of large loop pairs against the whole arrangement, per
// mechanism file, as CSV: for every loop pair that is divided, the pieces of each loop,
// the curves of the whole pair and of them those the divided boundary follows, the
// crossings summed over the piece pairs' arrangements and of the final one, whether
// the result fell back to the whole pipeline; then per file the analysis time (fastest
// of R runs), the peak resident memory so far and the total free area, so that a run
// with KINEMAP_DC=0 gives the whole pipeline's figures to compare.
//
//   divided_bench [--reps R] [--compare] FILE...
//
// --compare then recomputes every pair's free space by the whole pipeline, without the
// work limits, and prints its free area, the relative difference of the blocked areas
// its time, the crossings of the whole arrangement of the first loops' curves and the
// peak memory then.
//
// Run one file per process for an honest peak memory.

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "arrangement/pieces.h"
#include "arrangement/planar_map.h"
#include "contact/dispatch.h"
#include "cspace/divided.h"
#include "cspace/pair.h"
#include "pipeline/driver.h"

namespace {

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 3;
    bool compare = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc)
            reps = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--compare") == 0)
            compare = true;
        else
            files.push_back(argv[i]);
    }
    std::mutex lock;
    bool print = true;
    kinemap::setDividedObserver([&](const kinemap::DividedStats& s) {
        const std::lock_guard<std::mutex> hold(lock);
        if (!print) return;
        std::printf("split,%zu,%zu,%zu,%zu,%zu,%zu,%zu,%s,%.3f,%.3f,%.3f,%.3f\n", s.piecesA,
                    s.piecesB, s.subProblems, s.curves, s.boundaryCurves, s.subCrossings,
                    s.finalCrossings, s.fellBack ? "fell-back" : "ok", s.curveSeconds,
                    s.pieceSeconds, s.treeSeconds, s.finalSeconds);
    });
    std::printf(
        "split,pieces_a,pieces_b,sub_problems,curves,boundary_curves,sub_crossings,"
        "final_crossings,outcome,curve_s,piece_s,tree_s,final_s\n");
    std::printf("file,file,seconds,peak_mb,free_area,regions\n");
    std::printf(
        "whole,file,pair,free_area,blocked_relative_difference,seconds,crossings,peak_mb\n");
    for (const std::string& file : files) {
        kinemap::Session kept;
        double best = 1e300;
        double area = 0;
        std::size_t regions = 0;
        for (int r = 0; r < reps; ++r) {
            kinemap::Session session;
            const auto t0 = std::chrono::steady_clock::now();
            const kinemap::ReadStatus status = kinemap::loadMechanismFile(file, session);
            const auto t1 = std::chrono::steady_clock::now();
            print = false;
            if (!status.ok) {
                std::printf("file,%s,failed,%s\n", file.c_str(), status.message.c_str());
                break;
            }
            best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
            area = 0;
            regions = 0;
            for (const kinemap::Pair& pair : session.mechanism.pairs) {
                if (!pair.freeRegions) continue;
                for (const kinemap::Region& region : pair.freeRegions->regions) {
                    area += kinemap::regionArea(region);
                    ++regions;
                }
            }
            if (r == 0) kept = std::move(session);
        }
        print = true;
        std::printf("file,%s,%.4f,%.0f,%.15g,%zu\n", file.c_str(), best, peakMegabytes(), area,
                    regions);
        if (!compare) continue;
        const kinemap::DivideMode mode = kinemap::divideMode();
        kinemap::DivideMode off = mode;
        off.enabled = false;
        kinemap::setDivideMode(off);
        kinemap::WorkLimits unlimited;
        unlimited.crossings = SIZE_MAX;
        unlimited.halfEdges = SIZE_MAX;
        unlimited.curves = SIZE_MAX;
        for (std::size_t k = 0; k < kept.mechanism.pairs.size(); ++k) {
            const kinemap::Pair& pair = kept.mechanism.pairs[k];
            const kinemap::Part& p = pair.firstAligned ? *pair.firstAligned : *pair.first;
            const kinemap::Part& q = pair.secondAligned ? *pair.secondAligned : *pair.second;
            kinemap::ParamBox box;
            const auto t0 = std::chrono::steady_clock::now();
            const kinemap::OptionalRegionList whole =
                kinemap::buildFreeSpace(p, q, box, nullptr, pair.curveTolerance, unlimited);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const auto freeArea = [](const kinemap::OptionalRegionList& list) {
                double a = 0;
                if (list)
                    for (const kinemap::Region& region : list->regions)
                        a += kinemap::regionArea(region);
                return a;
            };
            const double boxArea = (box.xmax - box.xmin) * (box.ymax - box.ymin);
            const double blockedWhole = boxArea - freeArea(whole);
            const double blockedDivided = boxArea - freeArea(pair.freeRegions);
            // The crossings of the whole arrangement of the first loops' curves.
            std::vector<kinemap::ContactCurve> curves;
            kinemap::loopContactCurves(p.bodies[0].loops[0], q.bodies[0].loops[0], p.rotating,
                                       q.rotating, q.refPoint - p.refPoint, curves);
            kinemap::PieceList pieces;
            kinemap::makeCurvePieces(q.rotating, box, pair.curveTolerance, pieces, curves,
                                     unlimited);
            const std::size_t crossings =
                kinemap::buildArrangement(pieces, unlimited)->edges.size() / 4;
            std::printf("whole,%s,%zu,%.15g,%.3g,%.4f,%zu,%.0f\n", file.c_str(), k, freeArea(whole),
                        std::fabs(blockedWhole - blockedDivided) / blockedWhole, seconds, crossings,
                        peakMegabytes());
        }
        kinemap::setDivideMode(mode);
    }
    return 0;
}
