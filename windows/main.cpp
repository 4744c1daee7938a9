#include "digest_line.hpp"

#include <algorithm>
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

    // On Windows a read reaches the C runtime's _read, whose count is 32 bits
    // and must not pass INT_MAX: the buffer is filled in reads of at most
    // 1 GiB, on every build alike.
    constexpr std::int64_t max_read = std::int64_t{1} << 30;
    std::int64_t filled = 0;
    errno = 0;
    while (filled < byte_count) {
        const std::int64_t wanted = std::min(max_read, byte_count - filled);
        input.read(content + filled, wanted);
        filled += input.gcount();
        if (input.gcount() != wanted)
            break;
    }
    const int error = errno;
    const bool complete = !input.bad() && filled == byte_count;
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
