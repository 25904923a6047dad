#include "arrangement/pieces.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <string>

#include "arrangement/end_joins.h"
#include "geometry/predicates.h"

namespace kinemap {

namespace {

// Lexicographic order of configurations: x first, then y.
// How near, in curve tolerances, the end of one curve must pass another polyline curve
// for that polyline to be pinned to its exact value at the end's abscissa. Two curves
// that meet at a shallow angle near one's end (consecutive elements at a slightly
// concave joint, both touching one element of the other part) run within a fraction of
// the tolerance of each other; chords off by up to the tolerance would then miss their
// crossing, and the end would hang free with a free and a blocked area joined round it.
// Pinned at both ends' abscissas the polylines take the true sign of the curves'
// difference there, and so cross between them when the curves do.
constexpr double knotReach = 8.0;

// Widest x-range of a two-point piece that normalizeSteepPieces makes vertical, relative
// to max(1, |x|). Vertical contacts whose two ends come from different formulas lie this
// far off vertical by rounding (about 1e-15 for coordinates near 1, more near
// tangencies); a crossing found on a piece w wide and h high is placed to a unit in the
// last place of x, so its ordinate to h·ulp / w, which is below 1e-6·h only for w above
// this. Moving such a piece onto its first abscissa changes it far less than any curve
// tolerance.
constexpr double steepWidth = 1e-9;

// An interval of a polyline narrower than this many curve tolerances, across which the
// curve is monotone as far as its midpoint and quarter point show, is accepted whatever
// its ordinate error: the curve then stays in the box spanned by the interval's ends,
// so the chord is nearer to it, in the configuration plane, than the interval is wide.
// Only steep stretches get there, where the ordinate error asks for more than the
// curve's evaluation resolves: next to a pole y = k / u the ordinate changes by k·ε/u²
// between neighbouring doubles of the argument x + c, past any tolerance once u is
// small, and halving would go on down to single doubles. The factor keeps the rule off
// every stretch where the ordinate error can be met, such as the square-root ends of
// curves at the limits of their existence, which need intervals about tolerance² wide
// (at tolerance 0.001 the rule starts at intervals 1e-9 wide).
constexpr double steepChordWidth = 1.0 / (1 << 20);

// An interval narrower than this, relative to max(1, |x|), is accepted unevaluated: the
// curve formulas take x plus a phase of a few units, resolved to about 1e-16, so over
// such an interval the samples differ by rounding alone.
constexpr double resolvedWidth = 1e-12;

// Whether v lies between the ordinates of a and b, both included.
bool between(double v, double a, double b) {
    return a <= b ? a <= v && v <= b : b <= v && v <= a;
}

// Whether the piece from p0 to p1 (p0.x < p1.x) is narrow enough to be made vertical.
bool nearlyVertical(Point p0, Point p1) {
    const double scale = std::max({1.0, std::fabs(p0.x), std::fabs(p1.x)});
    return p1.x - p0.x <= steepWidth * scale;
}

// Stores start and end by the orientation rule: reversed, with the free side flipped,
// when end is lexicographically less than or equal to start.
void setEnds(CurvePiece& piece, Point start, Point end, bool side) {
    if (!lexLess(start, end)) {
        piece.points = {end, start};
        piece.freeOnLeft = !side;
    } else {
        piece.points = {start, end};
        piece.freeOnLeft = side;
    }
}

// Emits a finished polyline: in order when its last point is lexicographically greater
// than its first, reversed (free side flipped) otherwise.
void emitPolyline(const std::vector<Point>& done, bool side, PieceList& pieces) {
    auto piece = std::make_unique<CurvePiece>();
    if (lexLess(done.front(), done.back())) {
        piece->points = done;
        piece->freeOnLeft = side;
    } else {
        piece->points.assign(done.rbegin(), done.rend());
        piece->freeOnLeft = !side;
    }
    pieces.push_back(std::move(piece));
}

// The work of all the curves drawn at once on several threads, counted as it goes, so
// that drawing stops soon after the curves together pass the limits (the exact first
// error is then found one curve after another, see makeCurvePieces).
struct SharedWork {
    // Polyline points held by the pieces and drafts drawn so far, and the end tests made.
    std::atomic<std::size_t> points{0};
    std::atomic<std::size_t> endTests{0};
    std::size_t pointLimit = 0;
    std::size_t endTestLimit = 0;
};

// Thrown inside one curve's drawing when the curves drawn together pass the limits.
struct SharedLimitPassed {};

// Points counted by one curve between two additions to SharedWork::points.
constexpr std::size_t sharedPointBatch = 4096;

// Working lists of the adaptive polyline, kept across the curves of one call so that
// refining a curve allocates only when a curve needs more points than any before it.
struct PolylineScratch {
    std::vector<Point> done;
    std::vector<Point> pending;
    // Ordinates far enough beyond the box that the polyline need not follow the curve
    // there: a full box height below ymin or above ymax. Infinite when no box is known.
    double farBelow = -std::numeric_limits<double>::infinity();
    double farAbove = std::numeric_limits<double>::infinity();
    // Polyline points drawn so far, and the most allowed (WorkLimits::polylinePoints).
    std::size_t points = 0;
    std::size_t pointLimit = 0;
    // The largest count tested against pointLimit since it was last reset: points, or
    // points plus the pending ones. A run that starts from a count B instead of 0 passes
    // the limit exactly when B + peak does.
    std::size_t peak = 0;
    // Curve ends tested for knots so far, and the most allowed (WorkLimits::endTests).
    std::size_t endTests = 0;
    std::size_t endTestLimit = 0;
    // The work of the curves drawn at the same time, or null when drawn one by one;
    // points counted here and not yet added to it.
    SharedWork* shared = nullptr;
    std::size_t unshared = 0;
};

[[noreturn]] void throwPolylineLimit(std::size_t limit) {
    throw WorkLimitExceeded{"the contact curves need more than " + std::to_string(limit) +
                            " polyline points"};
}

// Adds the points not yet shared to the shared count; throws SharedLimitPassed when the
// curves together then hold more than the limit.
void sharePoints(PolylineScratch& scratch) {
    if (!scratch.shared || scratch.unshared == 0) return;
    const std::size_t held = scratch.shared->points.fetch_add(scratch.unshared) + scratch.unshared;
    scratch.unshared = 0;
    if (held > scratch.shared->pointLimit) throw SharedLimitPassed{};
}

// Tests count against the point limit, noting it in peak.
void checkPoints(PolylineScratch& scratch, std::size_t count) {
    scratch.peak = std::max(scratch.peak, count);
    if (count > scratch.pointLimit) throwPolylineLimit(scratch.pointLimit);
}

// Counts one more polyline point against the limit.
void countPoint(PolylineScratch& scratch) {
    checkPoints(scratch, ++scratch.points);
    if (scratch.shared && ++scratch.unshared == sharedPointBatch) sharePoints(scratch);
}

// The adaptive polyline of a curve that is neither straight nor a circle, through the
// curve's points at the abscissas of knots (sorted, strictly inside the curve's x-range).
void appendPolyline(const ContactCurve& curve, bool periodicY, double tolerance,
                    const std::vector<double>& knots, PieceList& pieces, PolylineScratch& scratch) {
    const bool side = !curve.shape.blockedLeft;
    // The validity flag of the evaluation is not consulted: where a formula has no real
    // value its fallback value is used, and the refinement treats it like any other.
    auto curveY = [&curve](double x) {
        bool valid = true;
        return evaluateCurve(curve.shape, x, valid);
    };
    std::vector<Point>& done = scratch.done;
    std::vector<Point>& pending = scratch.pending;
    done.clear();
    pending.clear();
    done.push_back(curve.start);
    countPoint(scratch);
    pending.push_back(curve.end);
    for (auto it = knots.rbegin(); it != knots.rend(); ++it) pending.push_back({*it, curveY(*it)});
    while (!pending.empty()) {
        // Each pass accepts a point or halves an interval; counted with the points
        // accepted, the pending ones keep both lists within the limit.
        checkPoints(scratch, scratch.points + pending.size());
        const Point b = done.back();
        const Point e = pending.back();
        const double m = (b.x + e.x) * 0.5;
        const double ym = (b.y + e.y) * 0.5;
        const double width = e.x - b.x;
        // A jump through the seam is cut below however narrow the interval.
        const bool seamJump = periodicY && std::fabs(e.y - b.y) > 6.2;
        if (m == b.x || m == e.x || e.x == b.x ||
            (!seamJump && std::fabs(width) <= resolvedWidth * std::max(1.0, std::fabs(m)))) {
            // The interval cannot be halved in floating point, or not resolved by the
            // curve's evaluation: accept it unevaluated.
            done.push_back(e);
            countPoint(scratch);
            pending.pop_back();
            continue;
        }
        const double t = curveY(m);
        // Near a pole a curve runs off to infinity, and following it within the
        // tolerance would take about as many points as there are doubles in the last
        // stretch. Where both ends and the midpoint lie far beyond the same side of the
        // box, the chord stays out there too and nothing inside the box depends on it.
        if ((b.y > scratch.farAbove && e.y > scratch.farAbove && t > scratch.farAbove) ||
            (b.y < scratch.farBelow && e.y < scratch.farBelow && t < scratch.farBelow)) {
            done.push_back(e);
            countPoint(scratch);
            pending.pop_back();
            continue;
        }
        const bool steep = !seamJump && std::fabs(width) < steepChordWidth * tolerance;
        if (std::fabs(t - ym) < tolerance || (steep && between(t, b.y, e.y))) {
            // The midpoint is flat (or the stretch steep and monotone there); the quarter
            // point next to the accepted part must be so too (the three-quarter point is
            // never tested).
            const double v = (b.x + m) * 0.5;
            const double yv = (b.y + ym) * 0.5;
            const double a = curveY(v);
            if (std::fabs(a - yv) < tolerance || (steep && between(a, b.y, t))) {
                done.push_back(e);
                countPoint(scratch);
                pending.pop_back();
            } else {
                pending.push_back({m, t});
                pending.push_back({v, a});
            }
            continue;
        }
        // A jump of almost a full period over an interval narrower than the tolerance is
        // the curve leaving through one side of the seam and re-entering at the other.
        // The x difference is signed on purpose.
        if (periodicY && e.x - b.x < tolerance && std::fabs(e.y - b.y) > 6.2) {
            const double s = b.y > 0 ? 1.0 : -1.0;
            done.push_back({m, s * pi});
            countPoint(scratch);
            emitPolyline(done, side, pieces);
            done.clear();
            done.push_back({m, -s * pi});
            countPoint(scratch);
            done.push_back(e);
            countPoint(scratch);
            pending.pop_back();
            continue;
        }
        pending.push_back({m, t});
    }
    emitPolyline(done, side, pieces);
}

void pieceFromCurveScratch(const ContactCurve& curve, bool periodicY, double tolerance,
                           const std::vector<double>& knots, PieceList& pieces,
                           PolylineScratch& scratch) {
    const bool side = !curve.shape.blockedLeft;
    if (curve.shape.kind == CurveKind::Line || curve.start.x == curve.end.x) {
        pieces.push_back(makeSegmentPiece(curve.start, curve.end, side));
        return;
    }
    if (curve.shape.kind == CurveKind::Circle) {
        auto piece = std::make_unique<CurvePiece>();
        piece->isArc = true;
        piece->upper = curve.shape.c[1] > 0;
        piece->center = {curve.shape.c[3], curve.shape.c[0]};
        piece->radius = curve.shape.c[2];
        setEnds(*piece, curve.start, curve.end, side);
        pieces.push_back(std::move(piece));
        return;
    }
    appendPolyline(curve, periodicY, tolerance, knots, pieces, scratch);
}

// wrapAngle(d), which is d itself whenever |d| ≤ π: most differences tested for knots
// are, and the reduction is the costliest step of the test.
double wrapDifference(double d) {
    return std::fabs(d) <= pi ? d : wrapAngle(d);
}

[[noreturn]] void throwEndTestLimit(std::size_t limit) {
    throw WorkLimitExceeded{"the contact curves need more than " + std::to_string(limit) +
                                " tests of curve ends against their polylines",
                            false};
}

// Whether the curve is drawn as an adaptive polyline (neither straight nor a circle).
bool isPolylineCurve(const ContactCurve& curve) {
    return curve.shape.kind != CurveKind::Line && curve.shape.kind != CurveKind::Circle &&
           curve.start.x != curve.end.x;
}

// The knots of a polyline curve: the abscissas, strictly inside its x-range, of the end
// points of other curves that lie within knotReach tolerances of its graph (in y,
// through the seam when periodicY). ends holds every curve end sorted by x; drafts are
// the curve's pieces drawn without knots. A draft follows its curve within about the
// tolerance, so only ends within twice knotReach tolerances of a draft are evaluated on
// the curve: most curves of a gear pair span the whole box and pass thousands of ends.
void collectKnots(const ContactCurve& curve, const std::vector<Point>& ends, bool periodicY,
                  double tolerance, const PieceList& pieces, std::size_t drafts,
                  std::vector<double>& knots, PolylineScratch& scratch) {
    knots.clear();
    const double nearDraft = 2 * knotReach * tolerance;
    for (std::size_t k = drafts; k < pieces.size(); ++k) {
        const CurvePiece& draft = *pieces[k];
        if (draft.isArc || draft.points.size() < 2) continue;
        const double x0 = std::max(draft.points.front().x, curve.start.x);
        const double x1 = std::min(draft.points.back().x, curve.end.x);
        auto it = std::upper_bound(ends.begin(), ends.end(), x0,
                                   [](double x, Point p) { return x < p.x; });
        const auto last =
            std::lower_bound(it, ends.end(), x1, [](Point p, double x) { return p.x < x; });
        const auto tests = static_cast<std::size_t>(last - it);
        if (tests > scratch.endTestLimit - std::min(scratch.endTests, scratch.endTestLimit)) {
            // Noted for the check in curve order of makeCurvePieces.
            scratch.endTests += tests;
            throwEndTestLimit(scratch.endTestLimit);
        }
        scratch.endTests += tests;
        if (scratch.shared &&
            scratch.shared->endTests.fetch_add(tests) + tests > scratch.shared->endTestLimit)
            throw SharedLimitPassed{};
        for (; it != last; ++it) {
            const double drawn = pieceY(draft, it->x, false) - it->y;
            if (!(std::fabs(periodicY ? wrapDifference(drawn) : drawn) <= nearDraft)) continue;
            bool valid = true;
            const double y = evaluateCurve(curve.shape, it->x, valid);
            const double dy = periodicY ? wrapDifference(y - it->y) : y - it->y;
            if (std::fabs(dy) <= knotReach * tolerance) knots.push_back(it->x);
        }
    }
    std::sort(knots.begin(), knots.end());
    knots.erase(std::unique(knots.begin(), knots.end()), knots.end());
}

// Appends the segments x[i−1] → x[i] at height y over the sorted, distinct abscissae of
// xs (which receives xmin and xmax first).
void addSplitSide(std::vector<double>& xs, double xmin, double xmax, double y, bool side,
                  PieceList& pieces) {
    xs.push_back(xmin);
    xs.push_back(xmax);
    std::sort(xs.begin(), xs.end());
    for (std::size_t i = 1; i < xs.size(); ++i) {
        if (xs[i - 1] < xs[i]) {
            pieces.push_back(makeSegmentPiece({xs[i - 1], y}, {xs[i], y}, side));
        }
    }
}

}  // namespace

std::unique_ptr<CurvePiece> makeSegmentPiece(Point start, Point end, bool side) {
    auto piece = std::make_unique<CurvePiece>();
    setEnds(*piece, start, end, side);
    return piece;
}

void pieceFromCurve(const ContactCurve& curve, bool periodicY, double tolerance, PieceList& pieces,
                    const WorkLimits& limits) {
    PolylineScratch scratch;
    scratch.pointLimit = limits.polylinePoints;
    pieceFromCurveScratch(curve, periodicY, tolerance, {}, pieces, scratch);
}

namespace {

// The scratch of one call: the limits, and the box's far ordinates when y is not periodic.
PolylineScratch scratchFor(bool periodicY, const ParamBox& box, const WorkLimits& limits) {
    PolylineScratch scratch;
    scratch.pointLimit = limits.polylinePoints;
    scratch.endTestLimit = limits.endTests;
    if (!periodicY) {
        const double height = box.ymax - box.ymin;
        scratch.farBelow = box.ymin - height;
        scratch.farAbove = box.ymax + height;
    }
    return scratch;
}

// Every curve end, sorted lexicographically.
std::vector<Point> sortedCurveEnds(const std::vector<ContactCurve>& curves) {
    std::vector<Point> ends;
    ends.reserve(2 * curves.size());
    for (const ContactCurve& curve : curves) {
        ends.push_back(curve.start);
        ends.push_back(curve.end);
    }
    std::sort(ends.begin(), ends.end(), lexLess);
    return ends;
}

// How far drawCurve got: the stage it is in (0 the drafts, 1 the knots, 2 the drawing
// through the knots; 3 done, set by its caller) and the peak of the drafts.
struct CurveStages {
    int phase = 0;
    std::size_t draftPeak = 0;
};

// Draws curve k into pieces (appended): its pieces, and for a polyline its knots, then,
// when it has some, its pieces again through them in place of the first ones (the
// drafts). scratch.peak is reset before the second drawing; stages, when given, follows
// the stages, so that a caller knows which count a WorkLimitExceeded passed.
void drawCurve(const std::vector<ContactCurve>& curves, std::size_t k,
               const std::vector<Point>& ends, bool periodicY, double tolerance, PieceList& pieces,
               std::vector<double>& knots, PolylineScratch& scratch,
               CurveStages* stages = nullptr) {
    const std::size_t first = pieces.size();
    pieceFromCurveScratch(curves[k], periodicY, tolerance, {}, pieces, scratch);
    if (!isPolylineCurve(curves[k])) return;
    if (stages) *stages = {1, scratch.peak};
    collectKnots(curves[k], ends, periodicY, tolerance, pieces, first, knots, scratch);
    if (knots.empty()) return;
    if (stages) stages->phase = 2;
    scratch.peak = 0;
    // Drawn again through its knots, in place of the drafts.
    std::size_t dropped = 0;
    for (std::size_t k2 = first; k2 < pieces.size(); ++k2) dropped += pieces[k2]->points.size();
    scratch.points -= dropped;
    if (scratch.shared) {
        sharePoints(scratch);
        scratch.shared->points.fetch_sub(dropped);
    }
    pieces.resize(first);
    pieceFromCurveScratch(curves[k], periodicY, tolerance, knots, pieces, scratch);
}

// One curve drawn on its own, counted from zero: its pieces and what each stage counted
// against the limits, for checking them in curve order.
struct CurveDrawing {
    // The curve's pieces (curve set), when drawn to the end.
    PieceList pieces;
    // The stage reached: 0 the drafts, 1 the knots, 2 the drawing through the knots
    // (polyline curves only), 3 done.
    int phase = 0;
    // The largest point count tested while drawing the drafts, and while drawing through
    // the knots (0 when not redrawn); the end tests made; the points of the pieces.
    std::size_t draftPeak = 0;
    std::size_t redrawPeak = 0;
    std::size_t endTests = 0;
    std::size_t points = 0;
    // Stopped because the curves together passed the limits: the counts are incomplete.
    bool stopped = false;
    // Anything else thrown (out of memory), rethrown in curve order.
    std::exception_ptr error;
};

// Draws curve k on its own into drawing (scratch's counts reset first). A limit passed by
// the curve alone ends the drawing with the count that passed it noted.
void drawAlone(const std::vector<ContactCurve>& curves, std::size_t k,
               const std::vector<Point>& ends, bool periodicY, double tolerance,
               std::vector<double>& knots, PolylineScratch& scratch, CurveDrawing& drawing) {
    scratch.points = 0;
    scratch.peak = 0;
    scratch.endTests = 0;
    scratch.unshared = 0;
    CurveStages stages;
    bool finished = false;
    try {
        drawCurve(curves, k, ends, periodicY, tolerance, drawing.pieces, knots, scratch, &stages);
        sharePoints(scratch);
        finished = true;
    } catch (const WorkLimitExceeded&) {
        // The count that passed the limit is in the scratch.
    } catch (const SharedLimitPassed&) {
        drawing.stopped = true;
    } catch (...) {
        drawing.error = std::current_exception();
    }
    // Every count noted is one a run in curve order tests at the same stage.
    drawing.phase = stages.phase;
    drawing.draftPeak = stages.phase == 0 ? scratch.peak : stages.draftPeak;
    drawing.redrawPeak = stages.phase == 2 ? scratch.peak : 0;
    drawing.endTests = scratch.endTests;
    if (!finished) return;
    drawing.points = scratch.points;
    drawing.phase = 3;
    for (auto& piece : drawing.pieces) piece->curve = static_cast<std::int32_t>(k);
}

}  // namespace

void makeCurvePiecesSerially(bool periodicY, const ParamBox& box, double tolerance,
                             PieceList& pieces, const std::vector<ContactCurve>& curves,
                             const WorkLimits& limits) {
    PolylineScratch scratch = scratchFor(periodicY, box, limits);
    const std::vector<Point> ends = sortedCurveEnds(curves);
    std::vector<double> knots;
    std::vector<std::int32_t> curveOf;
    for (std::size_t k = 0; k < curves.size(); ++k) {
        const std::size_t first = pieces.size();
        drawCurve(curves, k, ends, periodicY, tolerance, pieces, knots, scratch);
        curveOf.resize(pieces.size(), static_cast<std::int32_t>(k));
        for (std::size_t k2 = first; k2 < pieces.size(); ++k2)
            pieces[k2]->curve = static_cast<std::int32_t>(k);
    }
    threadLoneEnds(pieces, curveOf, curves, tolerance);
    addBoxPieces(periodicY, pieces, box);
}

void makeCurvePieces(bool periodicY, const ParamBox& box, double tolerance, PieceList& pieces,
                     const std::vector<ContactCurve>& curves, const WorkLimits& limits) {
    // Every curve is drawn on its own, in parallel, counted from zero; the counts are then
    // checked in curve order against the limits as one run after another would have met
    // them: a stage passes a limit exactly when the counts of the curves before it plus
    // its own peak do. So the pieces and the first error are those of
    // makeCurvePiecesSerially whatever the thread count.
    const std::vector<Point> ends = sortedCurveEnds(curves);
    std::vector<CurveDrawing> drawings(curves.size());
    // The curves together stop soon after passing the limits, so that the threads never
    // hold much more than one run in curve order would.
    SharedWork shared;
    shared.pointLimit = limits.polylinePoints;
    shared.endTestLimit = limits.endTests;
    const PolylineScratch model = scratchFor(periodicY, box, limits);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, curves.size(), 16),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          PolylineScratch scratch = model;
                          scratch.shared = &shared;
                          std::vector<double> knots;
                          for (std::size_t k = range.begin(); k != range.end(); ++k)
                              drawAlone(curves, k, ends, periodicY, tolerance, knots, scratch,
                                        drawings[k]);
                      });
    std::size_t points = 0;
    std::size_t endTests = 0;
    for (const CurveDrawing& drawing : drawings) {
        if (drawing.draftPeak > limits.polylinePoints - std::min(points, limits.polylinePoints))
            throwPolylineLimit(limits.polylinePoints);
        if (drawing.phase >= 1 &&
            drawing.endTests > limits.endTests - std::min(endTests, limits.endTests))
            throwEndTestLimit(limits.endTests);
        if (drawing.phase >= 2 &&
            drawing.redrawPeak > limits.polylinePoints - std::min(points, limits.polylinePoints))
            throwPolylineLimit(limits.polylinePoints);
        if (drawing.error) std::rethrow_exception(drawing.error);
        if (drawing.phase != 3) {
            // Stopped on the shared count, which curves drawn out of order may pass
            // without the run in curve order passing the limits: that run decides.
            pieces.clear();
            makeCurvePiecesSerially(periodicY, box, tolerance, pieces, curves, limits);
            return;
        }
        points += drawing.points;
        endTests += drawing.endTests;
    }
    std::vector<std::int32_t> curveOf;
    for (std::size_t k = 0; k < drawings.size(); ++k) {
        for (auto& piece : drawings[k].pieces) pieces.push_back(std::move(piece));
        curveOf.resize(pieces.size(), static_cast<std::int32_t>(k));
    }
    drawings.clear();
    threadLoneEnds(pieces, curveOf, curves, tolerance);
    addBoxPieces(periodicY, pieces, box);
}

