// The shipped files: the stripped presentation within the 65,536 bytes of its category, and the
// packed file, which must run exactly as what it packs: as the same process, with the same
// arguments, environment, descriptors, signal state, input, output and end. The loader is
// checked on a probe that prints all of these, and on the presentation's own start-up, without a
// display and on an X server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/wait_for.h"
#include "tests/window/child_process.h"
#include "tests/window/x_queries.h"
#include "tests/window/x_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uintmax_t categoryBytes = 65536;
constexpr int xTimeoutMs = 60000;
const std::string windowTitle = "quietLanterns - 64k@rv02";

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

struct Finished {
    pid_t pid = -1;       // the process started
    int waitStatus = -1;  // as waitpid gives it; -1 when it did not end in time (it is killed)
    std::string output;   // standard output
    std::string error;    // standard error
};

// Runs program with exactly these arguments (argv[0] included) and environment, the input on its
// standard input, descriptor 5 open on /dev/null and SIGUSR1 blocked: state to hand on.
Finished spawnAndWait(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, const std::string& input) {
    std::string pattern = (fs::path(testing::TempDir()) / "release_files_XXXXXX").string();
    Finished finished;
    if (mkdtemp(pattern.data()) == nullptr) return finished;
    fs::path directory = pattern;
    std::ofstream(directory / "input", std::ios::binary) << input;

    std::vector<std::string> argumentCopies = arguments, environmentCopies = environment;
    std::vector<char*> argv, envp;
    for (std::string& argument : argumentCopies) argv.push_back(argument.data());
    for (std::string& entry : environmentCopies) envp.push_back(entry.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (directory / "input").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (directory / "output").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (directory / "error").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 5, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    posix_spawnattr_setsigmask(&attributes, &blocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    int spawned = posix_spawn(&finished.pid, program.c_str(), &actions, &attributes, argv.data(),
                              envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned == 0) {
        int status = 0;
        if (waitFor([&] { return waitpid(finished.pid, &status, WNOHANG) == finished.pid; })) {
            finished.waitStatus = status;
        } else {
            kill(finished.pid, SIGKILL);
            waitpid(finished.pid, &status, 0);
        }
    }
    finished.output = readFile(directory / "output");
    finished.error = readFile(directory / "error");
    fs::remove_all(directory);
    return finished;
}

std::vector<std::string> currentEnvironmentWithout(const std::vector<std::string>& names) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; entry++) {
        std::string text = *entry;
        bool dropped = false;
        for (const std::string& name : names) dropped |= text.rfind(name + "=", 0) == 0;
        if (!dropped) environment.push_back(text);
    }
    return environment;
}

TEST(ReleaseFiles, TheStrippedPresentationFitsItsCategory) {
    ASSERT_TRUE(fs::exists(QUIETLANTERNS_PATH));
    EXPECT_LE(fs::file_size(QUIETLANTERNS_PATH), categoryBytes)
        << "build/quietlanterns outgrew the 64 KiB category: bench/size shows what weighs what";
}

struct ProbeCase {
    const char* name;
    std::vector<std::string> arguments;    // after argv[0]
    std::vector<std::string> environment;  // the whole environment
    std::string input;                     // standard input
    int expectedExit;                      // exit status, or -1 when it ends on a signal
    int expectedSignal;                    // the signal it ends on
};

