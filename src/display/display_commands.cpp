/*
 * Turns menu values and key presses into changes of the display state, and returns a CommandResult
 * that tells the caller whether to redraw, relabel or quit; no code here calls the window system
 * itself. chooseMenuEntry and pressKey dispatch to the same helpers, so a command acts alike from
 * either, except that the menu path also rewrites its label. Commands that need a value prompt on
 * the Console and block until an answer or the end of input arrives. Saving reads a name, lets its
 * ending choose between a picture and a PostScript page, and draws from the state as displayed.
 */
#include "display/display_commands.h"

#include <cstddef>
#include <istream>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "display/subsystem_hooks.h"
#include "pictures/figure.h"
#include "pictures/pages.h"
#include "postscript/pages.h"

namespace kinemap {

namespace {

// Clears a failed read and, unless the input has ended, discards the rest of the line
// that failed, so that the next prompt reads what is typed after it.
void recoverInput(std::istream& in) {
    // The end of input must be noted before clear(), which wipes that flag along with the failure.
    // The clear must in turn come before ignore(), which extracts nothing from a failed stream.
    const bool ended = in.eof();
    in.clear();
    if (ended) return;
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    // The discarded line may have been the last one; a later prompt must still read.
    in.clear();
}

// Menu values start at 1 and labels at index 0, so PickMode, value 11, has its label in slot 10.
void setLabel(DisplayState& state, MenuEntry entry, const char* label) {
    state.menuLabels[static_cast<std::size_t>(entry) - 1] = label;
}

ParamBox viewRectangle(const WindowBox& box) {
    return {box.xmin, box.xmax, box.ymin, box.ymax};
}

// windowId must belong to one of state.windows, since the index found for it is used directly.
void restoreBox(DisplayState& state, int windowId) {
    ViewWindow& window = state.windows[static_cast<std::size_t>(windowIndexOf(state, windowId))];
    window.box = window.initialBox;
}

// Pick mode on (waiting for the first point) or off.
void togglePickMode(DisplayState& state) {
    // Off is -1 and any other value counts as on, so toggling at 0 or at 2 (a planned path is
    // shown) leaves pick mode rather than moving to its next stage.
    state.pickMode = state.pickMode == -1 ? 0 : -1;
}

// Recomputes even while the zones are hidden, because toggleContactZones computes them only when
// the first pair has none and would otherwise show zones of the old width. After a failed read the
// unchanged width is used again.
void changeZoneWidth(DisplayState& state, Console console) {
    promptZoneWidth(state, console);
    computeZonesOfAllPairs(*state.mechanism, state.zoneWidth);
}

}  // namespace

bool readReal(std::istream& in, double& value) {
    // A failed extraction can still store a number in its target (0 for "abc"), so the read goes
    // into a local and value changes only on success.
    double read = 0.0;
    if (in >> read) {
        value = read;
        return true;
    }
    recoverInput(in);
    return false;
}

void promptSpeed(DisplayState& state, Console console) {
    *console.out << "Enter animation speed [current = " << state.speed << "] " << std::flush;
    // The result can be ignored because a failed read keeps the current speed. An empty line is no
    // answer: extraction skips white space and goes on waiting.
    readReal(*console.in, state.speed);
}

void promptZoneWidth(DisplayState& state, Console console) {
    *console.out << "Enter contact zone width [current = " << state.zoneWidth << "]" << std::flush;
    readReal(*console.in, state.zoneWidth);
}

void toggleContactZones(DisplayState& state) {
    state.zonesShown = !state.zonesShown;
    Mechanism& mechanism = *state.mechanism;
    // Without pairs there are no zones to show; the flag still toggles.
    if (state.zonesShown && !mechanism.pairs.empty() && !mechanism.pairs.front().zones) {
        // One call covers all pairs, so the first pair can stand for the rest in the test above.
        // Hiding leaves the zones in place, and showing them again needs no new computation.
        computeZonesOfAllPairs(mechanism, state.zoneWidth);
    }
}

void saveWindowPostScript(const DisplayState& state, int windowIndex, Console console) {
    *console.out << "Enter filename: " << std::flush;
    std::string name;
    // Extraction stops at white space: "my page.ps" gives the name "my" and leaves "page.ps" for
    // the next prompt to read.
    if (!(*console.in >> name)) {
        recoverInput(*console.in);
        return;
    }
    const ViewWindow& window = state.windows[static_cast<std::size_t>(windowIndex)];
    const ParamBox box = viewRectangle(window.box);
    const Mechanism& mechanism = *state.mechanism;
    // A name ending in .png, .svg or .pdf asks for that picture of the window instead.
    if (const std::optional<PictureFormat> format = pictureFormatOf(name)) {
        PictureSpec picture;
        picture.width = windowPictureSize;
        picture.height = windowPictureSize;
        if (window.pairIndex < 0) {
            const ViewBox view{box.xmin, box.xmax, box.ymin, box.ymax};
            // view is captured by copy because it goes out of scope before writePicture runs the
            // drawing; what is captured by reference outlives that call.
            picture.draw = [&, view](cairo_t* cr, double width, double height) {
                drawPartsPage(cr, width, height, mechanism, state.displayPositions, view,
                              windowTitle(mechanism, -1), state.displayTime);
            };
        } else {
            PageOptions options;
            options.time = state.displayTime;
            options.zonesShown = state.zonesShown;
            options.box = box;
            // The planned path as the window shows it.
            if (state.pickMode == 2) {
                // In the other pick modes the path options keep their defaults.
                options.pathPair = window.pairIndex;
                options.path = state.plannedPath;
            }
            // options is copied for the same reason as view above: it ends with this block, before
            // the picture is drawn.
            picture.draw = [&, options](cairo_t* cr, double width, double height) {
                drawPairPage(cr, width, height, mechanism,
                             static_cast<std::size_t>(window.pairIndex), state.displayPositions,
                             options);
            };
        }
        const PictureResult written = writePicture(name, *format, picture);
        if (!written.ok) *console.err << written.message << std::endl;
        return;
    }
    // Reached by any name without a picture ending, such as "page.ps" or plain "page". Unlike the
    // picture, the parts page here follows state.filled.
    PageFileResult result;
    if (window.pairIndex < 0) {
        result = savePage(name, [&](std::ostream& out) {
            writePartsPage(out, mechanism, state.displayPositions, box, state.filled);
        });
    } else {
        const Pair& pair = mechanism.pairs[static_cast<std::size_t>(window.pairIndex)];
        result = savePage(name, [&](std::ostream& out) {
            writePairPage(out, mechanism, pair, state.displayPositions, box, state.zonesShown,
                          *state.trace);
        });
    }
    if (!result.ok) *console.err << result.message << std::endl;
}

CommandResult chooseMenuEntry(DisplayState& state, int value, int windowId, Console console) {
    CommandResult result;
    result.redisplay = true;
    // MenuEntry has int as its fixed underlying type, so casting any int is well defined; an
    // unknown value matches no case and leaves the result at redisplay alone.
    switch (static_cast<MenuEntry>(value)) {
        case MenuEntry::Animation:
            state.animating = !state.animating;
            // The label names what the next choice will do and is derived from the flag after the
            // toggle, here and in the other toggling entries.
            setLabel(state, MenuEntry::Animation,
                     state.animating ? "Stop animation" : "Start animation");
            result.relabelEntry = value;
            break;
        case MenuEntry::NextStep:
            // With speed 2 and step 0.1 this asks for an advance of 0.2, and PreviousStep for
            // -0.2.
            advanceTime(state, state.speed * state.step);
            break;
        case MenuEntry::PreviousStep:
            advanceTime(state, -state.speed * state.step);
            break;
        case MenuEntry::SetSpeed:
            promptSpeed(state, console);
            break;
        case MenuEntry::Wireframe:
            state.filled = !state.filled;
            setLabel(state, MenuEntry::Wireframe,
                     state.filled ? "Draw parts in wireframe" : "Draw parts filled");
            result.relabelEntry = value;
            break;
        case MenuEntry::RestoreBox:
            restoreBox(state, windowId);
            break;
        case MenuEntry::ContactZones:
            toggleContactZones(state);
            setLabel(state, MenuEntry::ContactZones,
                     state.zonesShown ? "Hide contact zones" : "Show contact zones");
            result.relabelEntry = value;
            break;
        case MenuEntry::ZoneWidth:
            changeZoneWidth(state, console);
            break;
        case MenuEntry::SavePostScript:
            saveWindowPostScript(state, windowIndexOf(state, windowId), console);
            break;
        case MenuEntry::PickMode:
            togglePickMode(state);
            setLabel(state, MenuEntry::PickMode,
                     state.pickMode >= 0 ? "Stop picking configurations"
                                         : "Start picking configurations");
            result.relabelEntry = value;
            break;
        case MenuEntry::RelativeView:
            state.relativeView = !state.relativeView;
            setLabel(state, MenuEntry::RelativeView,
                     state.relativeView ? "Hide relative view" : "Show relative view");
            result.relabelEntry = value;
            break;
        case MenuEntry::Exit:
            // The event loop is about to end, so no redraw is requested.
            result.redisplay = false;
            result.exitProgram = true;
            break;
    }
    return result;
}

CommandResult pressKey(DisplayState& state, unsigned char key, int windowId, Console console) {
    CommandResult result;
    result.redisplay = true;
    switch (key) {
        case 'a':
            state.animating = !state.animating;
            break;
        case 'f':
            state.filled = !state.filled;
            break;
        case 'm':
            state.relativeView = !state.relativeView;
            break;
        case 'n':
            advanceTime(state, state.speed * state.step);
            break;
        case 'p':
            advanceTime(state, -state.speed * state.step);
            break;
        case 'o':
            saveWindowPostScript(state, windowIndexOf(state, windowId), console);
            break;
        // Keys are case-sensitive: 'p' steps back in time, 'P' toggles pick mode.
        case 'P':
            togglePickMode(state);
            break;
        case 'q':
            result.redisplay = false;
            result.exitProgram = true;
            break;
        case 'r':
            restoreBox(state, windowId);
            break;
        case 's':
            promptSpeed(state, console);
            break;
        case 'w':
            changeZoneWidth(state, console);
            break;
        case 'z':
            toggleContactZones(state);
            break;
        default:
            break;
    }
    return result;
}

}  // namespace kinemap
