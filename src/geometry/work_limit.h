#pragma once

#include <cstddef>
#include <string>

namespace kinemap {

// Thrown from inside the analysis when one pair would need more work or memory than any
// real mechanism does (for example polylines of tens of millions of points). The reader
// catches it at the pair record and reports the message, located, as a bad input.
struct WorkLimitExceeded {
    // What was exceeded, in the user's terms, e.g. "the contact curves need more than
    // 20000000 polyline points at tolerance 1e-09".
    std::string message;
    // Whether a larger curve tolerance makes the work smaller (polyline and outline
    // points); false when only fewer elements do (element pairs, curves, end tests).
    bool toleranceHelps = true;
};

// The most work the analysis of one loop pair (the contact curves of one loop of each
// part, their arrangement and its faces) may take before it throws WorkLimitExceeded,
// and how many body pairs one pair may combine.
// The defaults lie far above every real mechanism (the random mechanisms of the soak
// have at most 400 elements a part, and their largest loop pairs, like those of the
// bundled examples, need at most 24000 curves, 160000 polyline points, 10 million end
// tests, 50000 crossings, 180000 half-edges and 62000 outline points) and keep one loop
// pair within a few gigabytes and about a minute. Tests pass small limits to reach
// them.
struct WorkLimits {
    // Element pairs of the two loops (their element counts multiplied): each is tested
    // for contact curves, at up to about 2 µs a pair (two rotating parts), so the
    // default keeps this stage near 15 s; a 96 × 144 tooth gear pair has 240000.
    std::size_t elementPairs = 8000000;
    // Contact curves of the two loops.
    std::size_t curves = 2000000;
    // Points of all the polylines drawn for the contact curves (segments and arcs count
    // none), knots and pinned points included.
    std::size_t polylinePoints = 20000000;
    // Curve ends tested against the first drawings of the polylines, when the polylines
    // are pinned where other curves end near them (about curves × ends for curves that
    // span the box, as those of gears do).
    std::size_t endTests = 1000000000;
    // Crossings of pieces found by the arrangement's sweep (each makes four half-edges).
    std::size_t crossings = 2000000;
    // Half-edges of the arrangement, those the sweep makes and those the vertex assembly
    // adds where it cuts edges at vertices (about 80 bytes each, with their links).
    std::size_t halfEdges = 10000000;
    // Points of one face's outline, curved edges followed within the chord tolerance.
    std::size_t outlinePoints = 20000000;
    // Body pairs of the two parts that share a depth, each analysed on its own and their
    // free spaces then intersected (a body pair of two squares takes about 10 ms, so the
    // default keeps a pair of many-bodied parts near 15 s; real parts have a few bodies).
    std::size_t bodyPairs = 1000;
};

}  // namespace kinemap
