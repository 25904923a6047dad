#include "contact/dispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "contact/rot_rot.h"
#include "contact/rot_trans.h"
#include "contact/trans_trans.h"
#include "contact_helpers.h"
#include "model/tokens.h"
#include "pipeline/reader.h"

namespace kinemap {
namespace {

using testing::PairKind;
using testing::scan::PairSetup;

constexpr double kPi = std::numbers::pi;

using testing::scan::arcBetween;
using testing::scan::direction;
using testing::scan::fullCircle;
using testing::scan::polar;

const Element lobe = arcBetween({0.4, 0.2}, 1.0, -1.0, 2.6, true);
const Element roller = arcBetween({2.8, 0.3}, 0.5, 1.9, 4.4, true);
const Element face = makeSegment({2.3, 1.2}, {2.0, -1.0}, true);
const Element flat = makeSegment({1.0, -0.8}, {1.0, 0.8}, true);
const Element corner = makeCorner({1.2, 0.3}, direction(-0.4), direction(0.9), true);
const Element otherCorner = makeCorner({2.5, 0}, direction(2.4), direction(3.9), true);
const Element point = makeSegmentWithNormals({1, 1}, {1, 1}, {0, 1}, {0, 1}, true);
// An arc from a point on its centre: no normal at its start.
const Element centredStart = makeArc({0.4, 0.2}, {1.4, 0.2}, {0.4, 0.2}, 1.0, true);

TEST(CanTouch, Cases) {
    struct Case {
        const char* what;
        const Element& e1;
        const Element& e2;
        bool expected;
    };
    const Case cases[] = {
        {"arc and segment", lobe, face, true},
        {"two segments", flat, face, true},
        {"zero-length segment first", point, lobe, false},
        {"zero-length segment second", lobe, point, false},
        {"zero-length segment against a corner", corner, point, false},
        {"two corners", corner, otherCorner, false},
        {"corner and segment", corner, face, true},
        {"arc and corner", lobe, otherCorner, true},
        {"arc starting on its centre first", centredStart, face, false},
        {"arc starting on its centre second", roller, centredStart, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(canTouch(c.e1, c.e2), c.expected);
    }
}

bool sameCurves(const std::vector<ContactCurve>& a, const std::vector<ContactCurve>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].start != b[i].start || a[i].end != b[i].end ||
            a[i].shape.kind != b[i].shape.kind || a[i].shape.blockedLeft != b[i].shape.blockedLeft)
            return false;
    }
    return true;
}

