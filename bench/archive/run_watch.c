/* Preloaded into quilvane-mosaic by the archive benchmark: notes when the
 * first output row starts (the first TiffMakeNewLine) and the highest file
 * descriptor the process ever got. Linux hands out the lowest free number,
 * so that number + 1 is the most descriptors open at once (standard input,
 * output and error included). Writes both to the file named by
 * QUILVANE_WATCH_FILE when the process ends. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Starts at 2, the last of the standard descriptors, so a process that opens nothing still reports
   3. */
static int highestFd = 2;
/* Stays -1 if TiffMakeNewLine is never called, and is written out as -1; the benchmark then shows
   no time to the first row. */
static long long firstRowNs = -1;

/* A failed open returns -1, which is never above highestFd, so failures leave the maximum alone. */
static void Saw(int fd) {
    if (fd > highestFd) highestFd = fd;
}

/* The caller passes a mode argument only with O_CREAT or O_TMPFILE, so only then is it read;
   otherwise 0 is forwarded. O_TMPFILE is compared whole because it shares bits with O_DIRECTORY. */
static mode_t ModeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

/* Each wrapper looks up the next definition of its own name with RTLD_NEXT on the first call,
   keeps it in a static, forwards path, flags and mode unchanged, then records the returned
   descriptor. */
#define WRAP_OPEN(name)                                                                 \
    __attribute__((visibility("default"))) int name(const char* path, int flags, ...) { \
        static int (*real)(const char*, int, ...);                                      \
        if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #name);      \
        va_list args;                                                                   \
        va_start(args, flags);                                                          \
        const mode_t mode = ModeOf(flags, args);                                        \
        va_end(args);                                                                   \
        const int fd = real(path, flags, mode);                                         \
        Saw(fd);                                                                        \
        return fd;                                                                      \
    }

#define WRAP_OPENAT(name)                                                                        \
    __attribute__((visibility("default"))) int name(int dir, const char* path, int flags, ...) { \
        static int (*real)(int, const char*, int, ...);                                          \
        if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, #name);          \
        va_list args;                                                                            \
        va_start(args, flags);                                                                   \
        const mode_t mode = ModeOf(flags, args);                                                 \
        va_end(args);                                                                            \
        const int fd = real(dir, path, flags, mode);                                             \
        Saw(fd);                                                                                 \
        return fd;                                                                               \
    }

/* Streams are counted through the descriptor under the FILE; a null result is not recorded. */
#define WRAP_FOPEN(name)                                                                    \
    __attribute__((visibility("default"))) FILE* name(const char* path, const char* mode) { \
        static FILE* (*real)(const char*, const char*);                                     \
        if (!real) real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, #name);   \
        FILE* f = real(path, mode);                                                         \
        if (f) Saw(fileno(f));                                                              \
        return f;                                                                           \
    }

WRAP_OPEN(open)
WRAP_OPEN(open64)
WRAP_OPENAT(openat)
WRAP_OPENAT(openat64)
WRAP_FOPEN(fopen)
WRAP_FOPEN(fopen64)

__attribute__((visibility("default"))) int TiffMakeNewLine(unsigned int width) {
    static int (*real)(unsigned int);
    if (!real) real = (int (*)(unsigned int))dlsym(RTLD_NEXT, "TiffMakeNewLine");
    /* Only the first call is timed. CLOCK_MONOTONIC is the clock the benchmark reads before fork,
       so subtracting its start gives the delay across the two processes. */
    if (firstRowNs < 0) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        firstRowNs = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
    }
    return real(width);
}

/* Runs as a destructor, at normal exit or return from main. */
__attribute__((destructor)) static void Report(void) {
    const char* path = getenv("QUILVANE_WATCH_FILE");
    /* Without the variable nothing is written, and the benchmark's values stay at -1. */
    if (!path) return;
    FILE* out = fopen(path, "w");
    if (!out) return;
    /* For example, if the highest descriptor seen was 9, the line holds the start time in
       nanoseconds and then 10. */
    fprintf(out, "%lld %d\n", firstRowNs, highestFd + 1);
    fclose(out);
}
