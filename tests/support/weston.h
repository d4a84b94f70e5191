#pragma once

#include "pixels.h"
#include "process.h"
#include "program.h"
#include "xserver.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A Wayland compositor of a test's own: weston with its X11 backend, its
// output one window at the top of a private Xvfb. Keys and clicks sent with
// XTEST to that window reach the focused Wayland client, and the X server's
// root window shows what weston composed. (Weston's headless backend offers no
// seat, without which SDL's Wayland driver does not start.)
//
// The screen reaches below the output: weston takes the pointer's place from
// where it enters the window and then follows its motion alone, so the pointer
// leaves and re-enters for every move. Weston draws it where it is, so it
// waits in a corner that no test looks at.
//
// Places on the output (windows, title bars, the pointer) are in its points,
// as weston's clients size their windows; pictures are in its pixels. At a
// scale above 1 a point is that many pixels along each side, and the output's
// window on the X server is that many times the size of the output in points.
class Weston {
  public:
    struct Output {
        int width;  // in points
        int height; // in points
        int scale;  // pixels a point is, along each side
    };
    static constexpr Output standardOutput{1024, 768, 1};

    // socket() is empty when it did not come up.
    explicit Weston(const Output& output = standardOutput);
    ~Weston(); // kills it if it still runs
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    // The name of its socket, as WAYLAND_DISPLAY gives it.
    const std::string& socket() const { return name; }
    // The X display that shows its output.
    const std::string& xDisplay() const { return server.display(); }
    // The output it was made with.
    const Output& output() const { return out; }
    // Puts a program on this compositor alone: WAYLAND_DISPLAY and the
    // runtime folder set, no X display to fall back to, and in the sanitizer
    // build no leak checks at its end (weston.cpp says why).
    void addTo(ProgramOptions& options) const;

    // A rectangle of the output, in its points.
    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // Where weston shows the window of this title, and its title bar (the
    // sub-surface drawn over it, the width of it); nothing while it has none.
    std::optional<Rect> window(const std::string& title = "Vemtor") const;
    std::optional<Rect> titleBar(const std::string& title = "Vemtor") const;
    // The app_id the window of this title gave itself, as weston labels the
    // window with it; nothing while weston shows no such window or no app_id.
    std::optional<std::string> appId(const std::string& title = "Vemtor") const;

    // Focuses weston's output window and sends real key presses through it.
    void key(const std::string& keys) const;
    // Presses the key and releases it only after `seconds`.
    void holdKey(const std::string& key, double seconds) const;
    // Moves the pointer to this point of the output; clicks the left button.
    void point(int x, int y) const;
    void click() const;
    // Presses the left button where the pointer is, and holds it down while
    // `done` is false, moving the pointer to this point of the output and
    // back and forth by one there; then lets go. A client that starts a
    // compositor's grab on the press (a move, a resize) asks for it only
    // after it has seen the press, and a grab follows motion that comes after
    // it began. True when `done` came true in time.
    bool dragTo(int x, int y, const std::function<bool()>& done) const;
    // libdecor's title bar ends in its buttons, counted from the right.
    static constexpr int closeButton = 0;
    static constexpr int maximiseButton = 1;
    // Clicks that button of the window's title bar once it answers the
    // pointer; empty when it was clicked, otherwise why it could not be.
    std::string pressTitleButton(int fromTheRight, const std::string& title = "Vemtor") const;
    // The output as it is on the screen, or the part of it a rectangle covers,
    // in pixels.
    Image shot() const { return shot({0, 0, out.width, out.height}); }
    Image shot(const Rect& rect) const;

    // Sends the signal to weston and reaps it (see Child::end).
    void kill(int signal);
    // What weston wrote, for a test that has to say why it failed.
    std::string log() const;

  private:
    // Weston's own description of everything it shows.
    std::string sceneGraph() const;
    // Runs xdotool's commands on weston's window.
    void onOutput(const std::vector<std::string>& then) const;
    std::vector<std::string> outside() const; // xdotool's move of the pointer off the output
    void park() const;

    static constexpr int belowOutput = 32; // rows of the screen where the pointer waits
    const Output out;
    PrivateXServer server;
    TempDir runtime; // XDG_RUNTIME_DIR: the socket lives here
    std::unique_ptr<Child> compositor;
    std::string name;
};
