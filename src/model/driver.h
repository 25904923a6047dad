#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "model/mechanism.h"
#include "model/reader.h"
#include "simulation/motion_script.h"

namespace kinemap {

// Everything the program owns for one run: the model, the script, the initial
// positions and the view box, all read from one mechanism file.
struct Session {
    std::string fileName;
    Mechanism mechanism;
    MotionScript script;
    InitialPositions initial{};
    ViewBox view;
};

// Opens the file and reads all ten sections into an empty session. A file that cannot
// be opened, or any bad token, gives a failed status with its one-line message.
ReadStatus loadMechanismFile(const std::string& fileName, Session& session);

// The phases before the display. The file name is args[0] when given, otherwise it is
// read from in after the prompt "Enter filename: " on out. On failure one line goes to
// err and the result is false with exitStatus 1; on success the session is complete and
// the display may start.
struct PhaseResult {
    bool ok = false;
    int exitStatus = 0;
};
PhaseResult runPhases(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                      std::ostream& err, Session& session);

}  // namespace kinemap
