#include "simulation/simulate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace kinemap {
namespace {

constexpr double pi = std::numbers::pi;

// A mechanism made by hand: parts without geometry and pairs whose free space is given
// directly as regions of their configuration planes.
struct Fixture {
    Mechanism mechanism;
    InitialPositions initial{};
    MotionScript script;
    Trace trace;

    explicit Fixture(std::initializer_list<bool> rotating) {
        for (bool r : rotating) {
            Part part;
            part.rotating = r;
            mechanism.parts.push_back(std::move(part));
        }
    }
    void addPair(int first, int second, std::vector<Region> regions) {
        Pair pair;
        pair.first = &mechanism.parts[static_cast<std::size_t>(first)];
        pair.second = &mechanism.parts[static_cast<std::size_t>(second)];
        pair.freeRegions = RegionList{std::move(regions)};
        // A box that holds every region: their edges are all contacts.
        const double huge = std::numeric_limits<double>::infinity();
        pair.box = {-huge, huge, -huge, huge};
        mechanism.pairs.push_back(std::move(pair));
    }
    // A pair whose box is the given rectangle: the sides of the box are no contacts.
    void addBoxedPair(int first, int second, std::vector<Region> regions, ParamBox box) {
        addPair(first, second, std::move(regions));
        mechanism.pairs.back().box = box;
    }
    void addEntry(double duration, std::vector<Drive> drives) {
        script.entries.push_back({duration, std::move(drives)});
    }
    // Names the parts p0, p1, … (for the diagnostics) and runs the script.
    void run(const SimulationLimits& limits = {}) {
        for (std::size_t i = 0; i < mechanism.parts.size(); ++i)
            mechanism.parts[i].name = "p" + std::to_string(i);
        simulate(mechanism, initial, script, trace, limits);
    }
    std::vector<Diagnostic> diagnostics(DiagnosticKind kind) const {
        std::vector<Diagnostic> found;
        for (const Diagnostic& d : mechanism.diagnostics)
            if (d.kind == kind) found.push_back(d);
        return found;
    }
    std::size_t records() const { return traceRecordCount(trace, mechanism.parts.size()); }
    double time(std::size_t record) const {
        return trace.values[record * (mechanism.parts.size() + 1)];
    }
    double position(std::size_t record, std::size_t part) const {
        return trace.values[record * (mechanism.parts.size() + 1) + 1 + part];
    }
};

// Below the line y = 1 − x/2, inside [−10, 10]²: the edge from (10, −4) to (−10, 6).
Region belowSlope() {
    return {{{-10, -10}, {10, -10}, {10, -4}, {-10, 6}}};
}

TEST(Simulate, EmptyScriptGivesTheInitialRecordOnly) {
    Fixture f({true, false});
    f.initial[0] = 0.5;
    f.initial[1] = -2;
    f.addPair(0, 1, {{{{-pi, -5}, {pi, -5}, {pi, 5}, {-pi, 5}}}});
    f.run();
    ASSERT_EQ(f.records(), 1u);
    EXPECT_EQ(f.trace.values, (std::vector<double>{0, 0.5, -2}));
}

TEST(Simulate, EntryWithoutDrivesLetsTimePass) {
    Fixture f({false, false});
    f.initial[1] = 3;
    f.addPair(0, 1, {belowSlope()});
    f.addEntry(2.5, {});
    f.addEntry(0, {{0, 1}});   // skipped: no time, no record
    f.addEntry(-1, {{0, 1}});  // skipped
    f.run();
    EXPECT_EQ(f.trace.values, (std::vector<double>{0, 0, 3, 2.5, 0, 3}));
}

TEST(Simulate, RotatingPartOutsideEveryPairIsNeverWrapped) {
    Fixture f({true});
    f.addEntry(2 * pi, {{0, 1}});
    f.run();
    ASSERT_EQ(f.records(), 2u);
    EXPECT_EQ(f.position(1, 0), 2 * pi);
}

// The run stops at once, and says so once: the reader may already have told.
TEST(Simulate, PairWithoutFreeSpaceStopsAtTheFirstRecord) {
    for (const bool toldByReader : {false, true}) {
        SCOPED_TRACE(toldByReader ? "told by the reader" : "not told yet");
        Fixture f({false, false, false});
        f.addPair(0, 1, {belowSlope()});
        f.addPair(1, 2, {});
        if (toldByReader) {
            Diagnostic told;
            told.kind = DiagnosticKind::NoFreeSpace;
            told.pair = 1;
            f.mechanism.diagnostics.push_back(told);
        }
        f.addEntry(3, {{0, 1}});
        f.run();
        EXPECT_EQ(f.records(), 1u);
        ASSERT_EQ(f.mechanism.diagnostics.size(), 1u);
        const Diagnostic& d = f.mechanism.diagnostics[0];
        EXPECT_EQ(d.kind, DiagnosticKind::NoFreeSpace);
        EXPECT_EQ(d.pair, 1);
        if (!toldByReader) {
            EXPECT_EQ(d.parts, (std::vector<std::string>{"p1", "p2"}));
            EXPECT_EQ(d.message.rfind("pair 1 (p1/p2): ", 0), 0u) << d.message;
        }
    }
}

// The pusher drives the configuration into the sloped edge; from then on the follower's
// rate keeps the configuration velocity parallel to the edge.
TEST(Simulate, PushedFollowerSlidesAlongTheEdge) {
    Fixture f({false, false});
    f.addPair(0, 1, {belowSlope()});
    f.addEntry(6, {{0, 1}});
    f.run();
    ASSERT_EQ(f.records(), 3u);
    EXPECT_EQ(f.time(1), 2.0);
    EXPECT_EQ(f.position(1, 0), 2.0);
    EXPECT_EQ(f.position(1, 1), 0.0);
    EXPECT_EQ(f.time(2), 6.0);
    EXPECT_NEAR(f.position(2, 0), 6.0, 1e-12);
    EXPECT_NEAR(f.position(2, 1), 1 - 6.0 / 2, 1e-12);
    EXPECT_NEAR(f.mechanism.parts[1].rate, -0.5, 1e-15);
    EXPECT_FALSE(f.mechanism.pairs[0].inFreeSpace);
}

// Sliding backward along segment 0 of a ring continues on its last segment.
TEST(Simulate, BackwardFromSegmentZeroContinuesOnTheLastSegment) {
    Fixture f({false, false});
    f.addPair(0, 1, {{{{10, -4}, {-10, 6}, {-10, -10}, {10, -10}}}});
    f.addEntry(12, {{0, 1}});
    f.run();
    // Contact at t = 2, the corner (10, −4) at t = 10; there the edge x = 10 blocks
    // the pusher, which stops.
    ASSERT_EQ(f.records(), 4u);
    EXPECT_EQ(f.time(2), 10.0);
    EXPECT_EQ(f.position(2, 0), 10.0);
    EXPECT_EQ(f.position(2, 1), -4.0);
    EXPECT_EQ(f.mechanism.pairs[0].contactVertex, 3);
    EXPECT_EQ(f.position(3, 0), 10.0);
    EXPECT_EQ(f.position(3, 1), -4.0);
}

// Rings sampled from face outlines end with a copy of their first point. Sliding
// through the ring's start point must go on to the next real edge, not stop on the
// closing edge of length 0.
TEST(Simulate, SlidesThroughTheClosingCopyOfARing) {
    Fixture f({false, false});
    const Region region = {{{0, 1}, {-10, 1}, {-10, -10}, {10, -10}, {10, -4}, {0, 1}}};
    f.initial[0] = -5;
    f.addPair(0, 1, {region});
    f.addEntry(1, {{1, 1}});  // the follower rises onto the top edge y = 1 and stops there
    f.addEntry(8, {{0, 1}});  // then the pusher slides it to (0, 1) and down the slope
    f.run();
    const std::size_t last = f.records() - 1;
    EXPECT_EQ(f.time(last), 9.0);
    EXPECT_NEAR(f.position(last, 0), 3.0, 1e-12);
    EXPECT_NEAR(f.position(last, 1), 1 - 3.0 / 2, 1e-12);
    EXPECT_EQ(f.mechanism.pairs[0].contactVertex, 4);
}

// Reaching the cut line x = +π: a record with +π, a second at the same time with −π,
// and the pair is free again on the other side.
TEST(Simulate, RotatingPartWrapsAtTheCutLine) {
    Fixture f({true, false});
    f.addPair(0, 1, {{{{-pi, -1}, {pi, -1}, {pi, 1}, {-pi, 1}}}});
    f.addEntry(4, {{0, 1}});
    f.run();
    ASSERT_EQ(f.records(), 4u);
    EXPECT_EQ(f.time(1), pi);
    EXPECT_EQ(f.position(1, 0), pi);
    EXPECT_EQ(f.time(2), pi);
    EXPECT_EQ(f.position(2, 0), -pi);
    EXPECT_EQ(f.time(3), 4.0);
    EXPECT_NEAR(f.position(3, 0), 4 - 2 * pi, 1e-12);
    EXPECT_TRUE(f.mechanism.pairs[0].inFreeSpace);
}

// A start angle beyond π is the same placement as its turn into [−π, π]; the part starts
// there instead of outside the configuration plane (where it would be put onto the
// nearest boundary at once), then wraps at the cut line as usual.
TEST(Simulate, StartAngleOutsideThePlaneIsTurnedIntoIt) {
    Fixture f({true, false});
    f.initial[0] = 2 * pi + 3;
    f.addPair(0, 1, {{{{-pi, -1}, {pi, -1}, {pi, 1}, {-pi, 1}}}});
    f.addEntry(1, {{0, 1}});
    f.run();
    ASSERT_EQ(f.records(), 4u);
    EXPECT_NEAR(f.position(0, 0), 3.0, 1e-12);
    EXPECT_NEAR(f.time(1), pi - 3, 1e-12);
    EXPECT_EQ(f.position(2, 0), -pi);
    EXPECT_NEAR(f.position(3, 0), 4 - 2 * pi, 1e-12);
}

// The box [−5, 5]² with a blocked square [−1, 1]² in the middle, of two translating
// parts: outside the box the parts cannot touch.
Region boxWithBlockedSquare() {
    return {{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}, {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}};
}

// Passing above the blocked square, the configuration goes out of the box and back in
// through its sides, which push nothing and stop nothing. It leaves the box after an
// event on its side, and enters without one (no rate changes there).
TEST(Simulate, BoxSidesAreNoContacts) {
    Fixture f({false, false});
    f.initial[0] = -8;
    f.initial[1] = 3;
    f.addBoxedPair(0, 1, {boxWithBlockedSquare()}, {-5, 5, -5, 5});
    f.addEntry(20, {{0, 1}});
    f.addEntry(20, {{0, -1}});
    f.run();
    const std::vector<double> expected = {0, -8, 3, 13, 5, 3, 20, 12, 3, 37, -5, 3, 40, -8, 3};
    EXPECT_EQ(f.trace.values, expected);
}

// Starting outside the box and moving away from it, the configuration stays outside:
// it is not put onto the nearest side of the box.
TEST(Simulate, StartOutsideTheBoxMovingAwayStaysOutside) {
    Fixture f({false, false});
    f.initial[0] = -8;
    f.addBoxedPair(0, 1, {boxWithBlockedSquare()}, {-5, 5, -5, 5});
    f.addEntry(5, {{0, -1}});
    f.run();
    EXPECT_EQ(f.trace.values, (std::vector<double>{0, -8, 0, 5, -13, 0}));
}

// Outside the box along the translating part, the rotating part still wraps at its cut
// line: a record at +π, another at −π, and the translating part stays where it is.
TEST(Simulate, RotatingPartWrapsOutsideTheBox) {
    Fixture f({true, false});
    f.initial[0] = 3;
    f.initial[1] = 3;
    f.addBoxedPair(0, 1, {{{{-pi, -1}, {pi, -1}, {pi, 1}, {-pi, 1}}}}, {-pi, pi, -1, 1});
    f.addEntry(1, {{0, 1}});
    f.run();
    ASSERT_EQ(f.records(), 4u);
    EXPECT_EQ(f.position(1, 0), pi);
    EXPECT_EQ(f.position(2, 0), -pi);
    EXPECT_EQ(f.time(1), f.time(2));
    EXPECT_NEAR(f.position(3, 0), 4 - 2 * pi, 1e-12);
    for (std::size_t i = 0; i < f.records(); ++i) EXPECT_EQ(f.position(i, 1), 3.0);
}

// Running into a convex corner of the free region jams: the entry ends there, the rest
// of its duration is dropped and the next entry starts at the time reached.
TEST(Simulate, ConvexCornerJamsAndEndsTheEntry) {
    Fixture f({false, false});
    f.initial[0] = 1;
    f.addPair(0, 1, {{{{0, -1}, {4, 0}, {0, 1}}}});
    f.addEntry(10, {{0, 1}});
    f.addEntry(1, {{0, -1}});
    f.run();
    const std::vector<Diagnostic> jams = f.diagnostics(DiagnosticKind::Jam);
    ASSERT_EQ(jams.size(), 1u);
    EXPECT_EQ(jams[0].pair, 0);
    EXPECT_EQ(jams[0].entry, 0);
    EXPECT_EQ(jams[0].time, 3.0);
    EXPECT_EQ(jams[0].configuration, (Point{4, 0}));
    EXPECT_EQ(jams[0].message,
              "pair 0 (p0/p1): the push jams at (4, 0) at time 3; script entry 0 ends there");
    EXPECT_EQ(f.mechanism.diagnostics.size(), 1u);
    const std::size_t last = f.records() - 1;
    EXPECT_EQ(f.time(last - 1), 3.0);
    EXPECT_EQ(f.position(last - 1, 0), 4.0);
    EXPECT_EQ(f.position(last - 1, 1), 0.0);
    EXPECT_EQ(f.time(last), 4.0);
    EXPECT_EQ(f.position(last, 0), 3.0);
    for (std::size_t i = 1; i < f.records(); ++i) EXPECT_GE(f.time(i), f.time(i - 1));
}

// Two pairs reaching their boundaries at the same moment: the earlier pair takes the
// event, the later one follows at once with an event of zero length; both followers
// then slide along their edges.
TEST(Simulate, EqualTimeEventsGoToTheEarlierPairFirst) {
    Fixture f({false, false, false});
    f.addPair(0, 1, {belowSlope()});
    f.addPair(0, 2, {belowSlope()});
    f.addEntry(6, {{0, 1}});
    f.run();
    ASSERT_EQ(f.records(), 4u);
    EXPECT_EQ(f.time(1), 2.0);
    EXPECT_EQ(f.time(2), 2.0);
    EXPECT_NEAR(f.position(3, 1), -2.0, 1e-12);
    EXPECT_NEAR(f.position(3, 2), -2.0, 1e-12);
    EXPECT_FALSE(f.mechanism.pairs[0].inFreeSpace);
    EXPECT_FALSE(f.mechanism.pairs[1].inFreeSpace);
}

// A chain of parts, each pair's edge of slope 1 through the origin: the first part's
// rate propagates along the whole chain.
TEST(Simulate, RatePropagatesAlongALongChain) {
    const int count = 100;
    Fixture f(std::initializer_list<bool>{});
    for (int i = 0; i < count; ++i) f.mechanism.parts.emplace_back();
    for (int i = 0; i + 1 < count; ++i) f.addPair(i, i + 1, {{{{-10, -10}, {10, -10}, {10, 10}}}});
    f.addEntry(5, {{0, -1}});
    f.run();
    const std::size_t last = f.records() - 1;
    EXPECT_EQ(f.time(last), 5.0);
    for (int i = 0; i < count; ++i) EXPECT_NEAR(f.position(last, std::size_t(i)), -5.0, 1e-12);
}

// A driven pusher lifts a follower across the edge y = x, then meets the wall x = 3 of
// a part that cannot give way, which stops it. The follower, pushed at the pusher's
// scripted rate until then, stops with it: nothing moves on a push that does not happen.
TEST(Simulate, StoppedDriveStopsWhatItPushes) {
    Fixture f({false, false, false});
    f.initial[0] = -5;
    f.addPair(0, 1, {{{{-10, -10}, {10, 10}, {-10, 10}}}});
    f.addPair(0, 2, {{{{-10, -10}, {3, -10}, {3, 10}, {-10, 10}}}});
    f.addEntry(20, {{0, 1}});
    f.run();
    ASSERT_EQ(f.records(), 4u);
    EXPECT_EQ(f.time(2), 8.0);
    EXPECT_EQ(f.time(3), 20.0);
    for (std::size_t record : {2u, 3u}) {
        EXPECT_EQ(f.position(record, 0), 3.0) << "record " << record;
        EXPECT_NEAR(f.position(record, 1), 3.0, 1e-12) << "record " << record;
    }
}

// Chains of parts in which the last push meets a part that cannot give way. Part 0, the
// pusher (along x), reaches the follower 1 (along y) at t = 5 across the edge y = x and
// lifts it at rate 1; every case jams at t = 8 where the chain meets its stop, ends the
// first entry there, and the second entry (pusher back at rate −1 for 1) starts at 8.
struct ChainCase {
    const char* name;
    int partCount;
    // Builds the pairs after the pusher/follower pair.
    void (*addStop)(Fixture&);
    // The first entry's drives; part 0 at rate 1 among them.
    std::vector<Drive> drives;
    // The positions at the jam, per part.
    std::vector<double> atJam;
    // The pair that jams.
    int jamPair;
};

// Part 2, along x, blocks the follower's top at y = 3 wherever it stands: it cannot
// slide out of the way.
void addStopAbove(Fixture& f) {
    f.addPair(2, 1, {{{{-10, -10}, {10, -10}, {10, 3}, {-10, 3}}}});
}

// The follower pushes part 2 (along x, from 1) ahead of it across the edge y = x; part 2
// cannot pass the wall x = 3 that part 3 (along y) holds wherever it stands.
void addSlopeAndWall(Fixture& f) {
    f.initial[2] = 1;
    f.addPair(2, 1, {{{{-10, -10}, {10, -10}, {10, 10}}}});
    f.addPair(2, 3, {{{{-10, -10}, {3, -10}, {3, 10}, {-10, 10}}}});
}

void PrintTo(const ChainCase& c, std::ostream* out) {
    *out << c.name;
}

class ChainJam : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainJam, EndsTheEntryWhereTheChainMeetsTheStop) {
    const ChainCase& c = GetParam();
    Fixture f(std::initializer_list<bool>{});
    for (int i = 0; i < c.partCount; ++i) f.mechanism.parts.emplace_back();
    f.initial[0] = -5;
    f.addPair(0, 1, {{{{-10, -10}, {10, 10}, {-10, 10}}}});
    c.addStop(f);
    f.addEntry(20, c.drives);
    f.addEntry(1, {{0, -1}});
    f.run();
    const std::size_t last = f.records() - 1;
    ASSERT_GE(last, 2u);
    EXPECT_DOUBLE_EQ(f.time(last - 1), 8.0);
    for (std::size_t i = 0; i < c.atJam.size(); ++i)
        EXPECT_NEAR(f.position(last - 1, i), c.atJam[i], 1e-12) << "part " << i;
    // The second entry moves only the pusher, away from the follower.
    EXPECT_DOUBLE_EQ(f.time(last), 9.0);
    EXPECT_NEAR(f.position(last, 0), c.atJam[0] - 1, 1e-12);
    for (std::size_t i = 1; i < c.atJam.size(); ++i)
        EXPECT_NEAR(f.position(last, i), c.atJam[i], 1e-12) << "part " << i;
    // Every part only moves forward in the first entry: no record lies past the jam.
    for (std::size_t r = 0; r < last; ++r)
        for (std::size_t i = 0; i < c.atJam.size(); ++i)
            EXPECT_LE(f.position(r, i), c.atJam[i] + 1e-12) << "record " << r << " part " << i;
    // One jam, told with the pair, its parts, the entry, the time and the configuration
    // of the jam's record.
    ASSERT_EQ(f.mechanism.diagnostics.size(), 1u);
    const Diagnostic& d = f.mechanism.diagnostics[0];
    EXPECT_EQ(d.kind, DiagnosticKind::Jam);
    ASSERT_EQ(d.pair, c.jamPair);
    const Pair& pair = f.mechanism.pairs[static_cast<std::size_t>(c.jamPair)];
    const std::size_t a = static_cast<std::size_t>(partNumber(f.mechanism, *pair.first));
    const std::size_t b = static_cast<std::size_t>(partNumber(f.mechanism, *pair.second));
    EXPECT_EQ(d.parts,
              (std::vector<std::string>{"p" + std::to_string(a), "p" + std::to_string(b)}));
    EXPECT_EQ(d.entry, 0);
    EXPECT_EQ(d.time, f.time(last - 1));
    EXPECT_EQ(d.configuration, (Point{f.position(last - 1, a), f.position(last - 1, b)}));
}

