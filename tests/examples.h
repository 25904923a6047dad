#pragma once

// The bundled example mechanisms, for tests that run over all of them.

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kinemap::testing {

inline const std::vector<std::string>& bundledExamples() {
    static const std::vector<std::string> names = {
        "cam-plate.mech",  "eccentric-cam.mech", "gears.mech",     "rack-pinion.mech",
        "blocks.mech",     "holed-part.mech",    "two-layers.mech"};
    return names;
}

inline std::string examplePath(const std::string& name) {
    return std::string(KINEMAP_SOURCE_DIR) + "/examples/" + name;
}

// A test name from an example's file name: "rack-pinion.mech" gives "rackpinion".
inline std::string exampleTestName(const ::testing::TestParamInfo<std::string>& param) {
    std::string name = param.param.substr(0, param.param.find('.'));
    std::erase(name, '-');
    return name;
}

}  // namespace kinemap::testing
