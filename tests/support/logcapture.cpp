/*
 * Swaps SDL's single log output function for one that appends to the object's vector, so nested
 * captures must end in reverse order.
 */
#include "logcapture.h"

namespace {

void collect(void* userdata, int /*category*/, SDL_LogPriority /*priority*/, const char* message)
{
    static_cast<std::vector<std::string>*>(userdata)->emplace_back(message);
}

} // namespace

LogCapture::LogCapture()
{
    SDL_LogGetOutputFunction(&previousOutput, &previousData);
    SDL_LogSetOutputFunction(collect, &messages);
}

LogCapture::~LogCapture()
{
    SDL_LogSetOutputFunction(previousOutput, previousData);
}
