// The trace's state at a time: linear between the records around it, the later record
// where records share a time, the ends held outside the trace; and the same positions
// as the display's stepping shows.

#include "simulation/trace_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "../examples.h"

#ifdef KINEMAP_WITH_DISPLAY_STATE
#include "display/display_state.h"
#endif

namespace kinemap {
namespace {

// Two parts; a wrap-around at t = 1, where two records share the time and the first
// part jumps from 1 to 5.
const Trace wrapped{{0.0, 0.0, 10.0,  //
                     1.0, 1.0, 20.0,  //
                     1.0, 5.0, 30.0,  //
                     2.0, 6.0, 40.0}};

TEST(TraceState, InterpolatesBetweenTheRecordsAroundTheTime) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double t;
        std::vector<double> expected;
    } cases[] = {
        {-1.0, {0.0, 10.0}},  // before the start: the first record
        {0.0, {0.0, 10.0}},  {0.25, {0.25, 12.5}},
        {1.0, {5.0, 30.0}},  // two records at t = 1: the later one
        {1.5, {5.5, 35.0}},  {2.0, {6.0, 40.0}},
        {7.0, {6.0, 40.0}},  // past the end: the last record
        {nan, {0.0, 10.0}},
    };
    for (const auto& c : cases) {
        const std::vector<double> p = positionsAt(wrapped, 2, c.t);
        ASSERT_EQ(p.size(), 2u);
        EXPECT_DOUBLE_EQ(p[0], c.expected[0]) << "t = " << c.t;
        EXPECT_DOUBLE_EQ(p[1], c.expected[1]) << "t = " << c.t;
    }
    EXPECT_DOUBLE_EQ(traceDuration(wrapped, 2), 2.0);
}

TEST(TraceState, TracesOfNoneOrOneRecord) {
    EXPECT_EQ(positionsAt(Trace{}, 3, 0.5), std::vector<double>(3, 0.0));
    EXPECT_EQ(traceDuration(Trace{}, 3), 0.0);
    // A part record cut short is not a record.
    EXPECT_EQ(positionsAt(Trace{{0.0, 1.0}}, 2, 0.0), std::vector<double>(2, 0.0));
    const Trace one{{0.0, 4.0, -2.0}};
    for (const double t : {-1.0, 0.0, 3.0})
        EXPECT_EQ(positionsAt(one, 2, t), (std::vector<double>{4.0, -2.0}));
    EXPECT_EQ(traceDuration(one, 2), 0.0);
}

#ifdef KINEMAP_WITH_DISPLAY_STATE
// The display steps through every example's trace by 1/30 and interpolates between the
// records its cursor walks to; positionsAt finds the same positions from the time alone.
TEST(TraceState, AgreesWithTheDisplaysStepping) {
    for (const std::string& name : testing::bundledExamples()) {
        testing::LoadedFile loaded = testing::loadFile(testing::examplePath(name));
        ASSERT_TRUE(loaded.status.ok) << name;
        Session& session = loaded.session;
        runSimulation(session);
        const std::size_t partCount = session.mechanism.parts.size();
        DisplayState state =
            makeDisplayState(session.mechanism, session.view, session.trace, DepthRange{});
        const double duration = traceDuration(session.trace, partCount);
        int steps = 0;
        // Up to the last step before the display wraps round to the start.
        while (state.displayTime + state.step < duration && steps < 100000) {
            advanceTime(state, state.step);
            ++steps;
            const std::vector<double> p = positionsAt(session.trace, partCount, state.displayTime);
            for (std::size_t j = 0; j < partCount; ++j) {
                // The display takes the earlier of two records that share the time; there
                // the positions may differ, so those instants are left out.
                const std::size_t stride = partCount + 1;
                const std::size_t at = static_cast<std::size_t>(state.traceCursor);
                const bool sharedTime = at + 2 * stride < session.trace.values.size() &&
                                        session.trace.values[at + stride] == state.displayTime &&
                                        session.trace.values[at + 2 * stride] == state.displayTime;
                if (sharedTime) continue;
                EXPECT_NEAR(p[j], state.displayPositions[j], 1e-9 * (1.0 + std::fabs(p[j])))
                    << name << " part " << j << " at t = " << state.displayTime;
            }
        }
        EXPECT_GT(steps, 10) << name;
    }
}
#endif

}  // namespace
}  // namespace kinemap
