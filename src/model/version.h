#pragma once

namespace kinemap {

// The program's version, "MAJOR.MINOR.PATCH" as the build gives it (the project's
// version in the top CMakeLists.txt).
const char* kinemapVersion();

}  // namespace kinemap
