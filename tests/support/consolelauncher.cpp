// Starts a program as cmd starts a GUI-subsystem one on Windows, and then
// prints what the console shows:
//   vemtor_consolelauncher.exe PROGRAM [ARGUMENTS...]
// It makes a console of its own, which stands for the terminal's, and starts
// the rest of its command line with no standard handles (no
// STARTF_USESTDHANDLES) and without that console (DETACHED_PROCESS): that is
// what Windows gives a GUI program started from a terminal, while Wine would
// hand its console on to it. Every line the console shows is then written to
// this program's own standard output, prefixed "console| ", and the exit code
// is the program's.
#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr const char linePrefix[] = "console| ";
constexpr int failed = 2;
// Wide enough that no log line wraps, as a terminal's buffer scrolls back.
constexpr COORD consoleSize{512, 200};

// The command line after this program's own name, as Windows splits the first
// argument: up to the closing quote, or up to the first blank.
const wchar_t* restOfCommandLine()
{
    const wchar_t* rest = GetCommandLineW();
    if (*rest == L'"') {
        ++rest;
        while (*rest != L'\0' && *rest != L'"')
            ++rest;
        if (*rest == L'"')
            ++rest;
    } else {
        while (*rest != L'\0' && *rest != L' ' && *rest != L'\t')
            ++rest;
    }
    while (*rest == L' ' || *rest == L'\t')
        ++rest;
    return rest;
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

} // namespace

int main()
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE screen = newConsole();
    if (screen == INVALID_HANDLE_VALUE) {
        write(out, "no console could be made\n");
        return failed;
    }
    std::wstring command = restOfCommandLine();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &child)) {
        write(out, "the program could not be started\n");
        return failed;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = failed;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    write(out, shown(screen));
    return static_cast<int>(code);
}