INSTANTIATE_TEST_SUITE_P(
    Simulate, ChainJam,
    ::testing::Values(
        ChainCase{"StopAbove", 3, addStopAbove, {{0, 1}}, {3, 3, 0}, 1},
        // The stop is driven at rate 0 and listed first: its rate is decided, and the
        // follower it holds cannot give way to the pusher either (the pusher's pair jams).
        ChainCase{"DrivenStopListedFirst", 3, addStopAbove, {{2, 0}, {0, 1}}, {3, 3, 0}, 0},
        ChainCase{"DrivenStopListedLast", 3, addStopAbove, {{0, 1}, {2, 0}}, {3, 3, 0}, 1},
        ChainCase{"PushedPartMeetsAWall", 4, addSlopeAndWall, {{0, 1}}, {3, 3, 3, 0}, 2}),
    [](const ::testing::TestParamInfo<ChainCase>& param) { return std::string(param.param.name); });

// A follower pushed along the edge y = x into a run of 200 edges 2^-50 long: every
// event there is tiny, the 100th in a row ends the entry (said with the entry, the time
// and what was left of it), and the next entry starts from the time reached.
TEST(Simulate, ARunOfTinyEventsCutsTheEntryShort) {
    const double h = std::ldexp(1.0, -50);
    Ring ring = {{-10, -10}, {10, -10}, {10, 10}};
    for (int k = 0; k <= 200; ++k) ring.push_back({-1 - k * h, -1 - k * h});
    Fixture f({false, false});
    f.initial[0] = 1;
    f.addPair(0, 1, {{ring}});
    f.addEntry(5, {{0, -1}});
    f.addEntry(1, {{0, 1}});
    f.run();
    const std::vector<Diagnostic> cut = f.diagnostics(DiagnosticKind::EntryCutShort);
    ASSERT_EQ(cut.size(), 1u);
    ASSERT_EQ(f.mechanism.diagnostics.size(), 1u);
    // The contact at t = 1, the first tiny edge at t = 2, then 100 tiny events.
    ASSERT_EQ(f.records(), 3u + 100u + 1u);
    const std::size_t lastOfFirst = f.records() - 2;
    EXPECT_NEAR(f.time(lastOfFirst), 2 + 100 * h, 1e-15);
    EXPECT_EQ(cut[0].entry, 0);
    EXPECT_EQ(cut[0].time, f.time(lastOfFirst));
    EXPECT_FALSE(cut[0].pair.has_value());
    EXPECT_EQ(cut[0].message,
              "script entry 0 ends at time 2, 3 before its end: 100 events in "
              "a row were shorter than 1e-14");
    // The second entry moves the pusher back into the free region for its full time.
    EXPECT_EQ(f.time(f.records() - 1), f.time(lastOfFirst) + 1);
    EXPECT_EQ(f.position(f.records() - 1, 0), f.position(lastOfFirst, 0) + 1);
}

