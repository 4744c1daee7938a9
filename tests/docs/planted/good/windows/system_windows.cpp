// Planted: the seam's Windows side, its own reason by its name.
#include "reasons.hpp"

#include <string>

namespace {
const char *own_reason = nullptr;
}

void refuse()
{
    own_reason = reasons::not_a_disk_file;
}

std::string lastFailureReason(const char *otherwise)
{
    return own_reason != nullptr ? own_reason : otherwise;
}
