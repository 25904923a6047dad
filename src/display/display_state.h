#pragma once

#include <array>
#include <string>
#include <vector>

#include "cspace/drawable.h"
#include "geometry/element.h"
#include "measures/measures.h"
#include "model/mechanism.h"
#include "simulation/motion_script.h"
#include "simulation/trace.h"

// The display's state and the rules that change it: time stepping, animation frames,
// zooming, picking and the world coordinates of pixels. Nothing here touches the window
// system, so the rules run without a display; the window callbacks only translate events
// into these calls and draw what the state says.

namespace kinemap {

// What one window shows: a rectangle of its plane (the part plane, or the pair's
// configuration plane with the first part's parameter on x) and, for the parts window,
// the depth interval the drawing covers.
struct WindowBox {
    double xmin = 0.0;
    double xmax = 0.0;
    double ymin = 0.0;
    double ymax = 0.0;
    // Parts window: lowest and highest depth drawn, the bodies' range widened by 1 on
    // both sides. Unused by configuration-space windows.
    double depthLow = 0.0;
    double depthHigh = 0.0;
};

// One window of the display.
struct ViewWindow {
    // Size in pixels: 500 × 500 at creation, then as the window system reports it.
    int width = 500;
    int height = 500;
    // The window system's identifier; 0 until the window exists (identifiers start at 1).
    int windowId = 0;
    // The current view, changed by zooming and restoring.
    WindowBox box;
    // The view at creation, for "Restore initial viewing box".
    WindowBox initialBox;
    // -1 for the parts window; otherwise the index of the window's pair in the mechanism.
    int pairIndex = -1;
};

// The number of entries of the shared menu; entry values run from 1 to this.
constexpr int menuEntryCount = 12;

// The readout a configuration-space window shows, kept until the pair's displayed
// configuration changes, so that frames of an unchanged configuration compute nothing.
struct PairStatus {
    // The pair prepared for readouts at the first readout; index null before.
    PreparedMeasures prepared;
    // lines were made for configuration.
    bool valid = false;
    Point configuration;
    // The readout lines (see readoutLines), UTF-8; empty for a pair without free space.
    std::vector<std::string> lines;
    // How many readouts the pair has computed so far; frames that found the lines up to
    // date add none.
    int readouts = 0;
};

// The state of the display for the whole run.
struct DisplayState {
    // Not owned: the driver's mechanism. Only read, except that contact zones are
    // stored in its pairs.
    Mechanism* mechanism = nullptr;
    // Not owned: the driver's trace, records of 1 + partCount doubles.
    const Trace* trace = nullptr;
    // The parts window first, then one window per pair in pair order.
    std::vector<ViewWindow> windows;
    // The time shown, within [0, the last record's time].
    double displayTime = 0.0;
    // Index in the trace (in doubles) of the time value of the record at or before
    // displayTime; a multiple of partCount + 1.
    int traceCursor = 0;
    // Position of every part at displayTime, interpolated between trace records.
    std::vector<double> displayPositions;
    bool animating = false;
    // Parts drawn filled with black outlines; false: outlines only, in the parts' colours.
    bool filled = true;
    bool zonesShown = false;
    // The parts window shows the relative view along the planned path.
    bool relativeView = false;
    // -1 off; 0 waiting for the first point; 1 first point picked; 2 both picked.
    int pickMode = -1;
    // Picked configurations, in the plane of the window they were picked in.
    Point pick1;
    Point pick2;
    // The path planned between pick1 and pick2 through the pair's free space.
    std::vector<Point> plannedPath;
    // windowId of the window in which a zoom rectangle is being dragged, -1 when none.
    int dragWindow = -1;
    // Corners of the zoom rectangle, in world coordinates of dragWindow.
    Point dragAnchor;
    Point dragCorner;
    // Animation speed: time units per second of animation; may be zero or negative.
    double speed = 1.0;
    // Time units per frame at speed 1: 1/30, so that 30 frames make one time unit.
    double step = 1.0 / 30.0;
    // Contact-zone width, in the units of the configuration planes.
    double zoneWidth = 0.01;
    // Current labels of the menu entries 1 … menuEntryCount (index = value − 1).
    std::array<std::string, menuEntryCount> menuLabels;
    // One per pair once refreshPairStatus has run, in pair order.
    std::vector<PairStatus> pairStatus;
};

// The display set-up of the parts, done once before the windows exist: when the first
// part has no outlines yet, every part gets its outline polylines (tolerance 0.01) and
// its drawables. Returns the depth range of all bodies widened by 1 at both ends, the
// depth interval of the parts window. A mechanism without bodies gives (−1, 1).
DepthRange prepareParts(Mechanism& mechanism);

// The state at set-up: one window record per window (ids still 0) with its box, time 0,
// the positions of the first trace record, the initial menu labels. The parts window's
// box is the view box with the depth range; a pair window's box is the pair's box.
// An empty trace leaves every displayed position at 0.
DisplayState makeDisplayState(Mechanism& mechanism, const ViewBox& view, const Trace& trace,
                              DepthRange depthRange);

// The title of a window: "parts" for pairIndex -1, otherwise the pair's first part's
// name, "/", the second part's name and " cspace".
std::string windowTitle(const Mechanism& mechanism, int pairIndex);

// The index in state.windows of the window with this identifier; 0 (the parts window)
// when none has it.
int windowIndexOf(const DisplayState& state, int windowId);

// Moves displayTime by dt with the wrap rules: before 0 it continues from the last
// record's time, at or past the last record's time it continues from 0; the cursor
// follows and the positions are interpolated between the cursor's record and the next.
// A trace of one record (or none) stays where it is: time 0 and that record's positions.
void advanceTime(DisplayState& state, double dt);

// One animation frame, after the windows are drawn: advances the time by speed · step,
// then stops the animation when the next frame would reach the last record's time.
// Returns whether another frame should follow.
bool animationFrame(DisplayState& state);

// Seconds to wait after a frame that took elapsedSeconds so that frames follow each
// other every 1/30 s; 0 when the frame took that long or longer.
double frameWait(double elapsedSeconds);

// The world point under pixel (x, y) of a window (pixel y grows downwards): the left
// edge of the window is xmin, the top edge ymax.
Point worldPoint(const ViewWindow& window, int x, int y);

// The point at which a configuration-space window draws its axes: x = 0 when the box
// spans 0 in x strictly, otherwise xmin; likewise y.
Point axisOrigin(const WindowBox& box);

// Mouse buttons as the display tells them apart; the right button opens the menu.
enum class MouseButton { Left, Middle, Right, Wheel };

// A button pressed or released at pixel (x, y) in the window windowId. Left: press
// starts a zoom rectangle, release zooms the window to it (a rectangle of zero width or
// height, a click, leaves the box as it is). Middle release: a pick in pick mode;
// otherwise, in a configuration-space window, the pair's two parts are shown at the
// configuration under the pointer (in the parts window it does nothing). Returns whether
// a redisplay is needed.
bool mouseButton(DisplayState& state, int windowId, MouseButton button, bool pressed, int x, int y);

// The pointer moved to (x, y) with a button held: while a zoom rectangle is dragged its
// corner follows. Returns whether a redisplay is needed.
bool mouseMotion(DisplayState& state, int windowId, int x, int y);

// The window system gave the window a new size in pixels.
void reshapeWindow(DisplayState& state, int windowId, int width, int height);

// Whether the parts window shows the relative view: relativeView on, both points picked
// and exactly one pair.
bool relativeViewShown(const DisplayState& state);

// The displayed configuration of a pair: the displayed positions of its first and
// second parts.
Point displayedConfiguration(const DisplayState& state, const Pair& pair);

}  // namespace kinemap
