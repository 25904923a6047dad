/*
 * Runs a private X server for display tests, starts programs beside it and inspects what they
 * draw. Processes go through spawn, waitForExit and stop, which share the state in Child;
 * startVirtualDisplay launches Xvfb this way and either connects by Xlib or leaves the picture to
 * be read from the framebuffer file. Optional helpers slow the server down by crowding its
 * processor, or put a proxy display in front of it that drops the first connections. The polling
 * searches rest on waitUntil, and the destructors end processes and threads, so the objects must
 * outlive the work they started.
 */
#include "x_harness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace kinemap::xtest {

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time neither shortens nor stretches a
// time limit.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// X errors (a window that vanished between listing and asking) must not end the test
// process, which the default handler does.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

// The environment of a child: the parent's, with the given settings applied.
std::vector<std::string> childEnvironment(const std::vector<std::string>& settings) {
    // A setting must contain '='. Its key keeps that sign, so "DISPLAY=" replaces DISPLAY but
    // leaves a longer name such as DISPLAY_X alone. A setting with nothing after the sign, such as
    // "DISPLAY=", removes the variable instead of leaving it empty.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const std::string& setting : settings) {
        const std::string key = setting.substr(0, setting.find('=') + 1);
        std::erase_if(env, [&](const std::string& v) { return v.rfind(key, 0) == 0; });
        if (setting.size() > key.size()) env.push_back(setting);
    }
    return env;
}

// Builds the null-terminated array that posix_spawn expects. The entries point into the given
// strings, so the vector must stay alive and unchanged for as long as the result is used.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// An unnamed window and one that has already vanished both give an empty string. Xlib allocates
// the name, hence the copy before XFree.
std::string windowName(Display* connection, Window window) {
    char* name = nullptr;
    if (XFetchName(connection, window, &name) == 0 || name == nullptr) return "";
    std::string result = name;
    XFree(name);
    return result;
}

// IsViewable requires the window and all its ancestors to be mapped. The attributes are filled in
// only when the call succeeds, so its result is checked first.
bool viewable(Display* connection, Window window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(connection, window, &attributes) == 0) return false;
    return attributes.map_state == IsViewable;
}

// The viewable children of the root, bottom to top.
std::vector<Window> topLevelWindows(Display* connection) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    // Just the direct children of the root are listed; a window nested inside another is not found
    // here. If the query fails, the list is empty.
    if (XQueryTree(connection, DefaultRootWindow(connection), &root, &parent, &children, &count) ==
        0) {
        return result;
    }
    for (unsigned int i = 0; i < count; ++i) {
        if (viewable(connection, children[i])) result.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
    return result;
}

// Channel value 0 … 255 of a pixel under a visual's mask.
int channel(unsigned long pixel, unsigned long mask) {
    // Without this the loop below would look for a set bit for ever.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) ++shift;
    const unsigned long bits = mask >> shift;
    const unsigned long value = (pixel & mask) >> shift;
    // Scales by the largest value the mask can hold, so narrow channels also reach 255. With mask
    // 0xf800 the shift is 11 and bits is 31; a raw value of 16 becomes 16 * 255 / 31 = 131.
    return static_cast<int>(value * 255 / bits);
}

}  // namespace

// Returns the first executable match in PATH order, or an empty string. spawn does no PATH search
// of its own, so program names are resolved here first.
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return "";
}

// Gives a setting in the form spawn takes for its environment. Leak detection is appended last so
// that it overrides an inherited value: "abort_on_error=1" becomes
// "ASAN_OPTIONS=abort_on_error=1:detect_leaks=0".
std::string sanitizerOptions() {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    std::string options = inherited ? inherited : "";
    if (!options.empty()) options += ":";
    return "ASAN_OPTIONS=" + options + "detect_leaks=0";
}

// A child still running when its object goes out of scope is killed and reaped, so an early return
// in a test leaves no process behind.
Child::~Child() {
    stop(*this);
}

