// The presentation end to end on Xvfb, driven as a user drives it: the question answered No, the
// scenes seen on the screen at their song times, the window minimised, restored and closed, the
// nudge keys held; and the audio the device played compared with xmrender's rendering.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/show/scene_looks.h"
#include "tests/show/show_run.h"
#include "tests/window/x_window_manager.h"

namespace {

using Clock = std::chrono::steady_clock;

// 54 s of song: beyond the schedule's 50 s.
constexpr int32_t referenceBlocks = 2700;

class XvfbShow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        referenceReady = renderSongReference(referenceBlocks, reference, error);
        referenceError = error;
    }

    void SetUp() override {
        ASSERT_TRUE(referenceReady) << referenceError;
        std::string error;
        ASSERT_TRUE(startXvfb(server, "1024x768x24", error)) << error;
    }

    // Starts the show on the given server, answers No and waits for its 800 x 600 window.
    void startWindowed(ShowRun& show, XServer& on, ShowAudio audio,
                       const std::vector<std::string>& environment = {}) {
        ASSERT_TRUE(showStart(show, &on, audio, environment));
        ASSERT_TRUE(answerQuestion(show, on, false)) << showErrorOutput(show);
        ASSERT_TRUE(awaitShowWindow(show, on)) << showErrorOutput(show);
        EXPECT_EQ(show.window.width, 800);
        EXPECT_EQ(show.window.height, 600);
    }

    // Shoots the window and keeps the picture for a look after the run.
    ShowShot shoot(const ShowRun& show, XServer& on, const std::string& name) {
        ShowShot shot;
        EXPECT_TRUE(shootWindow(show, on, reference, shot)) << name;
        writePng(std::string(SHOW_ARTIFACT_DIR) + "/" + name + ".png", shot.image);
        return shot;
    }

    static SongReference reference;     // the song's blocks and their stamps, for every case
    static bool referenceReady;         // rendered
    static std::string referenceError;  // why not
    XServer server;                     // the case's Xvfb
};

SongReference XvfbShow::reference;
bool XvfbShow::referenceReady = false;
std::string XvfbShow::referenceError;

TEST_F(XvfbShow, AnsweredNoItShowsEachSceneOnTheSongClockAndTheDevicePlaysTheSongExactly) {
    ShowRun show;
    ASSERT_NO_FATAL_FAILURE(startWindowed(show, server, ShowAudio::disk));
    const struct {
        const char* scene;
        int32_t atMs;    // when to look
        int32_t fromMs;  // the scene's window of song time
        int32_t untilMs;
        std::string (*looks)(const ColourCensus&);
    } scenes[] = {
        {"plasma", 5000, 0, 10000, showsPlasma},
        {"blob-cloud", 35000, 30000, 45000, showsBlobCloud},
        // Early in the closing window, which ends at 50 s: a screenshot can take seconds.
        {"closing-texts", 46000, 45000, 50000, showsClosingTexts},
    };
    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene.scene);
        ASSERT_TRUE(awaitSongTime(show, reference, scene.atMs)) << showErrorOutput(show);
        ShowShot shot = shoot(show, server, std::string("xvfb-") + scene.scene);
        ASSERT_GT(shot.fromMs, scene.fromMs);
        ASSERT_LT(shot.toMs, scene.untilMs) << "the screenshot took until after the scene";
        EXPECT_EQ(scene.looks(colourCensus(shot.image)), "") << "at song time " << shot.fromMs;
    }
    EXPECT_EQ(endWithEscape(show, server), 0) << showErrorOutput(show);

    // The device played the ring's blocks in order, each refilled in time: what it played is the
    // song as xmrender renders it, block for block.
    std::string played = playedAudio(show);
    size_t firstSound = played.find_first_not_of('\0');
    size_t firstReferenceSound = reference.pcm.find_first_not_of('\0');
    ASSERT_NE(firstSound, std::string::npos) << "the device played only silence";
    ASSERT_GE(firstSound, firstReferenceSound);
    // SDL writes silence for the device while it is paused, before the ring starts playing;
    // none of it may stand inside the song.
    size_t leadingSilence = firstSound - firstReferenceSound;
    ASSERT_EQ(leadingSilence % 4, 0u);
    std::printf("leading silence before the ring: %zu bytes\n", leadingSilence);
    RecordProperty("leadingSilenceBytes", static_cast<int>(leadingSilence));
    size_t blocks = std::min((played.size() - leadingSilence) / blockBytes44100,
                             reference.pcm.size() / blockBytes44100);
    EXPECT_GE(blocks, 2250u) << "the recording should hold the whole schedule (45 s and more)";
    for (size_t block = 0; block < blocks; block++) {
        if (played.compare(leadingSilence + block * blockBytes44100, blockBytes44100, reference.pcm,
                           block * blockBytes44100, blockBytes44100) != 0) {
            ADD_FAILURE() << "block " << block << " (ending at song time "
                          << reference.blockEndMs[block] << " ms) of " << blocks
                          << " differs: played late or corrupted";
            break;
        }
    }
}

