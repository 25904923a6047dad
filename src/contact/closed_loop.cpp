#include "contact/closed_loop.h"

#include <algorithm>
#include <cmath>

#include "contact/assembly.h"
#include "geometry/predicates.h"

namespace kinemap {

namespace {

double valueAt(const CurveFunction& f, double x) {
    bool valid = true;
    return evaluateCurve(f, x, valid);
}

// Coordinates along the closed curve over one existence interval. x is unwrapped into
// [lo, hi + 2π] for an interval that wraps; a point's position runs from 0 at lo along
// the lower branch to `length` at hi, and back along the upper branch to 2·length.
struct LoopFrame {
    double lo = 0;  // the interval as given, each in [−π, π]
    double hi = 0;
    bool wraps = false;  // lo > hi
    // Middle of the excluded gap (hi, lo) of a wrapping interval: abscissas below it
    // belong to the part of the interval after the seam.
    double gapMiddle = 0;
    double hiUnwrapped = 0;  // hi, plus 2π for a wrapping interval
    double length = 0;       // hiUnwrapped − lo

    LoopFrame(double lower, double upper) : lo(lower), hi(upper), wraps(lower > upper) {
        gapMiddle = (lo + hi) / 2;
        hiUnwrapped = wraps ? hi + twoPi : hi;
        length = hiUnwrapped - lo;
    }
    double unwrap(double x) const { return wraps && x < gapMiddle ? x + twoPi : x; }
    double position(Point p, bool lower) const {
        const double u = unwrap(p.x);
        return lower ? u - lo : length + (hiUnwrapped - u);
    }
};

// An event on the closed curve.
struct LoopEvent {
    Point point;
    bool lower = true;  // on the lower branch
};

// A range of the closed curve, or the whole curve.
struct LoopRange {
    ContactRange range;
    bool whole = false;  // the range (P, P) that stands for the whole loop
};

// The closed curve of one existence interval, with its lower and upper branch, and the
// sink of the pieces it emits.
struct ClosedLoop {
    ClosedLoop(const Element& first, const Element& second, const CurveFunction* branches,
               double lo, double hi, const Point* pivotOffset, std::vector<ContactCurve>& out)
        : e1_(first), e2_(second), frame_(lo, hi), pivot_(pivotOffset), out_(out) {
        // Branch 0 becomes the lower branch: compared just after lo for a wrapping
        // interval, at the middle otherwise.
        const double t = lo + std::max((hi - lo) / 2, 1e-4);
        swapped_ = valueAt(branches[1], t) < valueAt(branches[0], t);
        f_[0] = branches[swapped_ ? 1 : 0];
        f_[1] = branches[swapped_ ? 0 : 1];
        meetLo_ = branchMidpoint(lo, f_);
        meetHi_ = branchMidpoint(hi, f_);
    }

    void run(const BranchEvents& secondEvents, const BranchEvents& firstEvents) {
        const std::vector<LoopRange> ranges2 = rangesOf(1, secondEvents);
        const std::vector<LoopRange> ranges1 = rangesOf(0, firstEvents);
        for (const LoopRange& r2 : ranges2)
            for (const LoopRange& r1 : ranges1) intersect(r2, r1);
    }

    // The ranges of one element (which = 0: e1, 1: e2) between consecutive events
    // around the loop whose middle passes the contact test.
    std::vector<LoopRange> rangesOf(int which, const BranchEvents& events) const {
        const std::vector<Point>& lowerList = events.onBranch[swapped_ ? 1 : 0];
        const std::vector<Point>& upperList = events.onBranch[swapped_ ? 0 : 1];
        std::vector<LoopEvent> sequence;
        sequence.reserve(lowerList.size() + upperList.size());
        for (const Point p : lowerList) sequence.push_back({p, true});
        for (auto it = upperList.rbegin(); it != upperList.rend(); ++it)
            sequence.push_back({*it, false});
        // Events at one position are one configuration: the two roots of a tangency (an
        // element end grazing the other element) differ by a unit in the last place of x,
        // which the position may round away. Kept apart they would bound a range of no
        // width and a range whose two ends share a position, which holds nothing.
        std::vector<LoopEvent> distinct;
        distinct.reserve(sequence.size());
        for (const LoopEvent& e : sequence)
            if (distinct.empty() ||
                frame_.position(e.point, e.lower) !=
                    frame_.position(distinct.back().point, distinct.back().lower))
                distinct.push_back(e);
        if (distinct.size() > 1 &&
            frame_.position(distinct.front().point, distinct.front().lower) ==
                frame_.position(distinct.back().point, distinct.back().lower))
            distinct.pop_back();
        sequence = std::move(distinct);

        std::vector<LoopRange> ranges;
        if (sequence.size() <= 1) {
            // The contact point never crosses an end of the element (one event is a
            // grazing touch): the whole loop is in or out. The test points start a
            // quarter of the way round, so that none falls on a meeting point.
            if (stretchInside(which, 0.5 * frame_.length, 2 * frame_.length))
                ranges.push_back({{meetLo_, meetLo_, true, false}, true});
            return ranges;
        }
        const std::size_t n = sequence.size();
        for (std::size_t k = 0; k < n; ++k) {
            const LoopEvent& a = sequence[k];
            const LoopEvent& b = sequence[(k + 1) % n];
            if (middleInside(which, a, b))
                ranges.push_back({{a.point, b.point, a.lower, b.lower}, false});
        }
        return ranges;
    }