// Each motion and kind combination runs its routine, with the pivot offset only for
// two rotating parts; a translating first part takes the translating routines whatever
// the second part is said to do.
TEST(ElementContactCurves, RunsTheRoutineOfTheMotionsAndKinds) {
    const Point pivot{2.5, 0};
    const Point samePivot{0, 0};
    // Elements of a second rotating part, in its own pivot's frame.
    const Element gearArc = arcBetween({-0.8, 0.1}, 0.6, 1.5, 4.5, true);
    const Element gearFace = makeSegment({-1.0, 1.0}, {-1.2, -1.0}, true);
    // A face that the flat meets flush at one configuration.
    const Element slanted = makeSegment({1.8, 1.2}, {2.0, -1.0}, true);
    // A face at the flat's distance from a common pivot, facing it.
    const Element coaxialFace = makeSegment({1, -0.5}, {1, 0.5}, false);
    using Routine = void (*)(const Element&, const Element&, std::vector<ContactCurve>&);
    using RotRotRoutine =
        void (*)(const Element&, const Element&, Point, std::vector<ContactCurve>&);
    struct Case {
        const char* what;
        const Element& e1;
        const Element& e2;
        bool firstRotates;
        bool secondRotates;
        Routine routine;
        RotRotRoutine rotRot;
        Point pivot;
    };
    const Case cases[] = {
        {"rot/rot arc/arc", lobe, gearArc, true, true, nullptr, rotRotArcArc, pivot},
        {"rot/rot arc/segment", lobe, gearFace, true, true, nullptr, rotRotArcSegment, pivot},
        {"rot/rot segment/arc", flat, gearArc, true, true, nullptr, rotRotSegmentArc, pivot},
        {"rot/rot segment/segment", flat, coaxialFace, true, true, nullptr, rotRotSegmentSegment,
         samePivot},
        {"rot/trans arc/arc", lobe, roller, true, false, rotTransArcArc, nullptr, pivot},
        {"rot/trans arc/segment", lobe, face, true, false, rotTransArcSegment, nullptr, pivot},
        {"rot/trans segment/arc", flat, roller, true, false, rotTransSegmentArc, nullptr, pivot},
        {"rot/trans segment/segment", flat, slanted, true, false, rotTransSegmentSegment, nullptr,
         pivot},
        {"trans/trans arc/arc", lobe, roller, false, false, transTransArcArc, nullptr, pivot},
        {"trans/trans arc/segment", lobe, face, false, false, transTransArcSegment, nullptr, pivot},
        {"trans/trans segment/arc", flat, roller, false, false, transTransSegmentArc, nullptr,
         pivot},
        {"trans first, second said to rotate", lobe, face, false, true, transTransArcSegment,
         nullptr, pivot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ContactCurve> direct;
        if (c.rotRot)
            c.rotRot(c.e1, c.e2, c.pivot, direct);
        else
            c.routine(c.e1, c.e2, direct);
        std::vector<ContactCurve> dispatched;
        elementContactCurves(c.e1, c.e2, c.firstRotates, c.secondRotates, c.pivot, dispatched);
        EXPECT_TRUE(sameCurves(direct, dispatched));
        EXPECT_FALSE(dispatched.empty());
    }
}

// Elements far beyond any file's range, and degenerate ones, against ordinary elements
// of every kind and in every motion: the routines run within their fixed arrays (the
// sanitizers watch), give at most the few curves an element pair can have, and an
// element with an undefined normal gives none.
TEST(ElementContactCurves, HugeAndDegenerateElementsStayWithinBounds) {
    const Point pivot{3.5, 0.2};
    const Element hostile[] = {
        makeSegment({1e200, -1}, {1, 1e200}, true),
        makeArc({1e200, 0.7}, {-0.3, 0.4}, {-0.3, 0.7}, 0.3, true),
        makeArc({2e200, 0}, {2e200, 0}, {1e200, 0}, 1e200, false),
        makeArc({1e-300, 0}, {0, 1e-300}, {0, 0}, 1e-300, true),
        makeArc({1, 0.5}, {0.5, 1}, {0.5, 0.5}, 0, true),  // radius 0, ends off the centre
        makeSegment({1e200, 1e200}, {1e200, 1e200}, true),
    };
    const Element ordinary[] = {lobe, roller, face, flat, corner};
    for (std::size_t h = 0; h < std::size(hostile); ++h) {
        for (const Element& other : ordinary) {
            for (const bool hostileFirst : {true, false}) {
                for (const int motion :
                     {0, 1, 2}) {  // rotate/rotate, rotate/translate, translate/translate
                    SCOPED_TRACE("hostile " + std::to_string(h) +
                                 (hostileFirst ? " first" : " second") + " motion " +
                                 std::to_string(motion));
                    std::vector<ContactCurve> out;
                    const Element& e1 = hostileFirst ? hostile[h] : other;
                    const Element& e2 = hostileFirst ? other : hostile[h];
                    elementContactCurves(e1, e2, motion < 2, motion == 0, pivot, out);
                    EXPECT_LE(out.size(), 8u);
                }
            }
        }
    }
    // An arc starting on its centre has no normal there and touches nothing.
    for (const int motion : {0, 1, 2}) {
        std::vector<ContactCurve> out;
        elementContactCurves(centredStart, face, motion < 2, motion == 0, pivot, out);
        elementContactCurves(roller, centredStart, motion < 2, motion == 0, pivot, out);
        EXPECT_TRUE(out.empty()) << motion;
    }
}

TEST(ElementContactCurves, PairsThatNeverGiveACurve) {
    const Point pivot{3.5, 0.2};
    struct Case {
        const char* what;
        const Element& e1;
        const Element& e2;
    };
    const Case cases[] = {
        {"zero-length segment and arc", point, roller},
        {"arc and zero-length segment", lobe, point},
        {"two corners", corner, otherCorner},
    };
    for (const Case& c : cases) {
        for (const bool firstRotates : {true, false}) {
            for (const bool secondRotates : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + (firstRotates ? " rot" : " trans") +
                             (secondRotates ? "/rot" : "/trans"));
                std::vector<ContactCurve> out;
                elementContactCurves(c.e1, c.e2, firstRotates, secondRotates, pivot, out);
                EXPECT_TRUE(out.empty());
            }
        }
    }
    // Two translating segments, facing each other or not, give nothing.
    for (const Element& e2 :
         {makeSegment({2, -1}, {2, 1}, true), makeSegment({2, 1}, {2, -1}, true),
          makeSegment({0, 3}, {1, 3}, true)}) {
        std::vector<ContactCurve> out;
        elementContactCurves(flat, e2, false, false, pivot, out);
        EXPECT_TRUE(out.empty());
    }
    // A corner against a segment or an arc of positive radius does give curves.
    std::vector<ContactCurve> out;
    elementContactCurves(corner, face, true, false, pivot, out);
    EXPECT_FALSE(out.empty());
    out.clear();
    elementContactCurves(lobe, otherCorner, true, false, pivot, out);
    EXPECT_FALSE(out.empty());
}

