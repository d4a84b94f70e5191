#include "browserdriver.h"
#include "driver.h"
#include "waylanddriver.h"
#include "winedriver.h"
#include "x11driver.h"

#include <ostream>

std::unique_ptr<Driver> makeDriver(Platform platform, std::string& why)
{
    switch (platform) {
    case Platform::X11: return std::make_unique<X11Driver>(false);
    case Platform::Egl: return std::make_unique<X11Driver>(true);
    case Platform::Wayland: return std::make_unique<WaylandDriver>();
    case Platform::Wine: return WineDriver::fromEnvironment(why);
    case Platform::Browser:
        if (webZip().empty()) {
            why = "no web build to run: make test-web runs these";
            return nullptr;
        }
        return std::make_unique<BrowserDriver>(webZip());
    }
    why = "an unknown platform";
    return nullptr;
}

const char* nameOf(Platform platform)
{
    switch (platform) {
    case Platform::X11: return "X11";
    case Platform::Egl: return "Egl";
    case Platform::Wayland: return "Wayland";
    case Platform::Wine: return "Wine";
    case Platform::Browser: return "Browser";
    }
    return "Unknown";
}

void PrintTo(Platform platform, std::ostream* os)
{
    *os << nameOf(platform);
}
