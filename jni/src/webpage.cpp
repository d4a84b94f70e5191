#include "webpage.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <emscripten/html5.h>

namespace {

// The page's style sheet says what the class does (web/index.html).
EM_JS(void, addFillingClassToCanvas, (), { Module['canvas'].classList.add('fills-window'); });

// The page words it (web/index.html); another page may have no words for it.
EM_JS(void, tellThePageTheSceneCannotBeDrawn, (const char* firstFailure), {
    if (Module['sceneCannotBeDrawn'])
        Module['sceneCannotBeDrawn'](UTF8ToString(firstFailure));
});

// The canvas's size in the screen's pixels, as the browser lays it out: the
// device-pixel box a ResizeObserver last saw, while the canvas still has the
// CSS size and the ratio it was seen at; elsewhere, and before it has been
// seen, the CSS size times the ratio, rounded. A box more than a pixel off
// that product is not the screen's: DevTools' emulated devices and
// Firefox's emulated ratios report the host's pixels there.
//
// The page watches three things. A ResizeObserver on the canvas's
// device-pixel box (its content box where the browser has no such box:
// WebKit) sees every change of its layout. A resolution query, armed anew at
// each change of devicePixelRatio, sees a zoom or another screen's density,
// which changes no CSS size: the page tells SDL as a browser's resize would,
// so that SDL sizes the canvas at the new ratio from then on (DevTools'
// emulated ratios change no query: the ratio is also looked at before each
// turn of the program's loop). A listener on
// the window's resize, which runs after SDL's own, sees where SDL has just
// sized the canvas at its CSS size times the ratio rounded down and will
// tell the program nothing, its window's size in whole CSS pixels being
// unchanged. Each tells the program when the canvas's backing store is not
// its size in the screen's pixels; the program then sizes it so
// (fitCanvasToDevicePixels) before it draws again. A windowed canvas takes
// its CSS size from its backing store unless one is set: it is pinned, or
// each new backing store would resize it again.
//
// Where the CSS size times the ratio is no whole number, Chromium lays the
// canvas over that fraction of pixels (1081.5 for 412 CSS pixels at 2.625)
// and blends neighbouring pixels of the backing store into every screen
// pixel of a row and a few columns, drifting by up to half a pixel across the
// picture. Taken pixel for pixel (image-rendering: pixelated), the backing
// store shows as the program drew it; where it lies on the screen's pixels
// one to one, which is everywhere else, nothing changes.
//
// Once the program has ended, nothing is told to it and the watching stops.
// clang-format off
EM_JS(void, watchDevicePixels, (Uint32 windowId), {
    var canvas = Module['canvas'];
    var seen = null;
    function devicePixels() {
        var box = canvas.getBoundingClientRect();
        var ratio = window.devicePixelRatio;
        var product = [box.width * ratio, box.height * ratio];
        if (seen !== null && seen.width === box.width && seen.height === box.height &&
            seen.ratio === ratio && Math.abs(seen.pixels[0] - product[0]) < 1 &&
            Math.abs(seen.pixels[1] - product[1]) < 1)
            return seen.pixels;
        return [Math.round(product[0]), Math.round(product[1])];
    }
    Module['canvasDevicePixels'] = devicePixels;

    var observer = null;
    var ratioQuery = null;
    var watchedRatio = 0;
    function stop() {
        observer.disconnect();
        ratioQuery.removeEventListener('change', ratioMayHaveChanged);
        window.removeEventListener('resize', check);
    }
    function check() {
        if (ABORT) {
            stop();
            return;
        }
        var pixels = devicePixels();
        if (canvas.width !== pixels[0] || canvas.height !== pixels[1])
            _vemtorCanvasMissesDevicePixels(windowId);
    }
    function watchRatio() {
        if (ratioQuery !== null)
            ratioQuery.removeEventListener('change', ratioMayHaveChanged);
        watchedRatio = window.devicePixelRatio;
        ratioQuery = window.matchMedia('(resolution: ' + watchedRatio + 'dppx)');
        ratioQuery.addEventListener('change', ratioMayHaveChanged);
    }
    function ratioMayHaveChanged() {
        if (ABORT || window.devicePixelRatio === watchedRatio)
            return;
        watchRatio();
        window.dispatchEvent(new Event('resize'));
    }

    canvas.style.imageRendering = 'pixelated';
    if (!canvas.classList.contains('fills-window') && canvas.style.width === "") {
        var box = canvas.getBoundingClientRect();
        canvas.style.width = box.width + 'px';
        canvas.style.height = box.height + 'px';
    }
    observer = new ResizeObserver(function (entries) {
        var entry = entries[entries.length - 1];
        var box = canvas.getBoundingClientRect();
        var sizes = entry.devicePixelContentBoxSize;
        if (sizes !== undefined && sizes.length > 0)
            seen = { width: box.width, height: box.height, ratio: window.devicePixelRatio,
                     pixels: [sizes[0].inlineSize, sizes[0].blockSize] };
        check();
    });
    try {
        observer.observe(canvas, { box: 'device-pixel-content-box' });
    } catch (unknownBox) {
        observer.observe(canvas);
    }
    watchRatio();
    window.addEventListener('resize', check);
    var beforeTurn = Module['preMainLoop'];
    Module['preMainLoop'] = function () {
        ratioMayHaveChanged();
        return beforeTurn === undefined ? undefined : beforeTurn();
    };
});

EM_JS(void, fitCanvasToDevicePixels, (), {
    var canvas = Module['canvas'];
    var pixels = Module['canvasDevicePixels']();
    if (canvas.width !== pixels[0])
        canvas.width = pixels[0];
    if (canvas.height !== pixels[1])
        canvas.height = pixels[1];
});
// clang-format on

} // namespace

// Called by the page: the canvas's backing store is not its size in the
// screen's pixels. The program hears of it as of a change of the window's
// size, and fits itself to the canvas as it does after a resize (a paused
// program shows its held picture again).
extern "C" EMSCRIPTEN_KEEPALIVE void vemtorCanvasMissesDevicePixels(Uint32 windowId)
{
    SDL_Window* const window = SDL_GetWindowFromID(windowId);
    if (window == nullptr)
        return;
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.timestamp = SDL_GetTicks();
    event.window.windowID = windowId;
    event.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    SDL_GetWindowSize(window, &event.window.data1, &event.window.data2);
    SDL_PushEvent(&event);
}

void WebPage::canvasFillsWindow()
{
    addFillingClassToCanvas();
}

void WebPage::sceneCannotBeDrawn(const std::string& firstFailure)
{
    tellThePageTheSceneCannotBeDrawn(firstFailure.c_str());
}

void WebPage::followDevicePixels(SDL_Window* window)
{
    watchDevicePixels(SDL_GetWindowID(window));
}

void WebPage::fitDrawable(SDL_Window*, int& width, int& height)
{
    fitCanvasToDevicePixels();
    emscripten_get_canvas_element_size(canvasTarget, &width, &height);
}
#else
void WebPage::canvasFillsWindow() {}

void WebPage::sceneCannotBeDrawn(const std::string&) {}

void WebPage::followDevicePixels(SDL_Window*) {}

void WebPage::fitDrawable(SDL_Window* window, int& width, int& height)
{
    SDL_GL_GetDrawableSize(window, &width, &height);
}
#endif
