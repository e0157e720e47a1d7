// Scheduling priority for time-critical threads. Provides: raiseThreadPriority.
// Depends on: POSIX threads and resource limits.
#pragma once

// Gives the calling thread the highest priority the process may have: real-time FIFO
// scheduling at the top priority allowed, or failing that the lowest nice value allowed.
// True when real-time scheduling was obtained; the thread runs on either way.
bool raiseThreadPriority();
