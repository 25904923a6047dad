// The pictures of the pages, per bundled example: the parts page and the first pair's
// page drawn into PNG bytes at the report's default size, the pair page also as SVG;
// and a pair page whose trace runs over the same line 200000 times (a part turning so
// fast that every record is its own piece at the ±π seam).

#include <benchmark/benchmark.h>

#include <string>

#include "pictures/pages.h"
#include "pipeline/driver.h"

namespace {

std::string examplePath(const char* name) {
    return std::string(KINEMAP_SOURCE_DIR) + "/examples/" + name;
}

// The session of an example, analysed and simulated; false when it cannot be read.
bool load(const char* name, kinemap::Session& session) {
    if (!kinemap::loadMechanismFile(examplePath(name), session).ok) return false;
    kinemap::runSimulation(session);
    return true;
}

// page 0: the parts page; 1: the first pair's page.
void page(benchmark::State& state, const char* name, int index, kinemap::PictureFormat format) {
    kinemap::Session session;
    if (!load(name, session)) {
        state.SkipWithError("cannot read the example");
        return;
    }
    kinemap::PageOptions options;
    options.time = 1.0;
    for (auto _ : state) {
        const std::vector<kinemap::NamedPicture> pages = kinemap::reportPages(session, options);
        const kinemap::PictureSpec& picture = pages[static_cast<std::size_t>(index)].picture;
        const std::string bytes = format == kinemap::PictureFormat::Png ? kinemap::pngBytes(picture)
                                                                        : kinemap::svgText(picture);
        benchmark::DoNotOptimize(bytes.data());
    }
}

void seamTrace(benchmark::State& state) {
    kinemap::Session session;
    if (!load("cam-plate.mech", session)) {
        state.SkipWithError("cannot read the example");
        return;
    }
    kinemap::Drawable& trace = session.mechanism.pairs[0].tracePath;
    for (int i = 0; i < 200000; ++i) {
        trace.outlineVertices.insert(
            trace.outlineVertices.end(),
            {i % 2 == 0 ? -3.141592653589793 : 3.141592653589793, 1.4, 0.0});
        trace.loopStarts.push_back(static_cast<std::int32_t>(trace.outlineVertices.size() / 3));
    }
    for (auto _ : state) {
        const std::string bytes = kinemap::pngBytes(kinemap::reportPages(session, {})[1].picture);
        benchmark::DoNotOptimize(bytes.data());
    }
}

using kinemap::PictureFormat;
BENCHMARK_CAPTURE(page, partsCamPlate, "cam-plate.mech", 0, PictureFormat::Png)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, partsGears12x18, "gears.mech", 0, PictureFormat::Png)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, partsRackPinion, "rack-pinion.mech", 0, PictureFormat::Png)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, pairCamPlate, "cam-plate.mech", 1, PictureFormat::Png)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, pairGears12x18, "gears.mech", 1, PictureFormat::Png)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, pairRackPinion, "rack-pinion.mech", 1, PictureFormat::Png)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, pairSvgGears12x18, "gears.mech", 1, PictureFormat::Svg)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(seamTrace)->Unit(benchmark::kMillisecond);

}  // namespace
