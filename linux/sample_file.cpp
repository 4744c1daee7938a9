#include "sample_file.hpp"

#include <cerrno>
#include <fstream>
#include <new>
#include <sstream>

bool setSampleFile(const char *file_path, std::string &string_obj)
{
    std::fstream fp;
    std::stringstream helper_stream;

    fp.open(file_path, std::ios::in);
    if (!fp.is_open())
        return false;

    errno = 0;
    helper_stream << fp.rdbuf();
    // The insertion marks helper_stream failed both when it copied nothing (an
    // empty file) and when a read or an allocation threw part way, which it
    // swallows. Only the second leaves errno set: a failed read(2) or malloc(3).
    const int error = helper_stream.fail() ? errno : 0;
    fp.close();
    if (error != 0) {
        errno = error;
        return false;
    }

    try {
        string_obj = helper_stream.str();
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    }
    return true;
}
