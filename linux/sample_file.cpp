#include "sample_file.hpp"

#include "digest_line.hpp"
#include "reasons.hpp"
#include "system.hpp"

#include <ext/stdio_filebuf.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <sstream>

namespace {

// Whether a failed copy into copy was an empty file's: nothing copied, and
// the file, asked once more, at its end.
bool nothingCopiedAndAtEnd(std::stringstream &copy, std::streambuf &file)
{
    copy.clear();
    if (copy.tellp() != 0)
        return false;
    try {
        return file.sgetc() == std::char_traits<char>::eof();
    } catch (...) {
        return false;
    }
}

} // namespace

bool setSampleFile(const char *file_path, std::string &string_obj, std::string &reason)
{
    clearFailure();
    const int descriptor = openForReading(file_path);
    if (descriptor < 0) {
        reason = lastFailureReason(reasons::cannot_open);
        return false;
    }
    // A stream over a descriptor of our own, so the file's status is taken
    // from the very file that is read, not from whatever the path names later.
    __gnu_cxx::stdio_filebuf<char> fp(descriptor, std::ios::in);
    if (!fp.is_open()) {
        reason = lastFailureReason(reasons::cannot_open);
        close(descriptor);
        return false;
    }
    FileStatus before;
    if (!statusAtOpen(descriptor, before, reason))
        return false;

    std::stringstream helper_stream;
    clearFailure();
    helper_stream << &fp;
    // The insertion marks helper_stream failed both when it copied nothing (an
    // empty file) and when a read or an allocation threw part way, which it
    // swallows. Only an empty file leaves nothing copied and the file at its
    // end: errno alone cannot tell, since a failed read need not set it.
    if (helper_stream.fail() && !(errno == 0 && nothingCopiedAndAtEnd(helper_stream, fp))) {
        reason = lastFailureReason(reasons::read_error);
        return false;
    }
    if (changedSince(descriptor, before)) {
        reason = reasons::file_changed;
        return false;
    }
    fp.close();

    try {
        string_obj = helper_stream.str();
    } catch (const std::bad_alloc &) {
        reason = reasonFor(Problem::out_of_memory);
        return false;
    }
    return true;
}
