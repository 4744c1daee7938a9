/* What the Windows process tests need from Windows itself, run under Wine:
 *
 *   win_helper message CODE   prints the system's message for Win32 error
 *                             CODE, on one line, in UTF-8: the text the
 *                             program under test must show
 *   win_helper hold PATH      opens PATH (ASCII) with no sharing at all, as a program
 *                             that holds its data file does, prints "held",
 *                             and keeps it open until its input ends
 *   win_helper lone PROGRAM   runs PROGRAM (ASCII) with one argument, "lone-" and an
 *                             unpaired surrogate (U+D800) and ".txt", in the
 *                             UTF-16 command line that no Linux shell can
 *                             give; its status is the helper's
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int message(unsigned long code)
{
    wchar_t *text = NULL;
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       NULL, code, 0, (wchar_t *)&text, 0, NULL);
    if (length == 0)
        return 2;
    for (DWORD k = 0; k < length; ++k)
        if (text[k] == L'\r' || text[k] == L'\n')
            text[k] = L' ';
    while (length > 0 && text[length - 1] == L' ')
        --length;
    int size = WideCharToMultiByte(CP_UTF8, 0, text, (int)length, NULL, 0, NULL, NULL);
    char *utf8 = malloc((size_t)size + 1);
    WideCharToMultiByte(CP_UTF8, 0, text, (int)length, utf8, size, NULL, NULL);
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8, (DWORD)size, &written, NULL);
    return 0;
}

static int hold(const char *path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written, got;
    char byte;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &written, NULL);
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, NULL) && got > 0) {
    }
    CloseHandle(file);
    return 0;
}

static int lone(const char *program)
{
    wchar_t line[4096];
    const int length = MultiByteToWideChar(CP_UTF8, 0, program, -1, line + 1, 4000);
    if (length == 0)
        return 3;
    line[0] = L'"';
    wcscpy(line + length, L"\" lone-\xD800.txt");
    STARTUPINFOW start;
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &start, &process))
        return 3;
    DWORD status = 3;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return (int)status;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "message") == 0)
        return message(strtoul(argv[2], NULL, 10));
    if (argc == 3 && strcmp(argv[1], "hold") == 0)
        return hold(argv[2]);
    if (argc == 3 && strcmp(argv[1], "lone") == 0)
        return lone(argv[2]);
    fputs("usage: win_helper message CODE | hold PATH | lone PROGRAM\n", stderr);
    return 2;
}
