#pragma once

#include "browser.h"
#include "driver.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// How a page is shown besides its command line, for the tests of what only
// a page has.
struct PageShow {
    BrowserStart browser = {};
    // Emulated from before the page opens.
    std::optional<Device> device = {};
    // Its script runs after the driver's own, which counts the frames.
    Loading loading = {};
    // The query string as it is, instead of the one made of the arguments.
    std::optional<std::string> query = {};
    // Changes the unpacked zip's folder before it is served (a file taken
    // away, one made larger); the console's checks know nothing of them.
    std::function<void(const std::string& folder)> changeFiles = {};
    // The server holds vemtor.wasm back until the page asks for
    // /console-hook-in (Ability::HeldFile).
    bool holdWasm = false;
    // How the server answers besides (a plain static host, for one).
    Serving serving = {};
};

// The web build as a person gets it: its zip unpacked and served from
// 127.0.0.1, the page opened in one browser engine, the command line as the
// page's query string, keys and fingers sent through WebDriver, pictures of
// the canvas. The page's end is what it says: a page has no exit code.
class BrowserDriver : public Driver {
  public:
    // The zip of `make web`, shown in that engine.
    BrowserDriver(std::string zip, Engine engine) : zip(std::move(zip)), engine(engine) {}

    std::string lacks(Ability ability) const override;
    void start(const Launch& launch) override { open(launch, {}); }
    // Starts the program so; a page before it goes first.
    void open(const Launch& launch, const PageShow& show);
    bool waitForWindow() override;
    Image picture() override;
    float tolerance() const override;
    std::pair<int, int> screenSize() override;
    std::string modeLine() override;
    std::vector<std::string> noOpenGL33Lines() override;
    void press(const std::string& keys) override;
    void hold(const std::string& key, double seconds) override;
    void touch(const std::vector<std::pair<float, float>>& fingers) override;
    void drag(float x, float y, float dy, int motions) override;
    void resize(int width, int height) override;
    void requestClose() override;
    void signal(int number) override;
    // The page's own callbacks that ran, and the frames it drew.
    Idling idle(double seconds) override;
    std::optional<int> waitForEnd() override;
    bool running() override;
    std::string output() override;
    std::vector<std::string> logLines() override;
    void expectNothingLeft() override;
    void expectWindowKind(bool windowed) override;
    void expectStartupFailureShown(const std::string& line) override;
    int rowsUnderItsWords() override;
    std::string describe() override;

    // Whether the page has opened with its query.
    bool pageOpened() const { return opened; }
    // The folder the page's files are served from, which a test may change
    // while it is served; empty before open().
    std::string servedFolder() const { return folder ? folder->folder() : std::string(); }
    // Ends the page's server, as a network gone does: nothing answers.
    void stopServer() { server.reset(); }
    // The page's browser, for what only a page has; there once it has opened.
    Browser& page() { return *browser; }
    // Waits, bounded, until the page has drawn some frames more, after
    // whatever it was sent; false when it did not (a paused page draws none).
    bool drawsSomeFrames();

  private:
    // Whether the page says the program has ended, or which line stopped it.
    bool ended();
    // The canvas's box on the page (r, its bounding rectangle) as a JSON
    // array of these parts, e.g. "r.width, r.height".
    std::string canvasBox(const std::string& parts);
    // Where a fraction of the canvas's width and height lies on the page, in
    // its own (CSS) pixels, where fingers land.
    std::pair<float, float> onThePage(float x, float y);

    // The console's troubles besides the browser's note of each file the
    // run was started without, which is expected to be there.
    std::vector<std::string> troubles();

    const std::string zip;
    const Engine engine;
    std::unique_ptr<UnpackedWebZip> folder;
    std::unique_ptr<WebServer> server;
    std::unique_ptr<Browser> browser;
    std::string query;
    int missingFiles = 0; // shader files taken from the server
    bool opened = false;  // the page has opened with its query
    bool shown = false;   // and its canvas has shown a frame
};

// The web build's zip that `make test-web` names in VEMTOR_WEB_ZIP; empty
// without one, and webZipMissing() says why.
std::string webZip();
std::string webZipMissing();

// A script whose promise gives "[before,after]": the frames the program drew
// (its clears) before and after that many of the browser's animation frames.
std::string clearsOverFrames(int frames);

// A script that gives how far the orbit view turned in the frame after the
// longest wait between two frames (a pause), against the pace of the frames
// before it, in their time: 1 when that frame advanced by the whole wait;
// -1 when too few frames were drawn to tell.
std::string firstTurnAfterThePause();
