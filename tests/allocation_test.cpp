// The frame loop must not touch the heap: a frame that allocates costs time
// on every frame and fragments the heap over a long run. These tests count
// every operator new and malloc of the process while frames run, charging each
// to the code that asked for it (see heapcount.h).
#define HEAPCOUNT_MALLOC
#include "heapcount.h"

#include "application.h"
#include "glcontext.h"
#include "logcapture.h"
#include "program.h"

#include <GL/glew.h>
#include <SDL.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace {

constexpr int warmUpFrames = 5;
constexpr int steadyFrames = 1000;
constexpr int windowWidth = 800;
constexpr int windowHeight = 600;

// Fake clocks of a fixed frame length. One second per frame wraps the orbit
// every 36 frames and the sails every 24, so the wrap paths run too.
Uint64 fakeTicks = 0;
Uint64 fakeStep = 0;
Uint64 fakeClock()
{
    fakeTicks += fakeStep;
    return fakeTicks;
}

struct ClockCase {
    const char* name;
    Uint64 stepMilliseconds; // 0: the real clock
};

const ClockCase clockCases[] = {
    {"RealClock", 0},
    {"SixteenMillisecondFrames", 16},
    {"OneSecondFrames", 1000},
};

void PrintTo(const ClockCase& c, std::ostream* out)
{
    *out << c.name;
}

std::unique_ptr<Application> makeApplication(const ClockCase& clock)
{
    if (clock.stepMilliseconds == 0)
        return std::make_unique<Application>();
    fakeTicks = 0;
    fakeStep = clock.stepMilliseconds;
    return std::make_unique<Application>(fakeClock);
}

// Builds the scene from the given shader folder and fits it to the window,
// as the program does before its first frame.
void startUp(Application& app, const std::string& shaderDir)
{
    const WorkingDirectory inShaderDir(shaderDir);
    app.initGL();
    app.resize(windowWidth, windowHeight);
}

// One pass of the program's loop while running: a frame, then the swap.
void runFrames(Application& app, SDL_Window* window, int frames)
{
    for (int i = 0; i < frames; ++i) {
        app.tick();
        SDL_GL_SwapWindow(window);
    }
}

std::string describe(const heapcount::Counts& counts)
{
    std::string text;
    for (unsigned s = 0; s < heapcount::sourceCount; ++s)
        text += std::string(heapcount::sourceName(s)) + ": " + std::to_string(counts.newCalls[s]) +
                " new, " + std::to_string(counts.mallocCalls[s]) + " malloc; ";
    return text;
}

// A test that needs the counter; it counts nothing under AddressSanitizer.
class Counted : public GLTest {
  protected:
    void SetUp() override
    {
        if (!heapcount::enabled)
            GTEST_SKIP() << "AddressSanitizer owns the allocator in this build";
        GLTest::SetUp();
    }
};

class SteadyFrame : public Counted, public ::testing::WithParamInterface<ClockCase> {};

// After a few frames nothing in the frame path asks for memory, over a thousand
// frames of tick and swap: no operator new anywhere in the process, and no
// malloc from the program's own code or from SDL. The GL driver's mallocs
// are its own business; their number goes to the test's record.
TEST_P(SteadyFrame, AllocatesNothing)
{
    const auto app = makeApplication(GetParam());
    startUp(*app, VEMTOR_ASSETS);
    ASSERT_TRUE(app->getScene().getEffect().isValid()) << "the scene would draw nothing";
    runFrames(*app, window(), warmUpFrames);
    const float orbitBefore = app->getOrbitAngle();

    heapcount::clearSamples();
    heapcount::setAttributing(true);
    const heapcount::Counts before = heapcount::counts();
    runFrames(*app, window(), steadyFrames);
    const heapcount::Counts during = heapcount::counts() - before;
    heapcount::setAttributing(false);

    EXPECT_NE(app->getOrbitAngle(), orbitBefore) << "the frames did not advance";
    // Every operator new of the process, the driver's included: it makes none.
    EXPECT_EQ(during.allNewCalls(), 0) << describe(during) << "\n" << heapcount::programSamples();
    // The driver mallocs while it renders; the program's code and SDL do not.
    EXPECT_EQ(during.mallocCalls[heapcount::program], 0) << describe(during) << "\n"
                                                         << heapcount::programSamples();
    EXPECT_EQ(during.mallocCalls[heapcount::sdl], 0) << describe(during);
    EXPECT_EQ(during.mallocCalls[heapcount::unknown], 0) << describe(during);
    RecordProperty("driver_malloc_calls", std::to_string(during.mallocCalls[heapcount::library]));
}

