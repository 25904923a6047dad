/*
 * Gets a mechanism file name from the arguments or the prompt and fills the session from that
 * file, turning a failure into one line on err and exit status 1.
 */
#include "model/driver.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace kinemap {

ReadStatus loadMechanismFile(const std::string& fileName, Session& session) {
    session.fileName = fileName;
    // Cleared so that an error left by an earlier call is not reported as the reason here.
    errno = 0;
    std::ifstream file(fileName);
    if (!file) {
        const char* reason = errno != 0 ? std::strerror(errno) : "cannot be opened";
        return {false, fileName + ": cannot open the file: " + reason};
    }
    TokenReader reader;
    reader.in = &file;
    reader.fileName = fileName;
    // Parts are added as they are read, so a failure can leave the mechanism partly filled. The
    // script is read next with the same reader, which carries on where the mechanism ended.
    ReadStatus status = readMechanism(reader, session.mechanism);
    if (!status.ok) return status;
    return readScriptAndView(reader, session.mechanism, session.script, session.initial,
                             session.view);
}

PhaseResult runPhases(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                      std::ostream& err, Session& session) {
    std::string fileName;
    if (!args.empty()) {
        fileName = args[0];
    } else {
        out << "Enter filename: " << std::flush;
        if (!(in >> fileName)) {
            err << "kinemap: no file name given" << std::endl;
            return {false, 1};
        }
    }
    const ReadStatus status = loadMechanismFile(fileName, session);
    if (!status.ok) {
        err << status.message << std::endl;
        return {false, 1};
    }
    return {true, 0};
}

}  // namespace kinemap
