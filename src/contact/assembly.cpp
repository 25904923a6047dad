#include "contact/assembly.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "contact/closed_loop.h"
#include "geometry/predicates.h"

namespace kinemap {

namespace {

// Half-range of the non-periodic y of a rotating/translating pair, for a vertical line
// whose contact holds for every displacement.
constexpr double unboundedDisplacement = 1e10;

// Relative distance within which two branches count as meeting at an abscissa: where
// the root term of a branch pair vanishes, its square root turns a rounding error of
// 1e-16 into 1e-8.
constexpr double branchesMeet = 1e-7;

// How far (in radians) an event may lie from the end two existence intervals share and
// still be taken at that end: the end is a double root, the event an independent solve.
constexpr double sharedEnd = 1e-12;

bool isVerticalLine(const CurveFunction& f) {
    return f.kind == CurveKind::Line && f.c[1] == 0.0;
}

double valueAt(const CurveFunction& f, double x) {
    bool valid = true;
    return evaluateCurve(f, x, valid);
}

// The events of one element, per existence interval (at most two) and branch.
struct ElementEvents {
    BranchEvents interval[2];  // by existence interval; interval[0] in the periodic case
};

// Whether a comes before b in the order of a list: by y along a vertical line,
// otherwise by x along the interval (lo, hi) (ascending from −π in the periodic case).
bool precedesOnBranch(Point a, Point b, bool vertical, double lo, double hi) {
    if (vertical) return b.y > a.y;
    return precedesIn(a.x, b.x, lo, hi);
}

// Inserts p before the first entry it precedes, unless an equal point already sits at
// that place (among the entries that tie with p in the list's order).
void insertOrdered(std::vector<Point>& list, Point p, bool vertical, double lo, double hi) {
    std::size_t k = 0;
    while (k < list.size() && !precedesOnBranch(p, list[k], vertical, lo, hi)) ++k;
    for (std::size_t j = k; j > 0; --j) {
        const Point q = list[j - 1];
        if (precedesOnBranch(q, p, vertical, lo, hi)) break;
        if (q == p) return;
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(k), p);
}

// Distance of the abscissa x from the nearer end of interval k, around the circle.
double distanceToInterval(double x, const std::vector<double>& intervals, int k) {
    return std::min(std::abs(wrapAngle(x - intervals[2 * k])),
                    std::abs(wrapAngle(x - intervals[2 * k + 1])));
}

// Whether the abscissa x lies on interval k, ends included; −π and π are one abscissa.
bool onInterval(double x, const std::vector<double>& intervals, int k) {
    const double lo = intervals[2 * k];
    const double hi = intervals[2 * k + 1];
    if (inAngleRange(x, lo, hi)) return true;
    return (x == -pi && inAngleRange(pi, lo, hi)) || (x == pi && inAngleRange(-pi, lo, hi));
}

// Distributes one element's events over the existence intervals and the branches.
void distributeEvents(const EventSet& events, int branchCount, const CurveFunction* branches,
                      const std::vector<double>& intervals, ElementEvents& out) {
    const bool vertical = isVerticalLine(branches[0]);
    // Places the event e on one existence interval.
    const auto place = [&](Point e, int interval) {
        int branch = 0;
        if (branchCount == 2) {
            const double f0 = valueAt(branches[0], e.x);
            const double f1 = valueAt(branches[1], e.x);
            double d0;
            double d1;
            if (vertical) {
                // The evaluations of a vertical line return its abscissa, an angle: an
                // event at −π lies on a line at π.
                d0 = std::abs(wrapAngle(e.x - f0));
                d1 = std::abs(wrapAngle(e.x - f1));
            } else if (branches[0].kind == CurveKind::CircleSweep) {
                // y is a displacement: no reduction.
                d0 = std::abs(e.y - f0);
                d1 = std::abs(e.y - f1);
            } else {
                d0 = std::abs(wrapAngle(e.y - f0));
                d1 = std::abs(wrapAngle(e.y - f1));
            }
            // Ties go to branch 0.
            if (d0 > d1) branch = 1;
            // Periodic branches that meet at the event's abscissa (an existence limit
            // that is a tangency) pass the contact from one to the other there: the event
            // bounds the ranges of both.
            if (intervals.empty() && !vertical &&
                std::abs(f1 - f0) <= branchesMeet * (1 + std::abs(f0) + std::abs(f1))) {
                insertOrdered(out.interval[0].onBranch[1 - branch], e, vertical, -pi, pi);
            }
        }
        double lo = -pi;
        double hi = pi;
        if (!intervals.empty()) {
            lo = intervals[2 * interval];
            hi = intervals[2 * interval + 1];
            // An interval that ends on the seam: an event there may have been solved on
            // the other side of it (π for the limit −π), and belongs at the interval's
            // end, not beyond it.
            if (lo < hi) {
                if (e.x > hi && e.x - twoPi >= lo) e.x -= twoPi;
                if (e.x < lo && e.x + twoPi <= hi) e.x += twoPi;
            }
        }
        insertOrdered(out.interval[interval].onBranch[branch], e, vertical, lo, hi);
    };
    for (Point e : events) {
        int interval = 0;
        if (intervals.size() == 4) {
            bool inFirst = onInterval(e.x, intervals, 0);
            bool inSecond = onInterval(e.x, intervals, 1);
            // Two intervals that share an end (where a centre passes over the other
            // pivot, the branches do not meet but part there): an event at that end,
            // solved there to rounding, bounds the ranges of both loops.
            for (const int k : {1, 3}) {
                const double shared = intervals[k];
                if (shared == intervals[(k + 1) % 4] &&
                    std::abs(wrapAngle(e.x - shared)) <= sharedEnd) {
                    e.x = shared;
                    inFirst = inSecond = true;
                }
            }
            if (inFirst && inSecond) place(e, 0);
            if (inSecond)
                interval = 1;
            else if (!inFirst &&
                     distanceToInterval(e.x, intervals, 0) > distanceToInterval(e.x, intervals, 1))
                interval = 1;
        }
        place(e, interval);
    }
}

// The membership test of a periodic range from a to b on branch f: whether the contact
// lies on the element named by which at most of the test points along the range (see
// rangeTestFractions). A Line branch is followed from a to b in y, through the seam of y
// when the range runs downward; any other branch in x, through the seam of x when b.x
// is not right of a.x. An invalid evaluation is a failed test.
bool middleInside(Point a, Point b, const CurveFunction& f, const Element& e1, int which,
                  const Point* pivotOffset, const Element& e2) {
    if (a == b) return false;
    int votes = 0;
    for (const double t : rangeTestFractions) {
        double x;
        double y;
        if (f.kind == CurveKind::Line) {
            x = a.x + t * (b.x - a.x);
            const double span = b.y > a.y ? b.y - a.y : b.y - a.y + twoPi;
            y = a.y + t * span;
            if (!(b.y > a.y)) y = wrapAngle(y);
        } else {
            const double span = b.x > a.x ? b.x - a.x : b.x - a.x + twoPi;
            x = wrapAngle(a.x + t * span);
            bool valid = true;
            y = evaluateCurve(f, x, valid);
            if (!valid) continue;
        }
        if (contactInside(e1, which, x, y, pivotOffset, e2)) ++votes;
    }
    return votes >= 2;
}

// The periodic ranges of one element (which = 0: e1, 1: e2) on every branch.
void periodicRanges(const Element& e1, const Element& e2, int which, int branchCount,
                    const CurveFunction* branches, const BranchEvents& events,
                    const Point* pivotOffset, std::vector<ContactRange>& ranges) {
    for (int i = 0; i < branchCount; ++i) {
        const CurveFunction& f = branches[i];
        const std::vector<Point>& list = events.onBranch[i];
        const bool onFirst = i == 0;
        const bool vertical = isVerticalLine(f);
        const std::size_t n = list.size();
        if (vertical && (which == 0 || n == 0)) {
            // The contact point on e1 depends on x alone, which is fixed along the line:
            // the line is in contact over its whole length or nowhere.
            const double x0 = valueAt(f, 0.0);
            if (contactInside(e1, 0, x0, 0.0, pivotOffset, e2)) {
                const double reach = pivotOffset ? pi : unboundedDisplacement;
                ranges.push_back({{x0, -reach}, {x0, reach}, onFirst, onFirst});
            }
            continue;
        }
        if (!vertical && n <= 1) {
            // A single event is a grazing touch of an element end: the contact point never
            // leaves the element, or never enters it.
            const Point a{-pi, valueAt(f, -pi)};
            const Point b{pi, a.y};
            if (middleInside(a, b, f, e1, which, pivotOffset, e2))
                ranges.push_back({a, b, onFirst, onFirst});
            continue;
        }
        // A translating segment slides past a rotating arc along a vertical line: the
        // displacement is not periodic, so the ranges do not close through a seam.
        const bool open = vertical && pivotOffset == nullptr && isArc(e1) && !isArc(e2);
        const std::size_t count = open ? (n == 0 ? 0 : n - 1) : n;
        for (std::size_t k = 0; k < count; ++k) {
            const Point a = list[k];
            const Point b = list[(k + 1) % n];
            if (middleInside(a, b, f, e1, which, pivotOffset, e2))
                ranges.push_back({a, b, onFirst, onFirst});
        }
    }
}

// A range cut at the seam into pieces that each run forward (by x, then y; by y for a
// vertical line).
struct SeamPieces {
    int count = 0;          // 0, 1 or 2
    ContactRange piece[2];  // in order along the range
};

SeamPieces splitAtSeam(ContactRange r, const CurveFunction& f, bool periodicY) {
    SeamPieces result;
    if (r.start == r.end) return result;
    if (isVerticalLine(f)) {
        // The seam of a vertical line is in y, and only when the second part rotates;
        // the displacement of a translating part has no seam.
        if (periodicY) {
            if (r.start.y == pi && r.end.y == -pi) return result;
            if (r.start.y == pi) r.start.y = -pi;
            if (r.end.y == -pi) r.end.y = pi;
        }
        if (r.start.y < r.end.y) {
            result.piece[result.count++] = r;
        } else if (periodicY) {
            const double x0 = r.start.x;
            result.piece[result.count++] = {r.start, {x0, pi}, r.startOnFirst, r.endOnFirst};
            result.piece[result.count++] = {{x0, -pi}, r.end, r.startOnFirst, r.endOnFirst};
        }
        return result;
    }
    if (r.start.x == pi && r.end.x == -pi) return result;
    if (r.start.x == pi) r.start.x = -pi;
    if (r.end.x == -pi) r.end.x = pi;
    if (lexLess(r.start, r.end)) {
        result.piece[result.count++] = r;
        return result;
    }
    const double ySeam = valueAt(f, pi);
    result.piece[result.count++] = {r.start, {pi, ySeam}, r.startOnFirst, r.endOnFirst};
    result.piece[result.count++] = {{-pi, ySeam}, r.end, r.startOnFirst, r.endOnFirst};
    return result;
}

// Along a branch: a before b, by y for a vertical line, else by x then y.
bool beforeOnBranch(Point a, Point b, bool vertical) {
    return vertical ? a.y < b.y : lexLess(a, b);
}

void emitPeriodic(const Element& e1, const Element& e2, const CurveFunction* branches,
                  const std::vector<ContactRange>& ranges2,
                  const std::vector<ContactRange>& ranges1, const Point* pivotOffset,
                  std::vector<ContactCurve>& out) {
    const bool periodicY = pivotOffset != nullptr;
    for (const ContactRange& r2 : ranges2) {
        const CurveFunction& f2 = branches[r2.startOnFirst ? 0 : 1];
        const SeamPieces p2 = splitAtSeam(r2, f2, periodicY);
        for (const ContactRange& r1 : ranges1) {
            if (r1.startOnFirst != r2.startOnFirst) continue;
            const SeamPieces p1 = splitAtSeam(r1, f2, periodicY);
            const bool vertical = isVerticalLine(f2);
            for (int i = 0; i < p2.count; ++i) {
                for (int j = 0; j < p1.count; ++j) {
                    const ContactRange& a = p2.piece[i];
                    const ContactRange& b = p1.piece[j];
                    const Point start =
                        beforeOnBranch(a.start, b.start, vertical) ? b.start : a.start;
                    const Point end = beforeOnBranch(a.end, b.end, vertical) ? a.end : b.end;
                    const bool forward = vertical ? end.y > start.y : end.x > start.x;
                    if (forward) out.push_back({&e1, &e2, start, end, f2});
                }
            }
        }
    }
}

}  // namespace

std::vector<double> collectExistenceIntervals(double* roots, int count,
                                              const CurveFunction& firstBranch) {
    std::vector<double> intervals;
    if (count <= 0) return intervals;
    std::sort(roots, roots + count);
    for (int i = 0; i < count; ++i) {
        const int j = i + 1 < count ? i + 1 : 0;
        if (roots[i] == roots[j]) continue;
        // Between the last root and the first the test goes through the seam.
        const double test = j == 0 ? wrapAngle((roots[count - 1] + roots[0] + twoPi) / 2)
                                   : (roots[i] + roots[j]) / 2;
        bool valid = true;
        evaluateCurve(firstBranch, test, valid);
        if (valid) {
            intervals.push_back(roots[i]);
            intervals.push_back(roots[j]);
        }
    }
    return intervals;
}

bool contactInside(const Element& e1, int which, double x, double y, const Point* pivotOffset,
                   const Element& e2) {
    const Element p1 = rotateElement(e1, x, {0.0, 0.0});
    const Element p2 =
        pivotOffset ? rotateElement(e2, y, *pivotOffset) : rotateElement(e2, 0.0, {y, 0.0});
    const bool arc1 = isArc(p1);
    const bool arc2 = isArc(p2);
    if (arc1 && arc2) {
        const double rho1 = p1.forward ? p1.radius : -p1.radius;
        const double rho2 = p2.forward ? p2.radius : -p2.radius;
        const double sum = rho1 + rho2;
        const Point d = p2.center - p1.center;
        const double length = vectorLength(d);
        // Concentric circles touch all round when the signed radii cancel, else nowhere.
        if (length == 0.0) return sum == 0.0;
        // u is e1's outward normal at the contact: towards e2's centre when the signed
        // radii add up positive (two convex arcs, or a convex arc inside a larger concave
        // one: away from it), against it when negative. On a contact curve |d| = |sum|, so
        // this is d / sum without dividing by a sum that may vanish.
        const Point u = ((sum < 0.0 ? -1.0 : 1.0) / length) * d;
        const Point p = p1.center + rho1 * u;
        return which == 0 ? onElement(p, u, p1) : onElement(p, -u, p2);
    }
    if (arc1 || arc2) {
        const Element& arc = arc1 ? p1 : p2;
        const Element& segment = arc1 ? p2 : p1;
        const Line line = carrierLine(segment, true);
        const Point n{line.a, line.b};
        // The touching point: the point of the arc whose outward normal is −n (for a
        // concave arc the side of the circle facing along n).
        const double rho = arc.forward ? arc.radius : -arc.radius;
        const Point p = arc.center - rho * n;
        const bool testSegment = (which == 0) != arc1;
        return testSegment ? onElement(p, -n, segment) : onElement(p, -n, arc);
    }
    return false;
}

Point branchMidpoint(double x, const CurveFunction* branches) {
    const double f0 = valueAt(branches[0], x);
    const double f1 = valueAt(branches[1], x);
    // A displacement (the branches of a rotating arc against a translating one) is
    // averaged as it is; an angle round the circle, so that branches meeting on the
    // seam of y (at π and at −π) meet there and not at 0.
    if (branches[0].kind == CurveKind::CircleSweep) return {x, (f0 + f1) / 2};
    return {x, wrapAngle(f0 + wrapAngle(f1 - f0) / 2)};
}

void assembleContactCurves(const Element& e1, const Element& e2, int branchCount,
                           const CurveFunction* branches,
                           const std::vector<double>& existenceIntervals,
                           const EventSet& secondElementEvents, const EventSet& firstElementEvents,
                           const Point* pivotOffset, std::vector<ContactCurve>& out) {
    if (branchCount < 1) return;
    ElementEvents events2;
    ElementEvents events1;
    distributeEvents(secondElementEvents, branchCount, branches, existenceIntervals, events2);
    distributeEvents(firstElementEvents, branchCount, branches, existenceIntervals, events1);

    if (existenceIntervals.empty()) {
        std::vector<ContactRange> ranges2;
        std::vector<ContactRange> ranges1;
        periodicRanges(e1, e2, 1, branchCount, branches, events2.interval[0], pivotOffset, ranges2);
        periodicRanges(e1, e2, 0, branchCount, branches, events1.interval[0], pivotOffset, ranges1);
        emitPeriodic(e1, e2, branches, ranges2, ranges1, pivotOffset, out);
        return;
    }
    // A closed loop needs its two branches.
    if (branchCount != 2) return;
    const std::size_t intervalCount = std::min<std::size_t>(existenceIntervals.size() / 2, 2);
    for (std::size_t k = 0; k < intervalCount; ++k) {
        assembleClosedLoop(e1, e2, branches, existenceIntervals[2 * k],
                           existenceIntervals[2 * k + 1], events2.interval[k], events1.interval[k],
                           pivotOffset, out);
    }
}

}  // namespace kinemap
