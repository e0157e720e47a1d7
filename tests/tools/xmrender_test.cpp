// The xmrender tool as a program: its WAV output against the renderer in-process, the lengths
// its options give, the command line's error lines, files kept on failure, the warning for a
// truncated module, and an interrupted render.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "player/block_renderer.h"
#include "tests/player/playback_helpers.h"
#include "tests/support/wait_for.h"
#include "tests/support/xm_writer.h"
#include "tests/tools/tool_process.h"

namespace {

// 8 rows of 3 ticks of 822 frames (134 BPM): the song lasts 19728 frames, 22.3 blocks.
XmModule shortModule() {
    XmModule module = moduleWithRows(
        {{{49, 1, 0, 4, 0x48}}, {}, {{0, 0, 0, 0xA, 0x02}, {56, 1, 0x30, 0, 0}}, {{61, 1}}}, 3, 2,
        8);
    // Setting 134 BPM gives the 822-frame ticks from which the lengths in these tests are
    // computed.
    module.bpm = 134;
    return module;
}

// Reads a little-endian 32-bit value, the byte order of WAV headers, shifting in bytes from the
// highest offset down. Example: bytes 44 AC 00 00 give 0xAC44 = 44100.
uint32_t u32At(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--) value = value << 8 | uint8_t(bytes[offset + i]);
    return value;
}

// A little-endian 16-bit read. The shift happens after promotion to int, so the high byte survives
// until the cast.
uint16_t u16At(const std::string& bytes, size_t offset) {
    return uint16_t(uint8_t(bytes[offset]) | uint8_t(bytes[offset + 1]) << 8);
}

