// The real program in its 800 by 600 window under the test X server, where
// X11 shows more than the scenarios of every platform look at: the icon and
// class a task bar and a shell read, and the frames it presents (counted
// with a preloaded library).

#include "framecounter.h"
#include "pixels.h"
#include "program.h"
#include "sceneexpectations.h"
#include "waiting.h"
#include "windowidentity.h"
#include "x11pictures.h"
#include "x11window.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace sceneview;

constexpr int windowWidth = 800;
constexpr int windowHeight = 600;

// The program started windowed in a folder with its shaders, its window found,
// the frames it presents counted.
class RunningProgram : public ::testing::Test {
  protected:
    void SetUp() override
    {
        shaders.copyShaders();
        ProgramOptions options{{"-w"}, shaders.path(), {}, {}, {}};
        counter.addTo(options);
        program = std::make_unique<Program>(options);
        window = program->waitForWindow();
        ASSERT_NE(window, 0u) << program->output();
        placement = placementOf(window);
        ASSERT_EQ(placement.width, windowWidth);
        ASSERT_EQ(placement.height, windowHeight);
        ASSERT_GE(placement.bits, 5);
        tolerance = toleranceFor(placement);
        // The window maps black; the tests begin once the scene shows.
        shotOnceItHolds([&] { return shot(); },
                        [&](const Image& image) { return pixelsOf(image, ground, tolerance) > 0; });
    }

    void TearDown() override
    {
        if (!program || window == 0)
            return;
        program->key("Escape");
        EXPECT_EQ(program->wait(), 0) << program->output();
    }

    Image shot() const { return windowPicture(window); }

    TempDir shaders;
    FrameCounter counter{shaders};
    std::unique_ptr<Program> program;
    unsigned long window = 0;
    Placement placement;
    float tolerance = 0.0f;
};

// A task bar shows the window with Vemtor's icon, and a desktop shell ties it
// to the menu entry by its class.
TEST_F(RunningProgram, WindowCarriesTheIconAndTheMenuEntrysClass)
{
    using namespace windowidentity;
    // SDL hands the pixels over as they are.
    constexpr int exact = 0;
    EXPECT_TRUE(carriesTheIcon(window, exact));
    EXPECT_EQ(windowClass(window), (std::pair{appId, appId}));
}

// A paused program presents nothing at all: showing the same picture again
// would look the same but keep the GPU and the display busy for nothing.
TEST_F(RunningProgram, PStopsPresentingFramesAndPAgainResumes)
{
    ASSERT_TRUE(eventually([&] { return counter.frames() > 0; }, 10.0)) << "no frame presented";

    program->key("p");
    // A frame takes milliseconds; half a second without one means the pause
    // has been seen.
    ASSERT_TRUE(counter.waitUntilStill(0.5, 5.0))
        << "frames kept coming for 5 s after p; " << counter.frames() << " so far";
    const long paused = counter.frames();
    constexpr double watchedSeconds = 1.5;
    EXPECT_TRUE(holdsThroughout([&] { return counter.frames() == paused; }, watchedSeconds))
        << "frames were presented while paused";

    program->key("p");
    EXPECT_TRUE(eventually([&] { return counter.frames() > paused + 10; }, 10.0))
        << "no frames after p again; " << counter.frames() << " so far";
}

} // namespace
