#include "parentconsole.h"

#ifdef _WIN32
#include <SDL.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The attached console, and SDL's own log output, which still goes to the
// debugger. Both are kept for the whole process: SDL logs until it exits.
HANDLE console = INVALID_HANDLE_VALUE;
SDL_LogOutputFunction sdlOutput = nullptr;
void* sdlOutputData = nullptr;

// The prefixes SDL's own output gives each priority.
constexpr const char* priorityNames[SDL_NUM_LOG_PRIORITIES] = {
    nullptr, "VERBOSE", "DEBUG", "INFO", "WARN", "ERROR", "CRITICAL"};

bool usable(const HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    // FILE_TYPE_UNKNOWN is also the answer for a valid handle of no known type.
    SetLastError(NO_ERROR);
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

// Each line as SDL's own output writes it to standard error.
void logToConsole(void*, const int category, const SDL_LogPriority priority,
                  const char* const message)
{
    sdlOutput(sdlOutputData, category, priority, message);
    const char* const name = priority > 0 && priority < SDL_NUM_LOG_PRIORITIES
                                 ? priorityNames[priority]
                                 : priorityNames[SDL_LOG_PRIORITY_INFO];
    const std::string line = std::string(name) + ": " + message + "\r\n";
    DWORD written = 0;
    WriteFile(console, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

} // namespace

void ParentConsole::attachWhenNoStandardError()
{
    if (usable(GetStdHandle(STD_ERROR_HANDLE)) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!usable(GetStdHandle(STD_OUTPUT_HANDLE)))
        std::freopen("CONOUT$", "w", stdout);
    if (std::freopen("CONOUT$", "w", stderr) != nullptr)
        return;
    // A C library that cannot reopen a stream which started without a handle
    // (Wine's msvcrt) leaves SDL's fprintf writing nowhere: its lines then
    // reach the console through SDL's log output.
    console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return;
    SDL_LogGetOutputFunction(&sdlOutput, &sdlOutputData);
    SDL_LogSetOutputFunction(logToConsole, nullptr);
}

#else

// Elsewhere a program started from a terminal writes to it already.
void ParentConsole::attachWhenNoStandardError() {}

#endif