void addBoxPieces(bool periodicY, PieceList& pieces, const ParamBox& box) {
    pieces.push_back(makeSegmentPiece({box.xmax, box.ymin}, {box.xmax, box.ymax}, true));
    pieces.push_back(makeSegmentPiece({box.xmin, box.ymin}, {box.xmin, box.ymax}, false));
    if (!periodicY) {
        pieces.push_back(makeSegmentPiece({box.xmin, box.ymin}, {box.xmax, box.ymin}, true));
        pieces.push_back(makeSegmentPiece({box.xmin, box.ymax}, {box.xmax, box.ymax}, false));
        return;
    }
    // Curves cut at the seam end exactly on y = ymin or y = ymax; splitting the bottom and
    // top there makes those ends vertices of the box sides.
    std::vector<double> bottom;
    std::vector<double> top;
    for (const auto& piece : pieces) {
        for (const Point p : {piece->points.front(), piece->points.back()}) {
            if (p.y == box.ymin) {
                bottom.push_back(p.x);
            } else if (p.y == box.ymax) {
                top.push_back(p.x);
            }
        }
    }
    addSplitSide(bottom, box.xmin, box.xmax, box.ymin, true, pieces);
    addSplitSide(top, box.xmin, box.xmax, box.ymax, false, pieces);
}

