// A libFuzzer target: the input bytes are one DXF file, read as the profile of layer "0"
// in millimetres. A file refused must say so in one line "line N: ..."; a profile read
// must be closed loops with bitwise shared ends, finite lengths within the limit and arcs
// whose ends lie on their circles, and what the writer makes of it must read back as the
// same loops with the same vertices. Anything else — a crash, a sanitizer report, an
// exception that escapes — stops the fuzzer with the input.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "design/dxf.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_dxf: %s\n", what.c_str());
    std::abort();
}

const bool verbose = std::getenv("KINEMAP_FUZZ_VERBOSE") != nullptr;

void checkMessage(const std::string& message) {
    if (verbose) std::fprintf(stderr, "refused: %s\n", message.c_str());
    if (message.rfind("line ", 0) != 0) fail("a message without its line: " + message);
    if (message.find('\n') != std::string::npos) fail("a message spans lines: " + message);
}

// The reader's promises about a profile it returns.
void checkProfile(const kinemap::Profile& profile, double maxLength) {
    for (std::size_t l = 0; l < profile.loops.size(); ++l) {
        const auto& es = profile.loops[l].elements;
        const std::string where = "loop " + std::to_string(l);
        if (es.empty()) fail(where + " is empty");
        if (es.size() == 1 &&
            !(es[0].kind == kinemap::ElementKind::Arc && es[0].start == es[0].end))
            fail(where + " is one element but no full circle");
        for (std::size_t k = 0; k < es.size(); ++k) {
            const kinemap::ProfileElement& e = es[k];
            const std::string at = where + " element " + std::to_string(k);
            for (const double v :
                 {e.start.x, e.start.y, e.end.x, e.end.y, e.center.x, e.center.y, e.radius})
                if (!(std::fabs(v) <= maxLength)) fail(at + ": a length past the limit");
            if (e.end != es[(k + 1) % es.size()].start)
                fail(at + ": its end is not the next start");
            if (e.kind == kinemap::ElementKind::Segment && e.start == e.end)
                fail(at + ": a segment of length 0");
            if (e.kind != kinemap::ElementKind::Arc) continue;
            if (!(e.radius > 0)) fail(at + ": an arc of radius 0");
            // Ends on the circle to rounding: a few ulps of the largest magnitude involved.
            const double scale = e.radius + std::fabs(e.center.x) + std::fabs(e.center.y);
            for (const kinemap::Point p : {e.start, e.end})
                if (std::fabs(kinemap::vectorLength(p - e.center) - e.radius) > 1e-12 * scale)
                    fail(at + ": an arc end off its circle");
        }
    }
}

void runOne(const std::string& text) {
    kinemap::DxfReadOptions options;
    options.unit = kinemap::LengthUnit::Millimetre;
    options.joinTolerance = 1e-6;
    options.limits.maxPieces = 4000;
    kinemap::DxfReadResult read;
    try {
        std::istringstream in(text);
        read = kinemap::readDxfProfile(in, options);
    } catch (const kinemap::ProfileError& error) {
        return checkMessage(error.message);
    }
    for (const std::string& warning : read.warnings) checkMessage(warning);
    checkProfile(read.profile, options.limits.maxLength);

    // Arcs within a millionth of their radius of closing are conditioned so poorly that
    // their turn, written as a bulge, may read back as a full circle or beyond the limits:
    // such profiles are not written here.
    for (const kinemap::ProfileLoop& loop : read.profile.loops)
        for (const kinemap::ProfileElement& e : loop.elements)
            if (e.kind == kinemap::ElementKind::Arc && e.start != e.end &&
                kinemap::vectorLength(e.end - e.start) < 1e-6 * e.radius)
                return;
    std::ostringstream written;
    try {
        kinemap::writeDxfProfile(read.profile, written, {"0", kinemap::LengthUnit::Millimetre});
    } catch (const kinemap::ProfileError& error) {
        fail("the writer refuses what the reader made: " + error.message);
    }
    // Read back exactly (tolerance 0): the same loops, their elements starting at the same
    // points. A full circle, written as a CIRCLE, starts again at angle 0.
    kinemap::DxfReadOptions exact = options;
    exact.joinTolerance = 0;
    kinemap::DxfReadResult again;
    try {
        std::istringstream in(written.str());
        again = kinemap::readDxfProfile(in, exact);
    } catch (const kinemap::ProfileError& error) {
        fail("the written profile does not read back: " + error.message);
    }
    if (again.profile.loops.size() != read.profile.loops.size()) fail("loops lost in writing");
    for (std::size_t l = 0; l < read.profile.loops.size(); ++l) {
        const auto& a = read.profile.loops[l].elements;
        const auto& b = again.profile.loops[l].elements;
        if (a.size() != b.size()) fail("loop " + std::to_string(l) + ": elements lost in writing");
        if (a.size() == 1) continue;
        for (std::size_t k = 0; k < a.size(); ++k)
            if (a[k].start != b[k].start)
                fail("loop " + std::to_string(l) + " element " + std::to_string(k) +
                     ": written and read back elsewhere");
    }
    if (verbose)
        std::fprintf(stderr, "read: %zu loops, %zu warnings\n", read.profile.loops.size(),
                     read.warnings.size());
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
