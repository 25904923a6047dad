#include "postscript/initial_pages.h"

#include <algorithm>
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

namespace {

// The longest file name most file systems take, in bytes.
constexpr std::size_t maxFileName = 255;

// name with every byte that does not belong in a file name ('/', control characters)
// made '_', cut to at most limit bytes without splitting a UTF-8 sequence.
std::string fileNamePart(const std::string& name, std::size_t limit) {
    std::string part = name;
    for (char& c : part) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7f) c = '_';
    }
    if (part.size() <= limit) return part;
    std::size_t end = limit;
    // Back off continuation bytes (10xxxxxx) to the start of their sequence.
    while (end > 0 && (static_cast<unsigned char>(part[end]) & 0xc0) == 0x80) --end;
    part.resize(end);
    return part;
}

}  // namespace

std::string pairPageName(int index, const Pair& pair, std::string_view suffix) {
    const std::string prefix = "pair-" + std::to_string(index) + "-";
    // What the two names may take together, the '-' between them left out.
    const std::size_t room = maxFileName - prefix.size() - 1 - suffix.size();
    const std::size_t a = pair.first->name.size();
    const std::size_t b = pair.second->name.size();
    std::size_t limitA = a;
    std::size_t limitB = b;
    if (a + b > room) {
        // Half each, and what one name leaves of its half to the other.
        limitA = std::min(a, std::max(room / 2, room - std::min(b, room / 2)));
        limitB = room - limitA;
    }
    return prefix + fileNamePart(pair.first->name, limitA) + "-" +
           fileNamePart(pair.second->name, limitB) + std::string(suffix);
}

PageFileResult writeInitialPages(const Session& session, const std::string& dir, bool zonesShown) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return {false, dir + ": cannot create the directory: " + error.message()};
    const std::filesystem::path base(dir);
    const Mechanism& mechanism = session.mechanism;
    const std::vector<double> positions = firstRecordPositions(session);

    const ParamBox view{session.view.xmin, session.view.xmax, session.view.ymin, session.view.ymax};
    // A box that cannot be drawn would make a page of "nan"s: such a page is refused
    // before anything is written.
    const auto refused = [](const std::string& path, const std::string& problem) {
        return PageFileResult{false, path + ": cannot write the page: " + problem};
    };
    if (const std::optional<std::string> problem = pageBoxProblem(view))
        return refused((base / "parts.ps").string(), "the view: " + *problem);
    for (std::size_t k = 0; k < mechanism.pairs.size(); ++k) {
        const Pair& pair = mechanism.pairs[k];
        if (const std::optional<std::string> problem = pageBoxProblem(pair.box))
            return refused((base / pairPageName(static_cast<int>(k), pair)).string(),
                           "the pair's box: " + *problem);
    }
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
