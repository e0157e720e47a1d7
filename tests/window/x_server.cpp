// X servers for the window tests. Depends on: POSIX, tests/window/child_process.
#include "tests/window/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/window/child_process.h"

namespace {

// A loaded machine can take long to bring a server up; the display number arrives when ready.
constexpr int startTimeoutMs = 60000;

// Xorg adds none of the machine's input devices, so the tests' keys come through xdotool; the wide
// sync ranges let both modelines pass; the first entry of Modes is the starting mode SetUp checks
// as 1024x768, and Virtual fixes the screen's largest size.
const char* xorgConfiguration = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1024x768" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
  Modeline "800x600" 40.00 800 840 968 1056 600 601 605 628 +hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1024x768" "800x600"
    Virtual 1024 768
  EndSubSection
EndSection
)";

// An unreadable file gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool makeDirectory(XServer& server, std::string& error) {
    // mkdtemp fills in the XXXXXX of this buffer in place and makes the directory readable only by
    // its owner.
    char pattern[] = "/tmp/ql-window-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        error = "cannot make a temporary directory";
        return false;
    }
    server.directory = pattern;
    return true;
}

// Starts the server with "-displayfd <fd>" appended and waits for the display number.
bool startServer(XServer& server, std::vector<std::string> argv, std::string& error) {
    int ready[2];
    // O_CLOEXEC keeps the read end out of the server; the child clears it on the write end only.
    if (pipe2(ready, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return false;
    }
    // With -displayfd the server picks a free display itself and writes its number, ended by a
    // newline, to this descriptor.
    argv.push_back("-displayfd");
    argv.push_back(std::to_string(ready[1]));
    std::string logPath = server.directory + "/server.log";
    pid_t pid = fork();
    if (pid < 0) {
        close(ready[0]);
        close(ready[1]);
        error = "fork failed";
        return false;
    }
    if (pid == 0) {
        // The server writes its display number here; it must survive the exec.
        fcntl(ready[1], F_SETFD, 0);
        // Standard input and output go to /dev/null and the server's standard error to server.log,
        // which the failure message quotes.
        int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int nullFd = open("/dev/null", O_RDWR);
        if (nullFd >= 0) {
            dup2(nullFd, 0);
            dup2(nullFd, 1);
        }
        if (logFd >= 0) {
            dup2(logFd, 2);
        }
        // Its own process group, so a Ctrl+C aimed at the test does not hit it mid-test.
        setpgid(0, 0);
        // The pointers refer into this process's copy of argv, which lives until execvp replaces
        // it.
        std::vector<char*> args;
        for (std::string& arg : argv) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips the copied test process's exit handlers; the parent then sees the pipe close
        // and reports the log.
        _exit(127);
    }
    // The parent must drop its write end, or read would never see end of file when the server
    // dies.
    close(ready[1]);
    server.pid = pid;
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
    bool complete = false;
    while (!complete) {
        // Each poll waits only for the time left before the one overall deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd readable = {ready[0], POLLIN, 0};
        int result = poll(&readable, 1, static_cast<int>(left.count()));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the deadline passed; other poll errors end the wait too.
        if (result <= 0) {
            break;
        }
        char buffer[32];
        ssize_t n = read(ready[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;  // the server ended without naming a display
        }
        // The number may arrive in pieces; it is complete once a newline has come.
        number.append(buffer, static_cast<size_t>(n));
        complete = number.find('\n') != std::string::npos;
    }
    close(ready[0]);
    if (!complete) {
        error = argv[0] + " did not start; its log:\n" + readFile(logPath);
        // The log has already been copied into error, so removing the directory loses nothing.
        stopXServer(server);
        return false;
    }
    // atoi stops at the newline: "3\n" gives display 3.
    server.display = std::atoi(number.c_str());
    // A key the test holds down across a window re-creation on a loaded machine would
    // otherwise repeat after 660 ms, and every repeat is one more press to the program.
    std::string output;
    // xset is run against the new server through xEnvironment.
    if (runProgram({"xset", "r", "off"}, xEnvironment(server), output, startTimeoutMs) != 0) {
        error = "xset r off failed";
        stopXServer(server);
        return false;
    }
    return true;
}

}  // namespace

XServer::~XServer() { stopXServer(*this); }

bool startXvfb(XServer& server, const std::string& screen, std::string& error,
               const std::vector<std::string>& options) {
    // Each start makes its own directory, so parallel servers do not share logs.
    if (!makeDirectory(server, error)) {
        return false;
    }
    // -noreset keeps the server from resetting when its last client disconnects; the caller's
    // options come after these.
    std::vector<std::string> argv = {"Xvfb",      "-screen", "0",       screen,
                                     "-nolisten", "tcp",     "-noreset"};
    argv.insert(argv.end(), options.begin(), options.end());
    return startServer(server, argv, error);
}

bool startXorgDummy(XServer& server, std::string& error) {
    if (!makeDirectory(server, error)) {
        return false;
    }
    std::string configPath = server.directory + "/xorg.conf";
    // An empty configuration directory, so Xorg reads only the configuration written here.
    std::string configDirectory = server.directory + "/xorg.conf.d";
    std::ofstream(configPath) << xorgConfiguration;
    mkdir(configDirectory.c_str(), 0755);
    return startServer(server,
                       {"Xorg", "-config", configPath, "-configdir", configDirectory, "-logfile",
                        server.directory + "/xorg.log", "-nolisten", "tcp", "-noreset",
                        "-novtswitch", "-sharevts"},
                       error);
}

// Stopping twice is harmless: pid becomes -1 and directory is cleared, so the destructor after an
// explicit stop does nothing.
void stopXServer(XServer& server) {
    if (server.pid > 0) {
        kill(server.pid, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            // Polls every 20 ms for up to 30 seconds; an error other than EINTR, such as no child
            // left, also ends the wait.
            pid_t result = waitpid(server.pid, nullptr, WNOHANG);
            ended = result == server.pid || (result < 0 && errno != EINTR);
            if (!ended) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (!ended) {
            // After SIGKILL the blocking waitpid reaps the process.
            kill(server.pid, SIGKILL);
            waitpid(server.pid, nullptr, 0);
        }
        server.pid = -1;
    }
    if (!server.directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(server.directory, ignored);
        server.directory.clear();
    }
}

std::vector<std::string> xEnvironment(const XServer& server) {
    // Display 3 gives "DISPLAY=:3".
    return {"DISPLAY=:" + std::to_string(server.display)};
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The condition is checked before the deadline, so it runs at least once even with a
        // timeout of zero.
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
