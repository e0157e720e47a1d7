// Ctrl-C, kill and a hang-up as a request to stop, noted for the tool's loop to act on between
// steps. A signal ignored when the tool started (a background job of a script) stays ignored.
// Header-only: every tools/*.cpp is a program. Provides: stopSignal, catchStopSignals.
// Depends on: POSIX signals.
#pragma once
#include <signal.h>

inline volatile sig_atomic_t stopSignal = 0;  // the signal that asked to stop; 0 none

inline void noteStopSignal(int signal) { stopSignal = signal; }

// restartCalls: a system call in progress completes (a write); else it returns at once (a wait).
inline void catchStopSignals(bool restartCalls) {
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = restartCalls ? SA_RESTART : 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}
