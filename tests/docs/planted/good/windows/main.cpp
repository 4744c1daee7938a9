// Planted: a loader that gives its reasons by their names.
#include "reasons.hpp"

#include <string>

std::string lastFailureReason(const char *otherwise);
int reportFailure(const char *program, const char *what, const char *path, const std::string &reason);

int load(const char *path, bool failed, bool shrank)
{
    // Passes on reportFailure's result, so a failing branch both reports and sets load's return
    // value in one statement.
    const auto cannotRead = [&](const std::string &reason) {
        return reportFailure("VarnelSha512", "cannot read", path, reason);
    };
    // Tested before shrank, so when both flags are set only the read failure is reported.
    if (failed)
        return cannotRead(lastFailureReason(reasons::read_error));
    if (shrank)
        return cannotRead(reasons::file_shrank);
    return 0;
}
