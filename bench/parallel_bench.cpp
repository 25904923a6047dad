// The analysis on several threads, and the element-pair prefilter of the contact curves,
// on gear scenes written by bench/scenes/gear_scenes.py: gear pairs of 48×31 and 96×61
// teeth and a row of eight 31-tooth gears (seven pairs).
//
//   analyse/SCENE/THREADS     loadMechanismFile with at most THREADS threads
//   curves/SCENE/filtered     loopContactCurves of the first pair's loops, one thread
//   curves/SCENE/unfiltered   elementContactCurves of every element pair, one thread
// The curve benchmarks count the element pairs and the share the prefilter refuses.

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "contact/dispatch.h"
#include "pipeline/driver.h"

namespace {

// The scene's file, written on first use into the temporary directory.
std::string scenePath(const std::string& scene) {
    // The library may call a benchmark function several times while it settles the iteration
    // count, and several benchmarks share a scene; the static map lets all of them reuse one file,
    // so Python runs once per scene and process.
    static std::map<std::string, std::string> written;
    auto found = written.find(scene);
    if (found != written.end()) return found->second;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kinemap-bench-" + scene + ".mech")).string();
    // The generator's arguments per scene. The row's order is reversed from its name: train8x31
    // becomes "train 31 8", teeth first and then the number of gears. A scene missing here makes
    // at() throw, so a new benchmark needs an entry too.
    const std::map<std::string, std::string> arguments = {
        {"gears48x31", "pair 48 31"}, {"gears96x61", "pair 96 61"}, {"train8x31", "train 31 8"}};
    const std::string command = "python3 '" + std::string(KINEMAP_SOURCE_DIR) +
                                "/bench/scenes/gear_scenes.py' " + arguments.at(scene) + " '" +
                                path + "'";
    // An empty path tells the callers that the generator failed. Nothing is recorded in that case,
    // so the next call tries again.
    if (std::system(command.c_str()) != 0) return "";
    written[scene] = path;
    return path;
}

void analyse(benchmark::State& state, const std::string& scene) {
    const std::string path = scenePath(scene);
    if (path.empty()) {
        state.SkipWithError("cannot write the scene (python3?)");
        return;
    }
    // This is a ceiling, not a demand: TBB may use fewer threads. It holds until the function
    // returns, so it must be declared before the timed loop.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                              static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // A fresh session for each iteration keeps results from carrying over; its construction
        // and destruction are timed along with reading and analysing the file.
        kinemap::Session session;
        const kinemap::ReadStatus status = kinemap::loadMechanismFile(path, session);
        if (!status.ok) state.SkipWithError(status.message.c_str());
        benchmark::DoNotOptimize(session.mechanism.pairs.data());
    }
}

void curves(benchmark::State& state, const std::string& scene, bool filtered) {
    kinemap::Session session;
    const std::string path = scenePath(scene);
    if (path.empty() || !kinemap::loadMechanismFile(path, session).ok) {
        state.SkipWithError("cannot read the scene");
        return;
    }
    const kinemap::Pair& pair = session.mechanism.pairs.front();
    const kinemap::Loop& a = pair.first->bodies.front().loops.front();
    const kinemap::Loop& b = pair.second->bodies.front().loops.front();
    const kinemap::Point offset = pair.second->refPoint - pair.first->refPoint;
    // Set after the scene is loaded, so only the curve computation is held to one thread; the
    // loading above is outside the timed loop.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    kinemap::LoopCurveCounts counts;
    std::vector<kinemap::ContactCurve> out;
    for (auto _ : state) {
        // Clearing keeps the vector's capacity, so later iterations mostly avoid reallocation, and
        // out ends up holding the curves of the last iteration only.
        out.clear();
        if (filtered) {
            // Reset so that the counters below describe one pass, not a sum over the iterations.
            counts = {};
            kinemap::loopContactCurves(a, b, true, true, offset, out, SIZE_MAX, &counts);
        } else {
            for (const kinemap::Element& e1 : a.elements)
                for (const kinemap::Element& e2 : b.elements)
                    kinemap::elementContactCurves(e1, e2, true, true, offset, out);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["curves"] = static_cast<double>(out.size());
    if (filtered) {
        state.counters["elementPairs"] = static_cast<double>(counts.elementPairs);
        // A share from 0 to 1: 3 refused of 4 pairs gives 0.75, where integer division would give
        // 0.
        state.counters["refused"] =
            static_cast<double>(counts.refused) / static_cast<double>(counts.elementPairs);
    }
}

// Each Arg becomes state.range(0), the thread limit. Wall time is used because the main thread's
// CPU time would miss work done on TBB's other threads.
BENCHMARK_CAPTURE(analyse, gears48x31, std::string("gears48x31"))
    ->Arg(1)
    ->Arg(2)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(analyse, gears96x61, std::string("gears96x61"))
    ->Arg(1)
    ->Arg(2)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(analyse, train8x31, std::string("train8x31"))
    ->Arg(1)
    ->Arg(2)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// No Arg here: curves sets its own limit of one thread, so the default CPU time covers the work.
BENCHMARK_CAPTURE(curves, gears48x31_filtered, std::string("gears48x31"), true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(curves, gears48x31_unfiltered, std::string("gears48x31"), false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(curves, gears96x61_filtered, std::string("gears96x61"), true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(curves, gears96x61_unfiltered, std::string("gears96x61"), false)
    ->Unit(benchmark::kMillisecond);

}  // namespace
