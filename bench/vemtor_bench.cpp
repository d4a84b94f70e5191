// Measures the program on the real driver, in an 800 by 600 window:
//  - the frame (Application::tick and the swap) against the floor of its loop,
//    a frame that only clears colour and depth and swaps, run alternately;
//  - start-up from SDL_Init to the first presented frame, by stage;
//  - the cost of drawing the scene as it grows by extra boxes;
//  - peak resident memory and the heap the built scene holds.
// The last line of the output sums the figures up.
#include "heapcount.h" // replaces this program's operator new and delete

#include "application.h"
#include "boxprimitive.h"
#include "effect.h"
#include "mainloop.h"
#include "mesh.h"
#include "primitive.h"
#include "scene.h"
#include "stats.h"

#include <GL/glew.h>
#include <SDL.h>
#include <glm/gtc/matrix_transform.hpp>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

// The program's own SDL subsystems and windowed size ("-w").
constexpr Uint32 sdlSubsystems = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO |
                                 SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER |
                                 SDL_INIT_EVENTS;
// startUp gives this size both to SDL_CreateWindow and to Application::resize, so the two have to
// stay in step.
constexpr int windowWidth = 800;
constexpr int windowHeight = 600;

// Extra boxes for the scaling runs: small, on a grid inside the dark ring.
constexpr int extraCounts[] = {0, 10, 100, 1000};
constexpr float extraBoxSize = 0.3f;
constexpr float extraGridHalfWidth = 8.0f;
// Run unrecorded before each point's recorded frames in every round, so that the switch from one
// scene size to the next stays out of the samples.
constexpr int scalingWarmUpFrames = 10;
// Uniform lookups timed on their own, to show their share of a mesh's cost.
constexpr int uniformLookups = 100000;
// The slope counts as linear when the line explains this much of the variance.
constexpr double linearRSquared = 0.99;

// Times are kept in seconds throughout and multiplied by these factors only where they are
// printed.
constexpr double milli = 1e3;
constexpr double micro = 1e6;
constexpr double kibPerMib = 1024.0;

// readOption keeps each value at 1 or more, which the divisions by frame count and by wall time
// rely on. With the defaults the frame test runs 4 rounds of 500 frames for the scene and as many
// for the floor, 4000 recorded frames after 200 warm-up frames.
struct Options {
    int warmUpFrames = 100;
    int framesPerRound = 500;
    int rounds = 4;
    int scalingFrames = 150;
    int scalingRounds = 5;
};

// Matches "name=N" and leaves value alone on a mismatch. atoi yields 0 for text that is not a
// number, so both "--frames=0" and "--frames=abc" set 1.
bool readOption(const char* arg, const char* name, int& value)
{
    const std::size_t length = std::strlen(name);
    // Equal first characters prove that arg has at least length of them, so arg[length] is at
    // worst the terminating null. The '=' test also rejects a longer option that merely starts
    // with name.
    if (std::strncmp(arg, name, length) != 0 || arg[length] != '=')
        return false;
    value = std::max(1, std::atoi(arg + length + 1));
    return true;
}

Options parseOptions(int argc, char* argv[])
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        // The chain stops at the first option that matches; only an argument that all of them
        // refuse reaches the usage text and exit code 2.
        if (!readOption(argv[i], "--warmup", o.warmUpFrames) &&
            !readOption(argv[i], "--frames", o.framesPerRound) &&
            !readOption(argv[i], "--rounds", o.rounds) &&
            !readOption(argv[i], "--scaling-frames", o.scalingFrames) &&
            !readOption(argv[i], "--scaling-rounds", o.scalingRounds)) {
            std::fprintf(stderr,
                         "usage: %s [--warmup=N] [--frames=N] [--rounds=N] "
                         "[--scaling-frames=N] [--scaling-rounds=N]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return o;
}

// The conversion to a floating-point duration keeps fractions of a second: a span of 2.5 ms gives
// 0.0025.
double secondsBetween(Steady::time_point from, Steady::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The clock id selects whose CPU time is read, the whole process or the calling thread. Only
// differences between two readings are used. A reading of 3 s and 250000000 ns gives 3.25.
double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The kernel keeps this as a high-water mark for the process, so freeing memory does not lower it
// and a later reading is never below an earlier one. 153600 KiB gives 150 MiB.
double peakResidentMib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / kibPerMib; // ru_maxrss is in KiB
}

// exit runs the SDL_Quit that main registers with atexit, but does not unwind the stack, so the
// Application held by main is not destroyed on this path.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "vemtor_bench: %s: %s\n", what, SDL_GetError());
    std::exit(1);
}

// Takes the waiting events off SDL's queue and drops them, so they cannot pile up over thousands
// of frames and a key press or a close request taken here has no effect on the run.
void drainEvents()
{
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
    }
}

