// The presentation run as a user runs it, on a test X server: started with the environment a case
// needs, its "FullScreen?" question answered with a key, its window found, its exit status taken.
// Its song clock is read from outside: SDL's disk audio driver writes every byte the device plays
// to a file, so the file's length says which ring block is playing, and xmrender's stamps of the
// same module say which song time that block carries. The CPU time of its threads comes from /proc.
// Provides: SongReference, renderSongReference, ShowAudio, ShowRun, showStart, answerQuestion,
// awaitShowWindow, holdKey, releaseKey, audioBytes, songTimeMs, awaitSongTime, showRunning,
// awaitShowExit, endWithEscape, showErrorOutput, ShowShot, shootWindow, ShowThread, showThreads,
// threadCpuTicks, playedAudio, ShowMemory, showMemory. Depends on: POSIX, tests/window
// (child_process, x_server, x_queries); the programs quietlanterns and xmrender.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/window/child_process.h"
#include "tests/window/x_queries.h"
#include "tests/window/x_server.h"

constexpr int32_t blockFrames44100 = 884;                   // frames per ring block at 44100 Hz
constexpr uint64_t blockBytes44100 = blockFrames44100 * 4;  // 16-bit stereo
const std::string showTitle = "quietLanterns - 64k@rv02";
// Generous: a loaded machine with software GL can take long over anything.
constexpr int showTimeoutMs = 60000;

// xmrender's rendering of the presentation's module, block by block.
struct SongReference {
    std::vector<int32_t> blockEndMs;  // song time at the end of each block
    std::string pcm;                  // the blocks' 16-bit stereo samples, little-endian
};
// Renders the first blocks of data/quietlanterns.xm with xmrender; false (with why) on failure.
bool renderSongReference(int32_t blocks, SongReference& reference, std::string& error);

enum class ShowAudio {
    disk,         // SDL's disk driver records what the device plays; the song clock is readable
    unavailable,  // a driver that cannot open: the presentation falls back to silent output
};

struct ShowRun {
    ChildProcess process;   // the running presentation
    std::string directory;  // temporary: its audio file and standard error
    std::string audioPath;  // what the disk driver writes; empty for other audio
    std::string errorPath;  // its standard error
    XWindowInfo window;     // its window, once found
    ~ShowRun();             // ends a presentation still running and removes the directory
};

// Starts build/quietlanterns on the server (none: no display at all) with the given audio and
// any further "NAME=value" or bare "NAME" (removed) environment entries. A launcher (a command
// that runs the rest of its arguments in its own process, such as setpriv) goes before it; it
// may run it as another user, so the run's directory is then writable by all.
bool showStart(ShowRun& run, const XServer* server, ShowAudio audio,
               const std::vector<std::string>& environment = {},
               const std::vector<std::string>& launcher = {});
// Waits for the start-up question and answers it as a user would: Return for Yes, Escape for No.
bool answerQuestion(const ShowRun& run, const XServer& server, bool yes);
// Waits for the presentation's window and records it in run.window.
bool awaitShowWindow(ShowRun& run, const XServer& server);
// Presses a key on the presentation's window and keeps it down. The main loop looks at the held
// keys once per frame, after handling every waiting event, so a press released before the next
// frame is never seen: hold the key until its effect shows.
bool holdKey(const ShowRun& run, const XServer& server, const std::string& key);
// Releases it on the keyboard: the window it was pressed on may be gone (Escape, F1).
bool releaseKey(const XServer& server, const std::string& key);

// Bytes the audio device has played so far (what the disk driver wrote).
uint64_t audioBytes(const ShowRun& run);
// The song time the presentation reads now: the stamp of the block being played.
int32_t songTimeMs(const ShowRun& run, const SongReference& reference);
// Waits until the song time has reached ms; false on timeout or when the presentation ended.
bool awaitSongTime(const ShowRun& run, const SongReference& reference, int32_t ms);
// Whether the presentation is still running (not ended, whether or not waited for).
bool showRunning(const ShowRun& run);
// Waits for the presentation to end: its exit status, or -1 (it is killed) after the timeout.
int awaitShowExit(ShowRun& run, int timeoutMs = showTimeoutMs);
// Holds Escape until the presentation ends, then releases it: its exit status as above.
int endWithEscape(ShowRun& run, const XServer& server);
std::string showErrorOutput(const ShowRun& run);
// A screenshot of the presentation's window, with the song time just before and just after it.
struct ShowShot {
    FrameImage image;  // the window's client area
    int32_t fromMs;    // song time before the screenshot began
    int32_t toMs;      // and after it ended
};
bool shootWindow(const ShowRun& run, const XServer& server, const SongReference& reference,
                 ShowShot& shot);
// One thread of the running presentation.
struct ShowThread {
    int id;            // thread id; the main thread's is the process id
    std::string name;  // its name: the program's, unless the thread set one
    int policy;        // scheduling policy: 0 normal, 1 FIFO, 2 round robin
    uint64_t ticks;    // user plus system CPU time, in clock ticks
};
std::vector<ShowThread> showThreads(const ShowRun& run);
// The CPU time, in clock ticks, of the threads whose name starts with the prefix.
uint64_t threadCpuTicks(const ShowRun& run, const std::string& namePrefix);
// Everything the disk driver has recorded.
std::string playedAudio(const ShowRun& run);
// The presentation's memory, from /proc/PID/smaps_rollup.
struct ShowMemory {
    uint64_t rssKiB = 0;  // resident set
    uint64_t pssKiB = 0;  // proportional set: shared pages divided among their users
};
bool showMemory(const ShowRun& run, ShowMemory& memory);
