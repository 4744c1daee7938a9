#pragma once

#include <cstddef>
#include <string>

// What the two programs share around their loaders: the digest line itself and
// the ways a run ends.

// SHA-512 of length bytes at data, as 88 characters of standard Base64.
std::string sha512_base64(const void *data, std::size_t length);

// "Missing path" and a line break on standard output; returns exit status 1.
int reportMissingPath();

// One line `program: what 'path': reason` on standard error (without the
// path part when path is null; a path with control characters in its $'...'
// form); returns exit status 1.
int reportFailure(const char *program, const char *what, const char *path, const std::string &reason);

// The line and a line break on standard output, flushed. Returns exit status 0,
// or 1 after reporting a failed write: a caller that got no digest must not
// see success.
int writeDigestLine(const char *program, const std::string &line);

struct FileStatus;
// The status of a file just opened, for changedSince. False, with reason,
// when it cannot be had or names a directory, which is not read as a file.
bool statusAtOpen(int descriptor, FileStatus &status, std::string &reason);
// Whether a regular file written, truncated or appended to since its status
// was taken. Pipes and devices have no such status: never for them.
bool changedSince(int descriptor, const FileStatus &before);
