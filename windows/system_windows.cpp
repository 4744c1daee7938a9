// VarnelSha512.exe's side of system.hpp: Windows' own words for a failure,
// and lines a console shows as they are.
#define _WIN32_WINNT 0x0A00
#define WIN32_LEAN_AND_MEAN
#include "system.hpp"

#include "reasons.hpp"

#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// (older MinGW-w64 headers lack it)
#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif

namespace {

// The Win32 error of a failure found here rather than by the C runtime.
DWORD own_error = 0;
// What the program itself refused, in its own words.
const char *own_reason = nullptr;

std::wstring widen(const std::string &text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string narrow(const std::wstring &wide)
{
    if (wide.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

// The system's message for a Win32 error, in the user's language, on one
// line; empty when the system has none.
std::string systemMessage(DWORD code)
{
    wchar_t *buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr)
        return {};
    std::wstring text(buffer, length);
    LocalFree(buffer);
    for (wchar_t &c : text)
        if (c == L'\r' || c == L'\n')
            c = L' ';
    while (!text.empty() && text.back() == L' ')
        text.pop_back();
    return narrow(text);
}

bool writeConsole(HANDLE console, const std::string &line)
{
    // A console shows narrow text through its own code page, not the
    // program's UTF-8: UTF-16 reaches it as it is, and its code page is left
    // as the shell after us expects it.
    std::string crlf;
    for (const char c : line) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    const std::wstring wide = widen(crlf);
    std::size_t done = 0;
    while (done < wide.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 16384));
        if (!WriteConsoleW(console, wide.data() + done, chunk, &written, nullptr) || written == 0) {
            own_error = GetLastError();
            return false;
        }
        done += written;
    }
    return true;
}

} // namespace

bool writeLine(Channel channel, const std::string &line)
{
    HANDLE handle = GetStdHandle(channel == Channel::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode))
        return writeConsole(handle, line);
    // A file or a pipe gets the UTF-8 bytes, in text mode: CR LF line ends.
    std::FILE *stream = channel == Channel::output ? stdout : stderr;
    const bool written = std::fwrite(line.data(), 1, line.size(), stream) == line.size();
    return std::fflush(stream) == 0 && written;
}

namespace {

// path as Windows gave it when it is the program's first argument, else path
// itself in UTF-16. The narrow argv is a conversion: it turns an unpaired
// surrogate, which NTFS allows in a name, into U+FFFD, and that name may be
// another file's.
std::wstring nameAsGiven(const char *path)
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring name = arguments != nullptr && count > 1 && narrow(arguments[1]) == path ? arguments[1] : widen(path);
    LocalFree(arguments);
    return name;
}

// Under Wine a Linux path whose meaning depends on the process opening it is
// opened by Wine's server in itself: what it finds there, a pipe or a file of
// its own, is not what was meant. These are the names of the opener's own
// descriptors (/dev/fd/N, as bash's <(...) gives, /dev/stdin), of the opener
// itself (/proc/self/..., and /proc/mounts and /proc/net/..., which lead
// there) and of its terminal (/dev/tty). A process named by its number means
// the same to every opener. Windows has no such names, and no
// wine_get_unix_file_name.
bool namesWineServersOwn(const std::wstring &name)
{
    using UnixName = char *(__cdecl *)(const wchar_t *);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char *found = unixName != nullptr ? unixName(name.c_str()) : nullptr;
    if (found == nullptr)
        return false;
    const std::string unix_name = found;
    HeapFree(GetProcessHeap(), 0, found);
    for (const char *own : {"/dev/stdin", "/dev/stdout", "/dev/stderr", "/dev/tty", "/proc/mounts"})
        if (unix_name == own)
            return true;
    for (const char *own : {"/dev/fd/", "/proc/self/", "/proc/thread-self/", "/proc/net/"})
        if (unix_name.rfind(own, 0) == 0)
            return true;
    return false;
}

} // namespace

int openForReading(const char *path)
{
    const std::wstring name = nameAsGiven(path);
    // U+FFFD stands for a character lost before the name reached us (Wine
    // gives every byte of a Linux name that is not UTF-8 so), and Windows
    // matches it to whichever file lost one there: which file was meant is
    // unknown.
    if (name.find(L'\xFFFD') != std::wstring::npos) {
        own_error = ERROR_NO_UNICODE_TRANSLATION;
        errno = EILSEQ;
        return -1;
    }
    if (namesWineServersOwn(name)) {
        own_reason = reasons::not_a_disk_file;
        return -1;
    }
    const int descriptor = _wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (descriptor < 0) {
        // Windows refuses to open a directory as a file, with "Access is
        // denied"; what the user needs to hear is that it is a directory.
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            own_error = ERROR_DIRECTORY_NOT_SUPPORTED;
            errno = EISDIR; // for a system without a message for that error
        }
        return descriptor;
    }
    // Only a file on disk has a size to read by and a status that shows a
    // change: a pipe, a console or a device such as NUL (under Wine a FIFO
    // or /dev/null too) has neither.
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))) != FILE_TYPE_DISK) {
        _close(descriptor);
        own_reason = reasons::not_a_disk_file;
        return -1;
    }
    return descriptor;
}

bool fileStatus(int descriptor, FileStatus &status)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE) {
        own_error = ERROR_INVALID_HANDLE;
        return false;
    }
    status = FileStatus{};
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return true; // a pipe, a console or a device: no status to compare
    FILE_BASIC_INFO basic{};
    LARGE_INTEGER size{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) || !GetFileSizeEx(handle, &size)) {
        own_error = GetLastError();
        return false;
    }
    status.directory = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.regular = !status.directory;
    status.size = static_cast<std::uint64_t>(size.QuadPart);
    status.modified = basic.LastWriteTime.QuadPart;
    status.changed = basic.ChangeTime.QuadPart;
    return true;
}

void clearFailure()
{
    errno = 0;
    _doserrno = 0;
    own_error = 0;
    own_reason = nullptr;
}

std::string lastFailureReason(const char *otherwise)
{
    if (own_reason != nullptr)
        return own_reason;
    // The C runtime keeps the Win32 error of its failed call in _doserrno; its
    // errno maps every code it does not know to EINVAL.
    const DWORD code = own_error != 0 ? own_error : static_cast<DWORD>(_doserrno);
    if (code != 0) {
        std::string text = systemMessage(code);
        if (!text.empty())
            return text;
    }
    return errno != 0 ? std::strerror(errno) : otherwise;
}

std::string reasonFor(Problem problem)
{
    const DWORD code = problem == Problem::is_directory ? ERROR_DIRECTORY_NOT_SUPPORTED : ERROR_NOT_ENOUGH_MEMORY;
    const std::string text = systemMessage(code);
    return !text.empty() ? text : std::strerror(problem == Problem::is_directory ? EISDIR : ENOMEM);
}
