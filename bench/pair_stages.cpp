// The stages of one pair's analysis, timed one by one, for finding where the time of a
// large pair goes:
//
//   pair_stages FILE [PAIR [THREADS [REPS]]]
//
// reads FILE (its whole analysis timed), then analyses the outer loops of the first body
// of each part of pair PAIR (default 0) again stage by stage, on at most THREADS threads
// (default: every core), REPS times (default 5), and prints the fastest time of each
// stage with its counts: contact curves, pieces (makeCurvePieces), joining near ends,
// steep pieces, the sweep (in slabs up to the vertices when buildInSlabs takes the
// list), edge levels, vertex assembly, vertex links, face walks, face selection, and the
// JSON of the whole session. A plain program rather than a Google Benchmark: the stages
// share one pipeline and each run feeds the next stage.

#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "arrangement/end_joins.h"
#include "arrangement/pieces.h"
#include "arrangement/planar_map.h"
#include "arrangement/slab_sweep.h"
#include "arrangement/sweep.h"
#include "arrangement/vertex_assembly.h"
#include "contact/dispatch.h"
#include "cspace/free_space.h"
#include "pipeline/driver.h"
#include "pipeline/report.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// One stage: its name, fastest time over the runs and a count it made.
struct Stage {
    const char* name;
    double fastest = std::numeric_limits<double>::infinity();
    std::size_t count = 0;
    const char* what = "";
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pair_stages FILE [PAIR [THREADS [REPS]]]\n");
        return 1;
    }
    const std::string file = argv[1];
    const std::size_t pairIndex = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
    const std::size_t threads =
        argc > 3 ? std::strtoul(argv[3], nullptr, 10) : std::thread::hardware_concurrency();
    const int reps = argc > 4 ? std::atoi(argv[4]) : 5;
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                              std::max<std::size_t>(threads, 1));

    Stage load{"read + analyse (all pairs)"};
    Stage json{"JSON of the session"};
    kinemap::Session session;
    for (int r = 0; r < reps; ++r) {
        kinemap::Session fresh;
        const auto t0 = Clock::now();
        const kinemap::ReadStatus status = kinemap::loadMechanismFile(file, fresh);
        load.fastest = std::min(load.fastest, seconds(t0));
        if (!status.ok) {
            std::fprintf(stderr, "%s\n", status.message.c_str());
            return 1;
        }
        session = std::move(fresh);
    }
    for (int r = 0; r < reps; ++r) {
        const auto t0 = Clock::now();
        const std::string text = kinemap::reportJson(session).dump();
        json.fastest = std::min(json.fastest, seconds(t0));
        json.count = text.size();
        json.what = "bytes";
    }
    if (pairIndex >= session.mechanism.pairs.size()) {
        std::fprintf(stderr, "no pair %zu\n", pairIndex);
        return 1;
    }
    const kinemap::Pair& pair = session.mechanism.pairs[pairIndex];
    const kinemap::Part& p = pair.firstAligned ? *pair.firstAligned : *pair.first;
    const kinemap::Part& q = pair.secondAligned ? *pair.secondAligned : *pair.second;
    const kinemap::Loop& loopA = p.bodies.front().loops.front();
    const kinemap::Loop& loopB = q.bodies.front().loops.front();
    const kinemap::Point offset = q.refPoint - p.refPoint;

    std::vector<Stage> stages = {{"contact curves"},  {"pieces"},       {"join near ends"},
                                 {"steep pieces"},    {"sweep"},        {"edge levels"},
                                 {"vertex assembly"}, {"vertex links"}, {"face walks"},
                                 {"face selection"}};
    for (int r = 0; r < reps; ++r) {
        std::size_t s = 0;
        auto timed = [&](auto&& work, const char* what) {
            const auto t0 = Clock::now();
            work();
            Stage& stage = stages[s++];
            stage.fastest = std::min(stage.fastest, seconds(t0));
            stage.what = what;
        };
        std::vector<kinemap::ContactCurve> curves;
        kinemap::PieceList pieces;
        kinemap::Arrangement arrangement;
        arrangement.halfEdgeLimit = kinemap::WorkLimits{}.halfEdges;
        kinemap::RegionList regions;
        timed(
            [&] {
                kinemap::loopContactCurves(loopA, loopB, p.rotating, q.rotating, offset, curves);
            },
            "curves");
        stages[0].count = curves.size();
        timed(
            [&] {
                kinemap::makeCurvePieces(q.rotating, pair.box, pair.curveTolerance, pieces, curves);
            },
            "pieces");
        stages[1].count = pieces.size();
        timed([&] { kinemap::joinNearEnds(pieces); }, "pieces");
        stages[2].count = pieces.size();
        timed([&] { kinemap::normalizeSteepPieces(pieces); }, "pieces");
        stages[3].count = pieces.size();
        // A large list is made in slabs up to its vertices, and the edge levels and
        // vertex assembly stages then take no time.
        bool slabbed = false;
        timed(
            [&] {
                slabbed = kinemap::buildInSlabs(arrangement, pieces, kinemap::WorkLimits{});
                if (!slabbed) kinemap::sweepPieces(arrangement, pieces);
            },
            "half-edges");
        stages[4].count = arrangement.edges.size();
        stages[4].name = "sweep (slabs: to vertices)";
        timed(
            [&] {
                if (!slabbed) kinemap::labelEdgeLevels(arrangement);
            },
            "");
        kinemap::releaseNeighbourLinks(arrangement);
        timed(
            [&] {
                if (!slabbed) kinemap::assembleVertices(arrangement);
            },
            "half-edges");
        stages[6].count = arrangement.edges.size();
        timed([&] { kinemap::linkVertices(arrangement); }, "");
        timed([&] { kinemap::traceFaces(arrangement); }, "faces");
        stages[8].count = arrangement.faces.size();
        timed(
            [&] {
                kinemap::selectFreeFaces(p, arrangement, q, loopA, true, loopB, true, pair.box,
                                         regions, pair.curveTolerance, kinemap::WorkLimits{},
                                         &curves);
            },
            "free regions");
        stages[9].count = regions.regions.size();
    }
    std::printf("%s, pair %zu, %zu threads, fastest of %d\n", file.c_str(), pairIndex, threads,
                reps);
    double total = 0;
    for (const Stage& stage : stages) total += stage.fastest;
    for (const Stage& stage : stages)
        std::printf("  %-28s %9.4f s  %10zu %s\n", stage.name, stage.fastest, stage.count,
                    stage.what);
    std::printf("  %-28s %9.4f s\n", "sum of the stages", total);
    std::printf("  %-28s %9.4f s\n", load.name, load.fastest);
    std::printf("  %-28s %9.4f s  %10zu %s\n", json.name, json.fastest, json.count, json.what);
    return 0;
}
