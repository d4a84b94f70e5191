// What PixelDensity::followTheScreensScale asks of SDL before it starts: on
// Windows, awareness of each monitor's DPI and windows scaled by it, unless
// the user's environment says otherwise; elsewhere nothing.
#include "environment.h"

#include "pixeldensity.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace {

struct DensityCase {
    const char* name;
    // The user's own settings in the environment; nothing for none.
    std::optional<std::string> userAwareness;
    std::optional<std::string> userScaling;
    // What SDL then reads of each hint; nullptr for no value at all.
    const char* awareness;
    const char* scaling;
};

void PrintTo(const DensityCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string caseName(const ::testing::TestParamInfo<DensityCase>& info)
{
    return info.param.name;
}

std::string valueOf(const char* hint)
{
    return hint == nullptr ? "(none)" : hint;
}

#ifdef _WIN32
const DensityCase cases[] = {
    {"the_programs_own", std::nullopt, std::nullopt, "permonitorv2", "1"},
    // A user who wants the system to scale the program's pixels keeps it.
    {"the_users_unaware_and_unscaled", "unaware", "0", "unaware", "0"},
    {"the_users_awareness_the_programs_scaling", "system", std::nullopt, "system", "1"},
};
#else
const DensityCase cases[] = {
    {"nothing_of_its_own", std::nullopt, std::nullopt, nullptr, nullptr},
    {"the_users_alone", "unaware", "0", "unaware", "0"},
};
#endif

class FollowTheScreensScale : public ::testing::TestWithParam<DensityCase> {
  protected:
    // Hints set by another case are gone; the environment is read afresh.
    void TearDown() override { SDL_ResetHints(); }
};

TEST_P(FollowTheScreensScale, LeavesTheUsersOwnSettingsStanding)
{
    const DensityCase& c = GetParam();
    std::unique_ptr<EnvironmentVariableSet> awareness;
    std::unique_ptr<EnvironmentVariableSet> scaling;
    if (c.userAwareness)
        awareness = std::make_unique<EnvironmentVariableSet>(SDL_HINT_WINDOWS_DPI_AWARENESS,
                                                             *c.userAwareness);
    if (c.userScaling)
        scaling =
            std::make_unique<EnvironmentVariableSet>(SDL_HINT_WINDOWS_DPI_SCALING, *c.userScaling);
    SDL_ResetHints();

    PixelDensity::followTheScreensScale();

    EXPECT_EQ(valueOf(SDL_GetHint(SDL_HINT_WINDOWS_DPI_AWARENESS)), valueOf(c.awareness));
    EXPECT_EQ(valueOf(SDL_GetHint(SDL_HINT_WINDOWS_DPI_SCALING)), valueOf(c.scaling));
}

INSTANTIATE_TEST_SUITE_P(Hints, FollowTheScreensScale, ::testing::ValuesIn(cases), caseName);

} // namespace
