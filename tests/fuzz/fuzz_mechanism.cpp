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
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "model/driver.h"
#include "model/reader.h"
#include "model/report.h"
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
            if (!std::isfinite(value.get<double>())) fail("a number that is not finite at " + where);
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
    status = kinemap::readScriptAndView(reader, session.mechanism, session.script,
                                        session.initial, session.view);
    if (!status.ok) return checkMessage(status);
    // Some thousands of records and a modest work budget: a fast drive or a long script
    // ends at the cap with its diagnostic instead of taking the whole time limit.
    kinemap::SimulationLimits simulationLimits;
    simulationLimits.maxRecords = 5000;
    simulationLimits.maxWork = 20'000'000;
    kinemap::simulate(session.mechanism, session.initial, session.script, session.trace,
                      simulationLimits);
    kinemap::buildTracePaths(session.mechanism, session.trace);

    // The program refuses to write a report that would hold a number that is not finite,
    // in one line naming it: a clean end, once the document agrees.
    const nlohmann::json report = kinemap::reportJson(session);
    const std::optional<std::string> nonFinite = kinemap::reportNonFinite(session);
    if (nonFinite) {
        if (nonFinite->find('\n') != std::string::npos) fail("a message spans lines: " + *nonFinite);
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
        std::fprintf(stderr, "read: %zu pairs, %zu trace records, %zu diagnostics\n",
                     session.mechanism.pairs.size(),
                     kinemap::traceRecordCount(session.trace, session.mechanism.parts.size()),
                     session.mechanism.diagnostics.size());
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