struct XmRenderTest : ToolTest {
    ToolRun xmrender(const std::vector<std::string>& arguments) {
        return run("xmrender", arguments);
    }
    // Every file in the scratch directory, names only.
    std::vector<std::string> files() {
        // Names are sorted because directory_iterator has no set order, which lets callers compare
        // the result with fixed vectors.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(XmRenderTest, RendersWhatTheRendererRenders) {
    // The tool and this process render the same module image; the test then compares the header
    // fields, the PCM bytes and the stamp file.
    const std::vector<uint8_t> image = writeXm(shortModule());
    writeFile(path("song.xm"), image);
    ToolRun result = xmrender(
        {path("song.xm"), "-o", path("song.wav"), "--blocks", "7", "--stamps", path("stamps.csv")});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string wav = readFile(path("song.wav"));

    // A 44-byte header plus 7 blocks of 884 frames, each frame being two 16-bit samples: 44 +
    // 24752 = 24796 bytes.
    ASSERT_EQ(wav.size(), 44u + 7 * 884 * 4);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes.
    EXPECT_EQ(u32At(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32At(wav, 16), 16u);
    EXPECT_EQ(u16At(wav, 20), 1) << "PCM";
    EXPECT_EQ(u16At(wav, 22), 2) << "stereo";
    EXPECT_EQ(u32At(wav, 24), 44100u);
    // The byte rate 44100 * 4 = 176400 and the block align of 4 match stereo 16-bit samples.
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
        // Block b is read at sample offset b * 884 * 2 of pcmRing, and its stamp from
        // timeStamps[b]; 884 * 4 bytes make one block.
        const char* block = reinterpret_cast<const char*>(pcmRing + b * 884 * 2);
        pcm.append(block, 884 * 4);
        // Each expected line holds the block, timeMs, row and order position, the columns the
        // --help text lists.
        stamps << b << ',' << timeStamps[b].timeMs << ',' << int(timeStamps[b].row) << ','
               << int(timeStamps[b].orderPosition) << '\n';
    }
    releaseRing(true);
    EXPECT_TRUE(wav.compare(44, std::string::npos, pcm) == 0) << "PCM differs from the renderer's";
    // Without this check, a silent tool output would also match silent in-process PCM.
    EXPECT_NE(pcm, std::string(pcm.size(), '\0')) << "the module is silent";
    EXPECT_EQ(readFile(path("stamps.csv")), stamps.str());
    EXPECT_EQ(stamps.str().substr(0, 7), "0,19,0,") << "134 BPM: 822 + 62 frames";

    // Standard output gets the same bytes.
    result = xmrender({path("song.xm"), "-o", "-", "--blocks", "7"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out == wav);
}

TEST_F(XmRenderTest, Lengths) {
    writeFile(path("song.xm"), writeXm(shortModule()));
    struct Case {
        std::vector<std::string> options;
        uint32_t rate;
        uint32_t blockCount;
    } cases[] = {
        // The song once: its notes are released at its end and silent 128 frames later.
        {{}, 44100, 23},
        {{"--loops", "2"}, 44100, 45},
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
        ToolRun result = xmrender(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        std::string wav = readFile(path("out.wav"));
        // Block length depends on the rate; the table covers only the three rates the cases use.
        int32_t framesPerBlock = c.rate == 48000 ? 960 : c.rate == 22050 ? 444 : 884;
        EXPECT_EQ(wav.size(), 44u + uint64_t(c.blockCount) * framesPerBlock * 4)
            << c.options.size();
        // Both size fields must match the file for every length, including the header-only file of
        // --blocks 0.
        EXPECT_EQ(u32At(wav, 4), wav.size() - 8) << c.options.size();
        EXPECT_EQ(u32At(wav, 40), wav.size() - 44) << c.options.size();
        EXPECT_EQ(u32At(wav, 24), c.rate);
    }
}

// Up to its end the default render is the plain one; after it the notes fade within a second.
TEST_F(XmRenderTest, TheSongOnceThenItsRelease) {
    XmModule module = shortModule();
    // Held at its sustain point and never faded: only the time limit ends the release.
    module.instruments[0].volumeEnvelope = {
        .points = {{0, 64}, {10, 64}}, .sustainPoint = 1, .flags = 3};
    writeFile(path("song.xm"), writeXm(module));
    ToolRun result = xmrender({path("song.xm"), "-o", path("song.wav")});
    ASSERT_EQ(result.status, 0) << result.err;
    // The whole standard-error text is fixed: the module's title, its channel, pattern and
    // instrument counts, its length, and what is being written.
    EXPECT_EQ(result.err,
              path("song.xm") +
                  ": \"lantern test\", 2 channels, 1 pattern, 1 instrument\n  length 0:00.4\n"
                  "  writing " +
                  path("song.wav") +
                  ": the song once (0:00.4) and up to 1 s of fade-out, 44100 Hz\n");
    // A 22-block plain render is the reference: the first 22 blocks of the default render must
    // match it byte for byte.
    ASSERT_EQ(xmrender({path("song.xm"), "-o", path("plain.wav"), "--blocks", "22"}).status, 0);
    const std::string wav = readFile(path("song.wav")), plain = readFile(path("plain.wav"));
    // With the envelope held, the release runs its full second, 50 blocks after the song's 23: 44
    // + 73 * 3536 = 258172 bytes.
    ASSERT_EQ(wav.size(), 44u + (23 + 50) * 884 * 4) << "23 blocks of song, 50 of release";
    EXPECT_TRUE(wav.compare(44, plain.size() - 44, plain, 44) == 0) << "differs before the end";
    // The last four bytes are the final frame; u16At reads its left sample.
    EXPECT_EQ(u16At(wav, wav.size() - 4), 0) << "the last frame is faded to silence";
    // Offset size - 884 * 4 is the first frame of the last block. Its left sample must still be
    // nonzero, so the fade ends inside that block.
    EXPECT_NE(u16At(wav, wav.size() - 884 * 4), 0) << "the release still sounds in the last block";
}

TEST_F(XmRenderTest, BadFilesAreRejected) {
    // Each case below must fail with status 1 and a single line naming the bad path. Neither the
    // WAV file nor the stamp file may be left behind.
    writeFile(path("text.xm"), std::vector<uint8_t>(100, 'x'));
    XmModule wide = shortModule();
    // 33 channels is one over the limit the message names, and 17 samples below is one over 16.
    wide.channelCount = 33;
    writeFile(path("wide.xm"), writeXm(wide));
    XmModule tooManySamples = shortModule();
    tooManySamples.instruments[0].sampleCount = 17;
    writeFile(path("samples.xm"), writeXm(tooManySamples));
    // A zero-byte file is reported as "not an XM module", like the text file.
    writeFile(path("empty.xm"), {});
    // A directory named like a module serves both as an input and as an output that cannot be
    // opened as a file.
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
        {path("song.xm"), path("folder.xm"), "Is a directory", path("folder.xm")},
    };
    for (const Case& c : cases) {
        ToolRun result =
            xmrender({c.input, "-o", c.output, "--blocks", "2", "--stamps", path("stamps.csv")});
        EXPECT_EQ(result.status, 1) << c.input;
        // The line starts with the tool name and the path at fault; in the last two cases that
        // path is the output.
        EXPECT_EQ(result.err.rfind("xmrender: " + c.named + ": ", 0), 0u)
            << c.input << ": " << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << c.input << ": " << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(fs::exists(path("out.wav"))) << c.input;
        EXPECT_FALSE(fs::exists(path("stamps.csv"))) << c.input;
    }
}

// Usage errors: one line naming the problem, status 2, nothing written.
TEST_F(XmRenderTest, UsageErrorLines) {
    writeFile(path("song.xm"), writeXm(shortModule()));
    const std::string in = path("song.xm"), out = path("out.wav");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;  // after "xmrender: ", before " (try --help)"
    } cases[] = {
        {{}, "no input file"},
        {{in, "--bogus"}, "unknown option '--bogus'"},
        {{in, "-x"}, "unknown option '-x'"},
        {{in, "-o"}, "option '-o' needs a value"},
        {{in, "--seconds"}, "option '--seconds' needs a value"},
        {{in, "--quiet=1"}, "option '--quiet' takes no value"},
        {{in, "-o", ""}, "option '-o' needs a file name"},
        {{in, in, "-o", out}, "one input file at a time, not '" + in + "' too"},
        {{in, "-o", out, "--blocks", "x"},
         "option '--blocks' needs a whole number of blocks, not 'x'"},
        {{in, "-o", out, "--blocks", "-1"},
         "option '--blocks' needs a whole number of blocks, not '-1'"},
        {{in, "-o", out, "--seconds", "1e3"},
         "option '--seconds' needs a number of seconds such as 90 or 2.5, not '1e3'"},
        {{in, "-o", out, "--seconds=."},
         "option '--seconds' needs a number of seconds such as 90 or 2.5, not '.'"},
        {{in, "-o", out, "--loops", "0"},
         "option '--loops' needs a whole number from 1 to 1000, not '0'"},
        {{in, "-o", out, "--rate", "100"},
         "option '--rate' needs a rate from 8000 to 384000 Hz, not '100'"},
        {{in, "-o", out, "--rate", "44100", "--rate", "48000"}, "option '--rate' given twice"},
        {{in, "-o", out, "--blocks", "2", "--seconds", "1"},
         "choose one of --loops, --seconds and --blocks"},
        {{in, "-o", out, "--loops", "2", "--seconds", "1"},
         "choose one of --loops, --seconds and --blocks"},
        {{in, "-o", out, "--seconds", "30000"},
         "--seconds asks for more than a WAV file holds at 44100 Hz (6:45:47.8 at most)"},
        {{in, "-o", out, "--blocks", "4000000000"},
         "--blocks asks for more than a WAV file holds at 44100 Hz (6:45:47.8 at most)"},
        {{in, "-o", out, "--stamps", out}, "--stamps and the WAV file are the same file"},
        {{in, "-o", in}, "that would overwrite the input " + in},
        {{in, "-o", out, "--stamps", in}, "that would overwrite the input " + in},
    };
    // Every argument list must give status 2 and exactly the stated message followed by " (try
    // --help)". shown only labels failures.
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += a + " ";
        ToolRun result = xmrender(c.arguments);
        EXPECT_EQ(result.status, 2) << shown;
        EXPECT_EQ(result.err, "xmrender: " + c.message + " (try --help)\n") << shown;
        // No usage error creates the output file.
        EXPECT_FALSE(fs::exists(out)) << shown;
    }
    // The cases that point -o or --stamps at the input must not have touched it; its size still
    // equals a fresh writeXm of the module.
    EXPECT_EQ(fs::file_size(in), writeXm(shortModule()).size()) << "the module is intact";

