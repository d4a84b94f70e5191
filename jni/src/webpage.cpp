#include "webpage.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

namespace {

// The page's style sheet says what the class does (web/index.html).
EM_JS(void, addFillingClassToCanvas, (), { Module['canvas'].classList.add('fills-window'); });

// The page words it (web/index.html); another page may have no words for it.
EM_JS(void, tellThePageTheSceneCannotBeDrawn, (const char* firstFailure), {
    if (Module['sceneCannotBeDrawn'])
        Module['sceneCannotBeDrawn'](UTF8ToString(firstFailure));
});

} // namespace

void WebPage::canvasFillsWindow()
{
    addFillingClassToCanvas();
}

void WebPage::sceneCannotBeDrawn(const std::string& firstFailure)
{
    tellThePageTheSceneCannotBeDrawn(firstFailure.c_str());
}
#else
void WebPage::canvasFillsWindow() {}

void WebPage::sceneCannotBeDrawn(const std::string&) {}
#endif
