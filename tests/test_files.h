#pragma once

// Files of the tests that run the programs: reading what they wrote and a scratch
// directory per test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace kinemap::testing {

// The whole contents of a file, bytes as they are (empty when it cannot be read).
inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of text, without their line feeds.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A scratch directory of the running test, emptied: BINARY_DIR/group/TEST.
inline std::filesystem::path scratchDirectory(const std::string& group) {
    const std::filesystem::path dir =
        std::filesystem::path(KINEMAP_BINARY_DIR) / group /
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace kinemap::testing
