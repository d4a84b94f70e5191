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

} // namespace

void DesktopIdentity::nameWindows()
{
#ifdef VEMTOR_APP_ID
    // SDL's Wayland driver falls back to the X11 name, so one the user gave
    // for X11 alone still names both.
    constexpr int keepExisting = 0;
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", VEMTOR_APP_ID, keepExisting);
    SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", SDL_getenv("SDL_VIDEO_X11_WMCLASS"), keepExisting);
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
