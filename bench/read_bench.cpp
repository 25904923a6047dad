// Reading whole mechanism files: the token reader and element construction, per example.

#include <benchmark/benchmark.h>

#include <string>

#include "model/driver.h"

namespace {

// Times the whole of loadMechanismFile, pair analysis included, not the token reader alone; the
// Session is new in each iteration, so nothing read earlier is reused.
void readExample(benchmark::State& state, const char* name) {
    const std::string path = std::string(KINEMAP_SOURCE_DIR) + "/examples/" + name;
    for (auto _ : state) {
        kinemap::Session session;
        const kinemap::ReadStatus status = kinemap::loadMechanismFile(path, session);
        if (!status.ok) state.SkipWithError(status.message.c_str());
        benchmark::DoNotOptimize(session.mechanism.parts.data());
    }
}

// No unit is set, so times appear in the library's default, nanoseconds.
BENCHMARK_CAPTURE(readExample, camPlate, "cam-plate.mech");
BENCHMARK_CAPTURE(readExample, gears, "gears.mech");
BENCHMARK_CAPTURE(readExample, rackPinion, "rack-pinion.mech");

}  // namespace
