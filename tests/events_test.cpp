/*
 * Checks how input events change an application's window size, eye height, view mode and the
 * paused and done flags, using hand-built SDL events and settable clocks instead of real input and
 * time. Small builder functions make the events, which tests either pass straight to handleEvent
 * or push onto SDL's queue and let the loop functions take off. The outcome is read back from the
 * application, the two flags, the GL viewport and whatever stays in the queue. That queue and the
 * viewport outlive any single Application, so tests empty the one and resize before relying on the
 * other.
 */
#include "application.h"
#include "glcontext.h"
#include "mainloop.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Time stands still under this clock, so no result can depend on how long a test takes.
Uint64 fixedClock()
{
    return 1000;
}

// A clock the test sets, for the frame after a pause.
Uint64 steppedNow = 0;

Uint64 steppedClock()
{
    return steppedNow;
}

SDL_Event quit()
{
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    return ev;
}

// For resize events data1 and data2 carry width and height; for a move they are a position, which
// must not be mistaken for a size.
SDL_Event windowEvent(SDL_WindowEventID event, int data1 = 0, int data2 = 0)
{
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = static_cast<Uint8>(event);
    ev.window.data1 = data1;
    ev.window.data2 = data2;
    return ev;
}

// A nonzero repeat marks the automatic repeats of a held key, as opposed to a fresh press.
SDL_Event key(SDL_Keycode sym, Uint32 type = SDL_KEYDOWN, Uint8 repeat = 0)
{
    SDL_Event ev{};
    ev.type = type;
    ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    ev.key.repeat = repeat;
    ev.key.keysym.sym = sym;
    ev.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    return ev;
}

// The vertical movement comes first because the tests mostly vary that one; a sideways drag has to
// spell out a dy of zero.
SDL_Event finger(Uint32 type, float dy = 0.0f, float dx = 0.0f)
{
    SDL_Event ev{};
    ev.type = type;
    ev.tfinger.x = 0.5f;
    ev.tfinger.y = 0.5f;
    ev.tfinger.dx = dx;
    ev.tfinger.dy = dy;
    ev.tfinger.pressure = 1.0f;
    return ev;
}

SDL_Event mouse(Uint32 type)
{
    SDL_Event ev{};
    ev.type = type;
    // SDL_Event is a union, so only the member that belongs to the type is filled in.
    if (type == SDL_MOUSEWHEEL)
        ev.wheel.y = 1;
    else if (type == SDL_MOUSEMOTION)
        ev.motion.yrel = 5;
    else
        ev.button.button = SDL_BUTTON_LEFT;
    return ev;
}

// The main loop's inner loop, word for word.
void drainEvents(Application& app, bool& paused, bool& done)
{
    // Because done is tested before polling, an event queued behind the one that ends the loop is
    // neither handled nor removed.
    SDL_Event ev;
    while (!done && SDL_PollEvent(&ev))
        handleEvent(app, ev, paused, done);
}