// ---- Start-up ---------------------------------------------------------------

// Scene::build makes the primitives and then loads the shader program. The
// benchmark cannot stop the clock between the two from outside, so it wraps
// GLEW's entry points for the build's duration: the first glCreateProgram
// marks the end of the primitives, and the uploads, compiles, link and
// validation are timed where they happen. The program still makes the very
// same GL calls; only the benchmark's clock reads are added around them.
struct GLStageTimes {
    // Keeps firstProgram at the first call; while it is false, firstProgram holds no usable time.
    bool sawProgram = false;
    Steady::time_point firstProgram;
    double upload = 0.0;
    double compile = 0.0;
    double link = 0.0;
    double validate = 0.0;
    int uploads = 0;
};

// Global because GL entry points carry no user pointer through which the wrappers could reach
// their state. The sums only grow and are not reset, which suits the single call of startUp.
GLStageTimes stageTimes;
// These hold GLEW's own pointers while the wrappers are installed. They are null until
// wrapGLEntryPoints has run, so no timed function may be called before that.
PFNGLCREATEPROGRAMPROC realCreateProgram = nullptr;
PFNGLBUFFERDATAPROC realBufferData = nullptr;
PFNGLCOMPILESHADERPROC realCompileShader = nullptr;
PFNGLLINKPROGRAMPROC realLinkProgram = nullptr;
PFNGLVALIDATEPROGRAMPROC realValidateProgram = nullptr;

// GLAPIENTRY has to match the calling convention of GLEW's pointer type, since the program calls
// this function through that pointer.
GLuint GLAPIENTRY timedCreateProgram()
{
    if (!stageTimes.sawProgram) {
        stageTimes.sawProgram = true;
        // Read before the real call, so that creating the program counts towards the shader stage
        // and not the primitives.
        stageTimes.firstProgram = Steady::now();
    }
    return realCreateProgram();
}

// Times the call as the CPU sees it. A driver may copy the data and finish the transfer later, and
// that later work is not in this sum.
void GLAPIENTRY timedBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    const auto start = Steady::now();
    realBufferData(target, size, data, usage);
    stageTimes.upload += secondsBetween(start, Steady::now());
    ++stageTimes.uploads;
}

// A driver may put off compiling until the result is asked for or the program is first drawn with.
// Such work then shows up in another stage, such as the rest of the shader load or the first tick.
void GLAPIENTRY timedCompileShader(GLuint shader)
{
    const auto start = Steady::now();
    realCompileShader(shader);
    stageTimes.compile += secondsBetween(start, Steady::now());
}

void GLAPIENTRY timedLinkProgram(GLuint program)
{
    const auto start = Steady::now();
    realLinkProgram(program);
    stageTimes.link += secondsBetween(start, Steady::now());
}

void GLAPIENTRY timedValidateProgram(GLuint program)
{
    const auto start = Steady::now();
    realValidateProgram(program);
    stageTimes.validate += secondsBetween(start, Steady::now());
}

// GLEW's gl names are macros for these __glew pointer variables, so replacing the variables
// reroutes calls made through GLEW anywhere in the program. It needs a finished glewInit, which
// fills them in. Calling it twice without unwrapping would save the wrappers as the real
// functions, and each would then call itself without end.
void wrapGLEntryPoints()
{
    realCreateProgram = __glewCreateProgram;
    realBufferData = __glewBufferData;
    realCompileShader = __glewCompileShader;
    realLinkProgram = __glewLinkProgram;
    realValidateProgram = __glewValidateProgram;
    __glewCreateProgram = timedCreateProgram;
    __glewBufferData = timedBufferData;
    __glewCompileShader = timedCompileShader;
    __glewLinkProgram = timedLinkProgram;
    __glewValidateProgram = timedValidateProgram;
}

// Puts the saved pointers back, so that the frames measured later carry no extra clock reads. It
// must follow wrapGLEntryPoints: without that the saved pointers are null and would overwrite
// GLEW's.
void unwrapGLEntryPoints()
{
    __glewCreateProgram = realCreateProgram;
    __glewBufferData = realBufferData;
    __glewCompileShader = realCompileShader;
    __glewLinkProgram = realLinkProgram;
    __glewValidateProgram = realValidateProgram;
}