void normalizeSteepPieces(PieceList& pieces) {
    const std::size_t count = pieces.size();
    for (std::size_t i = 0; i < count; ++i) {
        CurvePiece& piece = *pieces[i];
        if (piece.points.size() != 2) {
            continue;
        }
        const Point p0 = piece.points[0];
        const Point p1 = piece.points[1];
        // A piece only a few units in the last place wide cannot be ordered against
        // others by evaluation at an interior abscissa: there is none, or the few there
        // are put a crossing almost anywhere along its height. Such a piece is a vertical
        // contact whose ends were computed apart, or that of an element tilted by the
        // rounding of its ends. It becomes a vertical piece (handled without the status)
        // followed by a flat step as wide as it was.
        if (p0.x < p1.x && nearlyVertical(p0, p1) && std::fabs(p0.y - p1.y) > 1e-14) {
            piece.points[1] = {p0.x, p1.y};
            auto step = std::make_unique<CurvePiece>();
            step->points = {{p0.x, p1.y}, {p1.x, p1.y}};
            step->freeOnLeft = piece.freeOnLeft;
            step->curve = piece.curve;
            pieces.push_back(std::move(step));
        }
    }
}

std::int32_t segmentIndexAt(const CurvePiece& piece, double x) {
    // The abscissae of the points never decrease, so the smallest index is found by a
    // binary search over points[1 … n−2].
    const auto first = piece.points.begin() + 1;
    const auto last = piece.points.end() - 1;
    const auto it =
        std::upper_bound(first, last, x, [](double v, const Point& p) { return v < p.x; });
    return static_cast<std::int32_t>(it - first);
}