std::array<GLint, 4> viewport()
{
    std::array<GLint, 4> v{};
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

// The loop's state after a batch of events.
struct State {
    // The defaults describe an untouched application resized to 800 by 600, so an expected state
    // of {} means that the events changed nothing.
    bool paused = false;
    bool done = false;
    bool topView = false;
    float eyeHeight = 0.5f;
    int width = 800;
    int height = 600;
};

State sized(int width, int height)
{
    return {false, false, false, 0.5f, width, height};
}

// Fields are filled by position: paused, done, topView, eyeHeight, width, height. Reordering State
// would silently change these helpers and the rows of the table.
State eye(float height)
{
    return {false, false, false, height};
}

struct Row {
    const char* what;
    std::vector<SDL_Event> events;
    State after;
};

// An application as main leaves it before the loop, with the queue empty.
class EventsTest : public GLTest {
  protected:
    void SetUp() override
    {
        GLTest::SetUp();
        app.resize(800, 600);
        // Pumping first brings events still pending in the window system into the queue, so that
        // the flush drops them too and they cannot mix with those a test pushes.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    static void push(const std::vector<SDL_Event>& events)
    {
        // Each event is copied because SDL_PushEvent takes a non-const pointer. A failed ASSERT
        // leaves only this function; the calling test goes on with a partly filled queue.
        for (SDL_Event ev : events)
            ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
    }

    // Reading the types also empties the queue.
    std::vector<Uint32> leftInQueue()
    {
        std::vector<Uint32> types;
        SDL_Event ev;
        while (SDL_PollEvent(&ev))
            types.push_back(ev.type);
        return types;
    }

    Application app{fixedClock};
    bool paused = false;
    bool done = false;
};

TEST_F(EventsTest, EveryRowOfTheEventAndKeyTables)
{
    // One step of the eye is 0.5: two Ups take 0.5 to 1.5, and a Down at 0.5 stays there. A drag
    // counts by its sign alone, so 1e-30 and 1e30 both give 1.0, while -0.0 gives no step. Repeats
    // of a held p are ignored, but those of Up count. A height of 0 becomes 1.
    const Row rows[] = {
        {"quit", {quit()}, {false, true}},
        {"resized", {windowEvent(SDL_WINDOWEVENT_RESIZED, 640, 480)}, sized(640, 480)},
        {"size changed", {windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1024, 300)}, sized(1024, 300)},
        {"resized to no height", {windowEvent(SDL_WINDOWEVENT_RESIZED, 320, 0)}, sized(320, 1)},
        {"close", {windowEvent(SDL_WINDOWEVENT_CLOSE)}, {false, true}},
        {"other window events",
         {windowEvent(SDL_WINDOWEVENT_MOVED, 640, 480),
          windowEvent(SDL_WINDOWEVENT_EXPOSED, 320, 200), windowEvent(SDL_WINDOWEVENT_SHOWN),
          windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), windowEvent(SDL_WINDOWEVENT_MINIMIZED),
          windowEvent(SDL_WINDOWEVENT_MAXIMIZED)},
         {}},
        {"Escape", {key(SDLK_ESCAPE)}, {false, true}},
        {"p", {key(SDLK_p)}, {true}},
        {"p twice", {key(SDLK_p), key(SDLK_p)}, {false}},
        {"v", {key(SDLK_v)}, {false, false, true, 53.0f}},
        {"v twice", {key(SDLK_v), key(SDLK_v)}, {}},
        {"Up", {key(SDLK_UP), key(SDLK_UP)}, eye(1.5f)},
        {"Down", {key(SDLK_UP), key(SDLK_UP), key(SDLK_DOWN)}, eye(1.0f)},
        {"Down at the bottom", {key(SDLK_DOWN)}, {}},
        {"other keys",
         {key(SDLK_a), key(SDLK_q), key(SDLK_w), key(SDLK_SPACE), key(SDLK_LEFT), key(SDLK_RIGHT),
          key(SDLK_RETURN), key(SDLK_o), key(SDLK_KP_8), key(SDLK_LSHIFT)},
         {}},
        {"key releases",
         {key(SDLK_ESCAPE, SDL_KEYUP), key(SDLK_p, SDL_KEYUP), key(SDLK_v, SDL_KEYUP),
          key(SDLK_UP, SDL_KEYUP)},
         {}},
        {"held p repeats",
         {key(SDLK_p), key(SDLK_p, SDL_KEYDOWN, 1), key(SDLK_p, SDL_KEYDOWN, 1)},
         {true}},
        {"held Up repeats", {key(SDLK_UP), key(SDLK_UP, SDL_KEYDOWN, 1)}, eye(1.5f)},
        {"finger down", {finger(SDL_FINGERDOWN)}, {true}},
        {"two finger downs", {finger(SDL_FINGERDOWN), finger(SDL_FINGERDOWN)}, {false}},
        {"three finger downs",
         {finger(SDL_FINGERDOWN), finger(SDL_FINGERDOWN), finger(SDL_FINGERDOWN)},
         {true}},
        {"finger up", {finger(SDL_FINGERUP)}, {}},
        {"tiny drag down", {finger(SDL_FINGERMOTION, 1e-30f)}, eye(1.0f)},
        {"huge drag down", {finger(SDL_FINGERMOTION, 1e30f)}, eye(1.0f)},
        {"drags up",
         {finger(SDL_FINGERMOTION, 0.5f), finger(SDL_FINGERMOTION, 0.5f),
          finger(SDL_FINGERMOTION, -1e-30f)},
         eye(1.0f)},
        {"huge drag up", {finger(SDL_FINGERMOTION, 0.5f), finger(SDL_FINGERMOTION, -1e30f)}, {}},
        {"sideways drags",
         {finger(SDL_FINGERMOTION, 0.0f, 0.5f), finger(SDL_FINGERMOTION, -0.0f, -0.5f)},
         {}},
        {"mouse",
         {mouse(SDL_MOUSEMOTION), mouse(SDL_MOUSEBUTTONDOWN), mouse(SDL_MOUSEBUTTONUP),
          mouse(SDL_MOUSEWHEEL)},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets its own application, and the resize puts back a viewport the previous row
        // may have changed. The flags belong to the fixture, so they are reset by hand.
        Application fresh(fixedClock);
        fresh.resize(800, 600);
        paused = false;
        done = false;
        push(row.events);
        drainEvents(fresh, paused, done);

        EXPECT_EQ(paused, row.after.paused);
        EXPECT_EQ(done, row.after.done);
        EXPECT_EQ(fresh.isTopView(), row.after.topView);
        // Exact comparison works here because 0.5, 1.0, 1.5 and 53.0 are all exact as floats.
        EXPECT_EQ(fresh.getEyeHeight(), row.after.eyeHeight);
        EXPECT_EQ(fresh.getWindowWidth(), row.after.width);
        EXPECT_EQ(fresh.getWindowHeight(), row.after.height);
        EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, row.after.width, row.after.height}));
        EXPECT_EQ(leftInQueue(), std::vector<Uint32>{});
    }
}

