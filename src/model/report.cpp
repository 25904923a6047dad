#include "model/report.h"

#include <charconv>
#include <ostream>

namespace kinemap {

namespace {

nlohmann::json point(Point p) { return nlohmann::json::array({p.x, p.y}); }

nlohmann::json regionList(const OptionalRegionList& list) {
    if (!list) return nullptr;
    nlohmann::json regions = nlohmann::json::array();
    for (const Region& region : list->regions) {
        nlohmann::json rings = nlohmann::json::array();
        for (const Ring& ring : region) {
            nlohmann::json points = nlohmann::json::array();
            for (const Point p : ring) points.push_back(point(p));
            rings.push_back(std::move(points));
        }
        regions.push_back(std::move(rings));
    }
    return regions;
}

// A CSV field: as it is, or quoted with inner quotes doubled when it needs it.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

nlohmann::json reportJson(const Session& session, const ReportAdditions& additions) {
    const Mechanism& mechanism = session.mechanism;
    nlohmann::json parts = nlohmann::json::array();
    for (const Part& part : mechanism.parts)
        parts.push_back({{"name", part.name},
                         {"rotating", part.rotating},
                         {"refPoint", point(part.refPoint)},
                         {"direction", point(part.direction)}});
    nlohmann::json pairs = nlohmann::json::array();
    for (const Pair& pair : mechanism.pairs)
        pairs.push_back({{"first", partNumber(mechanism, *pair.first)},
                         {"second", partNumber(mechanism, *pair.second)},
                         {"box", {pair.box.xmin, pair.box.xmax, pair.box.ymin, pair.box.ymax}},
                         {"curveTolerance", pair.curveTolerance},
                         {"freeRegions", regionList(pair.freeRegions)}});
    if (additions.zones) {
        for (std::size_t k = 0; k < mechanism.pairs.size(); ++k)
            pairs[k]["zones"] = regionList(mechanism.pairs[k].zones);
    }
    if (additions.path && additions.path->pair < mechanism.pairs.size()) {
        nlohmann::json points = nlohmann::json::array();
        for (const Point p : additions.path->points) points.push_back(point(p));
        pairs[additions.path->pair]["path"] = {{"points", std::move(points)},
                                              {"complete", additions.path->complete}};
    }
    if (additions.verification) {
        const std::vector<PairVerification>& checks = *additions.verification;
        for (std::size_t k = 0; k < mechanism.pairs.size() && k < checks.size(); ++k) {
            nlohmann::json examples = nlohmann::json::array();
            for (const Disagreement& d : checks[k].examples)
                examples.push_back(
                    {d.configuration.x, d.configuration.y, disagreementName(d.kind)});
            pairs[k]["verification"] = {{"samples", checks[k].samples},
                                        {"regionsChecked", checks[k].regionsChecked},
                                        {"disagreements", checks[k].disagreements},
                                        {"examples", std::move(examples)}};
        }
    }
    nlohmann::json trace = nlohmann::json::array();
    const std::size_t stride = mechanism.parts.size() + 1;
    const std::size_t records = traceRecordCount(session.trace, mechanism.parts.size());
    for (std::size_t i = 0; i < records; ++i)
        trace.push_back(std::vector<double>(session.trace.values.begin() + i * stride,
                                            session.trace.values.begin() + (i + 1) * stride));
    return {{"parts", std::move(parts)}, {"pairs", std::move(pairs)}, {"trace", std::move(trace)}};
}

void writeTraceCsv(const Session& session, std::ostream& out) {
    const Mechanism& mechanism = session.mechanism;
    out << "time";
    for (const Part& part : mechanism.parts) out << ',' << csvField(part.name);
    out << '\n';
    const std::size_t stride = mechanism.parts.size() + 1;
    const std::size_t records = traceRecordCount(session.trace, mechanism.parts.size());
    char buffer[32];
    for (std::size_t i = 0; i < records; ++i) {
        for (std::size_t j = 0; j < stride; ++j) {
            const auto end = std::to_chars(buffer, buffer + sizeof buffer,
                                           session.trace.values[i * stride + j]);
            if (j > 0) out << ',';
            out.write(buffer, end.ptr - buffer);
        }
        out << '\n';
    }
}

}  // namespace kinemap
