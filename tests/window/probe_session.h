// The window probe (tests/window/window_probe.cpp) run on a test's X server and talked to:
// a command goes in, lines come out until the reply to it.
// Provides: ProbeSession, probeStart, probeSend, probeAwait, probeStop, probeErrorOutput.
// Depends on: tests/window/child_process, tests/window/x_server.
#pragma once
#include <string>
#include <vector>

#include "tests/window/child_process.h"
#include "tests/window/x_server.h"

// Generous: openGlWindow on a loaded machine with software GL can take seconds.
constexpr int probeReplyTimeoutMs = 60000;

struct ProbeSession {
    ChildProcess process;            // the running probe
    std::vector<std::string> boxes;  // "CAPTION|TEXT|TYPE|ANSWER" of every box reported
    std::vector<std::string> lines;  // every other line read, in order
    std::string errorPath;           // file that receives its standard error
    ~ProbeSession();
};

bool probeStart(ProbeSession& probe, const XServer& server, const std::string& errorPath);
bool probeSend(ProbeSession& probe, const std::string& command);
// Reads lines until one starts with prefix and returns it; box lines are collected on the way.
bool probeAwait(ProbeSession& probe, const std::string& prefix, std::string& reply,
                int timeoutMs = probeReplyTimeoutMs);
void probeStop(ProbeSession& probe);
// What the probe wrote to its standard error (an X error that ended it, say), for a failure.
std::string probeErrorOutput(const ProbeSession& probe);
