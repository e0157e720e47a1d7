// Running the presentation from outside. Depends on: POSIX, tests/window (child_process, x_server,
// x_queries); QUIETLANTERNS_PATH, XMRENDER_PATH and SONG_PATH from the build.
#include "tests/show/show_run.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// A file that cannot be opened gives an empty string, which the callers below read as absent or no
// data.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The samples of a canonical WAV file: whatever follows the "data" chunk header.
bool wavSamples(const std::string& wav, std::string& pcm) {
    // Parsing starts at 12, past the RIFF id, size and format. Each chunk then has a 4-byte id and
    // a 4-byte little-endian size.
    size_t at = 12;
    while (at + 8 <= wav.size()) {
        uint32_t size = 0;
        // The size is built from bytes 4 to 7 of the chunk header, highest byte first, so the
        // bytes 10 00 00 00 give 16.
        for (int i = 3; i >= 0; i--) size = size << 8 | static_cast<uint8_t>(wav[at + 4 + i]);
        if (wav.compare(at, 4, "data") == 0) {
            // A data chunk that claims more bytes than the file holds fails instead of being cut
            // short.
            if (wav.size() - at - 8 < size) return false;
            pcm = wav.substr(at + 8, size);
            return true;
        }
        at += 8 + size;
    }
    return false;
}

}  // namespace

// The song is rendered for the requested number of blocks into a temporary directory. Both outputs
// are read into memory before the directory is removed, so every path out of this function,
// success or failure, leaves nothing behind.
bool renderSongReference(int32_t blocks, SongReference& reference, std::string& error) {
    char pattern[] = "/tmp/ql-song-reference-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        error = "cannot make a temporary directory";
        return false;
    }
    std::string directory = pattern;
    std::string wavPath = directory + "/song.wav", stampsPath = directory + "/stamps.csv";
    std::string output;
    int status = runProgram({XMRENDER_PATH, SONG_PATH, "-o", wavPath, "--blocks",
                             std::to_string(blocks), "--stamps", stampsPath},
                            {}, output, showTimeoutMs);
    std::string wav = readFile(wavPath);
    std::istringstream stamps(readFile(stampsPath));
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    if (status != 0 || !wavSamples(wav, reference.pcm)) {
        error = "xmrender failed (status " + std::to_string(status) + ")";
        return false;
    }
    reference.blockEndMs.clear();
    std::string line;
    // Stamp lines must read "block,timeMs" with blocks numbered from 0 without gaps: the third
    // line must start with 2.
    while (std::getline(stamps, line)) {
        int block = 0, timeMs = 0;
        if (std::sscanf(line.c_str(), "%d,%d", &block, &timeMs) != 2 ||
            block != static_cast<int>(reference.blockEndMs.size())) {
            error = "unexpected stamp line: " + line;
            return false;
        }
        reference.blockEndMs.push_back(timeMs);
    }
    // A complete reference has one stamp per block and exactly blocks * blockBytes44100 bytes of
    // samples.
    if (static_cast<int32_t>(reference.blockEndMs.size()) != blocks ||
        reference.pcm.size() != static_cast<size_t>(blocks) * blockBytes44100) {
        error = "xmrender gave " + std::to_string(reference.blockEndMs.size()) + " stamps and " +
                std::to_string(reference.pcm.size()) + " bytes for " + std::to_string(blocks) +
                " blocks";
        return false;
    }
    return true;
}

