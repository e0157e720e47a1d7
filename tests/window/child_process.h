// Child processes for the window tests: a program run to its end with its output collected
// (xdotool, xwininfo, xrandr), or a program kept running and talked to line by line on its
// standard input and output (the window probe). Every wait has a timeout.
// Provides: ChildProcess, childStart, childWriteLine, childReadLine, childStop, runProgram.
// Depends on: POSIX.
#pragma once
#include <sys/types.h>
#include <string>
#include <vector>

struct ChildProcess {
    pid_t pid = -1;       // -1 when not running
    int inputFd = -1;     // its standard input, for writing
    int outputFd = -1;    // its standard output, for reading
    std::string pending;  // output read but not yet returned as a line
};

// Starts argv[0] (searched in PATH) with extra "NAME=value" environment entries (a bare "NAME"
// removes that variable); standard error goes to errorPath when given, else is inherited.
bool childStart(ChildProcess& child, const std::vector<std::string>& argv,
                const std::vector<std::string>& environment, const std::string& errorPath = "");
// False when the child no longer reads (it has ended): never a SIGPIPE.
bool childWriteLine(ChildProcess& child, const std::string& line);
// The next output line without its newline; false on end of output or after timeoutMs.
bool childReadLine(ChildProcess& child, std::string& line, int timeoutMs);
// Closes its input, waits up to timeoutMs for it to end, then kills it. Returns the exit
// status (-1 when killed or never started).
int childStop(ChildProcess& child, int timeoutMs);

// Runs a program to its end and returns its exit status, -1 after timeoutMs (it is killed).
// Its standard error is dropped.
int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               std::string& output, int timeoutMs);
