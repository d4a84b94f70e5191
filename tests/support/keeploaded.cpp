// Preloaded into processes of the sanitizer build. SDL_Quit closes the X
// display, and with it the GL driver unloads its own modules (the Mesa DRI
// driver, LLVM, the GLX vendor library). Whatever those keep in their static
// data then looks lost to LeakSanitizer, which scans the globals only of
// modules that are still mapped, and their frames can no longer be named, so
// no suppression could match them. Keeping every module mapped until the
// process ends leaves the leak check to judge the memory as it really is;
// the process is about to end, so nothing else notices.
extern "C" int dlclose(void* /*handle*/)
{
    return 0;
}