INSTANTIATE_TEST_SUITE_P(Clocks, SteadyFrame, ::testing::ValuesIn(clockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The zero above means something only if the counter sees and tells apart the
// allocations it is meant to find; each case makes one kind inside a window.
struct AttributionCase {
    const char* name;
    std::function<void()> allocate;
    heapcount::Source expected;
    bool viaMalloc;
};

// A shader compile runs the driver's compiler, which allocates.
void compileDriverShader()
{
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    const char* const source = "#version 330 compatibility\n"
                               "out vec4 c;\n"
                               "void main() { c = vec4(1.0); }\n";
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    glDeleteShader(shader);
}

void PrintTo(const AttributionCase& c, std::ostream* out)
{
    *out << c.name;
}

class Attribution : public Counted, public ::testing::WithParamInterface<AttributionCase> {};

TEST_P(Attribution, ChargesTheCodeThatAsked)
{
    const AttributionCase& c = GetParam();
    heapcount::setAttributing(true);
    const heapcount::Counts before = heapcount::counts();
    c.allocate();
    const heapcount::Counts during = heapcount::counts() - before;
    heapcount::setAttributing(false);

    const long long(&calls)[heapcount::sourceCount] =
        c.viaMalloc ? during.mallocCalls : during.newCalls;
    EXPECT_GT(calls[c.expected], 0) << describe(during);
    for (unsigned s = 0; s < heapcount::sourceCount; ++s) {
        if (s != c.expected && s != heapcount::library) {
            EXPECT_EQ(calls[s], 0) << heapcount::sourceName(s) << "; " << describe(during);
        }
    }
}

// Where the blocks go, so that the compiler cannot leave the allocations out.
void* volatile sink = nullptr;

const AttributionCase attributionCases[] = {
    {"NewInProgramCode",
     [] {
         const auto block = std::make_unique<int>(1);
         sink = block.get();
     },
     heapcount::program, false},
    // Grown inside the C++ library, on behalf of the program's code.
    {"LongStringInProgramCode",
     [] {
         const std::string text(100, 'x');
         sink = const_cast<char*>(text.data());
     },
     heapcount::program, false},
    {"MallocInProgramCode",
     [] {
         sink = std::malloc(24);
         std::free(sink);
     },
     heapcount::program, true},
    {"MallocInSdl", [] { SDL_free(SDL_strdup("made by SDL")); }, heapcount::sdl, true},
    {"MallocInDriver", compileDriverShader, heapcount::library, true},
};

INSTANTIATE_TEST_SUITE_P(Sources, Attribution, ::testing::ValuesIn(attributionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With a valid shader pair a running frame has nothing to report; a pair
// without the "color" uniform shows that the capture would see a frame's line.
struct LogCase {
    const char* name;
    const char* fragmentShader; // nullptr: the program's own pair
    bool expectLines;
};

const LogCase logCases[] = {
    {"ValidPair", nullptr, false},
    {"FragmentShaderWithoutColor",
     "#version 330 compatibility\nout vec4 fragColor;\nvoid main() { fragColor = vec4(1.0); }\n",
     true},
};

void PrintTo(const LogCase& c, std::ostream* out)
{
    *out << c.name;
}

class FrameLog : public GLTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(FrameLog, SteadyFrameLogsOnlyWhatIsWrong)
{
    const LogCase& c = GetParam();
    TempDir dir;
    dir.copyShaders();
    if (c.fragmentShader != nullptr)
        dir.write("frag.glsl", c.fragmentShader);
    Application app;
    startUp(app, dir.path());
    ASSERT_TRUE(app.getScene().getEffect().isValid());
    {
        const LogCapture warmUpLog;
        runFrames(app, window(), warmUpFrames);
    }

    const LogCapture log;
    runFrames(app, window(), steadyFrames);
    if (c.expectLines) {
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().front(), "Could not bind uniform color");
    } else {
        EXPECT_TRUE(log.lines().empty())
            << log.lines().size() << " lines, the first: " << log.lines().front();
    }
}

INSTANTIATE_TEST_SUITE_P(Shaders, FrameLog, ::testing::ValuesIn(logCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
