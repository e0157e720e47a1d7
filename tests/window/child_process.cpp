// Child processes with pipes and timeouts. Depends on: POSIX.
#include "tests/window/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, clamped to zero once it has passed, so the value can go
// straight to poll as a timeout that is never negative (poll waits without limit on a negative
// one).
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for the child to end; -1 if it has not by the deadline.
int waitUntil(pid_t pid, Clock::time_point deadline, bool& ended) {
    ended = false;
    for (;;) {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child still runs, so the loop can check the
        // deadline between tries.
        pid_t result = waitpid(pid, &status, WNOHANG);
        if (result == pid) {
            ended = true;
            // A child ended by a signal has not exited and yields -1, the same value as a timeout;
            // ended tells the caller which of the two happened.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // Any error other than an interrupted call, such as the child already reaped by someone
        // else, counts as ended, so childStop does not go on to kill and wait for it.
        if (result < 0 && errno != EINTR) {
            ended = true;
            return -1;
        }
        // Checked after the waitpid try, so even a zero timeout looks at the child once before
        // giving up.
        if (remainingMs(deadline) == 0) {
            return -1;
        }
        // Polling interval of the wait, not a wait for a condition.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A child that has ended makes the write fail with EPIPE instead of killing the test with
// SIGPIPE: the signal is blocked for the write and a SIGPIPE it raised is taken back.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size) {
    sigset_t pipeSignal, previousMask, pendingBefore;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // SIGPIPE is blocked only in this thread and only around the write; the old mask is kept so it
    // can be restored.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    // Records whether a SIGPIPE was already pending before the write, so that one is not taken
    // back below.
    sigpending(&pendingBefore);
    ssize_t n = write(fd, data, size);
    // errno is saved at once because sigtimedwait and pthread_sigmask below may change it; it is
    // put back before returning.
    int writeError = errno;
    // Only an EPIPE failure with no SIGPIPE pending beforehand means this write raised the pending
    // signal.
    if (n < 0 && writeError == EPIPE && sigismember(&pendingBefore, SIGPIPE) == 0) {
        const timespec noWait = {0, 0};
        // The zero timeout takes the pending signal without waiting; the loop repeats only when
        // interrupted.
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    // Restored only after the signal has been taken, so unblocking cannot deliver it.
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    errno = writeError;
    return n;
}

}  // namespace

bool childStart(ChildProcess& child, const std::vector<std::string>& argv,
                const std::vector<std::string>& environment, const std::string& errorPath) {
    int toChild[2], fromChild[2];
    // O_CLOEXEC keeps these pipe ends out of the executed program; the child's standard input and
    // output are dup2 copies, which do not carry the flag. An empty argv fails before any pipe is
    // made.
    if (argv.empty() || pipe2(toChild, O_CLOEXEC) != 0) {
        return false;
    }
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        // On fork failure all four ends are closed, so none is left open.
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) {
            close(fd);
        }
        return false;
    }
    if (pid == 0) {
        // In the child, the read end of the input pipe becomes standard input and the write end of
        // the output pipe becomes standard output; the originals close at exec.
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        // An empty errorPath, or one that cannot be opened, leaves standard error as inherited.
        if (!errorPath.empty()) {
            int errorFd = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (errorFd >= 0) {
                dup2(errorFd, 2);
            }
        }
        // Runs only in the child, so the test's own environment is unchanged; putenv keeps the
        // strdup pointer, and exec replaces the whole image.
        for (const std::string& entry : environment) {
            if (entry.find('=') == std::string::npos) {
                unsetenv(entry.c_str());
            } else {
                putenv(strdup(entry.c_str()));
            }
        }
        // The pointers point into argv's strings, which stay valid until execvp replaces the
        // child; execvp needs the array to end with a null pointer.
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails; _exit skips the exit handlers and stream buffers copied
        // from the parent, and 127 becomes the status childStop returns.
        _exit(127);
    }
    // The parent closes the child's ends so that outputFd reaches end of file once the child
    // closes its standard output, and the child sees end of input when inputFd is closed.
    close(toChild[0]);
    close(fromChild[1]);
    child.pid = pid;
    child.inputFd = toChild[1];
    child.outputFd = fromChild[0];
    // Cleared so a reused ChildProcess never returns output left by an earlier child.
    child.pending.clear();
    return true;
}

