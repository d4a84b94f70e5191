/*
 * Turns the one platform list into what a scenario needs: the platforms it runs on, and a driver
 * for each. A table expanded from that list supplies the order, the printed names and the
 * sanitizer choice. Browser platforms are tied to their engines by name alone, so both spellings
 * must agree.
 */
#include "browserdriver.h"
#include "driver.h"
#include "waylanddriver.h"
#include "winedriver.h"
#include "x11driver.h"

#include <array>
#include <ostream>
#include <string>

namespace {

struct PlatformRow {
    Platform platform;
    const char* name;
    // Whether the sanitizer build runs the scenarios of the shared code there.
    bool everyScenarioSanitized;
};

// The same list makes the enum, so a platform added there gets its row here; its name is the
// enumerator's spelling, "Wine" for Platform::Wine.
constexpr std::array platformRows = {
#define VEMTOR_PLATFORM_ROW(name, everyScenarioSanitized)                                          \
    PlatformRow{Platform::name, #name, everyScenarioSanitized},
    VEMTOR_PLATFORMS(VEMTOR_PLATFORM_ROW)
#undef VEMTOR_PLATFORM_ROW
};

constexpr bool sanitizedBuild = VEMTOR_SANITIZED;

std::unique_ptr<Driver> browserDriver(Engine engine, std::string& why)
{
    if (webZip().empty()) {
        why = webZipMissing();
        return nullptr;
    }
    return std::make_unique<BrowserDriver>(webZip(), engine);
}

} // namespace

std::vector<Platform> platformsFor(Reach reach)
{
    std::vector<Platform> chosen;
    for (const PlatformRow& row : platformRows) {
        // A platform is left out only when the scenario reaches shared code, the build is
        // sanitized and its row says false.
        if (reach == Reach::PlatformCode || !sanitizedBuild || row.everyScenarioSanitized)
            chosen.push_back(row.platform);
    }
    return chosen;
}

std::unique_ptr<Driver> makeDriver(Platform platform, std::string& why)
{
    switch (platform) {
    case Platform::X11: return std::make_unique<X11Driver>(false);
    case Platform::Egl: return std::make_unique<X11Driver>(true);
    case Platform::Wayland: return std::make_unique<WaylandDriver>();
    case Platform::Wine: return WineDriver::fromEnvironment(why);
    default: break;
    }
    // The rest are browser engines, each a platform of the engine's name.
    for (const Engine engine : engines()) {
        if (std::string(nameOf(engine)) == nameOf(platform))
            return browserDriver(engine, why);
    }
    // Reached when a listed platform has neither a case above nor an engine of its name.
    why = std::string("no driver for ") + nameOf(platform) + " in makeDriver (drivers.cpp)";
    return nullptr;
}

const char* nameOf(Platform platform)
{
    for (const PlatformRow& row : platformRows) {
        if (row.platform == platform)
            return row.name;
    }
    return "Unknown";
}

void PrintTo(Platform platform, std::ostream* os)
{
    *os << nameOf(platform);
}
