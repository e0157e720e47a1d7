// The capture tool as a program: repeatable pictures, the per-frame log on the song's own
// schedule, other window sizes, the video, and one-line errors.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "data/embedded_module.h"
#include "player/block_renderer.h"
#include "player/memory_file.h"
#include "player/module_stream.h"
#include "player/xm_loader.h"
#include "tests/tools/tool_process.h"

namespace {

// Splits text at each separator. Empty parts between separators are kept, so "a,,b" gives three
// parts. std::getline gives no part after a trailing separator, so "x\n" gives one line and "a,"
// gives only "a". Empty text gives no parts.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
    return parts;
}

// A decoded image: the sizes from the header chunk, and three bytes per pixel, width * 3 bytes per
// row. Both sizes stay 0 and rgb stays empty when decoding fails.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top row first
};

// Reads the PNGs capture writes: 8-bit RGB, not interlaced.
Picture readPng(const fs::path& path) {
    std::string file = readFile(path);
    Picture picture;
    std::string packed;
    // Reads a big-endian 32-bit word at the given offset, the byte order PNG uses for chunk
    // lengths and header fields.
    auto word = [&](size_t at) {
        return uint32_t(uint8_t(file[at])) << 24 | uint32_t(uint8_t(file[at + 1])) << 16 |
               uint32_t(uint8_t(file[at + 2])) << 8 | uint32_t(uint8_t(file[at + 3]));
    };
    // Starts past the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type, the data and
    // a 4-byte CRC, so the step is 12 + length. Only the length and type need to fit for the loop
    // to go on; other chunk types and the CRCs are skipped.
    for (size_t at = 8; at + 8 <= file.size();) {
        uint32_t length = word(at);
        std::string type = file.substr(at + 4, 4);
        if (type == "IHDR") {
            picture.width = int(word(at + 8));
            picture.height = int(word(at + 12));
        } else if (type == "IDAT") {
            // The image data may be split over several IDAT chunks, and only their concatenation
            // forms one zlib stream.
            packed += file.substr(at + 8, length);
        }
        at += 12 + length;
    }
    size_t rowBytes = size_t(picture.width) * 3;
    // Each inflated row starts with one filter-type byte. Example: 800 x 600 gives 2400 pixel
    // bytes per row and (2400 + 1) * 600 = 1440600 bytes in all.
    std::vector<uint8_t> raw((rowBytes + 1) * size_t(picture.height));
    uLongf rawSize = uLongf(raw.size());
    // An inflate error, or any size other than the exact expected one, yields an empty Picture,
    // which the callers' size checks then reject.
    if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(packed.data()),
                   uLong(packed.size())) != Z_OK ||
        rawSize != raw.size()) {
        return Picture{};
    }
    picture.rgb.resize(rowBytes * size_t(picture.height));
    for (size_t y = 0; y < size_t(picture.height); y++) {
        const uint8_t* row = &raw[(rowBytes + 1) * y];
        uint8_t* out = &picture.rgb[rowBytes * y];
        // Filters predict from reconstructed bytes, so the row above is taken from the output
        // already decoded, not from the raw data. The first row has none and uses zeros.
        const uint8_t* above = y > 0 ? out - rowBytes : nullptr;
        for (size_t i = 0; i < rowBytes; i++) {
            // a is the same channel one pixel to the left (3 bytes back), b the byte above and c
            // the byte above-left; each is zero outside the picture.
            int a = i >= 3 ? out[i - 3] : 0, b = above ? above[i] : 0;
            int c = above && i >= 3 ? above[i - 3] : 0;
            int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Indexed by the row's filter byte: 0 none, 1 left, 2 up, 3 the floor of the mean of
            // left and up, 4 Paeth. Paeth takes whichever of a, b, c is nearest to a + b - c,
            // preferring a, then b, on ties. Example: a = 10, b = 20, c = 15 gives p = 15 and
            // distances 5, 5, 0, so c.
            int predictor[5] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
            // A filter byte above 4 is no PNG filter and ends decoding with an empty picture.
            if (row[0] > 4) return Picture{};
            // The uint8_t cast wraps the sum modulo 256, as PNG filtering requires: raw 250 with
            // predictor 10 gives 4.
            out[i] = uint8_t(row[1 + i] + predictor[row[0]]);
        }
    }
    return picture;
}

// This run hides the base class's run, so it calls the base one qualified, with the tool name
// "capture".
struct CaptureTest : ToolTest {
    ToolRun run(const std::vector<std::string>& arguments) {
        return ToolTest::run("capture", arguments);
    }
};

