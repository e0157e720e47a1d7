// The xmrender tool as a program: its WAV output against the renderer in-process, the lengths
// its options give, standard output, and the errors for bad files and bad arguments.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "player/block_renderer.h"
#include "tests/player/playback_helpers.h"
#include "tests/support/xm_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status;       // exit status; -1 when it did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A scratch directory per test, removed afterwards.
struct ToolTest : testing::Test {
    fs::path directory;
    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "xmrender_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
    }
    void TearDown() override { fs::remove_all(directory); }

    // The tool built next to this test, run with arguments; its output captured in files.
    ToolRun run(std::vector<std::string> arguments) {
        fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "xmrender";
        fs::path outPath = directory / "stdout", errPath = directory / "stderr";
        arguments.insert(arguments.begin(), tool.string());
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid;
        int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return {-1, "", "cannot start " + tool.string()};
        int status = 0;
        waitpid(pid, &status, 0);
        ToolRun result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(outPath), readFile(errPath)};
        fs::remove(outPath);
        fs::remove(errPath);
        return result;
    }
    std::string path(const char* name) { return (directory / name).string(); }
};

// Two channels with notes, a vibrato and a volume slide: enough to make every block differ.
XmModule shortModule() {
    XmModule module = moduleWithRows({{{49, 1, 0, 4, 0x48}},
                                      {},
                                      {{0, 0, 0, 0xA, 0x02}, {56, 1, 0x30, 0, 0}},
                                      {{61, 1}}},
                                     3, 2, 8);
    module.bpm = 134;
    return module;
}

uint32_t u32At(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--) value = value << 8 | uint8_t(bytes[offset + i]);
    return value;
}

uint16_t u16At(const std::string& bytes, size_t offset) {
    return uint16_t(uint8_t(bytes[offset]) | uint8_t(bytes[offset + 1]) << 8);
}

