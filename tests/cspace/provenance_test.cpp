#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "../examples.h"
#include "cspace/contact_names.h"
#include "cspace/pair.h"
#include "cspace/placement.h"
#include "cspace/regions.h"
#include "geometry/predicates.h"
#include "model/diagnostic.h"

namespace kinemap {
namespace {

const Part& workingFirst(const Pair& pair) {
    return pair.firstAligned ? *pair.firstAligned : *pair.first;
}

const Part& workingSecond(const Pair& pair) {
    return pair.secondAligned ? *pair.secondAligned : *pair.second;
}

// The element ref names, or null when it names none of part's elements.
const Element* refElement(const Part& part, ElementRef ref) {
    if (ref.body < 0 || static_cast<std::size_t>(ref.body) >= part.bodies.size()) return nullptr;
    const Body& body = part.bodies[static_cast<std::size_t>(ref.body)];
    if (ref.loop < 0 || static_cast<std::size_t>(ref.loop) >= body.loops.size()) return nullptr;
    const Loop& loop = body.loops[static_cast<std::size_t>(ref.loop)];
    if (ref.element < 0 || static_cast<std::size_t>(ref.element) >= loop.elements.size())
        return nullptr;
    return &loop.elements[static_cast<std::size_t>(ref.element)];
}

// A part of one element, moving as part does, for placing that element alone.
Part elementAlone(const Part& part, const Element& e) {
    Part alone = *copyWithoutGeometry(part);
    alone.bodies.push_back({0.0, 1.0, {Loop{{e}}}});
    return alone;
}

// How far the configuration m lies from the curve's graph, in the configuration plane:
// a Line (or a curve with a vertical chord) by its segment; otherwise the ordinate error
// (through the seam when y is an angle), or, where the graph is steep, the horizontal
// distance within reach to where it crosses the ordinate of m, or the distance to the
// curve's ends; whichever is least.
double offCurve(const ContactSource& curve, Point m, bool periodicY, double reach) {
    if (curve.shape.kind == CurveKind::Line || curve.start.x == curve.end.x)
        return std::sqrt(segmentNearestPoint(curve.start, curve.end, m).squaredDistance);
    const auto rise = [&](double x) {
        bool valid = true;
        const double d = evaluateCurve(curve.shape, x, valid) - m.y;
        return periodicY ? wrapAngle(d) : d;
    };
    double best = std::min(vectorLength(m - curve.start), vectorLength(m - curve.end));
    const double x0 = std::max(curve.start.x, m.x - reach);
    const double x1 = std::min(curve.end.x, m.x + reach);
    if (x0 > x1) return best;
    const double xm = std::clamp(m.x, x0, x1);
    best = std::min(best, std::fabs(rise(xm)) + std::fabs(m.x - xm));
    constexpr int samples = 64;
    double previous = rise(x0);
    for (int i = 1; i <= samples; ++i) {
        const double x = x0 + (x1 - x0) * i / samples;
        const double d = rise(x);
        // A sign change away from the seam: the graph crosses the ordinate of m.
        if ((previous <= 0) != (d <= 0) && std::fabs(previous - d) < pi)
            best = std::min(best, std::fabs(x - m.x) + (x1 - x0) / samples);
        previous = d;
    }
    return best;
}

// Both ends of the segment a → b on one side of the box.
bool onBoxBorder(Point a, Point b, const ParamBox& box) {
    return (a.x == b.x && (a.x == box.xmin || a.x == box.xmax)) ||
           (a.y == b.y && (a.y == box.ymin || a.y == box.ymax));
}

// What the cross-check of one pair saw.
struct ProvenanceCounts {
    std::size_t segments = 0;
    std::size_t sourced = 0;
    // Segments of positive length off the box border without a source.
    std::size_t unsourcedInside = 0;
    // Largest errors seen, in curve tolerances: of a midpoint from its curve's graph and
    // of the named elements' distance at a segment's ends (divided by pairSpeed).
    double curveError = 0.0;
    double gapError = 0.0;
};

// Every free-region segment with a source follows its contact curve, and the two named
// elements touch at its ends, up to the curve tolerance; the contact list holds exactly
// the curves used, in order of first use.
ProvenanceCounts checkProvenance(const Pair& pair, const std::string& label) {
    ProvenanceCounts counts;
    if (!pair.freeRegions) {
        EXPECT_TRUE(pair.contacts.empty()) << label;
        return counts;
    }
    const RegionList& list = *pair.freeRegions;
    EXPECT_TRUE(sourcesShaped(list)) << label;
    EXPECT_EQ(list.sources.size(), list.regions.size()) << label;
    if (!sourcesShaped(list) || list.sources.size() != list.regions.size()) return counts;
    const Part& p = workingFirst(pair);
    const Part& q = workingSecond(pair);
    for (const ContactSource& contact : pair.contacts) {
        EXPECT_NE(refElement(p, contact.first), nullptr) << label;
        EXPECT_NE(refElement(q, contact.second), nullptr) << label;
    }
    const double tolerance = pair.curveTolerance;
    const double reach = nearContactFactor * tolerance;
    const bool periodicY = q.rotating;
    const double speed = pairSpeed(pair);
    const double infinity = std::numeric_limits<double>::infinity();
    std::int32_t nextNew = 0;
    for (std::size_t r = 0; r < list.regions.size(); ++r) {
        for (std::size_t k = 0; k < list.regions[r].size(); ++k) {
            const Ring& ring = list.regions[r][k];
            for (std::size_t s = 0; s < ring.size(); ++s) {
                const Point a = ring[s];
                const Point b = ring[(s + 1) % ring.size()];
                const std::int32_t source = list.sources[r][k][s];
                ++counts.segments;
                if (source < 0) {
                    if (a != b && !onBoxBorder(a, b, pair.box)) ++counts.unsourcedInside;
                    continue;
                }
                ++counts.sourced;
                // Contacts are numbered in the order of first use.
                EXPECT_LE(source, nextNew) << label;
                if (source == nextNew) ++nextNew;
                if (static_cast<std::size_t>(source) >= pair.contacts.size()) {
                    ADD_FAILURE() << label << ": source " << source << " past the contacts";
                    continue;
                }
                const ContactSource& contact = pair.contacts[static_cast<std::size_t>(source)];
                const Point m{(a.x + b.x) / 2, (a.y + b.y) / 2};
                const double off = offCurve(contact, m, periodicY, reach);
                counts.curveError = std::max(counts.curveError, off / tolerance);
                EXPECT_LE(off, reach)
                    << label << ": region " << r << " ring " << k << " segment " << s
                    << " midpoint (" << m.x << ", " << m.y << ") off its curve";
                const Element* e = refElement(*pair.first, contact.first);
                const Element* f = refElement(*pair.second, contact.second);
                if (!e || !f) continue;
                const Part one = elementAlone(*pair.first, *e);
                const Part other = elementAlone(*pair.second, *f);
                for (const Point end : {a, b}) {
                    const double gap = placedPartsClearance(placeParts(one, other, end), infinity);
                    counts.gapError = std::max(counts.gapError, gap / speed / tolerance);
                    EXPECT_LE(gap, reach * speed)
                        << label << ": " << elementShortName(*pair.first, contact.first) << " and "
                        << elementShortName(*pair.second, contact.second) << " apart at (" << end.x
                        << ", " << end.y << ")";
                }
            }
        }
    }
    // Every contact is used.
    EXPECT_EQ(static_cast<std::size_t>(nextNew), pair.contacts.size()) << label;
    return counts;
}

// Checks every pair of a file; prints the counts (for the record of what is covered).
void checkFile(const std::string& path) {
    const testing::LoadedFile loaded = testing::loadFile(path);
    ASSERT_TRUE(loaded.status.ok) << loaded.status.message;
    ProvenanceCounts total;
    const std::vector<Pair>& pairs = loaded.session.mechanism.pairs;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const ProvenanceCounts counts =
            checkProvenance(pairs[i], path + " pair " + std::to_string(i));
        total.segments += counts.segments;
        total.sourced += counts.sourced;
        total.unsourcedInside += counts.unsourcedInside;
        total.curveError = std::max(total.curveError, counts.curveError);
        total.gapError = std::max(total.gapError, counts.gapError);
    }
    // Off the box border every segment of positive length follows a known curve.
    EXPECT_EQ(total.unsourcedInside, 0u) << path;
    std::cout << std::filesystem::path(path).filename().string() << ": " << total.segments
              << " segments, " << total.sourced << " with a source, " << total.unsourcedInside
              << " inside without; worst midpoint " << total.curveError
              << " tolerances off its curve, worst gap " << total.gapError << " tolerances\n";
}

class ExampleProvenance : public ::testing::TestWithParam<std::string> {};

TEST_P(ExampleProvenance, SegmentsFollowTheirCurvesAndTheNamedElementsTouch) {
    checkFile(testing::examplePath(GetParam()));
}

// Recording the sources does not move a point: the free space built without a contact
// list is the same, bit for bit.
TEST_P(ExampleProvenance, RegionsAreTheSameWithoutSources) {
    const testing::LoadedFile loaded = testing::loadFile(testing::examplePath(GetParam()));
    ASSERT_TRUE(loaded.status.ok) << loaded.status.message;
    for (const Pair& pair : loaded.session.mechanism.pairs) {
        ParamBox box;
        ::testing::internal::CaptureStdout();
        const OptionalRegionList plain = buildFreeSpace(workingFirst(pair), workingSecond(pair),
                                                        box, nullptr, pair.curveTolerance);
        ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(plain.has_value(), pair.freeRegions.has_value());
        if (!plain) continue;
        EXPECT_TRUE(plain->sources.empty());
        EXPECT_EQ(plain->regions, pair.freeRegions->regions);
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleProvenance,
                         ::testing::ValuesIn(testing::bundledExamples()), testing::exampleTestName);

// Random mechanisms of the soak generator, one file a test: index i has family i mod 11
// and pair kind (i div 11) mod 5, so the 55 indices cover every family with every kind
// (several bodies at one depth, intersected, among them).
class RandomProvenance : public ::testing::TestWithParam<int> {};

TEST_P(RandomProvenance, SegmentsFollowTheirCurvesAndTheNamedElementsTouch) {
    const std::filesystem::path dir = std::filesystem::path(KINEMAP_BINARY_DIR) /
                                      "provenance-random" / std::to_string(GetParam());
    std::filesystem::remove_all(dir);
    const std::string command = "python3 '" + std::string(KINEMAP_SOURCE_DIR) +
                                "/tools/random_mechanisms.py' --seed 5 --count 1 --first " +
                                std::to_string(GetParam()) + " --out '" + dir.string() +
                                "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "cannot run " << command;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    checkFile(files.front().string());
}

INSTANTIATE_TEST_SUITE_P(Soak, RandomProvenance, ::testing::Range(0, 55));

// A part of two loops, the first with sources (one a corner), the second without.
Part namedPart() {
    Part part;
    part.name = "pinion";
    Loop read;
    read.elements.resize(3);
    read.sources = {{3, 5, false, -1, 0}, {3, 5, true, 0, 6}, {0, 6, false, -1, 0}};
    Loop made;
    made.elements.resize(2);
    part.bodies.push_back({0.0, 1.0, {read, made}});
    return part;
}

TEST(ElementNames, NameTheElementAsRead) {
    const Part part = namedPart();
    struct Case {
        ElementRef ref;
        std::string name;
        std::int32_t element;
    };
    const Case cases[] = {
        {{0, 0, 0}, "pinion:b0.l0.e3#5", 3},
        {{0, 0, 1}, "pinion:b0.l0.e3#5+e0#6", 3},
        {{0, 0, 2}, "pinion:b0.l0.e0#6", 0},
        // A loop without sources, and refs that name nothing, give the stored index.
        {{0, 1, 1}, "pinion:b0.l1.k1", -1},
        {{0, 0, 3}, "pinion:b0.l0.k3", -1},
        {{1, 0, 0}, "pinion:b1.l0.k0", -1},
        {{-1, -1, -1}, "pinion:b-1.l-1.k-1", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(elementShortName(part, c.ref), c.name);
        EXPECT_EQ(elementSource(part, c.ref).element, c.element) << c.name;
    }
    const ElementSource corner = elementSource(part, {0, 0, 1});
    EXPECT_TRUE(corner.corner);
    EXPECT_EQ(corner.nextElement, 0);
    EXPECT_EQ(corner.nextCopy, 6);
}

// A name is shown as diagnostics show it: control bytes escaped.
TEST(ElementNames, ShowThePartNameEscaped) {
    Part part = namedPart();
    part.name = "a\nb";
    EXPECT_EQ(elementShortName(part, {0, 0, 0}), shownPartName(part.name) + ":b0.l0.e3#5");
    EXPECT_EQ(elementShortName(part, {0, 0, 0}).find('\n'), std::string::npos);
}

}  // namespace
}  // namespace kinemap
