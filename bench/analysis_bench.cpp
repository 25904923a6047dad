// The analysis of whole mechanism files, per bundled example: reading, contact curves,
// arrangements and free space of every pair (everything loadMechanismFile does), and
// the simulation of the script on top.

#include <benchmark/benchmark.h>

#include <string>

#include "pipeline/driver.h"

namespace {

std::string examplePath(const char* name) {
    // KINEMAP_SOURCE_DIR must expand to a string literal or something else std::string accepts;
    // the conversion comes first because two literals cannot be joined with +.
    return std::string(KINEMAP_SOURCE_DIR) + "/examples/" + name;
}

void analyse(benchmark::State& state, const char* name) {
    const std::string path = examplePath(name);
    // The session is local to the iteration, so each load starts from an empty one, and its
    // construction and destruction count towards the measured time.
    for (auto _ : state) {
        kinemap::Session session;
        const kinemap::ReadStatus status = kinemap::loadMechanismFile(path, session);
        if (!status.ok) state.SkipWithError(status.message.c_str());
        benchmark::DoNotOptimize(session.mechanism.pairs.data());
    }
}

// Loads once, before the timing loop, so that only the simulation and the clearing of its trace
// are measured.
void simulate(benchmark::State& state, const char* name) {
    kinemap::Session loaded;
    if (!kinemap::loadMechanismFile(examplePath(name), loaded).ok) {
        state.SkipWithError("cannot read the example");
        return;
    }
    for (auto _ : state) {
        // The session is reused, so the values left by the previous iteration are dropped before
        // the next run.
        loaded.trace.values.clear();
        kinemap::runSimulation(loaded);
        benchmark::DoNotOptimize(loaded.trace.values.data());
    }
}

// The second argument only labels the result, here analyse/camPlate; the third is passed on as
// name.
BENCHMARK_CAPTURE(analyse, camPlate, "cam-plate.mech")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analyse, eccentricCam, "eccentric-cam.mech")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analyse, blocks, "blocks.mech")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analyse, holedPart, "holed-part.mech")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analyse, twoLayers, "two-layers.mech")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analyse, gears12x18, "gears.mech")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analyse, rackPinion, "rack-pinion.mech")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(simulate, gears12x18, "gears.mech")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(simulate, rackPinion, "rack-pinion.mech")->Unit(benchmark::kMillisecond);

}  // namespace
