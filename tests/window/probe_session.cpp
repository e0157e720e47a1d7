// Window probe sessions. Depends on: tests/window/child_process, tests/window/x_server.
#include "tests/window/probe_session.h"

#include <chrono>
#include <fstream>
#include <sstream>

// Destroying a session stops its probe. probeStop acts only while the process pid is positive, so
// a session that was never started sends nothing.
ProbeSession::~ProbeSession() { probeStop(*this); }

// The error path is stored before the start is tried, so probeErrorOutput can still read the file
// when childStart fails.
bool probeStart(ProbeSession& probe, const XServer& server, const std::string& errorPath) {
    probe.errorPath = errorPath;
    return childStart(probe.process, {WINDOW_PROBE_PATH}, xEnvironment(server), errorPath);
}

bool probeSend(ProbeSession& probe, const std::string& command) {
    return childWriteLine(probe.process, command);
}

// One deadline covers the whole wait, not each line. Unrelated output therefore cannot stretch it:
// with 60000 ms given and 59990 ms already spent, the next read gets 10 ms.
bool probeAwait(ProbeSession& probe, const std::string& prefix, std::string& reply, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        std::string line;
        if (left.count() <= 0 ||
            !childReadLine(probe.process, line, static_cast<int>(left.count()))) {
            return false;
        }
        // Box lines are stored without their four-character "box " prefix. They are still tested
        // against the prefix below, so awaiting "box" returns the whole line.
        if (line.rfind("box ", 0) == 0) {
            probe.boxes.push_back(line.substr(4));
        } else {
            probe.lines.push_back(line);
        }
        // rfind at position 0 is a starts-with test. An empty prefix matches the first line read.
        if (line.rfind(prefix, 0) == 0) {
            reply = line;
            return true;
        }
    }
}

void probeStop(ProbeSession& probe) {
    if (probe.process.pid > 0) {
        probeSend(probe, "quit");
        // The probe ignores SIGTERM (SDL turns it into a quit event), so a stuck one is killed.
        childStop(probe.process, 30000);
    }
}

// If the file cannot be opened, no characters are streamed and the result is empty.
std::string probeErrorOutput(const ProbeSession& probe) {
    std::ifstream in(probe.errorPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
