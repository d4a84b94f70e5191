// The name that ties the program's window to its menu entry is the entry's
// id unless the user named the window: SDL_VIDEO_X11_WMCLASS names the X11
// window's class and, as SDL reads it, the Wayland window's app_id too;
// SDL_VIDEO_WAYLAND_WMCLASS names the app_id alone. An empty name is none.
// Each run has a server of its own (an Xvfb, or weston on one), so the test
// runs beside those that hold the shared screen, and runs a copy of the
// program's file, which their checks for a process left do not count.
#include "procfs.h"
#include "program.h"
#include "testbounds.h"
#include "waiting.h"
#include "weston.h"
#include "windowidentity.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace {

const char* const x11Variable = "SDL_VIDEO_X11_WMCLASS";
const char* const waylandVariable = "SDL_VIDEO_WAYLAND_WMCLASS";

struct ClassCase {
    const char* name;
    std::optional<std::string> x11Class;     // the user's SDL_VIDEO_X11_WMCLASS; none: unset
    std::optional<std::string> waylandClass; // the user's SDL_VIDEO_WAYLAND_WMCLASS
    std::string expected; // the X11 window's WM_CLASS, or the Wayland window's app_id
};

void PrintTo(const ClassCase& c, std::ostream* os)
{
    *os << c.name;
}

// The program in a folder with its shaders, the two variables as the case has them.
class WindowClass : public ::testing::TestWithParam<ClassCase> {
  protected:
    ProgramOptions options()
    {
        dir.copyShaders();
        ProgramOptions options{{"-w"}, dir.path(), {}, {}, {}, copyOfTheProgram(dir)};
        for (const auto& [variable, value] :
             {std::pair{x11Variable, GetParam().x11Class},
              std::pair{waylandVariable, GetParam().waylandClass}}) {
            if (value)
                options.setEnv.emplace_back(variable, *value);
            else
                options.unsetEnv.emplace_back(variable);
        }
        return options;
    }

    TempDir dir;
};

class OnX11 : public WindowClass {};
class OnWayland : public WindowClass {};

TEST_P(OnX11, TheWindowsClassIsTheNameGiven)
{
    Program program(options());
    const unsigned long window = program.waitForWindow(startSeconds);
    ASSERT_NE(window, 0u) << program.output();
    EXPECT_EQ(windowidentity::windowClass(window),
              (std::pair{GetParam().expected, GetParam().expected}));
    program.key("Escape");
    EXPECT_EQ(program.wait(quitSeconds), 0) << program.output();
}

TEST_P(OnWayland, TheWindowsAppIdIsTheNameGiven)
{
    Weston weston;
    ASSERT_FALSE(weston.socket().empty()) << "weston did not come up:\n" << weston.log();
    ProgramOptions runOptions = options();
    weston.addTo(runOptions);
    Program program(runOptions);
    ASSERT_TRUE(
        eventually([&] { return weston.appId().has_value() || !program.running(); }, startSeconds))
        << "no window with an app_id\n"
        << program.output();
    EXPECT_EQ(weston.appId(), GetParam().expected);
    weston.key("Escape");
    EXPECT_EQ(program.wait(quitSeconds), 0) << program.output();
}

const std::string& appId = windowidentity::appId;

INSTANTIATE_TEST_SUITE_P(Names, OnX11,
                         ::testing::Values(ClassCase{"none_given", {}, {}, appId},
                                           ClassCase{"the_users", "mine", {}, "mine"},
                                           // SDL would give the window an empty class.
                                           ClassCase{"an_empty_one", "", {}, appId}),
                         [](const auto& info) { return std::string(info.param.name); });

// The Wayland window without a name given is the displays test's.
INSTANTIATE_TEST_SUITE_P(Names, OnWayland,
                         ::testing::Values(ClassCase{"the_users_for_x11", "mine", {}, "mine"},
                                           ClassCase{"an_empty_one_for_x11", "", {}, appId},
                                           ClassCase{
                                               "the_users_for_wayland", {}, "theirs", "theirs"},
                                           ClassCase{"an_empty_one_for_wayland", {}, "", appId}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
