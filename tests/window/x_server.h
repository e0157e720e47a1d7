// X servers started by the window tests: Xvfb (which cannot change its display mode) and Xorg
// with the dummy video driver (which can). Each takes a free display number through
// -displayfd, so tests may run side by side, and is stopped by stopXServer or the destructor.
// Keys do not auto-repeat on them: a key held down is one press.
// Provides: XServer, startXvfb, startXorgDummy, stopXServer, xEnvironment, waitUntil.
// Depends on: POSIX, tests/window/child_process.
#pragma once
#include <sys/types.h>
#include <functional>
#include <string>
#include <vector>

struct XServer {
    pid_t pid = -1;         // the server process, -1 when not running
    int display = -1;       // its display number
    std::string directory;  // temporary directory with its log (and Xorg's configuration)
    ~XServer();
};

// Xvfb with one screen of the given geometry, e.g. "1024x768x24", and any further server options
// (such as "-extension", "GLX" for a server without GL). On failure error says why.
bool startXvfb(XServer& server, const std::string& screen, std::string& error,
               const std::vector<std::string>& options = {});
// Xorg on the dummy driver at 1024x768 depth 24, offering 800x600 among its modes.
bool startXorgDummy(XServer& server, std::string& error);
void stopXServer(XServer& server);
// "DISPLAY=:n" for programs that are to use the server.
std::vector<std::string> xEnvironment(const XServer& server);

// Polls the condition every 50 ms until it holds or timeoutMs passes.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);