TEST_F(CaptureTest, SameFrameTwiceGivesTheSameBytes) {
    for (const char* dir : {"a", "b"}) {
        // Two runs with the same arguments write into separate directories. The times are in
        // milliseconds, and --shots keeps only the pictures of frames 1 and 2 of the three.
        ToolRun capture = run(
            {"--times", "5000,35016,47000", "--png", (directory / dir).string(), "--shots", "1,2"});
        ASSERT_EQ(capture.status, 0) << capture.err;
    }
    EXPECT_FALSE(fs::exists(directory / "a" / "frame_00000.png")) << "--shots limits the pictures";
    for (const char* name : {"frame_00001.png", "frame_00002.png"}) {
        std::string first = readFile(directory / "a" / name);
        EXPECT_FALSE(first.empty()) << name;
        // Compares whole files, not only pixels, so the encoded output itself must repeat.
        EXPECT_EQ(first, readFile(directory / "b" / name)) << name;
        Picture picture = readPng(directory / "a" / name);
        EXPECT_EQ(picture.width, 800);
        EXPECT_EQ(picture.height, 600);
    }
}

// Checks the log's song time for each frame against stamps taken from the embedded module,
// rendered block by block in this process at 44100 Hz.
TEST_F(CaptureTest, LogFollowsTheSongClockOfTheBlockBeingHeard) {
    fs::path log = directory / "log.csv", timing = directory / "timing.csv";
    ToolRun capture = run(
        {"--seconds", "0.5", "--fps", "30", "--log", log.string(), "--timing", timing.string()});
    ASSERT_EQ(capture.status, 0) << capture.err;

    // The stamps of the song's blocks, rendered here as the device would play them.
    registerFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek,
                          memoryFileTell);
    // The callbacks registered just above read from this memory image, so createSong loads the
    // embedded module.
    setMemoryFileImage(embeddedModule, embeddedModuleLength);
    setOutputRate(44100);
    Song* song = createSong(nullptr, nullptr);
    ASSERT_NE(song, nullptr);
    resetPlayback(song);
    // The ring is set up after resetPlayback and before the first renderBlock. It is released
    // before the song is freed.
    allocateRing();
    std::vector<int32_t> stamps;
    for (int block = 0; block < 40; block++) {
        // The slot is read before rendering, so the stamp read afterwards is the one this block
        // wrote. 40 blocks cover more than the 24 the log reaches.
        int32_t slot = writeIndex.load();
        renderBlock();
        stamps.push_back(timeStamps[slot].timeMs.load());
    }
    releaseRing(true);
    freeSong(song);

    std::vector<std::string> lines = split(readFile(log), '\n');
    // split drops the empty piece after the last newline, so this counts records: 0.5 s * 30 fps =
    // 15.
    ASSERT_EQ(lines.size(), 15u) << "0.5 s at 30 frames per second";
    std::vector<std::string> timingLines = split(readFile(timing), '\n');
    ASSERT_EQ(timingLines.size(), 15u);
    for (size_t k = 0; k < lines.size(); k++) {
        std::vector<std::string> fields = split(lines[k], ',');
        ASSERT_EQ(fields.size(), 22u) << lines[k];
        EXPECT_EQ(fields[0], std::to_string(k));
        // Frame k is k * 44100 / 30 audio frames in, divided by 884 frames per block. Example: k =
        // 14 gives 617400 / 26520 = 23 in integer division, so blocks 0 to 23 are used.
        size_t block = k * 44100 / (30 * 884);  // frame k is drawn k / 30 s after the start
        EXPECT_EQ(fields[1], std::to_string(stamps[block])) << "frame " << k;
        EXPECT_EQ(fields[2], "rows1") << "frame 0 hears block 0, stamped at its end";
        EXPECT_EQ(fields[21], "0");
        std::vector<std::string> timed = split(timingLines[k], ',');
        ASSERT_EQ(timed.size(), 3u);
        // The timing file's second field repeats the log's scene for the same frame. Its third
        // field is only required to be positive.
        EXPECT_EQ(timed[1], fields[2]);
        EXPECT_GT(std::stod(timed[2]), 0.0);
    }
}

