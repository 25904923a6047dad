#include "simulation/motion_script.h"

#include <string>

namespace kinemap {

ReadStatus readScriptAndView(TokenReader& reader, const Mechanism& mechanism,
                             MotionScript& script, InitialPositions& initial, ViewBox& view) {
    const int partCount = static_cast<int>(mechanism.parts.size());
    try {
        int entryCount = 0;
        {
            ContextScope scope(reader, "motion script");
            entryCount = readCount(reader, "entryCount");
        }
        for (int i = 0; i < entryCount; ++i) {
            ContextScope scope(reader, "script entry " + std::to_string(i));
            ScriptEntry entry;
            entry.duration = readReal(reader, "duration");
            const int driveCount = readCount(reader, "driveCount");
            for (int k = 0; k < driveCount; ++k) {
                ContextScope driveScope(reader, "drive " + std::to_string(k));
                Drive drive;
                drive.part = readInteger(reader, "partIndex");
                if (drive.part < 0 || drive.part >= partCount)
                    reject(reader, "a part number 0 to " + std::to_string(partCount - 1),
                           "partIndex", std::to_string(drive.part));
                drive.rate = readReal(reader, "rate");
                entry.drives.push_back(drive);
            }
            script.entries.push_back(std::move(entry));
        }
        {
            ContextScope scope(reader, "initial positions");
            initial.fill(0.0);
            for (int i = 0; i < partCount; ++i) {
                const std::string field = "part " + std::to_string(i);
                initial[static_cast<std::size_t>(i)] = readReal(reader, field.c_str());
            }
        }
        {
            ContextScope scope(reader, "view");
            readReal(reader, "reserved");
            readReal(reader, "reserved");
            view.xmin = readReal(reader, "xmin");
            view.xmax = readReal(reader, "xmax");
            view.ymin = readReal(reader, "ymin");
            view.ymax = readReal(reader, "ymax");
            readReal(reader, "reserved");
        }
    } catch (const InputError& error) {
        return {false, error.message};
    }
    return {};
}

}  // namespace kinemap