bool childWriteLine(ChildProcess& child, const std::string& line) {
    if (child.inputFd < 0) {
        return false;
    }
    // The newline is added here, so callers pass the line without one.
    std::string data = line + "\n";
    size_t written = 0;
    // A write may take only part of the data, for example when a long line fills the pipe, so the
    // loop goes on until everything is written.
    while (written < data.size()) {
        ssize_t n =
            writeWithoutSigpipe(child.inputFd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as failure so the loop cannot spin; EPIPE from an ended
        // child also ends up here.
        if (n <= 0) {
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

bool childReadLine(ChildProcess& child, std::string& line, int timeoutMs) {
    // One deadline covers every poll and read, so the whole call waits at most timeoutMs however
    // the data arrives.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Buffered lines are handed out before the pipe is touched: with pending "open 1\nope" the
        // call returns "open 1" and keeps "ope" for the next call.
        size_t newline = child.pending.find('\n');
        if (newline != std::string::npos) {
            line = child.pending.substr(0, newline);
            child.pending.erase(0, newline + 1);
            return true;
        }
        if (child.outputFd < 0) {
            return false;
        }
        pollfd readable = {child.outputFd, POLLIN, 0};
        // Once the deadline has passed, remainingMs is 0, so poll only checks and returns 0, which
        // ends the call with false.
        int ready = poll(&readable, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        char buffer[4096];
        // Reads up to 4096 bytes at a time; one read may hold several lines or only part of one.
        ssize_t n = read(child.outputFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // On end of file or a read error the pipe is closed; the loop then hands out the complete
        // lines still buffered and returns false once none is left.
        if (n <= 0) {
            close(child.outputFd);
            child.outputFd = -1;
            continue;  // hand out what is left, then report the end
        }
        child.pending.append(buffer, static_cast<size_t>(n));
    }
}

int childStop(ChildProcess& child, int timeoutMs) {
    // Closing the input first gives the child end of file on its standard input, which ends
    // programs such as cat that read until then.
    if (child.inputFd >= 0) {
        close(child.inputFd);
        child.inputFd = -1;
    }
    int status = -1;
    if (child.pid > 0) {
        bool ended = false;
        status = waitUntil(child.pid, Clock::now() + std::chrono::milliseconds(timeoutMs), ended);
        // Only a child still running at the timeout is killed; the blocking waitpid then reaps it
        // so no zombie remains, and status stays -1.
        if (!ended) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
        }
        // pid is reset so a second childStop neither waits nor kills again.
        child.pid = -1;
    }
    if (child.outputFd >= 0) {
        close(child.outputFd);
        child.outputFd = -1;
    }
    return status;
}

int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               std::string& output, int timeoutMs) {
    output.clear();
    ChildProcess child;
    // Standard error goes to /dev/null so the program's diagnostics do not appear in the test
    // output.
    if (!childStart(child, argv, environment, "/dev/null")) {
        return -1;
    }
    // Input is closed at once, so a program that reads standard input sees end of file instead of
    // waiting for the timeout.
    close(child.inputFd);
    child.inputFd = -1;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Reads until end of output, an error or the deadline; output keeps whatever arrived, even
    // after a timeout.
    while (child.outputFd >= 0 && remainingMs(deadline) > 0) {
        pollfd readable = {child.outputFd, POLLIN, 0};
        int ready = poll(&readable, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char buffer[4096];
        ssize_t n = read(child.outputFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        output.append(buffer, static_cast<size_t>(n));
    }
    // childStop gets only what is left of the same deadline, so reading and waiting together stay
    // within timeoutMs; with nothing left, waitUntil tries once and the child is then killed.
    return childStop(child, remainingMs(deadline));
}
