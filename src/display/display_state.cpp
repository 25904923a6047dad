#include "display/display_state.h"

#include <algorithm>
#include <cstddef>

#include "display/subsystem_hooks.h"

namespace kinemap {

namespace {

// The largest distance between an arc and the polyline drawn for it, in part units.
constexpr double outlineTolerance = 0.01;

// Seconds between animation frames: one frame advances the time by speed / 30, so 30
// frames a second show one time unit per second at speed 1.
constexpr double framePeriod = 1.0 / 30.0;

std::size_t strideOf(const DisplayState& state) {
    return state.mechanism->parts.size() + 1;
}

// The number of whole records of the state's trace.
std::size_t recordCount(const DisplayState& state) {
    return traceRecordCount(*state.trace, state.mechanism->parts.size());
}

// Positions between the record at the cursor and the next one, by the fraction of the
// time between them that displayTime has covered.
void interpolatePositions(DisplayState& state) {
    const std::vector<double>& values = state.trace->values;
    const std::size_t stride = strideOf(state);
    const std::size_t at = static_cast<std::size_t>(state.traceCursor);
    const double t0 = values[at];
    const double t1 = values[at + stride];
    // Two records of one time (a wrap-around) span no time; the cursor's record then
    // stands for the instant rather than dividing by zero.
    const double alpha = t1 > t0 ? (state.displayTime - t0) / (t1 - t0) : 0.0;
    for (std::size_t j = 0; j + 1 < stride; ++j) {
        state.displayPositions[j] =
            (1.0 - alpha) * values[at + 1 + j] + alpha * values[at + stride + 1 + j];
    }
}

// The record of the window with this identifier (the parts window when none has it).
ViewWindow& windowOf(DisplayState& state, int windowId) {
    return state.windows[static_cast<std::size_t>(windowIndexOf(state, windowId))];
}

// A pick at world point w in the window at index windowIndex.
void pick(DisplayState& state, int windowIndex, Point w) {
    if (state.pickMode == 0 || state.pickMode == 2) {
        state.pick1 = w;
        state.pickMode = 1;
        return;
    }
    state.pick2 = w;
    state.plannedPath.clear();
    const int pairIndex = state.windows[static_cast<std::size_t>(windowIndex)].pairIndex;
    // A second point picked in the parts window plans nothing: the points are not
    // configurations of any pair.
    if (pairIndex < 0) return;
    planPairPath(state.mechanism->pairs[static_cast<std::size_t>(pairIndex)], state.pick1,
                 state.pick2, state.plannedPath);
    state.pickMode = 2;
}

}  // namespace

DepthRange prepareParts(Mechanism& mechanism) {
    DepthRange range;
    const bool prepared = !mechanism.parts.empty() && !mechanism.parts.front().outlines.empty();
    for (Part& part : mechanism.parts) {
        if (prepared) {
            for (const Body& body : part.bodies) {
                range.low = std::min(range.low, body.depthLow);
                range.high = std::max(range.high, body.depthHigh);
            }
            continue;
        }
        preparePartOutlines(part, range, outlineTolerance);
        buildPartDrawables(part);
    }
    // Without any body the range is still empty (low above high); (0, 0) gives a valid
    // depth interval to project.
    if (range.low > range.high) range = {0.0, 0.0};
    return {range.low - 1.0, range.high + 1.0};
}

DisplayState makeDisplayState(Mechanism& mechanism, const ViewBox& view, const Trace& trace,
                              DepthRange depthRange) {
    DisplayState state;
    state.mechanism = &mechanism;
    state.trace = &trace;
    ViewWindow parts;
    parts.box = {view.xmin, view.xmax, view.ymin, view.ymax, depthRange.low, depthRange.high};
    parts.initialBox = parts.box;
    parts.pairIndex = -1;
    state.windows.push_back(parts);
    for (std::size_t i = 0; i < mechanism.pairs.size(); ++i) {
        const ParamBox& b = mechanism.pairs[i].box;
        ViewWindow window;
        window.box = {b.xmin, b.xmax, b.ymin, b.ymax, 0.0, 0.0};
        window.initialBox = window.box;
        window.pairIndex = static_cast<int>(i);
        state.windows.push_back(window);
    }
    state.displayPositions.assign(mechanism.parts.size(), 0.0);
    if (recordCount(state) > 0) {
        for (std::size_t j = 0; j < mechanism.parts.size(); ++j) {
            state.displayPositions[j] = trace.values[1 + j];
        }
    }
    state.menuLabels = {"Start animation",
                        "Next animation step",
                        "Previous animation step",
                        "Set animation speed",
                        "Draw parts in wireframe",
                        "Restore initial viewing box",
                        "Show contact zones",
                        "Set contact zone width",
                        "Save window in postscript",
                        "Exit",
                        "Start picking configurations",
                        "Show relative view"};
    return state;
}

std::string windowTitle(const Mechanism& mechanism, int pairIndex) {
    if (pairIndex < 0) return "parts";
    const Pair& pair = mechanism.pairs[static_cast<std::size_t>(pairIndex)];
    return pair.first->name + "/" + pair.second->name + " cspace";
}

int windowIndexOf(const DisplayState& state, int windowId) {
    for (std::size_t i = 0; i < state.windows.size(); ++i) {
        if (state.windows[i].windowId == windowId) return static_cast<int>(i);
    }
    return 0;
}

void advanceTime(DisplayState& state, double dt) {
    // One record spans no time to step through: stay on it (time 0, its positions).
    if (recordCount(state) < 2) return;
    const std::vector<double>& values = state.trace->values;
    const int stride = static_cast<int>(strideOf(state));
    const int n = static_cast<int>(recordCount(state)) * stride;
    const int last = n - stride;
    const double lastTime = values[static_cast<std::size_t>(last)];
    double t = state.displayTime + dt;
    if (t < 0.0) {
        // Stepping back before the start continues from the end.
        t = lastTime;
        state.traceCursor = n - 2 * stride;
    } else if (t >= lastTime) {
        // Stepping past the end continues from the start.
        t = 0.0;
        state.traceCursor = 0;
    } else if (dt > 0.0) {
        while (state.traceCursor < last &&
               values[static_cast<std::size_t>(state.traceCursor + stride)] < t) {
            state.traceCursor += stride;
        }
    } else {
        while (state.traceCursor > 0 && t < values[static_cast<std::size_t>(state.traceCursor)]) {
            state.traceCursor -= stride;
        }
    }
    state.displayTime = t;
    interpolatePositions(state);
}

bool animationFrame(DisplayState& state) {
    const double dt = state.speed * state.step;
    advanceTime(state, dt);
    const std::size_t records = recordCount(state);
    // Without a record to reach there is nothing to animate.
    if (records == 0) {
        state.animating = false;
        return false;
    }
    const double lastTime = state.trace->values[(records - 1) * strideOf(state)];
    // The animation stops at the end rather than wrapping to the start.
    if (lastTime <= state.displayTime + dt) {
        state.animating = false;
        return false;
    }
    return true;
}

double frameWait(double elapsedSeconds) {
    if (!(elapsedSeconds < framePeriod)) return 0.0;
    // A clock that went backwards still waits at most one period.
    return std::min(framePeriod, framePeriod - elapsedSeconds);
}

Point worldPoint(const ViewWindow& window, int x, int y) {
    // A window shrunk to nothing still maps its one pixel column and row.
    const double fx = static_cast<double>(x) / std::max(window.width, 1);
    const double fy = static_cast<double>(y) / std::max(window.height, 1);
    const WindowBox& b = window.box;
    return {(1.0 - fx) * b.xmin + fx * b.xmax, fy * b.ymin + (1.0 - fy) * b.ymax};
}

Point axisOrigin(const WindowBox& box) {
    const double a = box.xmin < 0.0 && 0.0 < box.xmax ? 0.0 : box.xmin;
    const double b = box.ymin < 0.0 && 0.0 < box.ymax ? 0.0 : box.ymin;
    return {a, b};
}

bool mouseButton(DisplayState& state, int windowId, MouseButton button, bool pressed, int x,
                 int y) {
    const int index = windowIndexOf(state, windowId);
    ViewWindow& window = state.windows[static_cast<std::size_t>(index)];
    const Point w = worldPoint(window, x, y);
    switch (button) {
        case MouseButton::Left:
            if (pressed) {
                state.dragAnchor = w;
                state.dragCorner = w;
                state.dragWindow = window.windowId;
                return true;
            }
            // A release without its press in this window (the press went to the menu or
            // to another window) has no rectangle to zoom to.
            if (state.dragWindow != window.windowId) return false;
            state.dragWindow = -1;
            // A click without a drag spans no area; zooming to it would leave an empty
            // view, so the box stays.
            if (w.x != state.dragAnchor.x && w.y != state.dragAnchor.y) {
                window.box.xmin = std::min(state.dragAnchor.x, w.x);
                window.box.xmax = std::max(state.dragAnchor.x, w.x);
                window.box.ymin = std::min(state.dragAnchor.y, w.y);
                window.box.ymax = std::max(state.dragAnchor.y, w.y);
            }
            return true;
        case MouseButton::Middle:
            if (pressed) return false;
            if (state.pickMode >= 0) {
                pick(state, index, w);
                return true;
            }
            // In the parts window the point is no configuration of any pair.
            if (window.pairIndex < 0) return false;
            {
                const Pair& pair =
                    state.mechanism->pairs[static_cast<std::size_t>(window.pairIndex)];
                const int first = partNumber(*state.mechanism, *pair.first);
                const int second = partNumber(*state.mechanism, *pair.second);
                if (first >= 0) state.displayPositions[static_cast<std::size_t>(first)] = w.x;
                if (second >= 0) state.displayPositions[static_cast<std::size_t>(second)] = w.y;
            }
            return true;
        case MouseButton::Right:
        case MouseButton::Wheel:
            // The right button belongs to the menu; wheel turns pick nothing.
            return false;
    }
    return false;
}

bool mouseMotion(DisplayState& state, int windowId, int x, int y) {
    if (state.dragWindow == -1) return false;
    state.dragCorner = worldPoint(windowOf(state, windowId), x, y);
    return true;
}

void reshapeWindow(DisplayState& state, int windowId, int width, int height) {
    ViewWindow& window = windowOf(state, windowId);
    window.width = width;
    window.height = height;
}

bool relativeViewShown(const DisplayState& state) {
    return state.relativeView && state.pickMode == 2 && state.mechanism->pairs.size() == 1;
}

Point displayedConfiguration(const DisplayState& state, const Pair& pair) {
    const int first = partNumber(*state.mechanism, *pair.first);
    const int second = partNumber(*state.mechanism, *pair.second);
    const double x = first >= 0 ? state.displayPositions[static_cast<std::size_t>(first)] : 0.0;
    const double y = second >= 0 ? state.displayPositions[static_cast<std::size_t>(second)] : 0.0;
    return {x, y};
}

}  // namespace kinemap
