// What measuring the trace adds to a run, per bundled example: load+simulate against
// load+simulate+measureTrace, each run N times (interleaved, so that drift of the machine
// falls on both), fastest-of-N and median in milliseconds, as CSV on standard output.
//
//   measures_bench [N]    N runs of each (default 11)
//
// Columns: scene, step (MeasureOptions::step, 0 for the trace records alone), readouts
// (all pairs), runs, then the fastest and median of both, and what measuring adds over
// the run without it, in percent of the fastest and of the median.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "measures/measures.h"
#include "pipeline/driver.h"

namespace {

struct Scene {
    const char* file;
    double step;
};

// The examples as the bench runs them, and two with readouts between the records: the
// gears at a step of a hundredth of a time unit, the cam at a thousandth.
const Scene scenes[] = {
    {"cam-plate.mech", 0.0},   {"eccentric-cam.mech", 0.0}, {"gears.mech", 0.0},
    {"rack-pinion.mech", 0.0}, {"blocks.mech", 0.0},        {"holed-part.mech", 0.0},
    {"two-layers.mech", 0.0},  {"gears.mech", 0.01},        {"eccentric-cam.mech", 0.001},
};

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One run: read and analyse the file, simulate, and measure when options is not null;
// returns the time in ms and sets readouts.
double runOnce(const std::string& path, const kinemap::MeasureOptions* options,
               std::size_t& readouts) {
    const auto start = std::chrono::steady_clock::now();
    kinemap::Session session;
    if (!kinemap::loadMechanismFile(path, session).ok) {
        std::fprintf(stderr, "measures_bench: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    kinemap::runSimulation(session);
    if (options) {
        const std::vector<kinemap::PairMeasures> measures =
            kinemap::measureTrace(session.mechanism, session.trace, *options);
        readouts = 0;
        for (const kinemap::PairMeasures& pair : measures) readouts += pair.records.size();
    }
    return milliseconds(std::chrono::steady_clock::now() - start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 11;
    if (runs < 1) {
        std::fprintf(stderr, "measures_bench: the run count must be a positive integer\n");
        return 1;
    }
    std::printf(
        "scene,step,readouts,runs,base_fastest_ms,base_median_ms,measured_fastest_ms,"
        "measured_median_ms,added_fastest_pct,added_median_pct\n");
    for (const Scene& scene : scenes) {
        const std::string path = std::string(KINEMAP_SOURCE_DIR) + "/examples/" + scene.file;
        kinemap::MeasureOptions options;
        options.step = scene.step;
        std::size_t readouts = 0;
        // One run of each first, untimed: the file in the page cache, the allocator warm.
        runOnce(path, nullptr, readouts);
        runOnce(path, &options, readouts);
        std::vector<double> base;
        std::vector<double> measured;
        for (int i = 0; i < runs; ++i) {
            base.push_back(runOnce(path, nullptr, readouts));
            measured.push_back(runOnce(path, &options, readouts));
        }
        const double baseFastest = *std::min_element(base.begin(), base.end());
        const double measuredFastest = *std::min_element(measured.begin(), measured.end());
        const double baseMedian = median(base);
        const double measuredMedian = median(measured);
        std::printf("%s,%g,%zu,%d,%.3f,%.3f,%.3f,%.3f,%.1f,%.1f\n", scene.file, scene.step,
                    readouts, runs, baseFastest, baseMedian, measuredFastest, measuredMedian,
                    100.0 * (measuredFastest - baseFastest) / baseFastest,
                    100.0 * (measuredMedian - baseMedian) / baseMedian);
        std::fflush(stdout);
    }
    return 0;
}
