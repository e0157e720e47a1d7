// The running presentation measured from outside, under Xvfb, as a user runs it:
//   - start-up: from the process's start to its question on the screen, and from the answer
//     (No) to the first frame on the screen that is not black (window, GL context, font, the
//     song's load, the two-second pre-fill of the audio ring and the sprite texture included).
//     The time the question waits for a person is no part of the program's start-up, so the two
//     are measured apart and added; the benchmark answers the moment the question is mapped.
//   - frames per second of each scene: every buffer swap puts the frame into the window, which
//     the X DAMAGE extension reports; each report is stamped with the song time of the block the
//     device plays (SDL's disk driver records it, xmrender's stamps give its song time).
//   - the mixing thread's share of one core over the show, from /proc/PID/task/TID/stat: the
//     thread that runs at real-time priority, else the busiest unnamed one besides the main
//     thread.
//
//   live_show_bench [--startups N] [--seconds S]
//
// N start-ups (default 5) each ended once the first frame is seen, then one show of S seconds
// of song time (default 52: the whole schedule and a little of what follows). Not a Google
// Benchmark: the program runs whole processes and reports medians and totals.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/show/show_run.h"

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Options {
    int startups = 5;       // start-up measurements
    double seconds = 52.0;  // song time of the measured show
};

// The X connection of the benchmark: top-level windows appearing, and damage to the show's.
struct Watcher {
    Display* display = nullptr;  // null when the server could not be reached
    int damageEvent = 0;         // first event number of the DAMAGE extension
    Window showWindow = 0;       // the presentation's window, once mapped
    Damage damage = 0;           // damage object on it
};

// A window may go between its notification and a question about it (the question box does):
// the error is the answer, not a reason to end.
int ignoreError(Display*, XErrorEvent*) { return 0; }

bool watch(Watcher& watcher, const XServer& server) {
    XSetErrorHandler(ignoreError);
    watcher.display = XOpenDisplay((":" + std::to_string(server.display)).c_str());
    int damageError = 0;
    if (watcher.display == nullptr ||
        !XDamageQueryExtension(watcher.display, &watcher.damageEvent, &damageError)) {
        return false;
    }
    XSelectInput(watcher.display, DefaultRootWindow(watcher.display), SubstructureNotifyMask);
    XSync(watcher.display, False);
    return true;
}

void unwatch(Watcher& watcher) {
    if (watcher.display != nullptr) XCloseDisplay(watcher.display);
    watcher = Watcher{};
}

// The window's title: _NET_WM_NAME (UTF-8, all that SDL's message boxes set), else WM_NAME.
std::string windowName(Display* display, Window window) {
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        if (type == utf8 && format == 8) text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    char* name = nullptr;
    if (text.empty() && XFetchName(display, window, &name) != 0 && name != nullptr) {
        text = name;
        XFree(name);
    }
    return text;
}

// Waits up to timeoutMs for an X event; false on timeout.
bool nextEvent(Display* display, XEvent& event, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (XPending(display) == 0) {
        int left = static_cast<int>(msBetween(Clock::now(), deadline));
        if (left <= 0) return false;
        pollfd readable = {ConnectionNumber(display), POLLIN, 0};
        poll(&readable, 1, std::min(left, 100));
    }
    XNextEvent(display, &event);
    return true;
}

// The key as the keyboard gives it, sent to the window: what a key press on the question does.
void sendKey(Display* display, Window window, KeySym key) {
    XKeyEvent press = {};
    press.type = KeyPress;
    press.display = display;
    press.window = window;
    press.root = DefaultRootWindow(display);
    press.keycode = XKeysymToKeycode(display, key);
    press.same_screen = True;
    press.time = CurrentTime;
    XSendEvent(display, window, True, KeyPressMask, reinterpret_cast<XEvent*>(&press));
    XKeyEvent release = press;
    release.type = KeyRelease;
    XSendEvent(display, window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&release));
    XFlush(display);
}

// Whether the window shows anything but black, looked at on a coarse grid.
bool showsSomething(Display* display, Window window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
    XImage* image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bool lit = false;
    for (int y = 0; y < attributes.height && !lit; y += 8) {
        for (int x = 0; x < attributes.width && !lit; x += 8) {
            lit = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
        }
    }
    XDestroyImage(image);
    return lit;
}

