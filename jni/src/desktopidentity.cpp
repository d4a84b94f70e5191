#include "desktopidentity.h"

#ifdef VEMTOR_WINDOW_ICON
#include "windowiconpixels.h"

#include <memory>
#endif

namespace {

#ifdef VEMTOR_WINDOW_ICON
constexpr int bitsPerPixel = 32;
constexpr int bytesPerPixel = 4;

struct SurfaceFree {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
#endif

#ifdef VEMTOR_APP_ID
// An empty name is none: SDL would give the window an empty class, which
// ties it to no menu entry.
bool named(const char* variable)
{
    const char* const name = SDL_getenv(variable);
    return name != nullptr && *name != '\0';
}

// Sets the variable unless the user has named the window with it.
void nameUnlessNamed(const char* variable, const char* name)
{
    constexpr int overwrite = 1;
    if (!named(variable))
        SDL_setenv(variable, name, overwrite);
}
#endif

} // namespace

void DesktopIdentity::nameWindows()
{
#ifdef VEMTOR_APP_ID
    // SDL's Wayland driver falls back to the X11 name, so one the user gave
    // for X11 alone still names both.
    nameUnlessNamed("SDL_VIDEO_X11_WMCLASS", VEMTOR_APP_ID);
    nameUnlessNamed("SDL_VIDEO_WAYLAND_WMCLASS", SDL_getenv("SDL_VIDEO_X11_WMCLASS"));
#endif
}

void DesktopIdentity::showIcon([[maybe_unused]] SDL_Window* window)
{
#ifdef VEMTOR_WINDOW_ICON
    // SDL copies the pixels into the window's property; the surface only
    // lends them for the call.
    const std::unique_ptr<SDL_Surface, SurfaceFree> icon(SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<unsigned char*>(windowIconPixels), windowIconWidth, windowIconHeight,
        bitsPerPixel, windowIconWidth * bytesPerPixel, SDL_PIXELFORMAT_RGBA32));
    if (icon != nullptr)
        SDL_SetWindowIcon(window, icon.get());
#endif
}
