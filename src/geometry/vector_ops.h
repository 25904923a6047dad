#pragma once

#include <cmath>

namespace kinemap {

// A point or direction of the part plane, or a configuration (x, y) of a pair.
struct Point {
    double x = 0.0;
    double y = 0.0;
};

// Exact, bitwise comparison: end points and normals are copied from record to record,
// never recomputed, so equality is meaningful without a tolerance.
inline bool operator==(Point a, Point b) {
    return a.x == b.x && a.y == b.y;
}
inline bool operator!=(Point a, Point b) {
    return !(a == b);
}
inline Point operator+(Point a, Point b) {
    return {a.x + b.x, a.y + b.y};
}
inline Point operator-(Point a, Point b) {
    return {a.x - b.x, a.y - b.y};
}
inline Point operator-(Point a) {
    return {-a.x, -a.y};
}
inline Point operator*(double k, Point a) {
    return {k * a.x, k * a.y};
}
inline double dot(Point a, Point b) {
    return a.x * b.x + a.y * b.y;
}
// a × b = a.x·b.y − a.y·b.x; positive when b lies counter-clockwise of a.
inline double cross(Point a, Point b) {
    return a.x * b.y - a.y * b.x;
}

// The Euclidean length of v without overflow or underflow in the squares: √(x² + y²)
// rounded as written wherever x² + y² is a normal double (bit for bit the plain
// formula), else computed with v scaled by its larger component. Infinite when a
// component is, NaN when one is NaN (and none infinite).
double vectorLength(Point v);

// Whether v is a usable direction: both components finite and not both zero.
inline bool hasDirection(Point v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && (v.x != 0 || v.y != 0);
}

// v divided by its length (vectorLength), so any finite non-zero vector gives a unit
// vector, however large or small. A vector without a direction (zero, infinite or NaN
// components) gives (0, 0), which every caller reads as "no direction".
Point unitVector(Point v);

// p turned counter-clockwise by the angle whose cosine and sine are c and s:
// (c·x − s·y, s·x + c·y), as written.
inline Point rotateBy(Point p, double c, double s) {
    return {c * p.x - s * p.y, s * p.x + c * p.y};
}

// p turned counter-clockwise by angle (radians): rotateBy with the angle's cosine and sine.
inline Point rotateByAngle(Point p, double angle) {
    return rotateBy(p, std::cos(angle), std::sin(angle));
}

// v divided by √(x² + y²) as written, without the guards of unitVector: NaN components
// for the zero vector, and 0 or NaN where the squares overflow or underflow. For
// callers whose vectors are known to be of ordinary size and non-zero, and whose
// results must stay those of this plain formula.
inline Point plainUnit(Point v) {
    const double length = std::sqrt(v.x * v.x + v.y * v.y);
    return {v.x / length, v.y / length};
}

// The lexicographic order of points: by x, then by y; exact comparisons.
inline bool lexLess(Point a, Point b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

}  // namespace kinemap
