#include "digest_line.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

namespace {
const char program[] = "VarnelSha512";
}

int main(int argc, char *argv[])
{
    if (argc < 2)
        return reportMissingPath();
    // Every load failure gets the same line, so scripts see one form.
    const auto cannotRead = [&](const char *reason) { return reportFailure(program, "cannot read", argv[1], reason); };

    // Opening at the end fails for what cannot seek (a pipe): such input has
    // no size to read by.
    errno = 0;
    std::ifstream input(argv[1], std::ios::in | std::ios::binary | std::ios::ate);
    if (!input.is_open())
        return cannotRead(systemReason(errno, "cannot open"));

    input.seekg(0, std::ios::end);
    const std::int64_t byte_count = input.tellg();
    if (byte_count < 0)
        return cannotRead(systemReason(errno, "cannot measure"));

    // A directory can measure as the largest offset there is; a first read
    // shows it for what it is before any buffer is sized by that.
    input.seekg(0, std::ios::beg);
    errno = 0;
    const bool empty = input.peek() == std::char_traits<char>::eof();
    if (empty && !input.eof())
        return cannotRead(systemReason(errno, "read error"));
    // Kernel files such as /proc/self/cmdline measure 0 bytes whatever they
    // hold; reading them by that size would pass off the empty file's digest.
    if (byte_count == 0 && !empty)
        return cannotRead("file reports a size of 0 but is not empty");

    char *content = new (std::nothrow) char[static_cast<std::size_t>(byte_count)];
    if (content == nullptr)
        return cannotRead(std::strerror(ENOMEM));

    errno = 0;
    input.read(content, byte_count);
    const int error = errno;
    const bool complete = !input.bad() && input.gcount() == byte_count;
    input.close();
    if (!complete) {
        delete[] content;
        // Fewer bytes than measured: the file shrank, or a read failed.
        return cannotRead(input.bad() ? systemReason(error, "read error") : "file shrank while being read");
    }

    const std::string line = sha512_base64(content, static_cast<std::size_t>(byte_count));
    const int status = writeDigestLine(program, line);
    delete[] content;
    return status;
}
