#include "digest_line.hpp"
#include "reasons.hpp"
#include "system.hpp"

#include <ext/stdio_filebuf.h>

#include <algorithm>
#include <cstdint>
#include <istream>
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
    const auto cannotRead = [&](const std::string &reason) {
        return reportFailure(program, "cannot read", argv[1], reason);
    };

    // Raw bytes, read through a stream over a descriptor of our own, so the
    // file's status is taken from the very file that is read.
    clearFailure();
    const int descriptor = openForReading(argv[1]);
    if (descriptor < 0)
        return cannotRead(lastFailureReason(reasons::cannot_open));
    __gnu_cxx::stdio_filebuf<char> file(descriptor, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return cannotRead(lastFailureReason(reasons::cannot_open));
    std::istream input(&file);
    FileStatus before;
    std::string reason;
    if (!statusAtOpen(descriptor, before, reason))
        return cannotRead(reason);

    // What cannot seek (a pipe) has no size to read by.
    clearFailure();
    input.seekg(0, std::ios::end);
    const std::int64_t byte_count = input.tellg();
    if (byte_count < 0)
        return cannotRead(lastFailureReason(reasons::cannot_measure));

    input.seekg(0, std::ios::beg);
    clearFailure();
    const bool empty = input.peek() == std::char_traits<char>::eof();
    if (empty && !input.eof())
        return cannotRead(lastFailureReason(reasons::read_error));
    // Kernel files such as /proc/self/cmdline measure 0 bytes whatever they
    // hold; reading them by that size would pass off the empty file's digest.
    if (byte_count == 0 && !empty)
        return cannotRead(reasons::size_0_not_empty);

    char *content = new (std::nothrow) char[static_cast<std::size_t>(byte_count)];
    if (content == nullptr)
        return cannotRead(reasonFor(Problem::out_of_memory));

    // On Windows a read reaches the C runtime's _read, whose count is 32 bits
    // and must not pass INT_MAX: the buffer is filled in reads of at most
    // 1 GiB, on every build alike.
    constexpr std::int64_t max_read = std::int64_t{1} << 30;
    std::int64_t filled = 0;
    clearFailure();
    while (filled < byte_count) {
        const std::int64_t wanted = std::min(max_read, byte_count - filled);
        input.read(content + filled, wanted);
        filled += input.gcount();
        if (input.gcount() != wanted)
            break;
    }
    const std::string read_error = input.bad() ? lastFailureReason(reasons::read_error) : std::string();
    const bool complete = !input.bad() && filled == byte_count;
    // A file that grew, or changed in place, gave bytes of no single state of it.
    const bool changed = complete && changedSince(descriptor, before);
    file.close();
    if (!complete || changed) {
        delete[] content;
        // Fewer bytes than measured: the file shrank, or a read failed.
        if (!complete)
            return cannotRead(input.bad() ? read_error : reasons::file_shrank);
        return cannotRead(reasons::file_changed);
    }

    const std::string line = sha512_base64(content, static_cast<std::size_t>(byte_count));
    const int status = writeDigestLine(program, line);
    delete[] content;
    return status;
}
