/*
 * Loads the file named by the first argument whole into memory, then prints its SHA-512 in Base64.
 * Further arguments are ignored, and every failure returns 1.
 */
#include "digest_line.hpp"
#include "sample_file.hpp"

#include <string>

namespace {
const char program[] = "VarnelHash";
}

int main(int argc, char *argv[])
{
    if (argc < 2)
        return reportMissingPath();

    std::string content_to_hash;
    std::string reason;
    if (!setSampleFile(argv[1], content_to_hash, reason))
        return reportFailure(program, "cannot read", argv[1], reason);

    const std::string line = sha512_base64(content_to_hash.data(), content_to_hash.size());
    return writeDigestLine(program, line);
}