struct StartUp {
    double questionMs = -1;    // process start to the question mapped
    double windowMs = -1;      // answer to the window mapped
    double firstFrameMs = -1;  // answer to the first frame that is not black
};

// One frame put on the screen.
struct FrameRecord {
    double wallMs;   // since the first frame
    int32_t songMs;  // song time then
};

// Starts the show, answers its question, follows its window. With frames it goes on until the
// song time reaches untilMs, stamping every frame; without, it stops at the first frame.
bool runShow(const XServer& server, const SongReference& reference, ShowRun& show, StartUp& startUp,
             std::vector<FrameRecord>* frames, int32_t untilMs) {
    Watcher watcher;
    if (!watch(watcher, server)) {
        std::fprintf(stderr, "live_show_bench: no X connection with the DAMAGE extension\n");
        return false;
    }
    Clock::time_point started = Clock::now();
    if (!showStart(show, &server, ShowAudio::disk)) return false;
    Clock::time_point answered{}, firstFrame{};
    bool done = false;
    while (!done) {
        XEvent event;
        if (!nextEvent(watcher.display, event, showTimeoutMs)) {
            std::fprintf(stderr, "live_show_bench: nothing happened for a minute\n");
            break;
        }
        // A window's name may come just after it is mapped: look at mapped windows whenever
        // their names change.
        Window named = 0;
        if (event.type == CreateNotify) {
            XSelectInput(watcher.display, event.xcreatewindow.window, PropertyChangeMask);
        } else if (event.type == MapNotify) {
            named = event.xmap.window;
        } else if (event.type == PropertyNotify) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(watcher.display, event.xproperty.window, &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                named = event.xproperty.window;
            }
        }
        if (named != 0) {
            std::string name = windowName(watcher.display, named);
            if (name == "FullScreen?" && answered == Clock::time_point{}) {
                startUp.questionMs = msBetween(started, Clock::now());
                sendKey(watcher.display, named, XK_Escape);
                answered = Clock::now();
            } else if (name == showTitle && watcher.showWindow == 0) {
                watcher.showWindow = named;
                startUp.windowMs = msBetween(answered, Clock::now());
                watcher.damage = XDamageCreate(watcher.display, named, XDamageReportNonEmpty);
                // A swap before the damage object existed would go unseen: look once.
                if (showsSomething(watcher.display, named)) firstFrame = Clock::now();
            }
        } else if (event.type == watcher.damageEvent + XDamageNotify) {
            Clock::time_point now = Clock::now();
            XDamageSubtract(watcher.display, watcher.damage, None, None);
            if (firstFrame == Clock::time_point{}) {
                if (!showsSomething(watcher.display, watcher.showWindow)) continue;
                firstFrame = now;
                startUp.firstFrameMs = msBetween(answered, firstFrame);
                if (frames == nullptr) break;
            }
            int32_t songMs = songTimeMs(show, reference);
            frames->push_back({msBetween(firstFrame, now), songMs});
            done = songMs >= untilMs;
        }
    }
    unwatch(watcher);
    return firstFrame != Clock::time_point{};
}

