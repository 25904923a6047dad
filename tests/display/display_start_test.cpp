// The program's start: on a fresh X server, and on a server that drops a connection,
// every start opens the windows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "display/display_state.h"
#include "pipeline/driver.h"
#include "x_harness.h"

namespace kinemap {
namespace {

using namespace xtest;

// A user's fresh X server has no client and resets when its last client leaves, and a
// connection that reaches it just then is dropped; the program looks at the display
// before the window system opens it, so that look must not leave the server empty.
// Each start gets a fresh server that the test watches through its screen file,
// connecting only once the program has drawn (an earlier connection would keep the
// server from resetting). The server is crowded off its processor while the program
// starts, so that it notices a client leaving late: a connection that arrives in that
// gap then meets the reset nearly every time, where on an idle machine it does about
// one time in ten.
TEST(FreshServer, EveryStartOpensTheWindows) {
    if (findProgram("Xvfb").empty() || findProgram("xdotool").empty()) {
        GTEST_SKIP() << "Xvfb or xdotool is not installed (Debian packages xvfb, xdotool)";
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kinemap-fresh-" + std::to_string(::getpid()));
    const std::string file = std::string(KINEMAP_SOURCE_DIR) + "/examples/cam-plate.mech";
    Session session;
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_TRUE(runPhases({file}, in, out, err, session).ok) << err.str();
    const std::string pairTitle = windowTitle(session.mechanism, 0);
    constexpr Rgb white{255, 255, 255};
    constexpr int starts = 20;
    int opened = 0;
    std::ostringstream failures;
    for (int start = 1; start <= starts; ++start) {
        const std::filesystem::path logs = dir / std::to_string(start);
        std::filesystem::create_directories(logs);
        VirtualDisplay x;
        std::string why;
        ASSERT_TRUE(startVirtualDisplay(x, logs, 20.0, why, ServerStart::Bare)) << why;
        CrowdedServer crowd;
        ASSERT_TRUE(crowdServer(x, crowd));
        Child program;
        ASSERT_TRUE(spawn(program, {KINEMAP_PROGRAM, file},
                          {"DISPLAY=" + x.name(), sanitizerOptions()}, true, logs / "out",
                          logs / "err"));
        // No window manager: the parts window stands at the top left, cleared to white on
        // the black root.
        const auto drawn = [&] {
            const std::optional<Image> corner = screenArea(x, {0, 0, 500, 500});
            return corner && std::any_of(corner->pixels.begin(), corner->pixels.end(),
                                         [&](Rgb p) { return near(p, white); });
        };
        waitUntil([&] { return waitForExit(program, 0.0) || drawn(); }, 30.0);
        const auto failed = [&](const std::string& what) {
            failures << "start " << start << ": " << what
                     << "; standard error: " << readFile(logs / "err") << "\n";
        };
        if (program.reaped) {
            failed("ended with status " + std::to_string(program.exitStatus) + " before drawing");
            continue;
        }
        releaseServer(crowd);
        if (!drawn()) {
            failed("nothing drawn");
            continue;
        }
        if (!connectToDisplay(x, 5.0)) {
            failed("the test cannot connect");
            continue;
        }
        const WindowId parts = findWindow(x.connection, "parts", 10.0);
        if (parts == 0 || findWindow(x.connection, pairTitle, 10.0) == 0) {
            failed("a window is missing");
            continue;
        }
        if (!xdotool(x.name(),
                     {"mousemove", "--window", std::to_string(parts), "250", "250", "key", "q"}) ||
            !waitForExit(program, 10.0) || program.exitStatus != 0) {
            failed("q did not end the program with status 0");
            continue;
        }
        ++opened;
        std::error_code ignored;
        std::filesystem::remove_all(logs, ignored);
    }
    EXPECT_EQ(opened, starts) << failures.str() << "logs kept in " << dir;
    if (opened == starts) std::filesystem::remove_all(dir);
}

// A server drops a connection that reaches it while it resets, which happens when
// another client leaves just as the program looks at the display: the look tries again,
// and the windows open. The test's display drops the first connection and passes the
// rest to a real server.
TEST(DroppedConnection, TheDisplayCheckTriesAgain) {
    if (findProgram("Xvfb").empty() || findProgram("xdotool").empty()) {
        GTEST_SKIP() << "Xvfb or xdotool is not installed (Debian packages xvfb, xdotool)";
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kinemap-dropped-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    VirtualDisplay x;
    std::string why;
    ASSERT_TRUE(startVirtualDisplay(x, dir, 20.0, why)) << why;
    DroppingProxy proxy;
    ASSERT_TRUE(startDroppingProxy(proxy, x, 1, why)) << why;
    Child program;
    ASSERT_TRUE(
        spawn(program, {KINEMAP_PROGRAM, std::string(KINEMAP_SOURCE_DIR) + "/examples/blocks.mech"},
              {"DISPLAY=" + proxy.name(), sanitizerOptions()}, true, dir / "out", dir / "err"));
    WindowId parts = 0;
    waitUntil(
        [&] {
            return waitForExit(program, 0.0) ||
                   (parts = findWindow(x.connection, "parts", 0.0)) != 0;
        },
        30.0);
    ASSERT_NE(parts, 0u) << "no window \"parts\"; standard error: " << readFile(dir / "err");
    EXPECT_EQ(proxy.dropped.load(), 1);
    ASSERT_TRUE(xdotool(
        x.name(), {"mousemove", "--window", std::to_string(parts), "250", "250", "key", "q"}));
    ASSERT_TRUE(waitForExit(program, 10.0)) << "the program did not end after q";
    EXPECT_EQ(program.exitStatus, 0) << readFile(dir / "err");
    EXPECT_EQ(readFile(dir / "err"), "");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kinemap