TEST_F(ToolTest, RendersWhatTheRendererRenders) {
    const std::vector<uint8_t> image = writeXm(shortModule());
    writeFile(path("song.xm"), image);
    ToolRun result = run({path("song.xm"), "-o", path("song.wav"), "--blocks", "7", "--stamps", path("stamps.csv")});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string wav = readFile(path("song.wav"));

    ASSERT_EQ(wav.size(), 44u + 7 * 884 * 4);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(u32At(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32At(wav, 16), 16u);
    EXPECT_EQ(u16At(wav, 20), 1) << "PCM";
    EXPECT_EQ(u16At(wav, 22), 2) << "stereo";
    EXPECT_EQ(u32At(wav, 24), 44100u);
    EXPECT_EQ(u32At(wav, 28), 44100u * 4);
    EXPECT_EQ(u16At(wav, 32), 4);
    EXPECT_EQ(u16At(wav, 34), 16);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(u32At(wav, 40), 7u * 884 * 4);

    // The same blocks rendered here, block 0 first.
    setOutputRate(44100);
    XmSongPtr song = loadXmSong(image);
    ASSERT_TRUE(song);
    resetPlayback(song.get());
    allocateRing();
    std::string pcm;
    std::ostringstream stamps;
    for (int b = 0; b < 7; b++) {
        renderBlock();
        const char* block = reinterpret_cast<const char*>(pcmRing + b * 884 * 2);
        pcm.append(block, 884 * 4);
        stamps << b << ',' << timeStamps[b].timeMs << ',' << int(timeStamps[b].row) << ','
               << int(timeStamps[b].orderPosition) << '\n';
    }
    releaseRing(true);
    EXPECT_TRUE(wav.compare(44, std::string::npos, pcm) == 0) << "PCM differs from the renderer's";
    EXPECT_NE(pcm, std::string(pcm.size(), '\0')) << "the module is silent";
    EXPECT_EQ(readFile(path("stamps.csv")), stamps.str());
    EXPECT_EQ(stamps.str().substr(0, 7), "0,19,0,") << "134 BPM: 822 + 62 frames";

    // Standard output gets the same bytes.
    result = run({path("song.xm"), "-o", "-", "--blocks", "7"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out == wav);
}

TEST_F(ToolTest, LengthOptions) {
    writeFile(path("song.xm"), writeXm(shortModule()));
    struct Case {
        std::vector<std::string> options;
        uint32_t rate;
        uint32_t blockCount;
    } cases[] = {
        {{}, 44100, 2994},  // 60 s: 2993.2 blocks of 884 frames
        {{"--blocks", "0"}, 44100, 0},
        {{"--blocks=3"}, 44100, 3},
        {{"--seconds", "1"}, 44100, 50},
        {{"--seconds", "0.5"}, 44100, 25},
        {{"--seconds", ".02"}, 44100, 1},  // 882 frames fit in one block
        {{"--seconds", "2", "--rate", "48000"}, 48000, 100},
        {{"--rate=22050", "--seconds=1"}, 22050, 50},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {path("song.xm"), "-o", path("out.wav")};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        ToolRun result = run(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        std::string wav = readFile(path("out.wav"));
        int32_t framesPerBlock = c.rate == 48000 ? 960 : c.rate == 22050 ? 444 : 884;
        EXPECT_EQ(wav.size(), 44u + uint64_t(c.blockCount) * framesPerBlock * 4) << c.options.size();
        EXPECT_EQ(u32At(wav, 24), c.rate);
    }
}

TEST_F(ToolTest, BadFilesAreRejected) {
    writeFile(path("text.xm"), std::vector<uint8_t>(100, 'x'));
    XmModule wide = shortModule();
    wide.channelCount = 33;
    writeFile(path("wide.xm"), writeXm(wide));
    XmModule tooManySamples = shortModule();
    tooManySamples.instruments[0].sampleCount = 17;
    writeFile(path("samples.xm"), writeXm(tooManySamples));
    writeFile(path("empty.xm"), {});
    fs::create_directory(path("folder.xm"));
    writeFile(path("song.xm"), writeXm(shortModule()));

    struct Case {
        std::string input, output;
        std::string reason;  // in the one line on standard error
        std::string named;   // the path the message names
    } cases[] = {
        {path("missing.xm"), path("out.wav"), "No such file", path("missing.xm")},
        {path("text.xm"), path("out.wav"), "not an XM module", path("text.xm")},
        {path("empty.xm"), path("out.wav"), "not an XM module", path("empty.xm")},
        {path("wide.xm"), path("out.wav"), "more than 32 channels", path("wide.xm")},
        {path("samples.xm"), path("out.wav"), "more than 16 samples", path("samples.xm")},
        {path("folder.xm"), path("out.wav"), "directory", path("folder.xm")},
        {path("song.xm"), path("no/such/dir/out.wav"), "No such file", path("no/such/dir/out.wav")},
    };
    for (const Case& c : cases) {
        ToolRun result = run({c.input, "-o", c.output, "--blocks", "2", "--stamps", path("stamps.csv")});
        EXPECT_EQ(result.status, 1) << c.input;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << c.input << ": " << result.err;
        EXPECT_NE(result.err.find(c.named), std::string::npos) << c.input << ": " << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(fs::exists(path("out.wav"))) << c.input;
        EXPECT_FALSE(fs::exists(path("stamps.csv"))) << c.input;
    }
}

TEST_F(ToolTest, BadArgumentsPrintTheUsage) {
    writeFile(path("song.xm"), writeXm(shortModule()));
    const std::string in = path("song.xm"), out = path("out.wav");
    const std::vector<std::string> cases[] = {
        {},
        {in},
        {"-o", out},
        {in, "-o"},
        {in, in, "-o", out},
        {in, "-o", out, "--frobnicate"},
        {in, "-o", out, "--blocks", "x"},
        {in, "-o", out, "--blocks", "-1"},
        {in, "-o", out, "--seconds", "1e3"},
        {in, "-o", out, "--seconds", "."},
        {in, "-o", out, "--blocks", "2", "--seconds", "1"},
        {in, "-o", out, "--rate", "100"},
        {in, "-o", out, "--rate", "44100", "--rate", "48000"},
        {in, "-o", out, "--blocks", "4000000000"},  // more than a WAV file holds
        {in, "-o", out, "--seconds", "100000"},
        {in, "-o", out, "--stamps", out},
        {in, "-o", in},  // would overwrite the module
        {in, "-o", out, "--stamps", in},
    };
    for (const std::vector<std::string>& arguments : cases) {
        std::string shown;
        for (const std::string& a : arguments) shown += a + " ";
        ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 2) << shown;
        EXPECT_NE(result.err.find("usage: xmrender"), std::string::npos) << shown;
        EXPECT_FALSE(fs::exists(out)) << shown;
    }
    EXPECT_EQ(fs::file_size(in), writeXm(shortModule()).size()) << "the module is intact";
    ToolRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: xmrender"), std::string::npos);
    EXPECT_NE(help.out.find("block,timeMs,row,orderPosition"), std::string::npos);
}

}  // namespace
