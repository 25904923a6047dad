#include "display/display.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "display/display_commands.h"
#include "display/display_state.h"
#include "display/draw.h"
#include "display/overlay.h"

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
    // The readouts follow the displayed configurations; unchanged ones compute nothing.
    refreshAllPairStatus(state);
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

// Closes a connection of ours to the X server.
struct CloseConnection {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// A connection of our own to the X server, apart from the window system's.
using Connection = std::unique_ptr<Display, CloseConnection>;

// The display checked before the window system opens it: the connection the check used,
// or, when the display cannot be used, the one line to show the user.
struct DisplayProbe {
    // Open while the check passed. It is to stay open until the window system has its own
    // connection: an X server resets when its last client leaves, and a connection that
    // arrives during the reset is dropped, which the window system answers by ending the
    // process.
    Connection connection;
    // Empty when connection is open.
    std::string message;
};

// Opens the display, trying again a few times over about a third of a second: a
// connection that reaches the server while it resets, after its last client left, is
// dropped although the server is there, and a reset is over in tens of milliseconds. A
// display that does not exist costs the whole wait, still quick next to the analysis
// before it.
Connection openConnection(const std::string& name) {
    // 10 + 20 + 40 + 80 + 160 ms between the six attempts.
    constexpr int attempts = 6;
    std::chrono::milliseconds pause(10);
    for (int attempt = 1;; ++attempt) {
        Connection connection(XOpenDisplay(name.c_str()));
        if (connection || attempt == attempts) return connection;
        std::this_thread::sleep_for(pause);
        pause *= 2;
    }
}

// Opens the display named by a "-display NAME" pair among arguments, or by the DISPLAY
// environment variable, and checks that it has the GLX extension. The window system's
// own initialisation ends the process when it cannot open the display, so this runs
// first.
DisplayProbe probeDisplay(const std::vector<std::string>& arguments) {
    const std::string name = displayName(arguments);
    const std::string advice = "; use kinemap-report to analyse the mechanism without a display";
    DisplayProbe probe;
    if (name.empty()) {
        probe.message = "kinemap: no display to open (DISPLAY is not set)" + advice;
        return probe;
    }
    Connection connection = openConnection(name);
    if (!connection) {
        probe.message = "kinemap: cannot open the display \"" + name + "\"" + advice;
        return probe;
    }
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (XQueryExtension(connection.get(), "GLX", &opcode, &event, &error) == 0) {
        probe.message =
            "kinemap: the display \"" + name + "\" has no OpenGL (GLX) support" + advice;
        return probe;
    }
    probe.connection = std::move(connection);
    return probe;
}

}  // namespace

int startDisplay(Mechanism& mechanism, const ViewBox& view,
                 const std::vector<std::string>& arguments, const Trace& trace) {
    DisplayProbe probe = probeDisplay(arguments);
    if (!probe.connection) {
        std::cerr << probe.message << std::endl;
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
    // The window system is connected now, so the server keeps a client when ours leaves.
    probe.connection.reset();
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
        // Titles are Latin-1 to the window system, as the strings drawn in the windows.
        window.windowId =
            glutCreateWindow(bitmapFontText(windowTitle(mechanism, window.pairIndex)).c_str());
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
