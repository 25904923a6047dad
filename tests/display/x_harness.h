#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The X library's connection record, declared as Xlib declares it, so that the tests
// need not include Xlib's macros (None, Bool, Status) next to GoogleTest.
typedef struct _XDisplay Display;

// What the window tests need around the program: a virtual X server of their own,
// the program as a child process with its console on files and a pipe, windows found by
// title, screenshots, and input sent through xdotool. Every wait has a deadline.

namespace kinemap::xtest {

// An X window identifier (Xlib's Window).
using WindowId = unsigned long;

// The full path of a program found on PATH, or empty.
std::string findProgram(const std::string& name);

// A child process: its standard input is a pipe held by the parent (-1 once closed),
// its standard output and error go to files.
struct Child {
    pid_t pid = -1;
    int stdinPipe = -1;
    std::filesystem::path outFile;
    std::filesystem::path errFile;
    // Exit status once reaped; -1 while running or when it died from a signal.
    int exitStatus = -1;
    bool reaped = false;

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Kills (SIGKILL) and reaps the process if it still runs.
    ~Child();
};

// Starts program with arguments (argv[0] included) and extra environment settings
// ("NAME=value", replacing the inherited ones of that name; "NAME=" alone removes NAME).
// Standard output and error go to the two files; standard input is a pipe when
// withStdin, otherwise /dev/null. False when the process could not be started.
bool spawn(Child& child, const std::vector<std::string>& argv,
           const std::vector<std::string>& environment, bool withStdin,
           const std::filesystem::path& outFile, const std::filesystem::path& errFile);

// Waits at most seconds for the child to end; true when it ended (exitStatus is set
// when it exited rather than died from a signal).
bool waitForExit(Child& child, double seconds);

// Kills and reaps the child if it still runs.
void stop(Child& child);

// Writes text to the child's standard input; false when the pipe is closed or broken.
bool writeInput(Child& child, const std::string& text);

// Closes the child's standard input: the child then reads end of input.
void closeInput(Child& child);

// The whole contents of a file (empty when it cannot be read).
std::string readFile(const std::filesystem::path& path);

// A private X server (Xvfb) on a display number it chose itself, with a connection
// of the test's own.
struct VirtualDisplay {
    Child server;
    int number = -1;
    Display* connection = nullptr;

    // ":N".
    std::string name() const { return ":" + std::to_string(number); }
    ~VirtualDisplay();
};

// Starts Xvfb (1600 × 1200, 24 bits, no TCP) and connects to it, within seconds. On
// failure why says what went wrong.
bool startVirtualDisplay(VirtualDisplay& display, const std::filesystem::path& logDir,
                         double seconds, std::string& why);

// The viewable top-level window titled exactly title, waiting at most seconds; 0 when
// none appeared.
WindowId findWindow(Display* connection, const std::string& title, double seconds);

// The titles of all viewable top-level windows.
std::vector<std::string> windowTitles(Display* connection);

// Position and size of a top-level window on the screen.
struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
std::optional<Geometry> windowGeometry(Display* connection, WindowId window);

// One pixel's colour, 0 … 255 per channel.
struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

// Whether two colours differ by at most tolerance in every channel.
bool near(Rgb a, Rgb b, int tolerance = 3);

// A screenshot of a window, row by row from the top left.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    Rgb at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    bool operator==(const Image& other) const;
};

// The window's contents as the server holds them; none when the window is not viewable.
std::optional<Image> capture(Display* connection, WindowId window);

// Writes an image as a binary PPM file (for looking at a failure).
void writePpm(const Image& image, const std::filesystem::path& path);

// Runs xdotool with arguments on the display, waiting at most seconds; true when it
// ran and exited with status 0.
bool xdotool(const std::string& displayName, const std::vector<std::string>& arguments,
             double seconds = 10.0);

// Polls condition every 20 ms until it holds or seconds have passed; returns its last
// value.
bool waitUntil(const std::function<bool()>& condition, double seconds);

}  // namespace kinemap::xtest
