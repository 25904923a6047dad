#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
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

// The setting of ASAN_OPTIONS for the program under test: the inherited options with
// leak checking off, since the software OpenGL driver leaves allocations at exit, in a
// module unloaded before the report, which no suppression can name. Every other check
// stays on.
std::string sanitizerOptions();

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
    // The test's connection; null until connectToDisplay (or a start that connects).
    Display* connection = nullptr;
    // The file the server keeps its screen in, when started bare; empty otherwise.
    std::filesystem::path framebufferFile;

    // ":N".
    std::string name() const { return ":" + std::to_string(number); }
    ~VirtualDisplay();
};

// How the server starts. The usual start keeps the server from resetting and connects
// at once, so that the program under test never meets a server without clients. A bare
// start leaves the server as a user's fresh one is: no client, a reset whenever the
// last client leaves; it also has a black root, no cursor, and keeps its screen in a
// file, so that the test can watch the screen without becoming a client.
enum class ServerStart { Usual, Bare };

// Starts Xvfb (1600 × 1200, 24 bits, no TCP) and, for the usual start, connects to it,
// within seconds. On failure why says what went wrong.
bool startVirtualDisplay(VirtualDisplay& display, const std::filesystem::path& logDir,
                         double seconds, std::string& why, ServerStart how = ServerStart::Usual);

// Connects the test to the server if it is not yet connected; true when connected.
// Tries again for up to seconds, since a connection that arrives while the server
// resets is dropped.
bool connectToDisplay(VirtualDisplay& display, double seconds);

// Keeps a server short of processor time while it lives, as on a loaded machine: the
// server's threads are bound to one processor at the lowest priority, and a thread of
// the test's spins on that processor. The server then notices a client's coming and
// going late, which widens the races of clients that connect and leave around it.
struct CrowdedServer {
    std::thread spinner;
    std::atomic<bool> done{false};

    CrowdedServer() = default;
    CrowdedServer(const CrowdedServer&) = delete;
    CrowdedServer& operator=(const CrowdedServer&) = delete;
    // Stops the spinning thread; the server stays bound and at low priority.
    ~CrowdedServer();
};

// Crowds the server of display; false when its threads cannot be bound or lowered.
bool crowdServer(const VirtualDisplay& display, CrowdedServer& crowd);

// Stops crowding (the spinning thread ends); the server runs freely from then on.
void releaseServer(CrowdedServer& crowd);

// A display of the test's own in front of a running server: it takes connections on a
// display number of its own and passes each one through to the server, except the
// first few, which it closes at once, as a server drops a connection that reaches it
// while it resets.
struct DroppingProxy {
    int number = -1;
    int listener = -1;
    // How many connections to close at once, and how many were closed so far.
    int toDrop = 0;
    std::atomic<int> dropped{0};
    // Connections passed through so far.
    std::atomic<int> passed{0};
    std::atomic<bool> done{false};
    std::thread acceptor;
    std::vector<std::thread> pumps;
    std::filesystem::path socketFile;
    std::filesystem::path lockFile;

    // ":N".
    std::string name() const { return ":" + std::to_string(number); }
    DroppingProxy() = default;
    DroppingProxy(const DroppingProxy&) = delete;
    DroppingProxy& operator=(const DroppingProxy&) = delete;
    // Closes every connection and removes the socket and lock files.
    ~DroppingProxy();
};

// Starts the proxy in front of target's server on a display number no server uses (it
// takes the number's lock file, so that no server starts on it meanwhile), closing the
// first drop connections. On failure why says what went wrong.
bool startDroppingProxy(DroppingProxy& proxy, const VirtualDisplay& target, int drop,
                        std::string& why);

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

// A rectangle of the screen of a bare-started server, read from the file the server
// keeps its screen in, without a connection; none when the file cannot be read, is of a
// layout other than 32 bits a pixel, or the rectangle leaves the screen.
std::optional<Image> screenArea(const VirtualDisplay& display, Geometry area);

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