TEST_F(CaptureTest, ScenesAndSpritesInTheLog) {
    fs::path log = directory / "log.csv";
    // The times in milliseconds pick frames at and around scene changes; 30001 and 30017 both fall
    // in the blob scene.
    ToolRun capture = run({"--times", "0,10001,30001,30017,45001,50000", "--log", log.string()});
    ASSERT_EQ(capture.status, 0) << capture.err;
    std::vector<std::string> lines = split(readFile(log), '\n');
    ASSERT_EQ(lines.size(), 6u);
    const char* scenes[] = {"none", "rows2", "blob", "blob", "closing", "none"};
    for (size_t k = 0; k < lines.size(); k++) {
        std::vector<std::string> fields = split(lines[k], ',');
        ASSERT_EQ(fields.size(), 22u);
        EXPECT_EQ(fields[2], scenes[k]);
        bool blob = fields[2] == "blob";
        // Field 21 exceeds 1000 on exactly the blob frames.
        EXPECT_EQ(std::stoi(fields[21]) > 1000, blob) << lines[k];
    }
    // Blob 1 starts at x = 10; the first blob frame draws it there, then moves it.
    EXPECT_EQ(split(lines[1], ',')[9], "10");
    EXPECT_NE(split(lines[2], ',')[9], "10");
}

TEST_F(CaptureTest, AnotherWindowSizeIsDrawnWhole) {
    // Larger than 800 x 600, so a viewport left at that size would leave the top and the right
    // dark.
    ToolRun capture = run({"--times", "5000", "--size", "1024x768", "--png", directory.string()});
    ASSERT_EQ(capture.status, 0) << capture.err;
    Picture picture = readPng(directory / "frame_00000.png");
    ASSERT_EQ(picture.width, 1024);
    ASSERT_EQ(picture.height, 768);
    // The plasma fills the view: every corner of the picture is lit.
    for (size_t at : {size_t(0), size_t(1023), size_t(767) * 1024, size_t(767) * 1024 + 1023}) {
        // at * 3 + 1 is the green byte. Only green is checked, so a corner whose green is 0 fails.
        EXPECT_GT(int(picture.rgb[at * 3 + 1]), 0) << "pixel " << at;
    }
}

TEST_F(CaptureTest, VideoWithTheSongAsSound) {
    fs::path video = directory / "show.mp4";
    // The WAV file written beside the video for its sound must be gone once the run ends.
    ToolRun capture = run({"--seconds", "0.5", "--video", video.string()});
    ASSERT_EQ(capture.status, 0) << capture.err;
    EXPECT_FALSE(fs::exists(directory / "show.mp4.audio.wav")) << "the sound track is removed";
    fs::path probe = directory / "probe.txt";
    // Asks ffprobe, found through the shell's PATH, for one line per stream: "codec,width,height".
    // The video must be H.264 at the default 800 x 600, and another stream must be AAC.
    std::string command =
        "ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
        video.string() + " > " + probe.string();
    // std::system returns nonzero when ffprobe is absent or fails, and the test stops here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string streams = readFile(probe);
    EXPECT_NE(streams.find("h264,800,600"), std::string::npos) << streams;
    EXPECT_NE(streams.find("aac"), std::string::npos) << streams;
}

TEST_F(CaptureTest, BadRequestsEndWithOneLine) {
    fs::path notModule = directory / "not.xm";
    // The temporary stream writes the text and closes at the end of this statement, before any
    // case runs.
    std::ofstream(notModule) << "this is not a module";
    const struct {
        std::vector<std::string> arguments;
        const char* mentions;
    } cases[] = {
        {{"--bogus"}, "'--bogus'"},
        {{"--fps", "0"}, "--fps"},
        {{"--frames", "ten"}, "--frames"},
        {{"--frames", "2", "--seconds", "1"}, "only one of"},
        {{"--size", "8x8"}, "--size"},
        {{"--shots", "1"}, "--png"},
        {{"--times", "1,2", "--video", (directory / "v.mp4").string()}, "--times"},
        {{"--frames", "2", "--png", directory.string(), "--shots", "5"}, "frame 5"},
        {{"--module", (directory / "missing.xm").string()}, "missing.xm"},
        {{"--module", notModule.string(), "--frames", "1"}, "not.xm"},
        {{"--times"}, "needs a value"},
    };
    // Each bad request must exit with 1 and print a single line that starts with "capture: " and
    // names what is wrong. The text sought is an option, a file name or a phrase such as "frame
    // 5", which lies beyond a two-frame run.
    for (const auto& c : cases) {
        ToolRun capture = run(c.arguments);
        EXPECT_EQ(capture.status, 1) << c.mentions;
        EXPECT_EQ(capture.err.rfind("capture: ", 0), 0u) << capture.err;
        EXPECT_NE(capture.err.find(c.mentions), std::string::npos) << capture.err;
        EXPECT_EQ(std::count(capture.err.begin(), capture.err.end(), '\n'), 1) << capture.err;
    }
}

}  // namespace
