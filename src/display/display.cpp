#include "display/display.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "display/display_commands.h"
#include "display/display_state.h"
#include "display/draw.h"

namespace kinemap {

namespace {

// The one display state of the program, set while startDisplay runs; the window
// system's callbacks carry no user data, so they find it here.
DisplayState* displayState = nullptr;

// The identifier of the shared menu.
int menuId = 0;

Console console() {
    return {&std::cin, &std::cout, &std::cerr};
}

// Carries out what a menu choice or key asks of the window system.
void apply(const CommandResult& result) {
    if (result.relabelEntry > 0) {
        glutSetMenu(menuId);
        const std::string& label =
            displayState->menuLabels[static_cast<std::size_t>(result.relabelEntry) - 1];
        glutChangeToMenuEntry(result.relabelEntry, label.c_str(), result.relabelEntry);
    }
    if (result.exitProgram) {
        // The event loop returns (set up in startDisplay) and the program ends normally.
        glutLeaveMainLoop();
        return;
    }
    if (result.redisplay) glutPostRedisplay();
}

void onMenu(int value) {
    apply(chooseMenuEntry(*displayState, value, glutGetWindow(), console()));
}

void onKey(unsigned char key, int, int) {
    apply(pressKey(*displayState, key, glutGetWindow(), console()));
}

void onMouse(int button, int buttonState, int x, int y) {
    MouseButton which = MouseButton::Wheel;
    if (button == GLUT_LEFT_BUTTON) which = MouseButton::Left;
    if (button == GLUT_MIDDLE_BUTTON) which = MouseButton::Middle;
    if (button == GLUT_RIGHT_BUTTON) which = MouseButton::Right;
    if (mouseButton(*displayState, glutGetWindow(), which, buttonState == GLUT_DOWN, x, y)) {
        glutPostRedisplay();
    }
}

void onMotion(int x, int y) {
    if (mouseMotion(*displayState, glutGetWindow(), x, y)) glutPostRedisplay();
}

void onReshape(int width, int height) {
    reshapeWindow(*displayState, glutGetWindow(), width, height);
    glViewport(0, 0, width, height);
}

// Every display request draws all windows, so that they always show the same time.
void onDisplay() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    DisplayState& state = *displayState;
    const int current = glutGetWindow();
    for (const ViewWindow& window : state.windows) {
        glutSetWindow(window.windowId);
        glEnableClientState(GL_VERTEX_ARRAY);
        if (window.pairIndex < 0) {
            drawPartsWindow(state, window);
        } else {
            drawPairWindow(state, window,
                           state.mechanism->pairs[static_cast<std::size_t>(window.pairIndex)]);
        }
        // The parts window's model-view is back at the eye after its drawing, so the
        // rectangle goes 1 in front of the eye, inside its depth range; the
        // configuration-space windows project −1 … 1 and take it at 0.
        if (window.windowId == state.dragWindow) {
            drawZoomRectangle(state, window.pairIndex < 0 ? -1.0 : 0.0);
        }
        glutSwapBuffers();
    }
    glutSetWindow(current);
    if (!state.animating) return;
    const bool more = animationFrame(state);
    // Also after the last frame: the windows then show the time the animation stopped at.
    glutPostRedisplay();
    if (!more) return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::duration<double>(frameWait(elapsed)));
}

// The name the window system would open: the value of "-display NAME", else DISPLAY.
std::string displayName(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-display") return arguments[i + 1];
    }
    const char* name = std::getenv("DISPLAY");
    return name ? name : "";
}

}  // namespace

DisplayCheck checkDisplay(const std::vector<std::string>& arguments) {
    const std::string name = displayName(arguments);
    const std::string advice = "; use kinemap-report to analyse the mechanism without a display";
    if (name.empty()) return {false, "kinemap: no display to open (DISPLAY is not set)" + advice};
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) {
        return {false, "kinemap: cannot open the display \"" + name + "\"" + advice};
    }
    int opcode = 0;
    int event = 0;
    int error = 0;
    const bool glx = XQueryExtension(display, "GLX", &opcode, &event, &error) != 0;
    XCloseDisplay(display);
    if (!glx) {
        return {false,
                "kinemap: the display \"" + name + "\" has no OpenGL (GLX) support" + advice};
    }
    return {true, ""};
}

int startDisplay(Mechanism& mechanism, const ViewBox& view,
                 const std::vector<std::string>& arguments, const Trace& trace) {
    const DisplayCheck check = checkDisplay(arguments);
    if (!check.ok) {
        std::cerr << check.message << std::endl;
        return 1;
    }
    const DepthRange depth = prepareParts(mechanism);
    DisplayState state = makeDisplayState(mechanism, view, trace, depth);
    displayState = &state;

    std::vector<std::string> argumentCopies = arguments;
    std::vector<char*> argv;
    for (std::string& a : argumentCopies) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(argumentCopies.size());
    glutInit(&argc, argv.data());
    // Ending the event loop (q, "Exit", a closed window) returns here instead of calling
    // exit, so that the driver releases everything and returns its status.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutInitWindowSize(500, 500);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);

    menuId = glutCreateMenu(onMenu);
    for (int value = 1; value <= menuEntryCount; ++value) {
        glutAddMenuEntry(state.menuLabels[static_cast<std::size_t>(value) - 1].c_str(), value);
    }

    for (std::size_t k = 0; k < state.windows.size(); ++k) {
        ViewWindow& window = state.windows[k];
        // Side by side, three to a row, so that no window hides another where no window
        // manager places them.
        const int column = static_cast<int>(k % 3);
        const int row = static_cast<int>(k / 3);
        glutInitWindowPosition(column * 520, row * 540);
        window.windowId = glutCreateWindow(windowTitle(mechanism, window.pairIndex).c_str());
        glutReshapeFunc(onReshape);
        glutKeyboardFunc(onKey);
        glutMouseFunc(onMouse);
        glutMotionFunc(onMotion);
        glutDisplayFunc(onDisplay);
        glutSetMenu(menuId);
        glutAttachMenu(GLUT_RIGHT_BUTTON);
    }

    glutMainLoop();
    displayState = nullptr;
    return 0;
}

}  // namespace kinemap
