#pragma once

#include <cstdint>
#include <string>

// What the programs ask of the operating system beyond standard C++: opening
// a file as a descriptor, a file's status, the system's words for a failure,
// and how a line reaches standard output or standard error. POSIX systems get
// system_posix.cpp; Windows gets windows/system_windows.cpp.

enum class Channel { output, error };

// Writes line (UTF-8, ending in '\n') to standard output or standard error
// and flushes it. False when that failed; lastFailureReason() says why.
bool writeLine(Channel channel, const std::string &line);

// A descriptor open for reading raw bytes (no text translation), or -1.
// On Windows, when path is the program's first argument, the file is opened
// by that argument in UTF-16 as Windows gave it (path, its UTF-8 form, may
// hold U+FFFD for what UTF-8 cannot carry, and is only for showing); a name
// holding U+FFFD itself is refused, since which file it stood for is lost.
int openForReading(const char *path);

// What shows that a file's content moved: its size and its modification and
// change times, as the system keeps them.
struct FileStatus {
    bool regular = false; // a file on disk, whose status means something
    bool directory = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
};
bool fileStatus(int descriptor, FileStatus &status);

inline bool sameContentStatus(const FileStatus &a, const FileStatus &b)
{
    return a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

// Forgets the last failure, before a call whose failure is to be reported.
void clearFailure();

// The system's words for why the last call failed, or otherwise when the
// system recorded nothing.
std::string lastFailureReason(const char *otherwise);

// The system's words for what the program itself found wrong.
enum class Problem { is_directory, out_of_memory };
std::string reasonFor(Problem problem);
