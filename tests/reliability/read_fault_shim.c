// A preloaded library that makes reads of chosen files fail part-way, as a
// failing disk or a network file system would: after PELLMAR_FAULT_AFTER
// bytes of a file whose path ends in PELLMAR_FAULT_SUFFIX, every read of that
// open file fails with EIO. Each injected failure appends the path to the
// file named by PELLMAR_FAULT_LOG, so a test can tell that it really struck.
//
//   LD_PRELOAD=libread_fault_shim.so PELLMAR_FAULT_SUFFIX=/bad.bin \
//   PELLMAR_FAULT_AFTER=65536 PELLMAR_FAULT_LOG=/tmp/faults pellmar-cli run 1

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#define MAX_FDS 65536

// Bytes delivered so far on each watched descriptor, plus one; 0 = not watched.
static long long delivered[MAX_FDS];

static int Watched(const char* path) {
    const char* suffix = getenv("PELLMAR_FAULT_SUFFIX");
    if (!suffix || !*suffix || !path)
        return 0;
    size_t n = strlen(path), m = strlen(suffix);
    return n >= m && strcmp(path + n - m, suffix) == 0;
}

static void Track(int fd, const char* path) {
    if (fd >= 0 && fd < MAX_FDS)
        __atomic_store_n(&delivered[fd], Watched(path) ? 1 : 0, __ATOMIC_SEQ_CST);
}

static long long Limit(void) {
    const char* after = getenv("PELLMAR_FAULT_AFTER");
    return after ? atoll(after) : 0;
}

static void Note(int fd) {
    const char* log = getenv("PELLMAR_FAULT_LOG");
    if (!log)
        return;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    path[n > 0 ? n : 0] = 0;
    FILE* f = fopen(log, "a");
    if (f) {
        fprintf(f, "%s\n", path);
        fclose(f);
    }
}

// How many of `want` bytes may be read now; -1 after the limit (EIO set).
static ssize_t Allowed(int fd, size_t want) {
    if (fd < 0 || fd >= MAX_FDS)
        return (ssize_t)want;
    long long done = __atomic_load_n(&delivered[fd], __ATOMIC_SEQ_CST);
    if (done == 0)
        return (ssize_t)want;
    long long left = Limit() - (done - 1);
    if (left <= 0) {
        Note(fd);
        errno = EIO;
        return -1;
    }
    return (ssize_t)((size_t)left < want ? (size_t)left : want);
}

static void Count(int fd, ssize_t got) {
    if (got > 0 && fd >= 0 && fd < MAX_FDS && __atomic_load_n(&delivered[fd], __ATOMIC_SEQ_CST))
        __atomic_add_fetch(&delivered[fd], got, __ATOMIC_SEQ_CST);
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static mode_t ModeOf(int flags, va_list ap) {
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

// The four ways to open a file differ only in their leading arguments.
#define WRAP_OPEN(name, params, args)    \
    int name params {                    \
        va_list ap;                      \
        va_start(ap, flags);             \
        mode_t mode = ModeOf(flags, ap); \
        va_end(ap);                      \
        int fd = NEXT(name) args;        \
        Track(fd, path);                 \
        return fd;                       \
    }

WRAP_OPEN(open, (const char* path, int flags, ...), (path, flags, mode))
WRAP_OPEN(open64, (const char* path, int flags, ...), (path, flags, mode))
WRAP_OPEN(openat, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))
WRAP_OPEN(openat64, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))

int close(int fd) {
    if (fd >= 0 && fd < MAX_FDS)
        __atomic_store_n(&delivered[fd], 0, __ATOMIC_SEQ_CST);
    return NEXT(close)(fd);
}

// Each read is cut to what the limit allows, and counted.
#define WRAP_READ(name, params, args)         \
    ssize_t name params {                     \
        ssize_t allowed = Allowed(fd, count); \
        if (allowed < 0)                      \
            return -1;                        \
        count = (size_t)allowed;              \
        ssize_t got = NEXT(name) args;        \
        Count(fd, got);                       \
        return got;                           \
    }

WRAP_READ(read, (int fd, void* buf, size_t count), (fd, buf, count))
WRAP_READ(pread, (int fd, void* buf, size_t count, off_t offset), (fd, buf, count, offset))
WRAP_READ(pread64, (int fd, void* buf, size_t count, off64_t offset), (fd, buf, count, offset))
