#include "pipeline/reader.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "cspace/free_space.h"
#include "geometry/offset.h"
#include "geometry/work_limit.h"

namespace kinemap {

namespace {

// What the reader keeps across the whole file: the limits and what has been used of them.
struct ReadState {
    ReadLimits limits;
    // Elements placed so far by the chains of the file, corners not counted.
    long long elements = 0;
};

// What the reader needs to know of the part being read while it reads its elements.
struct PartFrame {
    bool rotating = false;
    Point direction;
    // The reading rotation: identity for rotating parts, geometryAngle for translating.
    double c = 1.0;
    double s = 0.0;
};

Point turn(Point p, const PartFrame& frame) {
    return {frame.c * p.x - frame.s * p.y, frame.s * p.x + frame.c * p.y};
}

double readLength(TokenReader& reader, const ReadState& state, const char* field) {
    return readBoundedReal(reader, field, state.limits.maxLength, "a length");
}

double readAngle(TokenReader& reader, const ReadState& state, const char* field) {
    return readBoundedReal(reader, field, state.limits.maxAngle, "an angle");
}

// Refuses adding more elements when the file's total would pass the limit; how says
// what the field brings ("20 more", "10000000 copies of 2").
void checkElementBudget(TokenReader& reader, const ReadState& state, const char* field,
                        long long adding, const std::string& how) {
    if (adding <= state.limits.maxElements - state.elements) return;
    std::string found = how;
    if (state.elements > 0) found += " after " + std::to_string(state.elements);
    reject(reader, "at most " + std::to_string(state.limits.maxElements) + " elements in the file",
           field, found);
}

Element readElement(TokenReader& reader, const ReadState& state, const PartFrame& frame) {
    readInteger(reader, "reserved");
    const int kind = readInteger(reader, "kind");
    Point first;
    Point second;
    first.x = readLength(reader, state, "x1");
    first.y = readLength(reader, state, "y1");
    second.x = readLength(reader, state, "x2");
    second.y = readLength(reader, state, "y2");
    const bool forward = readFlag(reader, "side");
    if (kind == 0) return makeSegment(turn(first, frame), turn(second, frame), forward);
    Point center;
    center.x = readLength(reader, state, "cx");
    center.y = readLength(reader, state, "cy");
    const double radius = readLength(reader, state, "radius");
    if (radius < 0) reject(reader, "a radius of 0 or more", "radius", formatReal(radius));
    // An arc whose ends are off its circle is two shapes at once: the contact curves
    // follow the circle, the outline joins at the end points, and the free space between
    // them is wrong without a word (measured: ends off by 1e-6 of the radius already
    // give wrong free regions). Rounding in a written file stays far below the bound.
    for (const Point end : {first, second}) {
        const double off = std::fabs(vectorLength(end - center) - radius);
        if (off > maxArcEndOffset * std::max(radius, vectorLength(center)))
            reject(
                reader, "an arc whose ends lie on its circle", end == first ? "x1, y1" : "x2, y2",
                "a point " + formatReal(off) + " off the circle of radius " + formatReal(radius));
    }
    readReal(reader, "reserved");
    readReal(reader, "reserved");
    return makeArc(turn(first, frame), turn(second, frame), turn(center, frame), radius, forward);
}

// a + b for counts (a, b ≥ 0), held at 2^31 − 1.
std::int32_t saturatedSum(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(std::min<long long>(static_cast<long long>(a) + b, INT32_MAX));
}

// A chain's elements placed once per displacement value, value by value. A value of
// exactly 0 places the elements as read; every placement is a value of its own, so a
// list that holds 0 twice simply places the elements twice. The file's element budget
// is checked before the pattern is read and again before it is copied, so that no
// count makes the reader hold more than the limit. Each placed element's source is
// appended to loop.sources: pattern element firstElement + i, copy k. Returns the
// number of pattern elements (counted even when no copy places them).
std::int32_t readChain(TokenReader& reader, ReadState& state, const PartFrame& frame, Loop& loop,
                       std::int32_t firstElement) {
    std::vector<Element>& out = loop.elements;
    const int elementCount = readCount(reader, "elementCount");
    checkElementBudget(reader, state, "elementCount", elementCount, std::to_string(elementCount));
    std::vector<Element> pattern;
    for (int i = 0; i < elementCount; ++i) {
        ContextScope scope(reader, "element " + std::to_string(i));
        pattern.push_back(readElement(reader, state, frame));
    }
    const int copyCount = readCount(reader, "copyCount");
    const long long placed = static_cast<long long>(copyCount) * elementCount;
    checkElementBudget(reader, state, "copyCount", placed,
                       std::to_string(placed) + " (" + std::to_string(copyCount) + " copies of " +
                           std::to_string(elementCount) + ")");
    state.elements += placed;
    for (int k = 0; k < copyCount; ++k) {
        const double v = frame.rotating ? readAngle(reader, state, "displacement")
                                        : readLength(reader, state, "displacement");
        for (int i = 0; i < elementCount; ++i) {
            const Element& e = pattern[static_cast<std::size_t>(i)];
            loop.sources.push_back({saturatedSum(firstElement, i), k, false, -1, 0});
            if (v == 0.0)
                out.push_back(e);
            else if (frame.rotating)
                out.push_back(transformElement(e, std::cos(v), std::sin(v), Point{0.0, 0.0}));
            else
                out.push_back(transformElement(e, 1.0, 0.0, v * frame.direction));
        }
    }
    return elementCount;
}

// The sources of a loop after addConvexCorners put corners at the given positions
// (ascending): each corner names the element before it and the one after it in loop
// order, the last element's corner the first element.
std::vector<ElementSource> cornerSources(const std::vector<ElementSource>& read,
                                         const std::vector<std::size_t>& corners) {
    std::vector<ElementSource> sources;
    sources.reserve(read.size() + corners.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        sources.push_back(read[i]);
        if (next < corners.size() && corners[next] == sources.size()) {
            const ElementSource& after = read[(i + 1) % read.size()];
            sources.push_back({read[i].element, read[i].copy, true, after.element, after.copy});
            ++next;
        }
    }
    return sources;
}

Loop readLoop(TokenReader& reader, ReadState& state, const PartFrame& frame) {
    Loop loop;
    const int chainCount = readCount(reader, "chainCount");
    // Pattern elements of the chains read so far. Chains without copies add to it
    // without using the element budget, so it is held at 2^31 − 1 (a file that reached
    // it would hold tens of gigabytes).
    std::int32_t patternElements = 0;
    for (int i = 0; i < chainCount; ++i) {
        ContextScope scope(reader, "chain " + std::to_string(i));
        patternElements =
            saturatedSum(patternElements, readChain(reader, state, frame, loop, patternElements));
    }
    return loop;
}

Body readBody(TokenReader& reader, ReadState& state, const PartFrame& frame) {
    Body body;
    const int loopCount = readCount(reader, "loopCount");
    body.depthLow = readLength(reader, state, "depthLow");
    body.depthHigh = readLength(reader, state, "depthHigh");
    for (int i = 0; i < loopCount; ++i) {
        ContextScope scope(reader, "loop " + std::to_string(i));
        Loop loop = readLoop(reader, state, frame);
        // An outline that does not close has no inside either. A hole runs through its
        // elements from the last in the file to the first; they are named as in the file.
        std::vector<Element> traversed = loop.elements;
        if (i > 0) std::reverse(traversed.begin(), traversed.end());
        const LoopGap gap = findLoopGap(traversed);
        if (gap.found) {
            const std::size_t n = loop.elements.size();
            const std::size_t a = i > 0 ? n - 1 - gap.second : gap.first;
            const std::size_t b = i > 0 ? n - 1 - gap.first : gap.second;
            reject(reader, "a closed loop",
                   "elements " + std::to_string(std::min(a, b)) + " and " +
                       std::to_string(std::max(a, b)),
                   "a gap of " + formatReal(gap.distance) + " at (" + formatReal(gap.point.x) +
                       ", " + formatReal(gap.point.y) + ")");
        }
        // A loop that crosses itself has no inside: the sides its elements give locally
        // and any rule for its material disagree, and the free space would be wrong
        // without a word. Elements are named in the order of the file.
        const LoopCrossing crossing = findSelfCrossing(loop.elements);
        if (crossing.undecided)
            reject(reader,
                   "a loop whose elements can be checked for crossings in " +
                       std::to_string(maxCrossingTests) + " comparisons of their boxes",
                   "elements",
                   std::to_string(loop.elements.size()) +
                       " elements whose boxes overlap more often than that");
        if (crossing.found)
            reject(reader, "a loop that does not cross itself",
                   "elements " + std::to_string(crossing.first) + " and " +
                       std::to_string(crossing.second),
                   "a crossing at (" + formatReal(crossing.point.x) + ", " +
                       formatReal(crossing.point.y) + ")");
        // An outer loop runs counter-clockwise and a hole clockwise: the material lies on
        // the left of the travel, where the elements' outward normals, on the right, do
        // not point. A loop that runs the other way has its material outside it (an outer
        // loop without bound, a hole full of material), which no other rule can mend: the
        // contact curves would take the side its normals give and placing the parts the
        // side its place in the body gives, and the free space would be wrong.
        // A loop without elements, or of elements that run there and back (no area,
        // up to rounding at the loop's scale), holds nothing and has no direction.
        const double area = loop.elements.empty() ? 0.0 : loopArea(loop.elements);
        double scale = 0.0;
        for (const Element& e : loop.elements)
            scale =
                std::max({scale, std::fabs(e.start.x), std::fabs(e.start.y), std::fabs(e.end.x),
                          std::fabs(e.end.y), isArc(e) ? vectorLength(e.center) + e.radius : 0.0});
        const double noArea = 1e-12 * scale * scale;
        if (i == 0 && area < -noArea)
            reject(reader, "an outer loop that runs counter-clockwise",
                   std::to_string(loop.elements.size()) + " elements",
                   "one that runs clockwise (signed area " + formatReal(area) + ")");
        if (i > 0 && area > noArea)
            reject(reader, "a hole that runs clockwise",
                   std::to_string(loop.elements.size()) + " elements",
                   "one that runs counter-clockwise (signed area " + formatReal(area) + ")");
        // Holes are listed in the file in the opposite order of traversal; their
        // sources keep in step with them.
        if (i > 0) {
            std::reverse(loop.elements.begin(), loop.elements.end());
            std::reverse(loop.sources.begin(), loop.sources.end());
        }
        // A hole lies inside the outer loop and apart from the other holes: one that
        // reaches outside it, or into another hole, leaves material whose sides disagree
        // (the contact curves and the placement would each take their own), and the free
        // space would be wrong without a word.
        if (i > 0 && !loop.elements.empty() && !body.loops.empty()) {
            const Loop& outer = body.loops.front();
            if (loopsIntersect(outer, loop) || !pointInLoop(outer, loop.elements.front().start))
                reject(reader, "a hole inside the outer loop", "loop 0",
                       "one that reaches outside it");
            for (std::size_t k = 1; k < body.loops.size(); ++k) {
                const Loop& other = body.loops[k];
                if (other.elements.empty()) continue;
                if (loopsIntersect(other, loop) ||
                    pointInLoop(other, loop.elements.front().start) ||
                    pointInLoop(loop, other.elements.front().start))
                    reject(reader, "a hole apart from the other holes", "loop " + std::to_string(k),
                           "one that meets it");
            }
        }
        // Files hold segments and arcs only; every sharp convex vertex gets its corner
        // element, without which a vertex pushing on another part would go unseen.
        std::vector<std::size_t> corners;
        loop.elements = addConvexCorners(loop.elements, &corners);
        loop.sources = cornerSources(loop.sources, corners);
        body.loops.push_back(std::move(loop));
    }
    return body;
}

void readPart(TokenReader& reader, ReadState& state, Part& part) {
    part.name = readName(reader, "name");
    reader.context.back() += " " + quoteToken(part.name);
    const int bodyCount = readCount(reader, "bodyCount");
    const int red = readInteger(reader, "red");
    const int green = readInteger(reader, "green");
    const int blue = readInteger(reader, "blue");
    // Any integer is taken for a channel; outside 0 … 255 it means the nearest end.
    const auto channel = [](int value) {
        return static_cast<float>(std::clamp(value, 0, 255)) / 255.0f;
    };
    part.color = {channel(red), channel(green), channel(blue)};
    readInteger(reader, "reserved");
    const double motionType = readReal(reader, "motionType");
    const double refX = readLength(reader, state, "refX");
    const double refY = readLength(reader, state, "refY");
    const double geometryAngle = readAngle(reader, state, "geometryAngle");
    readReal(reader, "reserved");
    readReal(reader, "reserved");
    const double directionAngle = readAngle(reader, state, "directionAngle");

    PartFrame frame;
    if (motionType == 1.0 || motionType == 5.0)
        part.direction = {1.0, 0.0};
    else if (motionType == 2.0)
        part.direction = {0.0, 1.0};
    else if (motionType == 4.0)
        part.direction = {std::cos(directionAngle), std::sin(directionAngle)};
    else if (motionType != 3.0)
        reject(reader, "a motion type 1, 2, 3, 4 or 5", "motionType", formatReal(motionType));
    part.rotating = motionType == 3.0;
    part.refPoint = {refX, refY};
    if (!part.rotating) {
        // The reference point becomes the foot of the perpendicular from the origin to
        // the line of motion; the position is then measured from there.
        const double t = refX * part.direction.x + refY * part.direction.y;
        part.refPoint = {refX - t * part.direction.x, refY - t * part.direction.y};
        frame.c = std::cos(geometryAngle);
        frame.s = std::sin(geometryAngle);
    }
    frame.rotating = part.rotating;
    frame.direction = part.direction;

    for (int i = 0; i < bodyCount; ++i) {
        ContextScope scope(reader, "body " + std::to_string(i));
        part.bodies.push_back(readBody(reader, state, frame));
    }
}

void readPartIndex(TokenReader& reader, const Mechanism& mechanism, const char* field, int& index) {
    index = readInteger(reader, field);
    const int count = static_cast<int>(mechanism.parts.size());
    if (index < 0 || index >= count)
        reject(reader, "a part number 0 to " + std::to_string(count - 1), field,
               std::to_string(index));
}

// The record that buildPair refused: two translating parts not along +x and +y.
Diagnostic skippedRecord(int record, const Part& a, const Part& b) {
    Diagnostic d;
    d.kind = DiagnosticKind::PairSkipped;
    d.parts = {a.name, b.name};
    d.message = "pair record " + std::to_string(record) + " (" + shownPartName(a.name) + "/" +
                shownPartName(b.name) +
                "): two translating parts are paired only when one moves along +x and the "
                "other along +y; the record is skipped";
    return d;
}

// A raised tolerance for messages: three significant digits, or as many more as it takes
// for the text to stay above the tolerance it replaced (shown exactly).
std::string formatRaised(double value, double replaced) {
    char buffer[32];
    for (int digits = 3; digits < 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
        if (std::strtod(buffer, nullptr) > replaced) return buffer;
    }
    return formatReal(value);
}

// Tells the user what they must hear of a built pair (its index in the pair list): that
// its bodies never share a depth (nothing else of the pair matters then), or that its
// tolerance was raised to the floor of the pair's scale, and that it has no free
// configuration at all.
void reportPair(std::vector<Diagnostic>& diagnostics, int index, const Pair& pair,
                double tolerance) {
    Diagnostic d;
    d.pair = index;
    d.parts = {pair.first->name, pair.second->name};
    const std::string label = pairLabel(index, pair.first->name, pair.second->name);
    if (!bodiesShareDepth(*pair.first, *pair.second)) {
        // A part with no outline at all occupies nothing; otherwise the depths keep apart.
        const auto outlined = [](const Part& part) {
            return std::any_of(part.bodies.begin(), part.bodies.end(), hasMaterial);
        };
        const Part* empty = !outlined(*pair.first)    ? pair.first
                            : !outlined(*pair.second) ? pair.second
                                                      : nullptr;
        d.kind = DiagnosticKind::PairSkipped;
        d.message = label + ": " +
                    (empty ? "part " + shownPartName(empty->name) + " has no outline"
                           : std::string("their bodies never share a depth")) +
                    ", so they cannot touch; the pair is not analysed and its whole box is free";
        diagnostics.push_back(d);
        return;
    }
    if (pair.curveTolerance > tolerance) {
        d.kind = DiagnosticKind::ToleranceRaised;
        d.message = label + ": the curve tolerance " + formatReal(tolerance) +
                    " is below what doubles resolve at this pair's scale; raised to " +
                    formatRaised(pair.curveTolerance, tolerance);
        diagnostics.push_back(d);
    }
    if (!pair.freeRegions) {
        d.kind = DiagnosticKind::NoFreeSpace;
        d.message = label +
                    ": the parts overlap at every configuration of the pair's box; "
                    "the simulation cannot start, and no part moves";
        diagnostics.push_back(d);
    }
}

}  // namespace

ReadStatus readMechanism(TokenReader& reader, Mechanism& mechanism, const PairProgress& progress,
                         const ReadLimits& limits) {
    ReadState state;
    state.limits = limits;
    try {
        int partCount = 0;
        int pairCount = 0;
        {
            ContextScope scope(reader, "header");
            readInteger(reader, "reserved");
            readInteger(reader, "reserved");
            partCount = readCount(reader, "partCount");
            if (partCount > maxParts)
                reject(reader, "at most " + std::to_string(maxParts) + " parts", "partCount",
                       std::to_string(partCount));
            pairCount = readCount(reader, "pairCount");
            if (pairCount > limits.maxPairRecords)
                reject(reader, "at most " + std::to_string(limits.maxPairRecords) + " pair records",
                       "pairCount", std::to_string(pairCount));
            readInteger(reader, "reserved");
            readInteger(reader, "reserved");
        }
        for (int i = 0; i < partCount; ++i) {
            ContextScope scope(reader, "part " + std::to_string(i));
            Part part;
            readPart(reader, state, part);
            mechanism.parts.push_back(std::move(part));
        }
        // Every pair record is read first, then the pairs are analysed together on the
        // cores TBB allows, and their results are taken in record order: the first
        // error in the file's order (a bad record, or a pair past its work limit) is the
        // one told, whatever the thread count.
        struct PairRecord {
            int indexA = 0;
            int indexB = 0;
            double tolerance = 0;
            std::vector<std::string> context;  // the reader's context within the record
            std::optional<Pair> pair;
            std::optional<std::string> exceeded;  // the located message of a work limit
        };
        std::vector<PairRecord> records;
        std::optional<InputError> readError;
        try {
            for (int i = 0; i < pairCount; ++i) {
                ContextScope scope(reader, "pair " + std::to_string(i));
                PairRecord record;
                readPartIndex(reader, mechanism, "indexA", record.indexA);
                readPartIndex(reader, mechanism, "indexB", record.indexB);
                // A part against itself has no configuration space worth the name, and its
                // contact curves all coincide.
                if (record.indexB == record.indexA)
                    reject(reader, "a part other than part " + std::to_string(record.indexA),
                           "indexB", std::to_string(record.indexB));
                record.tolerance = readReal(reader, "tolerance");
                // The largest distance between a contact curve and its polyline: without a
                // positive one the polylines would be refined without end.
                if (!(record.tolerance > 0))
                    reject(reader, "a tolerance greater than 0", "tolerance",
                           formatReal(record.tolerance));
                record.context = reader.context;
                records.push_back(std::move(record));
            }
        } catch (const InputError& error) {
            readError = error;
        }
        // Progress hears of the pairs as they start, counted in that order.
        std::mutex progressLock;
        int started = 0;
        const auto analyse = [&](std::size_t i) {
            PairRecord& record = records[i];
            Part& a = mechanism.parts[static_cast<std::size_t>(record.indexA)];
            Part& b = mechanism.parts[static_cast<std::size_t>(record.indexB)];
            if (progress) {
                const std::lock_guard<std::mutex> hold(progressLock);
                progress(started++, pairCount, a, b);
            }
            try {
                record.pair = buildPair(a, b, record.tolerance, limits.work);
            } catch (const WorkLimitExceeded& exceeded) {
                TokenReader at;
                at.fileName = reader.fileName;
                at.context = record.context;
                record.exceeded = locate(at, exceeded.message);
            }
        };
        tbb::parallel_for(std::size_t{0}, records.size(), analyse);
        for (std::size_t i = 0; i < records.size(); ++i) {
            PairRecord& record = records[i];
            if (record.exceeded) throw InputError{*record.exceeded};
            const Part& a = mechanism.parts[static_cast<std::size_t>(record.indexA)];
            const Part& b = mechanism.parts[static_cast<std::size_t>(record.indexB)];
            // A pair that cannot be combined is left out, and later pairs keep their order.
            if (!record.pair) {
                mechanism.diagnostics.push_back(skippedRecord(static_cast<int>(i), a, b));
                continue;
            }
            const int index = static_cast<int>(mechanism.pairs.size());
            reportPair(mechanism.diagnostics, index, *record.pair, record.tolerance);
            mechanism.pairs.push_back(std::move(*record.pair));
        }
        if (readError) throw *readError;
    } catch (const InputError& error) {
        return {false, error.message};
    }
    return {};
}

}  // namespace kinemap
