#pragma once

#include <SDL.h>

#include <string>
#include <vector>

// Collects every message written through SDL_Log while it lives (SDL drops
// one trailing newline of each), then puts back the output it replaced.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return messages; }
    void clear() { messages.clear(); }

  private:
    std::vector<std::string> messages;
    SDL_LogOutputFunction previousOutput = nullptr;
    void* previousData = nullptr;
};
