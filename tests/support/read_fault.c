/* Preloaded into a program under test to make the reads of one file go wrong
 * part way, which no ordinary file does on demand.
 *
 *   VARNEL_FAULT_FILE   the file, as an absolute path
 *   VARNEL_FAULT_AFTER  how many of its bytes are delivered first; then, by
 *   VARNEL_FAULT_KIND   "eio": reads fail with EIO; "eio-then-eof": the next
 *                       read fails with EIO and those after it see end of
 *                       file, as an empty file's; "eof": reads see end of
 *                       file (a file that shrank);
 *                       another writer at work, once, and reads go on as the
 *                       file now is: "truncate" to 0 bytes, "append" bytes,
 *                       "rewrite" a page at VARNEL_FAULT_OFFSET (default 0)
 *                       in place with other bytes (the size stays, the times
 *                       move), "rewrite-keep-mtime" the same with the access
 *                       and modification times put back to the nanosecond,
 *                       as `touch -d` and some sync tools do (only the change
 *                       time moves);
 *                       "nomem-at-end": once a read has seen the file's end,
 *                       every malloc of 64 KiB or more fails with ENOMEM, as
 *                       in a copy of all that was read, made after the last;
 *                       "silent-open", "silent-fstat", "silent-lseek",
 *                       "silent-read": the file's open, fstat, a seek in it,
 *                       or a read past the bytes delivered fails with errno
 *                       0, a failure the system gives no reason for;
 *                       "silent-write": so does a write to standard output
 *   VARNEL_FAULT_TIMES  what every fstat of the file gives after its first:
 *                       "frozen": the first's times, as a file system whose
 *                       times are too coarse to move within the run, so a
 *                       change shows in the size alone; "same-second": the
 *                       first's seconds, the nanoseconds as they are, as a
 *                       change within one second, which shows below it alone
 *   VARNEL_FAULT_LOG    when set, every read of the file appends the count it
 *                       asked for, one line each, to this file
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int is_fault_file(int fd)
{
    const char *target = getenv("VARNEL_FAULT_FILE");
    if (target == NULL || fd < 0)
        return 0;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 0)
        return 0;
    path[n] = '\0';
    return strcmp(path, target) == 0;
}

/* One of the settings above, or otherwise when it is not set. */
static const char *setting(const char *name, const char *otherwise)
{
    const char *value = getenv(name);
    return value != NULL ? value : otherwise;
}

static const char *fault_kind(void)
{
    return setting("VARNEL_FAULT_KIND", "eio");
}

/* ISO C has no cast from object to function pointer; a copy is fine */
static void next_symbol(const char *name, void *function, size_t size)
{
    void *symbol = dlsym(RTLD_NEXT, name);
    if (symbol == NULL)
        abort();
    memcpy(function, &symbol, size);
}

/* Overwrites up to a page at VARNEL_FAULT_OFFSET with its bytes inverted, as
 * another writer would: same size, other content. */
static void rewrite_in_place(const char *target, int keep_times)
{
    const off_t offset = (off_t)strtoll(setting("VARNEL_FAULT_OFFSET", "0"), NULL, 10);
    struct stat before;
    unsigned char page[4096];
    const int file = open(target, O_RDWR);
    if (file < 0 || stat(target, &before) != 0)
        abort();
    const ssize_t got = pread(file, page, sizeof page, offset);
    if (got <= 0)
        abort();
    for (ssize_t k = 0; k < got; ++k)
        page[k] = (unsigned char)~page[k];
    if (pwrite(file, page, (size_t)got, offset) != got)
        abort();
    if (keep_times) {
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        if (futimens(file, times) != 0)
            abort();
    }
    if (close(file) != 0)
        abort();
}

