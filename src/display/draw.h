#pragma once

#include "cspace/drawable.h"
#include "cspace/pair.h"
#include "display/display_state.h"
#include "model/part.h"

// Fixed-function OpenGL drawing of the windows' contents. Each call draws into the
// current GL context, which the caller has made current; the vertex-array client state
// must be enabled.

namespace kinemap {

// Draws a drawable in colour: when filled, its triangles in colour and then its loops in
// black; otherwise its loops in colour. Each loop is one line strip.
void drawDrawable(const Drawable& drawable, Color color, bool filled);

// The parts window: every part at its displayed position under depth testing, filled or
// as outlines, on white; or the relative view when it is shown (relativePlacements of
// the planned path); then partsOverlay in black. Leaves the window's projection set.
void drawPartsWindow(const DisplayState& state, const ViewWindow& window);

// A configuration-space window of its pair: grey blocked space, white free space, green
// contact zones when shown, black axes, the red trace path, the green current
// configuration, and the picked points and planned path in blue; then pairOverlay in
// black with the pair's status lines from state.pairStatus (none before
// refreshPairStatus). Leaves the window's projection set.
void drawPairWindow(const DisplayState& state, const ViewWindow& window, const Pair& pair);

// The zoom rectangle being dragged, a closed blue loop through the anchor and the
// corner, at depth z of the window's current model-view frame.
void drawZoomRectangle(const DisplayState& state, double z);

}  // namespace kinemap