    // The configuration at a position along the loop (LoopFrame::position), taken
    // modulo the loop's length: on the lower branch from lo to hi, then on the upper
    // branch back to lo.
    Point atPosition(double u) const {
        const double total = 2 * frame_.length;
        u = std::fmod(u, total);
        if (u < 0) u += total;
        const bool lower = u <= frame_.length;
        const double x =
            wrapAngle(lower ? frame_.lo + u : frame_.hiUnwrapped - (u - frame_.length));
        return {x, valueAt(f_[lower ? 0 : 1], x)};
    }

    // The membership test of the loop stretch from position us onward over span: the
    // contact lies on the element at most of the test points (rangeTestFractions). The
    // validity of the evaluation is not looked at: near the meeting points rounding may
    // make a branch formally invalid, and its value there is still the meeting point.
    bool stretchInside(int which, double us, double span) const {
        int votes = 0;
        for (const double t : rangeTestFractions) {
            const Point q = atPosition(us + t * span);
            if (contactInside(e1_, which, q.x, q.y, pivot_, e2_)) ++votes;
        }
        return votes >= 2;
    }

    // The membership test of the range a → b, which runs along the loop in its direction.
    bool middleInside(int which, const LoopEvent& a, const LoopEvent& b) const {
        const double us = frame_.position(a.point, a.lower);
        double ue = frame_.position(b.point, b.lower);
        if (ue <= us) ue += 2 * frame_.length;
        return stretchInside(which, us, ue - us);
    }

    // Whether p lies on the range in loop order, ends included.
    bool inside(Point p, bool lower, const ContactRange& r) const {
        const double u = frame_.position(p, lower);
        const double us = frame_.position(r.start, r.startOnFirst);
        const double ue = frame_.position(r.end, r.endOnFirst);
        return us <= ue ? us <= u && u <= ue : u >= us || u <= ue;
    }

    void intersect(const LoopRange& r2, const LoopRange& r1) {
        if (r2.whole) {
            cut(r1.range);
            return;
        }
        if (r1.whole) {
            cut(r2.range);
            return;
        }
        const ContactRange& a = r1.range;
        const ContactRange& b = r2.range;
        // Ends of the two ranges that meet at the same abscissa on the same branch: the
        // ranges share only that contact, which is kept as a vertical piece.
        const LoopEvent endsOf1[2] = {{a.start, a.startOnFirst}, {a.end, a.endOnFirst}};
        const LoopEvent endsOf2[2] = {{b.start, b.startOnFirst}, {b.end, b.endOnFirst}};
        for (const LoopEvent& p : endsOf1) {
            for (const LoopEvent& q : endsOf2) {
                if (p.lower != q.lower || p.point.x != q.point.x || p.point.y == q.point.y)
                    continue;
                const bool pBelow = p.point.y < q.point.y;
                out_.push_back({&e1_, &e2_, pBelow ? p.point : q.point, pBelow ? q.point : p.point,
                                f_[p.lower ? 0 : 1]});
            }
        }
        if (!(a.startOnFirst == b.endOnFirst && a.start.x == b.end.x) &&
            inside(a.start, a.startOnFirst, b)) {
            if (inside(b.end, b.endOnFirst, a))
                cut({a.start, b.end, a.startOnFirst, b.endOnFirst});
            else
                cut(a);
        }
        // Starts on the same branch at the same abscissa are one start (their ordinates
        // differ by rounding at most): the first candidate already covers the common
        // stretch, and a second would duplicate it.
        const bool sameStart = b.startOnFirst == a.startOnFirst && b.start.x == a.start.x;
        if (!sameStart && !(b.startOnFirst == a.endOnFirst && b.start.x == a.end.x) &&
            inside(b.start, b.startOnFirst, a)) {
            if (inside(a.end, a.endOnFirst, b))
                cut({b.start, a.end, b.startOnFirst, a.endOnFirst});
            else
                cut(b);
        }
    }

