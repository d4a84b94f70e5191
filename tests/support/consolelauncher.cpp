// Starts a program as cmd starts a GUI-subsystem one on Windows, and then
// prints what the console shows:
//   vemtor_consolelauncher.exe [--stderr FILE] PROGRAM [ARGUMENTS...]
// It makes a console of its own, which stands for the terminal's, and starts
// the rest of its command line with no standard handles (no
// STARTF_USESTDHANDLES) and without that console (DETACHED_PROCESS): that is
// what Windows gives a GUI program started from a terminal, while Wine would
// hand its console on to it. With --stderr, the program's standard error is
// that file, made anew, and it has no other standard handle: what cmd gives
// it for `PROGRAM 2> FILE`. Every line the console shows is then written to
// this program's own standard output, prefixed "console| ", and the exit code
// is the program's.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char linePrefix[] = "console| ";
constexpr int failed = 2;
// Wide enough that no log line wraps, as a terminal's buffer scrolls back.
constexpr COORD consoleSize{512, 200};

// Takes the first argument off the command line, as Windows splits it: up to
// the closing quote, or up to the first blank; `rest` then points past the
// blanks after it.
std::wstring takeArgument(const wchar_t*& rest)
{
    std::wstring argument;
    if (*rest == L'"') {
        ++rest;
        while (*rest != L'\0' && *rest != L'"')
            argument += *rest++;
        if (*rest == L'"')
            ++rest;
    } else {
        while (*rest != L'\0' && *rest != L' ' && *rest != L'\t')
            argument += *rest++;
    }
    while (*rest == L' ' || *rest == L'\t')
        ++rest;
    return argument;
}

void write(const HANDLE out, const std::string& text)
{
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// A console of this process's own, as its standard handles.
HANDLE newConsole()
{
    FreeConsole();
    if (!AllocConsole())
        return INVALID_HANDLE_VALUE;
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    SetConsoleScreenBufferSize(screen, consoleSize);
    SetStdHandle(STD_OUTPUT_HANDLE, screen);
    SetStdHandle(STD_ERROR_HANDLE, screen);
    return screen;
}

// Each line of the console's buffer up to the cursor, without its trailing blanks.
std::string shown(const HANDLE screen)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info))
        return {};
    std::string text;
    std::vector<char> line(static_cast<size_t>(info.dwSize.X));
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterA(screen, line.data(), static_cast<DWORD>(line.size()),
                                    COORD{0, y}, &read);
        while (read > 0 && line[read - 1] == ' ')
            --read;
        if (read > 0)
            text += linePrefix + std::string(line.data(), read) + "\n";
    }
    return text;
}

// The standard error a redirection gives the program: the file, made anew,
// which it inherits.
HANDLE redirectedStandardError(const std::wstring& file)
{
    SECURITY_ATTRIBUTES inherited{};
    inherited.nLength = sizeof inherited;
    inherited.bInheritHandle = TRUE;
    return CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts the command without a console and without standard handles, or with
// only `error` as its standard error when that is a handle, and waits for its
// end: its exit code, none when it could not be started.
std::optional<DWORD> runDetached(std::wstring command, const HANDLE error)
{
    const bool redirected = error != INVALID_HANDLE_VALUE;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (redirected) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = error;
    }
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, redirected, DETACHED_PROCESS,
                        nullptr, nullptr, &startup, &child))
        return std::nullopt;
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = failed;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return code;
}

} // namespace

int main()
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE screen = newConsole();
    if (screen == INVALID_HANDLE_VALUE) {
        write(out, "no console could be made\n");
        return failed;
    }
    const wchar_t* rest = GetCommandLineW();
    takeArgument(rest); // this program's own name
    HANDLE error = INVALID_HANDLE_VALUE;
    if (std::wstring(rest).rfind(L"--stderr ", 0) == 0) {
        takeArgument(rest);
        error = redirectedStandardError(takeArgument(rest));
        if (error == INVALID_HANDLE_VALUE) {
            write(out, "the file for standard error could not be made\n");
            return failed;
        }
    }
    const std::optional<DWORD> code = runDetached(rest, error);
    if (error != INVALID_HANDLE_VALUE)
        CloseHandle(error);
    if (!code) {
        write(out, "the program could not be started\n");
        return failed;
    }
    write(out, shown(screen));
    return static_cast<int>(*code);
}
