#pragma once

// What a desktop reads off the program's X window to know it as Vemtor's:
// its WM_CLASS and the icon images of its _NET_WM_ICON, and the committed
// icon artwork those images must show.
#include "program.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace windowidentity {

// The menu entry's id, which names the window's class and app_id too.
inline const std::string appId = VEMTOR_APP_ID;

// An icon's pixels, rows from the top, each 0xAARRGGBB as _NET_WM_ICON has them.
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

// WM_CLASS's two strings, instance and class; empty when the window has none.
inline std::pair<std::string, std::string> windowClass(unsigned long window,
                                                       const std::string& displayName = {})
{
    std::pair<std::string, std::string> names;
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display == nullptr)
        return names;
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) != 0) {
        names = {hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    XCloseDisplay(display);
    return names;
}

// Every image of the window's _NET_WM_ICON: width, height, then the pixels,
// one CARDINAL (a long to Xlib) each.
inline std::vector<Icon> windowIcons(unsigned long window, const std::string& displayName = {})
{
    std::vector<Icon> icons;
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display == nullptr)
        return icons;
    constexpr long mostLongs = 1 << 20;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    const Atom netWmIcon = XInternAtom(display, "_NET_WM_ICON", False);
    if (XGetWindowProperty(display, window, netWmIcon, 0, mostLongs, False, XA_CARDINAL, &type,
                           &format, &count, &left, &data) == Success &&
        data != nullptr) {
        const auto* const longs = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long at = 0; format == 32 && at + 2 <= count;) {
            Icon icon{static_cast<int>(longs[at]), static_cast<int>(longs[at + 1]), {}};
            const unsigned long pixels = static_cast<unsigned long>(icon.width) * icon.height;
            at += 2;
            if (icon.width <= 0 || icon.height <= 0 || at + pixels > count)
                break;
            for (unsigned long i = 0; i < pixels; ++i)
                icon.argb.push_back(static_cast<std::uint32_t>(longs[at + i]));
            at += pixels;
            icons.push_back(std::move(icon));
        }
    }
    if (data != nullptr)
        XFree(data);
    XCloseDisplay(display);
    return icons;
}

// The committed PNG of this size, decoded by ImageMagick; empty when there
// is none.
inline Icon committedIcon(int size)
{
    const std::string png = std::string(VEMTOR_ASSETS) + "/../data/icons/" + std::to_string(size) +
                            "x" + std::to_string(size) + "/" + appId + ".png";
    constexpr double convertSeconds = 30.0;
    ChildOptions decoding{{"convert", png, "-depth", "8", "RGBA:-"}};
    decoding.discardErrors = true;
    const std::string rgba = runToEnd(decoding, convertSeconds).output;
    Icon icon{size, size, {}};
    if (rgba.size() != static_cast<size_t>(size) * size * 4)
        return {};
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const auto byte = [&](size_t at) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(rgba[i + at]));
        };
        icon.argb.push_back(byte(3) << 24 | byte(0) << 16 | byte(1) << 8 | byte(2));
    }
    return icon;
}

// Whether the image shows the committed artwork of its size: every pixel's
// alpha, and the colour of every pixel that is not wholly transparent, within
// `tolerance` (0 to 255) of the PNG's.
inline ::testing::AssertionResult showsTheArtwork(const Icon& icon, int tolerance)
{
    const Icon artwork = committedIcon(icon.width);
    if (icon.width != icon.height || artwork.argb.empty())
        return ::testing::AssertionFailure()
               << "no committed icon of " << icon.width << "x" << icon.height;
    int differing = 0;
    for (size_t i = 0; i < icon.argb.size(); ++i) {
        const std::uint32_t a = icon.argb[i];
        const std::uint32_t b = artwork.argb[i];
        // Alpha first; a clear pixel's colour does not show.
        const int channels = (b >> 24) == 0 ? 1 : 4;
        for (int channel = 0; channel < channels; ++channel) {
            const int shift = 24 - 8 * channel;
            if (std::abs(static_cast<int>((a >> shift) & 0xff) -
                         static_cast<int>((b >> shift) & 0xff)) > tolerance) {
                ++differing;
                break;
            }
        }
    }
    if (differing > 0)
        return ::testing::AssertionFailure() << differing << " of " << icon.argb.size()
                                             << " pixels differ from the committed icon";
    return ::testing::AssertionSuccess();
}

// Passes when one of the window's icon images shows the committed artwork.
inline ::testing::AssertionResult carriesTheIcon(unsigned long window, int tolerance,
                                                 const std::string& displayName = {})
{
    const std::vector<Icon> icons = windowIcons(window, displayName);
    if (icons.empty())
        return ::testing::AssertionFailure() << "the window has no _NET_WM_ICON";
    std::string why;
    for (const Icon& icon : icons) {
        const ::testing::AssertionResult shown = showsTheArtwork(icon, tolerance);
        if (shown)
            return shown;
        why += std::string("\n  ") + std::to_string(icon.width) + "x" +
               std::to_string(icon.height) + ": " + shown.message();
    }
    return ::testing::AssertionFailure() << "no icon image shows the committed artwork:" << why;
}

} // namespace windowidentity
