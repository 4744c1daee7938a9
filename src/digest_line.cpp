/*
 * Hashes a buffer to a Base64 line, checks that a file held still while it was read, and turns
 * outcomes into output lines and exit statuses. A loader calls statusAtOpen before reading and
 * changedSince after it, on the same descriptor.
 */
#include "digest_line.hpp"

#include "base64.hpp"
#include "quote_path.hpp"
#include "reasons.hpp"
#include "system.hpp"

#include <openssl/sha.h>

std::string sha512_base64(const void *data, std::size_t length)
{
    SHA512_CTX context;
    unsigned char hash[SHA512_DIGEST_LENGTH];
    SHA512_Init(&context);
    SHA512_Update(&context, data, length);
    SHA512_Final(hash, &context);
    return base64_encode(hash, SHA512_DIGEST_LENGTH);
}

bool statusAtOpen(int descriptor, FileStatus &status, std::string &reason)
{
    if (!fileStatus(descriptor, status)) {
        reason = lastFailureReason(reasons::cannot_get_status);
        return false;
    }
    if (status.directory) {
        reason = reasonFor(Problem::is_directory);
        return false;
    }
    return true;
}

bool changedSince(int descriptor, const FileStatus &before)
{
    FileStatus after;
    // The order matters: a file that is not regular gives false without a second status call, and
    // a failed call counts as a change, so after is compared only once filled.
    return before.regular && (!fileStatus(descriptor, after) || !sameContentStatus(before, after));
}

int reportMissingPath()
{
    writeLine(Channel::output, "Missing path\n");
    return 1;
}

int reportFailure(const char *program, const char *what, const char *path, const std::string &reason)
{
    // Built whole first so the line reaches standard error in one write.
    std::string message = std::string(program) + ": " + what;
    if (path != nullptr)
        message += " " + quotePath(path);
    message += ": " + reason + '\n';
    writeLine(Channel::error, message);
    return 1;
}

int writeDigestLine(const char *program, const std::string &line)
{
    // Without this, a write that fails without setting errno would be blamed on an older error
    // instead of falling back to "write error".
    clearFailure();
    if (writeLine(Channel::output, line + '\n'))
        return 0;
    return reportFailure(program, "cannot write the digest to standard output", nullptr,
                         lastFailureReason(reasons::write_error));
}
