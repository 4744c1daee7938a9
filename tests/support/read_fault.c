/* Preloaded into a program under test to make the reads of one file go wrong
 * part way, which no ordinary file does on demand.
 *
 *   VARNEL_FAULT_FILE   the file, as an absolute path
 *   VARNEL_FAULT_AFTER  how many of its bytes are delivered first
 *   VARNEL_FAULT_KIND   "eio": later reads fail with EIO;
 *                       "eof": later reads see end of file (a file that shrank)
 *                       "truncate": the file is truncated to 0 bytes, and
 *                       reads go on as the file now is;
 *                       "append": bytes are appended to the file, and reads
 *                       go on as the file now is (another writer at work)
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

ssize_t read(int fd, void *buf, size_t count)
{
    static ssize_t (*real_read)(int, void *, size_t);
    static unsigned long long delivered;
    if (real_read == NULL) {
        /* ISO C has no cast from object to function pointer; a copy is fine */
        void *symbol = dlsym(RTLD_NEXT, "read");
        memcpy(&real_read, &symbol, sizeof real_read);
    }
    if (!is_fault_file(fd))
        return real_read(fd, buf, count);

    static int changed;
    const char *after = getenv("VARNEL_FAULT_AFTER");
    const unsigned long long limit = after != NULL ? strtoull(after, NULL, 10) : 0;
    const char *kind = getenv("VARNEL_FAULT_KIND");
    if (kind == NULL)
        kind = "eio";
    const int changes_file = strcmp(kind, "truncate") == 0 || strcmp(kind, "append") == 0;
    if (changes_file && changed)
        return real_read(fd, buf, count);
    if (delivered >= limit) {
        if (changes_file) {
            /* once, as another process would, then the file as it now is */
            changed = 1;
            const char *target = getenv("VARNEL_FAULT_FILE");
            if (strcmp(kind, "truncate") == 0) {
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
        if (strcmp(kind, "eof") == 0)
            return 0;
        errno = EIO;
        return -1;
    }
    if (count > limit - delivered)
        count = (size_t)(limit - delivered);
    const ssize_t got = real_read(fd, buf, count);
    if (got > 0)
        delivered += (unsigned long long)got;
    return got;
}