static void log_count(size_t count)
{
    const char *log = getenv("VARNEL_FAULT_LOG");
    if (log == NULL)
        return;
    char line[32];
    const int length = snprintf(line, sizeof line, "%zu\n", count);
    const int out = open(log, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (out < 0 || write(out, line, (size_t)length) != length || close(out) != 0)
        abort();
}

/* VARNEL_FAULT_TIMES's times in place of those fstat gave. */
static void held_times(int fd, struct timespec *modified, struct timespec *changed)
{
    static struct timespec first_modified, first_changed;
    static int seen;
    const char *times = setting("VARNEL_FAULT_TIMES", "");
    if (times[0] == '\0' || !is_fault_file(fd))
        return;
    if (!seen) {
        first_modified = *modified;
        first_changed = *changed;
        seen = 1;
    } else if (strcmp(times, "frozen") == 0) {
        *modified = first_modified;
        *changed = first_changed;
    } else {
        modified->tv_sec = first_modified.tv_sec;
        changed->tv_sec = first_changed.tv_sec;
    }
}

/* Whether this kind makes the file's call fail with no errno. */
static int silent(const char *call, int fd)
{
    const char *kind = fault_kind();
    return strncmp(kind, "silent-", 7) == 0 && strcmp(kind + 7, call) == 0 && is_fault_file(fd);
}

static int silent_open(const char *path)
{
    const char *target = getenv("VARNEL_FAULT_FILE");
    return strcmp(fault_kind(), "silent-open") == 0 && target != NULL && strcmp(path, target) == 0;
}

/* open and open64, lseek and lseek64: one wrapper under each name, calling
 * the next function of that name. */
#define OPEN(name)                                                                                                     \
    int name(const char *path, int flags, ...)                                                                         \
    {                                                                                                                  \
        static int (*real)(const char *, int, ...);                                                                    \
        if (real == NULL)                                                                                              \
            next_symbol(#name, &real, sizeof real);                                                                    \
        va_list rest;                                                                                                  \
        va_start(rest, flags);                                                                                         \
        const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(rest, mode_t) : 0;                           \
        va_end(rest);                                                                                                  \
        if (silent_open(path)) {                                                                                       \
            errno = 0;                                                                                                 \
            return -1;                                                                                                 \
        }                                                                                                              \
        return real(path, flags, mode);                                                                                \
    }
OPEN(open)
OPEN(open64)

#define LSEEK(name, offset_type)                                                                                       \
    offset_type name(int fd, offset_type offset, int whence)                                                           \
    {                                                                                                                  \
        static offset_type (*real)(int, offset_type, int);                                                             \
        if (real == NULL)                                                                                              \
            next_symbol(#name, &real, sizeof real);                                                                    \
        if (silent("lseek", fd)) {                                                                                     \
            errno = 0;                                                                                                 \
            return -1;                                                                                                 \
        }                                                                                                              \
        return real(fd, offset, whence);                                                                               \
    }
LSEEK(lseek, off_t)
LSEEK(lseek64, off64_t)

/* The C++ streams write standard output through stdio. */
size_t fwrite(const void *data, size_t size, size_t count, FILE *stream)
{
    static size_t (*real_fwrite)(const void *, size_t, size_t, FILE *);
    if (real_fwrite == NULL)
        next_symbol("fwrite", &real_fwrite, sizeof real_fwrite);
    if (stream == stdout && strcmp(fault_kind(), "silent-write") == 0) {
        errno = 0;
        return 0;
    }
    return real_fwrite(data, size, count, stream);
}

/* fstat and fstat64 likewise. */
#define FSTAT(name, info_type)                                                                                         \
    int name(int fd, info_type *info)                                                                                  \
    {                                                                                                                  \
        static int (*real)(int, info_type *);                                                                          \
        if (real == NULL)                                                                                              \
            next_symbol(#name, &real, sizeof real);                                                                    \
        if (silent("fstat", fd)) {                                                                                     \
            errno = 0;                                                                                                 \
            return -1;                                                                                                 \
        }                                                                                                              \
        const int done = real(fd, info);                                                                               \
        if (done == 0)                                                                                                 \
            held_times(fd, &info->st_mtim, &info->st_ctim);                                                            \
        return done;                                                                                                   \
    }
FSTAT(fstat, struct stat)
FSTAT(fstat64, struct stat64)

/* Set once a read of the file saw its end, for "nomem-at-end". */
static int read_to_the_end;

void *malloc(size_t size)
{
    static void *(*real_malloc)(size_t);
    if (real_malloc == NULL)
        next_symbol("malloc", &real_malloc, sizeof real_malloc);
    if (read_to_the_end && size >= 64 * 1024) {
        errno = ENOMEM;
        return NULL;
    }
    return real_malloc(size);
}

ssize_t read(int fd, void *buf, size_t count)
{
    static ssize_t (*real_read)(int, void *, size_t);
    static unsigned long long delivered;
    if (real_read == NULL)
        next_symbol("read", &real_read, sizeof real_read);
    if (!is_fault_file(fd))
        return real_read(fd, buf, count);
    log_count(count);

    static int changed;
    const unsigned long long limit = strtoull(setting("VARNEL_FAULT_AFTER", "0"), NULL, 10);
    const char *kind = fault_kind();
    if (strcmp(kind, "nomem-at-end") == 0) {
        const ssize_t got = real_read(fd, buf, count);
        if (got == 0 && count > 0)
            read_to_the_end = 1;
        return got;
    }
    const int rewrites = strncmp(kind, "rewrite", 7) == 0;
    const int changes_file = rewrites || strcmp(kind, "truncate") == 0 || strcmp(kind, "append") == 0;
    if ((changes_file && changed) || (strncmp(kind, "silent-", 7) == 0 && strcmp(kind, "silent-read") != 0))
        return real_read(fd, buf, count);
    if (delivered >= limit) {
        if (changes_file) {
            /* once, as another process would, then the file as it now is */
            changed = 1;
            const char *target = getenv("VARNEL_FAULT_FILE");
            if (rewrites) {
                rewrite_in_place(target, strcmp(kind, "rewrite-keep-mtime") == 0);
            } else if (strcmp(kind, "truncate") == 0) {
                if (truncate(target, 0) != 0)
                    abort();
            } else {
                static const char more[] = "appended by another writer\n";
                const int out = open(target, O_WRONLY | O_APPEND);
                if (out < 0 || write(out, more, sizeof more - 1) != (ssize_t)(sizeof more - 1) || close(out) != 0)
                    abort();
            }
            return real_read(fd, buf, count);
        }
        static int failed_once;
        if (strcmp(kind, "eof") == 0 || (strcmp(kind, "eio-then-eof") == 0 && failed_once))
            return 0;
        failed_once = 1;
        errno = strcmp(kind, "silent-read") == 0 ? 0 : EIO;
        return -1;
    }
    if (count > limit - delivered)
        count = (size_t)(limit - delivered);
    const ssize_t got = real_read(fd, buf, count);
    if (got > 0)
        delivered += (unsigned long long)got;
    return got;
}