// The bundled eccentric cam: a disc of radius 1 about (0.4, 0) turning about the origin,
// and a rectangular follower sliding along +y above it.
Mechanism eccentricCam() {
    Mechanism mechanism;
    std::ifstream in(std::string(KINEMAP_SOURCE_DIR) + "/examples/eccentric-cam.mech");
    TokenReader reader;
    reader.in = &in;
    reader.fileName = "eccentric-cam.mech";
    const ReadStatus status = readMechanism(reader, mechanism);
    EXPECT_TRUE(status.ok) << status.message;
    return mechanism;
}

// The working frame of a rotating/translating pair: both parts turned so that the
// follower's direction becomes +x (both parts' reference points are the origin here).
std::vector<Element> turnedOntoX(const std::vector<Element>& elements, Point d) {
    const double k = 1 / std::hypot(d.x, d.y);
    std::vector<Element> out;
    for (const Element& e : elements) out.push_back(transformElement(e, d.x * k, -d.y * k, {0, 0}));
    return out;
}

// Every curve of a loop pair touches, the curves of every element pair cover that
// pair's contacts, and each curve is blocked where the materials overlap. Returns the
// number of curves per element pair.
std::map<std::pair<int, int>, int> checkLoopCurves(const Loop& cam, const Loop& follower,
                                                   const std::vector<ContactCurve>& curves) {
    std::map<std::pair<int, int>, int> perPair;
    std::pair<int, int> last{-1, -1};
    for (const ContactCurve& c : curves) {
        const std::pair<int, int> key{int(c.firstElement - cam.elements.data()),
                                      int(c.secondElement - follower.elements.data())};
        // Appended element pair by element pair, the cam's elements outermost.
        EXPECT_LE(last, key);
        last = key;
        ++perPair[key];
    }
    int touching = 0;
    for (std::size_t i = 0; i < cam.elements.size(); ++i) {
        for (std::size_t j = 0; j < follower.elements.size(); ++j) {
            SCOPED_TRACE("cam element " + std::to_string(i) + ", follower element " +
                         std::to_string(j));
            std::vector<ContactCurve> mine;
            for (const ContactCurve& c : curves)
                if (c.firstElement == &cam.elements[i] && c.secondElement == &follower.elements[j])
                    mine.push_back(c);
            const PairSetup setup{&cam.elements[i], &follower.elements[j], PairKind::RotTrans, {}};
            testing::scan::expectCurvesTouch(mine, setup, 3e-7);
            touching += testing::scan::expectCoverage(mine, setup, -kPi, kPi, -3, 3, 361, 241,
                                                      0.25 * (1.4 * 2 * kPi / 360 + 6.0 / 240));
            testing::scan::expectBlockedSide(mine, setup);
        }
    }
    EXPECT_GT(touching, 50);
    return perPair;
}

TEST(LoopContactCurves, EccentricCamAgainstRectangularFollower) {
    const Mechanism m = eccentricCam();
    ASSERT_EQ(m.parts.size(), 2u);
    const Part& cam = m.parts[0];
    const Part& follower = m.parts[1];
    ASSERT_TRUE(cam.rotating);
    ASSERT_FALSE(follower.rotating);
    Loop camLoop{turnedOntoX(cam.bodies[0].loops[0].elements, follower.direction)};
    Loop followerLoop{turnedOntoX(follower.bodies[0].loops[0].elements, follower.direction)};
    ASSERT_EQ(camLoop.elements.size(), 1u);

    std::vector<ContactCurve> curves;
    loopContactCurves(camLoop, followerLoop, true, false, {}, curves);
    const auto perPair = checkLoopCurves(camLoop, followerLoop, curves);
    // The disc lifts the follower by its bottom face (facing −x once turned) and, with
    // the follower moved below it, rests on its top face; it reaches neither the side
    // faces nor the corners.
    std::vector<Point> normals;
    for (const auto& [key, count] : perPair) {
        const Element& e = followerLoop.elements[key.second];
        EXPECT_EQ(e.kind, ElementKind::Segment);
        normals.push_back(e.startNormal);
    }
    ASSERT_EQ(normals.size(), 2u);
    EXPECT_NEAR(std::abs(normals[0].x), 1, 1e-12);
    EXPECT_NEAR(normals[0].x + normals[1].x, 0, 1e-12);

    // An empty first loop gives nothing.
    curves.clear();
    loopContactCurves(Loop{}, followerLoop, true, false, {}, curves);
    EXPECT_TRUE(curves.empty());
}

}  // namespace
}  // namespace kinemap
