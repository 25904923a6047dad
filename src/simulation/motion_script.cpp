/*
 * Turns the tail of a mechanism's text input into a motion script, starting positions and a first
 * view box, checking each value as it is read. The order of reads is the file format, so moving a
 * read shifts the meaning of whatever follows it. Small helpers read one number and check its
 * bound, while nested context scopes name the section, entry or drive being read. A refusal leaves
 * the reading as an InputError, which is turned into a failed status at the one catch.
 */
#include "simulation/motion_script.h"

#include <cmath>
#include <string>

namespace kinemap {

namespace {

// A count of at most bound; a negative count is none.
int readBoundedCount(TokenReader& reader, const char* field, int bound, const char* what) {
    const int count = readInteger(reader, field);
    // The code relies on reject not returning: after it, an oversized count would go on to drive
    // the loops.
    if (count > bound)
        reject(reader, "at most " + std::to_string(bound) + " " + what, field,
               std::to_string(count));
    return count < 0 ? 0 : count;
}

// A bound on the magnitude of a real, with the way messages write it.
struct Magnitude {
    double bound;
    // Kept in step with bound by hand, since messages print this text and the check uses the
    // number.
    const char* text;
};
constexpr Magnitude scriptMagnitude{maxScriptMagnitude, "1e12"};
constexpr Magnitude startAngleMagnitude{maxStartAngle, "1e6"};

// A real of magnitude at most the bound; kind names it in the message ("a rate").
double readScriptReal(TokenReader& reader, const char* field, Magnitude magnitude,
                      const char* kind) {
    const double value = readReal(reader, field);
    // Written as a negated comparison so that NaN, for which every ordering is false, is refused
    // too; a value exactly at the bound passes.
    if (!(std::fabs(value) <= magnitude.bound))
        reject(reader, std::string(kind) + " of magnitude at most " + magnitude.text, field,
               formatReal(value));
    return value;
}

}  // namespace

ReadStatus readScriptAndView(TokenReader& reader, const Mechanism& mechanism, MotionScript& script,
                             InitialPositions& initial, ViewBox& view) {
    const int partCount = static_cast<int>(mechanism.parts.size());
    try {
        int entryCount = 0;
        {
            ContextScope scope(reader, "motion script");
            entryCount = readBoundedCount(reader, "entryCount", maxScriptEntries, "entries");
        }
        long long drives = 0;
        for (int i = 0; i < entryCount; ++i) {
            ContextScope scope(reader, "script entry " + std::to_string(i));
            ScriptEntry entry;
            entry.duration = readScriptReal(reader, "duration", scriptMagnitude, "a duration");
            const int driveCount =
                readBoundedCount(reader, "driveCount", maxEntryDrives, "drives in an entry");
            drives += driveCount;
            // Checked before this entry's drives are read or stored. With 999500 drives so far, a
            // count of 1000 makes 1000500 and is refused as "1000 after 999500 in earlier
            // entries".
            if (drives > maxScriptDrives)
                reject(reader,
                       "at most " + std::to_string(maxScriptDrives) + " drives in the script",
                       "driveCount",
                       std::to_string(driveCount) + " after " +
                           std::to_string(drives - driveCount) + " in earlier entries");
            for (int k = 0; k < driveCount; ++k) {
                ContextScope driveScope(reader, "drive " + std::to_string(k));
                Drive drive;
                drive.part = readInteger(reader, "partIndex");
                // The simulation indexes the parts with this number unchecked, so it has to be in
                // range here.
                if (drive.part < 0 || drive.part >= partCount)
                    reject(reader, "a part number 0 to " + std::to_string(partCount - 1),
                           "partIndex", std::to_string(drive.part));
                drive.rate = readScriptReal(reader, "rate", scriptMagnitude, "a rate");
                entry.drives.push_back(drive);
            }
            script.entries.push_back(std::move(entry));
        }
        {
            ContextScope scope(reader, "initial positions");
            // Slots past the last part stay 0.
            initial.fill(0.0);
            for (int i = 0; i < partCount; ++i) {
                const std::string field = "part " + std::to_string(i);
                // The part's kind picks the bound: 2e6 is refused as an angle but accepted as a
                // position.
                const bool rotating = mechanism.parts[static_cast<std::size_t>(i)].rotating;
                initial[static_cast<std::size_t>(i)] =
                    rotating
                        ? readScriptReal(reader, field.c_str(), startAngleMagnitude, "an angle")
                        : readScriptReal(reader, field.c_str(), scriptMagnitude, "a position");
            }
        }
        {
            ContextScope scope(reader, "view");
            // Reserved reals are dropped, yet must be read to keep the coordinates aligned: two
            // before them, one after.
            readReal(reader, "reserved");
            readReal(reader, "reserved");
            view.xmin = readScriptReal(reader, "xmin", scriptMagnitude, "a coordinate");
            view.xmax = readScriptReal(reader, "xmax", scriptMagnitude, "a coordinate");
            // Equal sides are refused as well, because the page scale divides by xmax − xmin.
            if (!(view.xmax > view.xmin))
                reject(reader, "xmax above xmin " + formatReal(view.xmin), "xmax",
                       formatReal(view.xmax));
            view.ymin = readScriptReal(reader, "ymin", scriptMagnitude, "a coordinate");
            view.ymax = readScriptReal(reader, "ymax", scriptMagnitude, "a coordinate");
            if (!(view.ymax > view.ymin))
                reject(reader, "ymax above ymin " + formatReal(view.ymin), "ymax",
                       formatReal(view.ymax));
            readReal(reader, "reserved");
        }
    } catch (const InputError& error) {
        // Whatever was read before the refusal stays in script, initial and view, so callers
        // should use them only on success.
        return {false, error.message};
    }
    return {};
}

}  // namespace kinemap