TEST(PackedFile, RunsWhatItPacksAsTheSameProcessWithEverythingItWasGiven) {
    // clang-format off
    const ProbeCase cases[] = {
        {"arguments, environment and input", {"exit", "0", "two words", ""},
         {"PATH=/usr/bin:/bin", "EMPTY=", "LANG=C.UTF-8"}, "line one\nline two\n", 0, 0},
        {"an empty environment gains nothing", {"exit", "0"}, {}, "", 0, 0},
        {"its exit status", {"exit", "37"}, {"A=1"}, "", 37, 0},
        {"its death by a signal", {"signal", "15"}, {"A=1"}, "input", -1, SIGTERM},
    };
    // clang-format on
    for (const ProbeCase& probeCase : cases) {
        SCOPED_TRACE(probeCase.name);
        std::vector<std::string> arguments = {"probe"};
        arguments.insert(arguments.end(), probeCase.arguments.begin(), probeCase.arguments.end());
        Finished plain =
            spawnAndWait(LOADER_PROBE_PATH, arguments, probeCase.environment, probeCase.input);
        Finished packed = spawnAndWait(PACKED_LOADER_PROBE_PATH, arguments, probeCase.environment,
                                       probeCase.input);
        ASSERT_NE(plain.waitStatus, -1);
        ASSERT_NE(packed.waitStatus, -1) << packed.error;
        for (const Finished* run : {&plain, &packed}) {
            if (probeCase.expectedExit >= 0) {
                EXPECT_TRUE(WIFEXITED(run->waitStatus));
                EXPECT_EQ(WEXITSTATUS(run->waitStatus), probeCase.expectedExit);
            } else {
                EXPECT_TRUE(WIFSIGNALED(run->waitStatus));
                EXPECT_EQ(WTERMSIG(run->waitStatus), probeCase.expectedSignal);
            }
            // Not a child of the loader: the process that was started.
            EXPECT_EQ(run->output.rfind("pid " + std::to_string(run->pid) + "\n", 0), 0u)
                << run->output;
        }
        std::string plainReport = plain.output.substr(plain.output.find('\n') + 1);
        std::string packedReport = packed.output.substr(packed.output.find('\n') + 1);
        EXPECT_EQ(packedReport, plainReport);
        EXPECT_NE(plainReport.find("descriptor 5\n"), std::string::npos) << plainReport;
        EXPECT_NE(plainReport.find("blocked 10\n"), std::string::npos) << plainReport;
        EXPECT_NE(plainReport.find(probeCase.input), std::string::npos) << plainReport;
        EXPECT_EQ(packed.error, plain.error);
    }
}

// Without a display the presentation's start-up ends in its message boxes, which SDL can only
// print: the packed file must print the same and end the same way.
TEST(PackedFile, StartsUpAsThePresentationWithoutADisplay) {
    std::vector<std::string> environment =
        currentEnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    Finished plain = spawnAndWait(QUIETLANTERNS_PATH, {"quietlanterns"}, environment, "");
    Finished packed = spawnAndWait(PACKED_QUIETLANTERNS_PATH, {"quietlanterns"}, environment, "");
    ASSERT_TRUE(WIFEXITED(plain.waitStatus));
    EXPECT_EQ(WEXITSTATUS(plain.waitStatus), 0);
    EXPECT_NE(plain.error.find("FullScreen?"), std::string::npos) << plain.error;
    EXPECT_EQ(packed.waitStatus, plain.waitStatus);
    EXPECT_EQ(packed.error, plain.error);
    EXPECT_EQ(packed.output, plain.output);
}

// On an X server: the question, answered No with Escape; the window; Escape ends it with 0.
TEST(PackedFile, RunsThePresentationOnAnXServer) {
    XServer server;
    std::string error;
    ASSERT_TRUE(startXvfb(server, "1024x768x24", error)) << error;
    std::vector<std::string> environment = xEnvironment(server);
    environment.push_back("SDL_AUDIODRIVER=dummy");
    ChildProcess presentation;
    ASSERT_TRUE(childStart(presentation, {PACKED_QUIETLANTERNS_PATH}, environment));
    XWindowInfo question, window;
    ASSERT_TRUE(findTopWindow(server, "FullScreen?", question, xTimeoutMs));
    ASSERT_TRUE(sendKey(server, question.id, "key", "Escape"));
    ASSERT_TRUE(findTopWindow(server, windowTitle, window, xTimeoutMs));
    EXPECT_EQ(window.width, 800);
    EXPECT_EQ(window.height, 600);
    // Held, not pressed and released: the main loop reads the key's state after the messages.
    ASSERT_TRUE(sendKey(server, window.id, "keydown", "Escape"));
    EXPECT_EQ(childStop(presentation, xTimeoutMs), 0);
    sendKey(server, "", "keyup", "Escape");
}

}  // namespace