TEST_F(EventsTest, QuitCloseAndEscapeSetDoneAndKeepWhatCameBefore)
{
    const SDL_Event enders[] = {quit(), windowEvent(SDL_WINDOWEVENT_CLOSE), key(SDLK_ESCAPE)};
    for (const SDL_Event& ender : enders) {
        SCOPED_TRACE("ended by event type " + std::to_string(ender.type));
        done = false;
        paused = false;
        handleEvent(app, key(SDLK_UP), paused, done);
        EXPECT_FALSE(done);
        handleEvent(app, ender, paused, done);

        EXPECT_TRUE(done);
        EXPECT_EQ(app.getEyeHeight(), 1.0f);
        // The same application serves all three enders, so the eye goes back from 1.0 to 0.5;
        // otherwise the next round would find 1.5.
        app.lowerEye();
    }
}

TEST_F(EventsTest, ResizeWhilePausedUpdatesViewportAndCamera)
{
    push({key(SDLK_p), windowEvent(SDL_WINDOWEVENT_RESIZED, 640, 400), key(SDLK_UP)});
    drainEvents(app, paused, done);

    EXPECT_TRUE(paused);
    EXPECT_FALSE(done);
    // This has to be read before the two comparison applications below are resized, since they set
    // the same viewport.
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 640, 400}));
    EXPECT_EQ(app.getEyeHeight(), 1.0f);
    // The camera made by the resize, before the eye went up.
    Application direct(fixedClock);
    direct.resize(640, 400);
    EXPECT_EQ(app.getScene().getCamera(), direct.getScene().getCamera());
    // Shows that the camera really depends on the size; without this, the equality above would
    // also hold if resizing left the camera alone.
    Application unchanged(fixedClock);
    unchanged.resize(800, 600);
    EXPECT_NE(app.getScene().getCamera(), unchanged.getScene().getCamera());
}

// The desktop's loop while paused: each event it waits for is handled at
// once and draws nothing; the first frame after 'p' shows the eye where Up
// put it meanwhile and advances by the whole pause.
TEST_F(EventsTest, WhilePausedEachEventWaitedForShowsInTheFirstFrameAfter)
{
    constexpr Uint64 pauseMillis = 7000;
    // Set before either application is built, so both start from the same reading, whatever an
    // earlier test left in the clock.
    steppedNow = 1000;
    Application waiting(steppedClock);
    waiting.resize(800, 600);
    Application expected(steppedClock);
    expected.resize(800, 600);
    paused = true;

    push({key(SDLK_UP)});
    waitForEvent(waiting, paused, done);
    EXPECT_EQ(waiting.getEyeHeight(), 1.0f);
    // With the pause still on, this turn must not make a frame, so the frame time stays 0.
    runLoopTurn(waiting, window(), paused, done);
    EXPECT_TRUE(paused);
    EXPECT_EQ(waiting.getFrameSeconds(), 0.0f) << "a frame was made while paused";

    steppedNow += pauseMillis;
    push({key(SDLK_p)});
    waitForEvent(waiting, paused, done);
    EXPECT_FALSE(paused);
    runLoopTurn(waiting, window(), paused, done);
    // The clock went from 1000 to 8000 milliseconds, and the single frame after the pause takes
    // all of it: 7.0 seconds.
    EXPECT_EQ(waiting.getFrameSeconds(), 7.0f);
    // The reference skips the event handling: one raise and one tick at the same clock reading
    // must lead to the same camera.
    expected.raiseEye();
    expected.tick();
    EXPECT_EQ(waiting.getScene().getCamera(), expected.getScene().getCamera());
    EXPECT_FALSE(done);
}

TEST_F(EventsTest, EscapeWaitedForWhilePausedEndsTheLoopWithoutAFrame)
{
    steppedNow = 1000;
    Application waiting(steppedClock);
    waiting.resize(800, 600);
    paused = true;
    push({key(SDLK_ESCAPE), key(SDLK_UP)});
    waitForEvent(waiting, paused, done);
    EXPECT_TRUE(done);
    // Moving the clock on makes a wrongly drawn frame visible, as it would report 1.0 second
    // instead of 0.
    steppedNow += 1000;
    runLoopTurn(waiting, window(), paused, done);
    EXPECT_EQ(waiting.getFrameSeconds(), 0.0f);
    EXPECT_EQ(waiting.getEyeHeight(), 0.5f) << "an event after Escape was handled";
    // The one key press left is the Up pushed after Escape, which shows that neither the wait nor
    // the loop turn took it.
    EXPECT_EQ(leftInQueue(), std::vector<Uint32>{SDL_KEYDOWN});
}

} // namespace
