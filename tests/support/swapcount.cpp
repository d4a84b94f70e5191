// Preloaded into the real program to count the frames it presents without
// giving it an option or a hook: every SDL_GL_SwapWindow is counted, and the
// count is written as decimal text to the file named by VEMTOR_SWAP_COUNT_FILE
// after every swap, so that a reader sees exactly how many frames went out (one
// pwrite of a few bytes, nothing beside a frame), and once more when the
// process ends.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

struct SDL_Window;

namespace {

unsigned long swaps = 0;
int countFile = -1;

void writeCount()
{
    if (countFile < 0)
        return;
    char text[32];
    // Fixed width, so a reader never sees the tail of a longer old number.
    const int length = std::snprintf(text, sizeof text, "%20lu\n", swaps);
    if (length > 0)
        (void)pwrite(countFile, text, static_cast<size_t>(length), 0);
}

__attribute__((constructor)) void openCountFile()
{
    if (const char* name = std::getenv("VEMTOR_SWAP_COUNT_FILE"))
        countFile = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

__attribute__((destructor)) void closeCountFile()
{
    writeCount();
    if (countFile >= 0)
        close(countFile);
}

} // namespace

extern "C" void SDL_GL_SwapWindow(SDL_Window* window)
{
    using Swap = void (*)(SDL_Window*);
    static const auto next = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    next(window);
    ++swaps;
    writeCount();
}