// Each jam of many entries is told, up to the limit per kind; one more diagnostic of
// the kind counts the rest.
TEST(Simulate, DiagnosticsOfAKindStopAtTheirLimit) {
    Fixture f({false, false});
    f.initial[0] = 1;
    f.addPair(0, 1, {{{{0, -1}, {4, 0}, {0, 1}}}});
    for (int i = 0; i < 10; ++i) f.addEntry(10, {{0, 1}});
    SimulationLimits limits;
    limits.maxDiagnosticsPerKind = 3;
    f.run(limits);
    const std::vector<Diagnostic> jams = f.diagnostics(DiagnosticKind::Jam);
    ASSERT_EQ(jams.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(jams[static_cast<std::size_t>(i)].entry, i);
        EXPECT_EQ(jams[static_cast<std::size_t>(i)].time, 3.0);
    }
    EXPECT_FALSE(jams[3].entry.has_value());
    EXPECT_EQ(jams[3].message, "7 more jam conditions of this run are not listed");
}

// The start is checked against the free space of the box with a blocked square
// [-1, 1]^2, with a curve tolerance of 0.01: inside the square beyond the tolerance is
// an overlap; within it of the square's edge, in the free region, or outside the box
// (where the parts cannot touch) is none. The start is kept as it is either way.
TEST(Simulate, StartInsideBlockedSpaceIsTold) {
    struct Case {
        Point start;
        bool overlap;
    };
    const Case cases[] = {
        {{0, 0}, true},      {{0.98, 0.5}, true}, {{-0.5, 0.98}, true},
        {{0.995, 0}, false}, {{1.005, 0}, false}, {{0, -1}, false},
        {{3, 3}, false},     {{-8, 0}, false},    {{0.5, 7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start (" << c.start.x << ", " << c.start.y << ")");
        Fixture f({false, false});
        f.initial[0] = c.start.x;
        f.initial[1] = c.start.y;
        f.addBoxedPair(0, 1, {boxWithBlockedSquare()}, {-5, 5, -5, 5});
        f.mechanism.pairs[0].curveTolerance = 0.01;
        f.run();
        EXPECT_EQ(f.trace.values, (std::vector<double>{0, c.start.x, c.start.y}));
        const std::vector<Diagnostic> told = f.diagnostics(DiagnosticKind::StartOverlap);
        ASSERT_EQ(told.size(), c.overlap ? 1u : 0u);
        if (!c.overlap) continue;
        EXPECT_EQ(told[0].pair, 0);
        EXPECT_EQ(told[0].time, 0.0);
        EXPECT_EQ(told[0].configuration, c.start);
        EXPECT_EQ(told[0].parts, (std::vector<std::string>{"p0", "p1"}));
    }
}

// A run cut short by a limit holds the first records of the uncut run, exactly, and is
// told once with the entry and the time of its last record; a limit the run never
// reaches changes nothing and tells nothing. A rotating part driven both ways wraps
// every 2 pi, two records each time, so the records run through both entries.
TEST(SimulationLimits, ARunCutByALimitIsAPrefixOfTheWholeRun) {
    auto make = [] {
        Fixture f({true, false, false});
        f.initial[1] = 0.5;
        f.addPair(0, 1, {{{{-pi, -1}, {pi, -1}, {pi, 1}, {-pi, 1}}}});
        f.addPair(0, 2, {{{{-pi, -1}, {pi, -1}, {pi, 1}, {-pi, 1}}}});
        f.addEntry(40, {{0, 1}});
        f.addEntry(40, {{0, -1}});
        return f;
    };
    Fixture whole = make();
    whole.run();
    ASSERT_TRUE(whole.mechanism.diagnostics.empty());
    const std::size_t records = whole.records();
    ASSERT_GT(records, 20u);
    const double firstEntryEnd = 40;

    struct Case {
        const char* name;
        void (*set)(SimulationLimits&, std::size_t);
        const char* said;
    };
    // A record costs 1 + 3 parts + 3 for each of 2 pairs = 10 numbers.
    const Case cases[] = {
        {"records", [](SimulationLimits& l, std::size_t n) { l.maxRecords = n; },
         " records at time "},
        {"values", [](SimulationLimits& l, std::size_t n) { l.maxValues = 10 * n + 9; },
         " records at time "},
        {"work", [](SimulationLimits& l, std::size_t n) { l.maxWork = 8 * n; },
         " steps of work at time "},
    };
    for (const Case& c : cases) {
        std::size_t previous = 0;
        int lengths = 0;
        bool reachedTheEnd = false;
        for (std::size_t n = 0; n <= 4 * records; ++n) {
            SCOPED_TRACE(testing::Message() << c.name << " limit " << n);
            Fixture f = make();
            SimulationLimits limits;
            c.set(limits, n);
            f.run(limits);
            const std::size_t got = f.records();
            ASSERT_GE(got, 1u);
            ASSERT_LE(got, records);
            EXPECT_GE(got, previous);
            if (got > previous) ++lengths;
            previous = got;
            EXPECT_TRUE(std::equal(f.trace.values.begin(), f.trace.values.end(),
                                   whole.trace.values.begin()));
            const std::vector<Diagnostic> capped = f.diagnostics(DiagnosticKind::RecordCap);
            ASSERT_EQ(f.mechanism.diagnostics.size(), capped.size());
            if (capped.empty()) {
                EXPECT_EQ(f.trace.values, whole.trace.values);
                reachedTheEnd = true;
                continue;
            }
            ASSERT_EQ(capped.size(), 1u);
            EXPECT_LT(got, records);
            const double reached = f.time(got - 1);
            EXPECT_EQ(capped[0].time, reached);
            EXPECT_EQ(capped[0].entry, reached < firstEntryEnd ? 0 : 1);
            EXPECT_NE(capped[0].message.find(c.said), std::string::npos) << capped[0].message;
            if (std::string(c.name) == "records") {
                EXPECT_LE(got, std::max<std::size_t>(n, 1));
                EXPECT_GE(got + 1, n);
            }
        }
        EXPECT_TRUE(reachedTheEnd) << c.name;
        // The runs were cut all through the script, not only at its ends.
        EXPECT_GT(lengths, 10) << c.name;
    }
}

}  // namespace
}  // namespace kinemap