// The mixing thread: real-time policy if it got it; else the busiest unnamed helper thread.
const ShowThread* mixingThread(const std::vector<ShowThread>& threads, pid_t pid, bool& byPolicy) {
    const ShowThread* found = nullptr;
    std::string programName;
    for (const ShowThread& t : threads) {
        if (t.id == pid) programName = t.name;
    }
    for (const ShowThread& t : threads) {
        if (t.policy == 1 || t.policy == 2) {
            byPolicy = true;
            return &t;
        }
    }
    byPolicy = false;
    for (const ShowThread& t : threads) {
        if (t.id != pid && t.name == programName && (found == nullptr || t.ticks > found->ticks)) {
            found = &t;
        }
    }
    return found;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const char* sceneAt(int32_t songMs) {
    if (songMs <= 0) return "nothing (0)";
    if (songMs < 30000) return "word rows";
    if (songMs < 45000) return "blob cloud";
    if (songMs < 50000) return "closing texts";
    return "nothing (after 50 s)";
}

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        if (argument == "--startups" && i + 1 < argc) {
            options.startups = std::atoi(argv[++i]);
        } else if (argument == "--seconds" && i + 1 < argc) {
            options.seconds = std::atof(argv[++i]);
        } else {
            return false;
        }
    }
    return options.startups >= 0 && options.seconds > 0 && options.seconds < 3600;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: live_show_bench [--startups N] [--seconds S]\n");
        return 2;
    }
    int32_t untilMs = static_cast<int32_t>(options.seconds * 1000);
    SongReference reference;
    std::string error;
    XServer server;
    // Blocks enough for the song time asked for: the song clock runs a little slower than audio.
    int32_t blocks = static_cast<int32_t>(options.seconds * 1.1 * 44100 / blockFrames44100) + 100;
    if (!renderSongReference(blocks, reference, error) ||
        !startXvfb(server, "1024x768x24", error)) {
        std::fprintf(stderr, "live_show_bench: %s\n", error.c_str());
        return 1;
    }

    std::vector<double> questionMs, windowMs, firstFrameMs, totalMs;
    for (int run = 0; run < options.startups; run++) {
        ShowRun show;
        StartUp startUp;
        if (!runShow(server, reference, show, startUp, nullptr, 0)) {
            std::fprintf(stderr, "live_show_bench: start-up %d showed no frame\n%s", run + 1,
                         showErrorOutput(show).c_str());
            return 1;
        }
        questionMs.push_back(startUp.questionMs);
        windowMs.push_back(startUp.windowMs);
        firstFrameMs.push_back(startUp.firstFrameMs);
        totalMs.push_back(startUp.questionMs + startUp.firstFrameMs);
        kill(show.process.pid, SIGTERM);
        awaitShowExit(show);
    }
    if (options.startups > 0) {
        std::printf(
            "start-up, median of %d (ms): process start to question %.1f; answer to "
            "window %.1f, to first frame %.1f; start to first frame without the wait for "
            "the answer %.1f (fastest %.1f, slowest %.1f)\n",
            options.startups, median(questionMs), median(windowMs), median(firstFrameMs),
            median(totalMs), *std::min_element(totalMs.begin(), totalMs.end()),
            *std::max_element(totalMs.begin(), totalMs.end()));
    }

    ShowRun show;
    StartUp startUp;
    std::vector<FrameRecord> frames;
    if (!runShow(server, reference, show, startUp, &frames, untilMs)) {
        std::fprintf(stderr, "live_show_bench: the show showed no frame\n%s",
                     showErrorOutput(show).c_str());
        return 1;
    }
    std::vector<ShowThread> atEnd = showThreads(show);
    double wallS = frames.empty() ? 0 : frames.back().wallMs / 1000.0;
    kill(show.process.pid, SIGTERM);
    int status = awaitShowExit(show);

    // Frames per second of a scene: frames between its first and last over the time between.
    std::map<std::string, std::vector<double>> sceneFrames;
    std::vector<std::string> order;
    for (const FrameRecord& frame : frames) {
        std::string scene = sceneAt(frame.songMs);
        if (sceneFrames.count(scene) == 0) order.push_back(scene);
        sceneFrames[scene].push_back(frame.wallMs);
    }
    std::printf("frames per second, %zu frames over %.1f s of wall time:\n", frames.size(), wallS);
    for (const std::string& scene : order) {
        const std::vector<double>& times = sceneFrames[scene];
        double spanS = (times.back() - times.front()) / 1000.0;
        if (times.size() < 2 || spanS <= 0) continue;
        std::printf("  %-22s %6.1f fps (%zu frames in %.1f s)\n", scene.c_str(),
                    (times.size() - 1) / spanS, times.size(), spanS);
    }

    bool byPolicy = false;
    const ShowThread* mixer = mixingThread(atEnd, show.process.pid, byPolicy);
    // The share over the whole run: the process's life from the answer (the pre-fill runs on the
    // main thread, so the mixing thread's ticks all fall after the first frame).
    if (mixer != nullptr && wallS > 0) {
        double share = mixer->ticks / static_cast<double>(sysconf(_SC_CLK_TCK)) / wallS;
        std::printf("mixing thread (%s): %.2f %% of one core over %.1f s\n",
                    byPolicy ? "real-time policy" : "busiest unnamed thread", share * 100, wallS);
    }
    for (const ShowThread& t : atEnd) {
        std::printf("  thread %-16s %5.2f s CPU\n", t.name.c_str(),
                    t.ticks / static_cast<double>(sysconf(_SC_CLK_TCK)));
    }
    std::printf("exit status after SIGTERM: %d\n", status);
    return 0;
}
