#include "x11pictures.h"

#include "x11connection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace {

// Channel value of a pixel under one of the visual's masks, scaled to 0 to 1.
float channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0.0f;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    return static_cast<float>((pixel & mask) >> shift) / static_cast<float>(mask >> shift);
}

struct DestroyImage {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// Xlib's own handler ends the process on any error, and a window that went,
// or lies partly off the screen, makes XGetImage fail: while it is set, an
// error only leaves the picture empty.
class ErrorsIgnored {
  public:
    ErrorsIgnored() : previous(XSetErrorHandler(ignore)) {}
    ~ErrorsIgnored() { XSetErrorHandler(previous); }
    ErrorsIgnored(const ErrorsIgnored&) = delete;
    ErrorsIgnored& operator=(const ErrorsIgnored&) = delete;

  private:
    static int ignore(Display*, XErrorEvent*) { return 0; }
    int (*previous)(Display*, XErrorEvent*);
};

Image converted(XImage* shot, int width, int height)
{
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            image.pixels[static_cast<size_t>(y) * width + x] = {channel(pixel, shot->red_mask),
                                                                channel(pixel, shot->green_mask),
                                                                channel(pixel, shot->blue_mask)};
        }
    return image;
}

} // namespace

Image windowPicture(unsigned long window, const std::string& display,
                    const std::optional<Area>& area)
{
    const X11Connection connection(display);
    if (!connection)
        return {};
    const Window drawable = window == rootWindow ? DefaultRootWindow(connection.get()) : window;
    const ErrorsIgnored errors;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(connection.get(), drawable, &attributes) == 0)
        return {};
    const Area part = area.value_or(Area{0, 0, attributes.width, attributes.height});
    if (part.width <= 0 || part.height <= 0)
        return {};
    const std::unique_ptr<XImage, DestroyImage> shot(
        XGetImage(connection.get(), drawable, part.x, part.y, static_cast<unsigned>(part.width),
                  static_cast<unsigned>(part.height), AllPlanes, ZPixmap));
    if (!shot)
        return {};
    return converted(shot.get(), part.width, part.height);
}
