// The check of the readouts by placing the parts (measure_verify.h) finds nothing on the
// examples and on the random mechanisms it once found at fault, with contacts to judge.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "measures/measure_verify.h"
#include "pipeline/driver.h"

namespace kinemap {
namespace {

// The parameter is a path relative to KINEMAP_SOURCE_DIR. The fixture holds no state; the test
// body loads its own session for each file.
class VerifiedReadouts : public ::testing::TestWithParam<std::string> {};

TEST_P(VerifiedReadouts, AgreeWithPlacement) {
    const std::string path = std::string(KINEMAP_SOURCE_DIR) + "/" + GetParam();
    Session session;
    const ReadStatus status = loadMechanismFile(path, session);
    ASSERT_TRUE(status.ok) << status.message;
    // verifyMeasures takes session.trace, so the simulation has to run before the loop over the
    // pairs.
    runSimulation(session);
    int contacts = 0;
    for (std::size_t k = 0; k < session.mechanism.pairs.size(); ++k) {
        const MeasureVerification check =
            verifyMeasures(session.mechanism, k, session.trace, 400, k + 1);
        contacts += check.contacts;
        EXPECT_EQ(check.disagreements, 0) << "pair " << k;
        // Reports the faults kept as examples with their kind and configuration, because the count
        // alone would not tell where to look.
        for (const MeasureFault& f : check.examples)
            ADD_FAILURE() << "pair " << k << ": " << measureFaultName(f.kind) << " at ("
                          << f.configuration.x << ", " << f.configuration.y << ")";
    }
    // With no contact judged, zero disagreements would prove nothing. The sum runs over all pairs,
    // so a single pair without contacts is accepted.
    EXPECT_GT(contacts, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, VerifiedReadouts,
                         ::testing::Values("examples/blocks.mech", "examples/cam-plate.mech",
                                           "examples/eccentric-cam.mech", "examples/gears.mech",
                                           "examples/holed-part.mech", "examples/rack-pinion.mech",
                                           "examples/two-layers.mech",
                                           "tests/fixtures/measures-soak/flat-tooth-tops.mech",
                                           "tests/fixtures/measures-soak/spike-on-the-line.mech"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             // Test names may hold only letters and digits here:
                             // "examples/cam-plate.mech" becomes "cam-plate.mech", then
                             // "cam-plate", then "camplate". Names must stay distinct after this,
                             // so two files that differ only in folder or punctuation cannot both
                             // be listed.
                             std::string name = param.param.substr(param.param.rfind('/') + 1);
                             name = name.substr(0, name.find('.'));
                             std::string out;
                             // The cast matters because std::isalnum is undefined for negative
                             // char values.
                             for (const char c : name)
                                 if (std::isalnum(static_cast<unsigned char>(c))) out += c;
                             return out;
                         });

}  // namespace
}  // namespace kinemap
