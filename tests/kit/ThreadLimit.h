// A process that can start no more threads, for tests of what the kit does then. The limit
// cannot be lifted again, so it is set in a child process (a death test's).
#pragma once

#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

// Sets the limit of the process's user to no more processes or threads than it has. Root is
// not held to that limit, so a test running as root goes on as nobody. False, with the reason on
// standard error, when the limit does not hold here.
inline bool ForbidNewThreads() {
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) {
        std::perror("setrlimit(RLIMIT_NPROC)");
        return false;
    }
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
            setuid(nobody->pw_uid) != 0) {
            std::perror("becoming nobody");
            return false;
        }
    }
    pthread_t thread;
    if (pthread_create(
            &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0) {
        pthread_join(thread, nullptr);
        std::fprintf(stderr, "a thread still started under the limit\n");
        return false;
    }
    return true;
}

// Ends a death test's child with status 1 when a check fails, saying which.
#define EXPECT_IN_CHILD(condition)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "failed in the child: %s\n", #condition);                         \
            _exit(1);                                                                              \
        }                                                                                          \
    } while (false)
