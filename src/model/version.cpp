/*
 * Returns the version text the build supplies through the KINEMAP_VERSION macro.
 */
#include "model/version.h"

namespace kinemap {

const char* kinemapVersion() {
    return KINEMAP_VERSION;
}

}  // namespace kinemap