// A started child is stopped with a timeout of 0, and the temporary directory is removed; removal
// errors are ignored.
ShowRun::~ShowRun() {
    if (process.pid > 0) childStop(process, 0);
    if (!directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
}

// The child's environment is built in this order: the X server's entries or the two display names,
// then the audio driver settings, then the caller's entries. The launcher words come before the
// program path.
bool showStart(ShowRun& run, const XServer* server, ShowAudio audio,
               const std::vector<std::string>& environment,
               const std::vector<std::string>& launcher) {
    char pattern[] = "/tmp/ql-show-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    run.directory = pattern;
    // Only when a launcher wraps the command is the directory made writable by every user, with
    // the sticky bit set.
    if (!launcher.empty() && chmod(pattern, 01777) != 0) return false;
    run.errorPath = run.directory + "/stderr.txt";
    std::vector<std::string> entries;
    if (server != nullptr) {
        entries = xEnvironment(*server);
    } else {
        entries = {"DISPLAY", "WAYLAND_DISPLAY"};
    }
    if (audio == ShowAudio::disk) {
        run.audioPath = run.directory + "/audio.raw";
        entries.insert(entries.end(),
                       {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + run.audioPath});
    } else {
        // Without disk audio, the driver name given matches no driver.
        entries.push_back("SDL_AUDIODRIVER=no-such-driver");
    }
    entries.insert(entries.end(), environment.begin(), environment.end());
    std::vector<std::string> command = launcher;
    command.push_back(QUIETLANTERNS_PATH);
    return childStart(run.process, command, entries, run.errorPath);
}

// This waits for a top window titled "FullScreen?", then answers with Return for yes or Escape for
// no.
bool answerQuestion(const ShowRun&, const XServer& server, bool yes) {
    XWindowInfo box;
    return findTopWindow(server, "FullScreen?", box, showTimeoutMs) &&
           sendKey(server, box.id, "key", yes ? "Return" : "Escape");
}

bool awaitShowWindow(ShowRun& run, const XServer& server) {
    return findTopWindow(server, showTitle, run.window, showTimeoutMs);
}

bool holdKey(const ShowRun& run, const XServer& server, const std::string& key) {
    return sendKey(server, run.window.id, "keydown", key);
}

// Unlike holdKey, the key-up is sent with an empty window id.
bool releaseKey(const XServer& server, const std::string& key) {
    return sendKey(server, "", "keyup", key);
}

// This is the size of the disk-audio file. It is 0 while the file is missing, for example before
// the first write or when audioPath is empty.
uint64_t audioBytes(const ShowRun& run) {
    struct stat status;
    return stat(run.audioPath.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

// The block being played is the number of whole blocks written: after 2.5 blocks of bytes it is
// block 2, whose end stamp is returned. Past the last block the last stamp is kept, and an empty
// reference gives 0.
int32_t songTimeMs(const ShowRun& run, const SongReference& reference) {
    uint64_t block = audioBytes(run) / blockBytes44100;
    if (reference.blockEndMs.empty()) return 0;
    if (block >= reference.blockEndMs.size()) return reference.blockEndMs.back();
    return reference.blockEndMs[block];
}

bool awaitSongTime(const ShowRun& run, const SongReference& reference, int32_t ms) {
    // The song plays in real time: allow for its length and a slow start.
    int timeoutMs = ms * 2 + showTimeoutMs;
    waitUntil([&] { return songTimeMs(run, reference) >= ms || !showRunning(run); }, timeoutMs);
    // This is checked again after the wait, because the wait also ends when the show stops.
    return songTimeMs(run, reference) >= ms;
}

bool showRunning(const ShowRun& run) {
    // State is the first field after the name; an ended child that is not yet waited for is 'Z'.
    std::string stat = readFile("/proc/" + std::to_string(run.process.pid) + "/stat");
    // The state is read two characters past the last ')', skipping the space; a missing process
    // gives an empty read and counts as not running.
    size_t close = stat.rfind(')');
    return run.process.pid > 0 && close != std::string::npos && close + 2 < stat.size() &&
           stat[close + 2] != 'Z';
}

int awaitShowExit(ShowRun& run, int timeoutMs) { return childStop(run.process, timeoutMs); }

// Escape is released whatever the exit status; -1 means the key could not be sent.
int endWithEscape(ShowRun& run, const XServer& server) {
    if (!holdKey(run, server, "Escape")) return -1;
    int status = awaitShowExit(run);
    releaseKey(server, "Escape");
    return status;
}

std::string showErrorOutput(const ShowRun& run) { return readFile(run.errorPath); }

bool shootWindow(const ShowRun& run, const XServer& server, const SongReference& reference,
                 ShowShot& shot) {
    // The two song times bracket the screenshot, so the picture falls somewhere between fromMs and
    // toMs.
    shot.fromMs = songTimeMs(run, reference);
    bool taken = screenshot(server, run.window.x, run.window.y, run.window.width, run.window.height,
                            shot.image);
    shot.toMs = songTimeMs(run, reference);
    return taken;
}

std::vector<ShowThread> showThreads(const ShowRun& run) {
    std::vector<ShowThread> threads;
    std::string tasks = "/proc/" + std::to_string(run.process.pid) + "/task";
    DIR* directory = opendir(tasks.c_str());
    if (directory == nullptr) return threads;
    while (dirent* entry = readdir(directory)) {
        // This skips the "." and ".." entries.
        if (entry->d_name[0] == '.') continue;
        std::string stat = readFile(tasks + "/" + entry->d_name + "/stat");
        // "tid (name) state ...": the name may hold spaces and parentheses, so it ends at the
        // last ')'. Counted from state as 0, utime is field 11, stime 12 and the policy 38.
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
        // A thread whose stat line has fewer than 39 fields after the name is left out.
        if (values.size() < 39) continue;
        // The ticks are utime plus stime.
        threads.push_back({std::atoi(entry->d_name), stat.substr(open + 1, close - open - 1),
                           std::atoi(values[38].c_str()),
                           std::stoull(values[11]) + std::stoull(values[12])});
    }
    closedir(directory);
    return threads;
}

// The ticks of every thread whose name starts with the prefix are added up; an empty prefix
// matches all threads.
uint64_t threadCpuTicks(const ShowRun& run, const std::string& namePrefix) {
    uint64_t ticks = 0;
    for (const ShowThread& thread : showThreads(run)) {
        if (thread.name.compare(0, namePrefix.size(), namePrefix) == 0) ticks += thread.ticks;
    }
    return ticks;
}

std::string playedAudio(const ShowRun& run) { return readFile(run.audioPath); }

// The Rss and Pss values, in kB, are scanned token by token. The result is false when no Rss above
// 0 is found, for example once the process has gone.
bool showMemory(const ShowRun& run, ShowMemory& memory) {
    std::istringstream rollup(
        readFile("/proc/" + std::to_string(run.process.pid) + "/smaps_rollup"));
    memory = ShowMemory{};
    std::string key;
    uint64_t kiB = 0;
    while (rollup >> key) {
        if (key == "Rss:" && rollup >> kiB) memory.rssKiB = kiB;
        if (key == "Pss:" && rollup >> kiB) memory.pssKiB = kiB;
    }
    return memory.rssKiB > 0;
}
