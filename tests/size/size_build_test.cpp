// The size build draws and plays as the normal build: the capture tool built on each (the scenes,
// shell, platform and player compiled both ways) draws the same pictures, byte for byte, and logs
// the same song clock and scene state, frame after frame through every scene. -Os and the other
// size flags must not move a single rounding.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/window/child_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int captureTimeoutMs = 300000;  // software GL on a loaded machine
// Song times in ms through the word rows, the gap, the blob cloud and the closing texts; each
// frame's animation also carries on from the one before.
const char* const captureTimes = "5000,15000,25000,30000,33000,38000,44000,46000,48000";

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(SizeBuild, DrawsTheNormalBuildsPicturesOnTheSameClock) {
    std::string pattern = (fs::path(testing::TempDir()) / "size_build_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fs::path directory = pattern;
    const std::pair<const char*, const char*> builds[] = {{"normal", CAPTURE_PATH},
                                                          {"size", CAPTURE_SIZE_PATH}};
    for (const auto& [name, program] : builds) {
        fs::path out = directory / name;
        std::string output;
        ASSERT_EQ(runProgram({program, "--times", captureTimes, "--png", out.string(), "--log",
                              (out / "log.csv").string()},
                             {}, output, captureTimeoutMs),
                  0)
            << name;
    }
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(directory / "normal")) {
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files.size(), 10u) << "nine pictures and the log";
    for (const std::string& file : files) {
        std::string normal = readFile(directory / "normal" / file);
        EXPECT_FALSE(normal.empty()) << file;
        EXPECT_TRUE(normal == readFile(directory / "size" / file)) << file << " differs";
    }
    fs::remove_all(directory);
}

}  // namespace