// Durations in seconds. sdlAndWindow, contextAndGlew, primitives, shaders and firstFrame follow
// one another without gaps and add up to total; the other durations are parts of those five and
// must not be added again.
struct Startup {
    double sdlInit = 0.0; // SDL_Init alone, with the seven subsystems the program asks for
    double sdlAndWindow = 0.0;
    double window = 0.0;  // SDL_CreateWindow alone, which also loads the GL driver
    double context = 0.0; // SDL_GL_CreateContext alone
    double contextAndGlew = 0.0;
    double primitives = 0.0; // initGL's state and the nine primitives with their uploads
    double shaders = 0.0;    // Effect load and validate
    double firstFrame = 0.0; // resize, the first tick and its swap
    double firstTick = 0.0;  // the driver compiles its shader variants at the first draw
    double total = 0.0;
    // A copy of stageTimes taken once the build is over. Its uploads are a share of the build
    // time, not a stage of their own.
    GLStageTimes gl;
    long long buildHeapBytes = 0; // operator new bytes during initGL minus those freed
    double peakResidentMib = 0.0;
};

// Plain handles without a destructor: main deletes the context itself and leaves the window to
// SDL_Quit.
struct Window {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

// The program's start-up, in its order, with the clock read between stages.
Window startUp(Application& app, Startup& s)
{
    Window w;
    const auto start = Steady::now();
    if (SDL_Init(sdlSubsystems) < 0)
        fail("SDL_Init");
    const auto sdlReady = Steady::now();
    // The mode is not used, as the window size is fixed. The query is there for its time, which
    // printStartup shows as "display mode".
    SDL_DisplayMode mode;
    if (SDL_GetNumDisplayModes(0) < 1 || SDL_GetDisplayMode(0, 0, &mode) < 0)
        fail("display mode");
    const auto modeRead = Steady::now();
    // SDL applies GL attributes when it creates the window and the context, so they have to be set
    // before both.
    setGLAttributes();
    w.window =
        SDL_CreateWindow("Vemtor bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         windowWidth, windowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (w.window == nullptr)
        fail("SDL_CreateWindow");
    const auto windowMade = Steady::now();

    // SDL also makes the new context current on this thread, which GLEW needs in order to look up
    // its entry points.
    w.context = SDL_GL_CreateContext(w.window);
    const auto contextMade = Steady::now();
    if (w.context == nullptr || !initGlew())
        fail("GL context");
    const auto glewReady = Steady::now();

    // Placed after glewReady is read and after initGlew has filled in the pointers, and undone as
    // soon as the build's end time is known.
    wrapGLEntryPoints();
    const heapcount::Counts heapBefore = heapcount::counts();
    app.initGL();
    // Blocks allocated and freed again within initGL cancel out here, so what remains is the
    // memory the build still holds, whichever code asked for it.
    s.buildHeapBytes = (heapcount::counts() - heapBefore).allLiveBytes();
    const auto built = Steady::now();
    unwrapGLEntryPoints();

    app.resize(windowWidth, windowHeight);
    // Read after resize, so firstTick covers the tick alone while firstFrame, which starts at
    // built, includes the resize and the swap as well.
    const auto firstTick = Steady::now();
    app.tick();
    const auto ticked = Steady::now();
    SDL_GL_SwapWindow(w.window);
    const auto presented = Steady::now();

    // If the build created no program, the boundary falls at its end: primitives then takes the
    // whole build and shaders is 0.
    const auto shadersStart = stageTimes.sawProgram ? stageTimes.firstProgram : built;
    s.sdlInit = secondsBetween(start, sdlReady);
    s.sdlAndWindow = secondsBetween(start, windowMade);
    s.window = secondsBetween(modeRead, windowMade);
    s.context = secondsBetween(windowMade, contextMade);
    s.contextAndGlew = secondsBetween(windowMade, glewReady);
    s.primitives = secondsBetween(glewReady, shadersStart);
    s.shaders = secondsBetween(shadersStart, built);
    s.firstFrame = secondsBetween(built, presented);
    s.firstTick = secondsBetween(firstTick, ticked);
    s.total = secondsBetween(start, presented);
    s.gl = stageTimes;
    s.peakResidentMib = peakResidentMib();
    return w;
}

void printStage(const char* name, double seconds)
{
    std::printf("  %-46s %9.2f ms\n", name, seconds * milli);
}

// The stage names indented by two more spaces are parts of the stage above them, so only the outer
// ones add up to the total.
void printStartup(const Startup& s)
{
    // What the timed calls leave of the shader stage. With 30 ms in all, 12 for compiling, 8 for
    // linking and 1 for validating, 9 ms are left.
    const double shaderRest = s.shaders - s.gl.compile - s.gl.link - s.gl.validate;
    std::printf("\nStart-up, SDL_Init to the first presented frame (one run)\n");
    printStage("SDL and window", s.sdlAndWindow);
    printStage("  SDL_Init, the seven subsystems asked for", s.sdlInit);
    // No field holds this stage. Taking SDL_Init and the window from their sum leaves the time
    // between sdlReady and modeRead.
    printStage("  display mode", s.sdlAndWindow - s.sdlInit - s.window);
    printStage("  SDL_CreateWindow (loads the GL driver)", s.window);
    printStage("context and GLEW", s.contextAndGlew);
    printStage("  SDL_GL_CreateContext", s.context);
    printStage("  glewInit", s.contextAndGlew - s.context);
    printStage("scene build: GL state, the nine primitives", s.primitives);
    std::printf("  %-46s %9.2f ms  (%d glBufferData)\n", "  of which uploads", s.gl.upload * milli,
                s.gl.uploads);
    printStage("shader load and validation", s.shaders);
    printStage("  compile (two shaders)", s.gl.compile);
    printStage("  link", s.gl.link);
    printStage("  validate", s.gl.validate);
    printStage("  the rest: files, locations", shaderRest);
    printStage("first frame: resize, tick, swap", s.firstFrame);
    printStage("  the tick (the driver compiles at first draw)", s.firstTick);
    printStage("total", s.total);
}

// ---- Frame against floor ---------------------------------------------------

struct FrameSeries {
    std::vector<double> frameSeconds; // tick (or clear) and swap, per frame
    // One value per round, in the order run, so that drift or a disturbed round can be seen beside
    // the overall figure.
    std::vector<double> roundFps;
    double wallSeconds = 0.0; // whole rounds, event polling included
    // Can exceed wallSeconds, since threads running at the same time each add their own CPU time.
    double processCpu = 0.0;  // every thread of the process, the driver's too
    double threadCpu = 0.0;   // the loop's own thread
    long long newCalls = 0;   // operator new during the rounds

    // Total frames over total time, not the mean of roundFps. A round of 500 frames in 1 s and
    // another in 4 s give 1000 / 5 = 200, where the mean of 500 and 125 would be 312.5. At least
    // one round must have run.
    double fps() const { return static_cast<double>(frameSeconds.size()) / wallSeconds; }
    // Spreads a sum over the recorded frames, so total has to come from the same series and its
    // rounds.
    double perFrame(double total) const { return total / static_cast<double>(frameSeconds.size()); }
};

// One pass of the program's loop, with only the frame and swap on the clock.
template <typename Frame>
void runRound(FrameSeries& series, SDL_Window* window, int frames, Frame frame)
{
    // Adds one round to the series, so repeated calls accumulate. The caller reserves frameSeconds
    // for all its rounds; otherwise a growing vector would be counted in newCalls as if the frame
    // had allocated.
    const heapcount::Counts heapBefore = heapcount::counts();
    const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double thread0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto wall0 = Steady::now();
    for (int i = 0; i < frames; ++i) {
        // Outside the per-frame clock but inside the wall time, so fps includes the cost of
        // polling and the frame times do not.
        drainEvents();
        const auto start = Steady::now();
        frame();
        SDL_GL_SwapWindow(window);
        series.frameSeconds.push_back(secondsBetween(start, Steady::now()));
    }
    // Read before the CPU clocks and the heap counts, so that reading those does not lengthen the
    // round.
    const double wall = secondsBetween(wall0, Steady::now());
    series.processCpu += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    series.threadCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    // Counted before the benchmark's own bookkeeping below can allocate.
    series.newCalls += (heapcount::counts() - heapBefore).allNewCalls();
    series.wallSeconds += wall;
    series.roundFps.push_back(frames / wall);
}

// The floor's whole frame. It makes the same clear as drawGrownScene and draws nothing, so the
// difference from the scene is what drawing costs on top of clear and swap.
void clearOnly()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

struct FrameResult {
    FrameSeries scene;
    FrameSeries floor;
};

FrameResult measureFrames(Application& app, SDL_Window* window, const Options& o)
{
    FrameResult r;
    // The cast comes before the multiplication, so the product is formed in size_t and not in int,
    // which large options could overflow.
    const auto total = static_cast<std::size_t>(o.framesPerRound) * o.rounds;
    r.scene.frameSeconds.reserve(total);
    r.floor.frameSeconds.reserve(total);
    const auto tick = [&app] { app.tick(); };

    // Both kinds of frame are warmed up, into a series that is thrown away. The space is doubled
    // because the two runs share it.
    FrameSeries warmUp;
    warmUp.frameSeconds.reserve(2 * o.warmUpFrames);
    runRound(warmUp, window, o.warmUpFrames, tick);
    runRound(warmUp, window, o.warmUpFrames, clearOnly);
    // Scene and floor take turns, so a slow drift of clock speed or machine load falls on both
    // alike and not on whichever ran last.
    for (int round = 0; round < o.rounds; ++round) {
        runRound(r.scene, window, o.framesPerRound, tick);
        runRound(r.floor, window, o.framesPerRound, clearOnly);
    }
    return r;
}

std::string joinFps(const std::vector<double>& values)
{
    std::string text;
    char item[32];
    for (const double v : values) {
        std::snprintf(item, sizeof item, "%s%.0f", text.empty() ? "" : " ", v);
        text += item;
    }
    return text;
}

void printFrameRow(const char* name, const FrameSeries& s)
{
    // describe takes its argument by value and sorts that copy, so the series keeps its frames in
    // the order they ran.
    const Distribution d = describe(s.frameSeconds);
    std::printf("  %-20s %9.1f %9.3f %9.3f %9.3f %9.3f %6lld   %s\n", name, s.fps(),
                d.median * milli, d.p99 * milli, s.perFrame(s.processCpu) * milli,
                s.perFrame(s.threadCpu) * milli, s.newCalls, joinFps(s.roundFps).c_str());
}

void printFrames(const FrameResult& r, const Options& o)
{
    std::printf("\nFrame against floor, %dx%d, %d rounds of %d frames each, alternating, after "
                "%d warm-up frames\n",
                windowWidth, windowHeight, o.rounds, o.framesPerRound, o.warmUpFrames);
    std::printf("  %-20s %9s %9s %9s %9s %9s %6s   %s\n", "", "fps", "median", "p99", "cpu/frame",
                "loop cpu", "new", "fps per round");
    std::printf("  %-20s %9s %9s %9s %9s %9s %6s\n", "", "", "ms", "ms", "ms", "ms", "calls");
    printFrameRow("scene (tick+swap)", r.scene);
    printFrameRow("floor (clear+swap)", r.floor);
    const Distribution scene = describe(r.scene.frameSeconds);
    const Distribution floor = describe(r.floor.frameSeconds);
    // The fps ratio rests on the wall time of whole rounds, the other two figures on the medians
    // of single frames, so a few very slow frames move the first far more than the others.
    std::printf("  scene/floor: fps %.3f, median frame time %.2fx; the scene adds %.3f ms to "
                "the floor's median\n",
                r.scene.fps() / r.floor.fps(), scene.median / floor.median,
                (scene.median - floor.median) * milli);
}

// ---- Scaling -----------------------------------------------------------------

std::vector<std::unique_ptr<Primitive>> makeExtraBoxes(int count)
{
    std::vector<std::unique_ptr<Primitive>> boxes;
    boxes.reserve(static_cast<std::size_t>(count));
    // The smallest square grid that holds count boxes. For 1000, ceil(31.6) = 32 cells a side, and
    // step is 16 / 32 = 0.5, wider than a box of 0.3. count must be above 0, or step divides by
    // zero.
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    const float step = 2.0f * extraGridHalfWidth / static_cast<float>(side);
    for (int i = 0; i < count; ++i) {
        // Adding 0.5 puts a box at the middle of its cell. With 32 cells a side, box 0 lies at x =
        // z = -7.75, and box 999, in column 7 of row 31, at x = -4.25 and z = 7.75.
        const float x = -extraGridHalfWidth + step * (static_cast<float>(i % side) + 0.5f);
        const float z = -extraGridHalfWidth + step * (static_cast<float>(i / side) + 0.5f);
        auto box = std::make_unique<BoxPrimitive>(extraBoxSize, extraBoxSize, extraBoxSize);
        box->setTransform(glm::translate(glm::mat4(1.0f), glm::vec3(x, extraBoxSize / 2.0f, z)));
        box->setColor(0.8f, 0.8f, 0.8f, 0.0f);
        boxes.push_back(std::move(box));
    }
    return boxes;
}

// Walks the tree below node. A Mesh counts as one and ends the descent, a Primitive counts the sum
// of its children, and a node of another kind counts nothing.
int countMeshes(const Node& node)
{
    if (dynamic_cast<const Mesh*>(&node) != nullptr)
        return 1;
    int meshes = 0;
    if (const auto* const primitive = dynamic_cast<const Primitive*>(&node))
        for (const auto& child : primitive->getChildren())
            meshes += countMeshes(*child);
    return meshes;
}

// Counts the meshes of the first primitives only, matching the prefix that drawGrownScene draws. A
// first beyond the end is cut to the size of the vector.
int countMeshes(const std::vector<std::unique_ptr<Primitive>>& primitives, std::size_t first)
{
    int meshes = 0;
    for (std::size_t i = 0; i < first && i < primitives.size(); ++i)
        meshes += countMeshes(*primitives[i]);
    return meshes;
}

// What Scene::draw does, with the benchmark's own Effect: the Scene lends its
// nine primitives (it hands them out as const pointers to non-const nodes)
// and the extra boxes follow them, drawn by the same calls.
void drawGrownScene(Effect& effect, const glm::mat4& camera, const Scene& scene,
                    const std::vector<std::unique_ptr<Primitive>>& extra, std::size_t extraCount)
{
    // The clear comes before the validity check, so with an invalid effect the frame is still
    // cleared but nothing is drawn.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!effect.isValid())
        return;
    effect.use();
    effect.setProjectionMatrix(camera);
    for (const auto& primitive : scene.getPrimitives())
        primitive->draw(effect);
    // Draws a prefix of the one large set of boxes, so the smaller sizes are subsets of the
    // larger. extraCount must not exceed extra.size(), as there is no check here.
    for (std::size_t i = 0; i < extraCount; ++i)
        extra[i]->draw(effect);
    effect.unuse();
}

struct ScalingPoint {
    const char* name;
    int extra;
    // Meshes drawn in one frame, the scene's own included. This is the x value of the fits,
    // whereas extra counts boxes.
    int meshes;
    std::vector<double> drawSeconds;  // the draw call alone
    std::vector<double> frameSeconds; // draw and swap
};

template <typename Draw>
void runScalingFrames(ScalingPoint& point, SDL_Window* window, int frames, bool record, Draw draw)
{
    for (int i = 0; i < frames; ++i) {
        drainEvents();
        // drawn is read before the swap, so drawSeconds holds the CPU time spent issuing the
        // calls. GL may queue the work itself, and the GPU's share then shows, if at all, in the
        // swap.
        const auto start = Steady::now();
        draw();
        const auto drawn = Steady::now();
        SDL_GL_SwapWindow(window);
        if (record) {
            point.drawSeconds.push_back(secondsBetween(start, drawn));
            // This clock read comes after the push_back above it, so a reallocation there would be
            // charged to the frame. measureScaling reserves both vectors to prevent that.
            point.frameSeconds.push_back(secondsBetween(start, Steady::now()));
        }
    }
}

struct ScalingResult {
    std::vector<ScalingPoint> points; // one per extra count, then the real Scene::draw
    LineFit draw;
    LineFit frame;
    double uniformLookupSeconds = 0.0;
};

// Averages over many calls because a single one may be too short for the clock to resolve. The
// query takes the program's id, so the effect need not be in use, and the location it returns is
// dropped.
double timeUniformLookups(const Effect& effect)
{
    const auto start = Steady::now();
    for (int i = 0; i < uniformLookups; ++i)
        glGetUniformLocation(effect.getId(), "color");
    return secondsBetween(start, Steady::now()) / uniformLookups;
}

// ownScene must already be built and is drawn through its own draw. appScene only lends its
// primitives and its camera.
ScalingResult measureScaling(const Scene& appScene, Scene& ownScene, SDL_Window* window,
                             const Options& o)
{
    Effect effect;
    // The file names are relative, so the working directory has to hold the shaders. main has
    // checked the application's own effect before it gets here.
    effect.load("vertex.glsl", "frag.glsl");
    effect.validate();
    // Made once at the largest size, which has to be the last entry of extraCounts, because each
    // smaller count draws the front of this set.
    const auto extra = makeExtraBoxes(extraCounts[std::size(extraCounts) - 1]);
    const glm::mat4 camera = appScene.getCamera();
    // Gives the second scene the view of the first, so that both kinds of drawing work on the same
    // picture.
    ownScene.setCamera(camera);
    const int sceneMeshes = countMeshes(appScene.getPrimitives(), appScene.getPrimitives().size());

    ScalingResult r;
    for (const int count : extraCounts)
        r.points.push_back({"grown scene",
                            count,
                            sceneMeshes + countMeshes(extra, static_cast<std::size_t>(count)),
                            {},
                            {}});
    // Has as many meshes as the point with no extra boxes, so comparing the two rows shows whether
    // drawGrownScene costs the same as the real draw. It must stay last: the loops below leave out
    // the last point by position.
    r.points.push_back({"Scene::draw itself", 0, sceneMeshes, {}, {}});
    for (auto& point : r.points) {
        point.drawSeconds.reserve(static_cast<std::size_t>(o.scalingFrames) * o.scalingRounds);
        point.frameSeconds.reserve(point.drawSeconds.capacity());
    }

    // Each round visits every size once, so slow drift spreads over the sizes and does not pass
    // for growth. With the defaults this is 5 rounds of 5 points with 10 + 150 frames, 4000
    // frames.
    for (int round = 0; round < o.scalingRounds; ++round) {
        for (std::size_t p = 0; p + 1 < r.points.size(); ++p) {
            const auto count = static_cast<std::size_t>(r.points[p].extra);
            const auto draw = [&] { drawGrownScene(effect, camera, appScene, extra, count); };
            runScalingFrames(r.points[p], window, scalingWarmUpFrames, false, draw);
            runScalingFrames(r.points[p], window, o.scalingFrames, true, draw);
        }
        const auto draw = [&ownScene] { ownScene.draw(); };
        runScalingFrames(r.points.back(), window, scalingWarmUpFrames, false, draw);
        runScalingFrames(r.points.back(), window, o.scalingFrames, true, draw);
    }

    // One median per size goes into the fits, not each frame, so a few outliers cannot tilt the
    // line. Scene::draw is left out, since it is not drawn by drawGrownScene.
    std::vector<double> meshes, drawMedians, frameMedians;
    for (std::size_t p = 0; p + 1 < r.points.size(); ++p) {
        meshes.push_back(r.points[p].meshes);
        drawMedians.push_back(describe(r.points[p].drawSeconds).median);
        frameMedians.push_back(describe(r.points[p].frameSeconds).median);
    }
    r.draw = fitLine(meshes, drawMedians);
    r.frame = fitLine(meshes, frameMedians);
    r.uniformLookupSeconds = timeUniformLookups(effect);
    return r;
}

// A fit that could not be made keeps rSquared at 0 and is therefore reported as not linear.
const char* linearity(const LineFit& fit)
{
    return fit.rSquared >= linearRSquared ? "linear" : "NOT linear";
}

void printScaling(const ScalingResult& r, const Options& o)
{
    std::printf("\nScaling: the scene drawn as Scene::draw does, plus extra %.1f-unit boxes; %d "
                "rounds of %d frames per size\n",
                extraBoxSize, o.scalingRounds, o.scalingFrames);
    std::printf("  %-20s %6s %6s %12s %12s %12s %12s\n", "", "extra", "meshes", "draw median",
                "draw p99", "frame median", "frame p99");
    std::printf("  %-20s %6s %6s %12s %12s %12s %12s\n", "", "boxes", "", "us", "us", "ms", "ms");
    for (const auto& p : r.points) {
        const Distribution draw = describe(p.drawSeconds);
        const Distribution frame = describe(p.frameSeconds);
        std::printf("  %-20s %6d %6d %12.1f %12.1f %12.3f %12.3f\n", p.name, p.extra, p.meshes,
                    draw.median * micro, draw.p99 * micro, frame.median * milli, frame.p99 * milli);
    }
    std::printf("  per-mesh slope between sizes (draw, us/mesh):");
    // Starts at 1 to pair each size with the one before it, and stops short of the Scene::draw
    // point. Medians of 50 us at 20 meshes and 80 us at 30 would print "20->30: 3.00".
    // Neighbouring sizes must differ in meshes, or the division is by zero.
    for (std::size_t p = 1; p + 1 < r.points.size(); ++p) {
        const auto& a = r.points[p - 1];
        const auto& b = r.points[p];
        const double slope = (describe(b.drawSeconds).median - describe(a.drawSeconds).median) /
                             (b.meshes - a.meshes);
        std::printf(" %d->%d: %.2f", a.meshes, b.meshes, slope * micro);
    }
    std::printf("\n  fit of the draw medians: %.3f us per mesh + %.1f us, R^2 %.4f (%s)\n",
                r.draw.slope * micro, r.draw.intercept * micro, r.draw.rSquared, linearity(r.draw));
    std::printf("  fit of the frame medians (draw+swap, the swap is noisy): %.3f us per mesh + "
                "%.3f ms, R^2 %.4f (%s)\n",
                r.frame.slope * micro, r.frame.intercept * milli, r.frame.rSquared,
                linearity(r.frame));
    std::printf("  one glGetUniformLocation(\"color\") alone, as every mesh draw makes it: "
                "%.3f us\n",
                r.uniformLookupSeconds * micro);
}

// ---- Memory ------------------------------------------------------------------

struct SceneHeap {
    heapcount::Counts built;         // during build: calls, and what is still held after it
    // Lets main subtract what the program already held, so that heldAfterDestroy shows only the
    // change since then.
    long long programLiveBefore = 0; // the program's attributed bytes before the build
    long long heldAfterDestroy = 0;  // the program's bytes left once the scene is gone
};

// A second Scene, built with every allocation charged to its source, so that
// the scene's own bytes show apart from what the driver keeps for the shaders.
std::unique_ptr<Scene> buildAttributedScene(SceneHeap& heap)
{
    // The Scene object is allocated before the first count, so built covers what build() allocates
    // and not the object itself.
    auto scene = std::make_unique<Scene>();
    // Switched on just for the build and off again once the difference is taken, so the later
    // measurements run without attribution.
    heapcount::setAttributing(true);
    const heapcount::Counts before = heapcount::counts();
    heap.programLiveBefore = before.liveBytes[heapcount::program];
    scene->build();
    heap.built = heapcount::counts() - before;
    heapcount::setAttributing(false);
    return scene;
}

void printMemory(const Startup& s, const SceneHeap& heap, double peakMib)
{
    const auto& b = heap.built;
    std::printf("\nMemory\n");
    if (!heapcount::enabled)
        std::printf("  (no heap counts: AddressSanitizer owns the allocator in this build)\n");
    std::printf("  peak resident: %.1f MiB after start-up, %.1f MiB at the end (with the "
                "second scene and 1000 boxes)\n",
                s.peakResidentMib, peakMib);
    std::printf("  heap held by the scene build at start-up (operator new minus delete, all "
                "code): %lld bytes\n",
                s.buildHeapBytes);
    std::printf("  a second Scene::build, charged by caller:\n");
    std::printf("    %-10s %10s %12s %12s %12s\n", "", "new calls", "new bytes", "held blocks",
                "held bytes");
    // One row per source. The counts are differences over the build, so held blocks and held bytes
    // would be negative for a source that freed more than it allocated.
    for (const unsigned source :
         {heapcount::program, heapcount::sdl, heapcount::library, heapcount::unknown})
        std::printf("    %-10s %10lld %12lld %12lld %12lld\n", heapcount::sourceName(source),
                    b.newCalls[source], b.newBytes[source], b.liveBlocks[source],
                    b.liveBytes[source]);
    std::printf("  the program's bytes still held after that scene is destroyed: %lld\n",
                heap.heldAfterDestroy);
}

// One line, last, for whoever collects the figures of many runs.
void printSummary(const FrameResult& frames, const Startup& s, const ScalingResult& scaling,
                  const SceneHeap& heap, double peakMib)
{
    // Computed again from the same samples as in printFrames, so the figures agree with the table
    // above.
    const Distribution scene = describe(frames.scene.frameSeconds);
    const Distribution floor = describe(frames.floor.frameSeconds);
    std::printf("\nsummary: scene %.0f fps (median %.3f ms, p99 %.3f ms, cpu %.3f ms/frame)",
                frames.scene.fps(), scene.median * milli, scene.p99 * milli,
                frames.scene.perFrame(frames.scene.processCpu) * milli);
    std::printf(", floor %.0f fps (median %.3f ms), ratio %.3f", frames.floor.fps(),
                floor.median * milli, frames.scene.fps() / frames.floor.fps());
    std::printf("; startup %.1f ms (SDL+window %.1f, context+GLEW %.1f, primitives %.1f, "
                "shaders %.1f, first frame %.1f)",
                s.total * milli, s.sdlAndWindow * milli, s.contextAndGlew * milli,
                s.primitives * milli, s.shaders * milli, s.firstFrame * milli);
    std::printf("; draw slope %.2f us/mesh (R^2 %.4f, %s)", scaling.draw.slope * micro,
                scaling.draw.rSquared, linearity(scaling.draw));
    std::printf("; peak rss %.1f MiB; scene heap %lld B in %lld blocks; operator new in scene "
                "frames %lld\n",
                peakMib, heap.built.liveBytes[heapcount::program],
                heap.built.liveBlocks[heapcount::program], frames.scene.newCalls);
}

} // namespace

int main(int argc, char* argv[])
{
    const Options options = parseOptions(argc, argv);
    // Registered before SDL_Init, so SDL is also shut down when startUp fails and exits. On a
    // normal return it runs after the objects in main are gone.
    std::atexit(SDL_Quit);
    auto app = std::make_unique<Application>();

    Startup startup;
    const Window w = startUp(*app, startup);
    // With an invalid program the scene would not be drawn properly and its timings would mean
    // nothing, so the run ends here.
    if (!app->getScene().getEffect().isValid()) {
        std::fprintf(stderr, "vemtor_bench: the shader program is not valid; run it beside "
                             "vertex.glsl and frag.glsl\n");
        return 1;
    }

    // Runs before the second scene and the extra boxes exist, so their memory and GL objects
    // cannot affect the frame figures.
    const FrameResult frames = measureFrames(*app, w.window, options);

    SceneHeap heap;
    auto ownScene = buildAttributedScene(heap);
    const ScalingResult scaling = measureScaling(app->getScene(), *ownScene, w.window, options);
    // Destroyed while the context is still current, as any GL call made on the way needs one. The
    // effect and the boxes of measureScaling went when it returned.
    ownScene.reset();
    heap.heldAfterDestroy =
        heapcount::counts().liveBytes[heapcount::program] - heap.programLiveBefore;
    // Read before the printing starts. Being a high-water mark, it still includes the scene and
    // the boxes that have just been freed.
    const double peakMib = peakResidentMib();

    printFrames(frames, options);
    printStartup(startup);
    printScaling(scaling, options);
    printMemory(startup, heap, peakMib);

    printSummary(frames, startup, scaling, heap, peakMib);

    // The Application goes before the context, because GL calls made by its destructor would have
    // no context to act on afterwards.
    app.reset();
    SDL_GL_DeleteContext(w.context);
    return 0;
}