    ToolRun help = xmrender({"--help"});
    EXPECT_EQ(help.status, 0);
    // --help goes to standard output, starts with the usage line and describes the stamp file's
    // columns.
    EXPECT_EQ(help.out.rfind("usage: xmrender [options] INPUT.xm\n", 0), 0u);
    EXPECT_NE(help.out.find("block,timeMs,row,orderPosition"), std::string::npos);
    EXPECT_NE(help.out.find("song clock"), std::string::npos);
    ToolRun version = xmrender({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("xmrender ", 0), 0u);
}

TEST_F(XmRenderTest, AttachedValuesGroupedLettersAndDoubleDash) {
    writeFile(path("song.xm"), writeXm(shortModule()));
    writeFile(path("-dash.xm"), writeXm(shortModule()));
    // Five spellings of one request: a value glued to -o; --output=value; grouped short letters
    // ending in o, with the path as the next argument or glued on; and "--" ending the options, so
    // "-dash.xm" is read as the input.
    const std::vector<std::string> cases[] = {
        {path("song.xm"), "-o" + path("out.wav"), "--blocks=3"},
        {"--output=" + path("out.wav"), "--blocks", "3", path("song.xm")},
        {"-qo", path("out.wav"), "--blocks", "3", path("song.xm")},
        {"-qfo" + path("out.wav"), "--blocks=3", "--", path("song.xm")},
        {"-o", path("out.wav"), "--blocks=3", "--", path("-dash.xm")},
    };
    for (const std::vector<std::string>& arguments : cases) {
        // Removed first, so each case must write the file itself.
        fs::remove(path("out.wav"));
        ToolRun result = xmrender(arguments);
        EXPECT_EQ(result.status, 0) << arguments[0] << ": " << result.err;
        // 3 blocks give 44 + 3 * 3536 = 10652 bytes.
        EXPECT_EQ(fs::file_size(path("out.wav")), 44u + 3 * 884 * 4) << arguments[0];
    }
    EXPECT_EQ(xmrender({"-qo", path("out.wav"), "--blocks=3", path("song.xm")}).err, "")
        << "-q prints nothing";
}

// Without -o the WAV goes beside the input, and an existing one is replaced only with --force.
TEST_F(XmRenderTest, DefaultOutputBesideTheInput) {
    fs::create_directory(path("music"));
    writeFile(path("music/song.xm"), writeXm(shortModule()));
    writeFile(path("music/plain"), writeXm(shortModule()));
    // Without -o the WAV takes the input's name with .wav in place of its extension. A name with
    // no extension gets .wav added.
    ASSERT_EQ(xmrender({"-q", path("music/song.xm")}).status, 0);
    ASSERT_EQ(xmrender({"-q", path("music/plain")}).status, 0);
    EXPECT_TRUE(fs::exists(path("music/song.wav")));
    EXPECT_TRUE(fs::exists(path("music/plain.wav")));

    // A four-byte file already sits where the default output would go.
    writeFile(path("music/song.wav"), {'k', 'e', 'e', 'p'});
    ToolRun refused = xmrender({path("music/song.xm")});
    EXPECT_EQ(refused.status, 1);
    // The refusal is status 1 and one line naming the existing file, whose content stays "keep".
    EXPECT_EQ(refused.err, "xmrender: " + path("music/song.wav") +
                               ": already exists (--force replaces it, -o names another file)\n");
    EXPECT_EQ(readFile(path("music/song.wav")), "keep");
    ASSERT_EQ(xmrender({"-q", "--force", path("music/song.xm")}).status, 0);
    EXPECT_EQ(readFile(path("music/song.wav")).substr(0, 4), "RIFF");
}

// A run that fails leaves files that were there as they were, and no temporary files.
TEST_F(XmRenderTest, ExistingFilesSurviveAFailedRun) {
    writeFile(path("song.xm"), writeXm(shortModule()));
    writeFile(path("text.xm"), std::vector<uint8_t>(100, 'x'));
    // Three ways to fail: a module that is not XM, a missing output directory and a missing stamp
    // directory.
    const std::vector<std::string> cases[] = {
        {path("text.xm"), "-o", path("out.wav"), "--stamps", path("keep.csv")},
        {path("song.xm"), "-o", path("no/such/dir/out.wav"), "--stamps", path("keep.csv")},
        {path("song.xm"), "-o", path("out.wav"), "--stamps", path("no/such/dir/keep.csv")},
    };
    for (const std::vector<std::string>& arguments : cases) {
        // The old files are rewritten before each case, so every run faces the same files.
        writeFile(path("out.wav"), {'o', 'l', 'd'});
        writeFile(path("keep.csv"), {'k', 'e', 'e', 'p'});
        ToolRun result = xmrender(arguments);
        EXPECT_EQ(result.status, 1) << arguments[2];
        EXPECT_EQ(readFile(path("out.wav")), "old") << arguments[2];
        EXPECT_EQ(readFile(path("keep.csv")), "keep") << arguments[2];
        // The exact listing shows that no temporary file is left behind.
        EXPECT_EQ(files(), (std::vector<std::string>{"keep.csv", "out.wav", "song.xm", "text.xm"}))
            << arguments[2];
    }
    // An explicit -o replaces, through a symlink too, keeping the file's permissions.
    fs::create_symlink(path("out.wav"), path("link.wav"));
    fs::permissions(path("out.wav"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(
        xmrender({"-q", path("song.xm"), "-o", path("link.wav"), "--stamps", path("keep.csv")})
            .status,
        0);
    EXPECT_TRUE(fs::is_symlink(path("link.wav")));
    EXPECT_EQ(readFile(path("out.wav")).substr(0, 4), "RIFF");
    EXPECT_EQ(readFile(path("keep.csv")).substr(0, 2), "0,");
    // The owner read, owner write and group read permissions set above must survive the
    // replacement.
    EXPECT_EQ(fs::status(path("out.wav")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(xmrender({"-q", path("song.xm"), "-o", "/dev/null"}).status, 0)
        << "devices are written in place";
}

TEST_F(XmRenderTest, ATruncatedModuleWarns) {
    XmModule twoInstruments = shortModule();
    // The second instrument puts an instrument boundary into the image; layout receives the
    // offsets writeXm used.
    twoInstruments.instruments.push_back(loopedInstrument(4000));
    XmLayout layout;
    const std::vector<uint8_t> whole = writeXm(twoInstruments, &layout);
    const size_t secondInstrument = layout.instrumentStarts[1];
    // Each case keeps a prefix of the image. For the cut 100 bytes into instrument 2, the missing
    // count runs to the end of its first sample header: sampleHeaderStarts[1][0] + 40 -
    // (secondInstrument + 100), 40 bytes being an XM sample header. For the pattern cut, the count
    // runs to instrument 1's start.
    struct Case {
        const char* name;
        size_t keptBytes;
        std::string warning;  // after "xmrender: warning: PATH "
    } cases[] = {
        {"sample data", whole.size() - 1234,
         "ends 1234 bytes early: the missing sample data plays as silence"},
        {"an instrument", secondInstrument + 100,
         // Its sample header is gone too: the sample data it announced cannot be counted.
         "ends at least " +
             std::to_string(layout.sampleHeaderStarts[1][0] + 40 - secondInstrument - 100) +
             " bytes early: instrument 2 is missing (silent)"},
        {"sample data and an instrument", secondInstrument - 10,
         "ends at least 10 bytes early: the missing sample data plays as silence, and instrument 2 "
         "is missing (silent)"},
        {"pattern data", layout.patternStarts[0] + 12,
         "ends at least " +
             std::to_string(layout.instrumentStarts[0] - layout.patternStarts[0] - 12) +
             " bytes early: the missing rows (from pattern 0 on) play empty, and instruments 1 to "
             "2 are missing (silent)"},
    };
    for (const Case& c : cases) {
        // The image keeps only the first keptBytes bytes of the whole module.
        std::vector<uint8_t> image(whole.begin(), whole.begin() + std::ptrdiff_t(c.keptBytes));
        writeFile(path("cut.xm"), image);
        ToolRun result = xmrender({path("cut.xm"), "-o", path("cut.wav")});
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
        // Only the first line of standard error is compared, and the run without --strict still
        // exits 0.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
                  "xmrender: warning: " + path("cut.xm") + " " + c.warning + "\n")
            << c.name;
        // --strict turns the warning into a one-line error: the warning's text up to its first
        // colon, then the fixed suffix, and no output file.
        ToolRun strict = xmrender({path("cut.xm"), "-o", path("strict.wav"), "--strict"});
        EXPECT_EQ(strict.status, 1) << c.name;
        EXPECT_EQ(strict.err, "xmrender: " + path("cut.xm") + ": " +
                                  c.warning.substr(0, c.warning.find(':')) +
                                  " (damaged or truncated; --strict refuses it)\n")
            << c.name;
        EXPECT_FALSE(fs::exists(path("strict.wav"))) << c.name;
    }
    writeFile(path("whole.xm"), whole);
    // An intact module passes --strict without any warning.
    ToolRun intact = xmrender({path("whole.xm"), "-o", path("whole.wav"), "--strict"});
    EXPECT_EQ(intact.status, 0);
    EXPECT_EQ(intact.err.find("warning"), std::string::npos) << intact.err;
}

// Ctrl-C mid-render: a WAV file whose header gives the length of the blocks it holds.
TEST_F(XmRenderTest, AnInterruptedRenderLeavesAValidWav) {
    writeFile(path("song.xm"), writeXm(shortModule()));
    const fs::path errPath = directory / "stderr";
    // The tool is spawned directly because run would wait for the end. Standard input and output
    // both go to /dev/null through the same read-write descriptor.
    int in = open("/dev/null", O_RDWR | O_CLOEXEC);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid =
        spawnTool("xmrender", {path("song.xm"), "-o", path("out.wav"), "--seconds", "20000"}, {},
                  in, in, err);
    close(in);
    close(err);
    ASSERT_GT(pid, 0);
    // The output grows in a hidden file named ".out.wav.partial-" plus a suffix. Once it holds
    // more than 100 blocks, the render is far enough along to interrupt.
    auto partialGrown = [&] {
        for (const auto& entry : fs::directory_iterator(directory))
            if (entry.path().filename().string().rfind(".out.wav.partial-", 0) == 0 &&
                entry.file_size() > 100 * 884 * 4)
                return true;
        return false;
    };
    bool started = waitFor(partialGrown);
    kill(pid, SIGINT);
    ASSERT_TRUE(started);
    // 128 + SIGINT means waitForExit saw the child end by SIGINT.
    EXPECT_EQ(waitForExit(pid), 128 + SIGINT);
    const std::string wav = readFile(path("out.wav"));
    ASSERT_GT(wav.size(), 44u + 100 * 884 * 4);
    // Both header sizes must describe the bytes present, and the data must hold whole blocks only.
    EXPECT_EQ(u32At(wav, 4), wav.size() - 8);
    EXPECT_EQ(u32At(wav, 40), wav.size() - 44);
    EXPECT_EQ((wav.size() - 44) % (884 * 4), 0u);
    EXPECT_NE(
        readFile(errPath).find("xmrender: interrupted: " + path("out.wav") + " holds the first "),
        std::string::npos);
    // The partial file is gone after the interruption; stderr is the file opened above.
    EXPECT_EQ(files(), (std::vector<std::string>{"out.wav", "song.xm", "stderr"}));
}

}  // namespace
