#include "model/reader.h"

#include "geometry/offset.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kinemap {

namespace {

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

Element readElement(TokenReader& reader, const PartFrame& frame) {
    readInteger(reader, "reserved");
    const int kind = readInteger(reader, "kind");
    Point first;
    Point second;
    first.x = readReal(reader, "x1");
    first.y = readReal(reader, "y1");
    second.x = readReal(reader, "x2");
    second.y = readReal(reader, "y2");
    const bool forward = readFlag(reader, "side");
    if (kind == 0) return makeSegment(turn(first, frame), turn(second, frame), forward);
    Point center;
    center.x = readReal(reader, "cx");
    center.y = readReal(reader, "cy");
    const double radius = readReal(reader, "radius");
    readReal(reader, "reserved");
    readReal(reader, "reserved");
    return makeArc(turn(first, frame), turn(second, frame), turn(center, frame), radius, forward);
}

// A chain's elements placed once per displacement value, value by value. A value of
// exactly 0 places the elements as read; every placement is a value of its own, so a
// list that holds 0 twice simply places the elements twice.
void readChain(TokenReader& reader, const PartFrame& frame, std::vector<Element>& out) {
    const int elementCount = readCount(reader, "elementCount");
    std::vector<Element> pattern;
    for (int i = 0; i < elementCount; ++i) {
        ContextScope scope(reader, "element " + std::to_string(i));
        pattern.push_back(readElement(reader, frame));
    }
    const int copyCount = readCount(reader, "copyCount");
    for (int k = 0; k < copyCount; ++k) {
        const double v = readReal(reader, "displacement");
        for (const Element& e : pattern) {
            if (v == 0.0)
                out.push_back(e);
            else if (frame.rotating)
                out.push_back(transformElement(e, std::cos(v), std::sin(v), Point{0.0, 0.0}));
            else
                out.push_back(transformElement(e, 1.0, 0.0, v * frame.direction));
        }
    }
}

Loop readLoop(TokenReader& reader, const PartFrame& frame) {
    Loop loop;
    const int chainCount = readCount(reader, "chainCount");
    for (int i = 0; i < chainCount; ++i) {
        ContextScope scope(reader, "chain " + std::to_string(i));
        readChain(reader, frame, loop.elements);
    }
    return loop;
}

Body readBody(TokenReader& reader, const PartFrame& frame) {
    Body body;
    const int loopCount = readCount(reader, "loopCount");
    body.depthLow = readReal(reader, "depthLow");
    body.depthHigh = readReal(reader, "depthHigh");
    for (int i = 0; i < loopCount; ++i) {
        ContextScope scope(reader, "loop " + std::to_string(i));
        Loop loop = readLoop(reader, frame);
        // A loop that crosses itself has no inside: the sides its elements give locally
        // and any rule for its material disagree, and the free space would be wrong
        // without a word. Elements are named in the order of the file.
        const LoopCrossing crossing = findSelfCrossing(loop.elements);
        if (crossing.found)
            reject(reader, "a loop that does not cross itself",
                   "elements " + std::to_string(crossing.first) + " and " +
                       std::to_string(crossing.second),
                   "a crossing at (" + formatReal(crossing.point.x) + ", " +
                       formatReal(crossing.point.y) + ")");
        // Holes are listed in the file in the opposite order of traversal.
        if (i > 0) std::reverse(loop.elements.begin(), loop.elements.end());
        // Files hold segments and arcs only; every sharp convex vertex gets its corner
        // element, without which a vertex pushing on another part would go unseen.
        loop.elements = addConvexCorners(loop.elements);
        body.loops.push_back(std::move(loop));
    }
    return body;
}

void readPart(TokenReader& reader, Part& part) {
    part.name = readName(reader, "name");
    reader.context.back() += " \"" + part.name + "\"";
    const int bodyCount = readCount(reader, "bodyCount");
    const int red = readInteger(reader, "red");
    const int green = readInteger(reader, "green");
    const int blue = readInteger(reader, "blue");
    part.color = {static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                  static_cast<float>(blue) / 255.0f};
    readInteger(reader, "reserved");
    const double motionType = readReal(reader, "motionType");
    const double refX = readReal(reader, "refX");
    const double refY = readReal(reader, "refY");
    const double geometryAngle = readReal(reader, "geometryAngle");
    readReal(reader, "reserved");
    readReal(reader, "reserved");
    const double directionAngle = readReal(reader, "directionAngle");

    PartFrame frame;
    if (motionType == 1.0 || motionType == 5.0)
        part.direction = {1.0, 0.0};
    else if (motionType == 2.0)
        part.direction = {0.0, 1.0};
    else if (motionType == 4.0)
        part.direction = {std::cos(directionAngle), std::sin(directionAngle)};
    else if (motionType != 3.0)
        reject(reader, "a motion type 1, 2, 3, 4 or 5", "motionType",
               formatReal(motionType));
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
        part.bodies.push_back(readBody(reader, frame));
    }
}

void readPartIndex(TokenReader& reader, const Mechanism& mechanism, const char* field,
                   int& index) {
    index = readInteger(reader, field);
    const int count = static_cast<int>(mechanism.parts.size());
    if (index < 0 || index >= count)
        reject(reader, "a part number 0 to " + std::to_string(count - 1), field,
               std::to_string(index));
}

}  // namespace

ReadStatus readMechanism(TokenReader& reader, Mechanism& mechanism,
                         const PairProgress& progress) {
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
            readInteger(reader, "reserved");
            readInteger(reader, "reserved");
        }
        for (int i = 0; i < partCount; ++i) {
            ContextScope scope(reader, "part " + std::to_string(i));
            Part part;
            readPart(reader, part);
            mechanism.parts.push_back(std::move(part));
        }
        for (int i = 0; i < pairCount; ++i) {
            ContextScope scope(reader, "pair " + std::to_string(i));
            int indexA = 0;
            int indexB = 0;
            readPartIndex(reader, mechanism, "indexA", indexA);
            readPartIndex(reader, mechanism, "indexB", indexB);
            // A part against itself has no configuration space worth the name, and its
            // contact curves all coincide.
            if (indexB == indexA)
                reject(reader, "a part other than part " + std::to_string(indexA), "indexB",
                       std::to_string(indexB));
            const double tolerance = readReal(reader, "tolerance");
            // The largest distance between a contact curve and its polyline: without a
            // positive one the polylines would be refined without end.
            if (!(tolerance > 0))
                reject(reader, "a tolerance greater than 0", "tolerance", formatReal(tolerance));
            Part& a = mechanism.parts[static_cast<std::size_t>(indexA)];
            Part& b = mechanism.parts[static_cast<std::size_t>(indexB)];
            if (progress) progress(i, pairCount, a, b);
            // The analysis of the pair happens here; a pair that cannot be combined is
            // left out, and later pairs keep their order.
            std::optional<Pair> pair = buildPair(a, b, tolerance);
            if (pair) mechanism.pairs.push_back(std::move(*pair));
        }
    } catch (const InputError& error) {
        return {false, error.message};
    }
    return {};
}

}  // namespace kinemap
