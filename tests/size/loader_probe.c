/* A program for the packed-file tests to pack: prints what it was started with (its process id,
   arguments, environment, open descriptors, blocked and ignored signals, then its standard input),
   then ends as its first argument says: "exit N" or "signal N". Depends on: POSIX. */
#define _GNU_SOURCE
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    printf("pid %d\n", (int)getpid());
    for (int i = 0; i < argc; i++) printf("argument %d [%s]\n", i, argv[i]);
    for (char** entry = environ; *entry != NULL; entry++) printf("environment [%s]\n", *entry);
    DIR* descriptors = opendir("/proc/self/fd");
    if (descriptors == NULL) return 100;
    for (struct dirent* entry; (entry = readdir(descriptors)) != NULL;) {
        if (entry->d_name[0] != '.' && atoi(entry->d_name) != dirfd(descriptors)) {
            printf("descriptor %s\n", entry->d_name);
        }
    }
    closedir(descriptors);
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, NULL, &blocked);
    for (int signal = 1; signal < NSIG; signal++) {
        struct sigaction action;
        if (sigismember(&blocked, signal) == 1) printf("blocked %d\n", signal);
        if (sigaction(signal, NULL, &action) == 0 && action.sa_handler == SIG_IGN) {
            printf("ignored %d\n", signal);
        }
    }
    char buffer[256];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, stdin)) > 0;) fwrite(buffer, 1, n, stdout);
    fflush(stdout);
    if (argc >= 3 && strcmp(argv[1], "signal") == 0) {
        int signal = atoi(argv[2]);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        sigprocmask(SIG_UNBLOCK, &only, NULL);
        raise(signal);
    }
    return argc >= 3 && strcmp(argv[1], "exit") == 0 ? atoi(argv[2]) : 0;
}
