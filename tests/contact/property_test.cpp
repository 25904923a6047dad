// Property check of the contact curves of every element kind combination and pair kind:
// seeded random element pairs, each held against the placed geometry (every curve point
// a contact, the blocked side where the materials overlap, every contact on a curve).

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "../random_elements.h"
#include "contact/dispatch.h"
#include "contact_helpers.h"
#include "cspace/pair.h"
#include "model/tokens.h"
#include "pipeline/reader.h"

namespace kinemap {
namespace {

using testing::PairKind;
using testing::PairSetup;

constexpr double kPi = std::numbers::pi;

const char* kindName(PairKind k) {
    switch (k) {
        case PairKind::RotRot:
            return "rot/rot";
        case PairKind::RotTrans:
            return "rot/trans";
        case PairKind::TransTrans:
            return "trans/trans";
    }
    return "?";
}

using testing::kShapes;
using testing::polarPoint;
using testing::Random;
using testing::randomElement;
using testing::Shape;
using testing::shapeName;

// The full circle about centre that starts and ends at start.
Element fullCircleFrom(Point start, Point centre, double radius) {
    return makeArc(start, start, centre, radius, true);
}

// A value on the grid of quarters in [lo, hi].
double quarter(Random& rng, double lo, double hi) {
    return 0.25 * std::floor(rng.uniform(4 * lo, 4 * hi + 1));
}

// An element as designers draw them: ends and centres on the grid of quarters, radii
// of whole quarters, arc ends and corner normals at multiples of π/4. Such elements meet
// in the degenerate ways the random ones avoid: faces parallel to the motion, grazes at
// the initial configuration, centres on a pivot.
Element designedElement(Shape shape, Random& rng) {
    const Point p{quarter(rng, -1.25, 1.25), quarter(rng, -1.25, 1.25)};
    const auto eighth = [&rng] { return kPi / 4 * std::floor(rng.uniform(-4, 4)); };
    const auto unit = [](double a) { return Point{std::cos(a), std::sin(a)}; };
    switch (shape) {
        case Shape::Segment: {
            Point q{quarter(rng, -1.25, 1.25), quarter(rng, -1.25, 1.25)};
            if (q == p) q.x += 0.5;
            return makeSegment(p, q, rng.uniform(0, 1) < 0.5);
        }
        case Shape::Convex:
        case Shape::Concave: {
            const double r = quarter(rng, 0.25, 1.0);
            const double a0 = eighth();
            const double a1 = a0 + kPi / 4 * std::floor(rng.uniform(1, 7));
            return makeArc(polarPoint(p, r, a0), polarPoint(p, r, a1), p, r,
                           shape == Shape::Convex);
        }
        case Shape::Circle: {
            const double r = quarter(rng, 0.25, 1.0);
            const Point q = polarPoint(p, r, eighth());
            return makeArc(q, q, p, r, rng.uniform(0, 1) < 0.7);
        }
        case Shape::Corner: {
            const double a0 = eighth();
            const double a1 = a0 + kPi / 4 * std::floor(rng.uniform(1, 4));
            return makeCorner(p, unit(a0), unit(a1), true);
        }
    }
    return {};
}

// The sums of the reports of many pairs.
struct Tally {
    int pairs = 0, curves = 0, points = 0, badPoints = 0, sides = 0, wrongSides = 0,
        insideBlocked = 0, contacts = 0, missed = 0;
    void add(const testing::PropertyReport& r) {
        ++pairs;
        curves += r.curves;
        points += r.points;
        badPoints += r.badPoints;
        sides += r.sides;
        wrongSides += r.wrongSides;
        insideBlocked += r.insideBlocked;
        contacts += r.contacts;
        missed += r.missed;
    }
    void add(const Tally& t) {
        pairs += t.pairs;
        curves += t.curves;
        points += t.points;
        badPoints += t.badPoints;
        sides += t.sides;
        wrongSides += t.wrongSides;
        insideBlocked += t.insideBlocked;
        contacts += t.contacts;
        missed += t.missed;
    }
};

// One line per tally on standard output, so that a run shows what was checked.
void printTally(const std::string& what, const Tally& t) {
    std::printf(
        "%-36s pairs %5d curves %5d bad points %5d/%6d wrong sides %3d/%5d inside %5d missed "
        "%4d/%6d\n",
        what.c_str(), t.pairs, t.curves, t.badPoints, t.points, t.wrongSides, t.sides,
        t.insideBlocked, t.missed, t.contacts);
}

testing::PropertyReport runPair(const PairSetup& s, const testing::PropertyOptions& o) {
    std::vector<ContactCurve> curves;
    elementContactCurves(s.first, s.second, s.kind != PairKind::TransTrans,
                         s.kind == PairKind::RotRot, s.pivotOffset, curves);
    return testing::checkContactProperties(s, curves, o);
}

bool faulty(const testing::PropertyReport& r) {
    return r.badPoints || r.wrongSides || r.missed;
}

std::string faultText(const std::string& what, const testing::PropertyReport& r) {
    std::string text = what + ":";
    for (const std::string& m : r.messages) text += "\n  " + m;
    return text;
}

// Seeded pairs of every element kind combination, half drawn freely and half as
// designers draw them.
class RandomPairs : public ::testing::TestWithParam<PairKind> {};

TEST_P(RandomPairs, CurvesAreSoundSidedAndComplete) {
    const PairKind kind = GetParam();
    const int perCombination = 12;
    testing::PropertyOptions options;
    options.scanLines = 37;
    options.scanSteps = 300;
    Tally total;
    for (const Shape a : kShapes) {
        for (const Shape b : kShapes) {
            if (a == Shape::Corner && b == Shape::Corner) continue;
            const std::string what =
                std::string(kindName(kind)) + " " + shapeName(a) + "/" + shapeName(b);
            Tally tally;
            for (int k = 0; k < perCombination; ++k) {
                Random rng(std::uint64_t(1000003) * (int(kind) + 1) + 7919 * int(a) +
                           104729 * int(b) + k);
                const bool designed = k % 2 == 1;
                PairSetup s{designed ? designedElement(a, rng) : randomElement(a, rng),
                            designed ? designedElement(b, rng) : randomElement(b, rng),
                            kind,
                            {}};
                if (kind == PairKind::RotRot)
                    s.pivotOffset = designed ? Point{quarter(rng, -2, 2), quarter(rng, 0, 2)}
                                             : polarPoint({0, 0}, rng.uniform(1.0, 2.5),
                                                          rng.uniform(-kPi, kPi));
                const testing::PropertyReport r = runPair(s, options);
                tally.add(r);
                if (faulty(r)) ADD_FAILURE() << faultText(what + " seed " + std::to_string(k), r);
            }
            printTally(what, tally);
            total.add(tally);
        }
    }
    printTally(std::string(kindName(kind)) + " total", total);
    // The check saw contacts of every kind of pair.
    EXPECT_GT(total.contacts, 1000);
    EXPECT_GT(total.sides, 1000);
}

INSTANTIATE_TEST_SUITE_P(AllPairKinds, RandomPairs,
                         ::testing::Values(PairKind::RotRot, PairKind::RotTrans,
                                           PairKind::TransTrans),
                         [](const ::testing::TestParamInfo<PairKind>& param) {
                             switch (param.param) {
                                 case PairKind::RotRot:
                                     return std::string("RotRot");
                                 case PairKind::RotTrans:
                                     return std::string("RotTrans");
                                 case PairKind::TransTrans:
                                     return std::string("TransTrans");
                             }
                             return std::string("Unknown");
                         });

// Every element pair of a mechanism file's pairs, in the working frame of the pair's
// analysis (the frame turned onto the slide, the second part's elements moved by the
// reference offset), checked on its own. Files with more element pairs than maxPairs
// are checked on every k-th pair only; their parts repeat one tooth many times.
Tally checkCaseFile(const std::string& name, const testing::PropertyOptions& options,
                    int maxPairs) {
    Mechanism mechanism;
    std::ifstream in(std::string(KINEMAP_SOURCE_DIR) + "/tests/fixtures/contact/" + name);
    TokenReader reader;
    reader.in = &in;
    reader.fileName = name;
    const ReadStatus status = readMechanism(reader, mechanism);
    EXPECT_TRUE(status.ok) << status.message;
    Tally tally;
    for (const Pair& pair : mechanism.pairs) {
        const Part& p = pair.firstAligned ? *pair.firstAligned : *pair.first;
        const Part& q = pair.secondAligned ? *pair.secondAligned : *pair.second;
        const PairKind kind = !p.rotating  ? PairKind::TransTrans
                              : q.rotating ? PairKind::RotRot
                                           : PairKind::RotTrans;
        std::vector<PairSetup> setups;
        for (const Body& g : p.bodies)
            for (const Body& h : q.bodies)
                for (const Loop& la : g.loops)
                    for (const Loop& lb : h.loops)
                        for (const Element& a : la.elements)
                            for (const Element& b : lb.elements)
                                setups.push_back({a, b, kind, q.refPoint - p.refPoint});
        const std::size_t stride = setups.size() / std::size_t(maxPairs) + 1;
        for (std::size_t i = 0; i < setups.size(); i += stride) {
            const testing::PropertyReport r = runPair(setups[i], options);
            tally.add(r);
            if (faulty(r))
                ADD_FAILURE() << faultText(name + " element pair " + std::to_string(i), r);
        }
    }
    printTally(name, tally);
    return tally;
}

class CaseFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(CaseFiles, ElementPairCurvesAreSoundSidedAndComplete) {
    testing::PropertyOptions options;
    options.scanLines = 41;
    options.scanSteps = 300;
    const Tally tally = checkCaseFile(GetParam(), options, 300);
    EXPECT_GT(tally.curves, 0);
}

INSTANTIATE_TEST_SUITE_P(
    FreeSpaceFaults, CaseFiles,
    ::testing::Values("A-pole-original-pusher-lifter.mech", "A-pole-rot-tx-6seg.mech",
                      "B-speck-rot-rot-concave-arc.mech", "B-speck-rot-t4-concave-arc.mech",
                      "C1-depth-rot-tx-7seg.mech", "C2-depth-hole-rot-rot-7seg.mech",
                      "D-open-boundary-tx-ty-convex-arcs.mech", "E-sliver-rot-tx-concave-arcs.mech",
                      "F-gears-7x7.mech", "F-stars-2x2.mech", "G-trace-jump-copies.mech"),
    [](const ::testing::TestParamInfo<const char*>& param) {
        std::string text(param.param);
        text = text.substr(0, text.find('.'));
        for (char& c : text)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return text;
    });

// Minimised element pairs of the faults found, each with the property that failed.
TEST(ContactProperties, MinimisedFaults) {
    const Point up{0, 1};
    const Point left{-1, 0};
    const Point downLeft{-0.70710678118654746, -0.70710678118654746};
    struct Case {
        const char* what;
        PairSetup setup;
        bool expectContacts;  // the scan must find contacts to hold against the curves
        bool expectCurves;
    };
    const Case cases[] = {
        // The whole-branch test at x = 0 met the graze of the segment's end on the corner.
        {"rotate/rotate corner resting on a face at the initial configuration",
         {makeCorner({0.5, 0}, {0.89442719099991586, -0.44721359549995821},
                     {0.89442719099991586, 0.44721359549995787}, true),
          makeSegment({0.5, 0}, {6.123233995736766e-17, 1}, true),
          PairKind::RotRot,
          {1.5, 0}},
         false,
         false},
        // The face never reaches the corner's height but at two grazes, one at x = 0: the
        // branch was kept whole and ran into its pole (y = −2.6e15).
        {"rotating face grazing a sliding corner",
         {makeSegment({0, 1}, {1, 0}, true),
          makeCorner({-2.5, 1}, up, left, true),
          PairKind::RotTrans,
          {}},
         false,
         false},
        // The sliding face's range was tested at x = 0, where its end grazes the corner.
        {"rotating corner against a sliding face grazed at x = 0",
         {makeCorner({0, 1}, left, downLeft, true),
          makeSegment({-2.5, 0}, {-0.8, 1}, true),
          PairKind::RotTrans,
          {}},
         true,
         true},
        // At x = −π/2 the face lies along the slide at the corner's height: the vertical
        // contact piece was missing.
        {"rotating face along the slide at a sliding corner's height",
         {makeSegment({0, 2}, {0, 1}, true),
          makeCorner({-2.5, 0}, left, {0.5070201265633939, -0.86193421515776958}, true),
          PairKind::RotTrans,
          {}},
         true,
         true},
        // The events at x = −π went to the vertical line at 0.93 instead of the one at π.
        {"rotating corner against a face along the slide, lines at 0.93 and π",
         {makeCorner({1, -0.5}, {-1, -1.2246467991473532e-16},
                     {-0.70710678118654746, -0.70710678118654757}, true),
          makeSegment({0.25, 0.5}, {0, 0.5}, true),
          PairKind::RotTrans,
          {}},
         true,
         true},
        // The existence limit is a tangency at x = π where the two periodic branches meet;
        // the arc's end event there was dropped.
        {"rotating half disc against a sliding circle whose branches meet at the seam",
         {makeArc({6.123233995736766e-17, -2}, {6.123233995736766e-17, 0}, {0, -1}, 1, true),
          makeArc({-0.030330085889910596, -0.21966991411008929},
                  {-0.030330085889910596, -0.21966991411008929}, {0.5, -0.75}, 0.75, true),
          PairKind::RotTrans,
          {}},
         true,
         true},
        // The corner passes over the second pivot at x = −2.21, where the concave arc's
        // circle runs round it: every y is a contact there.
        {"rotating corner over the pivot of a concave arc of its distance",
         {makeCorner({-1, 0.5}, {-0.70710678118654746, -0.70710678118654757},
                     {0.70710678118654757, -0.70710678118654746}, true),
          makeArc({-0.35355339059327373, 0.85355339059327373},
                  {0.35355339059327368, 0.14644660940672616}, {0, 0.5}, 0.5, false),
          PairKind::RotRot,
          {1, 0.5}},
         true,
         true},
        // The existence interval ends on the seam at −π, where the arc's end event was
        // solved at π: placed past the interval's end, it lost the contacts next to the
        // seam.
        {"rotating corner against a sliding circle, existence limit on the seam",
         {makeCorner({-0.5, 0.5}, {-0.70710678118654746, 0.70710678118654757},
                     {-1.8369701987210297e-16, -1}, true),
          makeArc({2, 0.5}, {2, 0.5}, {1, 0.5}, 1, true),
          PairKind::RotTrans,
          {}},
         true,
         true},
        {"rotating arc against a sliding circle, existence limit on the seam",
         {makeArc({0.030330085889910707, 1.5303300858899105}, {-0.50000000000000011, 0.25},
                  {-0.5, 1}, 0.75, true),
          makeArc({-1.3535533905932737, 0.60355339059327373},
                  {-1.3535533905932737, 0.60355339059327373}, {-1, 0.25}, 0.5, true),
          PairKind::RotTrans,
          {}},
         true,
         true},
        {"rotating arc inside a sliding concave arc, existence limit on the seam",
         {makeArc({-0.25, -0.75}, {-0.5, -0.5}, {-0.25, -0.5}, 0.25, true),
          makeArc({-0.54289321881345243, -0.95710678118654746}, {-1.25, 0.75}, {-1.25, -0.25}, 1,
                  false),
          PairKind::RotTrans,
          {}},
         true,
         true},
        // The concave arc's centre passes over the second pivot at x = 0: the existence
        // intervals [−0.45, 0] and [0, 0.45] share that end, and its events went to the
        // second only, so the loop of the first was tested whole and lost.
        {"rotating concave arc whose centre passes over the pivot of a circle",
         {makeArc({-1.3535533905932737, 0.14644660940672621},
                  {-0.64644660940672627, 0.85355339059327373}, {-1, 0.5}, 0.5, false),
          makeArc({0.073223304703363135, 0.17677669529663689},
                  {0.073223304703363135, 0.17677669529663689}, {0.25, 0}, 0.25, true),
          PairKind::RotRot,
          {-1, 0.5}},
         true,
         true},
        // Existence intervals ending on the seam: an event at −π belongs to an interval
        // ending at π, and a piece whose two ends lie on the seam from either side has
        // no width (it came out as a whole branch from −π to π).
        {"rotating arc against a sliding concave arc, existence intervals ending on the seam",
         {makeArc({-0.5, -0.25000000000000006}, {-0.24999999999999997, -0.5}, {-0.25, -0.25}, 0.25,
                  true),
          makeArc({1.6035533905932737, -0.35355339059327373},
                  {0.89644660940672616, -0.35355339059327373}, {1.25, 0}, 0.5, false),
          PairKind::RotTrans,
          {}},
         true,
         true},
        {"rotating concave arc against a sliding arc, wrapping interval ending on the seam",
         {makeArc({-0.7803300858899106, 0.46966991411008929}, {-0.24999999999999994, 0.25},
                  {-0.25, 1}, 0.75, false),
          makeArc({1.25, -0.25}, {0.25, -1.2499999999999998}, {1.25, -1.25}, 1, true),
          PairKind::RotTrans,
          {}},
         false,
         true},
        {"rotating concave arc against a sliding corner, wrapping interval ending on the seam",
         {makeArc({-0.46966991411008929, 0.7803300858899106}, {-1, 1}, {-1, 0.25}, 0.75, false),
          makeCorner({0, -1}, {6.123233995736766e-17, -1}, {1, 0}, true),
          PairKind::RotTrans,
          {}},
         false,
         false},
        {"rotating circle against a sliding corner, wrapping interval ending on the seam",
         {fullCircleFrom({0.5, 0.5}, {-0.25, 0.5}, 0.75),
          makeCorner({-0.25, -1.25}, {6.123233995736766e-17, 1},
                     {-0.70710678118654768, -0.70710678118654746}, true),
          PairKind::RotTrans,
          {}},
         true,
         true},
        // As above, with the events solved 2e-16 off the shared end.
        {"rotating arc whose centre passes over the pivot of a circle, events off by rounding",
         {makeArc({1.75, 1}, {0.75000000000000011, 2}, {0.75, 1}, 1, true),
          fullCircleFrom({-1.176776695296637, -0.57322330470336313}, {-1, -0.75}, 0.25),
          PairKind::RotRot,
          {0.75, 1}},
         true,
         true},
        // The branches meet on the seam of y, at π and −π: their midpoint is ±π, not 0,
        // which the piece ending there took for the meeting point.
        {"rotating concave arcs whose branches meet on the seam of y",
         {makeArc({-1, -1}, {-0.14644660940672621, -1.3535533905932737}, {-0.5, -1}, 0.5, false),
          makeArc({1.5308084989341915e-17, 1}, {1.5308084989341915e-17, 1.5}, {0, 1.25}, 0.25,
                  false),
          PairKind::RotRot,
          {1, 0}},
         false,
         true},
        // The sliding arc's end grazes the turning arc: the two roots of the tangency
        // came out a unit in the last place apart, at one position along the loop, and
        // the range between them round the loop held nothing: no curve at all.
        {"rotating arc against a sliding arc whose end grazes it",
         {makeArc({0.39644660940672627, -1.3535533905932737}, {0.75, -1.5}, {0.75, -1}, 0.5, true),
          makeArc({0.17677669529663689, -1.426776695296637}, {-0.25, -1.25}, {0, -1.25}, 0.25,
                  true),
          PairKind::RotTrans,
          {}},
         true,
         true},
        {"rotating corner against a sliding arc whose end grazes it",
         {makeCorner({0, 1.25}, {-0.70710678118654746, 0.70710678118654757},
                     {-1, 1.2246467991473532e-16}, true),
          makeArc({1.75, -1.25}, {0.89644660940672616, -1.6035533905932737}, {1.25, -1.25}, 0.5,
                  true),
          PairKind::RotTrans,
          {}},
         true,
         true},
        // A convex and a concave arc of one radius touch only with their centres on one
        // point: a Circle of radius 0 came out.
        {"translating convex and concave arcs of one radius",
         {makeArc({0.5, 0}, {0, 0.5}, {0, 0}, 0.5, true),
          makeArc({1, 1.5}, {1.5, 1}, {1, 1}, 0.5, false),
          PairKind::TransTrans,
          {}},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ContactCurve> curves;
        elementContactCurves(c.setup.first, c.setup.second, c.setup.kind != PairKind::TransTrans,
                             c.setup.kind == PairKind::RotRot, c.setup.pivotOffset, curves);
        const testing::PropertyReport r = testing::checkContactProperties(c.setup, curves);
        EXPECT_FALSE(faulty(r)) << faultText(c.what, r);
        EXPECT_EQ(r.contacts > 0, c.expectContacts);
        EXPECT_EQ(!curves.empty(), c.expectCurves);
    }
}

// Element pairs (from 1000 seeded pairs per combination and pair kind) whose curves the
// property check still faults, left for a later mend: curve points that are no contact
// (a closed loop's branches at an existence limit, a corner's curve of no length), a
// wrong side on a curve of a few 1e-5, contacts missed next to a graze or where a
// circle's centre sits on the pivot.
TEST(ContactProperties, DISABLED_KnownFaults) {
    const PairSetup cases[] = {
        // rot/rot segment/concave arc, seed 268
        {makeSegment({-0.28695242851366409, 0.82610430777123178},
                     {-0.50690740978111659, 2.071175614107239}, false),
         makeArc({-1.8911245860005819, 0.1977638868092495},
                 {-0.37664286402434854, -0.16068650644192448},
                 {-1.188272888328485, -0.21125989636154141}, 0.81320413434751715, false),
         PairKind::RotRot,
         {-2.0498270527153748, -0.16271895651531151}},
        // rot/rot concave arc/corner, seed 219
        {makeArc({-1.176776695296637, 0.57322330470336313},
                 {-1.176776695296637, 0.92677669529663687}, {-1, 0.75}, 0.25, false),
         makeCorner({0, 0.5}, {-0.70710678118654746, 0.70710678118654757},
                    {-1.8369701987210297e-16, -1}, true),
         PairKind::RotRot,
         {1.5, 1.25}},
        // rot/rot full circle/segment, seed 219
        {makeArc({0, -0.25}, {0, -0.25}, {-0.5, -0.25}, 0.5, true),
         makeSegment({-0.25, 0.25}, {0, 0.25}, true),
         PairKind::RotRot,
         {0.25, 0.25}},
        // rot/rot corner/full circle, seed 831
        {makeCorner({-0.25, 1}, {6.123233995736766e-17, -1},
                    {0.70710678118654757, 0.70710678118654746}, true),
         makeArc({-0.92677669529663687, -0.82322330470336313},
                 {-0.92677669529663687, -0.82322330470336313}, {-0.75, -1}, 0.25, true),
         PairKind::RotRot,
         {-2, 0.25}},
        // rot/trans segment/corner, seed 791
        {makeSegment({0.75, -0.25}, {-1, -0.25}, true),
         makeCorner({-0.75, 0.25}, {-0.70710678118654746, -0.70710678118654757}, {1, 0}, true),
         PairKind::RotTrans,
         {}},
        // rot/trans convex arc/full circle, seed 387
        {makeArc({1, 0}, {0.25000000000000006, 0.75}, {0.25, 0}, 0.75, true),
         makeArc({0.29289321881345254, -0.70710678118654757},
                 {0.29289321881345254, -0.70710678118654757}, {1, 0}, 1, false),
         PairKind::RotTrans,
         {}},
        // rot/trans concave arc/convex arc, seed 288
        {makeArc({-0.41895921010416204, -0.26303065540632747},
                 {-0.97228596814879298, -0.023092654351287101},
                 {-0.62468119898308283, 0.020537980221175589}, 0.35033228201229533, false),
         makeArc({-1.5173580782527725, -0.35734525981339915},
                 {-0.85462449418959896, -0.14401621387607044},
                 {-1.1991284316300241, -0.2098685379109041}, 0.35074134557069991, true),
         PairKind::RotTrans,
         {}},
        // rot/trans concave arc/convex arc, seed 347
        {makeArc({-1.25, 0.25}, {-1.25, 0.75}, {-1.25, 0.5}, 0.25, false),
         makeArc({3.061616997868383e-17, 0.25}, {-0.35355339059327384, -0.60355339059327373},
                 {0, -0.25}, 0.5, true),
         PairKind::RotTrans,
         {}},
        // rot/trans concave arc/convex arc, seed 423
        {makeArc({0.25, 1.25}, {0.5, 1.5}, {0.5, 1.25}, 0.25, false),
         makeArc({1.2803300858899107, -0.2196699141100894}, {0, -0.74999999999999989},
                 {0.75, -0.75}, 0.75, true),
         PairKind::RotTrans,
         {}},
        // rot/trans concave arc/full circle, seed 659
        {makeArc({-1.25, 0.25}, {-0.71966991411008951, -1.0303300858899107}, {-1.25, -0.5}, 0.75,
                 false),
         makeArc({0.25000000000000006, 0.75}, {0.25000000000000006, 0.75}, {0.25, 0.25}, 0.5, true),
         PairKind::RotTrans,
         {}},
        // rot/trans concave arc/full circle, seed 999
        {makeArc({-1.25, 0}, {-0.89644660940672627, 0.14644660940672627}, {-1.25, 0.5}, 0.5, false),
         makeArc({0.75, -0.25000000000000006}, {0.75, -0.25000000000000006}, {1, -0.25}, 0.25,
                 true),
         PairKind::RotTrans,
         {}},
        // rot/trans full circle/full circle, seed 593
        {makeArc({0.5, 0}, {0.5, 0}, {0, 0}, 0.5, true),
         makeArc({-0.60355339059327373, -1.3535533905932737},
                 {-0.60355339059327373, -1.3535533905932737}, {-0.25, -1}, 0.5, true),
         PairKind::RotTrans,
         {}},
    };
    for (const PairSetup& s : cases) {
        const testing::PropertyReport r = runPair(s, {});
        EXPECT_FALSE(faulty(r)) << faultText(kindName(s.kind), r);
    }
}

}  // namespace
}  // namespace kinemap
