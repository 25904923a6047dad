// The pairs of a file are analysed side by side: what the reader gives back (the pairs
// in record order, and the first error in the file's order) must not depend on the
// thread count.

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <fstream>
#include <sstream>
#include <string>

#include "pipeline/reader.h"

namespace kinemap {
namespace {

// The gears example with its one pair record replaced by records.
std::string gearsWithPairs(int count, const std::string& records) {
    std::ifstream in(std::string(KINEMAP_SOURCE_DIR) + "/examples/gears.mech");
    std::ostringstream text;
    std::string line;
    std::getline(in, line);
    text << "0 0 2 " << count << " 0 0\n";
    while (std::getline(in, line)) text << (line == "0 1 0.001" ? records : line + "\n");
    return text.str();
}

ReadStatus readWith(const std::string& text, int threads, const ReadLimits& limits,
                    Mechanism& mechanism) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                              static_cast<std::size_t>(threads));
    std::istringstream in(text);
    TokenReader reader;
    reader.in = &in;
    reader.fileName = "t.mech";
    return readMechanism(reader, mechanism, {}, limits);
}

TEST(ParallelPairs, TheFirstErrorInTheFileIsToldOnEveryThreadCount) {
    // Records 0 and 1 are sound but each past a limit of one curve; record 2 names a part
    // that does not exist.
    const std::string text = gearsWithPairs(3, "0 1 0.001\n1 0 0.002\n0 7 0.001\n");
    ReadLimits tight;
    tight.work.curves = 1;
    for (const int threads : {1, 16}) {
        SCOPED_TRACE(threads);
        Mechanism limited;
        const ReadStatus first = readWith(text, threads, tight, limited);
        EXPECT_FALSE(first.ok);
        EXPECT_EQ(
            first.message.rfind("t.mech: pair 0: the loops have more than 1 contact curves", 0), 0u)
            << first.message;
        Mechanism unlimited;
        const ReadStatus bad = readWith(text, threads, {}, unlimited);
        EXPECT_FALSE(bad.ok);
        EXPECT_EQ(bad.message.rfind("t.mech: pair 2: expected a part number 0 to 1", 0), 0u)
            << bad.message;
    }
}

TEST(ParallelPairs, PairsKeepTheRecordOrder) {
    const std::string text = gearsWithPairs(3, "0 1 0.001\n1 0 0.002\n0 1 0.004\n");
    for (const int threads : {1, 16}) {
        Mechanism mechanism;
        ASSERT_TRUE(readWith(text, threads, {}, mechanism).ok);
        ASSERT_EQ(mechanism.pairs.size(), 3u);
        const double tolerances[] = {0.001, 0.002, 0.004};
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(mechanism.pairs[i].curveTolerance, tolerances[i]) << threads << " threads";
    }
}

}  // namespace
}  // namespace kinemap
