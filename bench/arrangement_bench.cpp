// The cost of building arrangements, by piece count: random walks (few components, so
// the sweep's O((n + k) log n) dominates), isolated random segments (many components:
// placing each one in its face scans the faces, which grows faster), and the contact
// curves of the bundled gear pair. The counters report pieces and faces per run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>

#include "arrangement/pieces.h"
#include "arrangement/planar_map.h"
#include "contact/dispatch.h"
#include "pipeline/driver.h"

namespace {

using namespace kinemap;

// n random segments of length up to 0.05 in the unit box, and the box sides.
PieceList randomPieces(int n, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.02, 0.98);
    std::uniform_real_distribution<double> step(-0.05, 0.05);
    PieceList pieces;
    for (int i = 0; i < n; ++i) {
        const Point a{unit(random), unit(random)};
        const Point b{a.x + step(random), a.y + step(random)};
        pieces.push_back(makeSegmentPiece(a, b, i % 2 == 0));
    }
    addBoxPieces(false, pieces, ParamBox{0, 1, 0, 1});
    return pieces;
}

// n segments in chains of 64, each chain a random walk of short steps in the unit box:
// few connected components, so the cost is that of the sweep and the vertex pass.
PieceList randomChains(int n, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.1, 0.9);
    std::uniform_real_distribution<double> step(-0.03, 0.03);
    PieceList pieces;
    Point a{};
    for (int i = 0; i < n; ++i) {
        if (i % 64 == 0) a = {unit(random), unit(random)};
        Point b{a.x + step(random), a.y + step(random)};
        b = {std::clamp(b.x, 0.01, 0.99), std::clamp(b.y, 0.01, 0.99)};
        if (b == a) continue;
        pieces.push_back(makeSegmentPiece(a, b, i % 2 == 0));
        a = b;
    }
    addBoxPieces(false, pieces, ParamBox{0, 1, 0, 1});
    return pieces;
}

// Builds the arrangement of make(n) on every iteration, the pieces made outside the
// timing.
void buildRandom(benchmark::State& state, PieceList (*make)(int, std::uint64_t)) {
    const int n = static_cast<int>(state.range(0));
    std::size_t faces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PieceList pieces = make(n, 7);
        state.ResumeTiming();
        const std::unique_ptr<Arrangement> arrangement = buildArrangement(pieces);
        faces = arrangement->faces.size();
        benchmark::DoNotOptimize(faces);
    }
    state.counters["pieces"] = n;
    state.counters["faces"] = static_cast<double>(faces);
    state.SetComplexityN(n);
}

void randomWalks(benchmark::State& state) {
    buildRandom(state, randomChains);
}
void randomSegments(benchmark::State& state) {
    buildRandom(state, randomPieces);
}

// The arrangement of the 12- and 18-tooth gears' outer loops, from their contact curves.
void gearPair(benchmark::State& state) {
    Session session;
    if (!loadMechanismFile(std::string(KINEMAP_SOURCE_DIR) + "/examples/gears.mech", session).ok ||
        session.mechanism.pairs.empty()) {
        state.SkipWithError("cannot read the gear example");
        return;
    }
    const Pair& pair = session.mechanism.pairs[0];
    const Part& p = *pair.first;
    const Part& q = *pair.second;
    std::vector<ContactCurve> curves;
    loopContactCurves(p.bodies[0].loops[0], q.bodies[0].loops[0], true, true,
                      q.refPoint - p.refPoint, curves);
    std::size_t pieceCount = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PieceList pieces;
        makeCurvePieces(true, pair.box, pair.curveTolerance, pieces, curves);
        pieceCount = pieces.size();
        state.ResumeTiming();
        const std::unique_ptr<Arrangement> arrangement = buildArrangement(pieces);
        benchmark::DoNotOptimize(arrangement->faces.size());
    }
    state.counters["curves"] = static_cast<double>(curves.size());
    state.counters["pieces"] = static_cast<double>(pieceCount);
}

BENCHMARK(randomSegments)
    ->RangeMultiplier(2)
    ->Range(256, 8192)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(randomWalks)
    ->RangeMultiplier(2)
    ->Range(256, 8192)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(gearPair)->Unit(benchmark::kMillisecond);

}  // namespace
