// Planted: the seam's POSIX side, its reasons taken from src/reasons.hpp.
#include "reasons.hpp"

#include <cerrno>
#include <cstring>
#include <string>

std::string lastFailureReason(const char *otherwise)
{
    return errno != 0 ? std::strerror(errno) : otherwise;
}
