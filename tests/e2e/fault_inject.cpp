// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into the real program by the end-to-end tests: the disk's faults where the
// program meets the C library. TACKLY_FAULT_SYNC names a piece of a file's name; a flush of
// such a file fails with EIO, or, with TACKLY_FAULT_SYNC_HANG_MS, first hangs that long. With
// TACKLY_FAULT_SYNC_DELAY_MS instead, the flush only takes that long and then succeeds: a
// slow disk, which holds a save open between its look at the file and its rename.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <unistd.h>

namespace {
bool faulty(int fd) {
    const char* wanted = std::getenv("TACKLY_FAULT_SYNC");
    if (!wanted || !*wanted)
        return false;
    char link[64], name[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, name, sizeof name - 1);
    if (n <= 0)
        return false;
    name[n] = 0;
    return std::strstr(name, wanted) != nullptr;
}

void sleepFor(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// True when the flush only waits (and then goes on).
bool delayOnly() {
    const char* delay = std::getenv("TACKLY_FAULT_SYNC_DELAY_MS");
    if (!delay || !*delay)
        return false;
    sleepFor(std::strtol(delay, nullptr, 10));
    return true;
}

int fault() {
    if (const char* hang = std::getenv("TACKLY_FAULT_SYNC_HANG_MS"))
        sleepFor(std::strtol(hang, nullptr, 10));
    errno = EIO;
    return -1;
}
} // namespace

extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    if (!faulty(fd))
        return real(fd);
    return delayOnly() ? real(fd) : fault();
}

extern "C" int fdatasync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    if (!faulty(fd))
        return real(fd);
    return delayOnly() ? real(fd) : fault();
}
