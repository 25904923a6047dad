#pragma once

// Hand-made pieces and checked arrangement builds shared by the arrangement tests.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arrangement/face_walks.h"
#include "arrangement/pieces.h"
#include "arrangement/planar_map.h"
#include "cspace/param_box.h"
#include "cspace/regions.h"

namespace kinemap::testing {

// A half-circle arc piece from abscissa x0 to x1 (x0 < x1), its end points computed by
// the same formula as pieceY so that they lie on the piece exactly.
inline std::unique_ptr<CurvePiece> arcPiece(Point center, double radius, bool upper, double x0,
                                            double x1, bool freeOnLeft) {
    auto piece = std::make_unique<CurvePiece>();
    piece->isArc = true;
    piece->upper = upper;
    piece->center = center;
    piece->radius = radius;
    piece->freeOnLeft = freeOnLeft;
    piece->points = {{x0, 0.0}, {x1, 0.0}};
    piece->points[0].y = pieceY(*piece, x0, true);
    piece->points[1].y = pieceY(*piece, x1, true);
    return piece;
}

inline std::unique_ptr<CurvePiece> segmentPiece(Point a, Point b, bool side = true) {
    return makeSegmentPiece(a, b, side);
}

// A piece with explicit order, for direct pair tests.
inline std::unique_ptr<CurvePiece> ordered(std::unique_ptr<CurvePiece> piece, int order) {
    piece->order = order;
    return piece;
}

// The result of a build, with what it printed.
struct CheckedBuild {
    std::unique_ptr<Arrangement> arrangement;
    std::string output;
};

// Builds the arrangement, capturing standard output, and asserts (non-fatally) that
// nothing was printed and that the structure validates.
inline CheckedBuild buildChecked(PieceList& pieces) {
    ::testing::internal::CaptureStdout();
    CheckedBuild result{buildArrangement(pieces), {}};
    result.output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.output, "") << "the build printed";
    const ArrangementCheck check = validateArrangement(*result.arrangement);
    EXPECT_TRUE(check.valid) << check.problem;
    return result;
}

// Sum of the sampled areas of the bounded faces that lie inside the box (pieces that
// reach over the box sides make faces outside it).
inline double boundedFaceArea(const Arrangement& arrangement, double tolerance,
                              const ParamBox& box) {
    double total = 0.0;
    for (std::size_t k = 1; k < arrangement.faces.size(); ++k) {
        Region region;
        faceOutline(arrangement.faces[k], region, tolerance, 1e-14);
        bool inside = true;
        for (const Ring& ring : region) {
            for (const Point p : ring) {
                inside = inside && box.xmin - 1e-12 <= p.x && p.x <= box.xmax + 1e-12 &&
                         box.ymin - 1e-12 <= p.y && p.y <= box.ymax + 1e-12;
            }
        }
        if (inside) {
            total += regionArea(region);
        }
    }
    return total;
}

// Indices of the bounded faces whose faceContains accepts p.
inline std::vector<std::size_t> facesContaining(const Arrangement& arrangement, Point p) {
    std::vector<std::size_t> found;
    for (std::size_t k = 1; k < arrangement.faces.size(); ++k) {
        if (faceContains(arrangement.faces[k], p)) {
            found.push_back(k);
        }
    }
    return found;
}

}  // namespace kinemap::testing
