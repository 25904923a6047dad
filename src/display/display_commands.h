#pragma once

#include <iosfwd>

#include "display/display_state.h"

// The shared menu, the keys and the console prompts they start, as rules on the display
// state. The window callbacks pass the menu value or key and the window it came from,
// then carry out what the result asks of the window system.

namespace kinemap {

// The menu entries by value (the value GLUT passes back when an entry is chosen).
enum class MenuEntry : int {
    Animation = 1,
    NextStep = 2,
    PreviousStep = 3,
    SetSpeed = 4,
    Wireframe = 5,
    RestoreBox = 6,
    ContactZones = 7,
    ZoneWidth = 8,
    SavePostScript = 9,
    Exit = 10,
    PickMode = 11,
    RelativeView = 12,
};

// The console the prompts talk to: answers are read from in, prompts written to out,
// failures (a page file that cannot be written) to err. Not owned.
struct Console {
    std::istream* in = nullptr;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
};

// What a menu choice or key asks of the window system after changing the state.
struct CommandResult {
    bool redisplay = false;
    // The program is to end with status 0.
    bool exitProgram = false;
    // The menu entry (value 1 … menuEntryCount) whose label is now
    // state.menuLabels[value − 1]; 0 when no label changed.
    int relabelEntry = 0;
};

// The menu entry with this value was chosen in the window windowId. Entries 1, 5, 7, 11
// and 12 toggle and relabel themselves; every entry but Exit asks for a redisplay. An unknown
// value only asks for a redisplay.
CommandResult chooseMenuEntry(DisplayState& state, int value, int windowId, Console console);

// The key was pressed in the window windowId. Keys never change a menu label; every key
// but q asks for a redisplay, q ends the program.
CommandResult pressKey(DisplayState& state, unsigned char key, int windowId, Console console);

// Reads one real from in into value. A failed read leaves value unchanged and in usable
// for the next read: the error is cleared and the rest of the offending line discarded.
// At the end of input nothing waits and nothing is discarded. Returns whether a real was
// read.
bool readReal(std::istream& in, double& value);

// "Enter animation speed [current = " speed "] ", then one real into state.speed.
void promptSpeed(DisplayState& state, Console console);

// "Enter contact zone width [current = " width "]", then one real into state.zoneWidth.
void promptZoneWidth(DisplayState& state, Console console);

// Switches the contact zones on or off; when they are now on and the first pair has no
// zones yet, computes the zones of every pair for the current width.
void toggleContactZones(DisplayState& state);

// The width and height of the picture o writes, in pixels (PNG) or points (SVG, PDF).
inline constexpr double windowPictureSize = 800.0;

// Saves the window at windowIndex as a PostScript page: "Enter filename: ", one token
// read from the console, then the parts page or the pair's configuration-space page in
// the window's current box. A name ending in .png, .svg or .pdf (in any case) writes that
// picture of the same page instead, windowPictureSize square, with axes, title, legend
// and the displayed time (the parts filled, whatever the window's mode). A failed read saves
// nothing; a file that cannot be written gives one line on the console's err naming the file and
// the reason.
void saveWindowPostScript(const DisplayState& state, int windowIndex, Console console);

}  // namespace kinemap
