// The tools run as programs in tests: started with chosen standard streams and environment,
// awaited with a generous deadline (killed after it), and a scratch directory per test.
// Provides: ToolRun, readFile, writeFile, spawnTool, waitForExit, ToolTest. Depends on: POSIX,
// GoogleTest.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

struct ToolRun {
    int status;       // exit status, 128 + n when ended by signal n, -1 when it had to be killed
    std::string out;  // standard output
    std::string err;  // standard error
};

inline std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

inline void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The tool built next to the running test, started with the given streams and extra
// "NAME=value" environment entries; -1 when it cannot be started.
inline pid_t spawnTool(const std::string& name, std::vector<std::string> arguments,
                       const std::vector<std::string>& extraEnvironment, int inFd, int outFd,
                       int errFd) {
    fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / name;
    arguments.insert(arguments.begin(), tool.string());
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry; entry++) environment.push_back(*entry);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inFd, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// The child's exit status (128 + n for signal n) once it ends; -1, with the child killed, when it
// has not ended within the deadline.
inline int waitForExit(pid_t pid, std::chrono::seconds deadline = std::chrono::seconds(120)) {
    auto giveUp = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        int status = 0;
        pid_t result = waitpid(pid, &status, WNOHANG);
        if (result == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (result < 0) return -1;
        if (std::chrono::steady_clock::now() > giveUp) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        // The polling interval of the wait, not a wait for a condition.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A scratch directory per test, removed afterwards.
struct ToolTest : testing::Test {
    fs::path directory;
    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "tool_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
    }
    void TearDown() override { fs::remove_all(directory); }
    std::string path(const char* name) { return (directory / name).string(); }

    // Runs the tool to its end with no input; its output captured.
    ToolRun run(const std::string& tool, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment = {}) {
        fs::path outPath = directory / "stdout", errPath = directory / "stderr";
        int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_t pid = spawnTool(tool, arguments, environment, in, out, err);
        close(in);
        close(out);
        close(err);
        if (pid < 0) return {-1, "", "cannot start " + tool};
        ToolRun result{waitForExit(pid), readFile(outPath), readFile(errPath)};
        fs::remove(outPath);
        fs::remove(errPath);
        return result;
    }
};
