#include "display/draw.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cstddef>
#include <numbers>
#include <string>
#include <string_view>

#include "display/overlay.h"
#include "display/relative_view.h"

namespace kinemap {

namespace {

constexpr Color black{0.0f, 0.0f, 0.0f};
constexpr Color red{1.0f, 0.0f, 0.0f};
constexpr Color white{1.0f, 1.0f, 1.0f};
constexpr double degreesPerRadian = 180.0 / std::numbers::pi;

void setColor(Color c) {
    glColor3f(c.red, c.green, c.blue);
}

// Draws every drawable of a part placed with its frame's origin at origin, turned by
// angle radians.
void drawPartAt(const Part& part, Point origin, double angle, bool filled) {
    glPushMatrix();
    // GL applies the last transformation to the vertices first: the part turns about its own
    // origin and is then moved. Swapping the two calls would swing it around the world origin.
    glTranslated(origin.x, origin.y, 0.0);
    glRotated(angle * degreesPerRadian, 0.0, 0.0, 1.0);
    for (const Drawable& drawable : part.drawables) drawDrawable(drawable, part.color, filled);
    glPopMatrix();
}

// The pair's second part held, filled, and its first part's outlines at every
// configuration of the planned path, placed against the second as at that configuration.
void drawRelativeView(const DisplayState& state) {
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const Pair& pair = state.mechanism->pairs.front();
    const RelativePlacements placed = relativePlacements(pair, state.plannedPath);
    drawPartAt(*pair.second, placed.second.origin, placed.second.angle, true);
    for (const Placement& p : placed.first) drawPartAt(*pair.first, p.origin, p.angle, false);
}

// The font of every string drawn in the windows.
void* const overlayFont = GLUT_BITMAP_HELVETICA_12;

int bitmapWidth(std::string_view latin1) {
    int width = 0;
    for (const char c : latin1) {
        width += glutBitmapWidth(overlayFont, static_cast<unsigned char>(c));
    }
    return width;
}

// Draws an overlay in black over the window's contents, in window pixels with y
// downwards; the projection and model-view matrices are replaced.
void drawOverlay(const WindowOverlay& overlay, const ViewWindow& window) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, window.width, window.height, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    // Every string first in white, moved by a pixel each way, then every one in black
    // over it: a halo that keeps the text legible over outlines, the trace and grey, and
    // that never covers the glyphs of a string next to it.
    const int offsets[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    const auto draw = [](const OverlayText& t, int dx, int dy) {
        glRasterPos2i(t.x + dx, t.baseline + dy);
        for (const char c : t.text) glutBitmapCharacter(overlayFont, static_cast<unsigned char>(c));
    };
    // The raster position takes the current colour at the time it is set.
    setColor(white);
    for (const OverlayText& t : overlay.texts) {
        if (!t.shown) continue;
        for (const auto& d : offsets) draw(t, d[0], d[1]);
    }
    setColor(black);
    for (const OverlayText& t : overlay.texts) {
        if (t.shown) draw(t, 0, 0);
    }
    // The marks last: a label's halo may reach the end of its mark.
    glLineWidth(1.0f);
    glBegin(GL_LINES);
    // Pixel centres, so that a one-pixel line covers the pixels it names.
    for (const OverlayLine& m : overlay.marks) {
        glVertex2d(m.x0 + 0.5, m.y0 + 0.5);
        glVertex2d(m.x1 + 0.5, m.y1 + 0.5);
    }
    glEnd();
}

// Points of a picked configuration or the displayed one, point size already set.
void drawPoint(Point p) {
    glBegin(GL_POINTS);
    glVertex2d(p.x, p.y);
    glEnd();
}

}  // namespace

void drawDrawable(const Drawable& drawable, Color color, bool filled) {
    setColor(color);
    if (filled) {
        if (drawable.triangleVertexCount > 0) {
            glVertexPointer(3, GL_DOUBLE, 0, drawable.triangleVertices.data());
            glDrawArrays(GL_TRIANGLES, 0, drawable.triangleVertexCount);
        }
        setColor(black);
    }
    if (drawable.outlineVertices.empty()) return;
    glVertexPointer(3, GL_DOUBLE, 0, drawable.outlineVertices.data());
    // Neighbouring entries of loopStarts bound one loop: {0, 5, 9} gives 5 vertices from 0 and 4
    // from 5. Comparing k + 1 with the size keeps an empty list from wrapping below zero.
    for (std::size_t k = 0; k + 1 < drawable.loopStarts.size(); ++k) {
        const GLint first = drawable.loopStarts[k];
        const GLsizei count = drawable.loopStarts[k + 1] - first;
        if (count > 0) glDrawArrays(GL_LINE_STRIP, first, count);
    }
}

void drawPartsWindow(const DisplayState& state, const ViewWindow& window) {
    const WindowBox& b = window.box;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The eye looks down −z from the origin; the model is pushed back so that the
    // highest depth lies 1 in front of the eye and the lowest 1 before the far plane.
    glOrtho(b.xmin, b.xmax, b.ymin, b.ymax, 0.0, b.depthHigh - b.depthLow + 2.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslated(0.0, 0.0, -b.depthHigh - 1.0);
    if (relativeViewShown(state)) {
        drawRelativeView(state);
    } else {
        glEnable(GL_DEPTH_TEST);
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const std::vector<Part>& parts = state.mechanism->parts;
        for (std::size_t j = 0; j < parts.size(); ++j) {
            const Placement place = placePart(parts[j], state.displayPositions[j]);
            drawPartAt(parts[j], place.origin, place.angle, state.filled);
        }
        glDisable(GL_DEPTH_TEST);
    }
    glPopMatrix();
    drawOverlay(partsOverlay(state, bitmapWidth), window);
    // The zoom rectangle is drawn afterwards in the window's own frame, 1 in front of
    // the eye.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(b.xmin, b.xmax, b.ymin, b.ymax, 0.0, b.depthHigh - b.depthLow + 2.0);
    glMatrixMode(GL_MODELVIEW);
}

void drawPairWindow(const DisplayState& state, const ViewWindow& window, const Pair& pair) {
    const WindowBox& b = window.box;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(b.xmin, b.xmax, b.ymin, b.ymax, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glClearColor(0.85f, 0.85f, 0.85f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const Drawable& d : pair.freeDrawables) drawDrawable(d, {1.0f, 1.0f, 1.0f}, true);
    if (state.zonesShown) {
        for (const Drawable& d : pair.zoneDrawables) drawDrawable(d, {0.0f, 1.0f, 0.0f}, true);
    }
    const Point axes = axisOrigin(b);
    setColor(black);
    glBegin(GL_LINES);
    glVertex2d(b.xmin, axes.y);
    glVertex2d(b.xmax, axes.y);
    glVertex2d(axes.x, b.ymin);
    glVertex2d(axes.x, b.ymax);
    glEnd();
    glLineWidth(2.0f);
    drawDrawable(pair.tracePath, red, false);
    glColor3f(0.0f, 1.0f, 0.0f);
    glPointSize(5.0f);
    drawPoint(displayedConfiguration(state, pair));
    glColor3f(0.0f, 0.0f, 1.0f);
    if (state.pickMode == 1) {
        drawPoint(state.pick1);
    } else if (state.pickMode == 2) {
        drawPoint(state.pick1);
        drawPoint(state.pick2);
        glBegin(GL_LINE_STRIP);
        for (const Point& p : state.plannedPath) glVertex2d(p.x, p.y);
        glEnd();
    }
    glLineWidth(1.0f);
    static const std::vector<std::string> noLines;
    const std::size_t k = static_cast<std::size_t>(window.pairIndex);
    const std::vector<std::string>& lines =
        k < state.pairStatus.size() ? state.pairStatus[k].lines : noLines;
    drawOverlay(pairOverlay(*state.mechanism, window, lines, bitmapWidth), window);
    // Back to the configuration plane for the zoom rectangle.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(b.xmin, b.xmax, b.ymin, b.ymax, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
}

void drawZoomRectangle(const DisplayState& state, double z) {
    const Point a = state.dragAnchor;
    const Point c = state.dragCorner;
    glColor3f(0.0f, 0.0f, 1.0f);
    glLineWidth(1.0f);
    glBegin(GL_LINE_LOOP);
    // Going round by corners closes the loop whichever way the pointer was dragged from the
    // anchor.
    glVertex3d(a.x, a.y, z);
    glVertex3d(a.x, c.y, z);
    glVertex3d(c.x, c.y, z);
    glVertex3d(c.x, a.y, z);
    glEnd();
}

}  // namespace kinemap