TEST_F(XvfbShow, MinimisedItDrawsNothingButPlaysOnAndClosingTheWindowEndsIt) {
    // The software renderer draws in threads of its own (llvmpipe-N), so their CPU time is the
    // drawing and nothing else.
    ShowRun show;
    ASSERT_NO_FATAL_FAILURE(startWindowed(show, server, ShowAudio::disk, {"LP_NUM_THREADS=2"}));
    ASSERT_TRUE(awaitSongTime(show, reference, 1000));
    EXPECT_EQ(showsPlasma(colourCensus(shoot(show, server, "xvfb-before-minimising").image)), "");
    ASSERT_GT(threadCpuTicks(show, "llvmpipe"), 0u) << "no renderer threads to watch";

    ASSERT_TRUE(minimiseWindow(server, show.window.id));
    // A frame begun before the minimise may still be drawn; then a whole second of song passes
    // without a stroke drawn.
    bool stillForASecond = false;
    auto deadline = Clock::now() + std::chrono::milliseconds(showTimeoutMs);
    while (!stillForASecond && Clock::now() < deadline && showRunning(show)) {
        uint64_t ticks = threadCpuTicks(show, "llvmpipe");
        int32_t songMs = songTimeMs(show, reference);
        ASSERT_TRUE(awaitSongTime(show, reference, songMs + 1000)) << "the song stopped";
        stillForASecond = threadCpuTicks(show, "llvmpipe") == ticks;
    }
    EXPECT_TRUE(stillForASecond) << "the minimised window is still drawn";

    ASSERT_TRUE(restoreWindow(server, show.window.id));
    uint64_t ticksRestored = threadCpuTicks(show, "llvmpipe");
    EXPECT_TRUE(waitUntil(
        [&] {
            ShowShot shot;
            return shootWindow(show, server, reference, shot) &&
                   showsPlasma(colourCensus(shot.image)).empty();
        },
        showTimeoutMs))
        << "the restored window shows no plasma";
    EXPECT_GT(threadCpuTicks(show, "llvmpipe"), ticksRestored);

    ASSERT_TRUE(requestWindowClose(server, show.window.id));
    EXPECT_EQ(awaitShowExit(show), 0) << showErrorOutput(show);
}

