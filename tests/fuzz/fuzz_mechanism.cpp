// A libFuzzer target: the input bytes are one mechanism file. They go through the file
// reader (every pair analysed as it is read), the simulation of the script with its
// trace paths, and both writers of the report. Bad input must come back as a failed
// read with a one-line message; anything else — a crash, a sanitizer report, an
// exception that escapes, a message that is not one line, a report that does not read
// back, differs between its two writers or holds a number that is not finite unnoticed —
// stops the fuzzer with the input.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "cspace/placement.h"
#include "pipeline/driver.h"
#include "pipeline/reader.h"
#include "pipeline/report.h"
#include "simulation/motion_script.h"
#include "simulation/simulate.h"
#include "simulation/trace_paths.h"

namespace {

// Prints what failed and aborts, which libFuzzer records as a crash with the input.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_mechanism: %s\n", what.c_str());
    std::abort();
}

// With KINEMAP_FUZZ_VERBOSE set in the environment every input's outcome is printed, to
// see why a file is refused or what a run made of it.
const bool verbose = std::getenv("KINEMAP_FUZZ_VERBOSE") != nullptr;

// A read that failed must say so in exactly one non-empty line.
void checkMessage(const kinemap::ReadStatus& status) {
    if (verbose) std::fprintf(stderr, "refused: %s\n", status.message.c_str());
    if (status.message.empty()) fail("a failed read has no message");
    if (status.message.find('\n') != std::string::npos)
        fail("a failed read's message spans lines: " + status.message);
}

// Every number in the document must be finite once reportNonFinite has found none: the
// writer turns NaN and infinity into null, which would hide them from the reader.
void checkFinite(const nlohmann::json& value, const std::string& where) {
    switch (value.type()) {
        case nlohmann::json::value_t::number_float:
            if (!std::isfinite(value.get<double>()))
                fail("a number that is not finite at " + where);
            return;
        case nlohmann::json::value_t::array:
            for (std::size_t k = 0; k < value.size(); ++k)
                checkFinite(value[k], where + "/" + std::to_string(k));
            return;
        case nlohmann::json::value_t::object:
            for (const auto& [key, member] : value.items()) checkFinite(member, where + "/" + key);
            return;
        default:
            return;
    }
}

// The elements of a part's loops, for the cost of placing it.
std::size_t elementCount(const kinemap::Part& part) {
    std::size_t n = 0;
    for (const kinemap::Body& body : part.bodies)
        for (const kinemap::Loop& loop : body.loops) n += loop.elements.size();
    return n;
}

// Whether the mechanism has a diagnostic of this kind for pair k.
bool told(const kinemap::Mechanism& mechanism, kinemap::DiagnosticKind kind, std::size_t k) {
    return std::any_of(mechanism.diagnostics.begin(), mechanism.diagnostics.end(),
                       [kind, k](const kinemap::Diagnostic& d) {
                           return d.kind == kind && d.pair == static_cast<int>(k);
                       });
}

// Where a pair's parts stand at a configuration, by placing them: clearly apart or
// clearly inside each other (more than nearContactFactor curve tolerances, in
// configuration units, from touching), or too near touching to judge.
enum class Standing { Apart, Inside, Near };

Standing standing(const kinemap::Pair& pair, kinemap::Point c) {
    const double margin = kinemap::nearContactFactor * pair.curveTolerance;
    const kinemap::PlacedPair placed = kinemap::placePairParts(pair, c);
    if (kinemap::placedPartsOverlap(placed))
        return kinemap::placedBlockedDistance(placed, 2 * margin) > margin ? Standing::Inside
                                                                           : Standing::Near;
    return kinemap::placedFreeDistance(placed, 2 * margin) > margin ? Standing::Apart
                                                                    : Standing::Near;
}

// The trace against placing the parts, pair by pair: a start clearly inside each other
// is told (StartOverlap), a start told so is not clearly apart, and no later record puts
// the parts clearly inside each other unless the start did. The records are checked evenly spread,
// the last among them, as many as a budget of element pairs allows. Gives the number of pairs
// checked.
std::size_t checkTraceAgainstPlacement(const kinemap::Session& session) {
    const kinemap::Mechanism& mechanism = session.mechanism;
    const std::size_t records = kinemap::traceRecordCount(session.trace, mechanism.parts.size());
    if (records == 0) return 0;
    const std::size_t stride = mechanism.parts.size() + 1;
    std::size_t checked = 0;
    for (std::size_t k = 0; k < mechanism.pairs.size(); ++k) {
        const kinemap::Pair& pair = mechanism.pairs[k];
        ++checked;
        const auto a = static_cast<std::size_t>(kinemap::partNumber(mechanism, *pair.first));
        const auto b = static_cast<std::size_t>(kinemap::partNumber(mechanism, *pair.second));
        const auto at = [&](std::size_t record) {
            return kinemap::Point{session.trace.values[record * stride + 1 + a],
                                  session.trace.values[record * stride + 1 + b]};
        };
        const auto where = [&](std::size_t record) {
            const kinemap::Point c = at(record);
            return "trace record " + std::to_string(record) + " of pair " + std::to_string(k) +
                   " at (" + kinemap::formatReal(c.x) + ", " + kinemap::formatReal(c.y) + ")";
        };
        const Standing start = standing(pair, at(0));
        const bool toldOverlapping = told(mechanism, kinemap::DiagnosticKind::StartOverlap, k);
        if (start == Standing::Inside && !toldOverlapping &&
            !told(mechanism, kinemap::DiagnosticKind::NoFreeSpace, k))
            fail(where(0) + ": the parts start inside each other, untold");
        if (start == Standing::Apart && toldOverlapping)
            fail(where(0) + ": told the parts start inside each other, but they are apart");
        if (toldOverlapping || records < 2) continue;
        const std::size_t cost =
            std::max<std::size_t>(1, elementCount(*pair.first) * elementCount(*pair.second));
        const std::size_t checks = std::clamp<std::size_t>(2'000'000 / cost, 1, records - 1);
        for (std::size_t i = 0; i < checks; ++i) {
            const std::size_t record = records - 1 - i * (records - 1) / checks;
            if (standing(pair, at(record)) == Standing::Inside)
                fail(where(record) + ": the parts are inside each other");
        }
    }
    return checked;
}