// Starts argv[0], which must be a path, with standard output and error sent to files that are
// truncated first. Returns true once the process exists; how it ends is learned from waitForExit.
bool spawn(Child& child, const std::vector<std::string>& argv,
           const std::vector<std::string>& environment, bool withStdin,
           const std::filesystem::path& outFile, const std::filesystem::path& errFile) {
    child.outFile = outFile;
    child.errFile = errFile;
    int input[2] = {-1, -1};
    // Close-on-exec keeps the pipe's own descriptors out of the child. If the child kept a copy of
    // the write end, it would never see end of input after closeInput.
    if (withStdin && ::pipe2(input, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (withStdin) {
        // The duplicate on descriptor 0 does not carry the close-on-exec flag, so it survives into
        // the program.
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Copies, because posix_spawn wants pointers to non-const characters. They live until the call
    // has returned.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = childEnvironment(environment);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    const int rc = posix_spawn(&child.pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its read end, so that writing to a child that has ended fails instead of
    // filling a pipe nobody reads.
    if (withStdin) ::close(input[0]);
    if (rc != 0) {
        // Marks the child as not started, which waitForExit and stop test before they touch a
        // process.
        child.pid = -1;
        if (withStdin) ::close(input[1]);
        return false;
    }
    child.stdinPipe = withStdin ? input[1] : -1;
    child.reaped = false;
    child.exitStatus = -1;
    return true;
}

// Polls, since waitpid has no time limit of its own. Returns true once the child has been reaped,
// also on later calls, and false on time-out or for a child that was not started. A time-out
// leaves the child running.
bool waitForExit(Child& child, double seconds) {
    if (child.pid <= 0 || child.reaped) return child.reaped;
    const Clock::time_point start = Clock::now();
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(child.pid, &status, WNOHANG);
        if (r == child.pid) {
            child.reaped = true;
            // A child ended by a signal has no exit code and is reported as -1, which no normal
            // exit can produce.
            child.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        if (r < 0 && errno != EINTR) return false;
        if (secondsSince(start) > seconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// May be called repeatedly. The reaped test matters: after reaping, the kernel may give the same
// process number to a stranger, which the kill would then hit. exitStatus is left as it was, so a
// killed child keeps the -1 set by spawn.
void stop(Child& child) {
    closeInput(child);
    if (child.pid <= 0 || child.reaped) return;
    ::kill(child.pid, SIGKILL);
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.reaped = true;
}

// Returns false if the child has no input pipe or has closed its end. A full pipe blocks the call
// until the child reads.
bool writeInput(Child& child, const std::string& text) {
    if (child.stdinPipe < 0) return false;
    // A child that ended must not end the test by SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    std::size_t done = 0;
    // One write may take just part of the text, so the loop goes on from the first byte not yet
    // accepted.
    while (done < text.size()) {
        const ssize_t n = ::write(child.stdinPipe, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The child reads end of input once this end is closed. Resetting the field to -1 makes a second
// call harmless, where closing the same number again could hit an unrelated descriptor.
void closeInput(Child& child) {
    if (child.stdinPipe >= 0) ::close(child.stdinPipe);
    child.stdinPipe = -1;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

VirtualDisplay::~VirtualDisplay() {
    // The connection goes before the server: Xlib's default reaction to a lost server is to end
    // the whole process.
    if (connection != nullptr) XCloseDisplay(connection);
    connection = nullptr;
    if (server.pid > 0 && !server.reaped) {
        // Let the server remove its lock file and socket; kill it if it dawdles.
        ::kill(server.pid, SIGTERM);
        if (!waitForExit(server, 5.0)) stop(server);
    }
}

// On failure, why says what went wrong. A server that was already spawned stays in display and is
// ended by its destructor.
bool startVirtualDisplay(VirtualDisplay& display, const std::filesystem::path& logDir,
                         double seconds, std::string& why, ServerStart how) {
    const std::string xvfb = findProgram("Xvfb");
    if (xvfb.empty()) {
        why = "Xvfb is not installed";
        return false;
    }
    // The server writes the display number it chose to this pipe once it accepts
    // clients, which avoids both guessing a free number and racing other servers.
    int numberPipe[2];
    // A plain pipe without close-on-exec, since the server must inherit the write end whose number
    // is passed to it. The read end is marked separately below and stays with the test.
    if (::pipe(numberPipe) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    ::fcntl(numberPipe[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> argv = {xvfb,        "-displayfd", std::to_string(numberPipe[1]),
                                     "-screen",   "0",          "1600x1200x24",
                                     "-nolisten", "tcp"};
    switch (how) {
        case ServerStart::Usual:
            // An X server normally resets itself when its last client leaves; this keeps its state
            // between the programs of a test.
            argv.push_back("-noreset");
            break;
        case ServerStart::Bare:
            // A black root and no cursor leave nothing in the picture but what clients draw, and
            // the framebuffer goes to a file in logDir for screenArea to read.
            argv.insert(argv.end(), {"-br", "-nocursor", "-fbdir", logDir.string()});
            break;
    }
    // The write end is closed in the parent right after this, so that a server dying early shows
    // as end of file in the loop below instead of using up the whole time limit.
    const bool started =
        spawn(display.server, argv, {}, false, logDir / "xvfb.out", logDir / "xvfb.err");
    ::close(numberPipe[1]);
    if (!started) {
        ::close(numberPipe[0]);
        why = "Xvfb could not be started";
        return false;
    }
    std::string digits;
    const Clock::time_point start = Clock::now();
    // The newline marks the number as complete; a read may deliver just its first digits.
    while (digits.find('\n') == std::string::npos) {
        const double left = seconds - secondsSince(start);
        if (left <= 0) break;
        pollfd p{numberPipe[0], POLLIN, 0};
        // The added millisecond rounds up, so a remainder below one millisecond does not become a
        // zero time-out and a busy loop.
        if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        char buffer[32];
        const ssize_t n = ::read(numberPipe[0], buffer, sizeof buffer);
        if (n <= 0) break;
        digits.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(numberPipe[0]);
    if (digits.find('\n') == std::string::npos) {
        why = "Xvfb gave no display number: " + readFile(logDir / "xvfb.err");
        return false;
    }
    display.number = std::stoi(digits);
    // A bare server gets no connection from the harness, so display.connection is not set here and
    // the picture is read from the file.
    if (how == ServerStart::Bare) {
        // Xvfb names the file of screen 0 so.
        display.framebufferFile = logDir / "Xvfb_screen0";
        return true;
    }
    if (!connectToDisplay(display, 1.0)) {
        why = "cannot connect to Xvfb on " + display.name();
        return false;
    }
    return true;
}

// Retries until the server accepts, and returns at once if a connection already exists. The error
// handler is global to the process and is installed before the first request goes out.
bool connectToDisplay(VirtualDisplay& display, double seconds) {
    XSetErrorHandler(ignoreXError);
    waitUntil(
        [&] {
            if (display.connection == nullptr) {
                display.connection = XOpenDisplay(display.name().c_str());
            }
            return display.connection != nullptr;
        },
        seconds);
    return display.connection != nullptr;
}

// A running std::thread must be joined before it is destroyed, or the program terminates.
CrowdedServer::~CrowdedServer() {
    releaseServer(*this);
}

// Makes the server slow by tying it to one processor at the lowest priority and running a busy
// loop there at normal priority. The server must already be running.
bool crowdServer(const VirtualDisplay& display, CrowdedServer& crowd) {
    // The last processor the test may use: the server, the spinner and nothing else of
    // ours share it; the program under test runs elsewhere when there is elsewhere.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    int processor = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        // The last hit wins: with processors 0 to 3 allowed, processor 3 is chosen.
        if (CPU_ISSET(c, &allowed)) processor = c;
    }
    if (processor < 0) return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    // Binding and priority belong to each thread, so every thread of the server's.
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(display.server.pid) + "/task";
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const pid_t thread = static_cast<pid_t>(std::stol(task.path().filename().string()));
        // On Linux both calls accept a thread number and then affect that one thread, which is why
        // the task directory is walked.
        if (::sched_setaffinity(thread, sizeof one, &one) != 0 ||
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), 19) != 0) {
            return false;
        }
        any = true;
    }
    if (error || !any) return false;
    crowd.done = false;
    // The mask is captured by value because the thread outlives this call. The crowd is captured
    // by reference and so must stay where it is until releaseServer has joined the thread.
    crowd.spinner = std::thread([&crowd, one] {
        ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
        while (!crowd.done.load(std::memory_order_relaxed)) {
        }
    });
    return true;
}

// Stops the busy loop only; the server keeps its processor binding and low priority. Calling it
// again, or for a crowd that was not started, does no harm.
void releaseServer(CrowdedServer& crowd) {
    crowd.done = true;
    if (crowd.spinner.joinable()) crowd.spinner.join();
}

namespace {

// Copies bytes both ways between a client and the server until either side closes or
// the proxy stops; then closes both.
void pump(DroppingProxy& proxy, int client, int server) {
    char buffer[65536];
    // A hang-up is reported by poll without being asked for. The read then returns 0, which ends
    // the pump.
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    while (!proxy.done.load()) {
        // A short time-out, so that a stopping proxy is noticed.
        const int ready = ::poll(fds, 2, 50);
        if (ready < 0 && errno != EINTR) break;
        bool alive = true;
        for (int k = 0; k < 2 && alive; ++k) {
            if (fds[k].revents == 0) continue;
            // Reads just where poll reported something, so an idle side does not block the other.
            const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n <= 0) {
                alive = false;
                break;
            }
            const int to = fds[1 - k].fd;
            // A send may take part of the data: with n = 10 and a first send of 4, the next starts
            // at offset 4 with 6 bytes left. MSG_NOSIGNAL turns a closed peer into an error return
            // instead of SIGPIPE.
            for (ssize_t sent = 0; sent < n && alive;) {
                const ssize_t w =
                    ::send(to, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) alive = false;
                sent += w > 0 ? w : 0;
            }
        }
        if (!alive) break;
    }
    ::close(client);
    ::close(server);
}

// A connection to the server's socket in the file system; -1 on failure.
int connectToServer(int number) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    // The address was zeroed and one byte is held back, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

DroppingProxy::~DroppingProxy() {
    done = true;
    // The acceptor is joined first because it appends to pumps; after that the list can no longer
    // change while it is walked. Both kinds of thread notice done within about one 50 ms poll
    // unless a call blocks.
    if (acceptor.joinable()) acceptor.join();
    for (std::thread& t : pumps) t.join();
    if (listener >= 0) ::close(listener);
    std::error_code ignored;
    // The socket goes before the lock file, so the display number stays reserved until nothing of
    // the proxy is left under it.
    if (!socketFile.empty()) std::filesystem::remove(socketFile, ignored);
    if (!lockFile.empty()) std::filesystem::remove(lockFile, ignored);
}

// Offers a second display number that leads to the target server. The first drop connections are
// closed at once and later ones are forwarded: with drop = 2, the third client is the first to get
// through.
bool startDroppingProxy(DroppingProxy& proxy, const VirtualDisplay& target, int drop,
                        std::string& why) {
    proxy.toDrop = drop;
    // The first number from 200 whose lock file can be made: a server takes a number only
    // when it can make its lock file, so none starts on this one while the proxy holds it.
    for (int number = 200; number < 1000 && proxy.number < 0; ++number) {
        const std::filesystem::path lock = "/tmp/.X" + std::to_string(number) + "-lock";
        const std::filesystem::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (std::filesystem::exists(socket)) continue;
        // O_EXCL makes testing for the file and creating it one step, so two processes cannot both
        // take the same number.
        const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (fd < 0) continue;
        // A lock file holds the owner's process number in ten characters.
        char text[16];
        std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
        // Ten characters and the newline: process 4321 is written as six spaces, "4321" and a line
        // end.
        const bool written = ::write(fd, text, 11) == 11;
        ::close(fd);
        if (!written) {
            ::unlink(lock.c_str());
            continue;
        }
        // Recorded before the socket is set up, so that the destructor also removes the lock file
        // when listening fails.
        proxy.number = number;
        proxy.lockFile = lock;
        proxy.socketFile = socket;
    }
    if (proxy.number < 0) {
        why = "no free display number for the proxy";
        return false;
    }
    proxy.listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, proxy.socketFile.c_str(), sizeof address.sun_path - 1);
    if (proxy.listener < 0 ||
        ::bind(proxy.listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(proxy.listener, 16) != 0) {
        why = "cannot listen on " + proxy.socketFile.string() + ": " + std::strerror(errno);
        return false;
    }
    // Copied out, so the thread holds no reference to target. The proxy itself is captured by
    // reference and must not move while the thread runs.
    const int server = target.number;
    proxy.acceptor = std::thread([&proxy, server] {
        while (!proxy.done.load()) {
            pollfd p{proxy.listener, POLLIN, 0};
            // The time-out lets the loop look at done even when no client comes.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(proxy.listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            if (proxy.dropped.load() < proxy.toDrop) {
                ::close(client);
                ++proxy.dropped;
                continue;
            }
            // Each forwarded client gets its own server connection and its own pump thread, which
            // then owns and closes both descriptors. If the server cannot be reached, the client
            // is closed and counted neither as dropped nor as passed.
            const int upstream = connectToServer(server);
            if (upstream < 0) {
                ::close(client);
                continue;
            }
            ++proxy.passed;
            proxy.pumps.emplace_back(pump, std::ref(proxy), client, upstream);
        }
    });
    return true;
}

// Ordered bottom to top; viewable windows without a name appear as empty strings.
std::vector<std::string> windowTitles(Display* connection) {
    std::vector<std::string> titles;
    for (Window w : topLevelWindows(connection)) titles.push_back(windowName(connection, w));
    return titles;
}

// Waits for a viewable top-level window with exactly this title and returns 0 if none shows up in
// time. If several share the title, the lowest in the stacking order is returned.
WindowId findWindow(Display* connection, const std::string& title, double seconds) {
    WindowId found = 0;
    waitUntil(
        [&] {
            for (Window w : topLevelWindows(connection)) {
                if (windowName(connection, w) == title) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        seconds);
    return found;
}

// The position is relative to the parent, which for a top-level window is the root. The size does
// not include the border.
std::optional<Geometry> windowGeometry(Display* connection, WindowId window) {
    XWindowAttributes a;
    if (XGetWindowAttributes(connection, window, &a) == 0) return std::nullopt;
    return Geometry{a.x, a.y, a.width, a.height};
}

// The tolerance is inclusive and applies to each channel separately: with 2, the values 100 and
// 102 match but 100 and 103 do not.
bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// The loop indexes both images by the first one's pixel count, so it relies on pixels holding
// width * height entries.
bool Image::operator==(const Image& other) const {
    if (width != other.width || height != other.height) return false;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const Rgb a = pixels[i];
        const Rgb b = other.pixels[i];
        if (a.r != b.r || a.g != b.g || a.b != b.b) return false;
    }
    return true;
}

// Reads the window through the X connection and returns the pixels row by row from the top left.
std::optional<Image> capture(Display* connection, WindowId window) {
    // Sends the queued requests and waits until the server has handled them, so the picture
    // includes what this connection drew. False keeps pending events in the queue.
    XSync(connection, False);
    XWindowAttributes a;
    // The server refuses to read an image from a window that is not viewable, so that case is
    // answered here.
    if (XGetWindowAttributes(connection, window, &a) == 0 || a.map_state != IsViewable) {
        return std::nullopt;
    }
    XImage* x = XGetImage(connection, window, 0, 0, static_cast<unsigned>(a.width),
                          static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (x == nullptr) return std::nullopt;
    Image image;
    image.width = a.width;
    image.height = a.height;
    image.pixels.reserve(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
    for (int y = 0; y < a.height; ++y) {
        for (int xx = 0; xx < a.width; ++xx) {
            const unsigned long p = XGetPixel(x, xx, y);
            image.pixels.push_back(
                {channel(p, x->red_mask), channel(p, x->green_mask), channel(p, x->blue_mask)});
        }
    }
    // Frees the pixel data along with the structure.
    XDestroyImage(x);
    return image;
}

// Needs a display started as Bare, which sets framebufferFile. The file is opened anew on each
// call, and no X request is made. The area must lie wholly inside the screen.
std::optional<Image> screenArea(const VirtualDisplay& display, Geometry area) {
    // The file is an XWD picture: a header of 32-bit big-endian fields (25 of them, then
    // the window name up to header_size), ncolors colour entries of 12 bytes, then the
    // pixels row by row in the server's own byte order.
    std::ifstream in(display.framebufferFile, std::ios::binary);
    unsigned char raw[100];
    if (!in.read(reinterpret_cast<char*>(raw), sizeof raw)) return std::nullopt;
    const auto field = [&](int index) {
        const unsigned char* b = raw + 4 * index;
        return (static_cast<unsigned long>(b[0]) << 24) | (static_cast<unsigned long>(b[1]) << 16) |
               (static_cast<unsigned long>(b[2]) << 8) | static_cast<unsigned long>(b[3]);
    };
    const unsigned long headerSize = field(0);
    const unsigned long width = field(4);
    const unsigned long height = field(5);
    const unsigned long byteOrder = field(7);  // 0: least significant byte first
    const unsigned long bitsPerPixel = field(11);
    const unsigned long bytesPerLine = field(12);
    const unsigned long masks[3] = {field(14), field(15), field(16)};
    const unsigned long colours = field(19);
    if (bitsPerPixel != 32 || byteOrder > 1 || area.x < 0 || area.y < 0 || area.width <= 0 ||
        area.height <= 0 || static_cast<unsigned long>(area.x + area.width) > width ||
        static_cast<unsigned long>(area.y + area.height) > height) {
        return std::nullopt;
    }
    // With a header of 160 bytes, 256 colours and lines of 6400 bytes, the pixels start at 160 +
    // 3072 = 3232, and the pixel at x = 10, y = 2 lies at 3232 + 12800 + 40 = 16072.
    const unsigned long pixels = headerSize + colours * 12;
    Image image;
    image.width = area.width;
    image.height = area.height;
    std::vector<unsigned char> row(static_cast<std::size_t>(area.width) * 4);
    for (int y = area.y; y < area.y + area.height; ++y) {
        in.seekg(static_cast<std::streamoff>(pixels + static_cast<unsigned long>(y) * bytesPerLine +
                                             static_cast<unsigned long>(area.x) * 4));
        if (!in.read(reinterpret_cast<char*>(row.data()),
                     static_cast<std::streamsize>(row.size()))) {
            return std::nullopt;
        }
        for (int x = 0; x < area.width; ++x) {
            const unsigned char* b = row.data() + 4 * static_cast<std::size_t>(x);
            unsigned long p = 0;
            for (int k = 0; k < 4; ++k) {
                // Puts the number together independently of the test machine's own byte order.
                // With byteOrder 0, the bytes 33 22 11 00 (hexadecimal) give 0x00112233; with 1,
                // the same number is stored as 00 11 22 33.
                p |= static_cast<unsigned long>(b[byteOrder == 0 ? k : 3 - k]) << (8 * k);
            }
            image.pixels.push_back(
                {channel(p, masks[0]), channel(p, masks[1]), channel(p, masks[2])});
        }
    }
    return image;
}

// Binary PPM: a text header, then three bytes per pixel with no padding between rows. Channels
// must be within 0 to 255 to fit their byte.
void writePpm(const Image& image, const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (const Rgb& p : image.pixels) {
        out.put(static_cast<char>(p.r));
        out.put(static_cast<char>(p.g));
        out.put(static_cast<char>(p.b));
    }
}

// Returns true only if the tool was found, ended in time and exited with 0. On a time-out, the
// destructor of tool kills it.
bool xdotool(const std::string& displayName, const std::vector<std::string>& arguments,
             double seconds) {
    // Looked up once per process, so a later change of PATH has no effect.
    static const std::string program = findProgram("xdotool");
    if (program.empty()) return false;
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Child tool;
    const std::filesystem::path quiet = "/dev/null";
    if (!spawn(tool, argv, {"DISPLAY=" + displayName}, false, quiet, quiet)) return false;
    if (!waitForExit(tool, seconds)) return false;
    return tool.exitStatus == 0;
}

// Tests the condition at once and then about every 20 ms, so it must bear being called repeatedly,
// at least once even with a limit of 0.
bool waitUntil(const std::function<bool()>& condition, double seconds) {
    const Clock::time_point start = Clock::now();
    for (;;) {
        if (condition()) return true;
        // One last test after the deadline catches a condition that came true during the final
        // sleep or the previous test.
        if (secondsSince(start) > seconds) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace kinemap::xtest
