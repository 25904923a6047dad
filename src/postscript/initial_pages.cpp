#include "postscript/initial_pages.h"

#include <filesystem>
#include <system_error>

namespace kinemap {

std::vector<double> firstRecordPositions(const Session& session) {
    const std::size_t partCount = session.mechanism.parts.size();
    std::vector<double> positions(partCount);
    const bool recorded = traceRecordCount(session.trace, partCount) > 0;
    for (std::size_t i = 0; i < partCount; ++i)
        positions[i] = recorded ? session.trace.values[1 + i] : session.initial[i];
    return positions;
}

std::string pairPageName(int index, const Pair& pair) {
    std::string name =
        "pair-" + std::to_string(index) + "-" + pair.first->name + "-" + pair.second->name + ".ps";
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

PageFileResult writeInitialPages(const Session& session, const std::string& dir, bool zonesShown) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return {false, dir + ": cannot create the directory: " + error.message()};
    const std::filesystem::path base(dir);
    const Mechanism& mechanism = session.mechanism;
    const std::vector<double> positions = firstRecordPositions(session);

    const ParamBox view{session.view.xmin, session.view.xmax, session.view.ymin, session.view.ymax};
    PageFileResult result = savePage((base / "parts.ps").string(), [&](std::ostream& out) {
        writePartsPage(out, mechanism, positions, view, true);
    });
    if (!result.ok) return result;

    for (std::size_t k = 0; k < mechanism.pairs.size(); ++k) {
        const Pair& pair = mechanism.pairs[k];
        const std::string path = (base / pairPageName(static_cast<int>(k), pair)).string();
        result = savePage(path, [&](std::ostream& out) {
            writePairPage(out, mechanism, pair, positions, pair.box, zonesShown, session.trace);
        });
        if (!result.ok) return result;
    }
    return result;
}

}  // namespace kinemap
