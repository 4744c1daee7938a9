/*
 * Answers the requests of system.hpp with POSIX calls and the standard streams. errno is the
 * shared state: clearFailure zeroes it before a call, and lastFailureReason must read it before
 * another call overwrites it.
 */
#include "system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

bool writeLine(Channel channel, const std::string &line)
{
    std::ostream &stream = channel == Channel::output ? std::cout : std::cerr;
    stream << line << std::flush;
    return static_cast<bool>(stream);
}

int openForReading(const char *path)
{
    return open(path, O_RDONLY | O_CLOEXEC);
}

bool fileStatus(int descriptor, FileStatus &status)
{
    struct stat info = {};
    if (fstat(descriptor, &info) != 0)
        return false;
    status.regular = S_ISREG(info.st_mode);
    status.directory = S_ISDIR(info.st_mode);
    status.size = static_cast<std::uint64_t>(info.st_size);
    // Seconds and nanoseconds merge into one count, so 2 s and 5 ns become 2000000005, and changes
    // within one second can still differ. The cast comes first to multiply in 64 bits.
    status.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    status.changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return true;
}

void clearFailure()
{
    errno = 0;
}

std::string lastFailureReason(const char *otherwise)
{
    return errno != 0 ? std::strerror(errno) : otherwise;
}

std::string reasonFor(Problem problem)
{
    return std::strerror(problem == Problem::is_directory ? EISDIR : ENOMEM);
}
