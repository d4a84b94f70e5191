/*
 * Turns a platform into the driver that runs it, and into its name for test output. X11 and Egl
 * share one driver class, told apart by a flag, and the three browser engines share another, which
 * needs the zip that webZip() names. Without that zip the result is null and why says so.
 */
#include "browserdriver.h"
#include "driver.h"
#include "waylanddriver.h"
#include "winedriver.h"
#include "x11driver.h"

#include <ostream>

namespace {

std::unique_ptr<Driver> browserDriver(Engine engine, std::string& why)
{
    if (webZip().empty()) {
        why = "no web build to run: make test-web runs these";
        return nullptr;
    }
    return std::make_unique<BrowserDriver>(webZip(), engine);
}

} // namespace

std::unique_ptr<Driver> makeDriver(Platform platform, std::string& why)
{
    switch (platform) {
    case Platform::X11: return std::make_unique<X11Driver>(false);
    case Platform::Egl: return std::make_unique<X11Driver>(true);
    case Platform::Wayland: return std::make_unique<WaylandDriver>();
    case Platform::Wine: return WineDriver::fromEnvironment(why);
    case Platform::Chromium: return browserDriver(Engine::Chromium, why);
    case Platform::Firefox: return browserDriver(Engine::Firefox, why);
    case Platform::WebKit: return browserDriver(Engine::WebKit, why);
    }
    // Reached only by a value outside the enumeration; with no default case, a compiler can warn
    // when a new platform is left out.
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
    case Platform::Chromium: return "Chromium";
    case Platform::Firefox: return "Firefox";
    case Platform::WebKit: return "WebKit";
    }
    return "Unknown";
}

void PrintTo(Platform platform, std::ostream* os)
{
    *os << nameOf(platform);
}
