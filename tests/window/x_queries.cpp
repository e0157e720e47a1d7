// X queries through the command-line tools. Depends on: tests/window/x_server,
// tests/window/child_process, tests/window/frame_image.
#include "tests/window/x_queries.h"

#include <cstdio>
#include <regex>
#include <sstream>
#include <vector>

#include "tests/window/child_process.h"

namespace {

// Each tool call is quick; the limit only guards against a wedged server.
constexpr int toolTimeoutMs = 30000;

// The children listing includes unmapped windows; only one xwininfo reports as viewable counts, so
// a window not yet shown or being torn down is passed over.
bool isViewable(const XServer& server, const std::string& id) {
    std::string output;
    return runProgram({"xwininfo", "-id", id}, xEnvironment(server), output, toolTimeoutMs) == 0 &&
           output.find("Map State: IsViewable") != std::string::npos;
}

// One line of "xwininfo -root -children": 0x800002 "Vexa GL": ()  200x100+412+222  +412+222
bool findOnce(const XServer& server, const std::string& name, XWindowInfo& window) {
    // One pass over the root's children; findTopWindow repeats it until the timeout.
    std::string output;
    if (runProgram({"xwininfo", "-root", "-children"}, xEnvironment(server), output,
                   toolTimeoutMs) != 0) {
        return false;
    }
    // Captures id, title, width, height, x and y; for the sample line above: 0x800002, Vexa GL,
    // 200, 100, 412, 222. Positions may be negative. Built once, as it is static.
    static const std::regex line(
        R"re(^\s*(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))re");
    std::istringstream lines(output);
    std::string text;
    while (std::getline(lines, text)) {
        std::smatch match;
        // The first viewable window in xwininfo's order with exactly this title wins; "Vexa GL"
        // does not match "Vexa GL 2".
        if (std::regex_search(text, match, line) && match[2] == name &&
            isViewable(server, match[1])) {
            // The fields are written only on a match, so a failed search leaves window as it was.
            window.id = match[1];
            window.name = match[2];
            window.width = std::stoi(match[3]);
            window.height = std::stoi(match[4]);
            window.x = std::stoi(match[5]);
            window.y = std::stoi(match[6]);
            return true;
        }
    }
    return false;
}

}  // namespace

bool findTopWindow(const XServer& server, const std::string& name, XWindowInfo& window,
                   int timeoutMs) {
    // waitUntil retries findOnce every 50 ms until it finds the window or timeoutMs passes.
    return waitUntil([&] { return findOnce(server, name, window); }, timeoutMs);
}

bool screenSize(const XServer& server, int& width, int& height) {
    std::string output;
    if (runProgram({"xrandr", "--current"}, xEnvironment(server), output, toolTimeoutMs) != 0) {
        return false;
    }
    // Reads the header line of xrandr --current, e.g. "minimum 8 x 8, current 1024 x 768, maximum
    // ...".
    size_t at = output.find("current ");
    return at != std::string::npos &&
           std::sscanf(output.c_str() + at, "current %d x %d", &width, &height) == 2;
}

bool sendKey(const XServer& server, const std::string& windowId, const std::string& action,
             const std::string& key) {
    std::string output;
    // E.g. {"xdotool", "keydown", "--window", "0x800002", "F1"}, or {"xdotool", "keyup", "F1"}
    // with no id.
    std::vector<std::string> argv = {"xdotool", action};
    if (!windowId.empty()) {
        argv.insert(argv.end(), {"--window", windowId});
    }
    argv.push_back(key);
    return runProgram(argv, xEnvironment(server), output, toolTimeoutMs) == 0;
}

bool screenshot(const XServer& server, int x, int y, int width, int height, FrameImage& image) {
    std::string output;
    std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" +
                           std::to_string(x) + "+" + std::to_string(y);
    // Crops the root window to geometry such as 800x600+0+0; +repage drops the crop offset, and
    // eight-bit PPM comes back on standard output.
    return runProgram(
               {"import", "-window", "root", "-crop", geometry, "+repage", "-depth", "8", "ppm:-"},
               xEnvironment(server), output, toolTimeoutMs) == 0 &&
           readPpm(output, image) && image.width == width && image.height == height;
}

bool awaitScreenSize(const XServer& server, int width, int height, int timeoutMs) {
    // These keep the last size read, or 0 x 0 if xrandr never answered, for the message below.
    int actualWidth = 0, actualHeight = 0;
    bool reached = waitUntil(
        [&] {
            return screenSize(server, actualWidth, actualHeight) && actualWidth == width &&
                   actualHeight == height;
        },
        timeoutMs);
    if (!reached) {
        std::printf("screen is %dx%d, expected %dx%d\n", actualWidth, actualHeight, width, height);
    }
    return reached;
}
