#pragma once

// The bundled example mechanisms, for tests that run over all of them.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pipeline/driver.h"

namespace kinemap::testing {

inline const std::vector<std::string>& bundledExamples() {
    static const std::vector<std::string> names = {
        "cam-plate.mech", "eccentric-cam.mech", "gears.mech", "rack-pinion.mech", "blocks.mech",
        "holed-part.mech", "two-layers.mech",
        // Design files, read into the mechanism they stand for.
        "rack-and-pinion.toml", "cam-follower.toml", "geneva.toml", "dxf-lever.toml",
        "ratchet.toml",
        // Large enough (64 000 curve pieces) to be arranged in slabs.
        "gears.toml"};
    return names;
}

// A mechanism file read and analysed, with what the analysis printed on standard
// output (the line "nonplanar" when an arrangement fails its check).
struct LoadedFile {
    Session session;
    ReadStatus status;
    std::string printed;
};

inline LoadedFile loadFile(const std::string& path) {
    LoadedFile loaded;
    ::testing::internal::CaptureStdout();
    loaded.status = loadMechanismFile(path, loaded.session);
    loaded.printed = ::testing::internal::GetCapturedStdout();
    return loaded;
}

inline std::string examplePath(const std::string& name) {
    return std::string(KINEMAP_SOURCE_DIR) + "/examples/" + name;
}

// A test name from an example's file name: "rack-pinion.mech" gives "rackpinion", and a
// design file keeps its kind apart: "gears.toml" gives "gearstoml".
inline std::string exampleTestName(const ::testing::TestParamInfo<std::string>& param) {
    const std::size_t dot = param.param.find('.');
    std::string name = param.param.substr(0, dot);
    if (dot != std::string::npos && param.param.substr(dot) != ".mech")
        name += param.param.substr(dot + 1);
    std::erase(name, '-');
    return name;
}

}  // namespace kinemap::testing
