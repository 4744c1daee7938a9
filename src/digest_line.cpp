#include "digest_line.hpp"

#include "base64.hpp"
#include "quote_path.hpp"

#include <openssl/sha.h>

#include <cerrno>
#include <cstring>
#include <iostream>

std::string sha512_base64(const void *data, std::size_t length)
{
    SHA512_CTX context;
    unsigned char hash[SHA512_DIGEST_LENGTH];
    SHA512_Init(&context);
    SHA512_Update(&context, data, length);
    SHA512_Final(hash, &context);
    return base64_encode(hash, SHA512_DIGEST_LENGTH);
}

int reportMissingPath()
{
    std::cout << "Missing path\n" << std::flush;
    return 1;
}

const char *systemReason(int error, const char *otherwise)
{
    return error != 0 ? std::strerror(error) : otherwise;
}

int reportFailure(const char *program, const char *what, const char *path, const char *reason)
{
    // Built whole first so the line reaches standard error in one write.
    std::string message = std::string(program) + ": " + what;
    if (path != nullptr)
        message += " " + quotePath(path);
    message += std::string(": ") + reason + '\n';
    std::cerr << message << std::flush;
    return 1;
}

int writeDigestLine(const char *program, const std::string &line)
{
    errno = 0;
    std::cout << line << '\n' << std::flush;
    if (std::cout)
        return 0;
    return reportFailure(program, "cannot write the digest to standard output", nullptr,
                         systemReason(errno, "write error"));
}
