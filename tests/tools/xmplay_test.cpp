// The xmplay tool as a program on SDL's disk audio driver: it plays what xmrender renders, ends
// after the song and its release, stops on q (restoring the terminal) and on signals, and fails
// with one line when the device or the module fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/player/playback_helpers.h"
#include "tests/support/wait_for.h"
#include "tests/support/xm_writer.h"
#include "tests/tools/tool_process.h"

namespace {

// 8 rows of 3 ticks of 822 frames: 19728 frames; its looped notes stop at once when released.
XmModule shortModule() {
    XmModule module = moduleWithRows(
        {{{49, 1, 0, 4, 0x48}}, {}, {{0, 0, 0, 0xA, 0x02}, {56, 1}}, {{61, 1}}}, 3, 2, 8);
    module.bpm = 134;
    return module;
}

struct XmPlayTest : ToolTest {
    std::vector<std::string> diskAudio() {
        return {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + path("disk.raw")};
    }
    // Starts xmplay with the given streams (null device where -1).
    pid_t start(const std::vector<std::string>& arguments, int inFd = -1, int errFd = -1) {
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        pid_t pid = spawnTool("xmplay", arguments, diskAudio(), inFd < 0 ? null : inFd, null,
                              errFd < 0 ? null : errFd);
        close(null);
        return pid;
    }
    bool diskHolds(size_t bytes) {
        std::error_code error;
        return fs::file_size(path("disk.raw"), error) >= bytes && !error;
    }
};

TEST_F(XmPlayTest, PlaysWhatXmrenderRenders) {
    writeFile(path("song.xm"), writeXm(shortModule()));
    ToolRun render = run("xmrender", {"-q", path("song.xm"), "-o", path("song.wav")});
    ASSERT_EQ(render.status, 0) << render.err;
    ToolRun played = run("xmplay", {path("song.xm")}, diskAudio());
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_NE(played.err.find("playing the song once (0:00.4) at 44100 Hz\n"), std::string::npos)
        << played.err;
    if (played.err.find("were late") != std::string::npos)
        GTEST_SKIP() << "the machine was too busy: " << played.err;

    // The device plays silence until playback starts: find the song's start by its first sound.
    const std::string rendered = readFile(path("song.wav")).substr(44),
                      heard = readFile(path("disk.raw"));
    size_t firstSound = 0;
    while (firstSound < rendered.size() && rendered[firstSound] == 0) firstSound++;
    firstSound -= firstSound % 4;
    size_t start = heard.find(rendered.substr(firstSound, 256));
    ASSERT_NE(start, std::string::npos) << "the song is not in what was played";
    ASSERT_GE(start, firstSound);
    start -= firstSound;
    const size_t releaseBytes = 44100 * 4;  // a second of release after the song
    ASSERT_GE(heard.size(), start + 19728 * 4 + releaseBytes);
    EXPECT_TRUE(heard.compare(start, rendered.size(), rendered) == 0)
        << "played differs from rendered";
    EXPECT_EQ(heard.find_first_not_of('\0', start + rendered.size()), std::string::npos)
        << "released to silence";
}

TEST_F(XmPlayTest, SignalsStopIt) {
    writeFile(path("song.xm"), writeXm(shortModule()));
    for (int signal : {SIGINT, SIGTERM}) {
        fs::remove(path("disk.raw"));
        pid_t pid = start({"--loops", "0", path("song.xm")});
        ASSERT_GT(pid, 0);
        bool playing = waitFor([&] { return diskHolds(44100 * 4 / 2); });
        kill(pid, signal);
        EXPECT_TRUE(playing) << signal;
        EXPECT_EQ(waitForExit(pid), 128 + signal);
    }
}

// q on a terminal stops it; the status line shows where it is; the terminal is as it was.
TEST_F(XmPlayTest, QuitKeyOnATerminal) {
    writeFile(path("song.xm"), writeXm(shortModule()));
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    fcntl(master, F_SETFL, O_NONBLOCK);
    termios before{};
    ASSERT_EQ(tcgetattr(terminal, &before), 0);
    ASSERT_TRUE((before.c_lflag & ECHO) && (before.c_lflag & ICANON));

    pid_t pid = start({"--loops", "0", path("song.xm")}, terminal, terminal);
    ASSERT_GT(pid, 0);
    std::string screen;
    auto shown = [&](const char* text) {
        char buffer[4096];
        for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
            screen.append(buffer, size_t(n));
        return screen.find(text) != std::string::npos;
    };
    EXPECT_TRUE(waitFor([&] { return shown("order 0/1  row "); })) << screen;
    EXPECT_NE(screen.find("; q stops"), std::string::npos) << screen;
    ASSERT_EQ(write(master, "q", 1), 1);
    EXPECT_EQ(waitForExit(pid), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "echo and line editing are back";
    close(terminal);
    close(master);
}

TEST_F(XmPlayTest, FailuresAreOneLine) {
    writeFile(path("song.xm"), writeXm(shortModule()));
    writeFile(path("text.xm"), std::vector<uint8_t>(100, 'x'));
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        int status;
        std::string start;  // of the one line on standard error
    } cases[] = {
        {{path("song.xm")}, {"SDL_AUDIODRIVER=nosuchdriver"}, 1, "xmplay: no sound device: "},
        {{path("missing.xm")}, diskAudio(), 1, "xmplay: " + path("missing.xm") + ": No such file"},
        {{path("text.xm")}, diskAudio(), 1, "xmplay: " + path("text.xm") + ": not an XM module"},
        {{path("song.xm"), "--loops", "x"},
         diskAudio(),
         2,
         "xmplay: option '--loops' needs a whole number"},
        {{}, diskAudio(), 2, "xmplay: no input file (try --help)"},
    };
    for (const Case& c : cases) {
        ToolRun result = run("xmplay", c.arguments, c.environment);
        EXPECT_EQ(result.status, c.status) << c.start;
        EXPECT_EQ(result.err.rfind(c.start, 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

}  // namespace