TEST_F(XvfbShow, AHeldNudgeKeyWeakensTheFirstBlob) {
    // H takes 0.01 from the first blob's strength on every pass while held. Held from the start,
    // the strength falls far below zero before the blob scene (which rewrites only the blobs'
    // positions), and the cloud loses much of its red beside a show without the key, looked at
    // on the same song time. The two play side by side on servers of their own.
    XServer plainServer;
    std::string error;
    ASSERT_TRUE(startXvfb(plainServer, "1024x768x24", error)) << error;
    ShowRun nudged, plain;
    ASSERT_NO_FATAL_FAILURE(startWindowed(nudged, server, ShowAudio::disk));
    ASSERT_NO_FATAL_FAILURE(startWindowed(plain, plainServer, ShowAudio::disk));
    ASSERT_TRUE(awaitSongTime(nudged, reference, 500));
    ASSERT_TRUE(holdKey(nudged, server, "h"));

    constexpr int32_t lookMs = 35000;
    ASSERT_TRUE(awaitSongTime(nudged, reference, lookMs));
    ShowShot weakened = shoot(nudged, server, "xvfb-nudged-blob-cloud");
    ASSERT_TRUE(releaseKey(server, "h"));
    ASSERT_TRUE(awaitSongTime(plain, reference, lookMs));
    ShowShot untouched = shoot(plain, plainServer, "xvfb-plain-blob-cloud");

    ColourCensus weak = colourCensus(weakened.image), full = colourCensus(untouched.image);
    EXPECT_EQ(showsBlobCloud(full), "");
    // Over a few tenths of a second of song the plain cloud's red changes by a tenth at most;
    // a first blob of strength -0.5 or less takes away more than a quarter of it.
    EXPECT_LT(weak.red * 10, full.red * 8)
        << "red pixels: " << weak.red << " nudged (song time " << weakened.fromMs << "), "
        << full.red << " plain (song time " << untouched.fromMs << ")";

    EXPECT_EQ(endWithEscape(nudged, server), 0) << showErrorOutput(nudged);
    EXPECT_EQ(endWithEscape(plain, plainServer), 0) << showErrorOutput(plain);
}

TEST_F(XvfbShow, WithoutASoundDeviceItKeepsTimeSilently) {
    // The device that cannot open leaves SDL's silent dummy output, which plays in real time; the
    // song clock then follows the wall clock, and the blob scene comes when the block that ends
    // past 30 s begins to play. The test's subject is the wall clock, so it waits for instants.
    ShowRun show;
    ASSERT_NO_FATAL_FAILURE(startWindowed(show, server, ShowAudio::unavailable));
    Clock::time_point windowSeen = Clock::now();
    size_t blobBlock = 0;
    while (reference.blockEndMs[blobBlock] <= 30000) blobBlock++;
    auto blobDue = std::chrono::milliseconds(blobBlock * blockFrames44100 * 1000 / 44100);
    auto at = [&](std::chrono::milliseconds offset) {
        waitUntil([&] { return Clock::now() >= windowSeen + offset; }, showTimeoutMs + 60000);
    };

    at(std::chrono::milliseconds(5000));
    ShowShot early = shoot(show, server, "xvfb-silent-plasma");
    EXPECT_EQ(showsPlasma(colourCensus(early.image)), "") << "the song clock does not run";

    // The dummy output may run a hair fast and the window shows a moment before playback starts.
    at(blobDue - std::chrono::milliseconds(3000));
    EXPECT_NE(showsBlobCloud(colourCensus(shoot(show, server, "xvfb-silent-before-blobs").image)),
              "")
        << "the blob scene came early: the song clock runs ahead of the wall clock";
    bool blobSeen = waitUntil(
        [&] {
            ShowShot shot;
            return shootWindow(show, server, reference, shot) &&
                   showsBlobCloud(colourCensus(shot.image)).empty();
        },
        static_cast<int>(blobDue.count()) + 10000 -
            static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - windowSeen)
                    .count()));
    double seenAfterS = std::chrono::duration<double>(Clock::now() - windowSeen).count();
    EXPECT_TRUE(blobSeen) << "no blob scene by " << seenAfterS << " s: the song clock lags";
    std::printf("blob scene due %.2f s after the window, seen at %.2f s\n",
                blobDue.count() / 1000.0, seenAfterS);

    EXPECT_EQ(endWithEscape(show, server), 0) << showErrorOutput(show);
}

}  // namespace
