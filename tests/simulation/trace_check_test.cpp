// The simulated trace against the geometry: at every record, and halfway between
// records, no two parts of a pair interpenetrate; driven parts keep their rates; a push
// through a chain of parts jams where it meets a stop; and two mechanisms with a
// textbook answer follow it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "../examples.h"
#include "cspace/placement.h"
#include "geometry/offset.h"
#include "geometry/predicates.h"
#include "pipeline/driver.h"
#include "simulation/simulate.h"

namespace kinemap {
namespace {

std::string fixturePath(const std::string& name) {
    return std::string(KINEMAP_SOURCE_DIR) + "/tests/fixtures/simulation/" + name;
}

Session simulatedFile(const std::string& path) {
    Session session;
    const ReadStatus status = loadMechanismFile(path, session);
    EXPECT_TRUE(status.ok) << status.message;
    runSimulation(session);
    return session;
}

Session simulated(const std::string& name) {
    return simulatedFile(testing::examplePath(name));
}

double recordValue(const Session& s, std::size_t record, std::size_t column) {
    return s.trace.values[record * (s.mechanism.parts.size() + 1) + column];
}

std::vector<Diagnostic> diagnosticsOf(const Session& s, DiagnosticKind kind) {
    std::vector<Diagnostic> found;
    for (const Diagnostic& d : s.mechanism.diagnostics)
        if (d.kind == kind) found.push_back(d);
    return found;
}

// Where the pair's parts stand at a configuration, by placing them: clearly apart or
// clearly inside each other (more than nearContactFactor curve tolerances, in
// configuration units, from touching), or too near touching to judge.
enum class Standing { Apart, Inside, Near };

Standing standing(const Pair& pair, Point c) {
    const double margin = nearContactFactor * pair.curveTolerance;
    const PlacedPair placed = placePairParts(pair, c);
    if (placedPartsOverlap(placed))
        return placedBlockedDistance(placed, 2 * margin) > margin ? Standing::Inside
                                                                  : Standing::Near;
    return placedFreeDistance(placed, 2 * margin) > margin ? Standing::Apart : Standing::Near;
}

// The pair's configuration at a trace record.
Point recordConfiguration(const Session& s, const Pair& pair, std::size_t record) {
    const Mechanism& m = s.mechanism;
    return {recordValue(s, record, 1 + static_cast<std::size_t>(partNumber(m, *pair.first))),
            recordValue(s, record, 1 + static_cast<std::size_t>(partNumber(m, *pair.second)))};
}

// The pairs that have a StartOverlap diagnostic.
std::vector<int> pairsToldOverlapping(const Session& s) {
    std::vector<int> pairs;
    for (const Diagnostic& d : diagnosticsOf(s, DiagnosticKind::StartOverlap))
        if (d.pair) pairs.push_back(*d.pair);
    return pairs;
}

// A loop of the part shrunk by `shrink` and placed in the plane at `position`.
std::vector<Element> shrunkAndPlaced(const Part& part, const Loop& loop, double shrink,
                                     double position) {
    const Placement at = placePart(part, position);
    std::vector<Element> out;
    for (const Element& e : offsetLoop(-shrink, loop.elements))
        out.push_back(rotateElement(e, at.angle, at.origin));
    return out;
}

// Whether a point lies in the material of the placed loops (inside the outer one and
// outside every hole), by the parity of upward crossings.
bool inMaterial(const std::vector<std::vector<Element>>& loops, Point p) {
    for (std::size_t i = 0; i < loops.size(); ++i) {
        bool inside = false;
        for (const Element& e : loops[i])
            if (crossesRayUp(e, p)) inside = !inside;
        if (i == 0 && !inside) return false;
        if (i > 0 && inside) return false;
    }
    return !loops.empty();
}

// Whether the two parts, each shrunk by `shrink`, overlap at the given positions.
bool shrunkPartsOverlap(const Part& a, double pa, const Part& b, double pb, double shrink) {
    for (const Body& g : a.bodies) {
        for (const Body& h : b.bodies) {
            if (!(h.depthHigh > g.depthLow && h.depthLow < g.depthHigh)) continue;
            std::vector<std::vector<Element>> la, lb;
            for (const Loop& loop : g.loops) la.push_back(shrunkAndPlaced(a, loop, shrink, pa));
            for (const Loop& loop : h.loops) lb.push_back(shrunkAndPlaced(b, loop, shrink, pb));
            for (const auto& x : la)
                for (const auto& y : lb)
                    for (const Element& ex : x)
                        for (const Element& ey : y)
                            if (elementsIntersect(ex, ey)) return true;
            if (!la.empty() && !lb.empty() && !la[0].empty() && !lb[0].empty() &&
                (inMaterial(lb, la[0][0].start) || inMaterial(la, lb[0][0].start)))
                return true;
        }
    }
    return false;
}

// The largest distance of a part's geometry from its frame's origin: an angle error of
// the curve tolerance moves its points by up to this times the tolerance.
double reach(const Part& part) {
    double r = 0;
    for (const Body& body : part.bodies)
        for (const Loop& loop : body.loops)
            for (const Element& e : loop.elements)
                r = std::max(r, std::hypot(e.start.x, e.start.y) + e.radius);
    return r;
}

// A chain of meshing gears, gear k meshing with gear k + 1, gear 0 driven.
struct GearTrain {
    std::string file;
    // Teeth of each gear, in part order.
    std::vector<int> teeth;
};

void PrintTo(const GearTrain& train, std::ostream* out) {
    *out << train.file;
}

// The trains, and the same trains with one gear's start turned by whole tooth pitches,
// so that gears of two pairs meet the cut line at other moments, as either part of a
// pair. Before a part wrapping at ±π found its other pairs' cut lines open only to
// rounding, most of them jammed at ±π.
std::vector<GearTrain> gearTrains() {
    const std::vector<int> four = {16, 24, 20, 28};
    const std::vector<int> eight = {16, 24, 20, 28, 18, 26, 22, 30};
    return {{"train-2.mech", {16, 24}},
            {"train-4.mech", four},
            {"train-4-gear1-plus1.mech", four},
            {"train-4-gear1-minus2.mech", four},
            {"train-4-gear1-plus3.mech", four},
            {"train-4-gear2-plus2.mech", four},
            {"train-8.mech", eight},
            {"train-8-gear1-plus1.mech", eight},
            {"train-8-gear1-plus3.mech", eight},
            {"train-8-gear2-plus1.mech", eight}};
}

// A mechanism file whose trace is checked: a bundled example or a fixture here.
struct TraceFile {
    std::string name;
    std::string path;
    // The script moves something: more than the initial record.
    bool moves = true;
    // No contact stops a driven part: each keeps its script rate through its entry.
    bool drivesKeepRates = true;
};

void PrintTo(const TraceFile& file, std::ostream* out) {
    *out << file.name;
}

std::vector<TraceFile> traceFiles() {
    std::vector<TraceFile> files;
    for (const std::string& name : testing::bundledExamples())
        files.push_back({name, testing::examplePath(name), true});
    // stop-slides-away.mech: the stop of jam-through-stop.mech is first driven sideways
    // out of its pair's box, then the cam lifts the plate freely; slanted-stop.mech: the
    // stop's underside slopes, so that the plate pushes it aside. A pair without free
    // space leaves the trace at its initial record; parts whose bodies share no depth
    // move as if unpaired.
    // touching-start.mech: the plate starts on the cam's flat face, at the corner of the
    // free region there; cut-line-corner-jam.mech and cut-line-slide.mech: corners of
    // the free region on the cut line of the rotating part; slanted-stop-driven-away.mech:
    // the slanted stop driven away more slowly than the cam lifts the plate into it;
    // corner-turned-back.mech: a push that turns back at a convex corner;
    // cut-line-wall.mech: a lifter whose parts touch at ±π and overlap just past +π;
    // rack-pinion-*hand-over.mech: a driven pinion meshing with a rack, whose free
    // boundary turns by rounding where one tooth hands over to the next.
    for (const char* name :
         {"jam-through-stop.mech", "stop-slides-away.mech", "corner-turned-back.mech",
          "cut-line-wall.mech", "slanted-stop.mech", "slanted-stop-driven-away.mech",
          "start-overlapping.mech", "touching-start.mech", "cut-line-corner-jam.mech",
          "cut-line-slide.mech", "no-free-space.mech", "disjoint-depths.mech",
          "rack-pinion-hand-over.mech", "rack-pinion-24-hand-over.mech"}) {
        const std::string n = name;
        files.push_back({n, fixturePath(n), n != "no-free-space.mech", n != "cut-line-wall.mech"});
    }
    // Gear trains whose gears cross ±π while they belong to two pairs.
    for (const GearTrain& train : gearTrains())
        files.push_back({train.file, fixturePath(train.file), true});
    // The mechanisms whose free space once came out wrong: a start outside the
    // incomplete regions jumped onto a sliver where the parts overlap.
    for (const char* name :
         {"A-pole-original-pusher-lifter.mech", "A-pole-rot-tx-6seg.mech",
          "B-speck-rot-rot-concave-arc.mech", "B-speck-rot-t4-concave-arc.mech",
          "C1-depth-rot-tx-7seg.mech", "C2-depth-hole-rot-rot-7seg.mech",
          "D-open-boundary-tx-ty-convex-arcs.mech", "E-sliver-rot-tx-concave-arcs.mech",
          "F-gears-7x7.mech", "F-stars-2x2.mech", "G-trace-jump-copies.mech"}) {
        const std::string n = name;
        files.push_back(
            {n, std::string(KINEMAP_SOURCE_DIR) + "/tests/fixtures/free-space/" + n, true});
    }
    return files;
}

std::string traceFileTestName(const ::testing::TestParamInfo<TraceFile>& param) {
    return testing::exampleTestName({param.param.name, param.index});
}

class TraceCheck : public ::testing::TestWithParam<TraceFile> {};

// The configuration of every pair at every record, and halfway between two records of
// different times (positions change linearly between events), is checked by placing the
// parts, shrunk by the tolerance, in the plane. A start inside blocked space is the
// file's, not the stepping's: a pair whose initial record overlaps is checked from the
// simulation's first step on.
TEST_P(TraceCheck, NoPartsInterpenetrateAndTimeRuns) {
    const Session s = simulatedFile(GetParam().path);
    const Mechanism& m = s.mechanism;
    const std::size_t records = traceRecordCount(s.trace, m.parts.size());
    ASSERT_GE(records, 1u);
    if (GetParam().moves) {
        ASSERT_GT(records, 1u) << "the script did not move anything";
    }
    for (std::size_t i = 1; i < records; ++i)
        EXPECT_GE(recordValue(s, i, 0), recordValue(s, i - 1, 0));
    for (const Pair& pair : m.pairs) {
        const std::size_t a = static_cast<std::size_t>(partNumber(m, *pair.first));
        const std::size_t b = static_cast<std::size_t>(partNumber(m, *pair.second));
        // The configuration follows polylines within the curve tolerance of the contact
        // curves; for a rotating part that tolerance is an angle, worth its reach.
        const double scale = std::max({1.0, pair.first->rotating ? reach(*pair.first) : 0.0,
                                       pair.second->rotating ? reach(*pair.second) : 0.0});
        const double shrink = 2 * pair.curveTolerance * scale;
        auto overlapAt = [&](double pa, double pb) {
            return shrunkPartsOverlap(*pair.first, pa, *pair.second, pb, shrink);
        };
        const std::size_t from =
            overlapAt(recordValue(s, 0, 1 + a), recordValue(s, 0, 1 + b)) ? 1 : 0;
        int overlaps = 0;
        for (std::size_t i = from; i < records; ++i) {
            const double pa = recordValue(s, i, 1 + a);
            const double pb = recordValue(s, i, 1 + b);
            if (overlapAt(pa, pb) && overlaps++ == 0)
                ADD_FAILURE() << "record " << i << " (time " << recordValue(s, i, 0)
                              << "): parts overlap at (" << pa << ", " << pb << ")";
            if (i == from || recordValue(s, i, 0) == recordValue(s, i - 1, 0)) continue;
            const double ma = (recordValue(s, i - 1, 1 + a) + pa) / 2;
            const double mb = (recordValue(s, i - 1, 1 + b) + pb) / 2;
            if (overlapAt(ma, mb) && overlaps++ == 0)
                ADD_FAILURE() << "between records " << i - 1 << " and " << i << " (time "
                              << (recordValue(s, i - 1, 0) + recordValue(s, i, 0)) / 2
                              << "): parts overlap at (" << ma << ", " << mb << ")";
        }
        EXPECT_EQ(overlaps, 0);
    }
}

// A driven part that nothing stops keeps its rate exactly: its position is the start
// position plus rate times time (turned into [−π, π] for a rotating part).
TEST_P(TraceCheck, DrivenPartsKeepTheirRates) {
    if (!GetParam().drivesKeepRates) GTEST_SKIP() << "a contact stops a driven part";
    const Session s = simulatedFile(GetParam().path);
    const Mechanism& m = s.mechanism;
    const std::size_t records = traceRecordCount(s.trace, m.parts.size());
    std::size_t record = 0;
    double entryStart = 0;
    for (std::size_t e = 0; e < s.script.entries.size(); ++e) {
        const ScriptEntry& entry = s.script.entries[e];
        if (!(entry.duration > 0)) continue;
        // An entry that jams, or is cut short, ends at the time its diagnostic tells.
        double entryEnd = entryStart + entry.duration;
        for (const Diagnostic& d : m.diagnostics)
            if ((d.kind == DiagnosticKind::Jam || d.kind == DiagnosticKind::EntryCutShort) &&
                d.entry == static_cast<int>(e) && d.time)
                entryEnd = *d.time;
        const std::size_t first = record;
        while (record + 1 < records && recordValue(s, record + 1, 0) <= entryEnd) ++record;
        for (std::size_t k = 0; k < entry.drives.size(); ++k) {
            const Drive& drive = entry.drives[k];
            // A part listed again later in the entry moves at the later rate.
            if (std::any_of(entry.drives.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                            entry.drives.end(),
                            [&](const Drive& later) { return later.part == drive.part; }))
                continue;
            const Part& part = m.parts[static_cast<std::size_t>(drive.part)];
            const double start = recordValue(s, first, 1 + static_cast<std::size_t>(drive.part));
            for (std::size_t i = first; i <= record; ++i) {
                const double t = recordValue(s, i, 0) - entryStart;
                const double expected = start + drive.rate * t;
                double actual = recordValue(s, i, 1 + static_cast<std::size_t>(drive.part));
                double error = actual - expected;
                if (part.rotating) error = wrapAngle(error);
                EXPECT_NEAR(error, 0, 1e-9) << part.name << " at time " << recordValue(s, i, 0);
            }
        }
        entryStart = entryEnd;
    }
}

// A pair is told to start with its parts inside each other where placing the parts says
// they clearly are, and never where they are clearly apart.
TEST_P(TraceCheck, StartOverlapIsToldWherePlacementFindsOne) {
    const Session s = simulatedFile(GetParam().path);
    const std::vector<int> told = pairsToldOverlapping(s);
    for (std::size_t i = 0; i < s.mechanism.pairs.size(); ++i) {
        const Pair& pair = s.mechanism.pairs[i];
        if (!pair.freeRegions || pair.freeRegions->regions.empty()) continue;
        const Point start = recordConfiguration(s, pair, 0);
        const bool isTold = std::count(told.begin(), told.end(), static_cast<int>(i)) == 1;
        switch (standing(pair, start)) {
            case Standing::Inside:
                EXPECT_TRUE(isTold) << "pair " << i;
                break;
            case Standing::Apart:
                EXPECT_FALSE(isTold) << "pair " << i;
                break;
            case Standing::Near:
                break;
        }
    }
}

// No script of these mechanisms runs into a run of tiny events or a limit of the run.
TEST_P(TraceCheck, NoEntryIsCutShortAndNoLimitIsReached) {
    const Session s = simulatedFile(GetParam().path);
    for (const Diagnostic& d : s.mechanism.diagnostics) {
        EXPECT_NE(d.kind, DiagnosticKind::EntryCutShort) << d.message;
        EXPECT_NE(d.kind, DiagnosticKind::RecordCap) << d.message;
    }
}

INSTANTIATE_TEST_SUITE_P(Traces, TraceCheck, ::testing::ValuesIn(traceFiles()), traceFileTestName);

// A pinion of module 0.25 driven a quarter turn meshes with a rack through many tooth
// hand-overs. Where two teeth's contact curves meet, the free boundary turns by a few
// units in the last place along the axes; the pinion once stopped at the first such
// turn without a jam. It turns the whole quarter, and the rack follows by the pitch
// radius times the angle, less up to the backlash taken up at the start.
TEST(RackAndPinion, ThePinionTurnsOnThroughEveryToothHandOver) {
    struct Case {
        const char* file;
        int teeth;
    };
    for (const Case& c :
         {Case{"rack-pinion-hand-over.mech", 18}, Case{"rack-pinion-24-hand-over.mech", 24}}) {
        SCOPED_TRACE(c.file);
        const Session s = simulatedFile(fixturePath(c.file));
        const Mechanism& m = s.mechanism;
        ASSERT_EQ(m.parts.size(), 2u);
        for (const Diagnostic& d : m.diagnostics) ADD_FAILURE() << d.message;
        const std::size_t records = traceRecordCount(s.trace, m.parts.size());
        ASSERT_GT(records, 2u);
        const std::size_t last = records - 1;
        EXPECT_EQ(recordValue(s, last, 0), 1.5);
        const double angle = recordValue(s, last, 1) - recordValue(s, 0, 1);
        EXPECT_NEAR(angle, std::numbers::pi / 2, 1e-9);
        const double pitchRadius = 0.25 * c.teeth / 2;
        const double shortfall =
            pitchRadius * angle - (recordValue(s, last, 2) - recordValue(s, 0, 2));
        EXPECT_GE(shortfall, -1e-6);
        EXPECT_LE(shortfall, 0.02);
    }
}

class GearTrainRun : public ::testing::TestWithParam<GearTrain> {};

// The train runs its whole script without a jam, every gear turning, and at every
// record each meshing pair keeps its ratio: the angles turned since the start, unwrapped
// across the cut line, satisfy teeth(k) * turned(k) = −teeth(k + 1) * turned(k + 1) up
// to the play between the teeth, a small part of a pitch. The parts never overlap
// (NoPartsInterpenetrateAndTimeRuns checks these files too).
TEST_P(GearTrainRun, RunsTheWholeScriptAndKeepsTheGearsMeshing) {
    const GearTrain& train = GetParam();
    const Session s = simulatedFile(fixturePath(train.file));
    const Mechanism& m = s.mechanism;
    ASSERT_EQ(m.parts.size(), train.teeth.size());
    ASSERT_EQ(m.pairs.size(), train.teeth.size() - 1);
    for (const Diagnostic& d : m.diagnostics) ADD_FAILURE() << d.message;
    const std::size_t records = traceRecordCount(s.trace, m.parts.size());
    ASSERT_GT(records, 1u);
    double duration = 0;
    for (const ScriptEntry& entry : s.script.entries) duration += entry.duration;
    EXPECT_EQ(recordValue(s, records - 1, 0), duration);
    std::vector<double> turned(m.parts.size(), 0.0);
    double worst = 0;  // in tooth pitches
    for (std::size_t i = 1; i < records; ++i) {
        for (std::size_t k = 0; k < m.parts.size(); ++k)
            turned[k] += wrapAngle(recordValue(s, i, 1 + k) - recordValue(s, i - 1, 1 + k));
        for (std::size_t k = 0; k + 1 < m.parts.size(); ++k) {
            const double slip = (train.teeth[k] * turned[k] + train.teeth[k + 1] * turned[k + 1]) /
                                (2 * std::numbers::pi);
            worst = std::max(worst, std::fabs(slip));
            if (std::fabs(slip) > 0.05)
                FAIL() << "record " << i << " (time " << recordValue(s, i, 0) << "): gears " << k
                       << " and " << k + 1 << " slip by " << slip << " pitches";
        }
    }
    // Gear 0 turns once; through the ratios above, every other gear turns with it.
    EXPECT_NEAR(turned[0], duration, 1e-9);
    RecordProperty("worstSlipInPitches", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(Trains, GearTrainRun, ::testing::ValuesIn(gearTrains()),
                         [](const ::testing::TestParamInfo<GearTrain>& param) {
                             std::string name =
                                 param.param.file.substr(0, param.param.file.find('.'));
                             std::erase(name, '-');
                             return name;
                         });

// Starts all over the cam-plate pair's plane, judged against placing the parts: every
// start clearly inside is told, with the pair, its parts, time 0 and the start; no start
// clearly apart is; and the trace keeps the start as the file gives it.
TEST(StartOverlap, IsToldExactlyWherePlacementFindsThePartsInsideEachOther) {
    Session s;
    const ReadStatus status = loadMechanismFile(fixturePath("start-overlapping.mech"), s);
    ASSERT_TRUE(status.ok) << status.message;
    const Pair& pair = s.mechanism.pairs.at(0);
    const MotionScript noScript;
    int inside = 0;
    int apart = 0;
    for (double angle : {-3.0, -2.0, -0.8, 0.0, 0.4, 1.3, 2.9}) {
        for (double y = -2.4; y <= 2.4; y += 0.15) {
            SCOPED_TRACE(::testing::Message() << "start (" << angle << ", " << y << ")");
            s.mechanism.diagnostics.clear();
            s.trace.values.clear();
            s.initial[0] = angle;
            s.initial[1] = y;
            simulate(s.mechanism, s.initial, noScript, s.trace);
            EXPECT_EQ(s.trace.values, (std::vector<double>{0, angle, y}));
            const std::vector<Diagnostic> told = diagnosticsOf(s, DiagnosticKind::StartOverlap);
            ASSERT_EQ(s.mechanism.diagnostics.size(), told.size());
            switch (standing(pair, {angle, y})) {
                case Standing::Inside:
                    ++inside;
                    ASSERT_EQ(told.size(), 1u);
                    EXPECT_EQ(told[0].pair, 0);
                    EXPECT_EQ(told[0].parts, (std::vector<std::string>{"cam", "plate"}));
                    EXPECT_EQ(told[0].time, 0.0);
                    EXPECT_EQ(told[0].configuration, (Point{angle, y}));
                    break;
                case Standing::Apart:
                    ++apart;
                    EXPECT_TRUE(told.empty());
                    break;
                case Standing::Near:
                    break;
            }
        }
    }
    EXPECT_GT(inside, 20);
    EXPECT_GT(apart, 20);
}

// The plate starting inside the cam is told, and the script then runs its whole entry;
// so does a plate starting on the cam's flat face. Both starts sit at a convex corner of
// the free region: a contact kept on the edge that ends there read the turning cam as
// leaving into free space, the search from the corner found no boundary ahead, and 100
// events of no length ended the entry at time 0.
TEST(StartOverlap, TheScriptRunsOnFromAStartAtACornerOfTheFreeRegion) {
    struct Case {
        const char* file;
        double plate;
        bool told;
    };
    for (const Case& c :
         {Case{"start-overlapping.mech", 0.5, true}, Case{"touching-start.mech", 1.0, false}}) {
        SCOPED_TRACE(c.file);
        const Session s = simulatedFile(fixturePath(c.file));
        const std::size_t records = traceRecordCount(s.trace, s.mechanism.parts.size());
        ASSERT_GT(records, 2u);
        EXPECT_EQ(recordValue(s, 0, 2), c.plate);
        EXPECT_EQ(recordValue(s, records - 1, 0), s.script.entries.at(0).duration);
        const std::vector<Diagnostic> told = diagnosticsOf(s, DiagnosticKind::StartOverlap);
        EXPECT_EQ(s.mechanism.diagnostics.size(), told.size());
        ASSERT_EQ(told.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_EQ(told[0].message,
                      "pair 0 (cam/plate): the initial positions put the parts inside each other "
                      "at (0, 0.5)");
        }
    }
}

// The cam lifts the plate into the slanted stop while a drive moves the stop away, more
// slowly than the plate rises under it: the push jams where the plate's top left corner
// meets the stop's underside. The stop's drive, propagated first, found the stop/plate
// pair leaving its contact, with the plate's rate not yet set; the cam's push then
// moved the plate into the stop without that pair being judged again, and events of no
// length followed at the boundary until the entry was cut short.
TEST(ChainJam, APushIntoAStopThatADriveMovesAwayTooSlowlyJams) {
    const Session s = simulatedFile(fixturePath("slanted-stop-driven-away.mech"));
    const std::size_t records = traceRecordCount(s.trace, s.mechanism.parts.size());
    ASSERT_EQ(s.mechanism.diagnostics.size(), 1u);
    const Diagnostic& jam = s.mechanism.diagnostics[0];
    EXPECT_EQ(jam.kind, DiagnosticKind::Jam);
    EXPECT_EQ(jam.pair, 1);
    EXPECT_EQ(jam.time, recordValue(s, records - 1, 0));
    const Pair& pair = s.mechanism.pairs.at(1);
    EXPECT_EQ(*jam.configuration, recordConfiguration(s, pair, records - 1));
    EXPECT_EQ(standing(pair, *jam.configuration), Standing::Near);
    // The plate's top left corner (-2, plate + 0.5) on the underside 1.9 + (x - stop) / 10.
    EXPECT_NEAR(jam.configuration->y, 1.2 - jam.configuration->x / 10, pair.curveTolerance);
    EXPECT_LT(*jam.time, 0.1);
}

// Two rotating parts: the second's drive pushes the first up an edge into a convex
// corner, where the first entry jams; the second entry drives the second part back,
// which runs into the edge it came up (the corner's other edge leaves for free space)
// and pushes the first part back down along it through the whole entry. The corner
// rule took the other edge, found the motion free, and the search from the corner came
// back to it at once: events of no length ended the entry where it began.
TEST(ChainJam, APushThatTurnsBackAtAConvexCornerSlidesBackAlongItsEdge) {
    const Session s = simulatedFile(fixturePath("corner-turned-back.mech"));
    const std::size_t records = traceRecordCount(s.trace, s.mechanism.parts.size());
    const std::vector<Diagnostic> jams = diagnosticsOf(s, DiagnosticKind::Jam);
    ASSERT_FALSE(jams.empty());
    EXPECT_EQ(jams[0].entry, 0);
    const double secondStart = *jams[0].time;
    const double secondEnd = secondStart + s.script.entries.at(1).duration;
    std::size_t end = 0;
    for (std::size_t i = 0; i < records; ++i)
        if (recordValue(s, i, 0) <= secondEnd) end = i;
    EXPECT_NEAR(recordValue(s, end, 0), secondEnd, 1e-12);
    // Pushed back down the edge: the first part turns away from where the jam left it.
    EXPECT_GT(std::fabs(recordValue(s, end, 1) - jams[0].configuration->x), 0.1);
}

// The lifter and the pusher touch at a lifter angle of ±π, over a range of pusher
// positions, and overlap just past +π: free space borders the cut line on the −π side
// there, and not on the +π side. The lifter turning down to −π stops there, in contact;
// wrapped to +π, it went on into the overlap, and the next event put the pusher onto
// the boundary 1.7 away in no time.
TEST(CutLine, ACutLineWithoutFreeSpaceOnTheOtherSideIsAWall) {
    const Session s = simulatedFile(fixturePath("cut-line-wall.mech"));
    const std::size_t records = traceRecordCount(s.trace, s.mechanism.parts.size());
    const double pusherStart = recordValue(s, 0, 1);
    int atTheWall = 0;
    for (std::size_t i = 0; i < records; ++i) {
        SCOPED_TRACE(::testing::Message() << "record " << i);
        const double lifter = recordValue(s, i, 2);
        EXPECT_NE(lifter, std::numbers::pi);
        if (lifter == -std::numbers::pi) ++atTheWall;
        // Nothing pushes the pusher: the lifter only reaches it at the wall.
        EXPECT_NEAR(recordValue(s, i, 1), pusherStart, 1e-12);
    }
    EXPECT_GE(atTheWall, 3);
    for (const Diagnostic& d : s.mechanism.diagnostics) ADD_FAILURE() << d.message;
}

// A corner of the free region that lies on the cut line x = ±π has its two edges on the
// two sides of the plane. A flat follower falling onto a square cam turns it until its
// face is flat at ±π: there the push jams, instead of sliding the configuration to the
// cut line and back, wrap after wrap, until 100 events of no length end the entry. A
// crank held at −π then lets its yoke rise along the cut line (in the free region, on
// no contact) through the whole next entry, where the motion exactly along the cut
// line's edge used to find no boundary ahead and stall the same way.
TEST(CutLine, APushIntoACornerOnTheCutLineJamsAndAMotionAlongItGoesOn) {
    struct Case {
        const char* file;
        // The follower's position at the jam, and at the end of the script.
        double atJam;
        double atEnd;
        double endTime;
    };
    for (const Case& c : {Case{"cut-line-corner-jam.mech", 1.0, 1.0, 0.4},
                          Case{"cut-line-slide.mech", -0.2, 1.0, 4.4}}) {
        SCOPED_TRACE(c.file);
        const Session s = simulatedFile(fixturePath(c.file));
        const std::size_t records = traceRecordCount(s.trace, s.mechanism.parts.size());
        const double tolerance = s.mechanism.pairs.at(0).curveTolerance;
        ASSERT_EQ(s.mechanism.diagnostics.size(), 1u);
        const Diagnostic& jam = s.mechanism.diagnostics[0];
        EXPECT_EQ(jam.kind, DiagnosticKind::Jam);
        EXPECT_EQ(jam.entry, 0);
        EXPECT_NEAR(*jam.time, 0.4, 1e-12);
        EXPECT_EQ(std::fabs(jam.configuration->x), std::numbers::pi);
        EXPECT_NEAR(jam.configuration->y, c.atJam, tolerance);
        EXPECT_NEAR(recordValue(s, records - 1, 0), c.endTime, 1e-12);
        EXPECT_EQ(std::fabs(recordValue(s, records - 1, 1)), std::numbers::pi);
        EXPECT_NEAR(recordValue(s, records - 1, 2), c.atEnd, tolerance);
    }
}

// Scripts that would fill memory or run for hours (a rate of 1e7 or 1e8, a duration of
// 1e8) end at the record cap, told with the entry and the time reached; the trace up to
// there is finite and in time order. Small limits keep the test quick.
TEST(RecordCap, ScriptsWithoutEndStopAtTheCap) {
    for (const char* file :
         {"trace-unbounded-rate-1e7-memory.mech", "trace-unbounded-rate-1e8-hang.mech",
          "trace-unbounded-duration-1e8.mech"}) {
        SCOPED_TRACE(file);
        Session s;
        const ReadStatus status = loadMechanismFile(fixturePath(file), s);
        ASSERT_TRUE(status.ok) << status.message;
        SimulationLimits limits;
        limits.maxRecords = 5000;
        simulate(s.mechanism, s.initial, s.script, s.trace, limits);
        const std::size_t records = traceRecordCount(s.trace, s.mechanism.parts.size());
        EXPECT_LE(records, limits.maxRecords);
        EXPECT_GE(records + 2, limits.maxRecords);
        for (double v : s.trace.values) ASSERT_TRUE(std::isfinite(v));
        for (std::size_t i = 1; i < records; ++i)
            ASSERT_GE(recordValue(s, i, 0), recordValue(s, i - 1, 0));
        ASSERT_EQ(s.mechanism.diagnostics.size(), 1u);
        const Diagnostic& d = s.mechanism.diagnostics[0];
        EXPECT_EQ(d.kind, DiagnosticKind::RecordCap);
        EXPECT_EQ(d.entry, 0);
        EXPECT_EQ(d.time, recordValue(s, records - 1, 0));
        const std::string said =
            "script entry 0: the trace reached its cap of 5000 records at time ";
        EXPECT_EQ(d.message.rfind(said, 0), 0u) << d.message;
    }
}

// A cam lifts a plate (along y) into a stop that can only slide along x: the push through
// the chain jams where the plate's top meets the stop's underside, at y = 1.1, and the
// entry ends there, long before its 3 time units.
TEST(ChainJam, CamLiftsThePlateIntoAStopThatCannotGiveWay) {
    const Session s = simulatedFile(fixturePath("jam-through-stop.mech"));
    const std::size_t records = traceRecordCount(s.trace, s.mechanism.parts.size());
    ASSERT_GT(records, 1u);
    const std::size_t last = records - 1;
    const double tolerance = s.mechanism.pairs.at(1).curveTolerance;
    EXPECT_LT(recordValue(s, last, 0), 0.2);
    EXPECT_NEAR(recordValue(s, last, 2), 1.1, tolerance);
    EXPECT_EQ(recordValue(s, last, 3), 0.0);
    double highest = recordValue(s, 0, 2);
    for (std::size_t i = 1; i < records; ++i) highest = std::max(highest, recordValue(s, i, 2));
    EXPECT_LE(highest, 1.1 + tolerance);
    // The cam stands where it lifts the plate's bottom, 0.5 below its top, to 1.1: the
    // square's corner at radius √2, at 45° when the cam is at 0, reaches that height at
    // asin(1.1 / √2) − 45°.
    EXPECT_NEAR(recordValue(s, last, 1), std::asin(1.1 / std::sqrt(2.0)) - std::numbers::pi / 4,
                tolerance);
    // The jam is told: the stop/plate pair, at the last record's time and configuration,
    // where placing the two parts finds them touching.
    const std::vector<Diagnostic> jams = diagnosticsOf(s, DiagnosticKind::Jam);
    ASSERT_EQ(jams.size(), 1u);
    EXPECT_EQ(s.mechanism.diagnostics.size(), 1u);
    const Pair& pair = s.mechanism.pairs.at(1);
    EXPECT_EQ(jams[0].pair, 1);
    EXPECT_EQ(jams[0].parts, (std::vector<std::string>{pair.first->name, pair.second->name}));
    EXPECT_EQ(jams[0].entry, 0);
    EXPECT_EQ(jams[0].time, recordValue(s, last, 0));
    ASSERT_TRUE(jams[0].configuration.has_value());
    EXPECT_EQ(*jams[0].configuration, recordConfiguration(s, pair, last));
    EXPECT_EQ(standing(pair, *jams[0].configuration), Standing::Near);
}

// The same chain with the stop's underside sloping up by 1 in 10 towards +x: the
// plate's top left corner meets it at y = 1.2 and from then on pushes the stop aside,
// to 10 (1.2 − y), through the whole entry.
TEST(ChainJam, CamLiftsThePlateAndThePlatePushesASlantedStopAside) {
    const Session s = simulatedFile(fixturePath("slanted-stop.mech"));
    const std::size_t records = traceRecordCount(s.trace, s.mechanism.parts.size());
    const double tolerance = s.mechanism.pairs.at(1).curveTolerance;
    ASSERT_GT(records, 1u);
    EXPECT_EQ(recordValue(s, records - 1, 0), 3.0);
    int pushed = 0;
    for (std::size_t i = 0; i < records; ++i) {
        const double plate = recordValue(s, i, 2);
        const double stop = recordValue(s, i, 3);
        if (plate <= 1.2) {
            EXPECT_EQ(stop, 0.0) << "record " << i;
            continue;
        }
        ++pushed;
        EXPECT_NEAR(stop, 10 * (1.2 - plate), 10 * tolerance) << "record " << i;
    }
    EXPECT_GT(pushed, 5);
}

// A disc of radius 1 centred 0.4 off the pivot lifts a flat follower whose face rests on
// its top: while the cam pushes, the follower stands at 1 + 0.4 sin θ.
TEST(KnownAnswer, EccentricCamLiftsTheFollowerOnACosine) {
    const Session s = simulated("eccentric-cam.mech");
    const std::size_t records = traceRecordCount(s.trace, s.mechanism.parts.size());
    const double tolerance = s.mechanism.pairs.at(0).curveTolerance;
    const double firstEntryEnd = s.script.entries.at(0).duration;
    int pushed = 0;
    for (std::size_t i = 1; i < records && recordValue(s, i, 0) <= firstEntryEnd; ++i) {
        const double angle = recordValue(s, i, 1);
        const double follower = recordValue(s, i, 2);
        const double top = 1 + 0.4 * std::cos(angle - std::numbers::pi / 2);
        // Never inside the disc, and on it whenever the cam moved the follower.
        EXPECT_GE(follower, top - tolerance) << "time " << recordValue(s, i, 0);
        if (follower > recordValue(s, i - 1, 2)) {
            ++pushed;
            EXPECT_NEAR(follower, top, tolerance) << "time " << recordValue(s, i, 0);
        }
    }
    EXPECT_GT(pushed, 10);
}

// The pinion (pitch radius 1.5) turning at rate 1 slides the rack by 1.5 per radian
// once the teeth mesh; the lag never exceeds the backlash and the tooth-profile error.
// The rack lies on the far side of the pitch circle from the pivot along its direction's
// left normal, where the turning pinion's pitch point moves backward along the rack.
TEST(KnownAnswer, PinionDrivesTheRackByItsPitchRadius) {
    const Session s = simulated("rack-pinion.mech");
    const std::size_t records = traceRecordCount(s.trace, s.mechanism.parts.size());
    const double firstEntryEnd = s.script.entries.at(0).duration;
    std::size_t engaged = 0;
    for (std::size_t i = 1; i < records; ++i)
        if (recordValue(s, i, 2) != recordValue(s, 0, 2)) {
            engaged = i;
            break;
        }
    ASSERT_GT(engaged, 0u) << "the rack never moved";
    const double angle0 = recordValue(s, engaged, 1);
    const double travel0 = recordValue(s, engaged, 2);
    int checked = 0;
    for (std::size_t i = engaged; i < records && recordValue(s, i, 0) <= firstEntryEnd; ++i) {
        const double turned = wrapAngle(recordValue(s, i, 1) - angle0);
        const double travel = recordValue(s, i, 2) - travel0;
        EXPECT_NEAR(travel, -1.5 * turned, 0.06) << "time " << recordValue(s, i, 0);
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

}  // namespace
}  // namespace kinemap
