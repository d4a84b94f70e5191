#include "x11pictures.h"

#include "x11connection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// One colour channel of a visual: where its bits lie in a pixel, and the
// factor that scales them to 0 to 1.
struct Channel {
    explicit Channel(unsigned long mask) : mask(mask)
    {
        if (mask == 0)
            return;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        scale = 1.0f / static_cast<float>(mask >> shift);
    }

    float of(unsigned long pixel) const
    {
        return static_cast<float>((pixel & mask) >> shift) * scale;
    }

    unsigned long mask;
    int shift = 0;
    float scale = 0.0f;
};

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

// A pixel of a 32-bit image in the client's byte order is read from its row
// as it lies (XGetPixel would take some five times as long for each).
Image converted(XImage* shot, int width, int height)
{
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height);
    const Channel red(shot->red_mask);
    const Channel green(shot->green_mask);
    const Channel blue(shot->blue_mask);
    const bool direct = shot->bits_per_pixel == 32 && shot->byte_order == LSBFirst;
    for (int y = 0; y < height; ++y) {
        const char* const row = shot->data + static_cast<ptrdiff_t>(y) * shot->bytes_per_line;
        for (int x = 0; x < width; ++x) {
            std::uint32_t word = 0;
            if (direct)
                std::memcpy(&word, row + static_cast<ptrdiff_t>(x) * 4, sizeof word);
            const unsigned long pixel = direct ? word : XGetPixel(shot, x, y);
            image.pixels[static_cast<size_t>(y) * width + x] = {red.of(pixel), green.of(pixel),
                                                                blue.of(pixel)};
        }
    }
    return image;
}

} // namespace

Image windowPicture(unsigned long window, const std::string& display,
                    const std::optional<Area>& area)
{
    return X11Pictures(display).of(window, area);
}

Image X11Pictures::of(unsigned long window, const std::optional<Area>& area) const
{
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
