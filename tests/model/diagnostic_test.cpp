#include "model/diagnostic.h"

#include <gtest/gtest.h>

namespace kinemap {
namespace {

// Warnings are one printable line: a name that holds control bytes (an escape sequence
// would reach the terminal) or runs to thousands of bytes is shown as quoted tokens are.
TEST(PairLabel, ShowsNamesOnOnePrintableLine) {
    EXPECT_EQ(pairLabel(3, "cam", "plate"), "pair 3 (cam/plate)");
    EXPECT_EQ(pairLabel(0, "a\x1b[2Jb", "c"), "pair 0 (a\\x1b[2Jb/c)");
    const std::string label = pairLabel(1, std::string(4096, 'x'), "y");
    EXPECT_LT(label.size(), 80u);
    EXPECT_NE(label.find("\xE2\x80\xA6/y)"), std::string::npos);
}

}  // namespace
}  // namespace kinemap