// The whole run of kinemap-report on one file, held in memory.
void runOne(const std::string& text) {
    std::istringstream in(text);
    kinemap::TokenReader reader;
    reader.in = &in;
    reader.fileName = "fuzz.mech";
    kinemap::Session session;
    session.fileName = reader.fileName;
    // Limits some times above what the bundled examples need (the gears, the largest, take
    // 7776 element pairs, 3237 curves, 19131 polyline points and 864 crossings in a loop
    // pair, the rack 1959 outline points), so that a legal file that is merely large or
    // finely toleranced ends in its limit's message within a second or two here, instead
    // of hiding real faults behind timeouts.
    kinemap::ReadLimits limits;
    limits.maxElements = 4000;
    limits.maxPairRecords = 10;
    limits.work.elementPairs = 40'000;
    limits.work.curves = 16'000;
    limits.work.polylinePoints = 100'000;
    limits.work.crossings = 5'000;
    limits.work.outlinePoints = 20'000;
    kinemap::ReadStatus status = kinemap::readMechanism(reader, session.mechanism, {}, limits);
    if (!status.ok) return checkMessage(status);
    status = kinemap::readScriptAndView(reader, session.mechanism, session.script, session.initial,
                                        session.view);
    if (!status.ok) return checkMessage(status);
    // Some thousands of records and a modest work budget: a fast drive or a long script
    // ends at the cap with its diagnostic instead of taking the whole time limit.
    kinemap::SimulationLimits simulationLimits;
    simulationLimits.maxRecords = 5000;
    simulationLimits.maxWork = 20'000'000;
    kinemap::simulate(session.mechanism, session.initial, session.script, session.trace,
                      simulationLimits);
    kinemap::buildTracePaths(session.mechanism, session.trace);
    const std::size_t pairsChecked = checkTraceAgainstPlacement(session);

    // The program refuses to write a report that would hold a number that is not finite,
    // in one line naming it: a clean end, once the document agrees.
    const nlohmann::json report = kinemap::reportJson(session);
    const std::optional<std::string> nonFinite = kinemap::reportNonFinite(session);
    if (nonFinite) {
        if (nonFinite->find('\n') != std::string::npos)
            fail("a message spans lines: " + *nonFinite);
        return;
    }
    checkFinite(report, "");
    // The report as the program streams it must be the document, byte for byte, and read
    // back as JSON.
    std::ostringstream streamed;
    kinemap::writeReportJson(session, {}, streamed);
    if (streamed.str() != kinemap::reportJsonText(report))
        fail("the streamed JSON report differs from the document");
    if (nlohmann::json::parse(streamed.str(), nullptr, false).is_discarded())
        fail("the JSON report does not read back");
    if (const std::optional<std::string> bad = kinemap::traceNonFinite(session))
        fail("the trace holds a number that is not finite, yet the report has none: " + *bad);
    std::ostringstream csv;
    kinemap::writeTraceCsv(session, csv);
    // One warning line per diagnostic, whatever the bytes of the names in it.
    std::ostringstream warnings;
    kinemap::writeDiagnosticLines(session.mechanism, warnings);
    const std::string lines = warnings.str();
    if (static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')) !=
        session.mechanism.diagnostics.size())
        fail("the diagnostics do not make one warning line each:\n" + lines);
    if (verbose)
        std::fprintf(stderr,
                     "read: %zu pairs, %zu trace records, %zu diagnostics, %zu pairs' trace "
                     "checked\n",
                     session.mechanism.pairs.size(),
                     kinemap::traceRecordCount(session.trace, session.mechanism.parts.size()),
                     session.mechanism.diagnostics.size(), pairsChecked);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        runOne(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception& error) {
        fail(std::string("an exception escaped: ") + error.what());
    } catch (...) {
        fail("an exception of unknown type escaped");
    }
    return 0;
}