    // Cuts a range of the loop at lo and hi, where the branches meet, into pieces that
    // each lie on one branch, and emits them running with increasing x.
    void cut(const ContactRange& r) {
        const double us = frame_.position(r.start, r.startOnFirst);
        const double ue = frame_.position(r.end, r.endOnFirst);
        // An end of the range exactly at the abscissa where the branches meet is that
        // meeting point, computed another way: the contact reaches an end of an element
        // just where the loop turns. The neighbouring element's curve ends at the event
        // itself, so the pieces here end there too, or the two would miss each other by
        // a rounding error and leave a gap in the arrangement.
        const auto meeting = [&r](Point m) {
            if (r.start.x == m.x) return r.start;
            if (r.end.x == m.x) return r.end;
            return m;
        };
        const Point meetLo = meeting(meetLo_);
        const Point meetHi = meeting(meetHi_);
        if (r.startOnFirst && r.endOnFirst && us <= ue) {
            emit(true, r.start, r.end);
        } else if (!r.startOnFirst && !r.endOnFirst && us <= ue) {
            emit(false, r.end, r.start);
        } else if (r.startOnFirst && !r.endOnFirst) {
            emit(true, r.start, meetHi);
            emit(false, r.end, meetHi);
        } else if (!r.startOnFirst && r.endOnFirst) {
            emit(false, meetLo, r.start);
            emit(true, meetLo, r.end);
        } else if (r.startOnFirst) {
            // Lower to lower the long way round: past hi, the whole upper branch, past lo.
            emit(true, r.start, meetHi);
            emit(false, meetLo, meetHi);
            emit(true, meetLo, r.end);
        } else {
            emit(false, meetLo, r.start);
            emit(true, meetLo, meetHi);
            emit(false, r.end, meetHi);
        }
    }

    // Emits the piece of one branch from a to b, a left of b along the loop's unwrapped
    // x, cut at the seam x = ±π when it runs through it; the ends are placed by their
    // unwrapped abscissae, so an end stored on the other side of the seam (−π for the
    // seam reached from the left) lands where the piece has it. Pieces without width
    // (an event exactly at a meeting point, or both ends on the seam) are dropped.
    void emit(bool lower, Point a, Point b) {
        const CurveFunction& f = f_[lower ? 0 : 1];
        const double xa = frame_.unwrap(a.x);
        const double xb = frame_.unwrap(b.x);
        if (!(xa < xb)) return;
        if (xb <= pi) {
            a.x = xa;
            b.x = xb;
            push(f, a, b);
        } else if (xa >= pi) {
            a.x = xa - twoPi;
            b.x = xb - twoPi;
            push(f, a, b);
        } else {
            const double ySeam = valueAt(f, pi);
            a.x = xa;
            b.x = xb - twoPi;
            push(f, a, {pi, ySeam});
            push(f, {-pi, ySeam}, b);
        }
    }

    void push(const CurveFunction& f, Point a, Point b) {
        if (a.x < b.x) out_.push_back({&e1_, &e2_, a, b, f});
    }

    const Element& e1_;  // the first part's element
    const Element& e2_;  // the second part's element
    LoopFrame frame_;
    const Point* pivot_;  // the second pivot for two rotating parts, else null
    std::vector<ContactCurve>& out_;
    // The given branches were upper first: the event lists are read the other way round.
    bool swapped_ = false;
    // The lower and the upper branch of this interval.
    CurveFunction f_[2];
    // Where the branches meet, at lo and at hi.
    Point meetLo_;
    Point meetHi_;
};

}  // namespace

void assembleClosedLoop(const Element& e1, const Element& e2, const CurveFunction* branches,
                        double lo, double hi, const BranchEvents& secondEvents,
                        const BranchEvents& firstEvents, const Point* pivotOffset,
                        std::vector<ContactCurve>& out) {
    ClosedLoop loop(e1, e2, branches, lo, hi, pivotOffset, out);
    loop.run(secondEvents, firstEvents);
}

}  // namespace kinemap