double pieceY(const CurvePiece& piece, double x, bool useCurrentSegment) {
    if (piece.isArc) {
        const double dx = x - piece.center.x;
        const double d2 = piece.radius * piece.radius - dx * dx;
        const double d = d2 >= 0 ? std::sqrt(d2) : 0.0;
        return piece.upper ? piece.center.y + d : piece.center.y - d;
    }
    const std::int32_t i = useCurrentSegment ? piece.segment : segmentIndexAt(piece, x);
    const Point p = piece.points[i];
    const Point q = piece.points[i + 1];
    const double u = (x - p.x) / (q.x - p.x);
    return (1 - u) * p.y + u * q.y;
}

double pieceSlope(const CurvePiece& piece, double x) {
    if (!piece.isArc) {
        const Point p = piece.points[piece.segment];
        const Point q = piece.points[piece.segment + 1];
        return (q.y - p.y) / (q.x - p.x);
    }
    const double dx = x - piece.center.x;
    const double d2 = piece.radius * piece.radius - dx * dx;
    if (d2 < 0) {
        return 1e20;
    }
    const double d = std::sqrt(d2);
    if (d == 0) {
        return 1e20;
    }
    return piece.upper ? (piece.center.x - x) / d : (x - piece.center.x) / d;
}

}  // namespace kinemap
