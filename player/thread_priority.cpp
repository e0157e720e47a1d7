// Raising a thread to real-time or at least high-priority scheduling, as far as permitted.
#include "player/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

bool raiseThreadPriority() {
    sched_param parameters{};
    int topPriority = sched_get_priority_max(SCHED_FIFO);
    parameters.sched_priority = topPriority;
    // Privileged processes may take the top priority outright.
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0) return true;
    // Others may have a real-time ceiling granted through the resource limit.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) {
        parameters.sched_priority =
            limit.rlim_cur < rlim_t(topPriority) ? int(limit.rlim_cur) : topPriority;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0) return true;
    }
    // No real-time scheduling: the lowest nice value the limit allows (20 - RLIMIT_NICE).
    if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur > 0) {
        int lowestNice = 20 - int(limit.rlim_cur < 40 ? limit.rlim_cur : 40);
        pid_t thread = gettid();
        if (lowestNice < getpriority(PRIO_PROCESS, id_t(thread)))
            setpriority(PRIO_PROCESS, id_t(thread), lowestNice);
    }
    return false;
}
